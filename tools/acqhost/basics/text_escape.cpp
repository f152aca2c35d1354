/*
 * Walks the text byte by byte and replaces control codes and backslashes with visible escapes,
 * copying other bytes unchanged, so that UTF-8 letters come through whole. Quoting is a separate
 * step that adds no escapes.
 */
#include "tools/acqhost/basics/text_escape.h"

namespace pesecom::acqhost {

std::string EscapedText(std::string_view text) {
    constexpr std::string_view kHex = "0123456789abcdef";
    constexpr unsigned char kDelete = 0x7F;
    constexpr unsigned char kFirstPrintable = 0x20;
    constexpr unsigned char kC1Lead = 0xC2;
    constexpr unsigned char kC1Last = 0x9F;
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Unsigned, because a plain char may be negative, which would upset the comparisons and
        // the shift that indexes kHex.
        const auto code = static_cast<unsigned char>(c);
        // U+0080 to U+009F, the C1 controls, in UTF-8.
        if (code == kC1Lead && i + 1 < text.size() &&
            static_cast<unsigned char>(text[i + 1]) <= kC1Last &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80U) {
            const auto control = static_cast<unsigned char>(text[++i]);
            shown += "\\u00";
            shown += kHex[control >> 4U];
            shown += kHex[control & 0xFU];
            continue;
        }
        switch (c) {
            case '\\':
                shown += "\\\\";
                break;
            case '\t':
                shown += "\\t";
                break;
            case '\n':
                shown += "\\n";
                break;
            case '\r':
                shown += "\\r";
                break;
            default:
                if (code < kFirstPrintable || code == kDelete) {
                    shown += "\\x";
                    shown += kHex[code >> 4U];
                    shown += kHex[code & 0xFU];
                } else {
                    shown += c;
                }
        }
    }
    return shown;
}

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

}  // namespace pesecom::acqhost
