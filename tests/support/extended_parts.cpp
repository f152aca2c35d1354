/*
 * Brings SoftExtended and long double values to one common form, turns that form back into a
 * value, and prints it. Finite parts stand for significand * 2^(exponent - 63). A NaN loses its
 * sign and payload here, so all NaNs give the same parts.
 */
#include "tests/support/extended_parts.h"

#include <cmath>
#include <ios>

namespace pesecom::test {

ExtendedParts PartsOf(SoftExtended value) {
    switch (value.Class()) {
        case SoftExtended::Kind::NaN:
            return {SoftExtended::Kind::NaN, false, 0, 0};
        case SoftExtended::Kind::Infinite:
            return {SoftExtended::Kind::Infinite, value.Negative(), 0, 0};
        case SoftExtended::Kind::Finite:
            break;
    }
    return {SoftExtended::Kind::Finite, value.Negative(), value.Exponent(), value.Significand()};
}

ExtendedParts PartsOf(long double value) {
    if (std::isnan(value)) {
        return {SoftExtended::Kind::NaN, false, 0, 0};
    }
    // signbit also sees the sign of -0.0, which a comparison with zero would miss.
    const bool negative = std::signbit(value);
    if (std::isinf(value)) {
        return {SoftExtended::Kind::Infinite, negative, 0, 0};
    }
    // Handled apart because the exponent - 1 below would give zero an exponent of -1.
    if (value == 0.0L) {
        return {SoftExtended::Kind::Finite, negative, 0, 0};
    }
    int exponent = 0;
    // frexp gives a fraction in [0.5, 1), so scaling by 2^64 sets the top bit: 1.5 is 0.75 * 2^1,
    // giving significand 0xC000000000000000 and exponent 0.
    const long double fraction = std::frexp(std::fabs(value), &exponent);
    const auto significand = static_cast<uint64_t>(std::ldexp(fraction, 64));
    return {SoftExtended::Kind::Finite, negative, exponent - 1, significand};
}

// Does not look at `kind`, so the parts must be finite: those of an infinity would come out as
// zero.
Extended ExtendedOf(const ExtendedParts& parts) {
#if PESECOM_X87_WORKING_PRECISION
    const long double magnitude =
        std::ldexp(static_cast<long double>(parts.significand), parts.exponent - 63);
    return parts.negative ? -magnitude : magnitude;
#else
    return SoftExtended::FromParts(parts.negative, parts.significand, parts.exponent - 63);
#endif
}

std::ostream& operator<<(std::ostream& out, const ExtendedParts& parts) {
    switch (parts.kind) {
        case SoftExtended::Kind::NaN:
            return out << "nan";
        case SoftExtended::Kind::Infinite:
            return out << (parts.negative ? "-inf" : "inf");
        case SoftExtended::Kind::Finite:
            break;
    }
    // std::hex would otherwise stay set on the caller's stream.
    const std::ios_base::fmtflags flags = out.flags();
    out << (parts.negative ? "-" : "") << "0x" << std::hex << parts.significand << std::dec
        << " * 2^" << (parts.exponent - 63);
    out.flags(flags);
    return out;
}

}  // namespace pesecom::test
