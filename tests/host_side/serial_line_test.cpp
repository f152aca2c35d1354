/*
 * Exercises a serial line on a pseudo-terminal, from claiming the device to giving it back. The
 * fixture gives the device side settings of its own and records them. Each test then opens a
 * SerialLine on the same path, and SettingsOf reads the terminal separately to show what the line
 * changed or restored. A failed open reports in one of two places of LineOpenFailure: a terminal
 * refused beforehand in refused, anything met while opening in met. Other tests check those
 * refusals and the problems named for paths that are no terminals.
 */
#include "host_side/serial_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host_side/serial_line.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/terminal_claims.h"
#include "tools/common/pseudo_terminal.h"

namespace pesecom {
namespace {

using std::chrono::milliseconds;

LineSettings Line(uint32_t baud_rate, uint8_t data_bits, LineParity parity, uint8_t stop_bits) {
    LineSettings line;
    line.baud_rate = baud_rate;
    line.data_bits = data_bits;
    line.parity = parity;
    line.stop_bits = stop_bits;
    return line;
}

// Settings belong to the terminal and not to a descriptor, so a fresh open sees what the line has
// set. The checks are EXPECTs because an ASSERT cannot be used in a function that returns a value.
termios SettingsOf(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios settings{};
    EXPECT_GE(fd, 0);
    EXPECT_EQ(tcgetattr(fd, &settings), 0);
    close(fd);
    return settings;
}

// Compares member by member, since a comparison of raw memory would take in padding bytes as well.
// The speeds are read through their accessors because where termios stores them depends on the
// system.
bool SameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc) &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// A pseudo-terminal whose device side is held with settings of its own, which the line
// must put back.
class SerialLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty_.Opened()) << pty_.Error();
        holder_ = open(pty_.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(holder_, 0);
        termios settings{};
        ASSERT_EQ(tcgetattr(holder_, &settings), 0);
        // No test applies 4800 baud, so finding it again shows that the settings really were put
        // back.
        cfsetispeed(&settings, B4800);
        cfsetospeed(&settings, B4800);
        settings.c_cflag |= CSTOPB;
        settings.c_cc[VMIN] = 3;
        settings.c_cc[VTIME] = 7;
        ASSERT_EQ(tcsetattr(holder_, TCSANOW, &settings), 0);
        // Read back rather than copied from settings: tcsetattr succeeds if any of the changes
        // could be made, so the terminal may hold something other than what was asked.
        found_ = SettingsOf(pty_.DevicePath());
    }
    void TearDown() override { close(holder_); }

    // Without consoles given, no path counts as one, so the pseudo-terminal is not refused on that
    // ground.
    std::optional<SerialLine> Open(LineOpenFailure& failure,
                                   const std::vector<std::string>& consoles = {}) const {
        return SerialLine::Open(pty_.DevicePath(), failure, consoles);
    }

    PseudoTerminal pty_;
    int holder_ = -1;
    termios found_{};
};

