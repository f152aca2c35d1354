/*
 * Keeps trace lines and counts of opens, closes and clock readings in one shared RecordingTrace,
 * which also supplies the scripted destination and instants.
 */
#include "tests/doubles/recording_trace.h"

namespace pesecom {

namespace test {

RecordingTrace& Trace() {
    static RecordingTrace trace;
    return trace;
}

void ResetTrace() {
    Trace() = RecordingTrace{};
}

}  // namespace test

using test::Trace;

bool OpenTraceSink() {
    ++Trace().opens;
    return Trace().destination;
}

void WriteTraceSink(std::string_view record) {
    Trace().lines.emplace_back(record);
}

void CloseTraceSink() {
    ++Trace().closes;
}

TraceInstant ReadTraceClock() {
    constexpr int64_t kMillisecond = 1000;
    auto& trace = Trace();
    ++trace.clock_readings;
    if (!trace.instants.empty()) {
        trace.last = trace.instants.front();
        trace.instants.pop_front();
    } else {
        // Continues from the last instant served, moving both clocks by the same 1000
        // microseconds.
        trace.last.unix_microseconds += kMillisecond;
        trace.last.steady_microseconds += kMillisecond;
    }
    return trace.last;
}

}  // namespace pesecom
