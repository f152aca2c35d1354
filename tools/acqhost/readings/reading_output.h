// How readings are shown: as text with their unit, or as CSV rows with a timestamp.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "host/exports.h"
#include "tools/acqhost/replies/balance_reply.h"

namespace pesecom::acqhost {

// What a reading is when the balance did not reply: 777.0 g, or through EA 7770 dg.
inline constexpr double kNoReplyGrams = PESECOM_SHORT_REPLY_GRAMS;
inline constexpr int16_t kNoReplyDecigrams = static_cast<int16_t>(kNoReplyGrams * 10);

// The shortest fixed-point text that reads back as exactly this double, with at least
// one digit after the point ("123.45", "777.0", "-0.0"); "inf" or "nan" as they are.
std::string FormatGrams(double grams);

// Whether a reading is one without reply, as the no_reply column flags it: the status
// no_reply, or, without a trace, the library's no-reply value (`no_reply_value`).
bool IsNoReply(double value, const BalanceReply& reply, double no_reply_value);

// Whether a reading's number is a mass to write: the status ok, or, without a trace,
// any value but the no-reply one.
bool HasMass(const BalanceReply& reply, bool no_reply);

// The grams a reading shows: at the balance's resolution for the status ok ("116.60"),
// otherwise as FormatGrams writes them.
std::string GramsText(double grams, const BalanceReply& reply);

// A reading's line: "116.60 grammes" for a mass, and for each other status its name and
// what it is: "no_reply: no reply or a short one", "not_a_mass: the reply is no mass",
// "not_grams: the reply is in kg". Without a trace, the number and unit, followed by
// ": no reply or a short one" when `no_reply`. `unit` is UTF-8.
std::string ReadingLine(std::string_view number, std::string_view unit, const BalanceReply& reply,
                        bool no_reply);

// What a reading's status says after its mass or in place of it, as ReadingLine words it;
// empty for a mass.
std::string StatusWords(const BalanceReply& reply, bool no_reply);

// The reply's text as --raw shows it beside a reading, in the trace's escapes:
// reply "+     116.60 g\r\n"; empty without a trace.
std::string RawReply(const BalanceReply& reply);

// Whether a CSV file has the reply and status columns, or only the four that acqhost
// wrote before it read the library's trace.
enum class CsvForm : uint8_t { WithReplies, WithoutReplies };

// The CSV form of read and log: "timestamp,elapsed_s,grams,no_reply,reply,status", with
// "decigrams" in place of "grams" for EA's readings; without the last two columns in the
// older form.
std::string CsvHeader(bool decigrams, CsvForm form = CsvForm::WithReplies);

// "2026-12-22T15:04:05.123+01:00,65.012,116.60,0,+     116.60 g\r\n,ok": the time the
// command went out, the seconds since the first reading's, the number when it is a mass
// (HasMass), the no-reply flag, the reply's text and its status. A reading that is no
// mass has no number: the library's no-reply value is none, and a spreadsheet would
// average it in.
std::string CsvRow(std::string_view timestamp, std::chrono::milliseconds elapsed,
                   std::string_view number, bool no_reply, const BalanceReply& reply,
                   CsvForm form = CsvForm::WithReplies);

// A CSV field as RFC 4180 writes it: between double quotes, each doubled, when it holds
// a comma, a double quote or a line end; as it stands otherwise.
std::string CsvField(std::string_view text);

// Milliseconds as seconds with three decimals: "65.012".
std::string ElapsedSeconds(std::chrono::milliseconds elapsed);

// ISO 8601 with milliseconds and the UTC offset, e.g. "2026-12-22T15:04:05.123+01:00":
// `local` is the broken-down local time, `utc_offset_seconds` its offset east of UTC.
std::string FormatTimestamp(const std::tm& local, int milliseconds, long utc_offset_seconds);

// The local time of `when`, formatted as FormatTimestamp does.
std::string LocalTimestamp(std::chrono::system_clock::time_point when);

}  // namespace pesecom::acqhost
