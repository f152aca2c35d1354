// The communications service over pseudo-terminals: the slave plays the serial device
// that PESECOM_COMn names, the master the far end of the line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/comm.h"
#include "platform/posix/termios_settings.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/terminal_claims.h"
#include "tests/support/terminal_number.h"
#include "tools/common/pseudo_terminal.h"

namespace pesecom {
namespace {

using namespace std::chrono_literals;

constexpr uint16_t kQueueSize = 1024;

// Calls ReadComm with a count of 1, as the library does, until count bytes have come
// or a few seconds have passed. The pseudo-terminal hands bytes on asynchronously, so
// the first calls may find nothing waiting.
std::string ReadOneAtATime(int16_t id, size_t count) {
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (received.size() < count && std::chrono::steady_clock::now() < deadline) {
        char byte = 0;
        const int16_t result = ReadComm(id, &byte, 1);
        EXPECT_GE(result, 0);
        EXPECT_LE(result, 1);
        if (result < 0) {
            break;
        }
        if (result == 1) {
            received.push_back(byte);
        } else {
            std::this_thread::sleep_for(1ms);
        }
    }
    return received;
}

size_t OpenDescriptorCount() {
    const auto entries = std::filesystem::directory_iterator("/proc/self/fd");
    return static_cast<size_t>(std::distance(begin(entries), end(entries)));
}

class CommPort : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty_.Opened()) << pty_.Error();
        ASSERT_EQ(setenv("PESECOM_COM1", pty_.DevicePath().c_str(), 1), 0);
        ASSERT_EQ(unsetenv("PESECOM_COM2"), 0);
    }

    void TearDown() override {
        CloseComm(0);
        CloseComm(1);
        unsetenv("PESECOM_COM1");
        unsetenv("PESECOM_COM2");
    }

    // Opens COM1 and applies the definition, as the library does at load.
    void OpenConfigured(const char* definition) {
        ASSERT_EQ(OpenComm("COM1", kQueueSize, kQueueSize), 0);
        DCB dcb;
        ASSERT_EQ(BuildCommDCB(definition, &dcb), 0);
        ASSERT_EQ(SetCommState(&dcb), 0);
    }

    // What the device's termios is now; on Linux the master reports the slave's.
    termios DeviceSettings() const {
        termios settings{};
        EXPECT_EQ(tcgetattr(pty_.MasterFd(), &settings), 0);
        return settings;
    }

    // Another program's settings on the device, set through its far end: canonical,
    // echoing, 9600 baud.
    termios CookedSettings() const {
        termios cooked = DeviceSettings();
        cooked.c_lflag |= ICANON | ECHO;
        cfsetspeed(&cooked, B9600);
        EXPECT_EQ(tcsetattr(pty_.MasterFd(), TCSANOW, &cooked), 0);
        return DeviceSettings();
    }

    // Every read in the time given finds the port detached, and each waits its tick.
    static void ExpectDetachedFor(std::chrono::milliseconds duration) {
        const auto start = std::chrono::steady_clock::now();
        int calls = 0;
        while (std::chrono::steady_clock::now() - start < duration) {
            char byte = 'Z';
            ASSERT_EQ(ReadComm(0, &byte, 1), kCommDeviceError);
            ++calls;
        }
        EXPECT_LE(calls, duration / 10ms + 1);
    }

    // Reads until the port has its device again, for a few seconds at most: 0 then.
    static int16_t ReadUntilAttached() {
        const auto start = std::chrono::steady_clock::now();
        int16_t result = kCommDeviceError;
        while (result == kCommDeviceError && std::chrono::steady_clock::now() - start < 5s) {
            char byte = 'Z';
            result = ReadComm(0, &byte, 1);
        }
        return result;
    }

    PseudoTerminal pty_;
};

// Hangs up the terminal at path, as the kernel does when a USB adapter is unplugged;
// false when that needs a privilege the test lacks.
bool HangUp(const std::string& path) {
    const int other = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (other < 0) {
        return false;
    }
    const int hang_up = ioctl(other, TIOCVHANGUP);
    close(other);
    return hang_up == 0;
}

