// A log's readings drawn as a plot when it ends (log --plot), as one of its outputs.
#pragma once

#include <memory>
#include <string>

#include "tools/acqhost/log/log_sinks.h"
#include "tools/acqhost/plot/plot_file.h"
#include "tools/acqhost/plot/plot_series.h"

namespace pesecom::acqhost {

// The plot `file`, checked before any reading and drawn when the log ends: `prior` (the
// readings of the CSV file added to), then the log's readings, on a line of their own;
// its title names `subject` and the first reading's time.
std::unique_ptr<LogSink> MakePlotSink(PlotFile file, PlotSeries prior, std::string subject);

}  // namespace pesecom::acqhost
