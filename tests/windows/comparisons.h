// GoogleTest comparisons for the Windows test programs: texts printed with their control
// characters and 8-bit codes escaped, so that a failure reads legibly, and doubles
// compared bit for bit.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace pesecom::test {

// Control characters and 8-bit codes as \xHH.
inline std::string Escaped(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x20 || code >= 0x7F) {
            std::array<char, 5> hex{};
            std::snprintf(hex.data(), hex.size(), "\\x%02X", code);
            escaped += hex.data();
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// The text at actual, an address that may be null, reads expected.
inline ::testing::AssertionResult TextIs(const char* actual, std::string_view expected) {
    if (actual == nullptr) {
        return ::testing::AssertionFailure()
               << "got a null address, expected \"" << Escaped(expected) << "\"";
    }
    if (actual != expected) {
        return ::testing::AssertionFailure()
               << "got \"" << Escaped(actual) << "\", expected \"" << Escaped(expected) << "\"";
    }
    return ::testing::AssertionSuccess();
}

inline std::string DoubleText(double value) {
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%.17g (0x%016llX)", value,
                  static_cast<unsigned long long>(std::bit_cast<uint64_t>(value)));
    return text.data();
}

inline ::testing::AssertionResult SameBits(double actual, double expected) {
    if (std::bit_cast<uint64_t>(actual) != std::bit_cast<uint64_t>(expected)) {
        return ::testing::AssertionFailure()
               << "got " << DoubleText(actual) << ", expected " << DoubleText(expected);
    }
    return ::testing::AssertionSuccess();
}

}  // namespace pesecom::test
