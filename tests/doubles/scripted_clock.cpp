#include "tests/doubles/scripted_clock.h"

#include <cmath>
#include <cstdint>

namespace pesecom {

namespace testing {

TimeOfDay TimeOfDayAt(double seconds_of_day) {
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

void ResetClock() { Clock() = ScriptedClock{}; }

}  // namespace testing

TimeOfDay GetTimeOfDay() {
    auto& clock = testing::Clock();
    ++clock.readings_served;
    if (!clock.readings.empty()) {
        clock.last = clock.readings.front();
        clock.readings.pop_front();
    } else {
        const int32_t next = (clock.last.hour * 3600 + clock.last.minute * 60 + clock.last.second + 1) % 86400;
        clock.last = testing::TimeOfDayAt(next);
    }
    return clock.last;
}

}  // namespace pesecom
