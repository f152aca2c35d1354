// What `acqhost ports` says: the serial devices found, which of them the port mappings
// name, and what to do about a device this user may not read and write.
#pragma once

#include <string>
#include <vector>

#include "tools/acqhost/ports/serial_ports.h"

namespace pesecom::acqhost {

// The whole report, lines ending in '\n'. `device_root` is the folder searched. Built-in
// ports with no hardware behind them are counted but left out, unless `all` or a
// mapping names one.
std::string PortsReport(const std::string& device_root, const std::vector<SerialDevice>& devices,
                        const std::vector<PortMapping>& mappings, bool all);

}  // namespace pesecom::acqhost
