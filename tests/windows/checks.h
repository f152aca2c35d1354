// Checks for the Windows test programs, which run under Wine without a test framework.
// A failed check prints what it saw; Finish prints the counts and gives the program's
// exit status, nonzero when any check failed.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace pesecom::test {

// Control characters and 8-bit codes as \xHH, so a failure prints legibly.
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

class Checks {
  public:
    bool That(bool passed, std::string_view what) {
        if (passed) {
            ++passed_;
        } else {
            ++failed_;
            std::printf("FAILED: %.*s\n", static_cast<int>(what.size()), what.data());
        }
        return passed;
    }

    bool EqualInt(int64_t actual, int64_t expected, std::string_view what) {
        return Report(actual == expected, what, std::to_string(actual), std::to_string(expected));
    }

    bool EqualText(const char* actual, std::string_view expected, std::string_view what) {
        if (actual == nullptr) {
            return Report(false, what, "a null address", Escaped(expected));
        }
        return Report(actual == expected, what, Escaped(actual), Escaped(expected));
    }

    bool EqualAddress(const void* actual, const void* expected, std::string_view what) {
        return Report(actual == expected, what, AddressText(actual), AddressText(expected));
    }

    bool SameBits(double actual, double expected, std::string_view what) {
        return Report(std::bit_cast<uint64_t>(actual) == std::bit_cast<uint64_t>(expected), what,
                      DoubleText(actual), DoubleText(expected));
    }

    [[nodiscard]] int Finish() const {
        std::printf("%d passed, %d failed\n", passed_, failed_);
        std::fflush(stdout);
        return failed_ == 0 ? 0 : 1;
    }

  private:
    bool Report(bool passed, std::string_view what, const std::string& actual,
                const std::string& expected) {
        if (!That(passed, what)) {
            std::printf("    got      %s\n    expected %s\n", actual.c_str(), expected.c_str());
        }
        return passed;
    }

    static std::string AddressText(const void* address) {
        std::array<char, 24> text{};
        std::snprintf(text.data(), text.size(), "%p", address);
        return text.data();
    }

    static std::string DoubleText(double value) {
        std::array<char, 64> text{};
        std::snprintf(text.data(), text.size(), "%.17g (0x%016llX)", value,
                      static_cast<unsigned long long>(std::bit_cast<uint64_t>(value)));
        return text.data();
    }

    int passed_ = 0;
    int failed_ = 0;
};

}  // namespace pesecom::test
