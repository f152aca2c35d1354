// The parts of the communications service that are the same on every OS: the port
// names, which are the port set's (builds/port_set.h: kCommPortCount, PortIndexOfName),
// and the MODE-style port definition string "comN:BB,P,D,S", which BuildCommDCB
// (defined with the parser) turns into a DCB.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "builds/port_set.h"
#include "platform/comm.h"

namespace pesecom {

// The line settings a definition such as "com1:12,o,7,1" names: the two-digit baud
// form (11, 15, 30, 60, 12, 24, 48, 96, 19), parity n/o/e/m/s, 5 to 8 data bits,
// 1 or 2 stop bits, and as Id the index of the port whose digit follows "com". Letters
// in any case; nothing may follow. Gives nothing when the text does not parse.
std::optional<DCB> ParseCommDefinition(std::string_view definition);

}  // namespace pesecom
