// The port definition parser on any text. It must never read outside the text, and what
// it accepts must name settings that exist: one of the two ports, one of the nine baud
// rates, a parity, 5 to 8 data bits, 1 or 2 stop bits. Written back as "comN:BB,P,D,S",
// the settings must give the accepted text in lower case, and parse to the same record.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/comm.h"
#include "platform/comm_definition.h"

namespace pesecom {
namespace {

struct BaudForm {
    uint32_t rate;
    std::string_view form;
};

// Each form is the first two digits of its rate, 19200 giving "19", and the nine forms differ from
// one another, so a form written back stands for one rate.
constexpr std::array<BaudForm, 9> kBaudForms{{
    {110, "11"},
    {150, "15"},
    {300, "30"},
    {600, "60"},
    {1200, "12"},
    {2400, "24"},
    {4800, "48"},
    {9600, "96"},
    {19200, "19"},
}};

// Aborts instead of returning a failure, because the fuzzing engine takes a crash as the finding
// and keeps the input that led to it. The bytes go out in hex since the input may hold NULs or
// control characters.
void Require(bool holds, const char* what, std::string_view input) {
    if (holds) {
        return;
    }
    std::fprintf(stderr, "comm_definition_fuzzer: %s\ninput (%zu bytes):", what, input.size());
    for (const char c : input) {
        // Without the cast a byte such as 0xE9 would be sign-extended where char is signed, and
        // print as ffffffe9.
        std::fprintf(stderr, " %02x", static_cast<unsigned char>(c));
    }
    std::fprintf(stderr, "\n");
    std::abort();
}

std::optional<std::string_view> FormOfRate(uint32_t rate) {
    for (const BaudForm& baud : kBaudForms) {
        if (baud.rate == rate) {
            return baud.form;
        }
    }
    return std::nullopt;
}

// There is no default case: a value outside the enumeration leaves the switch and comes back
// empty, which the caller reports as a failure.
std::optional<char> LetterOfParity(ParityKind parity) {
    switch (parity) {
        case ParityKind::None:
            return 'n';
        case ParityKind::Odd:
            return 'o';
        case ParityKind::Even:
            return 'e';
        case ParityKind::Mark:
            return 'm';
        case ParityKind::Space:
            return 's';
    }
    return std::nullopt;
}

std::optional<char> DigitOfStopBits(StopBitsKind stop_bits) {
    switch (stop_bits) {
        case StopBitsKind::One:
            return '1';
        case StopBitsKind::Two:
            return '2';
    }
    return std::nullopt;
}

std::string LowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// Compares the five settings field by field; comparing raw bytes would also take in any padding
// and other members.
bool SameSettings(const DCB& a, const DCB& b) {
    return a.Id == b.Id && a.BaudRate == b.BaudRate && a.ByteSize == b.ByteSize &&
           a.Parity == b.Parity && a.StopBits == b.StopBits;
}

}  // namespace
}  // namespace pesecom

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace pesecom;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::optional<DCB> parsed = ParseCommDefinition(input);
    if (!parsed) {
        return 0;
    }
    const DCB& dcb = *parsed;
    // The checks come before the text is built: '1' + Id and '0' + ByteSize are the intended
    // digits only within the ranges required here, and the optionals may be dereferenced only once
    // known to hold a value.
    Require(dcb.Id < kCommPortCount, "the port is neither COM1 nor COM2", input);
    const std::optional<std::string_view> form = FormOfRate(dcb.BaudRate);
    Require(form.has_value(), "the baud rate is none of the nine", input);
    Require(dcb.ByteSize >= 5 && dcb.ByteSize <= 8, "the data bits are not 5 to 8", input);
    const std::optional<char> parity = LetterOfParity(dcb.Parity);
    Require(parity.has_value(), "the parity is no parity", input);
    const std::optional<char> stop_bits = DigitOfStopBits(dcb.StopBits);
    Require(stop_bits.has_value(), "the stop bits are neither 1 nor 2", input);

    std::string written = "com";
    written += static_cast<char>('1' + dcb.Id);
    written += ':';
    written += *form;
    written += ',';
    written += *parity;
    written += ',';
    written += static_cast<char>('0' + dcb.ByteSize);
    written += ',';
    written += *stop_bits;
    // An accepted "COM1:96,N,8,1" must come back as "com1:96,n,8,1", from Id 0, 9600, no parity, 8
    // and one stop bit. The whole text is compared, so an accepted space or trailing character
    // fails here.
    Require(LowerCase(input) == written, "the accepted text is not the settings written back",
            input);
    const std::optional<DCB> again = ParseCommDefinition(written);
    Require(again.has_value() && SameSettings(*again, dcb),
            "the settings written back parse to other settings", input);
    return 0;
}
