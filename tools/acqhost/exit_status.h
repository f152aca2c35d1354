// The exit statuses of acqhost.
#pragma once

#include <signal.h>

namespace pesecom::acqhost {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
// 128 + the signal, as a shell reports a program that a signal ended: SIGINT (Ctrl-C),
// and SIGPIPE for a reader that has gone.
inline constexpr int kExitSignalBase = 128;
inline constexpr int kExitReaderGone = kExitSignalBase + SIGPIPE;

// The status of readings that `stop_signal` stopped (0 for none). Ctrl-C is how a log
// without a limit ends, so it ends one as a success.
inline constexpr int StatusOfStop(int stop_signal, bool open_ended) {
    if (stop_signal == 0 || (stop_signal == SIGINT && open_ended)) {
        return kExitOk;
    }
    return kExitSignalBase + stop_signal;
}

}  // namespace pesecom::acqhost
