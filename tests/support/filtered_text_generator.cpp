/*
 * Builds a random reply text in pieces: a first character or none, a run of digits, perhaps a
 * point among them, and perhaps one stray character put in last. Next() settles the kind of text
 * first, because the room left for digits depends on it. All draws come from one engine, so a seed
 * repeats its texts as long as the draws keep their order.
 */
#include "tests/support/filtered_text_generator.h"

#include <algorithm>
#include <string_view>

#include "balance/reply_text.h"

namespace pesecom::test {

// max_digits must be at least 1, since Next() draws its count from 1 upwards.
FilteredTextGenerator::FilteredTextGenerator(uint64_t seed, std::size_t max_digits)
    : engine_(seed), max_digits_(std::min<std::size_t>(max_digits, ReplyText::kCapacity - 1)) {}

std::string FilteredTextGenerator::Next() {
    static constexpr std::string_view kFirst[] = {"", "+", "-", " "};
    static constexpr std::string_view kFailingFirst[] = {"N", "\t", "/"};
    static constexpr char kFailingLater[] = {'/', '.'};

    const bool failing = Uniform(0, 31) == 0;
    const bool failing_first = failing && Uniform(0, 1) == 0;
    std::string text(failing_first ? kFailingFirst[Uniform(0, 2)] : kFirst[Uniform(0, 3)]);

    const bool with_point = Uniform(0, 2) != 0;
    const std::size_t room = ReplyText::kCapacity - text.size() - (with_point ? 1 : 0) -
                             (failing && !failing_first ? 1 : 0);
    const std::size_t longest =
        std::min({max_digits_, Uniform(0, 1) == 0 ? 25 : max_digits_, room});
    const std::size_t count = Uniform(1, longest);

    const bool mostly_nines = Uniform(0, 3) == 0;
    const std::size_t leading_zeros = !mostly_nines && Uniform(0, 2) == 0 ? Uniform(1, count) : 0;
    // count + 1 is never reached and so means no point; 0 puts it before the first digit, count
    // after the last.
    const std::size_t point = with_point ? Uniform(0, count) : count + 1;
    for (std::size_t i = 0; i < count; ++i) {
        if (i == point) {
            text += '.';
        }
        if (i < leading_zeros) {
            text += '0';
        } else if (mostly_nines && Uniform(0, 9) != 0) {
            text += '9';
        } else {
            text += RandomDigit();
        }
    }
    if (point == count) {
        text += '.';
    }
    if (failing && !failing_first) {
        // From position 1 on, the first character stays as it was.
        const std::size_t at = Uniform(std::min<std::size_t>(1, text.size()), text.size());
        text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), kFailingLater[Uniform(0, 1)]);
    }
    return text;
}

std::size_t FilteredTextGenerator::Uniform(std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(engine_);
}

char FilteredTextGenerator::RandomDigit() {
    static constexpr int kDigitsPerDraw = 16;
    if (digits_in_pool_ == 0) {
        // A 64-bit number reaches about 1.8 × 10^19, so its 16 lowest decimal digits are almost
        // evenly spread.
        digit_pool_ = engine_();
        digits_in_pool_ = kDigitsPerDraw;
    }
    const auto digit = static_cast<char>('0' + digit_pool_ % 10);
    digit_pool_ /= 10;
    --digits_in_pool_;
    return digit;
}

}  // namespace pesecom::test
