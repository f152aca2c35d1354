// The decoder where long double is the x87 format: whatever the caller's control word,
// the results are the same and the word comes back; and SoftExtended, run through the
// same conversion code, gives the bits the x87 unit gives.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "balance/reply_decoder.h"
#include "tests/support/decoding_comparison.h"
#include "tests/support/extended_parts.h"
#include "tests/support/x87_state.h"

namespace pesecom {
namespace {

using test::CompareDecodings;
using test::PartsOf;

// Comparing bit patterns tells -0.0 from 0.0, which == would call equal, so a lost sign on "-0.00"
// shows.
uint64_t Bits(double value) {
    return std::bit_cast<uint64_t>(value);
}

using test::kX87DefaultControlWord;
using test::kX87StatusFlags;
using test::LoadX87ControlWord;
using test::X87ControlWord;
using test::X87StatusWord;

// A control word that a caller might have loaded, with the name a failure message gives it.
struct CallerMode {
    uint16_t control_word;
    const char* name;
};

// Bits 8 and 9 of the word set the precision and bits 10 and 11 the rounding. In 0x0E7F they are
// 10 and 11 in binary: 53 bits, toward zero. Each word ends in 7F, which masks the six exceptions,
// so an inexact operation sets a flag and does not trap.
constexpr CallerMode kCallerModes[] = {
    {0x027F, "53-bit precision"}, {0x0F7F, "round toward zero"},
    {0x077F, "round down"},       {0x0E7F, "53-bit precision, round toward zero"},
    {0x007F, "24-bit precision"},
};

// Leaves an inexact result behind, so that a call has flags to clear.
void RaiseInexact() {
    Extended third = 1.0L;
    PinValue(third);
    // A third has no finite binary form, so the quotient is rounded and the inexact flag goes up.
    // The division has to run on the unit: a quotient worked out at compile time would set no
    // flag.
    third = third / 3;
    PinValue(third);
}

TEST(ReplyDecoderX87Test, ResultsDoNotDependOnTheCallersMode) {
    // 9999999999999999999 is odd and lies between 2^63 and 2^64, so it needs all 64 bits of the
    // extended significand; a step left at the caller's 53 or 24 bits would change it. The last
    // text has 255 characters.
    const std::vector<std::string> texts = {"2195.668813",
                                            "9.8738842",
                                            "+123.45",
                                            "12.35",
                                            "0.1",
                                            "-0.00",
                                            "+1.234.5",
                                            "9999999999999999999",
                                            "." + std::string(254, '7')};
    for (const std::string& text : texts) {
        // The expected results are taken before any of this text's modes is loaded. From the
        // second text on, the default word is in force here because each leg below ends by loading
        // it.
        const Conversion<Extended> expected = TextToReal(ReplyText(text));
        const double expected_double = RoundToDouble(expected.value);
        for (const CallerMode& mode : kCallerModes) {
            SCOPED_TRACE(::testing::Message() << text.substr(0, 20) << " under " << mode.name);
            const ReplyText reply(text);

            // Flags are raised afresh before each of the three calls. The call before should have
            // cleared them, so without this a call that clears nothing would still pass.
            RaiseInexact();
            LoadX87ControlWord(mode.control_word);
            const Conversion<Extended> conversion = TextToReal(reply);
            // Both words are read before the default is loaded back, which would overwrite the
            // control word under test.
            const uint16_t control_after_convert = X87ControlWord();
            const uint16_t status_after_convert = X87StatusWord();
            LoadX87ControlWord(kX87DefaultControlWord);

            RaiseInexact();
            LoadX87ControlWord(mode.control_word);
            // The input is the value converted under the same mode, so this leg covers the two
            // steps done apart, and DecodeReply below covers them done in one.
            const double rounded = RoundToDouble(conversion.value);
            const uint16_t control_after_round = X87ControlWord();
            const uint16_t status_after_round = X87StatusWord();
            LoadX87ControlWord(kX87DefaultControlWord);

            // Built while the default word is in force, so that the decoding alone runs under the
            // caller's mode.
            ReplyText decoded_in_one(text);
            RaiseInexact();
            LoadX87ControlWord(mode.control_word);
            const double decoded = DecodeReply(decoded_in_one);
            const uint16_t control_after_decode = X87ControlWord();
            const uint16_t status_after_decode = X87StatusWord();
            LoadX87ControlWord(kX87DefaultControlWord);

            // The checks wait until the default word is back, so the comparisons themselves do not
            // run under a caller's mode.
            EXPECT_EQ(conversion.converted, expected.converted);
            EXPECT_EQ(PartsOf(conversion.value), PartsOf(expected.value));
            EXPECT_EQ(Bits(rounded), Bits(expected_double));
            EXPECT_EQ(Bits(decoded), Bits(expected_double));
            EXPECT_EQ(control_after_convert, mode.control_word);
            EXPECT_EQ(control_after_round, mode.control_word);
            EXPECT_EQ(control_after_decode, mode.control_word);
            // The status word also holds condition codes and the stack top, so it is masked before
            // the comparison. Neither the flag raised beforehand nor one set by the call's own
            // arithmetic may remain.
            EXPECT_EQ(status_after_convert & kX87StatusFlags, 0);
            EXPECT_EQ(status_after_round & kX87StatusFlags, 0);
            EXPECT_EQ(status_after_decode & kX87StatusFlags, 0);
        }
    }
}

// The filtered whole replies of reply_decoder_test, the texts whose two roundings land
// next to the nearest double, the longest fraction and texts that do not convert.
TEST(ReplyDecoderX87Test, SoftExtendedDecodesTheExamplesAsTheX87UnitDoes) {
    // Several texts sit at the edge of a 64-bit significand: 18446744073709551615 is 2^64 - 1 and
    // just fits, while 18446744073709551616.5 needs more bits and must be rounded. The texts of
    // 254 nines come close to 1e254, still within the range of a double.
    const std::vector<std::string> texts = {"+123.45",
                                            "-12.5",
                                            " 123.45",
                                            "+1234.5",
                                            "+123.452",
                                            "+12345",
                                            "N123.4",
                                            "\t123.45",
                                            "+1.234.5",
                                            "+12/03123.4",
                                            "+",
                                            " ",
                                            "-0.00",
                                            ".5",
                                            "-.",
                                            "2195.668813",
                                            "9.8738842",
                                            "123.45",
                                            "12.35",
                                            "0.1",
                                            "9999999999999999999",
                                            "99999999999999999999",
                                            "18446744073709551615",
                                            "18446744073709551616.5",
                                            "." + std::string(26, '0') + "1",
                                            "." + std::string(254, '9'),
                                            std::string(254, '9'),
                                            "-" + std::string(254, '9'),
                                            "." + std::string(253, '0') + "1",
                                            "g",
                                            "7"};
    for (const std::string& text : texts) {
        // An empty result means that the two decodings agree; otherwise EXPECT_EQ prints the
        // returned text.
        EXPECT_EQ(CompareDecodings(text), "");
    }
}

}  // namespace
}  // namespace pesecom
