// acqhost LIBRARY log: readings of the balance at an interval, with a live view, a CSV
// file and a plot.
#pragma once

#include "tools/acqhost/function_directory.h"
#include "tools/acqhost/host_options.h"
#include "tools/acqhost/standard_output.h"

namespace pesecom::acqhost {

// Opens the files first, so that a path that cannot be written fails before any
// reading. CSV rows are flushed as they come, so that Ctrl-C, or a kill, leaves every
// row taken complete; the plot is drawn once logging ends, Ctrl-C included. The view or
// the reading lines go to `out`; logging stops when it fails.
int LogBalance(const FunctionDirectory& directory, const LogOptions& options, StandardOutput& out);

}  // namespace pesecom::acqhost
