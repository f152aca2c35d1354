#include "platform/time_of_day.h"

#include <windows.h>

namespace pesecom {
namespace {

constexpr int64_t kHundredthsPerDay = 86'400 * 100;

// The local time of day at one count of the performance counter, which runs at a fixed
// frequency whatever is done to the system time.
struct Anchor {
    int64_t counter = 0;
    int64_t frequency = 1;  // counts a second
    int64_t of_day = 0;     // counts since local midnight
};

Anchor TakeAnchor() {
    LARGE_INTEGER frequency{};
    LARGE_INTEGER counter{};
    SYSTEMTIME local{};
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&counter);
    ::GetLocalTime(&local);
    const int64_t second = (int64_t{local.wHour} * 60 + local.wMinute) * 60 + local.wSecond;
    const int64_t milliseconds = second * 1000 + local.wMilliseconds;
    return {counter.QuadPart, frequency.QuadPart, milliseconds * frequency.QuadPart / 1000};
}

// Hundredths of a second in `counts` of the counter, split so that the product cannot
// overflow however long the process runs.
int64_t HundredthsOf(int64_t counts, int64_t frequency) {
    return counts / frequency * 100 + counts % frequency * 100 / frequency;
}

}  // namespace

// Anchored once, at the first call in the process: every later one is that local time
// moved on by the performance counter, which a change of the system time does not move.
TimeOfDay GetTimeOfDay() {
    static const Anchor anchor = TakeAnchor();
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    const int64_t counts = anchor.of_day + (now.QuadPart - anchor.counter);
    const int64_t of_day = HundredthsOf(counts, anchor.frequency) % kHundredthsPerDay;
    const int64_t second = of_day / 100;
    TimeOfDay time_of_day;
    time_of_day.hour = static_cast<uint8_t>(second / 3600);
    time_of_day.minute = static_cast<uint8_t>(second / 60 % 60);
    time_of_day.second = static_cast<uint8_t>(second % 60);
    time_of_day.hundredths = static_cast<uint8_t>(of_day % 100);
    return time_of_day;
}

}  // namespace pesecom
