// Faults of the balance end to end: pesecom1 under the real loader reads a simulated
// balance that floods the line, sends random bytes, or sends too slowly. Every reading
// must come back in bounded time with a value the library can give.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "balance/reply_decoder.h"
#include "balance/reply_text.h"
#include "balance/weighing.h"
#include "tests/support/balance_sim_process.h"
#include "tests/support/line_timing.h"
#include "tools/balance_sim/reply_source.h"

namespace pesecom {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using test::BalanceSimProcess;
using test::kLineFeedLimit;
using test::Seconds;

// A reading that ends at its time-out: the time-out after the command, less a tick of the
// clock, which counts hundredths, and plus the scheduling of a loaded machine.
constexpr milliseconds kTimeOutEarliest = test::kReplyTimeOut - test::kClockTick;
constexpr milliseconds kTimeOutLimit = test::kReplyTimeOut + milliseconds(200);

// pesecom1 loaded with COM1 mapped to a device, for the life of one test.
class Pesecom1 {
  public:
    explicit Pesecom1(const std::string& device) {
        setenv("PESECOM_COM1", device.c_str(), 1);
        handle_ = dlopen(PESECOM1_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (handle_ != nullptr) {
            ead_ = reinterpret_cast<double (*)(int16_t)>(dlsym(handle_, "EAD"));
        }
    }
    ~Pesecom1() {
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
        unsetenv("PESECOM_COM1");
    }
    Pesecom1(const Pesecom1&) = delete;
    Pesecom1& operator=(const Pesecom1&) = delete;

    [[nodiscard]] bool Ok() const { return ead_ != nullptr; }

    struct Reading {
        double grams;
        Seconds took;
    };
    Reading Read() const {
        const Clock::time_point start = Clock::now();
        const double grams = ead_(0);
        return {grams, Clock::now() - start};
    }

  private:
    void* handle_ = nullptr;
    double (*ead_)(int16_t) = nullptr;
};

// Whether the resident set tells what the library holds. Under AddressSanitizer with
// detect_stack_use_after_return, every call's frame is a new slot of the sanitizer's fake
// stacks, whose pages the process touches one after another until they wrap: the set
// grows with the calls made, whatever the library keeps. The allocation audit, built
// without sanitizers, counts the library's allocations exactly.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentSetIsTheLibrarys = false;
#else
constexpr bool kResidentSetIsTheLibrarys = true;
#endif

// The resident set of this process, which holds the library, in kB; -1 when unknown.
long ResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

TEST(FaultInjection, FloodingBalanceGivesOneWholeLinePerReadingWithoutGrowing) {
    // Three decimals and a drift make every line differ from the one before.
    constexpr double kStartGrams = 100.0;
    constexpr double kGramsPerSecond = 1.0;
    // Taken before the balance starts, so no line can carry more drift than measured here.
    const Clock::time_point started = Clock::now();
    BalanceSimProcess balance({"--flood", "2", "--mass", "100", "--drift", "1", "--decimals", "3"});
    Pesecom1 library(balance.DevicePath());
    ASSERT_TRUE(library.Ok());

    // Lines pile up in the device's queue in the pauses between readings; each reading
    // discards them before its command and takes the next line that comes whole.
    constexpr int kWarmUp = 5;
    constexpr int kReadings = 50;
    constexpr std::chrono::milliseconds kPause{20};
    for (int i = 0; i < kWarmUp; ++i) {
        static_cast<void>(library.Read());
    }
    const long resident_before = ResidentKilobytes();
    ASSERT_GT(resident_before, 0);

    std::array<Pesecom1::Reading, kReadings> readings{};
    for (Pesecom1::Reading& reading : readings) {
        std::this_thread::sleep_for(kPause);
        reading = library.Read();
    }
    const double seconds_since_start = Seconds(Clock::now() - started).count();
    const long resident_after = ResidentKilobytes();

    double previous = kStartGrams;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "reading " << i);
        const double grams = readings[i].grams;
        // One line's mass: never 777.0 (a line cut at its start), never a blend of two.
        EXPECT_GE(grams, previous);
        EXPECT_LE(grams, kStartGrams + kGramsPerSecond * seconds_since_start);
        EXPECT_NEAR(grams * 1000.0, std::round(grams * 1000.0), 1e-6);
        EXPECT_LT(readings[i].took, kLineFeedLimit);
        previous = grams;
    }
    if (kResidentSetIsTheLibrarys) {
        EXPECT_LE(resident_after - resident_before, 1024) << "kB";
    }
}

