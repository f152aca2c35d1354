#include "tests/support/step_by_step_conversion.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/extended_parts.h"

namespace pesecom::test {
namespace {

// 10^exponent rounded to a 64-bit significand, to nearest with ties to even, from the
// exact integer: the reference does not depend on how a compiler rounds literals.
Extended NearestToPowerOfTen(unsigned exponent) {
    std::vector<uint32_t> limbs{1};  // least significant first
    for (unsigned i = 0; i < exponent; ++i) {
        uint64_t carry = 0;
        for (uint32_t& limb : limbs) {
            const uint64_t product = uint64_t{limb} * 10 + carry;
            limb = static_cast<uint32_t>(product);
            carry = product >> 32;
        }
        if (carry != 0) {
            limbs.push_back(static_cast<uint32_t>(carry));
        }
    }
    const auto bit = [&limbs](std::size_t i) -> uint64_t {
        return (limbs[i / 32] >> (i % 32)) & 1;
    };
    const std::size_t length =
        32 * limbs.size() - static_cast<std::size_t>(std::countl_zero(limbs.back()));
    const std::size_t dropped = length > 64 ? length - 64 : 0;
    uint64_t significand = 0;
    for (std::size_t i = length; i > dropped; --i) {
        significand = (significand << 1) | bit(i - 1);
    }
    // The exponent of the integer's top bit.
    auto top = static_cast<int32_t>(length - 1);
    if (dropped > 0) {
        const bool half = bit(dropped - 1) != 0;
        bool below_half = false;
        for (std::size_t i = 0; i + 1 < dropped; ++i) {
            below_half = below_half || bit(i) != 0;
        }
        if (half && (below_half || (significand & 1) != 0)) {
            ++significand;
            if (significand == 0) {
                significand = uint64_t{1} << 63;
                ++top;
            }
        }
    }
    return ExtendedOf(Finite(significand << std::countl_zero(significand), top));
}

struct PowersOfTen {
    std::array<Extended, 8> small;  // 10^0 to 10^7, exact
    std::array<Extended, 5> large;  // nearest to 10^8, 10^16, 10^32, 10^64, 10^128
};

// Made on the first call, under the caller's scope.
const PowersOfTen& Powers() {
    static const PowersOfTen powers = [] {
        PowersOfTen made{};
        for (unsigned i = 0; i < made.small.size(); ++i) {
            made.small[i] = NearestToPowerOfTen(i);
        }
        for (unsigned j = 0; j < made.large.size(); ++j) {
            made.large[j] = NearestToPowerOfTen(8U << j);
        }
        return made;
    }();
    return powers;
}

// Under the caller's scope.
Extended PowerOfTen(std::size_t scale) {
    Extended power = Powers().small[scale % 8];
    PinValue(power);
    std::size_t high = scale / 8;
    for (std::size_t j = 0; high != 0; ++j, high >>= 1) {
        if ((high & 1) != 0) {
            power = power * Powers().large[j];
        }
    }
    return power;
}

// Takes the digits at the front of rest into value and returns how many there were.
std::size_t TakeDigits(std::string_view& rest, Extended& value) {
    std::size_t count = 0;
    while (count < rest.size() && rest[count] >= '0' && rest[count] <= '9') {
        value = value * Extended(10);
        value = value + Extended(rest[count] - '0');
        ++count;
    }
    rest.remove_prefix(count);
    return count;
}

}  // namespace

Conversion<Extended> ConvertStepByStep(std::string_view text) {
    const WorkingPrecisionScope scope;
    std::string_view rest = text.substr(std::min(text.find_first_not_of(' '), text.size()));
    if (rest.empty()) {
        return {};
    }
    const bool negative = rest.front() == '-';
    if (negative || rest.front() == '+') {
        rest.remove_prefix(1);
    }
    Extended value{};
    PinValue(value);
    const bool has_integer_digits = TakeDigits(rest, value) > 0;
    const bool has_point = !rest.empty() && rest.front() == '.';
    std::size_t scale = 0;
    if (has_point) {
        rest.remove_prefix(1);
        scale = TakeDigits(rest, value);
    }
    if ((!has_integer_digits && !has_point) || !rest.empty()) {
        return {};
    }
    if (scale > 0) {
        value = value / PowerOfTen(scale);
    }
    if (negative) {
        value = -value;
    }
    PinValue(value);
    return {value, true};
}

}  // namespace pesecom::test
