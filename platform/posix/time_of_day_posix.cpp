#include "platform/time_of_day.h"

#include <time.h>

#include <algorithm>

namespace pesecom {
namespace {

constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr int64_t kNanosecondsPerHundredth = 10'000'000;
constexpr int64_t kNanosecondsPerDay = 86'400 * kNanosecondsPerSecond;

int64_t Nanoseconds(const timespec& time) {
    return static_cast<int64_t>(time.tv_sec) * kNanosecondsPerSecond + time.tv_nsec;
}

// The local time of day at one instant of the monotonic clock.
struct Anchor {
    int64_t monotonic = 0;  // nanoseconds
    int64_t of_day = 0;     // nanoseconds since local midnight
};

Anchor TakeAnchor() {
    timespec monotonic{};
    timespec wall{};
    clock_gettime(CLOCK_MONOTONIC, &monotonic);
    clock_gettime(CLOCK_REALTIME, &wall);
    tm local{};
    localtime_r(&wall.tv_sec, &local);
    // A time zone that counts leap seconds can give 60.
    const int64_t second =
        (int64_t{local.tm_hour} * 60 + local.tm_min) * 60 + std::min(local.tm_sec, 59);
    return {Nanoseconds(monotonic), second * kNanosecondsPerSecond + wall.tv_nsec};
}

}  // namespace

// Anchored once, at the first call in the process: every later one is that local time
// moved on by the monotonic clock, which a step of the wall clock does not move.
TimeOfDay GetTimeOfDay() {
    static const Anchor anchor = TakeAnchor();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t of_day =
        (anchor.of_day + (Nanoseconds(now) - anchor.monotonic)) % kNanosecondsPerDay;
    const int64_t second = of_day / kNanosecondsPerSecond;
    TimeOfDay time_of_day;
    time_of_day.hour = static_cast<uint8_t>(second / 3600);
    time_of_day.minute = static_cast<uint8_t>(second / 60 % 60);
    time_of_day.second = static_cast<uint8_t>(second % 60);
    time_of_day.hundredths =
        static_cast<uint8_t>(of_day % kNanosecondsPerSecond / kNanosecondsPerHundredth);
    return time_of_day;
}

}  // namespace pesecom
