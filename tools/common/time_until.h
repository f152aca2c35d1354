// The time left until a steady-clock deadline, in the form the POSIX waits take.
#pragma once

#include <chrono>
#include <ctime>

namespace pesecom {

// Zero once the deadline has passed, so a wait for it returns at once.
inline timespec TimeUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
        return timespec{0, 0};
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    return timespec{static_cast<time_t>(seconds.count()),
                    static_cast<long>((left - seconds).count())};
}

}  // namespace pesecom