// What one reading makes of its reply, as the weighing transaction collects and decodes
// it: NULs are skipped, at most 255 characters are kept, and the first kept line feed
// ends the reading; without one, the time-out ends it once every byte is in.
struct ExpectedReading {
    double grams;
    bool ends_at_line_feed;
};

double DecodeCollected(ReplyText reply) {
    if (reply.Length() < kShortestDecodedReply) {
        return kShortReplyMass;
    }
    FilterReply(reply);
    return RoundToDouble(TextToReal(reply).value);
}

ExpectedReading CollectReading(std::string_view received) {
    ReplyText reply;
    for (const char c : received) {
        if (c != '\0') {
            reply.Append(c);
        }
        if (!reply.Empty() && reply.Back() == '\n') {
            return {DecodeCollected(reply), true};
        }
    }
    return {DecodeCollected(reply), false};
}

class GarbageTest : public testing::TestWithParam<uint32_t> {};

TEST_P(GarbageTest, EveryReadingEndsInTimeWithTheValueOfTheBytesItCollected) {
    const uint32_t seed = GetParam();
    BalanceSimProcess balance({"--garbage", "--seed", std::to_string(seed)});
    Pesecom1 library(balance.DevicePath());
    ASSERT_TRUE(library.Ok());

    // The balance answers each command with the generator's next reply. What a reply
    // brings after its line feed is discarded before the next command, so each reading
    // makes what it can of its own reply alone.
    sim::GarbageGenerator replies(seed);
    constexpr int kReadings = 6;
    for (int i = 0; i < kReadings; ++i) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", reading " << i);
        const ExpectedReading expected = CollectReading(replies.Next());

        const Pesecom1::Reading reading = library.Read();
        EXPECT_TRUE(std::isfinite(reading.grams));
        EXPECT_EQ(std::bit_cast<uint64_t>(reading.grams), std::bit_cast<uint64_t>(expected.grams))
            << reading.grams << " instead of " << expected.grams;
        if (expected.ends_at_line_feed) {
            EXPECT_LT(reading.took, kLineFeedLimit);
        } else {
            EXPECT_GE(reading.took, kTimeOutEarliest);
            EXPECT_LT(reading.took, kTimeOutLimit);
        }
    }
}

// Among their first six replies these seeds give short ones ended by a line feed, NULs,
// one that fills the reply text, time-outs, and values other than 0.0 and 777.0.
INSTANTIATE_TEST_SUITE_P(Seeds, GarbageTest, ::testing::Values(2U, 3U, 6U),
                         ::testing::PrintToStringParamName());

TEST(FaultInjection, ReplyTooSlowForTheTimeOutIsShortAndItsRestIsDiscarded) {
    // The 16 characters of a reply, each taking a twelfth of the time-out, take a third
    // longer than it: the time-out comes after about 12.
    const milliseconds character_time = test::kReplyTimeOut / 12;
    BalanceSimProcess balance(
        {"--paced", "--char-time-ms", std::to_string(character_time.count())});
    Pesecom1 library(balance.DevicePath());
    ASSERT_TRUE(library.Ok());

    const Pesecom1::Reading first = library.Read();
    EXPECT_EQ(first.grams, kShortReplyMass);
    EXPECT_GE(first.took, kTimeOutEarliest);
    EXPECT_LT(first.took, kTimeOutLimit);

    // The last characters, the line feed among them, are in by the next reading, half a
    // time-out later, and are discarded before its command. Read, they would end that
    // reading at once; it waits for its own reply instead, which is as slow, and ends at
    // its time-out.
    std::this_thread::sleep_for(test::kReplyTimeOut / 2);
    const Pesecom1::Reading second = library.Read();
    EXPECT_EQ(second.grams, kShortReplyMass);
    EXPECT_GE(second.took, kTimeOutEarliest);
    EXPECT_LT(second.took, kTimeOutLimit);
}

}  // namespace
}  // namespace pesecom
