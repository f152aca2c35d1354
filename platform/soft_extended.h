// A working precision computed in integers, for targets whose long double is not the x87
// extended format: a sign, a 64-bit significand with an explicit leading bit and an
// exponent wide enough that no value the library computes overflows or underflows. Each
// operation rounds its exact result once to 64 significant bits, to nearest with ties to
// even, as the x87 unit does in its 64-bit precision, so both give the same bits for
// every value the library meets. It does not depend on the floating-point mode.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <limits>

#include "platform/uint128.h"

namespace pesecom {

class SoftExtended {
  public:
    enum class Kind : uint8_t { Finite, Infinite, NaN };

    // +0.
    constexpr SoftExtended() = default;

    // Exact: every integer of up to 64 bits fits in the significand.
    template <std::integral Integer>
    constexpr explicit SoftExtended(Integer integer)
        : SoftExtended(FromParts(integer < 0, Magnitude(integer), 0)) {}

    // Exact for every double: subnormals, zeros, infinities and NaNs included.
    constexpr explicit SoftExtended(double value) {
        const auto bits = std::bit_cast<uint64_t>(value);
        const bool negative = (bits >> 63) != 0;
        const auto biased = static_cast<int32_t>((bits >> 52) & 0x7FF);
        const uint64_t fraction = bits & kDoubleFractionMask;
        if (biased == 0x7FF) {
            kind_ = fraction != 0 ? Kind::NaN : Kind::Infinite;
            negative_ = negative;
        } else if (biased == 0) {
            *this = FromParts(negative, fraction, kDoubleMinExponent);
        } else {
            *this =
                FromParts(negative, fraction | kDoubleLeadingBit, biased - 1 + kDoubleMinExponent);
        }
    }

    // significand × 2^exponent, exact.
    static constexpr SoftExtended FromParts(bool negative, uint64_t significand, int32_t exponent) {
        SoftExtended value;
        value.negative_ = negative;
        if (significand != 0) {
            const int shift = std::countl_zero(significand);
            value.significand_ = significand << shift;
            value.exponent_ = exponent + 63 - shift;
        }
        return value;
    }

    [[nodiscard]] constexpr Kind Class() const { return kind_; }
    [[nodiscard]] constexpr bool Negative() const { return negative_; }
    [[nodiscard]] constexpr bool IsZero() const {
        return kind_ == Kind::Finite && significand_ == 0;
    }
    // A finite value is Significand() × 2^(Exponent() - 63); the significand's top bit is
    // set unless the value is zero, whose significand and exponent are 0.
    [[nodiscard]] constexpr uint64_t Significand() const { return significand_; }
    [[nodiscard]] constexpr int32_t Exponent() const { return exponent_; }

    friend constexpr SoftExtended operator-(SoftExtended value) {
        value.negative_ = !value.negative_;
        return value;
    }

    friend constexpr SoftExtended operator+(SoftExtended a, SoftExtended b) {
        if (a.kind_ == Kind::NaN || b.kind_ == Kind::NaN) {
            return NaN();
        }
        if (a.kind_ == Kind::Infinite || b.kind_ == Kind::Infinite) {
            if (a.kind_ == b.kind_ && a.negative_ != b.negative_) {
                return NaN();
            }
            return a.kind_ == Kind::Infinite ? a : b;
        }
        if (b.IsZero()) {
            // Zeros of opposite signs add up to +0.
            if (a.IsZero() && a.negative_ != b.negative_) {
                return SoftExtended();
            }
            return a;
        }
        if (a.IsZero()) {
            return b;
        }
        return AddFinite(a, b);
    }

    friend constexpr SoftExtended operator*(SoftExtended a, SoftExtended b) {
        const bool negative = a.negative_ != b.negative_;
        if (a.kind_ == Kind::NaN || b.kind_ == Kind::NaN) {
            return NaN();
        }
        if (a.kind_ == Kind::Infinite || b.kind_ == Kind::Infinite) {
            return a.IsZero() || b.IsZero() ? NaN() : Infinity(negative);
        }
        if (a.IsZero() || b.IsZero()) {
            return FromParts(negative, 0, 0);
        }
        const Uint128 product = FullProduct(a.significand_, b.significand_);
        return Rounded(negative, product, a.exponent_ + b.exponent_ - 126, false);
    }

