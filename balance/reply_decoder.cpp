#include "balance/reply_decoder.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "balance/exact_decimal.h"
#include "balance/parsed_number.h"

namespace pesecom {
namespace {

// The conversion is written once for any arithmetic of the working precision (Real):
// Extended, and for comparisons long double on x87 and SoftExtended on every target.

template <typename Real>
constexpr std::array<Real, 8> kSmallPowers = {
    Real(1),     Real(10),     Real(100),     Real(1000),
    Real(10000), Real(100000), Real(1000000), Real(10000000),
};

// significand × 2^exponent, exact in the working precision: each step doubles or halves.
template <typename Real>
constexpr Real TimesPowerOfTwo(uint64_t significand, int exponent) {
    Real value(significand);
    for (; exponent > 0; --exponent) {
        value = value * Real(2);
    }
    for (; exponent < 0; ++exponent) {
        value = value / Real(2);
    }
    return value;
}

// The values nearest to 1e8, 1e16, 1e32, 1e64 and 1e128 with a 64-bit significand, each
// written as that significand times a power of two: a decimal literal may be rounded to
// either neighbour, and these must be the nearest.
template <typename Real>
constexpr std::array<Real, 5> kLargePowers = {
    TimesPowerOfTwo<Real>(0xbebc200000000000, -37),  // 1e8, exact
    TimesPowerOfTwo<Real>(0x8e1bc9bf04000000, -10),  // 1e16, exact
    TimesPowerOfTwo<Real>(0x9dc5ada82b70b59e, 43),   // 1e32
    TimesPowerOfTwo<Real>(0xc2781f49ffcfa6d5, 149),  // 1e64
    TimesPowerOfTwo<Real>(0x93ba47c980e98ce0, 362),  // 1e128
};

constexpr bool IsKept(char c) {
    const auto code = static_cast<unsigned char>(c);
    return code >= 0x2E && code <= 0x39;
}

// Every integer below 2^64 is exact in the 64-bit significand. Converting one of 2^63 or
// more adds 2^64 to it read as a signed integer, an addition that is exact only in the
// working precision; pinning the integer keeps it after the scope has set that.
template <typename Real>
Real ToWorkingPrecision(uint64_t integer) {
    PinValue(integer);
    return static_cast<Real>(integer);
}

// Continues value with each of digits: value times 10, then plus the digit, each rounded
// to the working precision.
template <typename Real>
void AppendDigits(Real& value, std::string_view digits) {
    for (const char digit : digits) {
        value = value * Real(10);
        value = value + static_cast<Real>(digit - '0');
    }
}

// The integer that the digits before and after the point form, built digit by digit as
// above. The parse has already formed the first of them in an exact integer, which gives
// the same value as those steps without the cost of the floating-point unit; only the
// digits past it, from the twentieth significant one on, run in the working precision.
template <typename Real>
Real IntegerOfDigits(const ParsedNumber& number) {
    Real value = ToWorkingPrecision<Real>(number.exact_integer);
    const std::size_t exact_digits = number.Digits() - number.digits_past_exact;
    const std::size_t exact_integer_digits = std::min(exact_digits, number.integer_digits.size());
    AppendDigits(value, number.integer_digits.substr(exact_integer_digits));
    AppendDigits(value, number.fraction_digits.substr(exact_digits - exact_integer_digits));
    return value;
}

// 10^scale for a scale of at most 254 (a text of 255 characters, one of them the point),
// so scale / 8 needs no more bits than there are large powers.
template <typename Real>
Real PowerOfTen(std::size_t scale) {
    Real power = kSmallPowers<Real>[scale % 8];
    PinValue(power);
    std::size_t high_bits = scale / 8;
    for (std::size_t j = 0; high_bits != 0; ++j, high_bits >>= 1) {
        if ((high_bits & 1) != 0) {
            power = power * kLargePowers<Real>[j];
        }
    }
    return power;
}

// The value of a parsed number, for a caller that holds the working precision: the
// integer of its digits, divided by 10^scale when it has digits after the point, and
// negated after a '-'. The arithmetic is kept inside the caller's scope by its data: the
// value starts from a pinned integer and the power from a pinned constant, which no
// operation can read before the scope has set the working precision. The asm statements
// keep their order, so inlining cannot undo this.
template <typename Real>
Conversion<Real> ConvertInWorkingPrecision(const ParsedNumber& number) {
    if (!number.converts) {
        return {};
    }
    Real value = IntegerOfDigits<Real>(number);
    const std::size_t scale = number.fraction_digits.size();
    if (scale > 0) {
        value = value / PowerOfTen<Real>(scale);
    }
    if (number.negative) {
        value = -value;
    }
    return {value, true};
}

// The result is pinned before the caller's scope hands back the caller's mode.
template <typename Real>
double RoundInWorkingPrecision(Real value) {
    double result = static_cast<double>(value);
    PinValue(result);
    return result;
}

}  // namespace

// The kept characters are written back over the reply itself: emptying it keeps its
// characters, and each kept one lands at or before the place it is read from.
void FilterReply(ReplyText& reply) {
    if (reply.Empty()) {
        return;
    }
    const std::string_view chars = reply.View();
    reply.Clear();
    reply.Append(chars[0]);
    for (char c : chars.substr(1)) {
        if (IsKept(c)) {
            reply.Append(c);
        }
    }
}

// The text is parsed before the scope: reading it needs no floating-point unit. The result
// is pinned before the scope hands the caller's mode back.
template <typename Real>
Conversion<Real> TextToRealIn(const ReplyText& text) {
    const ParsedNumber number = ParseNumber(text.View());
    const WorkingPrecisionScope scope;
    Conversion<Real> conversion = ConvertInWorkingPrecision<Real>(number);
    PinValue(conversion.value);
    return conversion;
}

// The value comes from the caller, so it is pinned before it is rounded.
template <typename Real>
double RoundToDoubleIn(Real value) {
    const WorkingPrecisionScope scope;
    PinValue(value);
    return RoundInWorkingPrecision(value);
}

template Conversion<SoftExtended> TextToRealIn<SoftExtended>(const ReplyText& text);
template double RoundToDoubleIn<SoftExtended>(SoftExtended value);
#if PESECOM_X87_WORKING_PRECISION
template Conversion<long double> TextToRealIn<long double>(const ReplyText& text);
template double RoundToDoubleIn<long double>(long double value);
#endif

Conversion<Extended> TextToReal(const ReplyText& text) {
    return TextToRealIn<Extended>(text);
}

double RoundToDouble(Extended value) {
    return RoundToDoubleIn(value);
}

// A short decimal is decoded in integers, without the floating-point unit, so it needs no
// working precision; the flags are still cleared, as the scope would clear them.
double DecodeReply(ReplyText& reply) {
    FilterReply(reply);
    const ParsedNumber number = ParseNumber(reply.View());
    if (const std::optional<double> grams = DecodeExactDecimal(number)) {
        ClearPendingFlags();
        return *grams;
    }
    const WorkingPrecisionScope scope;
    return RoundInWorkingPrecision(ConvertInWorkingPrecision<Extended>(number).value);
}

}  // namespace pesecom
