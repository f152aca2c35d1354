// The exit statuses of acqhost.
#pragma once

#include <signal.h>

#include <cstdint>

namespace pesecom::acqhost {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
// Readings were taken, but not one of them had a reply: a dead line, not a good run.
inline constexpr int kExitNoReply = 3;
// A log went well, but not every reading reached the MQTT broker: some were dropped from
// the full queue, refused by the broker, or never acknowledged.
inline constexpr int kExitNotDelivered = 4;
// 128 + the signal, as a shell reports a program that a signal ended: SIGINT (Ctrl-C),
// and SIGPIPE for a reader that has gone.
inline constexpr int kExitSignalBase = 128;
inline constexpr int kExitReaderGone = kExitSignalBase + SIGPIPE;

// The status of readings that ended without a failure: 128 + the signal that stopped
// them, if one did, but for Ctrl-C, which is how a log without a limit ends; otherwise
// kExitNoReply when none of them had a reply.
inline constexpr int StatusOfReadings(int stop_signal, bool open_ended, uint64_t replies) {
    if (stop_signal != 0 && !(stop_signal == SIGINT && open_ended)) {
        return kExitSignalBase + stop_signal;
    }
    return replies == 0 ? kExitNoReply : kExitOk;
}

}  // namespace pesecom::acqhost
