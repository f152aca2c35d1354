// What ends repeated readings from outside: Ctrl-C (SIGINT), SIGTERM (kill, a service
// stopping) and SIGHUP (the terminal closed). None of them cuts a reading short or
// leaves a file half written: they stay blocked, and the reading loop takes them from a
// descriptor it waits on (host_side/stop_signals.h), so that it stops after the reading
// under way. The command that takes readings makes it on the main thread; acqhost's
// other threads take no signal at all (StartThread), so that the signals come to the
// descriptor alone.
#pragma once

#include <string>

#include "host_side/stop_signals.h"

namespace pesecom::acqhost {

// How the summary names the signal: "Ctrl-C", "SIGTERM" or "SIGHUP".
std::string StopSignalName(int signal_number);

}  // namespace pesecom::acqhost
