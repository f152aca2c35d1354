// How readings are shown: as text with their unit, or as CSV rows with a timestamp.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "host/exports.h"

namespace pesecom::acqhost {

// What a reading is when the balance did not reply: 777.0 g, or through EA 7770 dg.
inline constexpr double kNoReplyGrams = PESECOM_SHORT_REPLY_GRAMS;
inline constexpr int16_t kNoReplyDecigrams = static_cast<int16_t>(kNoReplyGrams * 10);

// The shortest fixed-point text that reads back as exactly this double, with at least
// one digit after the point ("123.45", "777.0", "-0.0"); "inf" or "nan" as they are.
std::string FormatGrams(double grams);

// "123.45 grammes", followed by ": no reply or a short one" when `no_reply`.
// `unit` is UTF-8.
std::string ReadingLine(std::string_view number, std::string_view unit, bool no_reply);

// The one CSV form of read and log: "timestamp,elapsed_s,grams,no_reply", with
// "decigrams" in place of "grams" for EA's readings.
std::string CsvHeader(bool decigrams);

// "2026-12-22T15:04:05.123+01:00,65.012,123.45,0": the time the command went out, the
// seconds since the first reading's, the number, and the no-reply flag. A reading
// without reply has no number: the library's no-reply value is no mass, and a
// spreadsheet would average it in.
std::string CsvRow(std::string_view timestamp, std::chrono::milliseconds elapsed,
                   std::string_view number, bool no_reply);

// Milliseconds as seconds with three decimals: "65.012".
std::string ElapsedSeconds(std::chrono::milliseconds elapsed);

// ISO 8601 with milliseconds and the UTC offset, e.g. "2026-12-22T15:04:05.123+01:00":
// `local` is the broken-down local time, `utc_offset_seconds` its offset east of UTC.
std::string FormatTimestamp(const std::tm& local, int milliseconds, long utc_offset_seconds);

// The local time of `when`, formatted as FormatTimestamp does.
std::string LocalTimestamp(std::chrono::system_clock::time_point when);

}  // namespace pesecom::acqhost
