/*
 * Checks what a host is told about a port: the error an open would meet, who holds the device, and
 * whether the device has gone from its path. The fixture's tests steer DiagnoseComm through
 * PESECOM_COM1 and PESECOM_COM2, pointing them at a pseudo-terminal or at paths in a scratch
 * directory. Those variables belong to the whole process, so the fixture clears them before and
 * after each test. The lock and sysfs lookups are given made-up text and a made-up directory tree,
 * so their answers can be fixed in advance. The last tests turn error codes into messages and
 * kinds without touching a device.
 */
#include "host_side/comm_diagnosis.h"
#include "host_side/linux/device_tables.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/comm.h"
#include "tests/support/scratch_directory.h"
#include "tools/common/pseudo_terminal.h"

namespace pesecom {
namespace {

class CommDiagnosisTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty_.Opened()) << pty_.Error();
        unsetenv("PESECOM_COM1");
        unsetenv("PESECOM_COM2");
    }

    void TearDown() override {
        unsetenv("PESECOM_COM1");
        unsetenv("PESECOM_COM2");
    }

    PseudoTerminal pty_;
    ScratchDirectory scratch_;
    // These two are references into scratch_, so scratch_ must stay declared above them: members
    // are initialized in the order of declaration.
    const std::filesystem::path& directory_ = scratch_.Path();
    const std::filesystem::path& regular_file_ = scratch_.RegularFile();
};

TEST_F(CommDiagnosisTest, ExplainsWhatTheOpenWouldMeet) {
    struct Case {
        const char* port_name;
        const char* variable;               // the one the device is put into; empty for none
        std::optional<std::string> device;  // nothing: the variable stays unset
        int16_t likely_error;
    };
    // Port names match in any letter case, as "com2" and "Com1" show. In the first two rows the
    // name is refused although a usable terminal is given, and since no variable belongs to such a
    // name, the device is never put anywhere.
    const Case cases[] = {
        {"COM3", "", pty_.DevicePath(), kCommBadName},
        {"", "", pty_.DevicePath(), kCommBadName},
        {"COM1", "PESECOM_COM1", std::nullopt, kCommNotMapped},
        {"com2", "PESECOM_COM2", "", kCommNotMapped},
        {"COM1", "PESECOM_COM1", (directory_ / "ttyUSB9").string(), kCommAbsent},
        {"COM2", "PESECOM_COM2", regular_file_.string(), kCommNotTty},
        {"COM1", "PESECOM_COM1", directory_.string(), kCommNotTty},
        // Character devices that are no terminals.
        {"COM1", "PESECOM_COM1", "/dev/null", kCommNotTty},
        {"COM2", "PESECOM_COM2", "/dev/zero", kCommNotTty},
        {"Com1", "PESECOM_COM1", pty_.DevicePath(), 0},
        {"COM2", "PESECOM_COM2", pty_.DevicePath(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.port_name) + " on " + c.device.value_or("(unset)"));
        unsetenv("PESECOM_COM1");
        unsetenv("PESECOM_COM2");
        // An empty device is still set, as an empty string, while nullopt leaves the variable
        // unset. Both must come out as kCommNotMapped.
        if (*c.variable != '\0' && c.device.has_value()) {
            ASSERT_EQ(setenv(c.variable, c.device->c_str(), 1), 0);
        }
        const CommDiagnosis diagnosis = DiagnoseComm(c.port_name);
        EXPECT_EQ(diagnosis.variable, c.variable);
        EXPECT_EQ(diagnosis.likely_error, c.likely_error);
        // A path is reported once a variable has supplied one, even if the open would then fail:
        // the absent ttyUSB9 is still named. For a bad name or an unmapped port the path stays
        // empty.
        const bool mapped = c.likely_error != kCommBadName && c.likely_error != kCommNotMapped;
        EXPECT_EQ(diagnosis.device_path, mapped ? *c.device : "");
    }
}

