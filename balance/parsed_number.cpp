#include "balance/parsed_number.h"

namespace pesecom {
namespace {

// A digit after an integer of 10^18 or more would take it to 10^19.
constexpr uint64_t kLargestBeforeAnotherDigit = 999'999'999'999'999'999;

constexpr bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The digits from p on, stepped over. Each joins integer unless it would take it to 10^19;
// the integer never shrinks, so once one is past it, so are all later ones.
std::string_view ReadDigits(const char*& p, const char* end, uint64_t& integer,
                            std::size_t& digits_past) {
    const char* const start = p;
    for (; p != end && IsDigit(*p); ++p) {
        if (integer <= kLargestBeforeAnotherDigit) {
            integer = integer * 10 + static_cast<uint64_t>(*p - '0');
        } else {
            ++digits_past;
        }
    }
    return {start, static_cast<std::size_t>(p - start)};
}

}  // namespace

ParsedNumber ParseNumber(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end && *p == ' ') {
        ++p;
    }
    if (p == end) {
        return {};
    }
    const bool negative = *p == '-';
    if (negative || *p == '+') {
        ++p;
    }
    const char* const number_start = p;
    uint64_t integer = 0;
    std::size_t digits_past = 0;
    const std::string_view integer_digits = ReadDigits(p, end, integer, digits_past);
    std::string_view fraction_digits;
    if (p != end && *p == '.') {
        ++p;
        fraction_digits = ReadDigits(p, end, integer, digits_past);
    }
    if (p == number_start || p != end) {
        return {};
    }
    return {true, negative, integer_digits, fraction_digits, integer, digits_past};
}

}  // namespace pesecom
