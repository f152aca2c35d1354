// A recording stand-in for the trace's destination and clock: a test says whether
// PESECOM_TRACE names a destination, every line written is kept, and the clock serves
// scripted instants.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/trace_sink.h"

namespace pesecom::test {

struct RecordingTrace {
    // What OpenTraceSink finds.
    bool destination = false;
    int opens = 0;
    int closes = 0;
    // Everything written while open, the header included.
    std::vector<std::string> lines;
    // Served in order; once spent, each reading is a millisecond after the last.
    std::deque<TraceInstant> instants;
    TraceInstant last{};
    int clock_readings = 0;
};

// The state behind the double's platform functions; tests reset it before use.
RecordingTrace& Trace();
void ResetTrace();

}  // namespace pesecom::test
