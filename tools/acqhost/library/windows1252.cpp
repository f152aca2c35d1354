#include "tools/acqhost/library/windows1252.h"

#include <array>
#include <cstdint>

namespace pesecom::acqhost {

namespace {

constexpr char32_t kReplacementCharacter = U'\uFFFD';

// 0x80 to 0x9F; every other byte is the code point of the same number.
constexpr std::array<char32_t, 32> kCodePointsFrom0x80{
    U'\u20AC',
    kReplacementCharacter,
    U'\u201A',
    U'\u0192',
    U'\u201E',
    U'\u2026',
    U'\u2020',
    U'\u2021',
    U'\u02C6',
    U'\u2030',
    U'\u0160',
    U'\u2039',
    U'\u0152',
    kReplacementCharacter,
    U'\u017D',
    kReplacementCharacter,
    kReplacementCharacter,
    U'\u2018',
    U'\u2019',
    U'\u201C',
    U'\u201D',
    U'\u2022',
    U'\u2013',
    U'\u2014',
    U'\u02DC',
    U'\u2122',
    U'\u0161',
    U'\u203A',
    U'\u0153',
    kReplacementCharacter,
    U'\u017E',
    U'\u0178',
};

char32_t CodePointOf(uint8_t byte) {
    if (byte >= 0x80 && byte <= 0x9F) {
        return kCodePointsFrom0x80[byte - 0x80U];
    }
    return byte;
}

// Code points here are below U+10000, so three bytes at most.
void AppendUtf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0U | (code_point >> 6U));
        out += static_cast<char>(0x80U | (code_point & 0x3FU));
    } else {
        out += static_cast<char>(0xE0U | (code_point >> 12U));
        out += static_cast<char>(0x80U | ((code_point >> 6U) & 0x3FU));
        out += static_cast<char>(0x80U | (code_point & 0x3FU));
    }
}

}  // namespace

std::string Windows1252ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        AppendUtf8(out, CodePointOf(static_cast<uint8_t>(c)));
    }
    return out;
}

std::string TextOf(const char* library_text) {
    return Windows1252ToUtf8(library_text != nullptr ? library_text : "");
}

}  // namespace pesecom::acqhost
