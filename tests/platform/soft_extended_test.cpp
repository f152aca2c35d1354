// Known results of every operation of the working precision, worked out by hand from the
// exact values. They run on SoftExtended everywhere and, where long double is the x87
// format, on long double as well, which shows that the expectations are the x87 unit's.
#include "platform/soft_extended.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "platform/working_precision.h"
#include "tests/support/extended_parts.h"

namespace pesecom {
namespace {

using test::ExtendedParts;
using test::Finite;
using test::PartsOf;
using Kind = SoftExtended::Kind;

constexpr uint64_t kOne = uint64_t{1} << 63;
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// significand × 2^exponent in either arithmetic.
template <typename Real>
Real Make(bool negative, uint64_t significand, int exponent) {
    if constexpr (std::is_same_v<Real, SoftExtended>) {
        return SoftExtended::FromParts(negative, significand, exponent);
    } else {
        const Real magnitude = std::ldexp(static_cast<Real>(significand), exponent);
        return negative ? -magnitude : magnitude;
    }
}

// An operand as the tables write it: significand × 2^exponent, or a double.
struct Operand {
    bool negative = false;
    uint64_t significand = 0;
    int exponent = 0;
    double value = 0.0;
    bool is_double = false;
};

constexpr Operand Parts(uint64_t significand, int exponent, bool negative = false) {
    return {negative, significand, exponent, 0.0, false};
}

constexpr Operand Double(double value) {
    return {false, 0, 0, value, true};
}

constexpr ExtendedParts Zero(bool negative = false) {
    return {Kind::Finite, negative, 0, 0};
}

constexpr ExtendedParts Infinite(bool negative = false) {
    return {Kind::Infinite, negative, 0, 0};
}

constexpr ExtendedParts kNaNParts = {Kind::NaN, false, 0, 0};

// The operands are pinned, so that the compiler does not fold the operations, and the
// scope sets the x87 unit's working precision, whose default this is anyway.
template <typename Real>
Real Value(const Operand& operand) {
    Real value = operand.is_double
                     ? Real(operand.value)
                     : Make<Real>(operand.negative, operand.significand, operand.exponent);
    PinValue(value);
    return value;
}

template <typename Real>
class WorkingArithmeticTest : public ::testing::Test {};

#if PESECOM_X87_WORKING_PRECISION
using Arithmetics = ::testing::Types<SoftExtended, long double>;
#else
using Arithmetics = ::testing::Types<SoftExtended>;
#endif

// No name generator: CMake's test discovery names a typed test after its type, as in
// WorkingArithmeticTest.AddsRoundingOnceToNearestEven<long double>, only where GoogleTest
// numbers the types, and otherwise keeps GoogleTest's whole comment in the name.
TYPED_TEST_SUITE(WorkingArithmeticTest, Arithmetics);

struct ConversionCase {
    Operand from;
    ExtendedParts expected;
};

TYPED_TEST(WorkingArithmeticTest, ConvertsIntegersAndDoublesExactly) {
    using Real = TypeParam;
    const WorkingPrecisionScope scope;
    EXPECT_EQ(PartsOf(Real(0)), Zero());
    EXPECT_EQ(PartsOf(Real(1)), Finite(kOne, 0));
    EXPECT_EQ(PartsOf(Real(10)), Finite(0xA000000000000000, 3));
    EXPECT_EQ(PartsOf(Real(-7)), Finite(0xE000000000000000, 2, true));
    EXPECT_EQ(PartsOf(Real(std::numeric_limits<uint64_t>::max())), Finite(0xFFFFFFFFFFFFFFFF, 63));
    EXPECT_EQ(PartsOf(Real(std::numeric_limits<int64_t>::min())), Finite(kOne, 63, true));

    constexpr ConversionCase kDoubles[] = {
        {Double(1.0), Finite(kOne, 0)},
        {Double(-2.5), Finite(0xA000000000000000, 1, true)},
        {Double(std::numeric_limits<double>::max()), Finite(0xFFFFFFFFFFFFF800, 1023)},
        {Double(std::numeric_limits<double>::min()), Finite(kOne, -1022)},
        {Double(std::numeric_limits<double>::denorm_min()), Finite(kOne, -1074)},
        {Double(std::bit_cast<double>(uint64_t{0x800FFFFFFFFFFFFF})),
         Finite(0xFFFFFFFFFFFFF000, -1023, true)},
        {Double(3 * std::numeric_limits<double>::denorm_min()), Finite(0xC000000000000000, -1073)},
        {Double(-0.0), Zero(true)},
        {Double(kInfinity), Infinite()},
        {Double(-kInfinity), Infinite(true)},
        {Double(kNaN), kNaNParts},
    };
    for (const ConversionCase& c : kDoubles) {
        EXPECT_EQ(PartsOf(Value<Real>(c.from)), c.expected) << c.from.value;
    }
}

struct BinaryCase {
    const char* what;
    Operand a;
    Operand b;
    ExtendedParts expected;
};

TYPED_TEST(WorkingArithmeticTest, MultipliesRoundingOnceToNearestEven) {
    using Real = TypeParam;
    constexpr BinaryCase kCases[] = {
        {"(2^64-1)^2 = 2^128 - 2^65 + 1, a little above 2^128 - 2^65", Parts(0xFFFFFFFFFFFFFFFF, 0),
         Parts(0xFFFFFFFFFFFFFFFF, 0), Finite(0xFFFFFFFFFFFFFFFE, 127)},
        {"a tie rounds up to the even significand", Parts(kOne + 1, 0), Double(3.0),
         Finite(0xC000000000000002, 64)},
        {"a tie rounds down to the even significand", Parts(kOne + 3, 0), Double(3.0),
         Finite(0xC000000000000004, 64)},
        {"10^16 * 10^16, the value nearest to 10^32", Double(1e16), Double(1e16),
         Finite(0x9dc5ada82b70b59e, 106)},
        {"signs", Double(-1.5), Double(2.0), Finite(0xC000000000000000, 1, true)},
        {"a subnormal double times ten", Double(std::numeric_limits<double>::denorm_min()),
         Double(10.0), Finite(0xA000000000000000, -1071)},
        {"negative zero", Double(-0.0), Double(5.0), Zero(true)},
        {"infinity", Double(kInfinity), Double(-2.0), Infinite(true)},
        {"infinity times zero", Double(kInfinity), Double(0.0), kNaNParts},
        {"NaN", Double(kNaN), Double(1.0), kNaNParts},
    };
    const WorkingPrecisionScope scope;
    for (const BinaryCase& c : kCases) {
        EXPECT_EQ(PartsOf(Value<Real>(c.a) * Value<Real>(c.b)), c.expected) << c.what;
    }
}

TYPED_TEST(WorkingArithmeticTest, DividesRoundingOnceToNearestEven) {
    using Real = TypeParam;
    constexpr BinaryCase kCases[] = {
        {"1/3, the dividend's significand the smaller", Double(1.0), Double(3.0),
         Finite(0xAAAAAAAAAAAAAAAB, -2)},
        {"2/3", Double(2.0), Double(3.0), Finite(0xAAAAAAAAAAAAAAAB, -1)},
        {"10/3, the dividend's significand the larger", Double(10.0), Double(3.0),
         Finite(0xD555555555555555, 1)},
        {"1/10", Double(1.0), Double(10.0), Finite(0xCCCCCCCCCCCCCCCD, -4)},
        {"an exact quotient", Parts(0xFFFFFFFFFFFFFFFF, 0), Double(-3.0),
         Finite(0xAAAAAAAAAAAAAAAA, 62, true)},
        {"(2^64-1) / (2^64-2), more than half a unit above one", Parts(0xFFFFFFFFFFFFFFFF, 0),
         Parts(0xFFFFFFFFFFFFFFFE, 0), Finite(kOne + 1, 0)},
        {"(2^64-2) / (2^64-1), just below one", Parts(0xFFFFFFFFFFFFFFFE, 0),
         Parts(0xFFFFFFFFFFFFFFFF, 0), Finite(0xFFFFFFFFFFFFFFFF, -1)},
        {"by zero", Double(-1.0), Double(0.0), Infinite(true)},
        {"zero by zero", Double(0.0), Double(0.0), kNaNParts},
        {"by infinity", Double(-1.0), Double(kInfinity), Zero(true)},
        {"infinity by infinity", Double(kInfinity), Double(kInfinity), kNaNParts},
        {"infinity by a number", Double(kInfinity), Double(2.0), Infinite()},
        {"NaN", Double(1.0), Double(kNaN), kNaNParts},
    };
    const WorkingPrecisionScope scope;
    for (const BinaryCase& c : kCases) {
        EXPECT_EQ(PartsOf(Value<Real>(c.a) / Value<Real>(c.b)), c.expected) << c.what;
    }
}

TYPED_TEST(WorkingArithmeticTest, AddsRoundingOnceToNearestEven) {
    using Real = TypeParam;
    constexpr BinaryCase kCases[] = {
        {"2^64 + 1, a tie, stays at the even 2^64", Parts(1, 64), Double(1.0), Finite(kOne, 64)},
        {"2^64 + 2 + 1, a tie, goes up to the even 2^64 + 4", Parts(kOne + 1, 1), Double(1.0),
         Finite(kOne + 2, 64)},
        {"1 - 2^-70 is nearest to 1", Double(1.0), Parts(1, -70, true), Finite(kOne, 0)},
        {"1 - 3 * 2^-66 is nearest to 1 - 2^-64", Double(1.0), Parts(3, -66, true),
         Finite(0xFFFFFFFFFFFFFFFF, -1)},
        {"1 - 2^-65, a tie, goes to the even 1", Double(1.0), Parts(1, -65, true), Finite(kOne, 0)},
        {"1 - (2^-65 + 2^-128), just below that tie", Double(1.0), Parts(kOne + 1, -128, true),
         Finite(0xFFFFFFFFFFFFFFFF, -1)},
        {"1 - 2^-200, the subtrahend wholly below the sum's bits", Double(1.0),
         Parts(1, -200, true), Finite(kOne, 0)},
        {"1 + 2^-200", Double(1.0), Parts(1, -200), Finite(kOne, 0)},
        {"-3 + 1", Double(-3.0), Double(1.0), Finite(kOne, 1, true)},
        {"a digit added past 2^64, a tie that goes up to the even significand",
         Parts(0xA000000000000001, 1), Double(9.0), Finite(0xA000000000000006, 64)},
        {"x + -x", Double(1.5), Double(-1.5), Zero()},
        {"-0 + -0", Double(-0.0), Double(-0.0), Zero(true)},
        {"-0 + 0", Double(-0.0), Double(0.0), Zero()},
        {"5 + -0", Double(5.0), Double(-0.0), Finite(0xA000000000000000, 2)},
        {"infinity + 1", Double(-kInfinity), Double(1.0), Infinite(true)},
        {"infinity - infinity", Double(kInfinity), Double(-kInfinity), kNaNParts},
        {"NaN", Double(kNaN), Double(1.0), kNaNParts},
    };
    const WorkingPrecisionScope scope;
    for (const BinaryCase& c : kCases) {
        EXPECT_EQ(PartsOf(Value<Real>(c.a) + Value<Real>(c.b)), c.expected) << c.what;
    }
}

TYPED_TEST(WorkingArithmeticTest, NegatesZerosAndInfinitiesToo) {
    using Real = TypeParam;
    const WorkingPrecisionScope scope;
    EXPECT_EQ(PartsOf(-Value<Real>(Double(0.0))), Zero(true));
    EXPECT_EQ(PartsOf(-Value<Real>(Double(-0.0))), Zero());
    EXPECT_EQ(PartsOf(-Value<Real>(Parts(0xFFFFFFFFFFFFFFFF, 0))),
              Finite(0xFFFFFFFFFFFFFFFF, 63, true));
    EXPECT_EQ(PartsOf(-Value<Real>(Double(kInfinity))), Infinite(true));
}

struct ToDoubleCase {
    const char* what;
    Operand from;
    double expected;
};

TYPED_TEST(WorkingArithmeticTest, RoundsToTheNearestDoubleTiesToEven) {
    using Real = TypeParam;
    constexpr double kMax = std::numeric_limits<double>::max();
    constexpr double kMinNormal = std::numeric_limits<double>::min();
    constexpr double kMinSubnormal = std::numeric_limits<double>::denorm_min();
    constexpr ToDoubleCase kCases[] = {
        {"1 + 2^-53, a tie", Parts(kOne + 0x400, -63), 1.0},
        {"1 + 3 * 2^-53, a tie", Parts(kOne + 0xC00, -63), 0x1.0000000000002p+0},
        {"just above a tie", Parts(kOne + 0x401, -63), 0x1.0000000000001p+0},
        {"just below a tie", Parts(kOne + 0x3FF, -63), 1.0},
        {"negative", Parts(kOne + 0xC00, -63, true), -0x1.0000000000002p+0},
        {"the largest double", Parts(0xFFFFFFFFFFFFF800, 960), kMax},
        {"just below the tie with 2^1024", Parts(0xFFFFFFFFFFFFFBFF, 960), kMax},
        {"the tie with 2^1024 overflows", Parts(0xFFFFFFFFFFFFFC00, 960), kInfinity},
        {"2^1024", Parts(1, 1024), kInfinity},
        {"-2^5000", Parts(1, 5000, true), -kInfinity},
        {"2^-1022 - 2^-1076 rounds up to the smallest normal", Parts(0xFFFFFFFFFFFFFC00, -1086),
         kMinNormal},
        {"2^-1022 - 2^-1075, a tie, goes to the even smallest normal",
         Parts(0xFFFFFFFFFFFFF800, -1086), kMinNormal},
        {"a subnormal keeps fewer bits", Parts(0xFFFFFFFFFFFFFFFF, -1100),
         std::bit_cast<double>(uint64_t{0x0000004000000000})},
        {"2^-1075, a tie, goes to zero", Parts(1, -1075), 0.0},
        {"3 * 2^-1075, a tie, goes to the even 2 * 2^-1074", Parts(3, -1075), 2 * kMinSubnormal},
        {"just above 2^-1075", Parts(kOne + 1, -1138), kMinSubnormal},
        {"-2^-1080", Parts(1, -1080, true), -0.0},
        {"2^-3000", Parts(1, -3000), 0.0},
        {"negative zero", Double(-0.0), -0.0},
        {"infinity", Double(-kInfinity), -kInfinity},
    };
    const WorkingPrecisionScope scope;
    for (const ToDoubleCase& c : kCases) {
        EXPECT_EQ(std::bit_cast<uint64_t>(static_cast<double>(Value<Real>(c.from))),
                  std::bit_cast<uint64_t>(c.expected))
            << c.what;
    }
    EXPECT_TRUE(std::isnan(static_cast<double>(Value<Real>(Double(kNaN)))));
}

struct RoundCase {
    Operand from;
    int32_t expected;
};

TYPED_TEST(WorkingArithmeticTest, RoundsToInt32TiesToEven) {
    using Real = TypeParam;
    constexpr int32_t kIndefinite = std::numeric_limits<int32_t>::min();
    constexpr RoundCase kCases[] = {
        {Double(0.5), 0},
        {Double(1.5), 2},
        {Double(2.5), 2},
        {Double(-0.5), 0},
        {Double(-2.5), -2},
        {Double(0.75), 1},
        {Parts(0xFFFFFFFFFFFFFFFF, -65), 0},  // 1/2 - 2^-65
        {Parts(kOne + 1, -64), 1},            // 1/2 + 2^-64
        {Double(-0.0), 0},
        {Parts(1, -2000), 0},
        {Double(2147483647.0), 2147483647},
        {Double(2147483646.5), 2147483646},
        {Double(-2147483646.5), -2147483646},
        {Double(-2147483648.0), kIndefinite},  // in range: -2^31 is the indefinite's value
        {Double(-2147483648.5), kIndefinite},  // a tie that goes to -2^31
        {Double(2147483647.5), kIndefinite},   // rounds to 2^31
        {Double(-2147483649.0), kIndefinite},
        {Double(1e10), kIndefinite},
        {Double(kInfinity), kIndefinite},
        {Double(-kInfinity), kIndefinite},
        {Double(kNaN), kIndefinite},
    };
    const WorkingPrecisionScope scope;
    for (const RoundCase& c : kCases) {
        const Real value = Value<Real>(c.from);
        EXPECT_EQ(RoundToInt32(value), c.expected) << PartsOf(value);
    }
}

// EA's steps on readings: the product by 10 is not rounded to a double first, so the
// reading of 12.35, a little below it, stays below 123.5, and that of 123.45 above 1234.5.
TYPED_TEST(WorkingArithmeticTest, TenfoldReadingsRoundInTheWorkingPrecision) {
    using Real = TypeParam;
    constexpr RoundCase kCases[] = {
        {Double(12.35), 123}, {Double(123.45), 1235}, {Double(3276.8), 32768},
        {Double(1.25), 12},   {Double(-0.05), -1},
    };
    const WorkingPrecisionScope scope;
    for (const RoundCase& c : kCases) {
        EXPECT_EQ(RoundToInt32(Value<Real>(c.from) * Real(10)), c.expected) << c.from.value;
    }
}

}  // namespace
}  // namespace pesecom
