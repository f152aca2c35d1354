// A log's readings written to its CSV file (log --csv), as one of its outputs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/acqhost/basics/outcome.h"
#include "tools/acqhost/csv/csv_file.h"
#include "tools/acqhost/log/log_output.h"
#include "tools/acqhost/log/log_sinks.h"

namespace pesecom::acqhost {

// The CSV file at `path`, opened (and its header written) before any reading. Adding
// to a file puts its readings in `prior`.
Outcome<std::unique_ptr<LogSink>> OpenCsvSink(const std::string& path, ExistingCsv existing,
                                              std::vector<LoggedReading>& prior);

}  // namespace pesecom::acqhost
