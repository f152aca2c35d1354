// The commands of acqhost.
#pragma once

#include "tools/acqhost/host_options.h"

namespace pesecom::acqhost {

// Runs the command: ports on its own, the others once the library is loaded and its
// function directory read. Results go to standard output, explanations and failures to
// standard error. Returns the exit status.
int RunCommand(const HostOptions& options);

}  // namespace pesecom::acqhost
