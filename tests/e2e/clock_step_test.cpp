// The time-out ends a reading by the real time elapsed since its command, whatever the
// wall clock does meanwhile. The library runs in a reader process of its own
// (timed_reader), whose wall clock is libfaketime's: the real one plus an offset read
// from a file at every reading of the clock, the monotonic clock left real. The test
// plays the balance at the far end of a pseudo-terminal and moves the offset while a
// reading waits for a reply that does not come.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/line_timing.h"
#include "tests/support/scratch_directory.h"
#include "tools/common/pseudo_terminal.h"

namespace pesecom {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The reader's local time: an hour east of UTC, with daylight saving time from the last
// Sunday of March to the last Sunday of October, when 03:00 turns back to 02:00.
constexpr const char* kReaderZone = "XST-1XDT,M3.5.0,M10.5.0/3";
// 2024-01-16 00:00:00 XST, a midnight far from either change of the clocks.
constexpr double kMidnight = 1705359600.0;
// 2024-10-27 03:00:00 XDT, which is 02:00:00 XST: the fall-back.
constexpr double kFallBack = 1729990800.0;

constexpr milliseconds kPauseBetweenReadings{300};
using test::kReplyTimeOut;
using test::kReplyTimeOutEnd;

struct Reading {
    double grams = 0.0;
    microseconds took{};
};

double RealNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string ReplyFor(double grams) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "+%11.2f g\r\n", grams);
    return text.data();
}

// `environment` with each of `settings` ("NAME=value") in place of the one it had.
std::vector<std::string> WithSettings(std::vector<std::string> environment,
                                      const std::vector<std::string>& settings) {
    for (const std::string& setting : settings) {
        const std::string name = setting.substr(0, setting.find('=') + 1);
        std::erase_if(environment,
                      [&](const std::string& entry) { return entry.starts_with(name); });
        environment.push_back(setting);
    }
    return environment;
}

// Under AddressSanitizer its run time must come first among the loaded libraries, and
// libfaketime is preloaded before it.
std::string SanitizerOptions() {
    for (const std::string& entry : test::CurrentEnvironment()) {
        if (entry.starts_with("ASAN_OPTIONS=")) {
            return entry + ":verify_asan_link_order=0";
        }
    }
    return "ASAN_OPTIONS=verify_asan_link_order=0";
}

class WallClockStepTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(line_.Opened()) << line_.Error(); }

    // Starts the reader on the test's line, its wall clock `offset` seconds from the real
    // one.
    void StartReader(double offset) {
        SetOffset(offset);
        test::ChildSetup setup;
        setup.program = TIMED_READER;
        setup.arguments = {PESECOM1_LIBRARY, std::to_string(kPauseBetweenReadings.count())};
        // File times are left real: the library compares those of its device's path.
        setup.environment =
            WithSettings(test::CurrentEnvironment(),
                         {"PESECOM_COM1=" + line_.DevicePath(), std::string("TZ=") + kReaderZone,
                          std::string("LD_PRELOAD=") + LIBFAKETIME,
                          "FAKETIME_TIMESTAMP_FILE=" + clock_file_, "FAKETIME_NO_CACHE=1",
                          "FAKETIME_DONT_FAKE_MONOTONIC=1", "NO_FAKE_STAT=1", SanitizerOptions()});
        setup.error = test::ErrorOutput::Inherited;
        setup.lifetime = test::Lifetime::EndsWithStarter;
        reader_.emplace(setup);
    }

    // The reader's wall clock from now on: the real one plus `offset` seconds. The file
    // is replaced whole, so that the reader never reads half of it.
    void SetOffset(double offset) {
        offset_ = offset;
        const std::string next = clock_file_ + ".next";
        {
            std::ofstream file(next);
            file << std::showpos << std::fixed << offset << '\n';
        }
        std::filesystem::rename(next, clock_file_);
    }

    // What the reader's wall clock says now.
    [[nodiscard]] double ReaderNow() const { return RealNow() + offset_; }

    [[nodiscard]] bool AwaitCommand() const { return line_.ReadFromMaster(1, seconds(5)) == "o"; }

    // The reader's next reading, once it has printed it.
    std::optional<Reading> AwaitReading() {
        if (!reader_->WaitForOutputLines(readings_ + 1, seconds(10))) {
            return std::nullopt;
        }
        std::istringstream lines(reader_->OutputSoFar());
        std::string line;
        for (std::size_t i = 0; i <= readings_; ++i) {
            std::getline(lines, line);
        }
        ++readings_;
        Reading reading;
        long long took = 0;
        std::istringstream(line) >> reading.grams >> took;
        reading.took = microseconds(took);
        return reading;
    }

    // A silent reading: the reply does not come and the time-out ends the reading, which
    // must not come early, whatever the clock did.
    microseconds ExpectTimedOut() {
        const std::optional<Reading> reading = AwaitReading();
        if (!reading) {
            ADD_FAILURE() << "the reader printed no reading";
            return microseconds::max();
        }
        EXPECT_EQ(reading->grams, 777.0);
        EXPECT_GE(reading->took, kReplyTimeOut);
        return reading->took;
    }

    // The next reading, answered at once, returns its own reply.
    void ExpectCurrentReading(double grams) {
        ASSERT_TRUE(AwaitCommand());
        ASSERT_TRUE(line_.WriteToMaster(ReplyFor(grams)));
        const std::optional<Reading> reading = AwaitReading();
        ASSERT_TRUE(reading.has_value());
        EXPECT_EQ(reading->grams, grams);
    }

    // Runs `attempt`, a silent reading that returns how long it took, until one has
    // ended in time, three times at most: a loaded machine can only make a reading late.
    // Each is followed by a reading answered at once.
    void ExpectInTime(const std::function<microseconds()>& attempt) {
        microseconds quickest = microseconds::max();
        for (int i = 0; i < 3 && quickest > kReplyTimeOutEnd; ++i) {
            quickest = std::min(quickest, attempt());
            ExpectCurrentReading(100.25 + static_cast<double>(readings_));
        }
        EXPECT_LE(quickest, kReplyTimeOutEnd);
    }

    PseudoTerminal line_;
    ScratchDirectory scratch_;
    std::string clock_file_ = (scratch_.Path() / "clock").string();
    double offset_ = 0.0;
    std::optional<test::ChildProcess> reader_;
    std::size_t readings_ = 0;
};

