// Short decimals for the integer path (balance/exact_decimal.h): integers of up to 19
// significant digits over 10^scale, most at the edges of its two roundings, and some just
// outside what it decides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace pesecom::test {

struct ShortText {
    std::string text;
    bool in_domain;
};

// Texts for the integer path: integers of up to 19 significant digits over 10^scale, most
// at the edges of the two roundings. Each quotient is integer / 10^scale.
class ShortTextGenerator {
  public:
    // Any integer of 1 to 20 significant digits, often all nines or a power of two and its
    // neighbours, with a scale up to 28; the 20 digits and the scale of 28 lie just outside.
    ShortText Random();

    // A quotient next to a point odd * 2^e whose odd number has point_bits bits: 54 put the
    // point halfway between two doubles, 65 halfway between two 64-bit significands. No
    // quotient lies exactly on a 65-bit point, nor, with a scale of 5 or more, on a 54-bit
    // one; but it lies offset / (2 * 5^scale) units of the rounding away from it, and within
    // 2^-12 of a double's unit the first rounding lands on a 54-bit point and the second
    // decides a tie.
    //
    // The integer is (odd * 5^scale + offset) / 2^shift for a small odd offset, so the
    // quotient is odd / 2^(shift + scale) plus offset / (5^scale * 2^(shift + scale)). Aimed
    // at a tie, the offset also gives the 65-bit odd number the low bits 0x7FF or 0x801, so
    // that one of the two 64-bit significands next to the point is a tie between doubles.
    std::string NearHalfway(int point_bits, bool aim_at_double_tie);

    // A quotient exactly halfway between two doubles: odd * 2^e with a 54-bit odd number,
    // which takes a scale of at most 4.
    std::string DoubleTie();

  private:
    // integer / 10^scale as a filtered text, in one of the spellings that convert alike: a
    // sign or a space first, zeros before the first digit, a point with no digit after it.
    std::string Spell(uint64_t integer, std::size_t scale);

    std::size_t Uniform(std::size_t low, std::size_t high);
    uint64_t Uniform64(uint64_t low, uint64_t high);

    std::mt19937_64 engine_{20250107};
};

}  // namespace pesecom::test
