// A scripted stand-in for the time-of-day service: readings are served in order, and
// once the script is spent every reading is one hundredth of a second later than the
// last, so a transaction under test always ends, after about 300 passes.
#pragma once

#include <deque>
#include <initializer_list>

#include "platform/time_of_day.h"

namespace pesecom::test {

TimeOfDay TimeOfDayAt(double seconds_of_day);

struct ScriptedClock {
    std::deque<TimeOfDay> readings;
    TimeOfDay last{};
    int readings_served = 0;

    // Each value is seconds since midnight, to the hundredth.
    void Script(std::initializer_list<double> seconds_of_day) {
        for (double seconds : seconds_of_day) {
            readings.push_back(TimeOfDayAt(seconds));
        }
    }
};

ScriptedClock& Clock();
void ResetClock();

}  // namespace pesecom::test
