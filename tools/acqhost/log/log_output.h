// What log shows and writes for each reading: the live view, plain lines, CSV rows
// and the closing summary.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pesecom::acqhost {

struct LoggedReading {
    std::string timestamp;                 // ISO 8601 local time the command went out
    std::chrono::milliseconds elapsed{0};  // since the first reading's command
    double grams = 0.0;
    bool no_reply = false;  // the library's value for a missing or short reply
};

struct LogTally {
    uint64_t readings = 0;
    uint64_t no_reply = 0;
};

// `count` with its noun: "1 reading", "2 readings".
std::string Counted(uint64_t count, std::string_view one, std::string_view many);

// The reading's CSV row, as CsvRow writes it.
std::string LogCsvRow(const LoggedReading& reading);

// Hours, minutes and seconds, "0:01:05"; the fraction is dropped.
std::string ElapsedClock(std::chrono::milliseconds elapsed);

// Hours, minutes and seconds to the nearest tenth, "0:01:05.3": a log's span.
std::string SpanClock(std::chrono::milliseconds span);

// The view's one line, `now` being the time since the first reading started: "0:01:05
// 66 readings, 2 no reply  123.45 grammes", the last mass followed by ": no reply or a
// short one" when it is the no-reply value; without a last reading, the clock and the
// counts only.
std::string LiveViewLine(std::chrono::milliseconds now, const LogTally& tally,
                         const LoggedReading* last, std::string_view unit);

// One line per reading when standard output is no terminal: "65.012 s  123.45 grammes",
// flagged as read's lines are.
std::string PlainLogLine(const LoggedReading& reading, std::string_view unit);

// "logged 66 readings in 0:01:05.1, 2 with no reply (777.0 g)", `span` being the time
// from the first reading's start to the last one's end.
std::string LogSummary(const LogTally& tally, std::chrono::milliseconds span);

// `line` cut to `columns` characters (UTF-8 code points) so that redrawing it in place
// never wraps; 0 columns leaves it whole.
std::string FitToColumns(std::string_view line, std::size_t columns);

}  // namespace pesecom::acqhost
