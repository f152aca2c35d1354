// When repeated readings start, for read and log alike: on a fixed grid counted from
// the first reading's start, so that a day of readings a second apart ends a day after
// it began, however long each one took.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace pesecom::acqhost {

// Readings start at the first reading's start plus a whole number of intervals. One
// that takes longer than an interval makes the next start at the first slot still
// ahead: the slots it overran are skipped, never caught up in a burst. The readings
// stop after `count` of them, or before a slot `duration` or more after the first
// reading's start; with neither, only a signal stops them.
struct Schedule {
    std::chrono::microseconds interval{0};
    std::optional<uint64_t> count;
    std::optional<std::chrono::microseconds> duration;
};

// The slot of the next reading, by its number on the grid (the first reading's is 0),
// once `taken` readings have been taken, the last of them at slot `last_slot`, and
// `now` is the time since the first reading's start; none when the readings are over.
std::optional<uint64_t> NextSlot(const Schedule& schedule, uint64_t taken, uint64_t last_slot,
                                 std::chrono::nanoseconds now);

// The start of `slot`, counted from the first reading's start.
std::chrono::nanoseconds SlotStart(const Schedule& schedule, uint64_t slot);

}  // namespace pesecom::acqhost
