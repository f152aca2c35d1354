// A log's readings drawn as a plot when it ends (log --plot), as one of its outputs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/acqhost/basics/outcome.h"
#include "tools/acqhost/log/log_output.h"
#include "tools/acqhost/log/log_sinks.h"

namespace pesecom::acqhost {

// The plot at `path`, checked before any reading and drawn when the log ends, `prior`
// (the readings of the CSV file added to) first; its title names `subject` and the
// first reading's time.
Outcome<std::unique_ptr<LogSink>> OpenPlotSink(const std::string& path,
                                               const std::vector<LoggedReading>& prior,
                                               const std::string& subject);

}  // namespace pesecom::acqhost
