// The reply decoder on any reply of up to 300 bytes, against a reference written here
// step by step from the decoding algorithm in plain long double arithmetic. On x86 that
// is the x87 extended format, and with the control word a Linux process starts with
// (64-bit significand, round to nearest) every operation rounds as the working
// precision does. The reading's decoding, the filter, the conversion (in x87 arithmetic
// and in SoftExtended), its integer path and the rounding to a double must give the
// reference's text and bits, and no step may touch memory outside its objects.
#include <fenv.h>
#include <fpu_control.h>

#include <algorithm>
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
#include <vector>

#include "balance/exact_decimal.h"
#include "balance/parsed_number.h"
#include "balance/reply_decoder.h"
#include "balance/reply_text.h"
#include "platform/soft_extended.h"

static_assert(std::numeric_limits<long double>::digits == 64,
              "the reference computes in the x87 extended format");

namespace pesecom {
namespace {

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

// 10^exponent rounded to a 64-bit significand, to nearest with ties to even, from the
// exact integer: the reference does not depend on how a compiler rounds literals.
long double NearestToPowerOfTen(unsigned exponent) {
    std::vector<uint32_t> limbs{1};  // least significant first
    for (unsigned i = 0; i < exponent; ++i) {
        uint64_t carry = 0;
        for (uint32_t& limb : limbs) {
            const uint64_t product = uint64_t{limb} * 10 + carry;
            limb = static_cast<uint32_t>(product);
            carry = product >> 32;
        }
        if (carry != 0) {
            limbs.push_back(static_cast<uint32_t>(carry));
        }
    }
    const auto bit = [&limbs](std::size_t i) -> uint64_t {
        return (limbs[i / 32] >> (i % 32)) & 1;
    };
    const std::size_t length = 32 * limbs.size() - std::countl_zero(limbs.back());
    const std::size_t dropped = length > 64 ? length - 64 : 0;
    uint64_t significand = 0;
    for (std::size_t i = length; i > dropped; --i) {
        significand = (significand << 1) | bit(i - 1);
    }
    if (dropped > 0) {
        const bool half = bit(dropped - 1) != 0;
        bool below_half = false;
        for (std::size_t i = 0; i + 1 < dropped; ++i) {
            below_half = below_half || bit(i) != 0;
        }
        if (half && (below_half || (significand & 1) != 0)) {
            ++significand;
            if (significand == 0) {
                return std::ldexp(static_cast<long double>(uint64_t{1} << 63),
                                  static_cast<int>(dropped) + 1);
            }
        }
    }
    return std::ldexp(static_cast<long double>(significand), static_cast<int>(dropped));
}

struct PowersOfTen {
    std::array<long double, 8> small;  // 10^0 to 10^7, exact
    std::array<long double, 5> large;  // nearest to 10^8, 10^16, 10^32, 10^64, 10^128
};

const PowersOfTen& Powers() {
    static const PowersOfTen powers = [] {
        PowersOfTen made{};
        for (unsigned i = 0; i < made.small.size(); ++i) {
            made.small[i] = NearestToPowerOfTen(i);
        }
        for (unsigned j = 0; j < made.large.size(); ++j) {
            made.large[j] = NearestToPowerOfTen(8U << j);
        }
        return made;
    }();
    return powers;
}

long double PowerOfTenAsDescribed(unsigned scale) {
    long double power = Powers().small[scale % 8];
    unsigned high = scale / 8;
    for (std::size_t j = 0; high != 0; ++j, high >>= 1) {
        if ((high & 1) != 0) {
            power = power * Powers().large[j];
        }
    }
    return power;
}

std::string FilterAsDescribed(std::string_view reply) {
    std::string kept(reply.substr(0, 1));
    for (std::size_t i = 1; i < reply.size(); ++i) {
        const auto code = static_cast<unsigned char>(reply[i]);
        if (code >= 0x2E && code <= 0x39) {
            kept += reply[i];
        }
    }
    return kept;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

Conversion<long double> ConvertAsDescribed(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ') {
        ++pos;
    }
    if (pos == text.size()) {
        return {};
    }
    const bool negative = text[pos] == '-';
    if (text[pos] == '-' || text[pos] == '+') {
        ++pos;
    }
    long double value = 0.0L;
    bool stepped = false;
    while (pos < text.size() && IsDigit(text[pos])) {
        value = value * 10.0L;
        value = value + static_cast<long double>(text[pos] - '0');
        ++pos;
        stepped = true;
    }
    unsigned scale = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        stepped = true;
        while (pos < text.size() && IsDigit(text[pos])) {
            value = value * 10.0L;
            value = value + static_cast<long double>(text[pos] - '0');
            ++pos;
            ++scale;
        }
    }
    if (!stepped) {
        return {};
    }
    if (scale > 0) {
        value = value / PowerOfTenAsDescribed(scale);
    }
    if (negative) {
        value = -value;
    }
    if (pos != text.size()) {
        return {};
    }
    return {value, true};
}

// The sign, exponent and significand of an extended value; the rest of its storage is
// padding.
std::array<unsigned char, 10> BitsOf(long double value) {
    std::array<unsigned char, 10> bits{};
    std::memcpy(bits.data(), &value, bits.size());
    return bits;
}

// Whether SoftExtended holds the reference's value: a finite value is Significand() times
// 2^(Exponent() - 63), its significand's top bit set unless it is zero.
bool SameValue(const SoftExtended& soft, long double reference) {
    if (soft.Class() != SoftExtended::Kind::kFinite || soft.Negative() != std::signbit(reference)) {
        return false;
    }
    if (reference == 0.0L) {
        return soft.IsZero();
    }
    int exponent = 0;
    const long double fraction = std::frexp(std::fabs(reference), &exponent);
    const auto significand = static_cast<uint64_t>(std::ldexp(fraction, 64));
    return soft.Significand() == significand && soft.Exponent() == exponent - 1;
}

fpu_control_t ControlWord() {
    fpu_control_t word = 0;
    _FPU_GETCW(word);
    return word;
}

void CheckConversion(const ReplyText& text, std::string_view input) {
    const Conversion<long double> expected = ConvertAsDescribed(text.View());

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
    Require(SameValue(soft.value, expected.value), "SoftExtended's value differs", input);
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
    const double expected = static_cast<double>(ConvertAsDescribed(filtered).value);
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

    const std::string filtered = FilterAsDescribed(kept);
    CheckReading(reply, filtered, input);

    // The same reading step by step: filter, convert, round.
    FilterReply(reply);
    Require(reply.View() == filtered, "FilterReply kept other characters", input);
    CheckConversion(reply, input);
    return 0;
}
