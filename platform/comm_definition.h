// The parts of the communications service that are the same on every OS: the port
// names and the MODE-style port definition string "comN:BB,P,D,S", which BuildCommDCB
// (defined with the parser) turns into a DCB.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/comm.h"

namespace pesecom {

inline constexpr uint8_t kCommPortCount = 2;

// "COM1" gives 0 and "COM2" gives 1, in any case; every other name gives nothing.
std::optional<uint8_t> PortIndexOfName(std::string_view name);

// The line settings a definition such as "com1:12,o,7,1" names: the two-digit baud
// form (11, 15, 30, 60, 12, 24, 48, 96, 19), parity n/o/e/m/s, 5 to 8 data bits,
// 1 or 2 stop bits, and Id 0 for com1, 1 for com2. Letters in any case; nothing may
// follow. Gives nothing when the text does not parse.
std::optional<DCB> ParseCommDefinition(std::string_view definition);

}  // namespace pesecom
