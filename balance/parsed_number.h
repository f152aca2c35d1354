// The number a filtered reply spells, read once and handed to both ways of converting it:
// the integer path (exact_decimal.h) and the working precision (reply_decoder.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pesecom {

// A text converts when it is leading spaces (0x20 only), an optional '+' or '-', digits,
// optionally a point and more digits, and nothing after them, with at least one digit or
// the point: a lone point spells zero. A text that does not convert gives the record's
// defaults, whatever it held before the character that stopped it.
struct ParsedNumber {
    bool converts = false;
    bool negative = false;             // the sign is '-'
    std::string_view integer_digits;   // the digits before the point
    std::string_view fraction_digits;  // the digits after it: their count is the scale
    // The integer that the first digits form, those before the point and then those after
    // it, as long as it stays below 10^19: leading zeros and then up to 19 significant
    // digits. Below 10^19 < 2^64 every step of value times 10 plus the digit is exact,
    // in a uint64_t as in the 64-bit significand of the working precision.
    uint64_t exact_integer = 0;
    // How many of the last digits are past exact_integer: 0 when it holds them all.
    std::size_t digits_past_exact = 0;

    [[nodiscard]] std::size_t Digits() const {
        return integer_digits.size() + fraction_digits.size();
    }
};

// Reads text, a filtered reply, in one pass.
ParsedNumber ParseNumber(std::string_view text);

}  // namespace pesecom
