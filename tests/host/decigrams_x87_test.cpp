// EA's grams to decigrams in SoftExtended against the x87 unit, by the same code, on
// random doubles of every class: the integers must be the same.
#include "host/decigrams.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "platform/soft_extended.h"

#if !PESECOM_X87_WORKING_PRECISION
#error "these tests compare SoftExtended with the x87 unit"
#endif

namespace pesecom {
namespace {

void ExpectSameDecigrams(double grams) {
    EXPECT_EQ(DecigramsOf<SoftExtended>(grams), DecigramsOf<long double>(grams)) << grams;
}

TEST(DecigramsX87Test, SpecialDoublesGiveTheSameDecigrams) {
    using Limits = std::numeric_limits<double>;
    for (double grams : {0.0,
                         -0.0,
                         Limits::infinity(),
                         -Limits::infinity(),
                         Limits::quiet_NaN(),
                         -Limits::quiet_NaN(),
                         Limits::signaling_NaN(),
                         Limits::denorm_min(),
                         -Limits::min(),
                         Limits::max(),
                         -Limits::max(),
                         12.35,
                         123.45,
                         3276.8,
                         1.25,
                         -0.05,
                         777.0,
                         214748364.75,
                         214748364.8,
                         -214748364.8,
                         -214748364.85,
                         0.05,
                         0.15}) {
        ExpectSameDecigrams(grams);
    }
}

// Doubles from random bit patterns, which bring every class (normal, subnormal, zero,
// infinity, NaN) and every magnitude; readings of a few decimals, most of them next to
// a half decigram; and products near the ends of the 32-bit range.
TEST(DecigramsX87Test, RandomDoublesGiveTheSameDecigrams) {
    constexpr int kDoubles = 10000000;
    std::mt19937_64 engine(0xDEC1);
    std::uniform_int_distribution<int64_t> decimals(-99999999, 99999999);
    std::uniform_int_distribution<int> places(0, 6);
    std::uniform_real_distribution<double> near_limit(-1.0, 1.0);
    constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
    for (int i = 0; i < kDoubles; ++i) {
        double grams = 0.0;
        switch (i % 4) {
            case 0: {
                uint64_t bits = engine();
                // One pattern in 64 with the largest exponent field, so that infinities
                // and NaNs are many; another in 64 with the smallest, for subnormals.
                if ((bits & 0x3F) == 0) {
                    bits |= uint64_t{0x7FF} << 52;
                } else if ((bits & 0x3F) == 1) {
                    bits &= ~(uint64_t{0x7FF} << 52);
                }
                grams = std::bit_cast<double>(bits);
                break;
            }
            case 1:
                grams = static_cast<double>(decimals(engine)) / kPowersOfTen[places(engine)];
                break;
            case 2:
                grams = (static_cast<double>(decimals(engine)) + 0.5) / 10.0;
                break;
            default:
                grams = std::ldexp(1.0, 31) / 10.0 * (1.0 + near_limit(engine) * 1e-9) *
                        (engine() % 2 == 0 ? 1.0 : -1.0);
                break;
        }
        ASSERT_EQ(DecigramsOf<SoftExtended>(grams), DecigramsOf<long double>(grams))
            << std::hexfloat << grams;
    }
}

}  // namespace
}  // namespace pesecom
