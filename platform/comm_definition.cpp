#include "platform/comm_definition.h"

#include <array>
#include <utility>

namespace pesecom {
namespace {

constexpr std::array<std::pair<std::string_view, uint32_t>, 9> kBaudForms{{
    {"11", 110},
    {"15", 150},
    {"30", 300},
    {"60", 600},
    {"12", 1200},
    {"24", 2400},
    {"48", 4800},
    {"96", 9600},
    {"19", 19200},
}};

constexpr char LowerCase(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view text, std::string_view lower_case) {
    if (text.size() != lower_case.size()) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        if (LowerCase(text[i]) != lower_case[i]) {
            return false;
        }
    }
    return true;
}

std::optional<uint8_t> PortIndexOfDigit(char digit) {
    for (const PortRow& row : kPortSet) {
        if (DigitOf(row) == digit) {
            return row.index;
        }
    }
    return std::nullopt;
}

std::optional<uint32_t> BaudRateOfForm(std::string_view form) {
    for (const auto& [text, rate] : kBaudForms) {
        if (form == text) {
            return rate;
        }
    }
    return std::nullopt;
}

std::optional<ParityKind> ParityOfLetter(char letter) {
    switch (LowerCase(letter)) {
        case 'n':
            return ParityKind::None;
        case 'o':
            return ParityKind::Odd;
        case 'e':
            return ParityKind::Even;
        case 'm':
            return ParityKind::Mark;
        case 's':
            return ParityKind::Space;
        default:
            return std::nullopt;
    }
}

std::optional<uint8_t> DataBitsOfDigit(char digit) {
    if (digit >= '5' && digit <= '8') {
        return static_cast<uint8_t>(digit - '0');
    }
    return std::nullopt;
}

std::optional<StopBitsKind> StopBitsOfDigit(char digit) {
    switch (digit) {
        case '1':
            return StopBitsKind::One;
        case '2':
            return StopBitsKind::Two;
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<DCB> ParseCommDefinition(std::string_view definition) {
    // Every field has a fixed width, so the separators sit at fixed places.
    constexpr std::string_view kShape = "comN:BB,P,D,S";
    if (definition.size() != kShape.size() || !EqualsIgnoringCase(definition.substr(0, 3), "com") ||
        definition[4] != ':' || definition[7] != ',' || definition[9] != ',' ||
        definition[11] != ',') {
        return std::nullopt;
    }
    const auto id = PortIndexOfDigit(definition[3]);
    const auto baud_rate = BaudRateOfForm(definition.substr(5, 2));
    const auto parity = ParityOfLetter(definition[8]);
    const auto data_bits = DataBitsOfDigit(definition[10]);
    const auto stop_bits = StopBitsOfDigit(definition[12]);
    if (!id || !baud_rate || !parity || !data_bits || !stop_bits) {
        return std::nullopt;
    }
    DCB dcb;
    dcb.Id = *id;
    dcb.BaudRate = *baud_rate;
    dcb.ByteSize = *data_bits;
    dcb.Parity = *parity;
    dcb.StopBits = *stop_bits;
    return dcb;
}

// The same on every OS: a definition that does not parse leaves the DCB as it was.
int16_t BuildCommDCB(const char* definition, DCB* dcb) {
    if (definition == nullptr || dcb == nullptr) {
        return kCommBadName;
    }
    const auto parsed = ParseCommDefinition(definition);
    if (!parsed) {
        return kCommBadName;
    }
    *dcb = *parsed;
    return 0;
}

}  // namespace pesecom
