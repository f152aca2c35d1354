// Both deliverables end to end: loaded by the real loader, reading the simulated
// balance over a pseudo-terminal through the real termios layer.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "builds/port_set.h"
#include "host/exports.h"
#include "host_side/comm_diagnosis.h"
#include "tests/support/balance_sim_process.h"
#include "tests/support/line_timing.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/terminal_claims.h"
#include "tests/support/terminal_number.h"
#include "tools/common/pseudo_terminal.h"

namespace pesecom {
namespace {

using std::chrono::steady_clock;
using test::BalanceSimProcess;

struct Build {
    const char* library;
    const char* port_variable;
};
const Build kPesecom1{PESECOM1_LIBRARY, "PESECOM_COM1"};
const Build kPesecom2{PESECOM2_LIBRARY, "PESECOM_COM2"};

// One loaded build, with the exports the tests call.
class Loaded {
  public:
    Loaded(const Build& build, int flags = RTLD_NOW | RTLD_LOCAL)
        : handle_(dlopen(build.library, flags)) {
        if (handle_ != nullptr) {
            ead = reinterpret_cast<decltype(ead)>(dlsym(handle_, "EAD"));
            ea = reinterpret_cast<decltype(ea)>(dlsym(handle_, "EA"));
            directory =
                reinterpret_cast<decltype(directory)>(dlsym(handle_, "DLLFUNCTIONDIRECTORY"));
            wep = reinterpret_cast<decltype(wep)>(dlsym(handle_, "WEP"));
        }
    }
    ~Loaded() {
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
    }
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;

    [[nodiscard]] bool Ok() const {
        return ead != nullptr && ea != nullptr && directory != nullptr && wep != nullptr;
    }
    [[nodiscard]] void* Handle() const { return handle_; }

    double (*ead)(int16_t) = nullptr;
    int16_t (*ea)(int16_t) = nullptr;
    DirectoryEntry* (*directory)(int16_t) = nullptr;
    int16_t (*wep)(int16_t) = nullptr;

