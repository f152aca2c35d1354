// For hosts that look for libraries beside themselves: the running program's own file,
// which each OS tells in its own way (linux/program_path_linux.cpp).
#pragma once

#include <string>

namespace pesecom {

// The path of the running program's file; empty when the OS does not tell it.
std::string ProgramPath();

}  // namespace pesecom
