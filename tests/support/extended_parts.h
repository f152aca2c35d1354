// Working-precision values as sign, exponent and 64-bit significand, the same for long
// double and SoftExtended, so that the two arithmetics compare bit for bit.
#pragma once

#include <cstdint>
#include <ostream>

#include "platform/soft_extended.h"
#include "platform/working_precision.h"

namespace pesecom::test {

// A finite nonzero value is significand × 2^(exponent - 63) with the significand's top
// bit set. Zero and infinity keep only their sign, a NaN nothing at all: the two
// arithmetics need not agree on a NaN's sign or payload.
struct ExtendedParts {
    SoftExtended::Kind kind = SoftExtended::Kind::Finite;
    bool negative = false;
    int32_t exponent = 0;
    uint64_t significand = 0;

    friend bool operator==(const ExtendedParts&, const ExtendedParts&) = default;
};

// A finite value as tables write it: its significand, top bit set, and the exponent of
// that top bit. Exact on every target, whatever its long double holds (on 32-bit ARM no
// more than a double).
constexpr ExtendedParts Finite(uint64_t significand, int32_t exponent, bool negative = false) {
    return {SoftExtended::Kind::Finite, negative, exponent, significand};
}

ExtendedParts PartsOf(SoftExtended value);

// Exact for every long double, an x87 value of 64 significant bits included.
ExtendedParts PartsOf(long double value);

// The working-precision value of finite nonzero parts.
Extended ExtendedOf(const ExtendedParts& parts);

std::ostream& operator<<(std::ostream& out, const ExtendedParts& parts);

}  // namespace pesecom::test