    friend constexpr SoftExtended operator/(SoftExtended a, SoftExtended b) {
        const bool negative = a.negative_ != b.negative_;
        if (a.kind_ == Kind::NaN || b.kind_ == Kind::NaN ||
            (a.kind_ == Kind::Infinite && b.kind_ == Kind::Infinite) ||
            (a.IsZero() && b.IsZero())) {
            return NaN();
        }
        if (a.kind_ == Kind::Infinite || b.IsZero()) {
            return Infinity(negative);
        }
        if (b.kind_ == Kind::Infinite || a.IsZero()) {
            return FromParts(negative, 0, 0);
        }
        // The quotient of the significands to 66 bits and the remainder: enough for the
        // rounding bit even when the dividend's significand is the smaller.
        const Uint128Division whole = DivideBy(Uint128{a.significand_, 0}, b.significand_);
        const Uint128Division last_bits = DivideBy(Uint128{whole.remainder} << 2, b.significand_);
        const Uint128 quotient = (whole.quotient << 2) | last_bits.quotient;
        return Rounded(negative, quotient, a.exponent_ - b.exponent_ - 66,
                       last_bits.remainder != 0);
    }

    // The nearest double, ties to even: rounded once to a subnormal's precision below the
    // double's normal range, and infinite above its range.
    constexpr explicit operator double() const {
        if (kind_ == Kind::NaN) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        const uint64_t sign = negative_ ? uint64_t{1} << 63 : 0;
        if (kind_ == Kind::Infinite || exponent_ > kDoubleMaxExponent) {
            return std::bit_cast<double>(sign | kDoubleInfinityBits);
        }
        if (IsZero()) {
            return std::bit_cast<double>(sign);
        }
        // The exponent field less one, and how many of the significand's bits go: the 11
        // that a double has no room for, and below its normal range one more per binade.
        const int32_t field = exponent_ + kDoubleMaxExponent - 1;
        const int32_t shift = 11 + (field >= 0 ? 0 : -field);
        // Below half the smallest subnormal.
        if (shift > 64) {
            return std::bit_cast<double>(sign);
        }
        // The kept significand includes its leading bit, so adding it carries a rounding
        // up into the exponent field, up to the infinity's bits.
        const uint64_t kept = RoundedShift(Uint128{significand_}, shift, false).Low();
        const uint64_t exponent_bits = field >= 0 ? static_cast<uint64_t>(field) << 52 : 0;
        return std::bit_cast<double>(sign | (exponent_bits + kept));
    }

  private:
    static constexpr uint64_t kDoubleFractionMask = (uint64_t{1} << 52) - 1;
    static constexpr uint64_t kDoubleLeadingBit = uint64_t{1} << 52;
    static constexpr uint64_t kDoubleInfinityBits = uint64_t{0x7FF} << 52;
    // The exponent of a double's lowest fraction bit at the smallest exponent field.
    static constexpr int32_t kDoubleMinExponent = -1074;
    static constexpr int32_t kDoubleMaxExponent = 1023;

    template <std::integral Integer>
    static constexpr uint64_t Magnitude(Integer integer) {
        const auto bits = static_cast<uint64_t>(integer);
        return integer < 0 ? 0 - bits : bits;
    }

    static constexpr SoftExtended NaN() {
        SoftExtended value;
        value.kind_ = Kind::NaN;
        return value;
    }

    static constexpr SoftExtended Infinity(bool negative) {
        SoftExtended value;
        value.kind_ = Kind::Infinite;
        value.negative_ = negative;
        return value;
    }

