// How a DCB's line settings become a POSIX terminal record.
#pragma once

#include <termios.h>

#include <optional>

#include "platform/comm.h"

namespace pesecom {

// The record that puts the line into raw mode with the DCB's framing and speed: no
// echo, no canonical editing, no CR/LF translation, no software or hardware flow
// control, reads that return at once, and no parity checking of received bytes.
// Everything the DCB does not govern is kept from current. Gives nothing when the
// DCB names a speed, byte size, parity or stop-bit setting the line cannot take.
std::optional<termios> TermiosForDcb(const termios& current, const DCB& dcb);

}  // namespace pesecom
