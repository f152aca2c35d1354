// What the benchmarks print beside their figures: the machine's load, and each target
// with whether it was met.
#pragma once

#include <string>

namespace pesecom::bench {

// "0.52 (1 min), 0.61 (5 min)", from /proc/loadavg.
std::string LoadAverage();

// Prints the target and "met" or "NOT MET"; returns `met`.
bool Target(const char* what, bool met);

}  // namespace pesecom::bench
