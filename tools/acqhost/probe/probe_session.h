// acqhost probe at work: the device opened as the library opens its port, listened to,
// asked at the libraries' settings and then at the others, and put back as it was found,
// also when a stop signal ends the probe early.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tools/acqhost/basics/standard_output.h"

namespace pesecom::acqhost {

struct ProbeTarget {
    std::string device;    // the path to open
    std::string named_by;  // what named it: "PESECOM_COM1", or "--device"
};

struct ProbeEnd {
    bool works = false;                  // the line works at the libraries' settings
    int stop_signal = 0;                 // the signal that ended the probe early, or 0
    std::optional<std::string> failure;  // why the device could not be probed
};

// Probes the device: what it heard, the replies and the verdict on `out`, the settings
// tried on standard error as it goes.
ProbeEnd Probe(const ProbeTarget& target, StandardOutput& out);

// The port whose mapping names the device of the library `library` (a bare name, a file
// name or a path): pesecom1's COM1, pesecom2's COM2, told by the file's name; none for a
// name that tells neither.
std::optional<std::string> PortOfLibrary(std::string_view library);

}  // namespace pesecom::acqhost
