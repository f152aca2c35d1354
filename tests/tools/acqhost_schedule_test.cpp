// When repeated readings start: the slots of the grid, the ones a slow reading skips,
// and where a count or a duration ends them.
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "tools/acqhost/readings/reading_schedule.h"

namespace pesecom::acqhost {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(ReadingScheduleTest, TheNextSlotIsTheFirstStillAhead) {
    const Schedule every_second{seconds(1), std::nullopt, std::nullopt};
    struct Case {
        uint64_t last_slot;
        milliseconds now;
        uint64_t next;
    };
    const std::vector<Case> cases{
        {0, milliseconds(2), 1},
        {0, milliseconds(999), 1},
        // A reading that ended on a slot: the next starts there.
        {0, milliseconds(1000), 1},
        // One that overran three slots: they are skipped, not caught up.
        {0, milliseconds(3500), 4},
        {4, milliseconds(4001), 5},
        {41, milliseconds(41003), 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now.count());
        EXPECT_EQ(NextSlot(every_second, c.last_slot + 1, c.last_slot, c.now), c.next);
    }
}

// Sixty readings a second apart start 59 s after the first, whatever each took.
TEST(ReadingScheduleTest, SlotsDoNotDrift) {
    const Schedule schedule{milliseconds(1000), 60, std::nullopt};
    uint64_t slot = 0;
    for (uint64_t taken = 1; taken < 60; ++taken) {
        const auto now = SlotStart(schedule, slot) + milliseconds(13);
        slot = NextSlot(schedule, taken, slot, now).value();
    }
    EXPECT_EQ(SlotStart(schedule, slot), seconds(59));
    EXPECT_EQ(NextSlot(schedule, 60, slot, seconds(59) + milliseconds(13)), std::nullopt);
}

TEST(ReadingScheduleTest, ADurationEndsTheReadingsBeforeTheSlotAtItsEnd) {
    const Schedule five_seconds{seconds(1), std::nullopt, seconds(5)};
    EXPECT_EQ(NextSlot(five_seconds, 4, 3, milliseconds(3010)), 4U);
    EXPECT_EQ(NextSlot(five_seconds, 5, 4, milliseconds(4010)), std::nullopt);
    // A silent balance times out after 3 s: readings at 0 and 4 s, none at 7 s.
    EXPECT_EQ(NextSlot(five_seconds, 1, 0, milliseconds(3001)), 4U);
    EXPECT_EQ(NextSlot(five_seconds, 2, 4, milliseconds(7002)), std::nullopt);
    // Without an interval the readings follow each other until the duration has passed.
    const Schedule back_to_back{seconds(0), std::nullopt, seconds(5)};
    EXPECT_EQ(NextSlot(back_to_back, 7, 6, milliseconds(4999)), 7U);
    EXPECT_EQ(NextSlot(back_to_back, 8, 7, milliseconds(5000)), std::nullopt);
}

TEST(ReadingScheduleTest, ACountEndsTheReadings) {
    const Schedule three{milliseconds(100), 3, std::nullopt};
    EXPECT_EQ(NextSlot(three, 2, 1, milliseconds(150)), 2U);
    EXPECT_EQ(NextSlot(three, 3, 2, milliseconds(250)), std::nullopt);
}

}  // namespace
}  // namespace pesecom::acqhost
