#include "tools/balance_sim/reply_format.h"

#include <charconv>
#include <cmath>
#include <cstddef>

namespace pesecom::sim {

namespace {

constexpr std::size_t kNumberWidth = 11;
// The sign, the number and " g" of a mass's line.
constexpr std::size_t kErrorWidth = 1 + kNumberWidth + 2;
// The largest finite double has 309 digits before its point.
constexpr std::size_t kMostIntegerDigits = 309;

}  // namespace

std::string FormatMass(double grams, int decimals, std::string_view unit) {
    // Sized for any finite double, so the conversion cannot run out of room.
    std::string number(kMostIntegerDigits + 1 + static_cast<std::size_t>(decimals), '\0');
    const auto result = std::to_chars(number.data(), number.data() + number.size(),
                                      std::fabs(grams), std::chars_format::fixed, decimals);
    number.resize(static_cast<std::size_t>(result.ptr - number.data()));

    std::string line;
    line += std::signbit(grams) ? '-' : '+';
    if (number.size() < kNumberWidth) {
        line.append(kNumberWidth - number.size(), ' ');
    }
    line += number;
    line.append(" ").append(unit).append("\r\n");
    return line;
}

std::string FormatError(std::string_view text) {
    std::string line;
    if (text.size() < kErrorWidth) {
        line.append(kErrorWidth - text.size(), ' ');
    }
    return line.append(text).append("\r\n");
}

}  // namespace pesecom::sim