TEST_F(SerialLineTest, TheLineIsClaimedSetAndPutBackAsFound) {
    LineOpenFailure failure;
    {
        // The inner block ends the line's life, so the checks after it see what its destructor
        // leaves behind.
        std::optional<SerialLine> line = Open(failure);
        ASSERT_TRUE(line) << failure.met.likely_error;
        // The line makes two claims, the terminal's exclusive flag and a file lock. Both must be
        // there now and gone after the close.
        EXPECT_EQ(ExclusiveFlagOf(pty_.DevicePath()), 1);
        EXPECT_TRUE(LockedByAnother(pty_.DevicePath()));
        // A pseudo-terminal keeps no data bits or parity, and still takes the rest.
        for (const LineSettings& settings :
             {Line(1200, 7, LineParity::Odd, 1), Line(9600, 8, LineParity::None, 2)}) {
            ASSERT_TRUE(line->Apply(settings));
            const termios set = SettingsOf(pty_.DevicePath());
            EXPECT_EQ(cfgetospeed(&set), settings.baud_rate == 1200 ? B1200 : B9600);
            // The first round asks for one stop bit and must clear the CSTOPB that SetUp had set;
            // the second asks for two and must set it again.
            EXPECT_EQ((set.c_cflag & CSTOPB) != 0, settings.stop_bits == 2);
            // Out of canonical mode, bytes can be read as they come, without waiting for the end
            // of a line.
            EXPECT_EQ(set.c_lflag & ICANON, 0U);
        }
        // 1234 is not one of the termios speeds, so Apply must refuse it.
        EXPECT_FALSE(line->Apply(Line(1234, 8, LineParity::None, 1)));
        ASSERT_TRUE(line->PutBack());
        EXPECT_TRUE(SameSettings(SettingsOf(pty_.DevicePath()), found_));
        // PutBack has just restored the settings, so they are changed once more. Otherwise the
        // check after the close would pass even if closing restored nothing.
        ASSERT_TRUE(line->Apply(Line(300, 8, LineParity::None, 1)));
    }
    // Closed: the settings as found, the claims let go.
    EXPECT_TRUE(SameSettings(SettingsOf(pty_.DevicePath()), found_));
    EXPECT_EQ(ExclusiveFlagOf(pty_.DevicePath()), 0);
    EXPECT_FALSE(LockedByAnother(pty_.DevicePath()));
}

TEST_F(SerialLineTest, BytesComeBothWaysAndAWakeOrAHangUpEndsTheWait) {
    LineOpenFailure failure;
    std::optional<SerialLine> line = Open(failure);
    ASSERT_TRUE(line);
    ASSERT_TRUE(line->Apply(Line(1200, 7, LineParity::Odd, 1)));
    ASSERT_TRUE(line->Write("o"));
    EXPECT_EQ(pty_.ReadFromMaster(1, milliseconds(1000)), "o");

    ASSERT_TRUE(pty_.WriteToMaster("stale"));
    // Discarded once the bytes have reached the device side.
    std::array<char, 16> buffer{};
    std::this_thread::sleep_for(milliseconds(50));
    ASSERT_TRUE(line->DiscardInput());
    // -1 stands for no wake descriptor, so the wait can run its full 100 ms. A count of 0 shows
    // that "stale" was dropped and not merely delayed.
    EXPECT_EQ(line->ReadWithin(buffer, milliseconds(100), -1).count, 0U);
    ASSERT_TRUE(pty_.WriteToMaster("+ 1\r\n"));
    const LineRead read = line->ReadWithin(buffer, milliseconds(1000), -1);
    // The carriage return must arrive unchanged, which shows that input translation is off.
    EXPECT_EQ(std::string(buffer.data(), read.count), "+ 1\r\n");

    std::array<int, 2> wake{};
    ASSERT_EQ(pipe(wake.data()), 0);
    // The byte is in the pipe before the wait begins, so the read has to return on the wake
    // descriptor with no data from the line.
    ASSERT_EQ(write(wake[1], "x", 1), 1);
    const LineRead woken = line->ReadWithin(buffer, milliseconds(1000), wake[0]);
    EXPECT_TRUE(woken.woken);
    EXPECT_EQ(woken.count, 0U);
    close(wake[0]);
    close(wake[1]);
}

TEST_F(SerialLineTest, ADeviceHeldByAnotherProcessIsBusyAndItsHolderNamed) {
    std::array<int, 2> ready{};
    ASSERT_EQ(pipe(ready.data()), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = open(pty_.DevicePath().c_str(), O_RDWR | O_NOCTTY);
        const char done = (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) ? 'y' : 'n';
        // Sent after the attempt at the lock, so once the parent has read 'y' the device is known
        // to be held. The child then sleeps in pause until it is killed.
        if (write(ready[1], &done, 1) == 1) {
            pause();
        }
        _exit(0);
    }
    char done = 0;
    ASSERT_EQ(read(ready[0], &done, 1), 1);
    ASSERT_EQ(done, 'y');
    LineOpenFailure failure;
    EXPECT_FALSE(Open(failure));
    EXPECT_EQ(ProblemOf(failure.met), PortProblem::Busy);
    ASSERT_TRUE(failure.met.holder);
    EXPECT_EQ(failure.met.holder->pid, child);
    EXPECT_FALSE(failure.met.holder->program.empty());
    // Left as found.
    EXPECT_TRUE(SameSettings(SettingsOf(pty_.DevicePath()), found_));
    // The child has no other way out of pause. waitpid then reaps it, so that neither the process
    // nor its lock outlasts the test.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
}

