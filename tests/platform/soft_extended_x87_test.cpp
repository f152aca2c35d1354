// SoftExtended against the x87 unit in its working precision, operation by operation, on
// random operands: every result must have the same bits.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "platform/soft_extended.h"
#include "platform/working_precision.h"
#include "tests/support/extended_parts.h"

#if !PESECOM_X87_WORKING_PRECISION
#error "these tests compare SoftExtended with the x87 unit"
#endif

namespace pesecom {
namespace {

using test::PartsOf;

constexpr int kOperations = 2000000;

// One operand in both arithmetics.
struct Pair {
    SoftExtended soft;
    long double x87 = 0.0L;
};

// Random operands: significands full of random bits, with few bits set (so that exact
// results and ties come up), near a power of two on either side, or a small integer;
// exponents from a range; now and then a zero, an infinity or a NaN.
class OperandGenerator {
  public:
    OperandGenerator(uint64_t seed, int low_exponent, int high_exponent, bool specials)
        : engine_(seed),
          low_exponent_(low_exponent),
          high_exponent_(high_exponent),
          specials_(specials) {}

    Pair Next() {
        const bool negative = Uniform(0, 1) == 0;
        if (specials_ && Uniform(0, 15) == 0) {
            static constexpr double kSpecials[] = {0.0, std::numeric_limits<double>::infinity(),
                                                   std::numeric_limits<double>::quiet_NaN()};
            const double special = kSpecials[Uniform(0, 2)];
            const double value = negative ? -special : special;
            return {SoftExtended(value), static_cast<long double>(value)};
        }
        return Make(negative, Significand(),
                    static_cast<int>(Uniform(low_exponent_, high_exponent_)));
    }

    static Pair Make(bool negative, uint64_t significand, int exponent) {
        const long double magnitude = std::ldexp(static_cast<long double>(significand), exponent);
        return {SoftExtended::FromParts(negative, significand, exponent),
                negative ? -magnitude : magnitude};
    }

    uint64_t Significand() {
        constexpr uint64_t kTop = uint64_t{1} << 63;
        switch (Uniform(0, 3)) {
            case 0:
                return engine_() | kTop;
            case 1: {
                const auto bits = static_cast<int>(Uniform(1, 64));
                return (engine_() | kTop) & (~uint64_t{0} << (64 - bits));
            }
            case 2: {
                const uint64_t offset = Uniform(0, 15);
                return Uniform(0, 1) == 0 ? kTop + offset : ~uint64_t{0} - offset;
            }
            default:
                return Uniform(1, 99);
        }
    }

    uint64_t Uniform(int64_t low, int64_t high) {
        return static_cast<uint64_t>(std::uniform_int_distribution<int64_t>(low, high)(engine_));
    }

  private:
    std::mt19937_64 engine_;
    int low_exponent_;
    int high_exponent_;
    bool specials_;
};

template <typename Operation>
void CompareBinary(uint64_t seed, int low_exponent, int high_exponent, Operation operation) {
    OperandGenerator operands(seed, low_exponent, high_exponent, true);
    const WorkingPrecisionScope scope;
    for (int i = 0; i < kOperations; ++i) {
        Pair a = operands.Next();
        Pair b = operands.Next();
        PinValue(a.x87);
        PinValue(b.x87);
        long double x87 = operation(a.x87, b.x87);
        PinValue(x87);
        ASSERT_EQ(PartsOf(operation(a.soft, b.soft)), PartsOf(x87))
            << PartsOf(a.soft) << " and " << PartsOf(b.soft);
    }
}

TEST(SoftExtendedX87Test, MultipliesAsTheX87UnitDoes) {
    CompareBinary(1, -1100, 1100, [](auto a, auto b) { return a * b; });
}

TEST(SoftExtendedX87Test, DividesAsTheX87UnitDoes) {
    CompareBinary(2, -1100, 1100, [](auto a, auto b) { return a / b; });
}

// Close exponents, so that the operands overlap, cancel and carry.
TEST(SoftExtendedX87Test, AddsAsTheX87UnitDoes) {
    CompareBinary(3, -70, 70, [](auto a, auto b) { return a + b; });
}

TEST(SoftExtendedX87Test, AddsFarApartOperandsAsTheX87UnitDoes) {
    CompareBinary(4, -300, 300, [](auto a, auto b) { return a + b; });
}

// Every double class comes out: normal, subnormal, zero, overflow to infinity.
TEST(SoftExtendedX87Test, RoundsToDoubleAsTheX87UnitDoes) {
    OperandGenerator operands(5, -1150, 1030, true);
    const WorkingPrecisionScope scope;
    for (int i = 0; i < kOperations; ++i) {
        Pair value = operands.Next();
        PinValue(value.x87);
        double x87 = static_cast<double>(value.x87);
        PinValue(x87);
        const double soft = static_cast<double>(value.soft);
        if (std::isnan(x87)) {
            ASSERT_TRUE(std::isnan(soft)) << PartsOf(value.soft);
        } else {
            ASSERT_EQ(std::bit_cast<uint64_t>(soft), std::bit_cast<uint64_t>(x87))
                << PartsOf(value.soft);
        }
    }
}

// Around the integers and the ends of the 32-bit range, where halves and the integer
// indefinite come up.
TEST(SoftExtendedX87Test, RoundsToInt32AsTheX87UnitDoes) {
    OperandGenerator operands(6, -70, -28, true);
    const WorkingPrecisionScope scope;
    for (int i = 0; i < kOperations; ++i) {
        Pair value = operands.Next();
        PinValue(value.x87);
        ASSERT_EQ(RoundToInt32(value.soft), RoundToInt32(value.x87)) << PartsOf(value.soft);
    }
}

}  // namespace
}  // namespace pesecom
