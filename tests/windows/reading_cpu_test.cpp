// What a reading costs the calling thread, as a Windows host loads the DLLs: a reading
// that gets no reply sleeps through its time-out instead of spinning, whether the
// port is silent or did not open, and a reading with a reply still gives the balance's
// value at its line feed. The test script attaches a simulated balance showing
// 2195.668813 to COM1.
//
//   reading_cpu_test --gtest_filter=SilentCom2.*  COM2's balance never answers
//   reading_cpu_test --gtest_filter=Com2Absent.*  COM2 names a device that does not exist
//
// The target is 1 % of the reading's time. Where the platform's own waits cost more
// than that (Wine serves each timed read through its server), the bound is twice what
// the same waits cost a minimal reader in the same run, which leaves room for the
// processor time being counted in ticks of 10 ms: a reading that spins takes half a
// core or more.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "host/exports.h"
#include "host_side/module.h"
#include "tests/support/line_timing.h"
#include "tests/windows/comparisons.h"
#include "tests/windows/simulated_balances.h"

namespace pesecom::test {
namespace {

using Clock = std::chrono::steady_clock;

// The time-out ends a reading at the first clock reading past it; the clock counts
// hundredths and a pass waits at most a tick of it, or the system timer's period.
constexpr Seconds kTimeOut = kReplyTimeOut;
constexpr Seconds kTimeOutLimit = kReplyTimeOut + std::chrono::milliseconds(100);
constexpr double kLargestCpuShare = 0.01;
constexpr double kShareOverMinimalReader = 2.0;
constexpr DWORD kReadWaitMilliseconds = 10;

// User and kernel time of the calling thread, in units of 100 ns; -1 when unknown.
// Kept as integers: a 32-bit build's doubles may carry x87 excess precision, and a
// difference of two equal times must be exactly nothing.
int64_t ThreadCpuTicks() {
    FILETIME creation{};
    FILETIME exit{};
    FILETIME kernel{};
    FILETIME user{};
    if (::GetThreadTimes(::GetCurrentThread(), &creation, &exit, &kernel, &user) == FALSE) {
        return -1;
    }
    const auto hundreds_of_nanoseconds = [](const FILETIME& time) {
        return static_cast<int64_t>((uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
    };
    return hundreds_of_nanoseconds(kernel) + hundreds_of_nanoseconds(user);
}

// The thread's processor time since `before` (from ThreadCpuTicks), in seconds; negative
// when either time is unknown.
double CpuSecondsSince(int64_t before) {
    const int64_t now = ThreadCpuTicks();
    return now < 0 || before < 0 ? -1.0 : static_cast<double>(now - before) / 1e7;
}

struct Cost {
    double wall_seconds = 0.0;
    double cpu_seconds = 0.0;

    void Add(const Cost& other) {
        wall_seconds += other.wall_seconds;
        cpu_seconds += other.cpu_seconds;
    }
    [[nodiscard]] double Share() const { return cpu_seconds / wall_seconds; }
};

struct Reading {
    double grams = 0.0;
    Cost cost;
};

// The header's prototype, in the calling convention of the DLLs' architecture.
using Ead = decltype(&EAD);

Reading Read(Ead ead) {
    const int64_t cpu_before = ThreadCpuTicks();
    const Clock::time_point start = Clock::now();
    const double grams = ead(0);
    return {grams, {Seconds(Clock::now() - start).count(), CpuSecondsSince(cpu_before)}};
}

Ead FindEad(const Module& module, const char* file) {
    auto* ead = reinterpret_cast<Ead>(module.FindExport("EAD"));
    EXPECT_TRUE(module.Loaded() && ead != nullptr) << file << " loads with EAD " << module.Error();
    return ead;
}

// A minimal reader's time-out on COM2: one wait of a tick per pass, in a timed read on the
// silent port, or in a sleep where the port does not open. Nothing when it cannot wait.
std::optional<Cost> MinimalReaderWait(bool port_opens) {
    HANDLE port = INVALID_HANDLE_VALUE;
    if (port_opens) {
        port = ::CreateFileA(R"(\\.\COM2)", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             0, nullptr);
        COMMTIMEOUTS waiting{};
        waiting.ReadIntervalTimeout = MAXDWORD;
        waiting.ReadTotalTimeoutMultiplier = MAXDWORD;
        waiting.ReadTotalTimeoutConstant = kReadWaitMilliseconds;
        if (port == INVALID_HANDLE_VALUE) {
            return std::nullopt;
        }
        if (::SetCommTimeouts(port, &waiting) == FALSE) {
            // Closed, so that the library can still open the port.
            ::CloseHandle(port);
            return std::nullopt;
        }
    }
    const int64_t cpu_before = ThreadCpuTicks();
    const Clock::time_point start = Clock::now();
    while (Clock::now() - start <= kTimeOut) {
        char byte = 0;
        DWORD received = 0;
        if (port_opens) {
            ::ReadFile(port, &byte, 1, &received, nullptr);
        } else {
            ::Sleep(kReadWaitMilliseconds);
        }
    }
    const Cost cost{Seconds(Clock::now() - start).count(), CpuSecondsSince(cpu_before)};
    if (port_opens) {
        ::CloseHandle(port);
    }
    return cost;
}

// The processor time is counted in ticks of 10 ms, as much as a third of the allowance
// for one reading, so the shares are those of several readings together, each after a
// minimal reader's wait, so that both see the same load.
void CheckReadingsWithoutReply(std::string_view port_state, bool port_opens, int count) {
    const std::string what = "a reading of COM2 (" + std::string(port_state) + ")";
    Cost readings;
    Cost minimal_reader;
    for (int i = 0; i < count; ++i) {
        const std::optional<Cost> wait = MinimalReaderWait(port_opens);
        ASSERT_TRUE(wait.has_value()) << "a minimal reader waits on COM2";
        minimal_reader.Add(*wait);
        const Module pesecom2("pesecom2.dll");
        const Ead ead = FindEad(pesecom2, "pesecom2.dll");
        ASSERT_NE(ead, nullptr);
        const Reading reading = Read(ead);
        std::printf("%s: %.3f s, %.1f ms of processor time; a minimal reader's wait %.1f ms\n",
                    what.c_str(), reading.cost.wall_seconds, reading.cost.cpu_seconds * 1e3,
                    wait->cpu_seconds * 1e3);
        EXPECT_TRUE(SameBits(reading.grams, PESECOM_SHORT_REPLY_GRAMS))
            << what << " gives the short-reply value";
        EXPECT_GE(reading.cost.wall_seconds, kTimeOut.count())
            << what << " ends at its time-out, not before it";
        EXPECT_LE(reading.cost.wall_seconds, kTimeOutLimit.count())
            << what << " ends at its time-out, within a tick and the system timer's period";
        ASSERT_GE(reading.cost.cpu_seconds, 0.0) << what << ": the thread's times are known";
        readings.Add(reading.cost);
    }
    const double allowed =
        std::max(kLargestCpuShare, kShareOverMinimalReader * minimal_reader.Share());
    std::printf(
        "%d such readings: %.2f %% of their time on the processor; a minimal reader "
        "%.2f %%; allowed %.2f %%\n",
        count, 100.0 * readings.Share(), 100.0 * minimal_reader.Share(), 100.0 * allowed);
    EXPECT_LE(readings.Share(), allowed)
        << what << " uses at most " << 100.0 * allowed << " % of its time on the processor";
}

TEST(SilentCom2, AReadingOfCom1WithAReplyEndsAtItsLineFeed) {
    const Module pesecom1("pesecom1.dll");
    const Ead ead = FindEad(pesecom1, "pesecom1.dll");
    ASSERT_NE(ead, nullptr);
    const Reading reading = Read(ead);
    std::printf("a reading of COM1: %.3f s, %.1f ms of processor time\n", reading.cost.wall_seconds,
                reading.cost.cpu_seconds * 1e3);
    EXPECT_TRUE(SameBits(reading.grams, kPesecom1.grams))
        << "a reading of COM1 gives its balance's value";
    EXPECT_LT(reading.cost.wall_seconds, Seconds(kLineFeedLimit).count())
        << "a reading of COM1 ends at its reply's line feed";
}

TEST(SilentCom2, ReadingsWithoutReplySleepThroughTheirTimeOut) {
    CheckReadingsWithoutReply("silent balance", true, 3);
}

TEST(Com2Absent, ReadingsOfAPortThatDidNotOpenSleepThroughTheirTimeOut) {
    CheckReadingsWithoutReply("no device", false, 3);
}

}  // namespace
}  // namespace pesecom::test
