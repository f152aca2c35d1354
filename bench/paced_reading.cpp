/*
 * Measures what one EAD call costs on a simulated balance that replies at line pace, and reduces
 * samples to single figures. The balance must be running and PESECOM_COM1 set to its device before
 * the library is loaded and read.
 */
#include "bench/paced_reading.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "tests/support/balance_sim_process.h"

namespace pesecom::bench {
namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr double kMass = 123.45;

}  // namespace

double ClockSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Sorts its own copy, so the caller's order stays. An even count gives the upper middle value: 10
// samples give index 5. The values must not be empty.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Truncates to an existing sample without interpolating: 0.99 of 300 values is 0.99 * 299 =
// 296.01, so index 296. Needs at least one value.
double Percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

std::optional<ReadingCost> MeasurePacedReading(const char* program) {
    test::BalanceSimProcess balance({"--mass", "123.45", "--paced"});
    setenv("PESECOM_COM1", balance.DevicePath().c_str(), 1);
    void* library = dlopen(PESECOM1_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "%s: %s\n", program, dlerror());
        return std::nullopt;
    }
    auto* ead = reinterpret_cast<double (*)(int16_t)>(dlsym(library, "EAD"));
    std::vector<double> walls;
    // The thread's clock leaves out the balance, which runs in another process.
    const double cpu_before = ClockSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (int i = 0; i < kPacedReadings; ++i) {
        const Clock::time_point start = Clock::now();
        if (ead(0) != kMass) {
            std::fprintf(stderr, "%s: a reading did not give %.2f g\n", program, kMass);
            dlclose(library);
            return std::nullopt;
        }
        walls.push_back(Milliseconds(Clock::now() - start).count());
    }
    const double cpu_after = ClockSeconds(CLOCK_THREAD_CPUTIME_ID);
    dlclose(library);
    // The wall time is a median, which one delayed reading hardly moves; the CPU time is a mean
    // over the whole loop.
    return ReadingCost{Median(walls), (cpu_after - cpu_before) * 1e3 / kPacedReadings};
}

}  // namespace pesecom::bench