void ExpectSettings(const termios& actual, const termios& expected) {
    EXPECT_EQ(actual.c_iflag, expected.c_iflag);
    EXPECT_EQ(actual.c_oflag, expected.c_oflag);
    EXPECT_EQ(actual.c_cflag, expected.c_cflag);
    EXPECT_EQ(actual.c_lflag, expected.c_lflag);
    EXPECT_EQ(cfgetospeed(&actual), cfgetospeed(&expected));
    EXPECT_EQ(cfgetispeed(&actual), cfgetispeed(&expected));
    for (size_t i = 0; i < NCCS; ++i) {
        EXPECT_EQ(actual.c_cc[i], expected.c_cc[i]) << "c_cc[" << i << "]";
    }
}

TEST_F(CommPort, OpensTheMappedDeviceUnderItsIndexInAnyCase) {
    PseudoTerminal second;
    ASSERT_TRUE(second.Opened()) << second.Error();
    ASSERT_EQ(setenv("PESECOM_COM2", second.DevicePath().c_str(), 1), 0);
    EXPECT_EQ(OpenComm("cOm1", kQueueSize, kQueueSize), 0);
    EXPECT_EQ(OpenComm("com2", kQueueSize, kQueueSize), 1);
    EXPECT_EQ(WriteComm(1, "2", 1), 1);
    EXPECT_EQ(second.ReadFromMaster(1, 2s), "2");
    EXPECT_EQ(WriteComm(0, "1", 1), 1);
    EXPECT_EQ(pty_.ReadFromMaster(1, 2s), "1");
}

// A pseudo-terminal rewrites the character size and parity enable to CS8 without
// parity, but keeps every other flag of the record it is given, so what it reports
// must be the mapping of the DCB with only those two things changed.
TEST_F(CommPort, SetCommStateHandsTheDeviceTheDcbsRawSettings) {
    ASSERT_EQ(OpenComm("COM1", kQueueSize, kQueueSize), 0);
    for (const char* definition :
         {"com1:12,o,7,1", "com1:96,m,8,2", "com1:19,s,5,1", "com1:30,n,8,2", "com1:24,e,6,1"}) {
        SCOPED_TRACE(definition);
        DCB dcb;
        ASSERT_EQ(BuildCommDCB(definition, &dcb), 0);
        const auto expected = TermiosForDcb(DeviceSettings(), dcb);
        ASSERT_TRUE(expected.has_value());
        ASSERT_EQ(SetCommState(&dcb), 0);
        const termios applied = DeviceSettings();
        constexpr tcflag_t kRewritten = CSIZE | PARENB;
        EXPECT_EQ(applied.c_cflag & ~kRewritten, expected->c_cflag & ~kRewritten);
        EXPECT_EQ(applied.c_iflag, expected->c_iflag);
        EXPECT_EQ(applied.c_oflag, expected->c_oflag);
        EXPECT_EQ(applied.c_lflag, expected->c_lflag);
        EXPECT_EQ(applied.c_cc[VMIN], 0);
        EXPECT_EQ(applied.c_cc[VTIME], 0);
        EXPECT_EQ(cfgetispeed(&applied), cfgetispeed(&*expected));
        EXPECT_EQ(cfgetospeed(&applied), cfgetospeed(&*expected));
    }
}

TEST_F(CommPort, TheBalanceSettingsReachTheDevice) {
    OpenConfigured("com1:12,o,7,1");
    const termios applied = DeviceSettings();
    EXPECT_EQ(cfgetospeed(&applied), B1200);
    EXPECT_EQ(cfgetispeed(&applied), B1200);
    EXPECT_NE(applied.c_cflag & PARODD, 0U);
    EXPECT_EQ(applied.c_cflag & CSTOPB, 0U);
    EXPECT_EQ(applied.c_lflag & (ICANON | ECHO | ISIG), 0U);
    EXPECT_EQ(applied.c_iflag & (ICRNL | IXON | IXOFF), 0U);
    EXPECT_EQ(applied.c_oflag & OPOST, 0U);
}

