// Where a log's readings go besides the view: a CSV file row by row, a plot drawn at
// the end. Each output takes every reading as it comes, completes itself once the log
// has ended, and names itself in the summary.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/acqhost/log_output.h"
#include "tools/acqhost/outcome.h"

namespace pesecom::acqhost {

class LogSink {
  public:
    virtual ~LogSink() = default;

    // Takes one reading; what went wrong, if anything, which stops the log.
    virtual std::optional<std::string> Take(const LoggedReading& reading) = 0;

    // Completes the output once the log has ended; what went wrong, if anything.
    virtual std::optional<std::string> Finish() = 0;

    // Its line of the summary, such as "CSV in mass.csv".
    [[nodiscard]] virtual std::string Summary() const = 0;
};

// Opens the CSV file at `path` and writes its header: a failure comes before any
// reading. Each row is flushed as it is taken, so that an end by a kill leaves every
// row taken complete.
Outcome<std::unique_ptr<LogSink>> OpenCsvSink(const std::string& path);

// Checks that the plot at `path` can be written, before any reading; draws it when
// the log ends. `title` heads it.
Outcome<std::unique_ptr<LogSink>> OpenPlotSink(const std::string& path);

}  // namespace pesecom::acqhost
