// acqhost ports: the serial devices of this machine and the port mappings.
#pragma once

#include "tools/acqhost/basics/standard_output.h"
#include "tools/acqhost/command_line/host_options.h"

namespace pesecom::acqhost {

// Prints the report; fails only when the device folder cannot be searched.
int ListPorts(const PortsOptions& options, StandardOutput& out);

}  // namespace pesecom::acqhost