struct ClockStep {
    const char* name;
    double by;  // seconds
};

class WallClockStepsTest : public WallClockStepTest,
                           public ::testing::WithParamInterface<ClockStep> {};

// Each step in a reader of its own, so that their time-outs pass side by side.
TEST_P(WallClockStepsTest, AStepOfTheWallClockNeitherShortensNorLengthensAReading) {
    const double step = GetParam().by;
    StartReader(0.0);
    ExpectCurrentReading(10.25);
    ExpectInTime([&] {
        EXPECT_TRUE(AwaitCommand());
        // Once the reading has taken its start time, and before 0.3 s have gone by: a step
        // back then would take the wall clock back before the start.
        std::this_thread::sleep_for(milliseconds(100));
        SetOffset(offset_ + step);
        return ExpectTimedOut();
    });
}

INSTANTIATE_TEST_SUITE_P(Steps, WallClockStepsTest,
                         ::testing::Values(ClockStep{"CorrectionByNtp", -0.3},
                                           ClockStep{"SetBackByHand", -10.0},
                                           ClockStep{"SetAnHourAhead", 3600.0}),
                         [](const ::testing::TestParamInfo<ClockStep>& step) {
                             return std::string(step.param.name);
                         });

// The readings before the fall-back are in summer time; an hour of local time comes
// again while the reading waits.
TEST_F(WallClockStepTest, TheEndOfSummerTimeDoesNotEndAReading) {
    StartReader(kFallBack - 60.0 - RealNow());
    ExpectCurrentReading(20.25);
    ExpectInTime([&] {
        // Set while the reader pauses between readings: the local time turns back within
        // half a time-out of the next reading's start.
        SetOffset(kFallBack - (RealNow() + test::Seconds(kReplyTimeOut / 2).count()));
        EXPECT_TRUE(AwaitCommand());
        EXPECT_LT(ReaderNow(), kFallBack) << "the reading began after the fall-back";
        return ExpectTimedOut();
    });
}

// The reader's first reading, which the clock knows nothing before, spans midnight: the
// reader starts two thirds of a time-out before it. A reading across midnight gets one
// try, so only a time-out far too late or early fails.
TEST_F(WallClockStepTest, AReadingAcrossMidnightEndsByTheElapsedTime) {
    const double time_out = test::Seconds(kReplyTimeOut).count();
    StartReader(kMidnight - (RealNow() + time_out * 2 / 3));
    ASSERT_TRUE(AwaitCommand());
    const double command = ReaderNow();
    EXPECT_LT(command, kMidnight) << "the reading began after midnight";
    EXPECT_GT(command + time_out, kMidnight) << "the reading ended before midnight";
    EXPECT_LT(ExpectTimedOut(), test::kReplyTimeOutLate);
    ExpectCurrentReading(30.25);
}

}  // namespace
}  // namespace pesecom