TEST_F(CommPort, SetCommStateRefusesWhatNamesNoOpenPortOrNoLine) {
    DCB dcb;
    ASSERT_EQ(BuildCommDCB("com2:12,o,7,1", &dcb), 0);
    EXPECT_EQ(SetCommState(nullptr), kCommNotOpen);
    EXPECT_EQ(SetCommState(&dcb), kCommNotOpen);    // COM2 is not open
    dcb.Id = static_cast<uint8_t>(kCommNotMapped);  // what the library passes after a failed open
    EXPECT_EQ(SetCommState(&dcb), kCommNotOpen);

    ASSERT_EQ(OpenComm("COM1", kQueueSize, kQueueSize), 0);
    const termios before = DeviceSettings();
    dcb.Id = 0;
    dcb.ByteSize = 9;
    EXPECT_EQ(SetCommState(&dcb), kCommBadName);
    const termios after = DeviceSettings();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
}

// Each call waits at least its tick; a loaded machine only makes the waits longer.
TEST_F(CommPort, ReadCommWaitsATickForAByteThatDoesNotCome) {
    OpenConfigured("com1:12,o,7,1");
    constexpr int kCalls = 20;
    const auto start = std::chrono::steady_clock::now();
    for (int call = 0; call < kCalls; ++call) {
        char byte = 'Z';
        ASSERT_EQ(ReadComm(0, &byte, 1), 0);
        ASSERT_EQ(byte, 'Z');
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, kCalls * 10ms);
}

// Until the deadline a read that finds nothing waits in one call, and a byte that comes
// meanwhile ends the wait at once; after it, a call waits a tick.
TEST_F(CommPort, ReadCommWaitsUntilTheDeadlineInOneCall) {
    OpenConfigured("com1:12,o,7,1");
    ASSERT_EQ(SetCommReadDeadline(0, 400), 0);
    const auto start = std::chrono::steady_clock::now();
    std::thread far_end([this] {
        std::this_thread::sleep_for(100ms);
        static_cast<void>(pty_.WriteToMaster("+"));
    });
    char byte = 'Z';
    const int16_t first = ReadComm(0, &byte, 1);
    const auto first_returned = std::chrono::steady_clock::now();
    far_end.join();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(byte, '+');
    EXPECT_GE(first_returned - start, 90ms);
    EXPECT_LT(first_returned - start, 350ms);

    EXPECT_EQ(ReadComm(0, &byte, 1), 0);
    const auto second_returned = std::chrono::steady_clock::now();
    EXPECT_GE(second_returned - start, 400ms);
    EXPECT_EQ(ReadComm(0, &byte, 1), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - second_returned, 10ms);
    EXPECT_LT(std::chrono::steady_clock::now() - second_returned, 300ms);
}

TEST_F(CommPort, FlushCommDiscardsTheBytesReceivedAndNotYetRead) {
    OpenConfigured("com1:12,o,7,1");
    ASSERT_TRUE(pty_.WriteToMaster("late reply\r\n"));
    ASSERT_EQ(ReadOneAtATime(0, 1), "l");
    // The pseudo-terminal hands the rest on together; give it time to arrive.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(FlushComm(0, kCommReceiveQueue), 0);
    char byte = 'Z';
    EXPECT_EQ(ReadComm(0, &byte, 1), 0);
    EXPECT_EQ(byte, 'Z');
    ASSERT_TRUE(pty_.WriteToMaster("+"));
    EXPECT_EQ(ReadOneAtATime(0, 1), "+");
    EXPECT_EQ(FlushComm(1, kCommReceiveQueue), kCommNotOpen);
}

TEST_F(CommPort, ReadCommReturnsAtOnceWithTheBytesWaiting) {
    OpenConfigured("com1:12,o,7,1");
    const std::string sent(50, 'x');
    ASSERT_TRUE(pty_.WriteToMaster(sent));
    ASSERT_EQ(ReadOneAtATime(0, 1), "x");
    // The pseudo-terminal hands the rest on together; give it time to arrive.
    std::this_thread::sleep_for(50ms);
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 1; i < sent.size(); ++i) {
        char byte = 'Z';
        ASSERT_EQ(ReadComm(0, &byte, 1), 1) << "byte " << i;
    }
    // Waiting a tick for each would take 490 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 245ms);
}

void IgnoreSignal(int /*signal*/) {}

