#include "balance/reply_decoder.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "balance/exact_decimal.h"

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

constexpr bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The integer that the digits before and after the point form, built as the conversion
// builds it: for each digit, the value times 10, then plus the digit, each rounded to the
// working precision. The first 19 digits form an integer below 10^19 < 2^64, exact in the
// 64-bit significand, as is every step on the way; those steps are done in an integer,
// which gives the same value without the cost of the floating-point unit. From the
// twentieth digit on the steps round, and run in the working precision.
template <typename Real>
class DigitAccumulator {
  public:
    // Appends the digits from text[pos] on; returns how many it read.
    std::size_t Read(std::string_view text, std::size_t& pos) {
        const std::size_t start = pos;
        for (; pos < text.size() && IsDigit(text[pos]) && count_ < kExactDigits; ++pos) {
            exact_ = exact_ * 10 + static_cast<uint64_t>(text[pos] - '0');
            ++count_;
        }
        for (; pos < text.size() && IsDigit(text[pos]); ++pos) {
            if (count_ == kExactDigits) {
                rounded_ = ToWorkingPrecision(exact_);
            }
            rounded_ = rounded_ * Real(10);
            rounded_ = rounded_ + static_cast<Real>(text[pos] - '0');
            ++count_;
        }
        return pos - start;
    }

    [[nodiscard]] Real Value() const {
        return count_ <= kExactDigits ? ToWorkingPrecision(exact_) : rounded_;
    }

  private:
    static constexpr std::size_t kExactDigits = 19;

    // Every integer below 2^64 is exact in the 64-bit significand. Converting one of 2^63
    // or more adds 2^64 to it read as a signed integer, an addition that is exact only in
    // the working precision; pinning the integer keeps it after the scope has set that.
    static Real ToWorkingPrecision(uint64_t integer) {
        PinValue(integer);
        return static_cast<Real>(integer);
    }

    uint64_t exact_ = 0;
    std::size_t count_ = 0;
    Real rounded_{};
};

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

// Steps 2 to 10 of the conversion, for a caller that holds the working precision. The
// arithmetic is kept inside the caller's scope by its data: the value starts from a pinned
// integer and the power from a pinned constant, which no operation can read before the
// scope has set the working precision. The asm statements keep their order, so inlining
// cannot undo this.
template <typename Real>
Real ConvertInWorkingPrecision(std::string_view chars, bool& converted) {
    converted = false;

    std::size_t pos = 0;
    while (pos < chars.size() && chars[pos] == ' ') {
        ++pos;
    }
    if (pos == chars.size()) {
        return Real{};
    }

    const bool negative = chars[pos] == '-';
    if (negative || chars[pos] == '+') {
        ++pos;
    }

    DigitAccumulator<Real> digits;
    const std::size_t number_start = pos;
    digits.Read(chars, pos);
    std::size_t scale = 0;
    if (pos < chars.size() && chars[pos] == '.') {
        ++pos;
        scale = digits.Read(chars, pos);
    }
    if (pos == number_start) {
        return Real{};
    }

    Real value = digits.Value();
    if (scale > 0) {
        value = value / PowerOfTen<Real>(scale);
    }
    if (negative) {
        value = -value;
    }
    if (pos != chars.size()) {
        return Real{};
    }

    converted = true;
    return value;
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

// The result is pinned before the scope hands the caller's mode back.
template <typename Real>
Real TextToRealIn(const ReplyText& text, bool& converted) {
    const WorkingPrecisionScope scope;
    Real value = ConvertInWorkingPrecision<Real>(text.View(), converted);
    PinValue(value);
    return value;
}

// The value comes from the caller, so it is pinned before it is rounded.
template <typename Real>
double RoundToDoubleIn(Real value) {
    const WorkingPrecisionScope scope;
    PinValue(value);
    return RoundInWorkingPrecision(value);
}

template SoftExtended TextToRealIn<SoftExtended>(const ReplyText& text, bool& converted);
template double RoundToDoubleIn<SoftExtended>(SoftExtended value);
#if PESECOM_X87_WORKING_PRECISION
template long double TextToRealIn<long double>(const ReplyText& text, bool& converted);
template double RoundToDoubleIn<long double>(long double value);
#endif

Extended TextToReal(const ReplyText& text, bool& converted) {
    return TextToRealIn<Extended>(text, converted);
}

double RoundToDouble(Extended value) {
    return RoundToDoubleIn(value);
}

// A short decimal is decoded in integers, without the floating-point unit, so it needs no
// working precision; the flags are still cleared, as the scope would clear them.
double DecodeReply(ReplyText& reply) {
    FilterReply(reply);
    if (const std::optional<double> grams = DecodeExactDecimal(reply.View())) {
        ClearPendingFlags();
        return *grams;
    }
    const WorkingPrecisionScope scope;
    bool converted = false;
    return RoundInWorkingPrecision(ConvertInWorkingPrecision<Extended>(reply.View(), converted));
}

}  // namespace pesecom
