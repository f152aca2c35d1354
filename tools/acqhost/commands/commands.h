// The commands of acqhost.
#pragma once

#include "tools/acqhost/basics/standard_output.h"
#include "tools/acqhost/command_line/host_options.h"

namespace pesecom::acqhost {

// Runs the command: ports, plot and probe on their own, the others once the library is
// loaded and its function directory read. Results go to `out`, explanations and failures
// to standard error. Returns the exit status; a failure of `out` is the caller's to
// report.
int RunCommand(const HostOptions& options, StandardOutput& out);

}  // namespace pesecom::acqhost