// A signal every millisecond, delivered without SA_RESTART, interrupts every wait.
class Interruptions {
  public:
    Interruptions() {
        struct sigaction action {};
        action.sa_handler = IgnoreSignal;
        sigaction(SIGALRM, &action, &previous_);
        const itimerval every_millisecond{{0, 1000}, {0, 1000}};
        setitimer(ITIMER_REAL, &every_millisecond, nullptr);
    }
    ~Interruptions() {
        const itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &previous_, nullptr);
    }
    Interruptions(const Interruptions&) = delete;
    Interruptions& operator=(const Interruptions&) = delete;

  private:
    struct sigaction previous_ {};
};

TEST_F(CommPort, SignalsDoNotCutTheWaitShort) {
    OpenConfigured("com1:12,o,7,1");
    constexpr int kCalls = 10;
    const Interruptions interruptions;
    for (const int16_t id : {int16_t{0}, int16_t{1}}) {
        SCOPED_TRACE(id);
        const int16_t expected = id == 0 ? int16_t{0} : int16_t{kCommNotOpen};
        const auto start = std::chrono::steady_clock::now();
        for (int call = 0; call < kCalls; ++call) {
            char byte = 'Z';
            ASSERT_EQ(ReadComm(id, &byte, 1), expected);
        }
        EXPECT_GE(std::chrono::steady_clock::now() - start, kCalls * 10ms);

        // The wait until a deadline, too, is one call that the signals do not end.
        ASSERT_EQ(SetCommReadDeadline(id, 200), id == 0 ? 0 : kCommNotOpen);
        const auto waited_from = std::chrono::steady_clock::now();
        char byte = 'Z';
        EXPECT_EQ(ReadComm(id, &byte, 1), expected);
        EXPECT_GE(std::chrono::steady_clock::now() - waited_from, 200ms);
    }
}

TEST_F(CommPort, ReadCommDeliversEveryByteUnchangedOneAtATime) {
    OpenConfigured("com1:12,o,7,1");
    // Line endings, the interrupt, end-of-file and flow-control characters, and a
    // byte with its top bit set: a cooked line would translate, act on or drop them.
    const std::string sent = "+ 12.34 g\r\n\x03\x04\x11\x13\x7f\xb0o";
    ASSERT_TRUE(pty_.WriteToMaster(sent));
    EXPECT_EQ(ReadOneAtATime(0, sent.size()), sent);
    char byte = 'Z';
    EXPECT_EQ(ReadComm(0, &byte, 1), 0);
    EXPECT_EQ(byte, 'Z');
}

TEST_F(CommPort, ReadCommGivesNoMoreThanAsked) {
    OpenConfigured("com1:12,o,7,1");
    ASSERT_TRUE(pty_.WriteToMaster("abcdef"));
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (received.size() < 6 && std::chrono::steady_clock::now() < deadline) {
        char buffer[4] = {'Z', 'Z', 'Z', 'Z'};
        const int16_t result = ReadComm(0, buffer, 3);
        ASSERT_GE(result, 0);
        ASSERT_LE(result, 3);
        EXPECT_EQ(buffer[3], 'Z');
        received.append(buffer, static_cast<size_t>(result));
        if (result == 0) {
            std::this_thread::sleep_for(1ms);
        }
    }
    EXPECT_EQ(received, "abcdef");
}

// What the kernel does to the terminal of a USB adapter that is unplugged. By its own
// name a pseudo-terminal is never taken again, though this one stayed: once closed, its
// number goes to other programs' terminals.
TEST_F(CommPort, ATerminalThatHungUpIsNotTakenAgainByItsOwnName) {
    OpenConfigured("com1:12,o,7,1");
    if (!HangUp(pty_.DevicePath())) {
        GTEST_SKIP() << "hanging up a terminal needs privilege";
    }
    char byte = 'Z';
    EXPECT_EQ(ReadComm(0, &byte, 1), kCommDeviceError);
    EXPECT_EQ(byte, 'Z');
    // Another program's settings in between, which the port leaves alone.
    const termios cooked = CookedSettings();
    ExpectDetachedFor(2500ms);
    EXPECT_EQ(WriteComm(0, "o", 1), kCommDeviceError);
    EXPECT_EQ(pty_.ReadFromMaster(1, 100ms), "");
    ExpectSettings(DeviceSettings(), cooked);
    EXPECT_FALSE(LockedByAnother(pty_.DevicePath()));
}

