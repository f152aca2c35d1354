/*
 * Generates short decimal texts, of twenty significant digits at most, that are hard to round. A
 * text starts as an integer and a scale, its number of decimals, so its value is integer /
 * 10^scale; Spell() then varies sign, leading zeros and point without changing those digits.
 * Random() mixes general and boundary integers, NearHalfway() solves a congruence for values
 * beside a rounding tie, and DoubleTie() builds exact ties. The last two draw again when a choice
 * has no solution or grows too large.
 */
#include "tests/support/short_text_generator.h"

#include <algorithm>
#include <string_view>

#include "platform/uint128.h"

namespace pesecom::test {
namespace {

constexpr uint64_t kTenToThe19 = 10'000'000'000'000'000'000ULL;
// 5^27, about 7.45 × 10^18, still fits in 64 bits, even signed ones; 5^28 does not. 10^27 is 5^27
// times a power of two, so a 64-bit significand holds it exactly.
constexpr std::size_t kLongestExactScale = 27;

// Does not check for overflow: the largest powers asked of it are 10^19 and 5^27, and both fit.
uint64_t Power(uint64_t base, std::size_t exponent) {
    uint64_t power = 1;
    for (std::size_t i = 0; i < exponent; ++i) {
        power *= base;
    }
    return power;
}

uint64_t MultiplyModulo(uint64_t a, uint64_t b, uint64_t modulus) {
    return DivideBy(FullProduct(a, b), modulus).remainder;
}

Uint128 Offset(Uint128 value, int64_t offset) {
    return offset >= 0 ? value + Uint128{static_cast<uint64_t>(offset)}
                       : value - Uint128{static_cast<uint64_t>(-offset)};
}

}  // namespace

ShortText ShortTextGenerator::Random() {
    const std::size_t scale = Uniform(0, kLongestExactScale + 1);
    if (Uniform(0, 19) == 0) {
        // Twenty significant digits: one more after an integer of nineteen.
        const uint64_t integer = Uniform64(kTenToThe19 / 10, kTenToThe19 - 1);
        return {Spell(integer, scale) + static_cast<char>('0' + Uniform(0, 9)), false};
    }
    const std::size_t digits = Uniform(1, 19);
    uint64_t integer = 0;
    switch (Uniform(0, 3)) {
        case 0:
            integer = Power(10, digits) - 1;
            break;
        case 1:
            // One below, at or one above a power of two; the largest, 2^63 + 1, is still below
            // 10^19.
            integer = (uint64_t{1} << Uniform(0, 63)) - 1 + Uniform(0, 2);
            break;
        default:
            integer = Uniform64(digits == 1 ? 0 : Power(10, digits - 1), Power(10, digits) - 1);
            break;
    }
    return {Spell(integer, scale), scale <= kLongestExactScale};
}

// Looks for integer * 2^shift = odd * 5^scale + offset, where odd has point_bits bits. The value
// is then (odd + offset / 5^scale) / 2^(shift + scale), and odd, one bit too long for a
// significand of point_bits - 1 bits, is the tie it lies beside. With scale 1, shift 1 and offset
// 1, integer 3 gives odd 1: 0.3 = 1.2 / 4. point_bits may be at most 65, or 5^27 << point_bits
// would overflow 128 bits.
std::string ShortTextGenerator::NearHalfway(int point_bits, bool aim_at_double_tie) {
    for (;;) {
        // With an offset of at most 8191 either way, a scale of 8 or more (5^8 = 390,625) keeps
        // the value within about 2 % of a unit from the tie.
        const std::size_t scale = Uniform(aim_at_double_tie ? 8 : 1, kLongestExactScale);
        const uint64_t power = Power(5, scale);
        // Gives -5, -3, -1, 1 or 3. An odd offset makes odd come out odd, because integer *
        // 2^shift is even and 5^scale is odd.
        int64_t offset = 2 * static_cast<int64_t>(Uniform(0, 4)) - 5;
        if (aim_at_double_tie) {
            // With a shift of 12 or more, odd * 5^scale = -offset modulo 2^12. The
            // multiple of 2^12 added varies the next bit of odd apart from the sign.
            const uint64_t low_bits = Uniform(0, 1) == 0 ? 0x7FF : 0x801;
            const uint64_t residue = (0x1000 - low_bits * (power % 0x1000) % 0x1000) % 0x1000;
            offset =
                static_cast<int64_t>(residue) + 0x1000 * (static_cast<int64_t>(Uniform(0, 3)) - 2);
        }
        // The smallest shift that brings the smallest odd number's integer below 10^19,
        // or more, for fewer digits.
        int shift = 1;
        const Uint128 lowest_point = Uint128{power} << (point_bits - 1);
        while ((Offset(lowest_point, offset) >> shift) >= Uint128{kTenToThe19}) {
            ++shift;
        }
        shift += static_cast<int>(Uniform(0, 2) == 0 ? Uniform(0, 30) : 0);
        // With a shift past point_bits - 1 the range of integers is narrower than 5^scale and may
        // miss the wanted class altogether.
        if (shift > point_bits - 1 || (aim_at_double_tie && shift < 12)) {
            continue;
        }
        // integer * 2^shift = offset (mod 5^scale) fixes integer modulo 5^scale; the
        // integers of that class whose odd number has point_bits bits lie in [low, high].
        const uint64_t half_inverse = (power + 1) / 2;
        // % keeps the sign of a negative offset, so the power is added before the second %: -3
        // modulo 25 becomes 22.
        uint64_t base = static_cast<uint64_t>(offset % static_cast<int64_t>(power) +
                                              static_cast<int64_t>(power)) %
                        power;
        for (int i = 0; i < shift; ++i) {
            base = MultiplyModulo(base, half_inverse, power);
        }
        // The low end is rounded up and the high end down, so that both ends keep odd within its
        // point_bits bits.
        const Uint128 low_point =
            (Offset(lowest_point, offset) + (Uint128{1} << shift) - Uint128{1}) >> shift;
        const Uint128 high_point = std::min(
            (Offset(lowest_point << 1, offset) - Uint128{1}) >> shift, Uint128{kTenToThe19 - 1});
        if (low_point > high_point) {
            continue;
        }
        // Below 10^19 from here on, so the sums below stay under 2^64.
        const uint64_t low = low_point.Low();
        const uint64_t high = high_point.Low();
        if (high < base) {
            continue;
        }
        // The first and last multiples to add to base. With base 3, power 5 and the range 10 to 20
        // they are 2 and 3, for the integers 13 and 18.
        const uint64_t first = low <= base ? 0 : (low - base + power - 1) / power;
        const uint64_t last = (high - base) / power;
        if (first > last) {
            continue;
        }
        const uint64_t steps = last - first;
        // The ends of the range put the point next to a power of two.
        const uint64_t step =
            Uniform(0, 3) == 0 ? (Uniform(0, 1) == 0 ? 0 : steps) : Uniform64(0, steps);
        const uint64_t integer = base + (first + step) * power;
        return Spell(integer, scale);
    }
}

std::string ShortTextGenerator::DoubleTie() {
    for (;;) {
        const std::size_t scale = Uniform(0, 4);
        // A 54-bit number with its last bit set lies exactly midway between two neighbouring
        // 53-bit significands. Multiplying by 5^scale and dividing by 10^scale changes only the
        // power of two, so the tie stays exact.
        const uint64_t odd = Uniform64(uint64_t{1} << 53, (uint64_t{1} << 54) - 1) | 1;
        const Uint128 integer = FullProduct(odd, Power(5, scale))
                                << static_cast<int>(Uniform(0, 9));
        if (integer < Uint128{kTenToThe19}) {
            return Spell(integer.Low(), scale);
        }
    }
}

std::string ShortTextGenerator::Spell(uint64_t integer, std::size_t scale) {
    static constexpr std::string_view kFirst[] = {"", "+", "-", " "};
    std::string digits = std::to_string(integer);
    // Zeros fill up the decimals: 5 with scale 3 becomes 005 and is written as .005 or 0.005,
    // perhaps with more zeros in front.
    if (digits.size() < scale) {
        digits.insert(0, scale - digits.size(), '0');
    }
    std::string whole = digits.substr(0, digits.size() - scale);
    if (whole.empty() && Uniform(0, 1) == 0) {
        whole += '0';
    }
    whole.insert(0, Uniform(0, 3) == 0 ? Uniform(1, 3) : 0, '0');
    std::string text(kFirst[Uniform(0, 3)]);
    text += whole;
    // A whole number gets a closing point only now and then; with decimals the point is required.
    if (scale > 0 || Uniform(0, 3) == 0) {
        text += '.';
    }
    text += digits.substr(digits.size() - scale);
    return text;
}

std::size_t ShortTextGenerator::Uniform(std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(engine_);
}

uint64_t ShortTextGenerator::Uniform64(uint64_t low, uint64_t high) {
    return std::uniform_int_distribution<uint64_t>(low, high)(engine_);
}

}  // namespace pesecom::test