TEST_F(CommDiagnosisTest, APathThatCannotBeFollowedKeepsItsReason) {
    const std::filesystem::path loop = directory_ / "loop";
    // The link points to itself, so following it ends in ELOOP rather than in a missing file.
    std::filesystem::create_symlink(loop, loop);
    // 300 characters exceed the 255 bytes Linux file systems commonly allow for one name, which
    // gives ENAMETOOLONG.
    const std::string long_name = (directory_ / std::string(300, 'x')).string();
    for (const auto& [path, error] :
         {std::pair{loop.string(), ELOOP}, std::pair{long_name, ENAMETOOLONG},
          std::pair{(directory_ / "absent").string(), ENOENT}}) {
        SCOPED_TRACE(error);
        ASSERT_EQ(setenv("PESECOM_COM1", path.c_str(), 1), 0);
        const CommDiagnosis diagnosis = DiagnoseComm("COM1");
        // All three paths share one likely error. What tells them apart is system_error, which
        // keeps the errno of the failed lookup.
        EXPECT_EQ(diagnosis.likely_error, kCommAbsent);
        EXPECT_EQ(diagnosis.system_error, error);
    }
}

// Another process holds the terminal as the library would: with an exclusive flock.
TEST_F(CommDiagnosisTest, ATerminalAnotherProcessHoldsIsBusy) {
    // The child reports over ready whether it got the lock, and waits on release until the parent
    // closes its end.
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // The child inherits the write end too. Left open here, it would keep the child's own read
        // from ever meeting end of file, and the parent would wait for it forever.
        close(release[1]);
        const int fd = open(pty_.DevicePath().c_str(), O_RDWR | O_NOCTTY);
        // LOCK_NB makes a lock that cannot be had fail at once, so the child reports '0' instead
        // of hanging.
        const bool held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
        const char byte = held ? '1' : '0';
        if (write(ready[1], &byte, 1) != 1) {
            _exit(1);
        }
        // Holds on until the test lets go, or ends, even by a failed assertion: then
        // nothing is left holding the test's output open.
        char none = 0;
        // Nothing is ever written to release, so a read of 0 bytes means that the parent's end is
        // closed. _exit leaves without running the test program's exit handlers a second time in
        // the child.
        _exit(read(release[0], &none, 1) == 0 ? 0 : 1);
    }
    close(release[0]);
    char byte = 0;
    // Blocks until the child has tried for the lock, so the diagnosis below cannot run ahead of
    // it.
    const ssize_t got = read(ready[0], &byte, 1);
    // Taken while the child still holds the lock, but checked only after the child is released and
    // reaped and the pipes are closed. An ASSERT placed earlier would return from the test and
    // skip that clean-up.
    const CommDiagnosis diagnosis = setenv("PESECOM_COM1", pty_.DevicePath().c_str(), 1) == 0
                                        ? DiagnoseComm("COM1")
                                        : CommDiagnosis{};
    close(release[1]);
    // Waiting for the child's end also ensures that its lock has gone, which the last check of
    // this test relies on.
    waitpid(holder, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    ASSERT_EQ(got, 1);
    ASSERT_EQ(byte, '1') << "the other process holds the terminal";
    EXPECT_EQ(diagnosis.likely_error, kCommBusy);
    ASSERT_TRUE(diagnosis.holder.has_value());
    EXPECT_EQ(diagnosis.holder->pid, holder);
    // The child of a fork keeps its parent's name: this program's, as the kernel gives it.
    std::ifstream own_name("/proc/self/comm");
    std::string name;
    // getline drops the newline that ends the kernel's text, so the bare name is compared.
    std::getline(own_name, name);
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(diagnosis.holder->program, name);
    // Once it has gone, the terminal is free.
    EXPECT_EQ(DiagnoseComm("COM1").likely_error, 0);
}