// A test's own terminal that takes the closed one's number stands for another program's.
TEST_F(CommPort, AClosedTerminalsNumberIsNeverFollowedToTheNextTerminal) {
    OpenConfigured("com1:12,o,7,1");
    const std::string path = pty_.DevicePath();
    pty_.Close();
    char byte = 'Z';
    EXPECT_EQ(ReadComm(0, &byte, 1), kCommDeviceError);
    const std::unique_ptr<PseudoTerminal> next = TakeTerminalNumber(path);
    if (!next) {
        GTEST_SKIP() << "other programs kept taking " << path;
    }
    termios before{};
    ASSERT_EQ(tcgetattr(next->MasterFd(), &before), 0);
    ExpectDetachedFor(2500ms);
    EXPECT_EQ(WriteComm(0, "o", 1), kCommDeviceError);
    EXPECT_EQ(next->ReadFromMaster(1, 100ms), "");
    termios after{};
    ASSERT_EQ(tcgetattr(next->MasterFd(), &after), 0);
    ExpectSettings(after, before);
    EXPECT_FALSE(LockedByAnother(path));
}

TEST_F(CommPort, WriteCommQueuesTheBytesUnchanged) {
    OpenConfigured("com1:12,o,7,1");
    EXPECT_EQ(WriteComm(0, "o", 1), 1);
    EXPECT_EQ(pty_.ReadFromMaster(1, 2s), "o");
    EXPECT_EQ(WriteComm(0, "o\n", 2), 2);
    EXPECT_EQ(pty_.ReadFromMaster(3, 300ms), "o\n");
    EXPECT_EQ(WriteComm(0, "o", 0), 0);
    EXPECT_EQ(pty_.ReadFromMaster(1, 100ms), "");
}

TEST_F(CommPort, WriteCommGivesZeroWhenTheQueueIsFull) {
    OpenConfigured("com1:12,o,7,1");
    const std::string block(1024, 'x');
    int16_t result = 0;
    for (int round = 0; round < 10000; ++round) {
        result = WriteComm(0, block.data(), static_cast<int16_t>(block.size()));
        if (result <= 0) {
            break;
        }
    }
    EXPECT_EQ(result, 0);
}

TEST_F(CommPort, ASecondOpenOfTheSameDeviceIsRefused) {
    ASSERT_EQ(setenv("PESECOM_COM2", pty_.DevicePath().c_str(), 1), 0);
    ASSERT_EQ(OpenComm("COM1", kQueueSize, kQueueSize), 0);
    EXPECT_EQ(OpenComm("COM2", kQueueSize, kQueueSize), kCommBusy);
    EXPECT_EQ(OpenComm("COM1", kQueueSize, kQueueSize), kCommAlreadyOpen);
    char byte = 0;
    EXPECT_EQ(ReadComm(1, &byte, 1), kCommNotOpen);
    EXPECT_EQ(WriteComm(0, "o", 1), 1);
    EXPECT_EQ(pty_.ReadFromMaster(1, 2s), "o");
}

TEST_F(CommPort, AnotherProcessIsRefusedWhileThePortIsHeld) {
    int go[2];
    int answer[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(answer), 0);
    // The child is forked before the port opens, so it does not share the open.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(go[1]);
        close(answer[0]);
        char signal = 0;
        int16_t outcome = 1;
        if (read(go[0], &signal, 1) == 1) {
            outcome = OpenComm("COM1", kQueueSize, kQueueSize);
        }
        _exit(write(answer[1], &outcome, sizeof outcome) == sizeof outcome ? 0 : 1);
    }
    close(go[0]);
    close(answer[1]);
    const int16_t held = OpenComm("COM1", kQueueSize, kQueueSize);
    const bool told = write(go[1], "g", 1) == 1;
    close(go[1]);
    int16_t outcome = 1;
    pollfd request{answer[0], POLLIN, 0};
    const bool answered = poll(&request, 1, 10000) == 1 &&
                          read(answer[0], &outcome, sizeof outcome) == sizeof outcome;
    close(answer[0]);
    int status = 0;
    waitpid(child, &status, 0);

    EXPECT_EQ(held, 0);
    ASSERT_TRUE(told && answered);
    EXPECT_EQ(outcome, kCommBusy);
}

