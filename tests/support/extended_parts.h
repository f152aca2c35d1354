// Working-precision values as sign, exponent and 64-bit significand, the same for long
// double and SoftExtended, so that the two arithmetics compare bit for bit.
#pragma once

#include <cstdint>
#include <ostream>

#include "platform/soft_extended.h"
#include "platform/working_precision.h"

namespace pesecom::testing {

// A finite nonzero value is significand × 2^(exponent - 63) with the significand's top
// bit set. Zero and infinity keep only their sign, a NaN nothing at all: the two
// arithmetics need not agree on a NaN's sign or payload.
struct ExtendedParts {
    SoftExtended::Kind kind = SoftExtended::Kind::kFinite;
    bool negative = false;
    int32_t exponent = 0;
    uint64_t significand = 0;

    friend bool operator==(const ExtendedParts&, const ExtendedParts&) = default;
};

ExtendedParts PartsOf(SoftExtended value);

// Exact for a value of at most 64 significant bits in a long double of at least 64: every
// x87 value, and on other targets the constants that tests write as long double literals.
ExtendedParts PartsOf(long double value);

// The working-precision value that a long double literal of at most 64 significant bits
// spells.
Extended ExtendedOf(long double value);

std::ostream& operator<<(std::ostream& out, const ExtendedParts& parts);

}  // namespace pesecom::testing
