#include "balance/parsed_number.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pesecom {
namespace {

struct ParseCase {
    std::string text;
    bool negative;
    std::string integer_digits;
    std::string fraction_digits;
    uint64_t exact_integer;
    std::size_t digits_past_exact;
};

// The digits stand in the record as they stand in the text; the exact integer runs on
// across the point, holds leading zeros, and stops before the twentieth significant digit,
// the digits from there on counted as past it.
TEST(ParsedNumberTest, ReadsSignDigitsAndTheExactIntegerOfNumbersThatConvert) {
    const std::string nines(19, '9');
    const std::string zeros_then_nineteen = std::string(10, '0') + "1234567890123456789";
    const std::vector<ParseCase> cases = {
        {"+123.45", false, "123", "45", 12345, 0},
        {"  -0.00", true, "0", "00", 0, 0},
        {"-.", true, "", "", 0, 0},
        {".", false, "", "", 0, 0},
        {" .5", false, "", "5", 5, 0},
        {"12.", false, "12", "", 12, 0},
        {"7", false, "7", "", 7, 0},
        {zeros_then_nineteen, false, zeros_then_nineteen, "", 1234567890123456789, 0},
        {"1" + std::string(19, '0'), false, "1" + std::string(19, '0'), "",
         1'000'000'000'000'000'000, 1},
        {nines + ".9", false, nines, "9", 9'999'999'999'999'999'999U, 1},
        {"-123456789.0123456789012", true, "123456789", "0123456789012", 1234567890123456789, 3},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        const ParsedNumber number = ParseNumber(c.text);
        EXPECT_TRUE(number.converts);
        EXPECT_EQ(number.negative, c.negative);
        EXPECT_EQ(number.integer_digits, c.integer_digits);
        EXPECT_EQ(number.fraction_digits, c.fraction_digits);
        EXPECT_EQ(number.exact_integer, c.exact_integer);
        EXPECT_EQ(number.digits_past_exact, c.digits_past_exact);
        EXPECT_EQ(number.Digits(), c.integer_digits.size() + c.fraction_digits.size());
    }
}

// Whatever was read before the character that stops it, a text that does not convert
// leaves nothing in the record.
TEST(ParsedNumberTest, TextsThatDoNotConvertGiveAnEmptyRecord) {
    for (std::string_view text : {"", "   ", "+", "-", "+-5", "- 5", "\t12", "g12", "/12", "12 ",
                                  "12/5", "123.4/", "1.2.3", "..", "-..", "12-", "-12.5\xB0"}) {
        SCOPED_TRACE(::testing::PrintToString(text));
        const ParsedNumber number = ParseNumber(text);
        EXPECT_FALSE(number.converts);
        EXPECT_FALSE(number.negative);
        EXPECT_TRUE(number.integer_digits.empty());
        EXPECT_TRUE(number.fraction_digits.empty());
        EXPECT_EQ(number.exact_integer, 0U);
        EXPECT_EQ(number.digits_past_exact, 0U);
    }
}

}  // namespace
}  // namespace pesecom
