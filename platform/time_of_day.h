// Time-of-day service: the local wall-clock time as hour, minute, second and
// hundredths. One implementation per OS; unit tests link a scripted clock.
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
