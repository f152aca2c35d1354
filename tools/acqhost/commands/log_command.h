// acqhost LIBRARY log: readings of the balance at an interval, with a live view, a CSV
// file and a plot.
#pragma once

#include <string>

#include "tools/acqhost/basics/outcome.h"
#include "tools/acqhost/basics/standard_output.h"
#include "tools/acqhost/command_line/host_options.h"
#include "tools/acqhost/commands/command_support.h"
#include "tools/acqhost/library/function_directory.h"

namespace pesecom::acqhost {

// Whether the log's outputs may be written, checked before the library is loaded:
// refuses an output that is the library, the other output or standard output's file,
// one that is no regular file or a link (OutputRefusal), a CSV file that exists when
// neither --append nor --force says what to do with it, and a plot that exists without
// --force, of a format acqhost does not draw, or in a folder that takes no file.
Outcome<> CheckLogOutputs(const LogOptions& options, const std::string& library);

// Opens the files first, so that a path that cannot be written fails before any
// reading. CSV rows are flushed as they come, so that Ctrl-C, or a kill, leaves every
// row taken complete; the plot is drawn once logging ends, Ctrl-C included. The view or
// the reading lines go to `out`, on a terminal after a line naming the library, its
// port and device; logging stops when it fails.
int LogBalance(const FunctionDirectory& directory, const ReadingSetup& setup,
               const LogOptions& options, StandardOutput& out);

}  // namespace pesecom::acqhost
