#include "platform/working_precision.h"
#include "tests/support/x87_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace pesecom {
namespace {

using test::kX87DefaultControlWord;
using test::kX87StatusFlags;
using test::LoadX87ControlWord;
using test::X87ControlWord;
using test::X87StatusWord;

int32_t RoundInWorkingPrecision(Extended value) {
    const WorkingPrecisionScope scope;
    PinValue(value);
    return RoundToInt32(value);
}

struct RoundCase {
    Extended value;
    int32_t expected;
};

TEST(WorkingPrecisionTest, RoundToInt32TiesToEven) {
    constexpr RoundCase kCases[] = {
        {0.5L, 0},
        {1.5L, 2},
        {2.5L, 2},
        {-0.5L, 0},
        {-1.5L, -2},
        {-2.5L, -2},
        {123.5L, 124},
        {124.5L, 124},
        {0.49999L, 0},
        {0.50001L, 1},
        {-7.25L, -7},
        {2147483647.0L, INT32_MAX},
        {2147483646.5L, 2147483646},
        {-2147483646.5L, -2147483646},
    };
    for (const RoundCase& c : kCases) {
        EXPECT_EQ(RoundInWorkingPrecision(c.value), c.expected) << static_cast<double>(c.value);
    }
}

TEST(WorkingPrecisionTest, RoundToInt32GivesIntegerIndefiniteOutOfRange) {
    constexpr Extended kValues[] = {
        2147483647.5L,  // rounds to 2^31
        2147483648.0L,
        -2147483649.0L,
        1e10L,
        std::numeric_limits<Extended>::infinity(),
        -std::numeric_limits<Extended>::infinity(),
        std::numeric_limits<Extended>::quiet_NaN(),
    };
    for (Extended value : kValues) {
        EXPECT_EQ(RoundInWorkingPrecision(value), INT32_MIN) << static_cast<double>(value);
    }
}

// Leaves an inexact result behind, so that the scope has a flag to clear.
void RaiseInexact() {
    Extended third = 1.0L;
    PinValue(third);
    third = third / 3;
    PinValue(third);
}

struct ScopeCase {
    uint16_t caller;
    uint16_t inside;
};

TEST(WorkingPrecisionTest, ScopeSetsWorkingModeAndRestoresCallers) {
    // Bit 6 always reads as set and bit 12 is kept; masks, precision and rounding are
    // replaced. 0x0E40 unmasks every exception, so an inexact flag left pending on entry
    // would trap.
    constexpr ScopeCase kCases[] = {
        {0x037F, 0x037F}, {0x027F, 0x037F}, {0x0F7F, 0x037F},
        {0x0E40, 0x037F}, {0x1E7F, 0x137F}, {0x007F, 0x037F},
    };
    for (const ScopeCase& c : kCases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "caller 0x" << c.caller);
        RaiseInexact();
        LoadX87ControlWord(c.caller);
        uint16_t inside = 0;
        uint16_t status_inside = 0;
        bool finer_than_double = false;
        {
            const WorkingPrecisionScope scope;
            inside = X87ControlWord();
            status_inside = X87StatusWord();
            Extended sum = 1.0L;
            PinValue(sum);
            sum = sum + 0x1p-60L;
            PinValue(sum);
            finer_than_double = sum != 1.0L;
            RaiseInexact();
        }
        const uint16_t after = X87ControlWord();
        const uint16_t status_after = X87StatusWord();
        LoadX87ControlWord(kX87DefaultControlWord);

        EXPECT_EQ(inside, c.inside);
        EXPECT_EQ(status_inside & kX87StatusFlags, 0);
        EXPECT_TRUE(finer_than_double);
        EXPECT_EQ(after, c.caller);
        EXPECT_EQ(status_after & kX87StatusFlags, 0);
    }
}

struct FlagCase {
    bool pending_on_entry;
    bool raised_inside;
};

// The scope skips the control word load when the caller's word is already the working one
// and the clearing when no flag is set; whichever it skips, the flags end up clear and the
// caller's word comes back.
TEST(WorkingPrecisionTest, ScopeKeepsItsContractWhateverItSkips) {
    constexpr uint16_t kCallers[] = {0x037F, 0x137F, 0x0F7F, 0x0E40};
    constexpr FlagCase kFlags[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (uint16_t caller : kCallers) {
        for (const FlagCase& flags : kFlags) {
            SCOPED_TRACE(::testing::Message()
                         << std::hex << "caller 0x" << caller << " pending "
                         << flags.pending_on_entry << " raised inside " << flags.raised_inside);
            if (flags.pending_on_entry) {
                RaiseInexact();
            }
            LoadX87ControlWord(caller);
            uint16_t inside = 0;
            uint16_t status_inside = 0;
            {
                const WorkingPrecisionScope scope;
                inside = X87ControlWord();
                status_inside = X87StatusWord();
                if (flags.raised_inside) {
                    RaiseInexact();
                }
            }
            const uint16_t after = X87ControlWord();
            const uint16_t status_after = X87StatusWord();
            LoadX87ControlWord(kX87DefaultControlWord);

            EXPECT_EQ(inside, (caller & 0x1000) | 0x037F);
            EXPECT_EQ(status_inside & kX87StatusFlags, 0);
            EXPECT_EQ(after, caller);
            EXPECT_EQ(status_after & kX87StatusFlags, 0);
        }
    }
}

struct ProductCase {
    double reading;
    int32_t tenfold;
};

// A reading in grams times ten, rounded to decigrams. The double of 12.35 lies just below
// it: the 64-bit product stays below 123.5, where a 53-bit product would land on the tie
// and go to 124. An exact tie, as for 1.25, goes to even.
TEST(WorkingPrecisionTest, TenfoldReadingsRoundInWorkingPrecision) {
    constexpr ProductCase kCases[] = {
        {12.35, 123},
        {123.45, 1235},
        {3276.8, 32768},
        {1.25, 12},
    };
    for (const ProductCase& c : kCases) {
        const WorkingPrecisionScope scope;
        Extended product = c.reading;
        PinValue(product);
        product = product * 10;
        EXPECT_EQ(RoundToInt32(product), c.tenfold) << c.reading;
    }
}

}  // namespace
}  // namespace pesecom
