/*
 * Turns a signal number into the words shown to the user, falling back on the bare number for any
 * other signal.
 */
#include "tools/acqhost/readings/stop_signals.h"

#include <signal.h>

namespace pesecom::acqhost {

std::string StopSignalName(int signal_number) {
    switch (signal_number) {
        case SIGINT:
            return "Ctrl-C";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "signal " + std::to_string(signal_number);
    }
}

}  // namespace pesecom::acqhost
