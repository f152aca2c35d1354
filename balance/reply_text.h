// The reply text: a length-prefixed text of at most 255 8-bit characters, the form in
// which one reply of the balance is collected, filtered and converted.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace pesecom {

class ReplyText {
  public:
    static constexpr std::size_t kCapacity = 255;

    ReplyText() = default;
    explicit constexpr ReplyText(std::string_view text) { Assign(text); }

    constexpr void Clear() { length_ = 0; }
    // A character beyond the capacity is dropped.
    constexpr void Append(char c) {
        if (length_ < kCapacity) {
            chars_[length_++] = c;
        }
    }
    // Keeps at most kCapacity characters of text.
    constexpr void Assign(std::string_view text) {
        Clear();
        for (char c : text) {
            Append(c);
        }
    }

    [[nodiscard]] constexpr std::size_t Length() const { return length_; }
    [[nodiscard]] constexpr bool Empty() const { return length_ == 0; }
    [[nodiscard]] constexpr char Back() const { return chars_[length_ - 1]; }
    [[nodiscard]] constexpr char operator[](std::size_t i) const { return chars_[i]; }
    [[nodiscard]] constexpr std::string_view View() const { return {chars_.data(), length_}; }

  private:
    uint8_t length_ = 0;
    std::array<char, kCapacity> chars_{};
};

}  // namespace pesecom
