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

TEST(ReadingOutputTest, GramsInFixedNotationWithAPoint) {
    struct Case {
        double grams;
        std::string_view text;
    };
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
        EXPECT_EQ(end, text.data() + text.size());
        EXPECT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(value));
    }
}

TEST(ReadingOutputTest, LinesAndRows) {
    EXPECT_EQ(ReadingLine("123.45", "grammes", false), "123.45 grammes");
    EXPECT_EQ(ReadingLine("777.0", "grammes", true), "777.0 grammes: no reply or a short one");
    EXPECT_EQ(ReadingLine("7770",
                          "d\xC3\xA9"
                          "cigrammes",
                          true),
              "7770 d\xC3\xA9"
              "cigrammes: no reply or a short one");
    EXPECT_EQ(CsvHeader(false), "timestamp,elapsed_s,grams,no_reply");
    EXPECT_EQ(CsvHeader(true), "timestamp,elapsed_s,decigrams,no_reply");
    EXPECT_EQ(
        CsvRow("2026-12-22T15:04:05.123+01:00", std::chrono::milliseconds(2500), "1235", false),
        "2026-12-22T15:04:05.123+01:00,2.500,1235,0");
    EXPECT_EQ(CsvRow("2026-12-22T15:04:05.123+01:00", std::chrono::milliseconds(0), "7770", true),
              "2026-12-22T15:04:05.123+01:00,0.000,,1");
}

TEST(ReadingOutputTest, TimestampsCarryMillisecondsAndTheOffset) {
    std::tm local{};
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
        if (const char* zone = getenv("TZ")) {
            saved_zone_ = zone;
        }
    }
    void TearDown() override {
        if (saved_zone_) {
            setenv("TZ", saved_zone_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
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
    UseZone("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(LocalTimestamp(when), "2026-12-22T15:04:05.123+01:00");
    EXPECT_EQ(LocalTimestamp(when + days{180}), "2027-06-20T16:04:05.123+02:00");
    UseZone("XYZ+3:30");
    EXPECT_EQ(LocalTimestamp(when), "2026-12-22T10:34:05.123-03:30");
    UseZone("UTC0");
    EXPECT_EQ(LocalTimestamp(when + microseconds{999}), "2026-12-22T14:04:05.123+00:00");
}

}  // namespace
}  // namespace pesecom::acqhost
