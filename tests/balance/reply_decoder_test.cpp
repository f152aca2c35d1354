#include "balance/reply_decoder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/extended_parts.h"
#include "tests/support/filtered_text_generator.h"
#include "tests/support/step_by_step_conversion.h"

namespace pesecom {
namespace {

using test::ConvertStepByStep;
using test::ExtendedOf;
using test::Finite;
using test::PartsOf;

uint64_t Bits(double value) {
    return std::bit_cast<uint64_t>(value);
}

Conversion<Extended> Decode(std::string_view text) {
    return TextToReal(ReplyText(text));
}

double DecodeToDouble(std::string_view text) {
    return RoundToDouble(Decode(text).value);
}

struct ReplyCase {
    std::string_view received;
    std::size_t length;
    std::string_view filtered;
    double value;
    bool converted;
};

// Replies as the balance forms them, sign or space first and the unit after the number.
constexpr ReplyCase kReplies[] = {
    {"+     123.45 g\r\n", 16, "+123.45", 123.45, true},
    {"-       12.5 g\r\n", 16, "-12.5", -12.5, true},
    {"      123.45 g\r\n", 16, " 123.45", 123.45, true},
    {"    -123.45 g \r\n", 16, " 123.45", 123.45, true},
    {"+ 1 234.5 g     \r\n", 18, "+1234.5", 1234.5, true},
    {"+  123.45 g   N2\r\n", 18, "+123.452", 123.452, true},
    {"+     123,45 g\r\n", 16, "+12345", 12345.0, true},
    {"N     +   123.4 g\r\n", 19, "N123.4", 0.0, false},
    {"\t     123.45 g \r\n", 17, "\t123.45", 0.0, false},
    {"+    1.234.5 g \r\n", 17, "+1.234.5", 0.0, false},
    {"+  12/03  123.4 g\r\n", 19, "+12/03123.4", 0.0, false},
    {"+   -------- g \r\n", 17, "+", 0.0, false},
    {"      --------  \r\n", 18, " ", 0.0, false},
    {"-       0.00 g \r\n", 17, "-0.00", -0.0, true},
    {".      5 g     \r\n", 17, ".5", 0.5, true},
    {"-      . g     \r\n", 17, "-.", -0.0, true},
};

TEST(ReplyDecoderTest, DecodesWholeReplies) {
    for (const ReplyCase& reply : kReplies) {
        SCOPED_TRACE(::testing::Message() << "reply " << ::testing::PrintToString(reply.received));
        ASSERT_EQ(reply.received.size(), reply.length);

        ReplyText text(reply.received);
        FilterReply(text);
        EXPECT_EQ(text.View(), reply.filtered);

        const Conversion<Extended> conversion = TextToReal(text);
        const double value = RoundToDouble(conversion.value);
        EXPECT_EQ(conversion.converted, reply.converted);
        EXPECT_EQ(Bits(value), Bits(reply.value)) << value;

        ReplyText decoded_in_one(reply.received);
        EXPECT_EQ(Bits(DecodeReply(decoded_in_one)), Bits(reply.value));
        EXPECT_EQ(decoded_in_one.View(), reply.filtered);
    }
}

TEST(ReplyDecoderTest, FilterKeepsFirstCharacterAndPointToNine) {
    std::string reply(1, '\xFF');
    for (int code = 0x00; code <= 0xFD; ++code) {
        reply += static_cast<char>(code);
    }
    ReplyText text(reply);
    ASSERT_EQ(text.Length(), ReplyText::kCapacity);

    FilterReply(text);
    EXPECT_EQ(text.View(), "\xFF./0123456789");
}

TEST(ReplyDecoderTest, FilterLeavesShortTextsAlone) {
    for (std::string_view reply : {"g", "-", "\n", ""}) {
        ReplyText text(reply);
        FilterReply(text);
        EXPECT_EQ(text.View(), reply);
    }
}

// The digits are rounded to 64 bits and the quotient again to 53, and the two roundings
// can land next to the double nearest to the text.
TEST(ReplyDecoderTest, RoundsTwiceOnLongFractions) {
    EXPECT_EQ(Bits(DecodeToDouble("2195.668813")), Bits(2195.6688130000002));
    EXPECT_NE(Bits(DecodeToDouble("2195.668813")), Bits(std::strtod("2195.668813", nullptr)));
    EXPECT_EQ(Bits(DecodeToDouble("9.8738842")), Bits(9.8738841999999991));
    EXPECT_NE(Bits(DecodeToDouble("9.8738842")), Bits(std::strtod("9.8738842", nullptr)));
}

TEST(ReplyDecoderTest, ShortDecimalsGiveTheNearestDouble) {
    for (std::string_view text : {"123.45", "12.35", "0.1", "+2195.6688", "-0.0001",
                                  "999999999999999", "99999999999.9999", "1.5", "0", "7"}) {
        SCOPED_TRACE(text);
        const Conversion<Extended> decoded = Decode(text);
        EXPECT_TRUE(decoded.converted);
        EXPECT_EQ(Bits(RoundToDouble(decoded.value)),
                  Bits(std::strtod(std::string(text).c_str(), nullptr)));
    }
}

TEST(ReplyDecoderTest, IntegersOfUpToNineteenDigitsAreExact) {
    EXPECT_EQ(PartsOf(Decode("9999999999999999999").value),
              PartsOf(SoftExtended(uint64_t{9'999'999'999'999'999'999U})));
    EXPECT_EQ(PartsOf(Decode("-1234567890123456789").value),
              PartsOf(SoftExtended(int64_t{-1'234'567'890'123'456'789})));
    // The twentieth digit no longer fits in 64 bits: 10^20 - 1 rounds up to 10^20, which
    // is 1.25 × 10^19 × 2^3.
    EXPECT_EQ(PartsOf(Decode("99999999999999999999").value),
              PartsOf(SoftExtended::FromParts(false, 12'500'000'000'000'000'000U, 3)));
}

// The integer shortcut for the first 19 significant digits must give the same bits as
// rounding every step, and the one-scope decoding the same double as the two separate steps.
TEST(ReplyDecoderTest, MatchesTheStepByStepConversion) {
    constexpr int kTexts = 200000;
    test::FilteredTextGenerator generator(20240611, 40);
    for (int i = 0; i < kTexts; ++i) {
        const std::string text = generator.Next();
        const Conversion<Extended> expected = ConvertStepByStep(text);
        const Conversion<Extended> decoded = Decode(text);
        ASSERT_EQ(decoded.converted, expected.converted) << text;
        ASSERT_EQ(PartsOf(decoded.value), PartsOf(expected.value)) << text;
        ReplyText reply(text);
        ASSERT_EQ(Bits(DecodeReply(reply)), Bits(RoundToDouble(expected.value))) << text;
    }
}

struct LongFractionCase {
    std::string text;
    test::ExtendedParts value;
};

// "0123456789" repeated: a point before it spells 0.0123456789...
std::string DigitPattern(std::size_t count) {
    std::string digits;
    for (std::size_t i = 0; i < count; ++i) {
        digits += static_cast<char>('0' + i % 10);
    }
    return digits;
}

// Expected values worked out with exact rational arithmetic, rounding every step of the
// conversion to 64 significant bits. Each of the scales 32, 64 and 128 calls on one
// inexact large power alone, and the results tell that power from its neighbours one
// unit away; at 254 they also tell the order of the products.
TEST(ReplyDecoderTest, LongFractionsUseTheRoundedLargePowers) {
    const std::vector<LongFractionCase> cases = {
        {"." + std::string(26, '0') + "1", Finite(0x9e74d1b791e07e48, -90)},
        {"1234567890.123456789", Finite(0x932c05a43f35ba6e, 30)},
        {"." + DigitPattern(32), Finite(0xca4587c82c8f2d81, -7)},
        {"." + DigitPattern(64), Finite(0xca4587c82c8f2d84, -7)},
        {"." + DigitPattern(128), Finite(0xca4587c82c8f2d83, -7)},
        {"." + DigitPattern(254), Finite(0xca4587c82c8f2d86, -7)},
        {"." + std::string(254, '9'), Finite(0x8000000000000002, 0)},
    };
    for (const LongFractionCase& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        ASSERT_LE(c.text.size(), ReplyText::kCapacity);
        const Conversion<Extended> decoded = Decode(c.text);
        EXPECT_TRUE(decoded.converted);
        EXPECT_EQ(PartsOf(decoded.value), c.value);
    }
}

// Folds the bytes of a value into a 64-bit FNV-1a digest.
template <typename T>
void Fold(uint64_t& digest, T value) {
    for (std::size_t i = 0; i < sizeof(value); ++i) {
        digest = (digest ^ ((static_cast<uint64_t>(value) >> (8 * i)) & 0xFF)) * 0x100000001B3;
    }
}

// Every target decodes as the x87 unit does: a digest of what the decoder gives for
// random filtered texts of 1 to 254 digits, taken from the x87 unit's results, where this
// test also runs. The texts are the same on every target with the same standard library.
TEST(ReplyDecoderTest, RandomTextsDecodeAsInTheX87Unit) {
    constexpr int kTexts = 100000;
    constexpr uint64_t kX87Digest = 0xF7E204BF0DCA14F2;
    test::FilteredTextGenerator generator(0xA64, 254);
    uint64_t digest = 0xCBF29CE484222325;
    for (int i = 0; i < kTexts; ++i) {
        const std::string text = generator.Next();
        const Conversion<Extended> decoded = Decode(text);
        const test::ExtendedParts parts = PartsOf(decoded.value);
        ReplyText reply(text);
        Fold(digest, decoded.converted);
        Fold(digest, static_cast<uint8_t>(parts.kind));
        Fold(digest, parts.negative);
        Fold(digest, static_cast<uint32_t>(parts.exponent));
        Fold(digest, parts.significand);
        Fold(digest, Bits(RoundToDouble(decoded.value)));
        Fold(digest, Bits(DecodeReply(reply)));
    }
    EXPECT_EQ(digest, kX87Digest) << std::hex << digest;
}

TEST(ReplyDecoderTest, LongestFractionStaysWithinAUnitOfTheNearestDouble) {
    const std::string text = "." + DigitPattern(254);
    const double decoded = DecodeToDouble(text);
    const double nearest = std::strtod(("0" + text).c_str(), nullptr);
    EXPECT_GE(decoded, std::nextafter(nearest, 0.0));
    EXPECT_LE(decoded, std::nextafter(nearest, 1.0));
}

TEST(ReplyDecoderTest, TextsThatDoNotConvertGivePositiveZero) {
    const std::string_view texts[] = {
        "",    "   ", "g12",  "/12",   "\t12", "\r12",   "\xB0\x31", "+",  "-",   " ",
        "+ 5", "+-5", "12/5", "1.2.3", "-12/", "-1.2.3", "12-",      "..", "-..", "12 ",
    };
    for (std::string_view text : texts) {
        SCOPED_TRACE(::testing::PrintToString(text));
        const Conversion<Extended> conversion = TextToReal(ReplyText(text));
        EXPECT_FALSE(conversion.converted);
        EXPECT_EQ(Bits(RoundToDouble(conversion.value)), Bits(0.0));
    }
}

TEST(ReplyDecoderTest, SkipsOnlyLeadingSpaces) {
    EXPECT_EQ(Bits(DecodeToDouble("   -12.5")), Bits(-12.5));
    EXPECT_EQ(Bits(DecodeToDouble("   .25")), Bits(0.25));
    EXPECT_FALSE(Decode("- 12.5").converted);
    EXPECT_FALSE(Decode(" \t12.5").converted);
}

TEST(ReplyDecoderTest, RoundToDoubleTiesToEven) {
    // Ties at 1 + 2^-53 and ±(1 + 3 × 2^-53) go to the even neighbour; just below the
    // second tie the value goes down.
    EXPECT_EQ(Bits(RoundToDouble(ExtendedOf(Finite(0x8000000000000400, 0)))), Bits(1.0));
    EXPECT_EQ(Bits(RoundToDouble(ExtendedOf(Finite(0x8000000000000c00, 0)))),
              Bits(0x1.0000000000002p+0));
    EXPECT_EQ(Bits(RoundToDouble(ExtendedOf(Finite(0x8000000000000c00, 0, true)))),
              Bits(-0x1.0000000000002p+0));
    EXPECT_EQ(Bits(RoundToDouble(ExtendedOf(Finite(0x8000000000000bff, 0)))),
              Bits(0x1.0000000000001p+0));
}

// The decoder's results depend on no floating-point mode of the caller's: whatever
// rounding the caller has set, they stay the same, and the caller keeps its mode.
TEST(ReplyDecoderTest, ResultsDoNotDependOnTheCallersRounding) {
    const std::vector<std::string> texts = {
        "2195.668813", "9.8738842",           "-12.35",
        "0.1",         "9999999999999999999", "." + DigitPattern(254)};
    for (const std::string& text : texts) {
        const double expected = DecodeToDouble(text);
        for (int rounding : {FE_TOWARDZERO, FE_DOWNWARD, FE_UPWARD}) {
            SCOPED_TRACE(::testing::Message() << text.substr(0, 20) << " rounding " << rounding);
            ASSERT_EQ(std::fesetround(rounding), 0);
            ReplyText reply(text);
            const double decoded = DecodeReply(reply);
            const double in_two_steps = DecodeToDouble(text);
            const int rounding_after = std::fegetround();
            std::fesetround(FE_TONEAREST);

            EXPECT_EQ(Bits(decoded), Bits(expected));
            EXPECT_EQ(Bits(in_two_steps), Bits(expected));
            EXPECT_EQ(rounding_after, rounding);
        }
    }
}

}  // namespace
}  // namespace pesecom
