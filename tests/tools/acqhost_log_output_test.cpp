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

// Builds the reply trace of a LoggedReading. The text is given escaped: "\\r\\n" in the source is
// the four characters of backslash r, backslash n, and the expected rows and views repeat it as it
// stands. The defaults, no decimals and no unit, suit a reply that holds no mass in grams.
BalanceReply Reply(ReplyStatus status, std::string text, int decimals = 0, std::string unit = "") {
    BalanceReply reply;
    reply.status = status;
    reply.text = std::move(text);
    reply.decimals = decimals;
    reply.unit = std::move(unit);
    return reply;
}

// Without a trace, as a library built before it gives them.
const LoggedReading kReplied{
    "2026-12-22T15:04:05.123+01:00", milliseconds(65012), 123.45, false, {}};
// The 777.0 goes with the no_reply flag. The empty braces leave the trace at its default, which
// the CSV row shows as an empty reply and the status "unknown".
const LoggedReading kNoReply{"2026-12-22T15:04:06.123+01:00", milliseconds(66012), 777.0, true, {}};
// With one: a mass at the balance's resolution, and each status that is none.
const LoggedReading kMass{"t", milliseconds(65012), 116.6, false,
                          Reply(ReplyStatus::Ok, "+     116.60 g\\r\\n", 2)};
// The flag and the status both say no reply, as a traced reading needs: the view takes its words
// from the status, the CSV its fourth column from the flag.
const LoggedReading kShort{"t", milliseconds(66012), 777.0, true,
                           Reply(ReplyStatus::NoReply, "12\\r\\n")};
const LoggedReading kError{"t", milliseconds(67012), 0.0, false,
                           Reply(ReplyStatus::NotAMass, "        Err 02\\r\\n")};
// The 119.83 is in kilograms although it sits in the grams field, so the tests expect it to be
// left out of the row, the view and the plain line.
const LoggedReading kKilograms{"t", milliseconds(68012), 119.83, false,
                               Reply(ReplyStatus::NotGrams, "+     119.83 kg\\r\\n", 0, "kg")};

// Counts by status as well as in total. A tally written out as LogTally{66, 2} sets just the
// readings and those without a reply.
LogTally TallyOf(const std::vector<LoggedReading>& readings) {
    LogTally tally;
    for (const LoggedReading& reading : readings) {
        tally.Count(reading);
    }
    return tally;
}

TEST(LogOutputTest, CsvRowsCarryTheTimestampElapsedSecondsGramsAndTheFlag) {
    EXPECT_EQ(LogCsvRow(kReplied), "2026-12-22T15:04:05.123+01:00,65.012,123.45,0,,unknown");
    // The no-reply value is no mass: its place stays empty.
    EXPECT_EQ(LogCsvRow(kNoReply), "2026-12-22T15:04:06.123+01:00,66.012,,1,,unknown");
    // As a double, 0.1 + 0.2 is 0.30000000000000004. Without a reply there are no decimals to
    // round to, so the row must keep every digit needed to read the same double back.
    const LoggedReading exact{"t", milliseconds(0), 0.1 + 0.2, false, {}};
    EXPECT_EQ(LogCsvRow(exact, CsvForm::WithoutReplies), "t,0.000,0.30000000000000004,0");
    // With a trace the reply's two decimals decide the digits: 116.6 is written 116.60.
    EXPECT_EQ(LogCsvRow(kMass), "t,65.012,116.60,0,+     116.60 g\\r\\n,ok");
    // The grams stay empty with the flag at 0: the balance did reply, but not in grams.
    EXPECT_EQ(LogCsvRow(kKilograms, CsvForm::WithoutReplies), "t,68.012,,0");
}

