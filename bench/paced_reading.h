// What the benchmarks of acqhost's outputs measure a reading's own cost by: EAD through
// pesecom1 on a balance that replies at the line's real pace, and the statistics they
// print of their samples.
#pragma once

#include <time.h>

#include <optional>
#include <vector>

namespace pesecom::bench {

// The clock's reading in seconds: CLOCK_THREAD_CPUTIME_ID, CLOCK_PROCESS_CPUTIME_ID, ...
double ClockSeconds(clockid_t clock);

double Median(std::vector<double> values);
// The value below which `share` (0 to 1) of the values lie.
double Percentile(std::vector<double> values, double share);

struct ReadingCost {
    double wall_ms = 0.0;  // the median reading's
    double cpu_ms = 0.0;   // per reading, of the calling thread
};

inline constexpr int kPacedReadings = 10;

// kPacedReadings readings of a 123.45 g balance; nothing when the library does not load or a
// reading gives another mass, which is said on standard error after `program`'s name.
std::optional<ReadingCost> MeasurePacedReading(const char* program);

}  // namespace pesecom::bench
