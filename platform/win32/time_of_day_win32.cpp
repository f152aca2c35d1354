#include "platform/time_of_day.h"

#include <windows.h>

namespace pesecom {

TimeOfDay GetTimeOfDay() {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    TimeOfDay time_of_day;
    time_of_day.hour = static_cast<uint8_t>(now.wHour);
    time_of_day.minute = static_cast<uint8_t>(now.wMinute);
    time_of_day.second = static_cast<uint8_t>(now.wSecond);
    time_of_day.hundredths = static_cast<uint8_t>(now.wMilliseconds / 10);
    return time_of_day;
}

}  // namespace pesecom
