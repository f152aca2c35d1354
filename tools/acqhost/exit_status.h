// The exit statuses of acqhost.
#pragma once

namespace pesecom::acqhost {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
// 128 + SIGINT, as a shell reports a program that Ctrl-C ended.
inline constexpr int kExitInterrupted = 130;

}  // namespace pesecom::acqhost