TEST_F(CommPort, ThePortIsExclusiveUntilClosed) {
    ASSERT_EQ(OpenComm("COM1", kQueueSize, kQueueSize), 0);
    const auto held = ExclusiveFlagOf(pty_.DevicePath());
    // Without privilege the kernel refuses the test's own open instead.
    if (held.has_value()) {
        EXPECT_EQ(*held, 1);
    }
    ASSERT_EQ(CloseComm(0), 0);
    EXPECT_EQ(ExclusiveFlagOf(pty_.DevicePath()), std::optional<int>(0));
}

TEST_F(CommPort, CloseCommRestoresTheDeviceAndLetsItBeOpenedAgain) {
    const termios before = DeviceSettings();
    OpenConfigured("com1:12,o,7,1");
    ASSERT_NE(DeviceSettings().c_lflag, before.c_lflag);
    EXPECT_EQ(CloseComm(0), 0);

    const termios after = DeviceSettings();
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(cfgetispeed(&after), cfgetispeed(&before));
    for (size_t i = 0; i < NCCS; ++i) {
        EXPECT_EQ(after.c_cc[i], before.c_cc[i]) << "c_cc[" << i << "]";
    }

    char byte = 0;
    EXPECT_EQ(ReadComm(0, &byte, 1), kCommNotOpen);
    EXPECT_EQ(CloseComm(0), kCommNotOpen);
    OpenConfigured("com1:12,o,7,1");
    EXPECT_EQ(WriteComm(0, "o", 1), 1);
    EXPECT_EQ(pty_.ReadFromMaster(1, 2s), "o");
}

TEST_F(CommPort, BadIdentifiersAreRefusedHarmlessly) {
    for (const int16_t id : {int16_t{-32768}, int16_t{kCommNotMapped}, int16_t{kCommBadName},
                             int16_t{0}, int16_t{1}, int16_t{2}, int16_t{255}, int16_t{32767}}) {
        SCOPED_TRACE(id);
        char byte = 'Z';
        EXPECT_EQ(ReadComm(id, &byte, 1), kCommNotOpen);
        EXPECT_EQ(byte, 'Z');
        EXPECT_EQ(WriteComm(id, "o", 1), kCommNotOpen);
        EXPECT_EQ(CloseComm(id), kCommNotOpen);
    }
    ASSERT_EQ(OpenComm("COM1", kQueueSize, kQueueSize), 0);
    EXPECT_EQ(CloseComm(1), kCommNotOpen);
    EXPECT_EQ(CloseComm(-1), kCommNotOpen);
    EXPECT_EQ(WriteComm(0, "o", 1), 1);
    EXPECT_EQ(pty_.ReadFromMaster(1, 2s), "o");
}

// COM1 mapped to a link that the test points at one terminal or another, as a name
// under /dev/serial/by-id/ follows an adapter that is plugged in again.
class Replugging : public CommPort {
  protected:
    void SetUp() override {
        CommPort::SetUp();
        PointLinkAt(pty_.DevicePath());
        ASSERT_EQ(setenv("PESECOM_COM1", link_.c_str(), 1), 0);
    }

    void PointLinkAt(const std::filesystem::path& target) const {
        std::filesystem::remove(link_);
        std::filesystem::create_symlink(target, link_);
    }

    ScratchDirectory scratch_;
    const std::filesystem::path link_ = scratch_.Path() / "adapter";
};

// Once its far end has closed, the terminal's device is gone, and so is its path.
TEST_F(Replugging, ADeviceWhoseFarEndClosedLeavesTheLineDeliveringNothing) {
    OpenConfigured("com1:12,o,7,1");
    std::filesystem::remove(link_);
    pty_.Close();
    char byte = 'Z';
    EXPECT_EQ(ReadComm(0, &byte, 1), kCommDeviceError);
    EXPECT_EQ(ReadComm(0, &byte, 1), kCommDeviceError);
    EXPECT_EQ(byte, 'Z');
    EXPECT_EQ(WriteComm(0, "o", 1), kCommDeviceError);
    EXPECT_EQ(CloseComm(0), 0);
    EXPECT_EQ(ReadComm(0, &byte, 1), kCommNotOpen);
}

