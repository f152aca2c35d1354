#include "balance/reply_decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace pesecom {
namespace {

uint64_t Bits(double value) {
    return std::bit_cast<uint64_t>(value);
}

// The 80 significant bits of an extended value, the padding of long double left out.
std::string ExtendedBits(Extended value) {
    std::array<unsigned char, 10> bytes{};
    std::memcpy(bytes.data(), &value, bytes.size());
    std::string hex;
    for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) {
        static constexpr std::string_view kDigits = "0123456789abcdef";
        hex += kDigits[*it >> 4];
        hex += kDigits[*it & 0xF];
    }
    return hex;
}

uint16_t ControlWord() {
    uint16_t word = 0;
    asm volatile("fnstcw %0" : "=m"(word));
    return word;
}

void LoadControlWord(uint16_t word) {
    asm volatile("fldcw %0" : : "m"(word) : "memory");
}

uint16_t StatusWord() {
    uint16_t word = 0;
    asm volatile("fnstsw %0" : "=m"(word));
    return word;
}

// Exception flags (bits 0-5), stack fault and the error summary.
constexpr uint16_t kStatusFlags = 0x00FF;
constexpr uint16_t kDefaultControlWord = 0x037F;

struct Decoded {
    Extended value;
    bool converted;
};

Decoded Decode(std::string_view text) {
    Decoded result{};
    result.value = TextToReal(ReplyText(text), result.converted);
    return result;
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
        SCOPED_TRACE(testing::Message() << "reply " << testing::PrintToString(reply.received));
        ASSERT_EQ(reply.received.size(), reply.length);

        ReplyText text(reply.received);
        FilterReply(text);
        EXPECT_EQ(text.View(), reply.filtered);

        bool converted = !reply.converted;
        const double value = RoundToDouble(TextToReal(text, converted));
        EXPECT_EQ(converted, reply.converted);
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
        const Decoded decoded = Decode(text);
        EXPECT_TRUE(decoded.converted);
        EXPECT_EQ(Bits(RoundToDouble(decoded.value)),
                  Bits(std::strtod(std::string(text).c_str(), nullptr)));
    }
}

TEST(ReplyDecoderTest, IntegersOfUpToNineteenDigitsAreExact) {
    EXPECT_EQ(Decode("9999999999999999999").value, 9999999999999999999.0L);
    EXPECT_EQ(Decode("-1234567890123456789").value, -1234567890123456789.0L);
    // The twentieth digit no longer fits in 64 bits: 10^20 - 1 rounds up.
    EXPECT_EQ(Decode("99999999999999999999").value, 1e20L);
}

// The conversion as the algorithm spells it out, every digit through the floating-point
// unit, for comparison with the decoder, which gathers the first digits in an integer.
// The large powers are the nearest values to 10^8, 10^16 and 10^32, which the C
// library's conversion gives (it rounds correctly); the texts compared need no larger.
class StepByStepConversion {
  public:
    StepByStepConversion()
        : large_powers_{std::strtold("1e8", nullptr), std::strtold("1e16", nullptr),
                        std::strtold("1e32", nullptr)} {}

    [[nodiscard]] Decoded Convert(std::string_view text) const {
        const WorkingPrecisionScope scope;
        std::size_t pos = 0;
        while (pos < text.size() && text[pos] == ' ') {
            ++pos;
        }
        if (pos == text.size()) {
            return {0.0L, false};
        }
        const bool negative = text[pos] == '-';
        if (negative || text[pos] == '+') {
            ++pos;
        }
        Extended value = 0.0L;
        PinValue(value);
        const auto read_digits = [&] {
            std::size_t count = 0;
            for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, ++count) {
                value = value * 10;
                value = value + static_cast<Extended>(text[pos] - '0');
            }
            return count;
        };
        const std::size_t number_start = pos;
        read_digits();
        std::size_t scale = 0;
        if (pos < text.size() && text[pos] == '.') {
            ++pos;
            scale = read_digits();
        }
        if (pos == number_start) {
            return {0.0L, false};
        }
        if (scale > 0) {
            Extended power = kSmallPowers[scale % 8];
            PinValue(power);
            for (std::size_t j = 0, bits = scale / 8; bits != 0; ++j, bits >>= 1) {
                if ((bits & 1) != 0) {
                    power = power * large_powers_.at(j);
                }
            }
            value = value / power;
        }
        if (negative) {
            value = -value;
        }
        if (pos != text.size()) {
            return {0.0L, false};
        }
        PinValue(value);
        return {value, true};
    }

  private:
    static constexpr std::array<Extended, 8> kSmallPowers = {1e0L, 1e1L, 1e2L, 1e3L,
                                                             1e4L, 1e5L, 1e6L, 1e7L};
    std::array<Extended, 3> large_powers_;
};

