// The 128-bit integer of two 64-bit halves: known products and quotients worked out with
// arbitrary-precision integers, carries and borrows across the halves, shifts across and
// beyond them, and, on random operands, quotients that undo products.
#include "platform/uint128.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>

namespace pesecom {

void PrintTo(Uint128 value, std::ostream* out) {
    *out << std::hex << "0x" << value.High() << "'" << value.Low() << std::dec;
}

namespace {

constexpr uint64_t kAllOnes = ~uint64_t{0};

struct ProductCase {
    uint64_t a;
    uint64_t b;
    Uint128 product;
};

TEST(Uint128Test, FullProductsMatchKnownValues) {
    const ProductCase cases[] = {
        {kAllOnes, kAllOnes, {0xfffffffffffffffe, 0x1}},
        {0xffffffff, 0xffffffff, {0x0, 0xfffffffe00000001}},
        {0x100000000, 0x100000000, {0x1, 0x0}},
        {0x8000000000000000, 2, {0x1, 0x0}},
        {0x9dc5ada82b70b59e, 0xc2781f49ffcfa6d5, {0x77d9d58b62cd8a51, 0x4986da30774d9076}},
        {0x0123456789abcdef, 0xfedcba9876543210, {0x0121fa00ad77d742, 0x2236d88fe5618cf0}},
        {7, 0, {0, 0}},
    };
    for (const ProductCase& c : cases) {
        EXPECT_EQ(FullProduct(c.a, c.b), c.product) << std::hex << c.a << " * " << c.b;
        EXPECT_EQ(FullProduct(c.b, c.a), c.product) << std::hex << c.b << " * " << c.a;
    }
}

struct DivisionCase {
    Uint128 dividend;
    uint64_t divisor;
    Uint128 quotient;
    uint64_t remainder;
};

TEST(Uint128Test, QuotientsMatchKnownValues) {
    const DivisionCase cases[] = {
        {{kAllOnes, kAllOnes}, kAllOnes, {0x1, 0x1}, 0},
        {{kAllOnes, kAllOnes}, 1, {kAllOnes, kAllOnes}, 0},
        {{kAllOnes, kAllOnes}, 0xffffffff, {0x100000001, 0x100000001}, 0},
        {{0x8000000000000000, 0}, 0x8000000000000001, {0, 0xfffffffffffffffe}, 2},
        {{0x7fffffffffffffff, kAllOnes}, 0x8000000000000000, {0, kAllOnes}, 0x7fffffffffffffff},
        {{0x3039, 0x1a85}, 0x100000001, {0, 0x3038ffffcfc7}, 0x4abe},
        {{0xffffffff00000000, 0}, 0xffffffff00000001, {0, 0xfffffffffffffffe}, 0xfffffffe00000002},
        // Divisors whose high half alone makes the first, the second or both estimated
        // 32-bit digits two too large.
        {{0x1a5356b5d85328b6, 0xe927db486f62e63a},
         0xa8b09a93ffffff10,
         {0, 0x27f378afb71b1f34},
         0x9d35adf418d026fa},
        {{0x7d1e2afffb4dbafd, 0x2a156e4708427a40},
         0x8264e491fffffc25,
         {0, 0xf5a426833f3f6000},
         0x36512a4be1999a40},
        {{0x7ed4d57b1e2feb89, 0x7311d8a3c2ce6f44},
         0x9027c4d1fffffd1c,
         {0, 0xe13c2aedc6a60d95},
         0x8cadb7bbfacdb1f8},
        // A divisor of fewer bits, shifted before the division.
        {{0x18072e8c35bf992d, 0x0741c7a87ce42c82},
         0x3,
         {0x080264d9673fddb9, 0xad15ed3829a1642b},
         1},
    };
    for (const DivisionCase& c : cases) {
        const Uint128Division division = DivideBy(c.dividend, c.divisor);
        EXPECT_EQ(division.quotient, c.quotient) << std::hex << "divisor " << c.divisor;
        EXPECT_EQ(division.remainder, c.remainder) << std::hex << "divisor " << c.divisor;
    }
}

TEST(Uint128Test, AdditionAndSubtractionCarryAcrossTheHalvesAndWrap) {
    EXPECT_EQ(Uint128(0, kAllOnes) + Uint128(1), Uint128(1, 0));
    EXPECT_EQ(Uint128(1, 0) - Uint128(1), Uint128(0, kAllOnes));
    EXPECT_EQ(Uint128(kAllOnes, kAllOnes) + Uint128(1), Uint128());
    EXPECT_EQ(Uint128() - Uint128(1), Uint128(kAllOnes, kAllOnes));
    EXPECT_EQ(Uint128(0x5, 0x8000000000000000) + Uint128(0x6, 0x8000000000000001),
              Uint128(0xc, 0x1));
    EXPECT_EQ(Uint128(0xc, 0x1) - Uint128(0x6, 0x8000000000000001),
              Uint128(0x5, 0x8000000000000000));
}

TEST(Uint128Test, ShiftsCrossAndPassTheHalves) {
    const Uint128 value(0x0123456789abcdef, 0xfedcba9876543210);
    EXPECT_EQ(value << 0, value);
    EXPECT_EQ(value >> 0, value);
    EXPECT_EQ(value << 4, Uint128(0x123456789abcdeff, 0xedcba98765432100));
    EXPECT_EQ(value >> 4, Uint128(0x00123456789abcde, 0xffedcba987654321));
    EXPECT_EQ(value << 64, Uint128(0xfedcba9876543210, 0));
    EXPECT_EQ(value >> 64, Uint128(0x0123456789abcdef));
    EXPECT_EQ(value << 68, Uint128(0xedcba98765432100, 0));
    EXPECT_EQ(value >> 68, Uint128(0x00123456789abcde));
    EXPECT_EQ(Uint128(1) << 127, Uint128(0x8000000000000000, 0));
    EXPECT_EQ(Uint128(0x8000000000000000, 0) >> 127, Uint128(1));
    EXPECT_EQ(Uint128(kAllOnes) << 63, Uint128(0x7fffffffffffffff, 0x8000000000000000));
    EXPECT_EQ(value << 128, Uint128());
    EXPECT_EQ(value >> 128, Uint128());
}

TEST(Uint128Test, ComparisonsAndBitWidthsGoByTheHighHalfFirst) {
    EXPECT_LT(Uint128(0, kAllOnes), Uint128(1, 0));
    EXPECT_GT(Uint128(1, 0), Uint128(0, kAllOnes));
    EXPECT_LT(Uint128(1, 1), Uint128(1, 2));
    EXPECT_NE(Uint128(1, 0), Uint128(0, 1));
    EXPECT_EQ(Uint128(1, 0) & Uint128(3, 1), Uint128(1, 0));
    EXPECT_EQ(Uint128(1, 0) | Uint128(2, 1), Uint128(3, 1));

    EXPECT_EQ(BitWidth(Uint128()), 0);
    EXPECT_EQ(BitWidth(Uint128(1)), 1);
    EXPECT_EQ(BitWidth(Uint128(kAllOnes)), 64);
    EXPECT_EQ(BitWidth(Uint128(1, 0)), 65);
    EXPECT_EQ(BitWidth(Uint128(kAllOnes, kAllOnes)), 128);
}

// Operands of every width, most of them with their top bit set or close to a power of two,
// where carries and estimated digits go wrong.
uint64_t RandomOperand(std::mt19937_64& engine) {
    const int width = std::uniform_int_distribution<int>(1, 64)(engine);
    uint64_t value = width == 64 ? engine() : engine() & ((uint64_t{1} << width) - 1);
    switch (std::uniform_int_distribution<int>(0, 3)(engine)) {
        case 0:
            value |= uint64_t{1} << 63;
            break;
        case 1:
            value |= 0xffffffff;
            break;
        default:
            break;
    }
    return value;
}

uint64_t RandomDivisor(std::mt19937_64& engine) {
    const uint64_t divisor = RandomOperand(engine);
    return divisor != 0 ? divisor : 1;
}

TEST(Uint128Test, QuotientsOfRandomProductsGiveTheFactorAndTheAddedRemainder) {
    std::mt19937_64 engine(20261223);
    for (int i = 0; i < 200000; ++i) {
        const uint64_t factor = RandomOperand(engine);
        const uint64_t divisor = RandomDivisor(engine);
        const uint64_t remainder = engine() % divisor;
        const Uint128 product = FullProduct(factor, divisor);
        ASSERT_EQ(product.Low(), factor * divisor) << std::hex << factor << " * " << divisor;
        const Uint128Division division = DivideBy(product + Uint128(remainder), divisor);
        ASSERT_EQ(division.quotient, Uint128(factor)) << std::hex << factor << " * " << divisor;
        ASSERT_EQ(division.remainder, remainder) << std::hex << factor << " * " << divisor;
    }
}

// A quotient of two halves: its high half times the divisor, shifted, plus its low half
// times the divisor, plus the remainder, gives the dividend back.
TEST(Uint128Test, RandomQuotientsTimesTheDivisorPlusTheRemainderGiveTheDividend) {
    std::mt19937_64 engine(17);
    for (int i = 0; i < 200000; ++i) {
        const Uint128 dividend(RandomOperand(engine), RandomOperand(engine));
        const uint64_t divisor = RandomDivisor(engine);
        const Uint128Division division = DivideBy(dividend, divisor);
        ASSERT_LT(division.remainder, divisor);
        const Uint128 high_part = FullProduct(division.quotient.High(), divisor);
        ASSERT_EQ(high_part.High(), 0u) << "the quotient times the divisor passes 2^128";
        const Uint128 back = (high_part << 64) + FullProduct(division.quotient.Low(), divisor) +
                             Uint128(division.remainder);
        ASSERT_EQ(back, dividend) << std::hex << "divisor " << divisor;
    }
}

}  // namespace
}  // namespace pesecom
