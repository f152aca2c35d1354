#include "balance/exact_decimal.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "balance/parsed_number.h"
#include "balance/reply_decoder.h"
#include "tests/support/short_text_generator.h"
#include "tests/support/step_by_step_conversion.h"

namespace pesecom {
namespace {

using test::ConvertStepByStep;
using test::ShortText;
using test::ShortTextGenerator;

uint64_t Bits(double value) {
    return std::bit_cast<uint64_t>(value);
}

std::optional<double> DecodeExact(std::string_view text) {
    return DecodeExactDecimal(ParseNumber(text));
}

// The integer path must decide every text of its domain, with the bits that the conversion
// in the working precision and its rounding to a double give; and DecodeReply must agree.
::testing::AssertionResult DecidedAsInTheWorkingPrecision(const std::string& text) {
    const Conversion<Extended> expected = ConvertStepByStep(text);
    if (!expected.converted) {
        return ::testing::AssertionFailure() << text << " does not convert";
    }
    const double expected_double = RoundToDouble(expected.value);
    const std::optional<double> exact = DecodeExact(text);
    if (!exact) {
        return ::testing::AssertionFailure() << text << " is left to the working precision";
    }
    if (Bits(*exact) != Bits(expected_double)) {
        return ::testing::AssertionFailure()
               << text << ": " << *exact << " instead of " << expected_double;
    }
    ReplyText reply(text);
    const double decoded = DecodeReply(reply);
    if (Bits(decoded) != Bits(expected_double)) {
        return ::testing::AssertionFailure() << text << ": DecodeReply gives " << decoded;
    }
    return ::testing::AssertionSuccess();
}

// Where the integer path stops: 19 significant digits, 27 of the digits after the point, and
// texts that convert; it decides signed zeros as the conversion does.
TEST(ExactDecimalTest, IntegerPathDecidesShortDecimalsOnly) {
    const std::string nines(19, '9');
    const std::vector<std::string> decided = {
        nines,
        "." + nines,
        "-9.999999999999999999",
        std::string(10, '0') + "1234567890123456789",
        "." + std::string(26, '0') + "1",
        "." + std::string(8, '0') + nines,
        "0." + std::string(27, '0'),
        "-0.00",
        "-.",
        ".",
        "+0",
        "9223372036854775807",
        "9223372036854775808",
        "9007199254740993",
        "18014398509481983",
        "2195.668813",
        "9.8738842",
    };
    for (const std::string& text : decided) {
        EXPECT_TRUE(DecidedAsInTheWorkingPrecision(text));
    }
    const std::vector<std::string> left = {
        "1" + std::string(19, '0'),
        nines + ".9",
        "." + std::string(27, '0') + "1",
        "0." + std::string(28, '0'),
        "",
        " ",
        "+",
        "-",
        "+-5",
        "g12",
        "12 ",
        "12/5",
        "1.2.3",
    };
    for (const std::string& text : left) {
        EXPECT_FALSE(DecodeExact(text).has_value()) << text;
    }
}

// Random short decimals, and some just outside, which DecodeReply leaves to the working
// precision.
TEST(ExactDecimalTest, IntegerPathMatchesTheWorkingPrecision) {
    constexpr int kTexts = 100000;
    ShortTextGenerator generator;
    for (int i = 0; i < kTexts; ++i) {
        const ShortText short_text = generator.Random();
        if (short_text.in_domain) {
            ASSERT_TRUE(DecidedAsInTheWorkingPrecision(short_text.text));
        } else {
            ASSERT_FALSE(DecodeExact(short_text.text).has_value()) << short_text.text;
            ReplyText reply(short_text.text);
            ASSERT_EQ(Bits(DecodeReply(reply)),
                      Bits(RoundToDouble(ConvertStepByStep(short_text.text).value)))
                << short_text.text;
        }
    }
}

// Quotients at and next to the points where either rounding is closest to a tie. Near a
// point halfway between two doubles the first rounding often lands on the point, and the
// second then rounds to even, away from the nearest double; the counts show that the
// generated texts reach such cases.
TEST(ExactDecimalTest, IntegerPathRoundsTwiceAtTheEdges) {
    constexpr int kTexts = 30000;
    ShortTextGenerator generator;
    const auto off_nearest = [](const std::string& text) {
        ReplyText reply(text);
        return Bits(DecodeReply(reply)) != Bits(std::strtod(text.c_str(), nullptr));
    };
    int near_double_tie_off_nearest = 0;
    int near_significand_tie_off_nearest = 0;
    for (int i = 0; i < kTexts; ++i) {
        const std::string near_double_tie = generator.NearHalfway(54, false);
        const std::string near_significand_tie = generator.NearHalfway(65, false);
        const std::string near_both = generator.NearHalfway(65, true);
        const std::string double_tie = generator.DoubleTie();
        for (const std::string& text :
             {near_double_tie, near_significand_tie, near_both, double_tie}) {
            ASSERT_TRUE(DecidedAsInTheWorkingPrecision(text));
        }
        near_double_tie_off_nearest += off_nearest(near_double_tie) ? 1 : 0;
        near_significand_tie_off_nearest += off_nearest(near_both) ? 1 : 0;
    }
    EXPECT_GT(near_double_tie_off_nearest, kTexts / 8);
    EXPECT_GT(near_significand_tie_off_nearest, kTexts / 8);
}

}  // namespace
}  // namespace pesecom
