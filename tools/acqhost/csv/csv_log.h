// A log's CSV file read back, as `acqhost plot` and `log --append` read it: the header
// of the one form read and log write, then a reading per row, streamed, so that a file
// of any length is read in the same small memory.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tools/acqhost/basics/outcome.h"
#include "tools/acqhost/log/log_output.h"

namespace pesecom::acqhost {

// One run of a log kept in the file: a log, or a log added to it with --append.
struct CsvRun {
    uint64_t first_row = 1;  // the first after the header is row 1
    std::string subject;     // what it read, as its plot's title names it
};

// One reading of the file, and whether it is the first of a run after another.
using EachCsvReading = std::function<void(const LoggedReading& reading, bool starts_run)>;

// What a whole CSV file held, besides its readings.
struct CsvLogExtent {
    bool decigrams = false;  // the header names decigrams (read --decigrams), not grams
    CsvForm form = CsvForm::WithReplies;
    uint64_t rows = 0;
    std::optional<LoggedReading> first;
    std::chrono::milliseconds last_elapsed{0};
    int64_t size = 0;  // in bytes, to the end of its last row
};

// Reads a log's CSV file from `fd`, at its start, to its end, a piece at a time, and
// hands each reading to `each` in file order, with whether it starts one of `runs` (in
// the order of their rows). The file is of either form: with the reply and status
// columns, or the four columns of the files acqhost wrote before them, whose rows have
// the status Unknown. A reading has its mass in grams (a file in decigrams is divided by
// ten); a row without reply reads as the library's no-reply value, a row of another
// status without a mass as NaN. A read that fails is "cannot read the CSV file PATH:
// why"; a file of another form is `doing` (such as "cannot plot mass.csv") followed by
// what is wrong: "its header is ...", "row 3 is not a reading: ...", "it is empty".
Outcome<CsvLogExtent> ReadCsvLog(int fd, const std::string& path, const std::string& doing,
                                 std::span<const CsvRun> runs, const EachCsvReading& each);

// Where readings added to a log fall on its time, elapsed_s counting from the file's
// first reading: `first_timestamp` is the first added reading's. The gap between the
// runs is kept, so that the file stays one series; a clock set back makes the added
// readings follow the last one at once.
std::chrono::milliseconds ElapsedOffset(const CsvLogExtent& prior,
                                        std::string_view first_timestamp);

// The time a timestamp written by LocalTimestamp stands for; none for any other text.
std::optional<std::chrono::sys_time<std::chrono::milliseconds>> ParseTimestamp(
    std::string_view text);

}  // namespace pesecom::acqhost
