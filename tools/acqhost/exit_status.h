// The exit statuses of acqhost.
#pragma once

namespace pesecom::acqhost {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
// 128 + the signal, as a shell reports a program that a signal ended: SIGINT (Ctrl-C),
// and SIGPIPE for a reader that has gone.
inline constexpr int kExitInterruptedBase = 128;
inline constexpr int kExitInterrupted = 130;
inline constexpr int kExitReaderGone = 141;

}  // namespace pesecom::acqhost
