// A pseudo-terminal that gets the number of one that closed, as another program's next
// terminal would: the kernel gives each new pseudo-terminal the lowest number free.
#pragma once

#include <memory>
#include <string>

#include "tools/common/pseudo_terminal.h"

namespace pesecom {

// Opens pseudo-terminals, holding each so that the next gets the next number free,
// until one has the device path `device_path` (/dev/pts/N); releases the others. Tries
// again while the number is held, for a few seconds; none when it stays another's.
std::unique_ptr<PseudoTerminal> TakeTerminalNumber(const std::string& device_path);

}  // namespace pesecom