TEST(LockHolderTest, TheLockOnTheInodeByAnotherProcess) {
    // Text in the form of /proc/locks. The fifth field after the number is the process, the next
    // is major:minor:inode, and "->" marks a request still waiting for the lock above it.
    const std::string locks =
        "1: FLOCK  ADVISORY  WRITE 4242 00:05:1234 0 EOF\n"
        "1: -> FLOCK  ADVISORY  WRITE 999 00:05:1234 0 EOF\n"
        "2: POSIX  ADVISORY  WRITE 77 fe:01:55 0 EOF\n"
        "3: OFDLCK ADVISORY  READ  -1 00:1a:9 0 EOF\n";
    struct Case {
        uint32_t major;
        uint32_t minor;
        uint64_t inode;
        int64_t own_pid;
        // Nothing when no other process has a lock on the inode; 0 when there is a lock whose
        // holder cannot be named.
        std::optional<int64_t> holder;
    };
    // The first row finds 4242, not the waiting 999. 0xfe and 254 are the same major number, so
    // both rows reach the line fe:01:55: one finds 77 and the other, asking as 77 itself, finds
    // nobody. The last two rows miss because the inode differs, and because major and minor are
    // swapped.
    const std::vector<Case> cases{
        {0, 5, 1234, 1, 4242},
        // The lock is this process's own; the one waiting for it holds nothing.
        {0, 5, 1234, 4242, std::nullopt},
        // The file system's numbers are hexadecimal.
        {0xfe, 1, 55, 1, 77},
        {254, 1, 55, 77, std::nullopt},
        // An open file description's lock names no process.
        {0, 0x1a, 9, 1, 0},
        {0, 5, 999, 1, std::nullopt},
        {5, 0, 1234, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + ":" + std::to_string(c.minor) + ":" +
                     std::to_string(c.inode));
        const std::optional<LockHolder> holder =
            OtherLockHolder(locks, c.major, c.minor, c.inode, c.own_pid);
        // Must be an ASSERT: the check below dereferences c.holder whenever a holder was found.
        ASSERT_EQ(holder.has_value(), c.holder.has_value());
        if (holder) {
            EXPECT_EQ(holder->pid, *c.holder);
        }
    }
}

TEST(TerminalDeviceTest, SysfsTellsTheTtyClassFromOthers) {
    const ScratchDirectory scratch;
    const std::filesystem::path& sys = scratch.Path();
    std::filesystem::create_directories(sys / "dev/char/4:64");
    std::filesystem::create_directories(sys / "dev/char/1:3");
    // Neither link target is created, so the class must be told from the link itself, here by its
    // last part, tty or mem.
    std::filesystem::create_symlink("../../../class/tty", sys / "dev/char/4:64/subsystem");
    std::filesystem::create_symlink("../../../class/mem", sys / "dev/char/1:3/subsystem");
    EXPECT_TRUE(IsTerminalDevice(4, 64, sys.string()));
    EXPECT_FALSE(IsTerminalDevice(1, 3, sys.string()));
    // Pseudo-terminals have no sysfs entry: the kernel's terminal drivers serve them.
    const PseudoTerminal pty;
    ASSERT_TRUE(pty.Opened());
    struct stat status {};
    ASSERT_EQ(stat(pty.DevicePath().c_str(), &status), 0);
    // The made-up tree has no entry for this device either, so the answer has to come from its
    // device numbers.
    EXPECT_TRUE(IsTerminalDevice(major(status.st_rdev), minor(status.st_rdev), sys.string()));
    ASSERT_EQ(stat("/dev/zero", &status), 0);
    // /dev/zero has no entry in the tree as well. A missing entry alone must not pass for a
    // terminal.
    EXPECT_FALSE(IsTerminalDevice(major(status.st_rdev), minor(status.st_rdev), sys.string()));
}

// Only a device that went is a cause; what keeps the port without one is the library's
// verdict on what took its place (the verdicts themselves: device_identity_test).
TEST_F(CommDiagnosisTest, ADeviceStillAtItsPathIsNoCauseOfDetachment) {
    // Both ports lead to one terminal, COM1 by its own path and COM2 through a link. The
    // identity's kind records which way was configured.
    const std::filesystem::path link = directory_ / "balance";
    std::filesystem::create_symlink(pty_.DevicePath(), link);
    ASSERT_EQ(setenv("PESECOM_COM1", pty_.DevicePath().c_str(), 1), 0);
    ASSERT_EQ(setenv("PESECOM_COM2", link.c_str(), 1), 0);
    const std::optional<DeviceIdentity> by_name = DiagnoseComm("COM1").identity;
    const std::optional<DeviceIdentity> by_link = DiagnoseComm("COM2").identity;
    ASSERT_TRUE(by_name && by_link);
    EXPECT_EQ(by_name->kind, PathKind::PseudoTerminal);
    EXPECT_EQ(by_link->kind, PathKind::Link);
    EXPECT_EQ(WhyDetached(by_name, LookAtDevice(pty_.DevicePath())), std::nullopt);
    EXPECT_EQ(WhyDetached(by_link, LookAtDevice(link.string())), std::nullopt);
    // Not opened at the start: nothing to lose.
    EXPECT_EQ(WhyDetached(std::nullopt, std::nullopt), std::nullopt);

    std::filesystem::remove(link);
    // The terminal itself still exists. What counts is that nothing is found at the configured
    // path any more.
    EXPECT_EQ(WhyDetached(by_link, LookAtDevice(link.string())), Reattachment::Gone);
    // Made again, to another terminal: the library takes that one.
    const PseudoTerminal other;
    ASSERT_TRUE(other.Opened()) << other.Error();
    std::filesystem::create_symlink(other.DevicePath(), link);
    EXPECT_EQ(WhyDetached(by_link, LookAtDevice(link.string())), std::nullopt);
}

