// What log shows and writes for each reading: the live view, plain lines, CSV rows
// and the closing summary.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/acqhost/readings/reading_output.h"
#include "tools/acqhost/replies/balance_reply.h"

namespace pesecom::acqhost {

struct LoggedReading {
    std::string timestamp;                 // ISO 8601 local time the command went out
    std::chrono::milliseconds elapsed{0};  // since the first reading's command
    double grams = 0.0;                    // the library's value
    // The no_reply column: no reply, or without a trace the library's value for one.
    bool no_reply = false;
    BalanceReply reply;  // what the balance replied; the status Unknown without a trace
};

struct LogTally {
    uint64_t readings = 0;
    uint64_t no_reply = 0;
    // The readings of each status, by ReplyStatus.
    std::array<uint64_t, 5> statuses{};

    void Count(const LoggedReading& reading);
    [[nodiscard]] uint64_t Of(ReplyStatus status) const;
};

// `count` with its noun: "1 reading", "2 readings".
std::string Counted(uint64_t count, std::string_view one, std::string_view many);

// The reading's CSV row, as CsvRow writes it, in the file's form.
std::string LogCsvRow(const LoggedReading& reading, CsvForm form = CsvForm::WithReplies);

// Hours, minutes and seconds, "0:01:05"; the fraction is dropped.
std::string ElapsedClock(std::chrono::milliseconds elapsed);

// Hours, minutes and seconds to the nearest tenth, "0:01:05.3": a log's span.
std::string SpanClock(std::chrono::milliseconds span);

// The view's one line, `now` being the time since the first reading started: "0:01:05
// 66 readings, 2 no reply      123.45 grammes", then the counts of readings that are no
// mass or not in grams when there are any, then the last reading: its mass right-aligned
// in a field of fixed width, or its status as ReadingLine words it, and with `raw` its
// reply's text. Without a last reading, the clock and the counts only.
std::string LiveViewLine(std::chrono::milliseconds now, const LogTally& tally,
                         const LoggedReading* last, std::string_view unit, bool raw = false);

// One line per reading when standard output is no terminal: "65.012 s  123.45 grammes",
// with its status as read's lines have it; with `raw`, the reply's text after it.
std::string PlainLogLine(const LoggedReading& reading, std::string_view unit, bool raw = false);

// "logged 66 readings in 0:01:05.1: 63 ok, 2 no_reply, 1 not_a_mass, 0 not_grams",
// `span` being the time from the first reading's start to the last one's end; without a
// trace (`traced` false), "logged 66 readings in 0:01:05.1, 2 with no reply (777.0 g),
// statuses unknown".
std::string LogSummary(const LogTally& tally, std::chrono::milliseconds span, bool traced);

// `line` cut to `columns` characters (UTF-8 code points) so that redrawing it in place
// never wraps; 0 columns leaves it whole.
std::string FitToColumns(std::string_view line, std::size_t columns);

}  // namespace pesecom::acqhost
