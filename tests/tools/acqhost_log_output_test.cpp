// What log prints and writes per reading: CSV rows, the live view, plain lines and the
// summary.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tools/acqhost/log/log_output.h"
#include "tools/acqhost/readings/reading_output.h"

namespace pesecom::acqhost {
namespace {

using std::chrono::milliseconds;

const LoggedReading kReplied{"2026-12-22T15:04:05.123+01:00", milliseconds(65012), 123.45, false};
const LoggedReading kNoReply{"2026-12-22T15:04:06.123+01:00", milliseconds(66012), 777.0, true};

TEST(LogOutputTest, CsvRowsCarryTheTimestampElapsedSecondsGramsAndTheFlag) {
    EXPECT_EQ(LogCsvRow(kReplied), "2026-12-22T15:04:05.123+01:00,65.012,123.45,0");
    // The no-reply value is no mass: its place stays empty.
    EXPECT_EQ(LogCsvRow(kNoReply), "2026-12-22T15:04:06.123+01:00,66.012,,1");
    const LoggedReading exact{"t", milliseconds(0), 0.1 + 0.2, false};
    EXPECT_EQ(LogCsvRow(exact), "t,0.000,0.30000000000000004,0");
}

TEST(LogOutputTest, ElapsedTimeAsSecondsAndAsAClock) {
    struct Case {
        int64_t milliseconds;
        std::string_view seconds;
        std::string_view clock;
    };
    const std::vector<Case> cases{
        {0, "0.000", "0:00:00"},
        {999, "0.999", "0:00:00"},
        {1000, "1.000", "0:00:01"},
        {65012, "65.012", "0:01:05"},
        {3599999, "3599.999", "0:59:59"},
        {3600000, "3600.000", "1:00:00"},
        {360000000, "360000.000", "100:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(ElapsedSeconds(milliseconds(c.milliseconds)), c.seconds);
        EXPECT_EQ(ElapsedClock(milliseconds(c.milliseconds)), c.clock);
    }
}

TEST(LogOutputTest, TheLiveViewFlagsTheNoReplyValue) {
    EXPECT_EQ(LiveViewLine(milliseconds(65500), LogTally{66, 2}, &kReplied, "grammes"),
              "0:01:05  66 readings, 2 no reply  123.45 grammes");
    EXPECT_EQ(LiveViewLine(milliseconds(69012), LogTally{67, 3}, &kNoReply, "grammes"),
              "0:01:09  67 readings, 3 no reply  777.0 grammes: no reply or a short one");
    const LoggedReading first{"t", milliseconds(0), 5.0, false};
    EXPECT_EQ(LiveViewLine(milliseconds(3), LogTally{1, 0}, &first, "g"),
              "0:00:00  1 reading, 0 no reply  5.0 g");
    // Before the first reading has come back: the clock and the counts.
    EXPECT_EQ(LiveViewLine(milliseconds(2000), LogTally{}, nullptr, "g"),
              "0:00:02  0 readings, 0 no reply");
}

TEST(LogOutputTest, PlainLinesAndTheSummary) {
    EXPECT_EQ(PlainLogLine(kReplied, "grammes"), "65.012 s  123.45 grammes");
    EXPECT_EQ(PlainLogLine(kNoReply, "grammes"),
              "66.012 s  777.0 grammes: no reply or a short one");
    // A minute's log a reading a second: the last reading starts at 59 s.
    EXPECT_EQ(LogSummary(LogTally{60, 2}, milliseconds(59120)),
              "logged 60 readings in 0:00:59.1, 2 with no reply (777.0 g)");
    EXPECT_EQ(LogSummary(LogTally{1, 0}, milliseconds(2)),
              "logged 1 reading in 0:00:00.0, 0 with no reply (777.0 g)");
}

TEST(LogOutputTest, TheSpanIsRoundedToATenthOfASecond) {
    struct Case {
        int64_t milliseconds;
        std::string_view span;
    };
    const std::vector<Case> cases{
        {0, "0:00:00.0"},       {49, "0:00:00.0"},          {50, "0:00:00.1"},
        {59949, "0:00:59.9"},   {59950, "0:01:00.0"},       {65012, "0:01:05.0"},
        {3599950, "1:00:00.0"}, {360000000, "100:00:00.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.milliseconds);
        EXPECT_EQ(SpanClock(milliseconds(c.milliseconds)), c.span);
    }
}

TEST(LogOutputTest, TheViewIsCutToTheTerminalWidthByCharacters) {
    EXPECT_EQ(FitToColumns("0:00:01  3 readings", 0), "0:00:01  3 readings");
    EXPECT_EQ(FitToColumns("0:00:01  3 readings", 7), "0:00:01");
    EXPECT_EQ(FitToColumns("0:00:01", 7), "0:00:01");
    EXPECT_EQ(FitToColumns("0:00:01", 100), "0:00:01");
    // "dé" is three bytes, two characters: the cut never splits the é.
    const std::string decigrams =
        "5 d\xC3\xA9"
        "cigrammes";
    EXPECT_EQ(FitToColumns(decigrams, 4), "5 d\xC3\xA9");
    EXPECT_EQ(FitToColumns(decigrams, 3), "5 d");
}

}  // namespace
}  // namespace pesecom::acqhost
