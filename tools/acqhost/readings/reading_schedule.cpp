#include "tools/acqhost/readings/reading_schedule.h"

#include <algorithm>

namespace pesecom::acqhost {

std::optional<uint64_t> NextSlot(const Schedule& schedule, uint64_t taken, uint64_t last_slot,
                                 std::chrono::nanoseconds now) {
    if (schedule.count && taken >= *schedule.count) {
        return std::nullopt;
    }
    uint64_t slot = last_slot + 1;
    const std::chrono::nanoseconds interval = schedule.interval;
    if (interval.count() > 0 && now > SlotStart(schedule, slot)) {
        // The first slot at or after now.
        const auto past =
            static_cast<uint64_t>((now + interval - std::chrono::nanoseconds(1)) / interval);
        slot = std::max(slot, past);
    }
    if (schedule.duration && SlotStart(schedule, slot) >= *schedule.duration) {
        return std::nullopt;
    }
    // With no interval every slot starts at once; the duration is then measured by the
    // clock.
    if (schedule.duration && interval.count() == 0 && now >= *schedule.duration) {
        return std::nullopt;
    }
    return slot;
}

std::chrono::nanoseconds SlotStart(const Schedule& schedule, uint64_t slot) {
    return std::chrono::nanoseconds(schedule.interval) * static_cast<int64_t>(slot);
}

}  // namespace pesecom::acqhost