bool SameBits(Extended a, Extended b) {
    return std::memcmp(&a, &b, 10) == 0;
}

// Filtered texts of 1 to 40 digits, with or without a point anywhere among them, after
// nothing, a sign or a space. Some are mostly nines or start with zeros, so that values
// near 10^19 and 2^64 and long runs of leading zeros come up often.
class FilteredTextGenerator {
  public:
    std::string Next() {
        std::string text;
        static constexpr std::string_view kFirst[] = {"", "+", "-", " "};
        text += kFirst[Uniform(0, 3)];
        const std::size_t count = Uniform(1, 40);
        const bool mostly_nines = Uniform(0, 3) == 0;
        const std::size_t leading_zeros =
            !mostly_nines && Uniform(0, 2) == 0 ? Uniform(1, count) : 0;
        const bool with_point = Uniform(0, 2) != 0;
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
                text += static_cast<char>('0' + Uniform(0, 9));
            }
        }
        if (point == count) {
            text += '.';
        }
        return text;
    }

  private:
    std::size_t Uniform(std::size_t low, std::size_t high) {
        return std::uniform_int_distribution<std::size_t>(low, high)(engine_);
    }

    std::mt19937_64 engine_{20240611};
};

// The integer shortcut for the first 19 digits must give the same 80 bits as rounding
// every step, and the one-scope decoding the same double as the two separate steps.
TEST(ReplyDecoderTest, MatchesTheStepByStepConversion) {
    constexpr int kTexts = 200000;
    const StepByStepConversion reference;
    FilteredTextGenerator generator;
    for (int i = 0; i < kTexts; ++i) {
        const std::string text = generator.Next();
        const Decoded expected = reference.Convert(text);
        const Decoded decoded = Decode(text);
        ASSERT_EQ(decoded.converted, expected.converted) << text;
        ASSERT_TRUE(SameBits(decoded.value, expected.value))
            << text << ": " << ExtendedBits(decoded.value) << " instead of "
            << ExtendedBits(expected.value);
        ReplyText reply(text);
        ASSERT_EQ(Bits(DecodeReply(reply)), Bits(RoundToDouble(expected.value))) << text;
    }
}

struct LongFractionCase {
    std::string text;
    Extended value;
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
        {"." + std::string(26, '0') + "1", 0x1.3ce9a36f23c0fc90p-90L},
        {"1234567890.123456789", 0x1.26580b487e6b74dcp+30L},
        {"." + DigitPattern(32), 0x1.948b0f90591e5b02p-7L},
        {"." + DigitPattern(64), 0x1.948b0f90591e5b08p-7L},
        {"." + DigitPattern(128), 0x1.948b0f90591e5b06p-7L},
        {"." + DigitPattern(254), 0x1.948b0f90591e5b0cp-7L},
        {"." + std::string(254, '9'), 0x1.0000000000000004p+0L},
    };
    for (const LongFractionCase& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        ASSERT_LE(c.text.size(), ReplyText::kCapacity);
        const Decoded decoded = Decode(c.text);
        EXPECT_TRUE(decoded.converted);
        EXPECT_EQ(ExtendedBits(decoded.value), ExtendedBits(c.value));
    }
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
        SCOPED_TRACE(testing::PrintToString(text));
        bool converted = true;
        const Extended value = TextToReal(ReplyText(text), converted);
        EXPECT_FALSE(converted);
        EXPECT_EQ(Bits(RoundToDouble(value)), Bits(0.0));
    }
}