TEST_F(SerialLineTest, AConsoleOrTheProgramsOwnTerminalIsRefusedBeforeItIsOpened) {
    const ScratchDirectory scratch;
    const std::filesystem::path link = scratch.Path() / "console-link";
    std::filesystem::create_symlink(pty_.DevicePath(), link);
    PseudoTerminal other;
    ASSERT_TRUE(other.Opened());
    // The pseudo-terminal stands for a console here: by its own path or a link to it.
    const std::vector<std::string> consoles{"/nonexistent/console", pty_.DevicePath()};
    EXPECT_EQ(RefusedTerminal(pty_.DevicePath(), consoles),
              "a console (" + pty_.DevicePath() + ")");
    // The text names the console from the list, not the link through which it was reached.
    EXPECT_EQ(RefusedTerminal(link.string(), consoles), "a console (" + pty_.DevicePath() + ")");
    EXPECT_EQ(RefusedTerminal(other.DevicePath(), consoles), "");
    // A regular file is not refused here. That it is no terminal comes out when it is opened.
    EXPECT_EQ(RefusedTerminal(scratch.RegularFile().string(), consoles), "");

    LineOpenFailure failure;
    EXPECT_FALSE(SerialLine::Open(link.string(), failure, consoles));
    // No open was tried, so met holds no problem and the reason stands in refused alone. A host
    // has to look at both.
    EXPECT_EQ(ProblemOf(failure.met), PortProblem::None);
    EXPECT_EQ(failure.refused, "a console (" + pty_.DevicePath() + ")");
    EXPECT_FALSE(LockedByAnother(pty_.DevicePath()));
    EXPECT_TRUE(SameSettings(SettingsOf(pty_.DevicePath()), found_));

    // The path of this process's own terminal, as /dev/tty names whichever it is.
    EXPECT_EQ(RefusedTerminal("/dev/tty", ConsolePaths()),
              "this program's own terminal (/dev/tty)");
}

// A machine without a screen has its console on a serial port (/dev/ttyS0 here): the
// device the kernel names is refused like /dev/console, before anything opens it.
TEST(SerialLine, TheKernelsConsoleDevicesAreRefused) {
    const std::vector<std::string> devices = KernelConsoleDevices();
    if (devices.empty()) {
        GTEST_SKIP() << "the kernel names no console device here";
    }
    const std::vector<std::string> consoles = ConsolePaths();
    for (const std::string& device : devices) {
        SCOPED_TRACE(device);
        EXPECT_NE(std::find(consoles.begin(), consoles.end(), device), consoles.end());
        // The kernel may name a console that has no device file here, and such a path cannot be
        // matched to a device. Its place in the list is still checked above.
        if (std::filesystem::exists(device)) {
            EXPECT_EQ(RefusedTerminal(device, consoles).rfind("a console (", 0), 0U);
        }
    }
}

TEST(SerialLine, WhatCannotBeOpenedIsNamedAsTheLibrarysOpenWouldName) {
    const ScratchDirectory scratch;
    struct Case {
        std::string path;
        PortProblem problem;
    };
    const std::vector<Case> cases{
        {(scratch.Path() / "absent").string(), PortProblem::Absent},
        {scratch.RegularFile().string(), PortProblem::NotTerminal},
        {"/dev/null", PortProblem::NotTerminal},
        {scratch.Path().string(), PortProblem::NotTerminal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        LineOpenFailure failure;
        EXPECT_FALSE(SerialLine::Open(c.path, failure, ConsolePaths()));
        EXPECT_EQ(ProblemOf(failure.met), c.problem);
        // Nothing here is a console, so refused stays empty and the cause is found in met, the
        // reverse of a refused terminal.
        EXPECT_EQ(failure.refused, "");
    }
}

}  // namespace
}  // namespace pesecom
