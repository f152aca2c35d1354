// Load and unload of the library: the line its port is opened with at load, and the exit
// chain through which the port is closed again at unload.
#pragma once

#include <cstdint>

namespace pesecom {

// The balance's line, as the port is opened at load: 1200 baud, 7 data bits, odd parity,
// 1 stop bit.
inline constexpr int16_t kLineBaudRate = 1200;
inline constexpr char kLineParity = 'o';
inline constexpr uint8_t kLineDataBits = 7;
inline constexpr int16_t kLineStopBits = 1;

using ExitProcedure = void (*)();

// The exit procedure to run first at unload, or nullptr. A procedure joins the chain by
// keeping the head it finds and taking its place, and puts that one back when it runs,
// so the chain runs newest first.
extern ExitProcedure ExitChainHead;

}  // namespace pesecom
