// acqhost probe: the line to the balance tried without the library, and a verdict.
#pragma once

#include "tools/acqhost/basics/standard_output.h"
#include "tools/acqhost/command_line/host_options.h"

namespace pesecom::acqhost {

// Probes --device, or the device LIBRARY's port (pesecom1's by default) is mapped to:
// kExitOk when the line works at the libraries' settings, kExitNoReply when it does not,
// kExitFailure when the device cannot be probed, 128 + the signal that ended it early.
int ProbeLine(const HostOptions& options, StandardOutput& out);

}  // namespace pesecom::acqhost
