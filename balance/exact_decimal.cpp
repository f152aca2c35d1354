#include "balance/exact_decimal.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "platform/uint128.h"

namespace pesecom {
namespace {

// Up to 10^27 = 5^27 * 2^27, with 5^27 below 2^63, the working precision forms the power of
// ten exactly, so its division rounds only once. Dividing by 10^scale is then dividing by
// 5^scale, a 64-bit integer, and scaling by 2^-scale, which is exact.
constexpr std::size_t kMaxScale = 27;

constexpr std::array<uint64_t, kMaxScale + 1> kPowersOfFive = [] {
    std::array<uint64_t, kMaxScale + 1> powers{};
    powers[0] = 1;
    for (std::size_t i = 1; i < powers.size(); ++i) {
        powers[i] = powers[i - 1] * 5;
    }
    return powers;
}();

constexpr int kSignificandBits = 64;
constexpr int kDoubleBits = 53;
constexpr int kDoubleExponentBias = 1023;
constexpr uint64_t kSignBit = uint64_t{1} << 63;

// The bits of integer / 10^scale, for an integer from 1 to 10^19 - 1, rounded to the 64-bit
// significand and then to a double.
uint64_t RoundedQuotientBits(uint64_t integer, std::size_t scale) {
    const uint64_t divisor = kPowersOfFive[scale];
    const int integer_shift = std::countl_zero(integer);
    const int divisor_shift = std::countl_zero(divisor);
    const uint64_t numerator = integer << integer_shift;
    const uint64_t denominator = divisor << divisor_shift;

    // numerator / denominator lies between 1/2 and 2: with 63 or 64 more bits its integer
    // part has exactly 64.
    const int fraction_bits = numerator >= denominator ? 63 : 64;
    const Uint128Division quotient = DivideBy(Uint128{numerator} << fraction_bits, denominator);
    uint64_t significand = quotient.quotient.Low();
    const uint64_t remainder = quotient.remainder;
    // integer / 10^scale is significand * 2^exponent, the significand cut to 64 bits.
    int exponent = divisor_shift - integer_shift - fraction_bits - static_cast<int>(scale);

    // To the 64-bit significand, nearest. Neither a tie nor a carry out of the 64 bits can
    // occur, so neither is handled. At a tie, integer / 5^scale would be an odd number of 65
    // bits times a power of two, and the integer would have that odd number times 5^scale as
    // its odd part: more than 64 bits. A carry needs integer / 5^scale below a power of two p
    // by less than 2^-65 of p; but the integer differs from p * 5^scale by at least 1 when p
    // is whole, over 2^-64 of it, and by at least p when p is a fraction, 1 / 5^scale of it.
    if (remainder > denominator - remainder) {
        ++significand;
    }

    // To the double, ties to even. Here the dropped bits can be exactly half.
    constexpr int kDroppedBits = kSignificandBits - kDoubleBits;
    constexpr uint64_t kHalf = uint64_t{1} << (kDroppedBits - 1);
    const uint64_t dropped = significand & ((uint64_t{1} << kDroppedBits) - 1);
    uint64_t mantissa = significand >> kDroppedBits;
    exponent += kDroppedBits;
    if (dropped > kHalf || (dropped == kHalf && (mantissa & 1) != 0)) {
        ++mantissa;
        if (mantissa == uint64_t{1} << kDoubleBits) {
            mantissa >>= 1;
            ++exponent;
        }
    }

    // Between 10^-27 and 10^19 the double is normal: its leading bit is implicit and its
    // exponent field is the exponent of that bit, biased.
    constexpr uint64_t kFractionMask = (uint64_t{1} << (kDoubleBits - 1)) - 1;
    const int biased_exponent = exponent + (kDoubleBits - 1) + kDoubleExponentBias;
    const auto biased = static_cast<uint64_t>(biased_exponent);
    return (biased << (kDoubleBits - 1)) | (mantissa & kFractionMask);
}

}  // namespace

std::optional<double> DecodeExactDecimal(const ParsedNumber& number) {
    const std::size_t scale = number.fraction_digits.size();
    if (!number.converts || number.digits_past_exact != 0 || scale > kMaxScale) {
        return std::nullopt;
    }
    // Zero divided by any power stays zero, and the negation gives it its sign.
    const uint64_t magnitude =
        number.exact_integer == 0 ? 0 : RoundedQuotientBits(number.exact_integer, scale);
    return std::bit_cast<double>(number.negative ? magnitude | kSignBit : magnitude);
}

}  // namespace pesecom
