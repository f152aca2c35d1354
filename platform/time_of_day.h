// Time-of-day service: the local time of day as hour, minute, second and hundredths, on
// a clock that only real time moves. It takes the local wall-clock time once, at its
// first reading in the process, and counts on from there by the system's monotonic
// clock: a step of the wall clock (a correction, a change by hand, the change to or from
// summer time) neither moves it nor shows in it, so that the time between two of its
// readings is the real time between them. A process that runs across such a step keeps
// the local time it started with. One implementation per OS; unit tests link a scripted
// clock.
#pragma once

#include <cstdint>

namespace pesecom {

struct TimeOfDay {
    uint8_t hour = 0;        // 0 to 23
    uint8_t minute = 0;      // 0 to 59
    uint8_t second = 0;      // 0 to 59
    uint8_t hundredths = 0;  // 0 to 99
};

TimeOfDay GetTimeOfDay();

}  // namespace pesecom
