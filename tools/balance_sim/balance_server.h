// The simulated balance at work: reads what the device side writes and answers each
// command according to the options, until a stop or a limit; through a model of a
// mismatched line while the device side's settings differ from the balance's.
#pragma once

#include <cstdint>
#include <string>

#include "tools/balance_sim/sim_options.h"
#include "tools/balance_sim/stop_signals.h"
#include "tools/common/pseudo_terminal.h"

namespace pesecom::sim {

// The command byte, "o".
constexpr char kCommand = 0x6F;

enum class ServeEnd : uint8_t {
    Stopped,     // SIGINT or SIGTERM
    ReplyLimit,  // --replies reached
    HungUp,      // --hangup-after reached; the terminal is closed
    Failed       // the terminal failed; see ServeResult::error
};

struct ServeResult {
    ServeEnd end = ServeEnd::Stopped;
    std::string error;
};

ServeResult Serve(PseudoTerminal& terminal, const SimOptions& options, const StopSignals& stop);

}  // namespace pesecom::sim
