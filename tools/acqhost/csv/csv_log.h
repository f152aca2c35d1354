// A log's CSV file read back, as `acqhost plot` and `log --append` read it: the header
// of the one form read and log write, then a reading per row.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include "tools/acqhost/basics/outcome.h"
#include "tools/acqhost/log/log_output.h"

namespace pesecom::acqhost {

struct CsvLog {
    bool decigrams = false;  // the header names decigrams (read --decigrams), not grams
    CsvForm form = CsvForm::WithReplies;
    // The rows in file order. A row without reply has no mass; it reads as the
    // library's no-reply value. A row of another status without a mass reads as NaN.
    std::vector<LoggedReading> readings;
};

// Parses the whole text of a log's CSV file, of either form: with the reply and status
// columns, or the four columns of the files acqhost wrote before them, whose rows have
// the status Unknown. The failure says what is wrong in words that follow "it" (the
// file): "its header is ...", "row 3 is not a reading: ...".
Outcome<CsvLog> ParseCsvLog(std::string_view text);

// Where readings added to a log fall on its time, elapsed_s counting from the file's
// first reading: `first_timestamp` is the first added reading's. The gap between the
// runs is kept, so that the file stays one series; a clock set back makes the added
// readings follow the last one at once.
std::chrono::milliseconds ElapsedOffset(const std::vector<LoggedReading>& prior,
                                        std::string_view first_timestamp);

// The time a timestamp written by LocalTimestamp stands for; none for any other text.
std::optional<std::chrono::sys_time<std::chrono::milliseconds>> ParseTimestamp(
    std::string_view text);

}  // namespace pesecom::acqhost
