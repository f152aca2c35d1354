// What the end-to-end tests read back from acqhost: its output as lines, and the CSV
// file and plot of a log, checked as they are read.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/acqhost/log/log_output.h"

namespace pesecom::test {

std::vector<std::string> Lines(const std::string& text);

std::string ReadAll(const std::filesystem::path& path);

// A log's CSV file read back into the readings it holds. Fails the test on a row that
// is not whole and well formed.
std::vector<acqhost::LoggedReading> ReadCsvLog(const std::filesystem::path& path);

// Checks that the SVG plot at `path` draws exactly these readings, each run of
// `runs_at` (the index of its first reading) on a line of its own.
void ExpectPlotOf(const std::filesystem::path& path,
                  const std::vector<acqhost::LoggedReading>& readings,
                  const std::vector<std::size_t>& runs_at = {});

}  // namespace pesecom::test
