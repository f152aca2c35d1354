// How readings are printed: exact numbers, the no-reply flag, CSV and timestamps.
#include <stdlib.h>
#include <time.h>

#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tools/acqhost/readings/reading_output.h"

namespace pesecom::acqhost {
namespace {

// Checks how a balance's reading becomes text: the number alone, a line for the user, a CSV row
// and a timestamp. GramsText chooses the digits and IsNoReply the flag, both from the value and
// the reply; ReadingLine and CsvRow are then handed these results, so they are computed first.
// FormatTimestamp writes a given local time, and LocalTimestamp reaches the same form from a time
// point and the zone in TZ. That variable belongs to the whole process, so a fixture restores it
// after each test.
TEST(ReadingOutputTest, GramsInFixedNotationWithAPoint) {
    struct Case {
        double grams;
        std::string_view text;
    };
    // Whole numbers keep one decimal, and very small or large ones are written without an
    // exponent. 0.1 + 0.2 is not the double nearest 0.3, so all its digits must show.
    const std::vector<Case> cases{
        {123.45, "123.45"},
        {777.0, "777.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {-12.5, "-12.5"},
        {0.1, "0.1"},
        {1e-7, "0.0000001"},
        {1e21, "1000000000000000000000.0"},
        {0.1 + 0.2, "0.30000000000000004"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatGrams(c.grams), c.text);
    }
}

// A user sees the very bits the library gave, whatever the double.
TEST(ReadingOutputTest, GramsReadBackAsTheSameDouble) {
    // The neighbours of 123.45 differ from it by the smallest possible step, so rounding to a few
    // decimals would merge the three. The largest double needs 309 digits before its point.
    const std::vector<double> values{
        123.45,
        std::nextafter(123.45, 0.0),
        std::nextafter(123.45, 1000.0),
        1.0 / 3.0,
        std::numeric_limits<double>::max(),
        std::numeric_limits<double>::min(),
        std::numeric_limits<double>::denorm_min(),
        -std::numeric_limits<double>::denorm_min(),
        12.35,
    };
    for (const double value : values) {
        const std::string text = FormatGrams(value);
        SCOPED_TRACE(text);
        double back = 0.0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_EQ(error, std::errc{});
        // The whole text must be consumed; from_chars would otherwise stop quietly at the first
        // character that is not part of a number.
        EXPECT_EQ(end, text.data() + text.size());
        // Bits are compared because == would take 0.0 and -0.0 for the same value.
        EXPECT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(value));
    }
}

BalanceReply Reply(ReplyStatus status, std::string text, int decimals = 0, std::string unit = "") {
    BalanceReply reply;
    reply.status = status;
    reply.text = std::move(text);
    reply.decimals = decimals;
    reply.unit = std::move(unit);
    return reply;
}

TEST(ReadingOutputTest, EachStatusInALineAndARow) {
    // The literal is split because a hex escape runs on as long as hex digits follow: the c of
    // "cigrammes" would be read as part of \xA9.
    const std::string decigrams =
        "d\xC3\xA9"
        "cigrammes";
    struct Case {
        double value;
        BalanceReply reply;
        std::string unit;
        std::string line;
        std::string row;  // after "t,2.500,"
    };
    // The reply's status outranks the value: 777.0 with status Ok is a real mass with flag 0.
    // Replies without a mass in grams leave the grams column empty, but only a missing reply sets
    // the flag to 1.
    const std::vector<Case> cases{
        // The balance's own decimals, whatever the shortest form of the double.
        {116.6, Reply(ReplyStatus::Ok, "+     116.60 g\\r\\n", 2), "grammes", "116.60 grammes",
         "116.60,0,+     116.60 g\\r\\n,ok"},
        {777.0, Reply(ReplyStatus::Ok, "+     777.00 g\\r\\n", 2), "grammes", "777.00 grammes",
         "777.00,0,+     777.00 g\\r\\n,ok"},
        {777.0, Reply(ReplyStatus::NoReply, "12\\r\\n"), "grammes",
         "no_reply: no reply or a short one", ",1,12\\r\\n,no_reply"},
        {777.0, Reply(ReplyStatus::NoReply, ""), "grammes", "no_reply: no reply or a short one",
         ",1,,no_reply"},
        {0.0, Reply(ReplyStatus::NotAMass, "        Err 02\\r\\n"), "grammes",
         "not_a_mass: the reply is no mass", ",0,        Err 02\\r\\n,not_a_mass"},
        {119.83, Reply(ReplyStatus::NotGrams, "+     119.83 kg\\r\\n", 0, "kg"), "grammes",
         "not_grams: the reply is in kg", ",0,+     119.83 kg\\r\\n,not_grams"},
        // A reply with a comma and a quote is quoted, the quote doubled.
        {12345.0, Reply(ReplyStatus::NotAMass, "+  123,45 \"g\"\\r\\n"), "grammes",
         "not_a_mass: the reply is no mass", ",0,\"+  123,45 \"\"g\"\"\\r\\n\",not_a_mass"},
        // Without a trace: the shortest form, and 777.0 taken for no reply.
        {116.6, BalanceReply{}, "grammes", "116.6 grammes", "116.6,0,,unknown"},
        {777.0, BalanceReply{}, "grammes", "777.0 grammes: no reply or a short one", ",1,,unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const bool no_reply = IsNoReply(c.value, c.reply, kNoReplyGrams);
        const std::string number = GramsText(c.value, c.reply);
        EXPECT_EQ(ReadingLine(number, c.unit, c.reply, no_reply), c.line);
        EXPECT_EQ(CsvRow("t", std::chrono::milliseconds(2500), number, no_reply, c.reply),
                  "t,2.500," + c.row);
        // The older form stops after no_reply.
        EXPECT_EQ(CsvRow("t", std::chrono::milliseconds(2500), number, no_reply, c.reply,
                         CsvForm::WithoutReplies),
                  "t,2.500," + c.row.substr(0, c.row.find(',', c.row.find(',') + 1)));
    }
    EXPECT_EQ(RawReply(Reply(ReplyStatus::Ok, "+     116.60 g\\r\\n", 2)),
              "reply \"+     116.60 g\\r\\n\"");
    EXPECT_EQ(RawReply(BalanceReply{}), "");
    // EA's decigrams: the integer as it is, flagged at 7770 without a trace.
    EXPECT_EQ(ReadingLine("1166", decigrams, Reply(ReplyStatus::Ok, "", 2), false),
              "1166 " + decigrams);
    EXPECT_EQ(ReadingLine("7770", decigrams, BalanceReply{},
                          IsNoReply(7770.0, BalanceReply{}, kNoReplyDecigrams)),
              "7770 " + decigrams + ": no reply or a short one");
    EXPECT_EQ(CsvHeader(false), "timestamp,elapsed_s,grams,no_reply,reply,status");
    EXPECT_EQ(CsvHeader(true), "timestamp,elapsed_s,decigrams,no_reply,reply,status");
    EXPECT_EQ(CsvHeader(false, CsvForm::WithoutReplies), "timestamp,elapsed_s,grams,no_reply");
}

TEST(ReadingOutputTest, TimestampsCarryMillisecondsAndTheOffset) {
    std::tm local{};
    // tm counts years from 1900 and months from 0, so 11 is December.
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 22;
    local.tm_hour = 15;
    local.tm_min = 4;
    local.tm_sec = 5;
    struct Case {
        int milliseconds;
        long offset;
        std::string_view text;
    };
    // Offsets are seconds east of UTC. -16200 is 4 h 30 min west, with one sign for both parts:
    // -04:30. The clock time stays 15:04:05 throughout, as the offset is only written, not
    // applied.
    const std::vector<Case> cases{
        {123, 3600, "2026-12-22T15:04:05.123+01:00"},   {5, 0, "2026-12-22T15:04:05.005+00:00"},
        {999, -16200, "2026-12-22T15:04:05.999-04:30"}, {0, 20700, "2026-12-22T15:04:05.000+05:45"},
        {0, -36000, "2026-12-22T15:04:05.000-10:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatTimestamp(local, c.milliseconds, c.offset), c.text);
    }
}

class LocalTimestampTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The text is copied, since a later setenv may invalidate getenv's pointer.
        if (const char* zone = getenv("TZ")) {
            saved_zone_ = zone;
        }
    }
    void TearDown() override {
        // An unset TZ and an empty one mean different zones, so a variable that was not there is
        // removed again.
        if (saved_zone_) {
            setenv("TZ", saved_zone_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        // Makes the C library read the restored zone; changing the environment alone may not.
        tzset();
    }
    static void UseZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

  private:
    std::optional<std::string> saved_zone_;
};

TEST_F(LocalTimestampTest, ShowsTheLocalTimeOfTheZone) {
    using namespace std::chrono;
    // 2026-12-22 14:04:05.123 UTC.
    const system_clock::time_point when = sys_days{year{2026} / December / 22} + hours{14} +
                                          minutes{4} + seconds{5} + milliseconds{123};
    // In this POSIX form the offset is what leads from local time to UTC, so CET-1 is an hour
    // ahead.
    UseZone("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(LocalTimestamp(when), "2026-12-22T15:04:05.123+01:00");
    // 180 days later is 20 June, in summer time: 14:04 UTC shows as 16:04.
    EXPECT_EQ(LocalTimestamp(when + days{180}), "2027-06-20T16:04:05.123+02:00");
    UseZone("XYZ+3:30");
    EXPECT_EQ(LocalTimestamp(when), "2026-12-22T10:34:05.123-03:30");
    UseZone("UTC0");
    // 123.999 ms is cut to 123, not rounded up to 124.
    EXPECT_EQ(LocalTimestamp(when + microseconds{999}), "2026-12-22T14:04:05.123+00:00");
}

}  // namespace
}  // namespace pesecom::acqhost