  private:
    void* handle_;
};

class LibraryEndToEndTest : public ::testing::Test {
  protected:
    void TearDown() override {
        for (const PortRow& port : kPortSet) {
            unsetenv(port.device_variable);
        }
    }
    static void Map(const Build& build, const std::string& device) {
        setenv(build.port_variable, device.c_str(), 1);
    }
};

uint64_t Bits(double value) {
    return std::bit_cast<uint64_t>(value);
}

// Every row of the port set has its build, named as the row says, whose title names the
// row's port and which reads the device of the row's variable, with no other mapped.
TEST_F(LibraryEndToEndTest, EachBuildReadsTheBalanceOnItsOwnPort) {
    for (const PortRow& port : kPortSet) {
        const std::string path = std::string(LIBRARY_FOLDER "/") + port.library + ".so";
        const Build build{path.c_str(), port.device_variable};
        SCOPED_TRACE(build.library);
        BalanceSimProcess balance({"--mass", "123.45"});
        Map(build, balance.DevicePath());
        Loaded library(build);
        ASSERT_TRUE(library.Ok()) << dlerror();
        EXPECT_EQ(Bits(library.ead(0)), Bits(123.45));
        EXPECT_EQ(library.ea(0), 1235);

        const auto title = reinterpret_cast<const char* (*)()>(dlsym(library.Handle(), "TITRE"));
        ASSERT_NE(title, nullptr);
        std::string named(title());
        std::transform(named.begin(), named.end(), named.begin(), port_set::UpperCase);
        EXPECT_TRUE(named.ends_with(std::string(port.name) + ":")) << title();
        unsetenv(port.device_variable);
    }
}

TEST_F(LibraryEndToEndTest, LineSettingsReachTheDevice) {
    // The device is held exclusively, so the settings are read from the line's far end.
    PseudoTerminal line;
    ASSERT_TRUE(line.Opened()) << line.Error();
    Map(kPesecom1, line.DevicePath());
    Loaded library(kPesecom1);
    ASSERT_TRUE(library.Ok());

    termios settings{};
    ASSERT_EQ(tcgetattr(line.MasterFd(), &settings), 0);
    EXPECT_EQ(cfgetispeed(&settings), B1200);
    EXPECT_EQ(cfgetospeed(&settings), B1200);
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0U);
    EXPECT_EQ(settings.c_iflag & (ICRNL | IXON | IXOFF), 0U);
    EXPECT_EQ(settings.c_oflag & OPOST, 0U);
    EXPECT_NE(settings.c_cflag & CLOCAL, 0U);
    EXPECT_NE(settings.c_cflag & CREAD, 0U);
}

// The time-out ends a silent reading past the first clock reading above it, within one
// wait of a tick. A loaded machine can only make a reading late, so the quickest of a
// few must be in time.
TEST_F(LibraryEndToEndTest, NoBalanceGivesTheShortReplyValueAfterTheTimeOut) {
    BalanceSimProcess balance({"--silent"});
    Map(kPesecom1, balance.DevicePath());
    Loaded library(kPesecom1);
    ASSERT_TRUE(library.Ok());
    auto quickest = std::chrono::steady_clock::duration::max();
    for (int reading = 0; reading < 3 && quickest > test::kReplyTimeOutEnd; ++reading) {
        const auto start = steady_clock::now();
        EXPECT_EQ(library.ead(0), 777.0);
        const auto waited = steady_clock::now() - start;
        EXPECT_GE(waited, test::kReplyTimeOut);
        quickest = std::min(quickest, waited);
    }
    EXPECT_LE(quickest, test::kReplyTimeOutEnd);
}

TEST_F(LibraryEndToEndTest, UnmappedPortStillLoadsAndTimesOut) {
    Loaded library(kPesecom2);
    ASSERT_TRUE(library.Ok());
    EXPECT_EQ(library.ead(0), 777.0);
    EXPECT_EQ(library.ead(1), -777.0);
}

TEST_F(LibraryEndToEndTest, ReplyThatDoesNotDecodeGivesZero) {
    BalanceSimProcess balance({"--reply", "N     +   123.4 g\\r\\n"});
    Map(kPesecom1, balance.DevicePath());
    Loaded library(kPesecom1);
    ASSERT_TRUE(library.Ok());
    EXPECT_EQ(Bits(library.ead(0)), Bits(0.0));
}

// What a reply brings after its line feed waits in the receive queue. Read by the next
// reading, it would end that reading early or spoil its first character, and each later
// reading would get the reply to the command before its own: it is discarded before the
// next command instead, and every reading decodes its own reply.
TEST_F(LibraryEndToEndTest, WhatAReplyBringsAfterItsLineFeedIsDiscardedBeforeTheNextCommand) {
    const struct {
        const char* what;
        const char* reply;  // as balance-sim's --reply takes it
    } cases[] = {
        {"a second line", "+     123.45 g\\r\\n-       12.5 g\\r\\n"},
        // Sixteen characters up to the line feed, so that the reply decodes.
        {"the CR of a line that ends in LF CR", "+      123.45 g\\n\\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BalanceSimProcess balance({"--reply", c.reply});
        Map(kPesecom1, balance.DevicePath());
        Loaded library(kPesecom1);
        ASSERT_TRUE(library.Ok());
        for (int reading = 0; reading < 3; ++reading) {
            EXPECT_EQ(Bits(library.ead(0)), Bits(123.45)) << "reading " << reading;
        }
    }
}

TEST_F(LibraryEndToEndTest, ReplyPacedAtTheLineRateIsReadWhole) {
    BalanceSimProcess balance({"--mass", "-12.5", "--paced"});
    Map(kPesecom1, balance.DevicePath());
    Loaded library(kPesecom1);
    ASSERT_TRUE(library.Ok());
    EXPECT_EQ(Bits(library.ead(0)), Bits(-12.5));
}

// The port is mapped to a link that goes before the device does: the library tries to
// open the device again by that path, and a terminal that took over the vanished one's
// number is some other test's.
TEST_F(LibraryEndToEndTest, DeviceThatVanishesMidReadingEndsInTheTimeOut) {
    BalanceSimProcess balance({"--hangup-after", "1"});
    const ScratchDirectory scratch;
    const std::filesystem::path link = scratch.Path() / "balance";
    std::filesystem::create_symlink(balance.DevicePath(), link);
    Map(kPesecom1, link.string());
    Loaded library(kPesecom1);
    ASSERT_TRUE(library.Ok());
    std::filesystem::remove(link);
    // Each ends at its time-out, neither held up by the device's going nor by the search
    // for it.
    const auto start = steady_clock::now();
    EXPECT_EQ(library.ead(0), 777.0);
    EXPECT_EQ(library.ead(0), 777.0);
    EXPECT_LT(steady_clock::now() - start, 2 * test::kReplyTimeOutLate);
    EXPECT_EQ(balance.WaitForExit(std::chrono::seconds(5)), 0);
}

TEST_F(LibraryEndToEndTest, SecondOpenerOfAHeldDeviceIsRefused) {
    BalanceSimProcess balance({"--mass", "5"});
    Map(kPesecom1, balance.DevicePath());
    Map(kPesecom2, balance.DevicePath());
    Loaded first(kPesecom1);
    Loaded second(kPesecom2);
    ASSERT_TRUE(first.Ok());
    ASSERT_TRUE(second.Ok());
    EXPECT_EQ(second.ead(0), 777.0);
    EXPECT_EQ(first.ead(0), 5.0);
}

TEST_F(LibraryEndToEndTest, BuildsSideBySideInTheGlobalScopeStayApart) {
    BalanceSimProcess one({"--mass", "1.5"});
    BalanceSimProcess two({"--mass", "2.5"});
    Map(kPesecom1, one.DevicePath());
    Map(kPesecom2, two.DevicePath());
    Loaded first(kPesecom1, RTLD_NOW | RTLD_GLOBAL);
    Loaded second(kPesecom2, RTLD_NOW | RTLD_GLOBAL);
    ASSERT_TRUE(first.Ok());
    ASSERT_TRUE(second.Ok());

    EXPECT_NE(reinterpret_cast<void*>(first.ead), reinterpret_cast<void*>(second.ead));
    const DirectoryEntry* directory_one = first.directory(0);
    const DirectoryEntry* directory_two = second.directory(0);
    EXPECT_NE(directory_one, directory_two);
    EXPECT_EQ(reinterpret_cast<void*>(directory_one[2].function),
              reinterpret_cast<void*>(first.ead));
    EXPECT_EQ(reinterpret_cast<void*>(directory_two[2].function),
              reinterpret_cast<void*>(second.ead));

    auto* ead_one = reinterpret_cast<double (*)(int16_t)>(directory_one[2].function);
    auto* ead_two = reinterpret_cast<double (*)(int16_t)>(directory_two[2].function);
    EXPECT_EQ(ead_one(0), 1.5);
    EXPECT_EQ(ead_two(0), 2.5);
    auto* titre_two = reinterpret_cast<const char* (*)()>(directory_two[13].function);
    EXPECT_STREQ(titre_two(), "Sartorius PT600 en Com2:");
    auto* detail_one = reinterpret_cast<const char* (*)()>(directory_one[12].function);
    EXPECT_STREQ(detail_one(), "DLL pour Sartorius PT600 en com1:, par Lorvanne, le 26 mars 95");
}

TEST_F(LibraryEndToEndTest, ThreadsReadingAtOnceEachGetAWholeReply) {
    BalanceSimProcess balance({"--mass", "123.45"});
    Map(kPesecom1, balance.DevicePath());
    Loaded library(kPesecom1);
    ASSERT_TRUE(library.Ok());

    constexpr std::size_t kThreads = 4;
    constexpr int kReadings = 10;
    std::vector<std::vector<double>> results(kThreads);
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (std::size_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&library, &results, t] {
            for (int i = 0; i < kReadings; ++i) {
                results[t].push_back(library.ead(0));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::vector<double>& readings : results) {
        for (double mass : readings) {
            EXPECT_EQ(Bits(mass), Bits(123.45));
        }
    }
}

constexpr const char* kReply = "+     123.45 g\r\n";

// pesecom1 loaded on a pseudo-terminal whose far end the test plays the balance on.
class LibraryOnATestLine : public LibraryEndToEndTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(line_.Opened()) << line_.Error();
        Map(kPesecom1, line_.DevicePath());
        library_.emplace(kPesecom1);
        ASSERT_TRUE(library_->Ok());
    }

    // One reading, on a thread of its own, while the test plays the balance: once the
    // command has come, the reply goes out, if there is one.
    double ReadAnswering(const std::optional<std::string>& reply) {
        double grams = 0.0;
        std::thread reader([this, &grams] { grams = library_->ead(0); });
        // Failures here only expect: the thread must be joined, and without a reply the
        // reading ends at its time-out.
        EXPECT_EQ(line_.ReadFromMaster(1, std::chrono::seconds(5)), "o");
        if (reply) {
            EXPECT_TRUE(line_.WriteToMaster(*reply));
        }
        reader.join();
        return grams;
    }

    PseudoTerminal line_;
    std::optional<Loaded> library_;
};

// A balance that numbers its replies: the nth shows n grams.
std::string NumberedReply(int number) {
    const std::string shown = std::to_string(number) + ".00";
    return "+" + std::string(11 - shown.size(), ' ') + shown + " g\r\n";
}

// A reply that comes after its reading has timed out waits in the receive queue; the
// next reading, half a second later, discards it before its command. Read instead, it
// would be taken for that reading's reply, and every reading after it would show the
// reply to the command before its own.
TEST_F(LibraryOnATestLine, AReplyAfterItsTimeOutIsDiscardedAndEachReadingGetsItsOwn) {
    EXPECT_EQ(ReadAnswering(std::nullopt), 777.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(line_.WriteToMaster(NumberedReply(1)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int number = 2; number <= 4; ++number) {
        EXPECT_EQ(ReadAnswering(NumberedReply(number)), number);
    }
}

TEST_F(LibraryOnATestLine, WepWaitsForAReadingUnderWayOnAnotherOfTheHostsThreads) {
    const Loaded& library = *library_;
    const PseudoTerminal& line = line_;

    double first = 0.0;
    std::thread reader([&library, &first] { first = library.ead(0); });
    // The reading is under way once its command has arrived. Failures here only expect:
    // the threads must be joined, and without a reply the reading ends at its time-out.
    EXPECT_EQ(line.ReadFromMaster(1, std::chrono::seconds(5)), "o");
    std::atomic<bool> unloaded{false};
    std::thread unloader([&library, &unloaded] {
        library.wep(0);
        unloaded = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(unloaded);
    EXPECT_TRUE(line.WriteToMaster(kReply));
    reader.join();
    unloader.join();
    EXPECT_EQ(Bits(first), Bits(123.45));

    // A reading after the unload finds the port closed. Nothing goes out, neither on the
    // line nor to a device that took the closed descriptor's number.
    PseudoTerminal other;
    ASSERT_TRUE(other.Opened()) << other.Error();
    const int reused = open(other.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reused, 0);
    double after = 0.0;
    std::thread late_reader([&library, &after] { after = library.ead(0); });
    late_reader.join();
    close(reused);
    EXPECT_EQ(after, 777.0);
    EXPECT_EQ(line.ReadFromMaster(1, std::chrono::milliseconds(100)), "");
    EXPECT_EQ(other.ReadFromMaster(1, std::chrono::milliseconds(100)), "");
}

// The line still has the settings the library gave it, and the library's claims on it.
void ExpectLineKeptAsSet(const PseudoTerminal& line, const termios& settings) {
    termios after{};
    ASSERT_EQ(tcgetattr(line.MasterFd(), &after), 0);
    EXPECT_EQ(after.c_cflag, settings.c_cflag);
    EXPECT_EQ(after.c_lflag, settings.c_lflag);
    EXPECT_EQ(after.c_iflag, settings.c_iflag);
    EXPECT_EQ(cfgetospeed(&after), B1200);
    // Without privilege the kernel refuses the test's own open, which shows it too.
    const std::optional<int> exclusive = ExclusiveFlagOf(line.DevicePath());
    if (exclusive.has_value()) {
        EXPECT_EQ(*exclusive, 1);
    }
    EXPECT_TRUE(LockedByAnother(line.DevicePath()));
}

// The child's exit status once it has ended, nullopt if it still runs after `limit`.
std::optional<int> WaitForChild(pid_t child, std::chrono::milliseconds limit) {
    const auto deadline = steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t reaped = waitpid(child, &status, WNOHANG);
        if (reaped == child) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (reaped < 0 || steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A host that forks after loading: the child's exit() unloads the library in the child,
// and a reading there must not reach the parent's line.
TEST_F(LibraryOnATestLine, AForkedChildLeavesTheParentsLineAlone) {
    const Loaded& library = *library_;
    const PseudoTerminal& line = line_;
    termios settings{};
    ASSERT_EQ(tcgetattr(line.MasterFd(), &settings), 0);
    ASSERT_EQ(cfgetospeed(&settings), B1200);

    for (const bool child_reads : {false, true}) {
        SCOPED_TRACE(child_reads ? "the child reads, then exits" : "the child exits at once");
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child's reading ends at its time-out: the port is not the child's.
            const bool timed_out = !child_reads || library.ead(0) == 777.0;
            std::exit(timed_out ? 0 : 1);
        }
        // Nothing reaches the line while the child's reading lasts, nor after it.
        const auto child_lasts = child_reads ? test::kReplyTimeOut + std::chrono::seconds(1)
                                             : std::chrono::milliseconds(300);
        EXPECT_EQ(line.ReadFromMaster(1, child_lasts), "");
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

        ExpectLineKeptAsSet(line, settings);

        EXPECT_EQ(Bits(ReadAnswering(kReply)), Bits(123.45));
    }
}

// A host that forks while another of its threads is in the middle of a reading: the child
// inherits the port's lock held by a thread it does not have. Its reading and its exit()
// return all the same, and touch nothing of the parent's line.
TEST_F(LibraryOnATestLine, AChildForkedMidReadingNeitherHangsNorTouchesTheLine) {
    const Loaded& library = *library_;
    const PseudoTerminal& line = line_;
    termios settings{};
    ASSERT_EQ(tcgetattr(line.MasterFd(), &settings), 0);

    for (const bool child_reads : {false, true}) {
        SCOPED_TRACE(child_reads ? "the child reads, then exits" : "the child exits at once");
        double first = 0.0;
        std::thread reader([&library, &first] { first = library.ead(0); });
        // The reading holds the lock from before its command until its last read.
        EXPECT_EQ(line.ReadFromMaster(1, std::chrono::seconds(5)), "o");
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            const bool timed_out = !child_reads || library.ead(0) == 777.0;
            std::exit(timed_out ? 0 : 1);
        }
        // The parent's reading goes on and gets its reply.
        EXPECT_TRUE(line.WriteToMaster(kReply));
        reader.join();
        EXPECT_EQ(Bits(first), Bits(123.45));
        ASSERT_GE(child, 0);

        // The child's reading ends at its time-out.
        const std::optional<int> status =
            WaitForChild(child, test::kReplyTimeOut + std::chrono::seconds(1));
        if (!status.has_value()) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        EXPECT_EQ(status, 0) << "the child hangs or its reading was not a time-out";
        EXPECT_EQ(line.ReadFromMaster(1, std::chrono::milliseconds(100)), "");
        ExpectLineKeptAsSet(line, settings);

        // The parent's next reading sends its command and takes the reply to it.
        EXPECT_EQ(Bits(ReadAnswering(kReply)), Bits(123.45));
    }
}

// A child that lives on without calling the library keeps no hold on the parent's
// device: once the parent has closed the port, whoever opens the device next may have it.
TEST_F(LibraryOnATestLine, AForkedChildThatLivesOnKeepsNoHoldOnTheDevice) {
    const Loaded& library = *library_;
    // The child says when fork() has returned there, then waits for the parent to close
    // its end of the second pipe.
    std::array<int, 2> forked{};
    std::array<int, 2> go_on{};
    ASSERT_EQ(pipe(forked.data()), 0);
    ASSERT_EQ(pipe(go_on.data()), 0);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(go_on[1]);
        char byte = 0;
        const bool told = write(forked[1], "f", 1) == 1;
        _exit(told && read(go_on[0], &byte, 1) == 0 ? 0 : 1);
    }
    close(forked[1]);
    close(go_on[0]);
    ASSERT_GE(child, 0);
    char byte = 0;
    EXPECT_EQ(read(forked[0], &byte, 1), 1);
    close(forked[0]);
    EXPECT_EQ(library.wep(0), 1);
    EXPECT_FALSE(LockedByAnother(line_.DevicePath()));
    close(go_on[1]);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Two of the host's threads unload at once: one runs the exit chain and closes the port,
// the other does nothing. Under ThreadSanitizer (Threads in the name) only one of them
// touches the chain.
TEST_F(LibraryOnATestLine, WepOnTwoThreadsAtOnceClosesThePortOnce) {
    const Loaded& library = *library_;
    ASSERT_TRUE(LockedByAnother(line_.DevicePath()));
    std::latch start(2);
    std::array<int16_t, 2> results{};
    std::vector<std::thread> unloaders;
    unloaders.reserve(results.size());
    for (int16_t& result : results) {
        unloaders.emplace_back([&library, &start, &result] {
            start.arrive_and_wait();
            result = library.wep(0);
        });
    }
    for (std::thread& unloader : unloaders) {
        unloader.join();
    }
    EXPECT_EQ(results[0], 1);
    EXPECT_EQ(results[1], 1);
    EXPECT_FALSE(LockedByAnother(line_.DevicePath()));
    EXPECT_EQ(library.wep(0), 1);
    EXPECT_EQ(line_.ReadFromMaster(1, std::chrono::milliseconds(100)), "");
}

// After the balance's return, the first reading may still find the port waiting for its
// next attempt to open the device; the second reads the balance.
void ExpectBackWithinTwoReadings(const Loaded& library, double mass) {
    const double first = library.ead(0);
    if (first == mass) {
        return;
    }
    EXPECT_EQ(first, 777.0);
    EXPECT_EQ(library.ead(0), mass);
}

TEST_F(LibraryEndToEndTest, ABalanceBackAtItsLinkIsReadAgainWithinTwoReadings) {
    const ScratchDirectory scratch;
    const std::string link = (scratch.Path() / "balance").string();
    auto balance = std::make_unique<BalanceSimProcess>(
        std::vector<std::string>{"--mass", "1.5", "--link", link});
    Map(kPesecom1, link);
    Loaded library(kPesecom1);
    ASSERT_TRUE(library.Ok());
    EXPECT_EQ(library.ead(0), 1.5);

    // Switched off, it takes its link along; the readings meanwhile find nothing.
    EXPECT_EQ(balance->Stop(), 0);
    EXPECT_EQ(library.ead(0), 777.0);
    balance = std::make_unique<BalanceSimProcess>(
        std::vector<std::string>{"--mass", "2.5", "--link", link});
    ExpectBackWithinTwoReadings(library, 2.5);

    // Killed, it leaves its link behind, which the balance started next takes over.
    balance->SendSignal(SIGKILL);
    EXPECT_EQ(balance->WaitForExit(std::chrono::seconds(5)), 128 + SIGKILL);
    balance = std::make_unique<BalanceSimProcess>(
        std::vector<std::string>{"--mass", "3.5", "--link", link});
    ExpectBackWithinTwoReadings(library, 3.5);
    EXPECT_EQ(library.ead(0), 3.5);
}

// After its balance's terminal has closed, the next terminal opened on the machine
// takes its number: another program's, whose settings the library must not change and
// to which it must not write, whether the port names the terminal itself or a link the
// balance left behind. Readings stay without reply, and the diagnosis says why.
void ExpectTheNextTerminalLeftAlone(bool by_link, Reattachment why) {
    const ScratchDirectory scratch;
    const std::string link = (scratch.Path() / "balance").string();
    std::vector<std::string> arguments{"--mass", "1.5"};
    if (by_link) {
        arguments.insert(arguments.end(), {"--link", link});
    }
    // What a terminal has when it is new, as the one that takes the number will.
    termios fresh{};
    {
        const PseudoTerminal reference;
        ASSERT_TRUE(reference.Opened()) << reference.Error();
        ASSERT_EQ(tcgetattr(reference.MasterFd(), &fresh), 0);
    }
    BalanceSimProcess balance(arguments);
    const std::string path = balance.DevicePath();
    setenv(kPesecom1.port_variable, by_link ? link.c_str() : path.c_str(), 1);
    Loaded library(kPesecom1);
    ASSERT_TRUE(library.Ok());
    EXPECT_EQ(library.ead(0), 1.5);
    const CommDiagnosis attached = DiagnoseComm("COM1");

    // Killed, the balance leaves its link. The terminal's number is free once the
    // library has let its descriptor go, which the next reading does at its start, on
    // finding the device gone: the number is taken while that reading goes on, before
    // other programs' next terminals get it.
    balance.SendSignal(SIGKILL);
    EXPECT_EQ(balance.WaitForExit(std::chrono::seconds(5)), 128 + SIGKILL);
    double first = 0.0;
    std::thread reading([&library, &first] { first = library.ead(0); });
    const std::unique_ptr<PseudoTerminal> next = TakeTerminalNumber(path);
    reading.join();
    EXPECT_EQ(first, 777.0);
    if (!next) {
        GTEST_SKIP() << "other programs kept taking " << path;
    }
    // Each reading waits out its time-out, long enough for attempts to attach.
    EXPECT_EQ(library.ead(0), 777.0);
    EXPECT_EQ(next->ReadFromMaster(1, std::chrono::milliseconds(100)), "");
    termios after{};
    ASSERT_EQ(tcgetattr(next->MasterFd(), &after), 0);
    EXPECT_EQ(after.c_iflag, fresh.c_iflag);
    EXPECT_EQ(after.c_oflag, fresh.c_oflag);
    EXPECT_EQ(after.c_cflag, fresh.c_cflag);
    EXPECT_EQ(after.c_lflag, fresh.c_lflag);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&fresh));
    EXPECT_FALSE(LockedByAnother(path));
    EXPECT_EQ(WhyDetached(attached.identity, DiagnoseComm("COM1").identity), why);
}

TEST_F(LibraryEndToEndTest, AClosedTerminalsNumberIsNotFollowedToAnotherProgramsTerminal) {
    ExpectTheNextTerminalLeftAlone(false, Reattachment::PseudoTerminal);
}

TEST_F(LibraryEndToEndTest, ALinkLeftBehindIsNotFollowedToAnotherProgramsTerminal) {
    ExpectTheNextTerminalLeftAlone(true, Reattachment::LinkUnchanged);
}

std::size_t OpenDescriptors() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                      std::filesystem::directory_iterator{}));
}

TEST_F(LibraryEndToEndTest, LoadUnloadCyclesLeakNoDescriptor) {
    BalanceSimProcess balance({});
    Map(kPesecom1, balance.DevicePath());
    {
        Loaded warm_up(kPesecom1);
        ASSERT_TRUE(warm_up.Ok());
    }
    const std::size_t before = OpenDescriptors();
    for (int i = 0; i < 1000; ++i) {
        Loaded library(kPesecom1);
        ASSERT_TRUE(library.Ok()) << "cycle " << i;
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
}  // namespace pesecom
