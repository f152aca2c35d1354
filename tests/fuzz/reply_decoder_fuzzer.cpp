// The reply decoder on any reply of up to 300 bytes, against a filter written out here and
// the step-by-step conversion of the tests, which runs every digit through the x87 unit and
// forms its powers of ten from their exact integers; the reference's rounding to a double
// is the compiler's, under the control word a Linux process starts with (64-bit
// significand, round to nearest). The reading's decoding, the filter, the conversion (in
// x87 arithmetic and in SoftExtended), its integer path and the rounding to a double must
// give the reference's text and bits, and no step may touch memory outside its objects.
#include <fenv.h>
#include <fpu_control.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "balance/exact_decimal.h"
#include "balance/parsed_number.h"
#include "balance/reply_decoder.h"
#include "balance/reply_text.h"
#include "platform/soft_extended.h"
#include "tests/support/extended_parts.h"
#include "tests/support/step_by_step_conversion.h"

static_assert(std::numeric_limits<long double>::digits == 64,
              "the reference computes in the x87 extended format");

namespace pesecom {
namespace {

using test::ConvertStepByStep;
using test::PartsOf;

constexpr std::size_t kLongestInput = 300;

void Require(bool holds, const char* what, std::string_view input) {
    if (holds) {
        return;
    }
    std::fprintf(stderr, "reply_decoder_fuzzer: %s\ninput (%zu bytes):", what, input.size());
    for (const char c : input) {
        std::fprintf(stderr, " %02x", static_cast<unsigned char>(c));
    }
    std::fprintf(stderr, "\n");
    std::abort();
}

// The first character and, after it, those from '.' to '9'.
std::string FirstAndPointToNine(std::string_view reply) {
    std::string kept(reply.substr(0, 1));
    for (std::size_t i = 1; i < reply.size(); ++i) {
        const auto code = static_cast<unsigned char>(reply[i]);
        if (code >= 0x2E && code <= 0x39) {
            kept += reply[i];
        }
    }
    return kept;
}

// The sign, exponent and significand of an extended value; the rest of its storage is
// padding.
std::array<unsigned char, 10> BitsOf(long double value) {
    std::array<unsigned char, 10> bits{};
    std::memcpy(bits.data(), &value, bits.size());
    return bits;
}

fpu_control_t ControlWord() {
    fpu_control_t word = 0;
    _FPU_GETCW(word);
    return word;
}

void CheckConversion(const ReplyText& text, std::string_view input) {
    const Conversion<Extended> expected = ConvertStepByStep(text.View());

    const fpu_control_t before = ControlWord();
    feclearexcept(FE_ALL_EXCEPT);
    const Conversion<Extended> conversion = TextToReal(text);
    Require(fetestexcept(FE_ALL_EXCEPT) == 0, "TextToReal left exception flags set", input);
    Require(ControlWord() == before, "TextToReal changed the caller's control word", input);
    Require(conversion.converted == expected.converted, "TextToReal's indication differs", input);
    if (BitsOf(conversion.value) != BitsOf(expected.value)) {
        std::fprintf(stderr, "TextToReal gave %La, the reference %La\n", conversion.value,
                     expected.value);
        Require(false, "TextToReal's value differs", input);
    }

    const double rounded = RoundToDouble(conversion.value);
    const double expected_rounded = static_cast<double>(expected.value);
    if (std::bit_cast<uint64_t>(rounded) != std::bit_cast<uint64_t>(expected_rounded)) {
        std::fprintf(stderr, "RoundToDouble gave %a, the reference %a\n", rounded,
                     expected_rounded);
        Require(false, "RoundToDouble's double differs", input);
    }
    Require(std::isfinite(rounded), "a decoded value is not finite", input);

    // The same conversion in integers, as targets without the x87 unit compute it.
    const Conversion<SoftExtended> soft = TextToRealIn<SoftExtended>(text);
    Require(soft.converted == expected.converted, "SoftExtended's indication differs", input);
    Require(PartsOf(soft.value) == PartsOf(expected.value), "SoftExtended's value differs", input);
    const double soft_rounded = RoundToDoubleIn<SoftExtended>(soft.value);
    if (std::bit_cast<uint64_t>(soft_rounded) != std::bit_cast<uint64_t>(expected_rounded)) {
        std::fprintf(stderr, "SoftExtended rounded to %a, the reference %a\n", soft_rounded,
                     expected_rounded);
        Require(false, "SoftExtended's double differs", input);
    }

    // The integer path, where it takes a text, must come to the same double.
    if (const std::optional<double> exact = DecodeExactDecimal(ParseNumber(text.View()))) {
        Require(expected.converted, "DecodeExactDecimal decoded a text that does not convert",
                input);
        if (std::bit_cast<uint64_t>(*exact) != std::bit_cast<uint64_t>(expected_rounded)) {
            std::fprintf(stderr, "DecodeExactDecimal gave %a, the reference %a\n", *exact,
                         expected_rounded);
            Require(false, "DecodeExactDecimal's double differs", input);
        }
    }
}

// What a reading does with its reply: DecodeReply filters and decodes it in one call.
void CheckReading(ReplyText reply, std::string_view filtered, std::string_view input) {
    const double expected = static_cast<double>(ConvertStepByStep(filtered).value);
    const fpu_control_t before = ControlWord();
    feclearexcept(FE_ALL_EXCEPT);
    const double decoded = DecodeReply(reply);
    Require(fetestexcept(FE_ALL_EXCEPT) == 0, "DecodeReply left exception flags set", input);
    Require(ControlWord() == before, "DecodeReply changed the caller's control word", input);
    Require(reply.View() == filtered, "DecodeReply left another text than the filter's", input);
    if (std::bit_cast<uint64_t>(decoded) != std::bit_cast<uint64_t>(expected)) {
        std::fprintf(stderr, "DecodeReply gave %a, the reference %a\n", decoded, expected);
        Require(false, "DecodeReply's double differs", input);
    }
}

}  // namespace
}  // namespace pesecom

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // The reference's arithmetic rounds as the working precision only under this mode.
    const fpu_control_t word = pesecom::ControlWord();
    if ((word & (_FPU_EXTENDED | _FPU_RC_ZERO)) != (_FPU_EXTENDED | _FPU_RC_NEAREST)) {
        std::fprintf(stderr,
                     "reply_decoder_fuzzer: x87 control word %#x is not 64-bit, "
                     "round to nearest\n",
                     static_cast<unsigned>(word));
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace pesecom;
    if (size > kLongestInput) {
        return 0;
    }
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view kept = input.substr(0, ReplyText::kCapacity);
    ReplyText reply(input);
    Require(reply.View() == kept, "the reply text does not hold the first 255 bytes", input);

    // The conversion on its own, before any filter. An exponent part is the one thing
    // the conversion may or may not read, so texts that could hold one are left out.
    if (kept.find_first_of("Ee") == std::string_view::npos) {
        CheckConversion(reply, input);
    }

    const std::string filtered = FirstAndPointToNine(kept);
    CheckReading(reply, filtered, input);

    // The same reading step by step: filter, convert, round.
    FilterReply(reply);
    Require(reply.View() == filtered, "FilterReply kept other characters", input);
    CheckConversion(reply, input);
    return 0;
}
