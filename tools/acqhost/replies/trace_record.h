// The library's transaction trace read back: its first line, which names the format, its
// version and the fields of a record, then one record per reading, tab-separated, each
// field's bytes escaped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/acqhost/basics/outcome.h"

namespace pesecom::acqhost {

// The fields acqhost reads, found by their names in the first line.
struct TraceFormat {
    std::size_t fields = 0;
    std::size_t received = 0;
    std::size_t received_count = 0;
    std::size_t reply_length = 0;
    std::size_t value = 0;
};

// "pesecom-trace 1" and the field names, tab-separated, without the line feed. The
// failure says what acqhost cannot read in it, in words that follow "the trace".
Outcome<TraceFormat> ParseTraceHeader(std::string_view line);

struct TraceRecord {
    std::string received;          // as the record writes it, escaped
    std::string received_bytes;    // the same bytes, unescaped
    uint64_t received_count = 0;   // every byte read, also those past the ones kept
    std::size_t reply_length = 0;  // the reply text's length before decoding
    double value = 0.0;            // the library's value in grams
};

// One record's line, without its line feed; none when it is not a record of `format`
// (fewer fields than it names, or fields that do not read). Fields past those named are
// a later version's, and passed over.
std::optional<TraceRecord> ParseTraceRecord(std::string_view line, const TraceFormat& format);

// The bytes that the trace's escapes stand for: \r, \n, \t, \\ and \xHH (two hex digits);
// none when the text holds any other backslash or a tab or a line end of its own.
std::optional<std::string> UnescapeTraceBytes(std::string_view text);

}  // namespace pesecom::acqhost