TEST(ReplyDecoderTest, SkipsOnlyLeadingSpaces) {
    EXPECT_EQ(Bits(DecodeToDouble("   -12.5")), Bits(-12.5));
    EXPECT_EQ(Bits(DecodeToDouble("   .25")), Bits(0.25));
    EXPECT_FALSE(Decode("- 12.5").converted);
    EXPECT_FALSE(Decode(" \t12.5").converted);
}

TEST(ReplyDecoderTest, RoundToDoubleTiesToEven) {
    EXPECT_EQ(Bits(RoundToDouble(0x1.00000000000008p+0L)), Bits(1.0));
    EXPECT_EQ(Bits(RoundToDouble(0x1.00000000000018p+0L)), Bits(0x1.0000000000002p+0));
    EXPECT_EQ(Bits(RoundToDouble(-0x1.00000000000018p+0L)), Bits(-0x1.0000000000002p+0));
    EXPECT_EQ(Bits(RoundToDouble(0x1.00000000000017fep+0L)), Bits(0x1.0000000000001p+0));
}

struct CallerMode {
    uint16_t control_word;
    const char* name;
};

constexpr CallerMode kCallerModes[] = {
    {0x027F, "53-bit precision"}, {0x0F7F, "round toward zero"},
    {0x077F, "round down"},       {0x0E7F, "53-bit precision, round toward zero"},
    {0x007F, "24-bit precision"},
};

// Leaves an inexact result behind, so that a call has flags to clear.
void RaiseInexact() {
    Extended third = 1.0L;
    PinValue(third);
    third = third / 3;
    PinValue(third);
}

TEST(ReplyDecoderTest, ResultsDoNotDependOnTheCallersMode) {
    const std::vector<std::string> texts = {"2195.668813",
                                            "9.8738842",
                                            "+123.45",
                                            "12.35",
                                            "0.1",
                                            "-0.00",
                                            "+1.234.5",
                                            "9999999999999999999",
                                            "." + DigitPattern(254)};
    for (const std::string& text : texts) {
        const Decoded expected = Decode(text);
        const double expected_double = RoundToDouble(expected.value);
        for (const CallerMode& mode : kCallerModes) {
            SCOPED_TRACE(testing::Message() << text.substr(0, 20) << " under " << mode.name);
            const ReplyText reply(text);

            RaiseInexact();
            LoadControlWord(mode.control_word);
            bool converted = !expected.converted;
            const Extended value = TextToReal(reply, converted);
            const uint16_t control_after_convert = ControlWord();
            const uint16_t status_after_convert = StatusWord();
            LoadControlWord(kDefaultControlWord);

            RaiseInexact();
            LoadControlWord(mode.control_word);
            const double rounded = RoundToDouble(value);
            const uint16_t control_after_round = ControlWord();
            const uint16_t status_after_round = StatusWord();
            LoadControlWord(kDefaultControlWord);

            ReplyText decoded_in_one(text);
            RaiseInexact();
            LoadControlWord(mode.control_word);
            const double decoded = DecodeReply(decoded_in_one);
            const uint16_t control_after_decode = ControlWord();
            const uint16_t status_after_decode = StatusWord();
            LoadControlWord(kDefaultControlWord);

            EXPECT_EQ(converted, expected.converted);
            EXPECT_EQ(ExtendedBits(value), ExtendedBits(expected.value));
            EXPECT_EQ(Bits(rounded), Bits(expected_double));
            EXPECT_EQ(Bits(decoded), Bits(expected_double));
            EXPECT_EQ(control_after_convert, mode.control_word);
            EXPECT_EQ(control_after_round, mode.control_word);
            EXPECT_EQ(control_after_decode, mode.control_word);
            EXPECT_EQ(status_after_convert & kStatusFlags, 0);
            EXPECT_EQ(status_after_round & kStatusFlags, 0);
            EXPECT_EQ(status_after_decode & kStatusFlags, 0);
        }
    }
}

}  // namespace
}  // namespace pesecom
