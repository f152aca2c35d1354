// A log's readings written to its CSV file (log --csv), as one of its outputs, with the
// runs file beside it that names what each run read.
#pragma once

#include <memory>
#include <string>

#include "tools/acqhost/basics/outcome.h"
#include "tools/acqhost/csv/csv_file.h"
#include "tools/acqhost/csv/csv_log.h"
#include "tools/acqhost/log/log_sinks.h"

namespace pesecom::acqhost {

// The CSV file at `path`, opened (and its header written) before any reading, and its
// runs file written with this run's `subject` added. Adding to a file hands its readings
// to `each` as they are read, and what it held to `prior`.
Outcome<std::unique_ptr<LogSink>> OpenCsvSink(const std::string& path, ExistingCsv existing,
                                              const std::string& subject,
                                              const EachCsvReading& each, CsvLogExtent& prior);

}  // namespace pesecom::acqhost
