#include "platform/time_of_day.h"

#include <time.h>

#include <algorithm>

namespace pesecom {

TimeOfDay GetTimeOfDay() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    TimeOfDay time_of_day;
    time_of_day.hour = static_cast<uint8_t>(local.tm_hour);
    time_of_day.minute = static_cast<uint8_t>(local.tm_min);
    // A time zone that counts leap seconds can give 60.
    time_of_day.second = static_cast<uint8_t>(std::min(local.tm_sec, 59));
    time_of_day.hundredths = static_cast<uint8_t>(now.tv_nsec / 10'000'000);
    return time_of_day;
}

}  // namespace pesecom
