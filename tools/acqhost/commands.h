// The commands of acqhost and its exit statuses.
#pragma once

#include "tools/acqhost/host_options.h"

namespace pesecom::acqhost {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
// 128 + SIGINT, as a shell reports a program that Ctrl-C ended.
inline constexpr int kExitInterrupted = 130;

// Runs the command: ports on its own, the others once the library is loaded and its
// function directory read. Results go to standard output, explanations and failures to
// standard error. Returns the exit status.
int RunCommand(const HostOptions& options);

}  // namespace pesecom::acqhost
