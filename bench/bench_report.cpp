/*
 * Turns the kernel's load figures and a target's outcome into report text, keeping no state
 * between calls.
 */
#include "bench/bench_report.h"

#include <cstdio>
#include <fstream>

namespace pesecom::bench {

std::string LoadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one;
    std::string five;
    // If the file cannot be read, both strings stay empty and no error is raised.
    file >> one >> five;
    return one + " (1 min), " + five + " (5 min)";
}

bool Target(const char* what, bool met) {
    // Text over 66 characters is not cut; it pushes the verdict out of its column.
    std::printf("  %-66s %s\n", what, met ? "met" : "NOT MET");
    return met;
}

}  // namespace pesecom::bench
