// What the end-to-end tests read back from acqhost: its output as lines, and the CSV
// file and plot of a log, checked as they are read.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/acqhost/log/log_output.h"
#include "tools/acqhost/readings/reading_output.h"

namespace pesecom::test {

std::vector<std::string> Lines(const std::string& text);

std::string ReadAll(const std::filesystem::path& path);

// A log's CSV file read back into the readings it holds, its replies and statuses
// included, the file of the form `form`. Fails the test on a row that is not whole and
// well formed, or whose grams and no_reply do not fit its status.
std::vector<acqhost::LoggedReading> ReadCsvLog(
    const std::filesystem::path& path, acqhost::CsvForm form = acqhost::CsvForm::WithReplies);

// Checks that the SVG plot at `path` draws exactly these readings.
void ExpectPlotOf(const std::filesystem::path& path,
                  const std::vector<acqhost::LoggedReading>& readings);

}  // namespace pesecom::test