TEST_F(CommDiagnosisTest, ADeviceWithoutPermissionIsDenied) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind the superuser";
    }
    // With its permissions intact, this file is diagnosed as kCommNotTty. Here the denied access
    // must be reported instead, although the file is still no terminal.
    ASSERT_EQ(chmod(regular_file_.c_str(), 0), 0);
    ASSERT_EQ(setenv("PESECOM_COM1", regular_file_.c_str(), 1), 0);
    EXPECT_EQ(DiagnoseComm("COM1").likely_error, kCommDenied);
}

TEST(DescribeCommError, GivesEachErrorItsOwnMessage) {
    const int16_t errors[] = {kCommBadName,   kCommAlreadyOpen, kCommNotOpen,
                              kCommNotMapped, kCommAbsent,      kCommBusy,
                              kCommNotTty,    kCommDenied,      kCommDeviceError};
    // The message for a code without an entry of its own. The codes below must differ from it, and
    // -100 must share it.
    const std::string unknown = DescribeCommError(-4);
    std::set<std::string> messages;
    for (const int16_t error : errors) {
        const std::string message = DescribeCommError(error);
        EXPECT_FALSE(message.empty()) << error;
        EXPECT_NE(message, unknown) << error;
        EXPECT_NE(message, DescribeCommError(0)) << error;
        messages.insert(message);
    }
    // The set drops equal messages, so its size matches the number of codes only if no two codes
    // share one.
    EXPECT_EQ(messages.size(), std::size(errors));
    EXPECT_EQ(DescribeCommError(-100), unknown);
    // Values above zero are no errors and read the same as 0.
    EXPECT_EQ(DescribeCommError(1), DescribeCommError(0));
}

TEST(DescribeCommError, TellsHowToMendTheCommonCauses) {
    EXPECT_EQ(DescribeCommError(kCommNotMapped),
              "no device configured: set PESECOM_COM1 or PESECOM_COM2 to the serial device's "
              "path");
    EXPECT_EQ(DescribeCommError(kCommBadName),
              "not a port this library knows (COM1 or COM2), or line settings that do not parse");
    EXPECT_NE(DescribeCommError(kCommDenied).find("dialout"), std::string::npos);
    EXPECT_EQ(DescribeCommError(kCommBusy), "another program holds the port");
}

// A host tells the diagnoses apart by their kinds alone: each error a diagnosis gives has
// a kind of its own, and no error passes for a usable port.
TEST(ProblemOf, GivesEachDiagnosedErrorItsOwnKind) {
    const struct {
        int16_t error;
        PortProblem problem;
    } cases[] = {
        {0, PortProblem::None},
        {kCommBadName, PortProblem::UnknownPort},
        {kCommNotMapped, PortProblem::NotMapped},
        {kCommAbsent, PortProblem::Absent},
        {kCommBusy, PortProblem::Busy},
        {kCommNotTty, PortProblem::NotTerminal},
        {kCommDenied, PortProblem::Denied},
        {kCommDeviceError, PortProblem::DeviceError},
        {kCommAlreadyOpen, PortProblem::DeviceError},
        {-100, PortProblem::DeviceError},
    };
    for (const auto& c : cases) {
        // Only likely_error is filled in, so the kind must follow from it without a device path or
        // a holder.
        CommDiagnosis diagnosis;
        diagnosis.likely_error = c.error;
        // Codes without a kind of their own, such as kCommAlreadyOpen and -100, fall to
        // DeviceError, never to None.
        EXPECT_EQ(ProblemOf(diagnosis), c.problem) << c.error;
    }
}

}  // namespace
}  // namespace pesecom