TEST_F(Replugging, AVanishedDeviceIsTakenAgainByItsPathOnceItIsBackAndFree) {
    OpenConfigured("com1:12,o,7,1");
    PseudoTerminal returned;
    PseudoTerminal elsewhere;
    ASSERT_TRUE(returned.Opened() && elsewhere.Opened());
    termios before{};
    ASSERT_EQ(tcgetattr(returned.MasterFd(), &before), 0);
    ASSERT_NE(cfgetospeed(&before), B1200);

    pty_.Close();
    PointLinkAt(scratch_.Path() / "unplugged");
    // Only the path the port was opened by counts, whatever the environment says now.
    ASSERT_EQ(setenv("PESECOM_COM1", elsewhere.DevicePath().c_str(), 1), 0);
    EXPECT_EQ(WriteComm(0, "o", 1), kCommDeviceError);
    ExpectDetachedFor(1500ms);

    // Back, but held by another program.
    const int holder =
        open(returned.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    PointLinkAt(returned.DevicePath());
    ExpectDetachedFor(1500ms);

    close(holder);
    EXPECT_EQ(ReadUntilAttached(), 0);
    termios applied{};
    ASSERT_EQ(tcgetattr(returned.MasterFd(), &applied), 0);
    EXPECT_EQ(cfgetospeed(&applied), B1200);
    EXPECT_NE(applied.c_cflag & PARODD, 0U);
    EXPECT_EQ(applied.c_lflag & (ICANON | ECHO | ISIG), 0U);

    EXPECT_EQ(WriteComm(0, "o", 1), 1);
    EXPECT_EQ(returned.ReadFromMaster(1, 2s), "o");
    ASSERT_TRUE(returned.WriteToMaster("+"));
    EXPECT_EQ(ReadOneAtATime(0, 1), "+");

    // The claims are the port's again; the device the environment named later was never
    // touched.
    EXPECT_TRUE(LockedByAnother(returned.DevicePath()));
    EXPECT_EQ(elsewhere.ReadFromMaster(1, 100ms), "");
    EXPECT_FALSE(LockedByAnother(elsewhere.DevicePath()));
}

// A link that udev leaves in place while the adapter is away leads where it led: only
// once it is made again does it stand for a device come back. Here the terminal stayed,
// and is taken again with the port's settings and claims.
TEST_F(Replugging, ATerminalThatHungUpIsTakenAgainOnceItsLinkIsMadeAgain) {
    OpenConfigured("com1:12,o,7,1");
    if (!HangUp(pty_.DevicePath())) {
        GTEST_SKIP() << "hanging up a terminal needs privilege";
    }
    char byte = 'Z';
    EXPECT_EQ(ReadComm(0, &byte, 1), kCommDeviceError);
    const termios cooked = CookedSettings();
    ExpectDetachedFor(1500ms);
    ExpectSettings(DeviceSettings(), cooked);

    PointLinkAt(pty_.DevicePath());
    EXPECT_EQ(ReadUntilAttached(), 0);
    EXPECT_EQ(WriteComm(0, "o", 1), 1);
    EXPECT_EQ(pty_.ReadFromMaster(1, 2s), "o");
    const termios applied = DeviceSettings();
    EXPECT_EQ(cfgetospeed(&applied), B1200);
    EXPECT_EQ(applied.c_lflag & (ICANON | ECHO), 0U);
    EXPECT_TRUE(LockedByAnother(pty_.DevicePath()));
    ASSERT_TRUE(pty_.WriteToMaster("+"));
    EXPECT_EQ(ReadOneAtATime(0, 1), "+");
}

// A balance killed leaves its link behind, leading to its terminal's number, which the
// next terminal opened on the machine takes.
TEST_F(Replugging, ALinkLeftLeadingToAClosedTerminalsNumberIsNotFollowed) {
    OpenConfigured("com1:12,o,7,1");
    const std::string path = pty_.DevicePath();
    pty_.Close();
    char byte = 'Z';
    EXPECT_EQ(ReadComm(0, &byte, 1), kCommDeviceError);
    const std::unique_ptr<PseudoTerminal> next = TakeTerminalNumber(path);
    if (!next) {
        GTEST_SKIP() << "other programs kept taking " << path;
    }
    termios before{};
    ASSERT_EQ(tcgetattr(next->MasterFd(), &before), 0);
    ExpectDetachedFor(2500ms);
    EXPECT_EQ(next->ReadFromMaster(1, 100ms), "");
    termios after{};
    ASSERT_EQ(tcgetattr(next->MasterFd(), &after), 0);
    ExpectSettings(after, before);
    EXPECT_FALSE(LockedByAnother(path));

    // Made again, the link names that terminal: it is the port's now.
    PointLinkAt(path);
    EXPECT_EQ(ReadUntilAttached(), 0);
    EXPECT_EQ(WriteComm(0, "o", 1), 1);
    EXPECT_EQ(next->ReadFromMaster(1, 2s), "o");
    ASSERT_EQ(tcgetattr(next->MasterFd(), &after), 0);
    EXPECT_EQ(cfgetospeed(&after), B1200);
}

class OpenFailure : public CommPort {
  protected:
    ScratchDirectory scratch_;
    const std::filesystem::path& directory_ = scratch_.Path();
    const std::filesystem::path& regular_file_ = scratch_.RegularFile();
};

TEST_F(OpenFailure, EachCauseHasItsOwnErrorAndLeavesNothingOpen) {
    struct Case {
        const char* port_name;
        std::optional<std::string> device;  // nothing: PESECOM_COM1 unset
        int16_t expected;
    };
    const Case cases[] = {
        {nullptr, pty_.DevicePath(), kCommBadName},
        {"", pty_.DevicePath(), kCommBadName},
        {"COM3", pty_.DevicePath(), kCommBadName},
        {"COM1:", pty_.DevicePath(), kCommBadName},
        {"LPT1", pty_.DevicePath(), kCommBadName},
        {"COM2", pty_.DevicePath(), kCommNotMapped},  // only COM1 is mapped
        {"COM1", std::nullopt, kCommNotMapped},
        {"COM1", "", kCommNotMapped},
        {"COM1", (directory_ / "ttyUSB9").string(), kCommAbsent},
        {"COM1", (regular_file_ / "ttyUSB9").string(), kCommAbsent},
        {"COM1", regular_file_.string(), kCommNotTty},
        {"COM1", directory_.string(), kCommNotTty},
    };
    const size_t descriptors = OpenDescriptorCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.port_name == nullptr ? "(null)" : c.port_name) + " on " +
                     c.device.value_or("(unset)"));
        if (c.device.has_value()) {
            ASSERT_EQ(setenv("PESECOM_COM1", c.device->c_str(), 1), 0);
        } else {
            ASSERT_EQ(unsetenv("PESECOM_COM1"), 0);
        }
        EXPECT_EQ(OpenComm(c.port_name, kQueueSize, kQueueSize), c.expected);
        char byte = 0;
        EXPECT_EQ(ReadComm(0, &byte, 1), kCommNotOpen);
        EXPECT_EQ(ReadComm(1, &byte, 1), kCommNotOpen);
    }
    EXPECT_EQ(OpenDescriptorCount(), descriptors);

    ASSERT_EQ(setenv("PESECOM_COM1", pty_.DevicePath().c_str(), 1), 0);
    EXPECT_EQ(OpenComm("COM1", kQueueSize, kQueueSize), 0);
}

TEST_F(OpenFailure, ADeviceWithoutPermissionIsDenied) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind the superuser";
    }
    ASSERT_EQ(chmod(regular_file_.c_str(), 0), 0);
    ASSERT_EQ(setenv("PESECOM_COM1", regular_file_.c_str(), 1), 0);
    EXPECT_EQ(OpenComm("COM1", kQueueSize, kQueueSize), kCommDenied);
}

}  // namespace
}  // namespace pesecom
