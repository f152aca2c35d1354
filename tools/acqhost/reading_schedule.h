// When repeated readings start and when they stop, for read and log alike.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "tools/acqhost/interruption.h"

namespace pesecom::acqhost {

// Readings start an interval apart; one that takes longer delays the next. They stop
// after `count` readings, or once the next would start `duration` or more after the
// first; with neither, only Ctrl-C stops them.
struct Schedule {
    std::chrono::microseconds interval{0};
    std::optional<uint64_t> count;
    std::optional<std::chrono::microseconds> duration;
};

struct ScheduleEnd {
    uint64_t readings = 0;
    bool interrupted = false;
};

// Calls `take` once per reading with the time since the first reading started; the
// first reading is always taken. `take` returns false to stop the readings.
ScheduleEnd RunReadings(const Schedule& schedule, const Interruption& interruption,
                        const std::function<bool(std::chrono::steady_clock::duration)>& take);

}  // namespace pesecom::acqhost
