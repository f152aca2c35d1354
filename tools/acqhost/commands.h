// The four commands of acqhost, run against a loaded library.
#pragma once

#include "tools/acqhost/host_options.h"

namespace pesecom::acqhost {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
// 128 + SIGINT, as a shell reports a program that Ctrl-C ended.
inline constexpr int kExitInterrupted = 130;

// Loads the library, reads its function directory and runs the command. Results go to
// standard output, explanations and failures to standard error. Returns the exit status.
int RunCommand(const HostOptions& options);

}  // namespace pesecom::acqhost
