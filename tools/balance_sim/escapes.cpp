#include "tools/balance_sim/escapes.h"

#include <cstddef>
#include <optional>
#include <utility>

namespace pesecom::sim {

namespace {

std::optional<int> HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return std::nullopt;
}

}  // namespace

bool DecodeEscapes(std::string_view text, std::string& bytes, std::string& error) {
    std::string decoded;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '\\') {
            decoded += text[i];
            ++i;
            continue;
        }
        if (i + 1 == text.size()) {
            error = "a lone backslash ends the text; write \\\\ for a backslash";
            return false;
        }
        const char kind = text[i + 1];
        switch (kind) {
            case 'r':
                decoded += '\r';
                break;
            case 'n':
                decoded += '\n';
                break;
            case 't':
                decoded += '\t';
                break;
            case '\\':
                decoded += '\\';
                break;
            case 'x': {
                const std::optional<int> high =
                    i + 2 < text.size() ? HexDigitValue(text[i + 2]) : std::nullopt;
                const std::optional<int> low =
                    i + 3 < text.size() ? HexDigitValue(text[i + 3]) : std::nullopt;
                if (!high || !low) {
                    error = "escape '" + std::string(text.substr(i, 4)) +
                            "' needs two hex digits after \\x";
                    return false;
                }
                decoded += static_cast<char>(*high * 16 + *low);
                i += 4;
                continue;
            }
            default:
                error = "unknown escape '" + std::string(text.substr(i, 2)) +
                        "' (known: \\r \\n \\t \\\\ \\xHH)";
                return false;
        }
        i += 2;
    }
    bytes = std::move(decoded);
    return true;
}

std::string EncodeEscapes(std::string_view bytes) {
    constexpr std::string_view kHexDigits = "0123456789ABCDEF";
    std::string text;
    for (const char c : bytes) {
        const auto code = static_cast<unsigned char>(c);
        if (c == '\\') {
            text += "\\\\";
        } else if (c == '\r') {
            text += "\\r";
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\t') {
            text += "\\t";
        } else if (code >= 0x20 && code < 0x7F) {
            text += c;
        } else {
            text += "\\x";
            text += kHexDigits[code / 16];
            text += kHexDigits[code % 16];
        }
    }
    return text;
}

}  // namespace pesecom::sim
