// What a long log costs acqhost in memory: its peak resident set, from the kernel's
// account of the finished process, for a log of many readings from a simulated balance
// that answers at once, with a CSV file alone, with a plot beside it, and added to the
// CSV file of the first log (its readings read back, and plotted). The readings: 200000
// by default, or the first argument.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "tests/support/balance_sim_process.h"
#include "tests/support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using pesecom::bench::LoadAverage;
using pesecom::bench::Target;

constexpr double kMostMegabytes = 40.0;

struct LogCost {
    double megabytes = 0.0;  // the peak resident set
    double seconds = 0.0;
};

// Runs acqhost with `arguments`, its outputs silenced, with pesecom1's port mapped to
// `device`; none when it cannot run or fails.
std::optional<LogCost> RunLog(const std::vector<std::string>& arguments,
                              const std::string& device) {
    // What is printed so far comes before the child's summary.
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        return std::nullopt;
    }
    if (child == 0) {
        setenv("PESECOM_COM1", device.c_str(), 1);
        std::vector<char*> argv;
        std::string program = ACQHOST_PATH;
        argv.push_back(program.data());
        std::vector<std::string> copies = arguments;
        for (std::string& argument : copies) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "log_memory_bench: acqhost failed (status %d)\n", status);
        return std::nullopt;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // ru_maxrss is in kilobytes.
    return LogCost{static_cast<double>(usage.ru_maxrss) / 1024.0, took.count()};
}

}  // namespace

int main(int argc, char** argv) {
    const std::string readings = argc > 1 ? argv[1] : "200000";
    std::printf(
        "log_memory_bench: acqhost log of %s readings through pesecom1 from a balance\n"
        "that answers at once (--interval 0), peak resident memory\n",
        readings.c_str());
    std::printf("load average before: %s\n", LoadAverage().c_str());
    const pesecom::test::BalanceSimProcess balance({"--mass", "100", "--drift", "0.01"});
    const pesecom::ScratchDirectory scratch;
    const std::string csv = (scratch.Path() / "mass.csv").string();
    const std::vector<std::string> log{
        PESECOM1_LIBRARY, "log", "--count", readings, "--interval", "0", "--quiet", "--csv", csv};
    struct Case {
        const char* what;
        std::vector<std::string> more;
    };
    const std::vector<Case> cases{
        {"--csv", {}},
        {"--csv --plot", {"--force", "--plot", (scratch.Path() / "mass.svg").string()}},
        {"--csv --append --plot (to the file above)",
         {"--append", "--force", "--plot", (scratch.Path() / "mass.svg").string()}},
    };
    std::vector<LogCost> costs;
    for (const Case& c : cases) {
        std::vector<std::string> arguments = log;
        arguments.insert(arguments.end(), c.more.begin(), c.more.end());
        const std::optional<LogCost> cost = RunLog(arguments, balance.DevicePath());
        if (!cost) {
            return 1;
        }
        std::printf("  %-44s %8.1f MB  %6.1f s\n", c.what, cost->megabytes, cost->seconds);
        costs.push_back(*cost);
    }
    std::printf("CSV file: %.1f MB\n", static_cast<double>(fs::file_size(csv)) / 1e6);
    std::printf("load average after: %s\n", LoadAverage().c_str());

    std::printf("\ntargets\n");
    bool all_met = true;
    all_met &=
        Target("log --plot: peak resident memory under 40 MB", costs[1].megabytes < kMostMegabytes);
    all_met &= Target("log --append --plot: peak resident memory under 40 MB",
                      costs[2].megabytes < kMostMegabytes);
    return all_met ? 0 : 1;
}
