// What the commands share: how they end, and the balance's channel.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/acqhost/basics/standard_output.h"
#include "tools/acqhost/replies/own_trace.h"

namespace pesecom::acqhost {

// Analog input 0 is the balance.
inline constexpr int16_t kBalanceChannel = 0;

// What read and log know of the library they read through.
struct ReadingSetup {
    std::string library;        // the path loaded
    bool device_given = false;  // --device maps its port in this run
    // The trace of the readings, read after each one on the reading worker.
    OwnTrace* trace = nullptr;
    bool traced = false;  // the library writes the trace: the statuses are known
};

// What the balance replied to the reading just taken, as `trace` shows it; the status
// Unknown without one.
BalanceReply ReplyOf(OwnTrace* trace);

// Explains and returns kExitFailure.
int Fail(std::string_view message);

// The exit status of a run that ended with `status`, once standard output has had its
// say: a write that failed is explained and fails the run, unless a signal ended it
// first; a reader that has gone ends it quietly, as SIGPIPE ends other programs.
int StatusAfterOutput(int status, const StandardOutput& out);

}  // namespace pesecom::acqhost
