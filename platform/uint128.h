// An unsigned 128-bit integer held as two 64-bit halves, for the steps of the working
// precision and of the exact decimal path that need more than 64 bits: a full product of
// two 64-bit integers, and a quotient by a 64-bit integer. Written in 64-bit operations
// only, so every target computes it the same way, 32-bit targets included, whose compilers
// have no 128-bit integer type.
#pragma once

#include <bit>
#include <cstdint>

namespace pesecom {

class Uint128 {
  public:
    constexpr Uint128() = default;
    constexpr explicit Uint128(uint64_t low) : low_(low) {}
    constexpr Uint128(uint64_t high, uint64_t low) : high_(high), low_(low) {}

    [[nodiscard]] constexpr uint64_t High() const { return high_; }
    [[nodiscard]] constexpr uint64_t Low() const { return low_; }

    friend constexpr bool operator==(Uint128 a, Uint128 b) = default;
    // The high halves decide, unless they are equal.
    friend constexpr bool operator<(Uint128 a, Uint128 b) {
        return a.high_ != b.high_ ? a.high_ < b.high_ : a.low_ < b.low_;
    }
    friend constexpr bool operator>(Uint128 a, Uint128 b) { return b < a; }
    friend constexpr bool operator<=(Uint128 a, Uint128 b) { return !(b < a); }
    friend constexpr bool operator>=(Uint128 a, Uint128 b) { return !(a < b); }

    // Modulo 2^128, as the built-in unsigned types wrap.
    friend constexpr Uint128 operator+(Uint128 a, Uint128 b) {
        const uint64_t low = a.low_ + b.low_;
        const uint64_t carry = low < a.low_ ? 1 : 0;
        return {a.high_ + b.high_ + carry, low};
    }
    friend constexpr Uint128 operator-(Uint128 a, Uint128 b) {
        const uint64_t borrow = a.low_ < b.low_ ? 1 : 0;
        return {a.high_ - b.high_ - borrow, a.low_ - b.low_};
    }

    friend constexpr Uint128 operator&(Uint128 a, Uint128 b) {
        return {a.high_ & b.high_, a.low_ & b.low_};
    }
    friend constexpr Uint128 operator|(Uint128 a, Uint128 b) {
        return {a.high_ | b.high_, a.low_ | b.low_};
    }

    // Shifts by 128 bits or more leave nothing; a count of 0 or less leaves the value.
    friend constexpr Uint128 operator<<(Uint128 value, int shift) {
        if (shift <= 0) {
            return value;
        }
        if (shift >= 128) {
            return Uint128{};
        }
        if (shift >= 64) {
            return {value.low_ << (shift - 64), 0};
        }
        return {(value.high_ << shift) | (value.low_ >> (64 - shift)), value.low_ << shift};
    }
    friend constexpr Uint128 operator>>(Uint128 value, int shift) {
        if (shift <= 0) {
            return value;
        }
        if (shift >= 128) {
            return Uint128{};
        }
        if (shift >= 64) {
            return Uint128{value.high_ >> (shift - 64)};
        }
        return {value.high_ >> shift, (value.low_ >> shift) | (value.high_ << (64 - shift))};
    }

  private:
    uint64_t high_ = 0;
    uint64_t low_ = 0;
};

// The number of bits up to the highest set one; 0 for 0.
constexpr int BitWidth(Uint128 value) {
    return value.High() != 0 ? 128 - std::countl_zero(value.High())
                             : 64 - std::countl_zero(value.Low());
}

namespace uint128_detail {

constexpr uint64_t kLow32 = 0xFFFF'FFFF;

}  // namespace uint128_detail

// a × b, exact: the four products of their 32-bit halves, each below 2^64, summed with
// their carries.
constexpr Uint128 FullProduct(uint64_t a, uint64_t b) {
    using uint128_detail::kLow32;
    const uint64_t a_low = a & kLow32;
    const uint64_t a_high = a >> 32;
    const uint64_t b_low = b & kLow32;
    const uint64_t b_high = b >> 32;

    const uint64_t low_low = a_low * b_low;
    const uint64_t low_high = a_low * b_high;
    const uint64_t high_low = a_high * b_low;
    const uint64_t high_high = a_high * b_high;

    // The middle column: at most 3 × (2^32 - 1) before its carry into the high half.
    const uint64_t middle = (low_low >> 32) + (low_high & kLow32) + (high_low & kLow32);
    const uint64_t high = high_high + (low_high >> 32) + (high_low >> 32) + (middle >> 32);
    return {high, (middle << 32) | (low_low & kLow32)};
}

struct Uint128Division {
    Uint128 quotient;
    uint64_t remainder;
};

namespace uint128_detail {

// The 32-bit digit of (top × 2^32 + next) / divisor, for top below the divisor, next below
// 2^32 and the divisor's top bit set. The estimate from the divisor's high half is at most
// two too large; the comparison with its low half corrects it exactly, since the divisor
// has just these two halves.
constexpr uint64_t QuotientDigit(uint64_t top, uint64_t next, uint64_t divisor) {
    const uint64_t divisor_high = divisor >> 32;
    const uint64_t divisor_low = divisor & kLow32;
    // The divisor's top bit is set, so its high half is at least 2^31.
    uint64_t digit = top / divisor_high;  // NOLINT(clang-analyzer-core.DivideZero)
    uint64_t rest = top % divisor_high;
    // The product is formed only once the digit fits 32 bits, and the rest is shifted only
    // while it does: neither overflows.
    while (digit > kLow32 || digit * divisor_low > ((rest << 32) | next)) {
        --digit;
        rest += divisor_high;
        if (rest > kLow32) {
            break;
        }
    }
    return digit;
}

// (high × 2^64 + low) / divisor for high below the divisor, so that the quotient fits 64
// bits: long division in 32-bit digits, the divisor first shifted until its top bit is set.
constexpr Uint128Division DivideNarrow(uint64_t high, uint64_t low, uint64_t divisor) {
    const int shift = std::countl_zero(divisor);
    const uint64_t normalised = divisor << shift;
    const uint64_t top = shift == 0 ? high : (high << shift) | (low >> (64 - shift));
    const uint64_t rest = low << shift;

    const uint64_t digit_high = QuotientDigit(top, rest >> 32, normalised);
    // Below the divisor, so exact although the terms wrap.
    const uint64_t partial = ((top << 32) | (rest >> 32)) - digit_high * normalised;
    const uint64_t digit_low = QuotientDigit(partial, rest & kLow32, normalised);
    const uint64_t remainder = ((partial << 32) | (rest & kLow32)) - digit_low * normalised;
    return {Uint128{(digit_high << 32) | digit_low}, remainder >> shift};
}

}  // namespace uint128_detail

// dividend / divisor and dividend % divisor, for a divisor other than 0.
constexpr Uint128Division DivideBy(Uint128 dividend, uint64_t divisor) {
    // The usual case: a quotient of 64 bits, with no high half to divide first.
    if (dividend.High() < divisor) {
        return uint128_detail::DivideNarrow(dividend.High(), dividend.Low(), divisor);
    }
    const uint64_t quotient_high = dividend.High() / divisor;
    const Uint128Division low =
        uint128_detail::DivideNarrow(dividend.High() % divisor, dividend.Low(), divisor);
    return {Uint128{quotient_high, low.quotient.Low()}, low.remainder};
}

}  // namespace pesecom
