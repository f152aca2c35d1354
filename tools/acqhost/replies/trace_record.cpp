/*
 * Reads the tab-separated lines of the trace. ParseTraceHeader finds the places of the four needed
 * fields by their names, and ParseTraceRecord picks those places out of each record, so other
 * fields may stand between them or after them. Numbers must parse whole and bytes must unescape
 * whole; if one of the four fails, the record is dropped entirely.
 */
#include "tools/acqhost/replies/trace_record.h"

#include <charconv>
#include <system_error>
#include <vector>

#include "tools/acqhost/basics/text_escape.h"

namespace pesecom::acqhost {

namespace {

// The space belongs to the name, so that what follows it is the version alone.
constexpr std::string_view kFormatName = "pesecom-trace ";
constexpr std::string_view kVersion = "1";

// Gives at least one field, an empty one for an empty line, so ParseTraceHeader can call front()
// unchecked. Two tabs in a row give an empty field, which keeps the later ones in place.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        // After the last tab, tab is npos, and npos - start is at least the length left, so substr
        // takes the rest.
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string_view::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

// The text must be a number from end to end: "12a", an empty text and a number out of range all
// give none.
template <typename Number>
std::optional<Number> NumberOf(std::string_view text) {
    Number number{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return number;
}

std::optional<int> HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return std::nullopt;
}

}  // namespace

Outcome<TraceFormat> ParseTraceHeader(std::string_view line) {
    const std::vector<std::string_view> fields = Fields(line);
    if (!fields.front().starts_with(kFormatName)) {
        return Failure{"starts with " + Quoted(EscapedText(fields.front())) + ", not " +
                       Quoted(std::string(kFormatName) + std::string(kVersion))};
    }
    const std::string_view version = fields.front().substr(kFormatName.size());
    // Compared as text, so "01" or "10" is refused as well.
    if (version != kVersion) {
        return Failure{"is of version " + EscapedText(version) +
                       ", which this acqhost does not read"};
    }
    // The names follow the format's own; a record's first field is the first named.
    TraceFormat format;
    // Leaves out the first field, which holds the format's name. If received is the third field of
    // a header, i is 2 and its place in a record is 1.
    format.fields = fields.size() - 1;
    struct Wanted {
        std::string_view name;
        std::size_t* place;
        bool found = false;
    };
    // The pointers lead into format, so the loop below fills it in directly; it is returned only
    // when all four names were found.
    std::vector<Wanted> wanted{{"received", &format.received},
                               {"received_count", &format.received_count},
                               {"reply_length", &format.reply_length},
                               {"value", &format.value}};
    for (std::size_t i = 1; i < fields.size(); ++i) {
        for (Wanted& field : wanted) {
            // A name that appears twice keeps its first place.
            if (fields[i] == field.name && !field.found) {
                *field.place = i - 1;
                field.found = true;
            }
        }
    }
    for (const Wanted& field : wanted) {
        if (!field.found) {
            return Failure{"has no field " + std::string(field.name)};
        }
    }
    return format;
}

std::optional<TraceRecord> ParseTraceRecord(std::string_view line, const TraceFormat& format) {
    const std::vector<std::string_view> fields = Fields(line);
    // Fewer fields than the header names: a line cut short, which the next record ended.
    if (fields.size() < format.fields) {
        return std::nullopt;
    }
    // The places are all below format.fields, so the size check above covers the four lookups.
    // Extra fields at the end of a record are ignored.
    std::optional<std::string> bytes = UnescapeTraceBytes(fields[format.received]);
    const std::optional<uint64_t> count = NumberOf<uint64_t>(fields[format.received_count]);
    const std::optional<std::size_t> length = NumberOf<std::size_t>(fields[format.reply_length]);
    const std::optional<double> value = NumberOf<double>(fields[format.value]);
    if (!bytes || !count || !length || !value) {
        return std::nullopt;
    }
    // Holds the bytes both as the trace wrote them and decoded. Both are strings of their own, so
    // the record does not depend on line.
    return TraceRecord{std::string(fields[format.received]), std::move(*bytes), *count, *length,
                       *value};
}

std::optional<std::string> UnescapeTraceBytes(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Inside a field these three come as escapes, so a raw one voids the text.
        if (c == '\t' || c == '\n' || c == '\r') {
            return std::nullopt;
        }
        if (c != '\\') {
            bytes += c;
            continue;
        }
        // Steps to the character after the backslash; a backslash at the very end escapes nothing
        // and is refused.
        if (++i == text.size()) {
            return std::nullopt;
        }
        switch (text[i]) {
            case 'r':
                bytes += '\r';
                break;
            case 'n':
                bytes += '\n';
                break;
            case 't':
                bytes += '\t';
                break;
            case '\\':
                bytes += '\\';
                break;
            case 'x': {
                // i still stands on the x, so the digits are the next two characters, and both
                // must be there: "\x8D" gives 8 * 16 + 13 = 141.
                const std::optional<int> high =
                    i + 1 < text.size() ? HexDigit(text[i + 1]) : std::nullopt;
                const std::optional<int> low =
                    i + 2 < text.size() ? HexDigit(text[i + 2]) : std::nullopt;
                if (!high || !low) {
                    return std::nullopt;
                }
                bytes += static_cast<char>(*high * 16 + *low);
                // Skips the two digits; the loop's own step then leaves the second one behind.
                i += 2;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return bytes;
}

}  // namespace pesecom::acqhost