    // value / 2^shift rounded to an integer, to nearest with ties to even; sticky says that
    // the exact value lies a little above value, by less than one unit of its lowest bit.
    // A shift from 1 to 127.
    static constexpr Uint128 RoundedShift(Uint128 value, int shift, bool sticky) {
        const Uint128 kept = value >> shift;
        const Uint128 rest = value & ((Uint128{1} << shift) - Uint128{1});
        const Uint128 half = Uint128{1} << (shift - 1);
        const bool up = rest > half || (rest == half && (sticky || (kept.Low() & 1) != 0));
        return up ? kept + Uint128{1} : kept;
    }

    // magnitude × 2^exponent, nonzero, rounded to 64 significant bits. A magnitude that
    // carries a sticky bit has more than 64 bits, so the rounding bit is in it.
    static constexpr SoftExtended Rounded(bool negative, Uint128 magnitude, int32_t exponent,
                                          bool sticky) {
        const int width = BitWidth(magnitude);
        if (width <= 64) {
            return FromParts(negative, magnitude.Low(), exponent);
        }
        const int shift = width - 64;
        const Uint128 kept = RoundedShift(magnitude, shift, sticky);
        // Rounding up from 64 one bits gives 2^64, still exact as 2^63 × 2.
        if (BitWidth(kept) > 64) {
            return FromParts(negative, uint64_t{1} << 63, exponent + shift + 1);
        }
        return FromParts(negative, kept.Low(), exponent + shift);
    }

    // Both finite and nonzero. The larger magnitude's significand goes to bits 126 to 63,
    // the smaller one's below it, aligned; bits shifted out of the smaller one leave a
    // sticky bit. The result keeps at least 62 bits below its top 64 whenever the
    // alignment lost any, so one rounding of the 128-bit sum or difference is correct.
    static constexpr SoftExtended AddFinite(SoftExtended a, SoftExtended b) {
        const bool a_larger = a.exponent_ != b.exponent_ ? a.exponent_ > b.exponent_
                                                         : a.significand_ >= b.significand_;
        const SoftExtended& large = a_larger ? a : b;
        const SoftExtended& small = a_larger ? b : a;
        const int64_t distance = int64_t{large.exponent_} - small.exponent_;

        const Uint128 large_bits = Uint128{large.significand_} << 63;
        Uint128 small_bits = Uint128{small.significand_} << 63;
        bool sticky = false;
        if (distance >= 127) {
            small_bits = Uint128{};
            sticky = true;
        } else if (distance > 0) {
            const auto shift = static_cast<int>(distance);
            sticky = (small_bits & ((Uint128{1} << shift) - Uint128{1})) != Uint128{};
            small_bits = small_bits >> shift;
        }

        const int32_t exponent = large.exponent_ - 126;
        if (a.negative_ == b.negative_) {
            return Rounded(large.negative_, large_bits + small_bits, exponent, sticky);
        }
        // What was shifted out of the subtrahend borrows one from the difference and
        // leaves the rest of a unit as the sticky bit.
        const Uint128 difference = large_bits - small_bits - Uint128{sticky ? 1U : 0U};
        if (difference == Uint128{}) {
            return SoftExtended();
        }
        return Rounded(large.negative_, difference, exponent, sticky);
    }

    friend constexpr int32_t RoundToInt32(SoftExtended value);

    uint64_t significand_ = 0;
    int32_t exponent_ = 0;
    bool negative_ = false;
    Kind kind_ = Kind::Finite;
};

// The nearest integer, ties to even. A NaN, an infinity or a value outside the 32-bit
// range gives INT32_MIN, as the x87 unit's integer indefinite does.
constexpr int32_t RoundToInt32(SoftExtended value) {
    if (value.kind_ != SoftExtended::Kind::Finite || value.exponent_ >= 31) {
        return std::numeric_limits<int32_t>::min();
    }
    // Below one half, zero included, the nearest integer is 0.
    if (value.IsZero() || value.exponent_ < -1) {
        return 0;
    }
    const auto magnitude = static_cast<int64_t>(
        SoftExtended::RoundedShift(Uint128{value.significand_}, 63 - value.exponent_, false).Low());
    const int64_t integer = value.negative_ ? -magnitude : magnitude;
    if (integer > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(integer);
}

}  // namespace pesecom
