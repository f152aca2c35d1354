/*
 * Takes readings one after another on the calling thread, waiting between them in a way that an
 * interruption can end.
 */
#include "tools/acqhost/reading_schedule.h"

namespace pesecom::acqhost {

ScheduleEnd RunReadings(const Schedule& schedule, const Interruption& interruption,
                        const std::function<bool(std::chrono::steady_clock::duration)>& take) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point first_start = Clock::now();
    ScheduleEnd end;
    while (true) {
        const Clock::time_point start = Clock::now();
        // Counted from this reading's actual start, not from a fixed grid, so a late reading
        // shifts all that follow.
        const Clock::time_point next_start = start + schedule.interval;
        const bool go_on = take(start - first_start);
        ++end.readings;
        // Tested after the reading, so a count of 0 still takes one. With an interval of 1 s and a
        // duration of 3 s, readings start at about 0, 1 and 2 s.
        if (!go_on || (schedule.count && end.readings >= *schedule.count) ||
            (schedule.duration && next_start - first_start >= *schedule.duration)) {
            return end;
        }
        if (interruption.WaitUntil(next_start)) {
            end.interrupted = true;
            return end;
        }
    }
}

}  // namespace pesecom::acqhost
