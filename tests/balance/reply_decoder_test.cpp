#include "balance/reply_decoder.h"

#include "balance/exact_decimal.h"
#include "balance/parsed_number.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uint128.h"
#include "tests/support/extended_parts.h"
#include "tests/support/filtered_text_generator.h"
#include "tests/support/step_by_step_conversion.h"

namespace pesecom {
namespace {

using testing::ConvertStepByStep;
using testing::ExtendedOf;
using testing::Finite;
using testing::PartsOf;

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
    testing::FilteredTextGenerator generator(20240611, 40);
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
    testing::ExtendedParts value;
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
    testing::FilteredTextGenerator generator(0xA64, 254);
    uint64_t digest = 0xCBF29CE484222325;
    for (int i = 0; i < kTexts; ++i) {
        const std::string text = generator.Next();
        const Conversion<Extended> decoded = Decode(text);
        const testing::ExtendedParts parts = PartsOf(decoded.value);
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

// The integer path must decide every text of its domain, with the bits that the conversion
// in the working precision and its rounding to a double give; and DecodeReply must agree.
::testing::AssertionResult DecidedAsInTheWorkingPrecision(const std::string& text) {
    const Conversion<Extended> expected = ConvertStepByStep(text);
    if (!expected.converted) {
        return ::testing::AssertionFailure() << text << " does not convert";
    }
    const double expected_double = RoundToDouble(expected.value);
    const std::optional<double> exact = DecodeExactDecimal(ParseNumber(text));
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

constexpr uint64_t kTenToThe19 = 10'000'000'000'000'000'000ULL;
constexpr std::size_t kLongestExactScale = 27;

uint64_t Power(uint64_t base, std::size_t exponent) {
    uint64_t power = 1;
    for (std::size_t i = 0; i < exponent; ++i) {
        power *= base;
    }
    return power;
}

uint64_t MultiplyModulo(uint64_t a, uint64_t b, uint64_t modulus) {
    return DivideBy(FullProduct(a, b), modulus).remainder;
}

struct ShortText {
    std::string text;
    bool in_domain;
};

// Texts for the integer path: integers of up to 19 significant digits over 10^scale, most
// at the edges of the two roundings. Each quotient is integer / 10^scale.
class ShortTextGenerator {
  public:
    // Any integer of 1 to 20 significant digits, often all nines or a power of two and its
    // neighbours, with a scale up to 28; the 20 digits and the scale of 28 lie just outside.
    ShortText Random() {
        const std::size_t scale = Uniform(0, kLongestExactScale + 1);
        if (Uniform(0, 19) == 0) {
            // Twenty significant digits: one more after an integer of nineteen.
            const uint64_t integer = Uniform64(kTenToThe19 / 10, kTenToThe19 - 1);
            return {Spell(integer, scale) + static_cast<char>('0' + Uniform(0, 9)), false};
        }
        const std::size_t digits = Uniform(1, 19);
        uint64_t integer = 0;
        switch (Uniform(0, 3)) {
            case 0:
                integer = Power(10, digits) - 1;
                break;
            case 1:
                integer = (uint64_t{1} << Uniform(0, 63)) - 1 + Uniform(0, 2);
                break;
            default:
                integer = Uniform64(digits == 1 ? 0 : Power(10, digits - 1), Power(10, digits) - 1);
                break;
        }
        return {Spell(integer, scale), scale <= kLongestExactScale};
    }

    // A quotient next to a point odd * 2^e whose odd number has point_bits bits: 54 put the
    // point halfway between two doubles, 65 halfway between two 64-bit significands. No
    // quotient lies exactly on a 65-bit point, nor, with a scale of 5 or more, on a 54-bit
    // one; but it lies offset / (2 * 5^scale) units of the rounding away from it, and within
    // 2^-12 of a double's unit the first rounding lands on a 54-bit point and the second
    // decides a tie.
    //
    // The integer is (odd * 5^scale + offset) / 2^shift for a small odd offset, so the
    // quotient is odd / 2^(shift + scale) plus offset / (5^scale * 2^(shift + scale)). Aimed
    // at a tie, the offset also gives the 65-bit odd number the low bits 0x7FF or 0x801, so
    // that one of the two 64-bit significands next to the point is a tie between doubles.
    std::string NearHalfway(int point_bits, bool aim_at_double_tie) {
        for (;;) {
            const std::size_t scale = Uniform(aim_at_double_tie ? 8 : 1, kLongestExactScale);
            const uint64_t power = Power(5, scale);
            int64_t offset = 2 * static_cast<int64_t>(Uniform(0, 4)) - 5;
            if (aim_at_double_tie) {
                // With a shift of 12 or more, odd * 5^scale = -offset modulo 2^12. The
                // multiple of 2^12 added varies the next bit of odd apart from the sign.
                const uint64_t low_bits = Uniform(0, 1) == 0 ? 0x7FF : 0x801;
                const uint64_t residue = (0x1000 - low_bits * (power % 0x1000) % 0x1000) % 0x1000;
                offset = static_cast<int64_t>(residue) +
                         0x1000 * (static_cast<int64_t>(Uniform(0, 3)) - 2);
            }
            // The smallest shift that brings the smallest odd number's integer below 10^19,
            // or more, for fewer digits.
            int shift = 1;
            const Uint128 lowest_point = Uint128{power} << (point_bits - 1);
            while (Offset(lowest_point, offset) >> shift >= Uint128{kTenToThe19}) {
                ++shift;
            }
            shift += static_cast<int>(Uniform(0, 2) == 0 ? Uniform(0, 30) : 0);
            if (shift > point_bits - 1 || (aim_at_double_tie && shift < 12)) {
                continue;
            }
            // integer * 2^shift = offset (mod 5^scale) fixes integer modulo 5^scale; the
            // integers of that class whose odd number has point_bits bits lie in [low, high].
            const uint64_t half_inverse = (power + 1) / 2;
            uint64_t base = static_cast<uint64_t>(offset % static_cast<int64_t>(power) +
                                                  static_cast<int64_t>(power)) %
                            power;
            for (int i = 0; i < shift; ++i) {
                base = MultiplyModulo(base, half_inverse, power);
            }
            const Uint128 low_point =
                (Offset(lowest_point, offset) + (Uint128{1} << shift) - Uint128{1}) >> shift;
            const Uint128 high_point =
                std::min((Offset(lowest_point << 1, offset) - Uint128{1}) >> shift,
                         Uint128{kTenToThe19 - 1});
            if (low_point > high_point) {
                continue;
            }
            // Below 10^19 from here on, so the sums below stay under 2^64.
            const uint64_t low = low_point.Low();
            const uint64_t high = high_point.Low();
            if (high < base) {
                continue;
            }
            const uint64_t first = low <= base ? 0 : (low - base + power - 1) / power;
            const uint64_t last = (high - base) / power;
            if (first > last) {
                continue;
            }
            const uint64_t steps = last - first;
            // The ends of the range put the point next to a power of two.
            const uint64_t step =
                Uniform(0, 3) == 0 ? (Uniform(0, 1) == 0 ? 0 : steps) : Uniform64(0, steps);
            const uint64_t integer = base + (first + step) * power;
            return Spell(integer, scale);
        }
    }

    // A quotient exactly halfway between two doubles: odd * 2^e with a 54-bit odd number,
    // which takes a scale of at most 4.
    std::string DoubleTie() {
        for (;;) {
            const std::size_t scale = Uniform(0, 4);
            const uint64_t odd = Uniform64(uint64_t{1} << 53, (uint64_t{1} << 54) - 1) | 1;
            const Uint128 integer = FullProduct(odd, Power(5, scale))
                                    << static_cast<int>(Uniform(0, 9));
            if (integer < Uint128{kTenToThe19}) {
                return Spell(integer.Low(), scale);
            }
        }
    }

  private:
    static Uint128 Offset(Uint128 value, int64_t offset) {
        return offset >= 0 ? value + Uint128{static_cast<uint64_t>(offset)}
                           : value - Uint128{static_cast<uint64_t>(-offset)};
    }

    // integer / 10^scale as a filtered text, in one of the spellings that convert alike: a
    // sign or a space first, zeros before the first digit, a point with no digit after it.
    std::string Spell(uint64_t integer, std::size_t scale) {
        static constexpr std::string_view kFirst[] = {"", "+", "-", " "};
        std::string digits = std::to_string(integer);
        if (digits.size() < scale) {
            digits.insert(0, scale - digits.size(), '0');
        }
        std::string whole = digits.substr(0, digits.size() - scale);
        if (whole.empty() && Uniform(0, 1) == 0) {
            whole = "0";
        }
        whole.insert(0, Uniform(0, 3) == 0 ? Uniform(1, 3) : 0, '0');
        std::string text(kFirst[Uniform(0, 3)]);
        text += whole;
        if (scale > 0 || Uniform(0, 3) == 0) {
            text += '.';
        }
        text += digits.substr(digits.size() - scale);
        return text;
    }

    std::size_t Uniform(std::size_t low, std::size_t high) {
        return std::uniform_int_distribution<std::size_t>(low, high)(engine_);
    }
    uint64_t Uniform64(uint64_t low, uint64_t high) {
        return std::uniform_int_distribution<uint64_t>(low, high)(engine_);
    }

    std::mt19937_64 engine_{20250107};
};

// Where the integer path stops: 19 significant digits, 27 of the digits after the point, and
// texts that convert; it decides signed zeros as the conversion does.
TEST(ReplyDecoderTest, IntegerPathDecidesShortDecimalsOnly) {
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
        EXPECT_FALSE(DecodeExactDecimal(ParseNumber(text)).has_value()) << text;
    }
}

// Random short decimals, and some just outside, which DecodeReply leaves to the working
// precision.
TEST(ReplyDecoderTest, IntegerPathMatchesTheWorkingPrecision) {
    constexpr int kTexts = 100000;
    ShortTextGenerator generator;
    for (int i = 0; i < kTexts; ++i) {
        const ShortText short_text = generator.Random();
        if (short_text.in_domain) {
            ASSERT_TRUE(DecidedAsInTheWorkingPrecision(short_text.text));
        } else {
            ASSERT_FALSE(DecodeExactDecimal(ParseNumber(short_text.text)).has_value())
                << short_text.text;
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
TEST(ReplyDecoderTest, IntegerPathRoundsTwiceAtTheEdges) {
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