TEST(LogOutputTest, ElapsedTimeAsSecondsAndAsAClock) {
    struct Case {
        int64_t milliseconds;
        std::string_view seconds;
        std::string_view clock;
    };
    // The clock drops the milliseconds rather than rounding them: 999 ms is still 0:00:00, and
    // 3599999 ms is 0:59:59. Hours have no leading zero and do not wrap, so 360000 s is 100:00:00.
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

TEST(LogOutputTest, TheLiveViewKeepsTheMassesWidthAndFlagsEveryOtherStatus) {
    // The mass is set flush right in ten characters after two spaces, so 123.45 has four more
    // spaces before it and 777.0 has five.
    EXPECT_EQ(LiveViewLine(milliseconds(65500), LogTally{66, 2}, &kReplied, "grammes"),
              "0:01:05  66 readings, 2 no reply      123.45 grammes");
    EXPECT_EQ(LiveViewLine(milliseconds(69012), LogTally{67, 3}, &kNoReply, "grammes"),
              "0:01:09  67 readings, 3 no reply       777.0 grammes: no reply or a short one");
    // Before the first reading has come back: the clock and the counts.
    EXPECT_EQ(LiveViewLine(milliseconds(2000), LogTally{}, nullptr, "g"),
              "0:00:02  0 readings, 0 no reply");

    // One reading of each status, so every count the view can add to the line is there; a count of
    // zero, other than that of no reply, is left out.
    const LogTally tally = TallyOf({kMass, kShort, kError, kKilograms});
    struct Case {
        const LoggedReading* last;
        std::string_view shown;
    };
    for (const Case& c :
         {Case{&kMass, "    116.60 grammes"}, Case{&kShort, "no_reply: no reply or a short one"},
          Case{&kError, "not_a_mass: the reply is no mass"},
          Case{&kKilograms, "not_grams: the reply is in kg"}}) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(LiveViewLine(milliseconds(68500), tally, c.last, "grammes"),
                  "0:01:08  4 readings, 1 no reply, 1 not a mass, 1 not in grams  " +
                      std::string(c.shown));
    }
    // A mass of another width keeps the line's.
    const LoggedReading lighter{"t", milliseconds(0), 9.5, false,
                                Reply(ReplyStatus::Ok, "+       9.50 g\\r\\n", 2)};
    // 9.50 is padded by six spaces and 116.60 by four, so the unit stays in its column as the mass
    // changes.
    EXPECT_EQ(LiveViewLine(milliseconds(0), LogTally{1, 0}, &lighter, "g").size(),
              LiveViewLine(milliseconds(0), LogTally{1, 0}, &kMass, "g").size());
    // The counts come from the tally alone: this one has no status counted, so the line names the
    // last reading's status without "1 not a mass". The last argument adds the reply.
    EXPECT_EQ(LiveViewLine(milliseconds(0), LogTally{1, 0}, &kError, "g", true),
              "0:00:00  1 reading, 0 no reply  not_a_mass: the reply is no mass  "
              "reply \"        Err 02\\r\\n\"");
}

TEST(LogOutputTest, PlainLinesAndTheSummary) {
    EXPECT_EQ(PlainLogLine(kReplied, "grammes"), "65.012 s  123.45 grammes");
    EXPECT_EQ(PlainLogLine(kNoReply, "grammes"),
              "66.012 s  777.0 grammes: no reply or a short one");
    // A minute's log a reading a second: the last reading starts at 59 s.
    EXPECT_EQ(LogSummary(LogTally{60, 2}, milliseconds(59120), false),
              "logged 60 readings in 0:00:59.1, 2 with no reply (777.0 g), statuses unknown");
    // One reading takes the singular, and 2 ms rounds to no tenths. The false stands for a log
    // without statuses, so the summary gives none.
    EXPECT_EQ(LogSummary(LogTally{1, 0}, milliseconds(2), false),
              "logged 1 reading in 0:00:00.0, 0 with no reply (777.0 g), statuses unknown");
    EXPECT_EQ(PlainLogLine(kMass, "grammes"), "65.012 s  116.60 grammes");
    EXPECT_EQ(PlainLogLine(kMass, "grammes", true),
              "65.012 s  116.60 grammes  reply \"+     116.60 g\\r\\n\"");
    EXPECT_EQ(PlainLogLine(kKilograms, "grammes"), "68.012 s  not_grams: the reply is in kg");
    // Without a trace there is no reply to show.
    EXPECT_EQ(PlainLogLine(kReplied, "grammes", true), "65.012 s  123.45 grammes");

    EXPECT_EQ(
        LogSummary(TallyOf({kMass, kMass, kShort, kError, kKilograms}), milliseconds(4100), true),
        "logged 5 readings in 0:00:04.1: 2 ok, 1 no_reply, 1 not_a_mass, 1 not_grams");
    // The reading without a trace is counted as unknown, a count the summary above leaves out
    // because it is zero there.
    EXPECT_EQ(LogSummary(TallyOf({kMass, kReplied}), milliseconds(2), true),
              "logged 2 readings in 0:00:00.0: 1 ok, 0 no_reply, 0 not_a_mass, 0 not_grams, "
              "1 unknown");
}

// Unlike the clock of the view, the span rounds, halves upwards, and the carry must reach the
// minutes and hours: 59950 ms is 59.95 s, which becomes 0:01:00.0 and not 0:00:60.0.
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
    // A width of 0 means no limit, not an empty line.
    EXPECT_EQ(FitToColumns("0:00:01  3 readings", 0), "0:00:01  3 readings");
    EXPECT_EQ(FitToColumns("0:00:01  3 readings", 7), "0:00:01");
    EXPECT_EQ(FitToColumns("0:00:01", 7), "0:00:01");
    EXPECT_EQ(FitToColumns("0:00:01", 100), "0:00:01");
    // "dé" is three bytes, two characters: the cut never splits the é.
    const std::string decigrams =
        "5 d\xC3\xA9"
        "cigrammes";
    // Four characters are five bytes here. The literal is split after \xA9 because the c that
    // follows is a hexadecimal digit and would be taken into the escape.
    EXPECT_EQ(FitToColumns(decigrams, 4), "5 d\xC3\xA9");
    EXPECT_EQ(FitToColumns(decigrams, 3), "5 d");
}

}  // namespace
}  // namespace pesecom::acqhost
