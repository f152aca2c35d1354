/*
 * Serves times of day from a shared script, then keeps time moving by itself from the last
 * reading.
 */
#include "tests/doubles/scripted_clock.h"

#include <cmath>
#include <cstdint>

namespace pesecom {

namespace test {

TimeOfDay TimeOfDayAt(double seconds_of_day) {
    // Rounded, because 0.29 * 100.0 falls just below 29 and a plain cast would give 28.
    const auto hundredths_of_day = static_cast<int32_t>(std::lround(seconds_of_day * 100.0));
    const int32_t seconds = hundredths_of_day / 100;
    return {.hour = static_cast<uint8_t>(seconds / 3600),
            .minute = static_cast<uint8_t>(seconds / 60 % 60),
            .second = static_cast<uint8_t>(seconds % 60),
            .hundredths = static_cast<uint8_t>(hundredths_of_day % 100)};
}

ScriptedClock& Clock() {
    static ScriptedClock clock;
    return clock;
}

void ResetClock() {
    Clock() = ScriptedClock{};
}

}  // namespace test

TimeOfDay GetTimeOfDay() {
    auto& clock = test::Clock();
    ++clock.readings_served;
    if (!clock.readings.empty()) {
        clock.last = clock.readings.front();
        clock.readings.pop_front();
    } else {
        const TimeOfDay& t = clock.last;
        const double seconds = t.hour * 3600 + t.minute * 60 + t.second + t.hundredths / 100.0;
        // The remainder wraps at midnight: 23:59:59.99 is followed by 00:00:00.00, not by hour 24.
        clock.last = test::TimeOfDayAt(std::fmod(seconds + 0.01, 86400.0));
    }
    return clock.last;
}

}  // namespace pesecom
