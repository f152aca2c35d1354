#include "platform/time_of_day.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace pesecom {
namespace {

// Hundredths of a second since local midnight in a zone 5 h 30 min east of UTC,
// worked out without the C library's time-zone code.
int64_t LocalHundredths(const timespec& now) {
    constexpr int64_t kOffset = int64_t{5 * 60 + 30} * 60;
    const int64_t seconds = (static_cast<int64_t>(now.tv_sec) + kOffset) % 86400;
    return seconds * 100 + now.tv_nsec / 10'000'000;
}

int64_t Hundredths(const TimeOfDay& time) {
    return ((time.hour * 60 + time.minute) * 60 + time.second) * 100 + time.hundredths;
}

class TimeOfDayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* zone = std::getenv("TZ"); zone != nullptr) {
            saved_zone_ = zone;
        }
        ASSERT_EQ(setenv("TZ", "XST-5:30", 1), 0);
        tzset();
    }

    void TearDown() override {
        if (saved_zone_.has_value()) {
            setenv("TZ", saved_zone_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

    std::optional<std::string> saved_zone_;
};

TEST_F(TimeOfDayTest, GivesTheLocalTimeBetweenTwoClockReadings) {
    // A reading that straddles midnight cannot be bracketed; the next one can.
    for (int attempt = 0; attempt < 3; ++attempt) {
        timespec before{};
        timespec after{};
        ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &before), 0);
        const TimeOfDay time = GetTimeOfDay();
        ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &after), 0);
        EXPECT_LE(time.hour, 23);
        EXPECT_LE(time.minute, 59);
        EXPECT_LE(time.second, 59);
        EXPECT_LE(time.hundredths, 99);
        if (LocalHundredths(after) >= LocalHundredths(before)) {
            EXPECT_GE(Hundredths(time), LocalHundredths(before));
            EXPECT_LE(Hundredths(time), LocalHundredths(after));
            return;
        }
    }
    FAIL() << "every reading straddled midnight";
}

}  // namespace
}  // namespace pesecom
