// What the transaction trace costs a reading: the processor time per reading of the
// calling thread through pesecom1, with PESECOM_TRACE unset, naming a file, and naming a
// pipe that another thread reads, in one run. Rounds alternate between them, each with
// a fresh load, and the least disturbed round of each (its quickest) is compared with the
// untraced one's.
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_report.h"
#include "tests/support/balance_sim_process.h"
#include "tests/support/scratch_directory.h"

namespace {

using pesecom::bench::LoadAverage;
using pesecom::bench::Target;

constexpr double kMass = 123.45;
constexpr int kRounds = 15;

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A pipe whose reader, a thread of its own, takes everything until the writing end
// closes, and counts the lines.
class DrainedPipe {
  public:
    DrainedPipe() {
        if (pipe2(ends_.data(), O_CLOEXEC) != 0) {
            ends_ = {-1, -1};
            return;
        }
        reader_ = std::thread([this] {
            std::array<char, 4096> chunk{};
            for (ssize_t got = 0; (got = read(ends_[0], chunk.data(), chunk.size())) > 0;) {
                lines_ +=
                    static_cast<uint64_t>(std::count(chunk.begin(), chunk.begin() + got, '\n'));
            }
        });
    }
    ~DrainedPipe() {
        if (ends_[1] >= 0) {
            close(ends_[1]);
        }
        if (reader_.joinable()) {
            reader_.join();
        }
        if (ends_[0] >= 0) {
            close(ends_[0]);
        }
    }
    DrainedPipe(const DrainedPipe&) = delete;
    DrainedPipe& operator=(const DrainedPipe&) = delete;

    [[nodiscard]] bool Ok() const { return ends_[1] >= 0; }
    [[nodiscard]] std::string Name() const { return "fd:" + std::to_string(ends_[1]); }
    // Closes the writing end and gives the lines the reader took.
    uint64_t Finish() {
        close(ends_[1]);
        ends_[1] = -1;
        reader_.join();
        return lines_;
    }

  private:
    std::array<int, 2> ends_{-1, -1};
    std::thread reader_;
    uint64_t lines_ = 0;
};

struct Scenario {
    const char* name;
    std::vector<std::string> balance;
    int readings;  // a round's
};

enum class Trace : uint8_t { Off, File, Pipe };
constexpr std::array<Trace, 3> kTraces{Trace::Off, Trace::File, Trace::Pipe};
constexpr std::array<const char*, 3> kTraceNames{"trace off", "trace to a file", "trace to a pipe"};

struct Round {
    double cpu_us = 0.0;  // per reading
    int wrong = 0;
};

// One load of pesecom1 with the trace as given, and its readings.
std::optional<Round> RunRound(int readings, const std::optional<std::string>& destination) {
    if (destination) {
        setenv("PESECOM_TRACE", destination->c_str(), 1);
    } else {
        unsetenv("PESECOM_TRACE");
    }
    void* library = dlopen(PESECOM1_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "trace_bench: %s\n", dlerror());
        return std::nullopt;
    }
    auto* ead = reinterpret_cast<double (*)(int16_t)>(dlsym(library, "EAD"));
    Round round;
    // The first reading sets up what the C library does once (the time zone).
    round.wrong += ead(0) == kMass ? 0 : 1;
    const double before = ThreadCpuSeconds();
    for (int i = 0; i < readings; ++i) {
        round.wrong += ead(0) == kMass ? 0 : 1;
    }
    round.cpu_us = (ThreadCpuSeconds() - before) * 1e6 / readings;
    dlclose(library);
    return round;
}

uint64_t LinesOfFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return static_cast<uint64_t>(std::count(std::istreambuf_iterator<char>(file), {}, '\n'));
}

struct Result {
    std::array<double, 3> cpu_us{};  // the quickest round's, per trace
    int wrong = 0;
    bool records_right = true;
};

std::optional<Result> Run(const Scenario& scenario) {
    pesecom::test::BalanceSimProcess balance(scenario.balance);
    setenv("PESECOM_COM1", balance.DevicePath().c_str(), 1);
    const pesecom::ScratchDirectory scratch;
    std::array<std::vector<double>, 3> rounds;
    Result result;
    for (int round = 0; round < kRounds; ++round) {
        for (std::size_t t = 0; t < kTraces.size(); ++t) {
            std::optional<Round> measured;
            // The header and one record a reading, the first included.
            const auto expected = static_cast<uint64_t>(scenario.readings) + 2;
            if (kTraces.at(t) == Trace::Off) {
                measured = RunRound(scenario.readings, std::nullopt);
            } else if (kTraces.at(t) == Trace::File) {
                const std::filesystem::path file =
                    scratch.Path() / ("trace-" + std::to_string(round) + ".tsv");
                measured = RunRound(scenario.readings, file.string());
                result.records_right &= LinesOfFile(file) == expected;
                std::filesystem::remove(file);
            } else {
                DrainedPipe pipe;
                if (!pipe.Ok()) {
                    return std::nullopt;
                }
                measured = RunRound(scenario.readings, pipe.Name());
                result.records_right &= pipe.Finish() == expected;
            }
            if (!measured) {
                return std::nullopt;
            }
            rounds.at(t).push_back(measured->cpu_us);
            result.wrong += measured->wrong;
        }
    }
    unsetenv("PESECOM_TRACE");
    unsetenv("PESECOM_COM1");
    for (std::size_t t = 0; t < kTraces.size(); ++t) {
        result.cpu_us.at(t) = *std::min_element(rounds.at(t).begin(), rounds.at(t).end());
    }
    return result;
}

}  // namespace

// The cheapest reading, beside which a record's cost shows best.
constexpr std::size_t kAtOnceScenario = 0;

int main() {
    const std::array<Scenario, 2> scenarios{{
        {"reply at once, 16 characters", {"--mass", "123.45"}, 1000},
        {"paced reply, 16 characters at 1200 baud 7O1", {"--mass", "123.45", "--paced"}, 10},
    }};
    std::printf(
        "trace_bench: processor time per reading of the calling thread through pesecom1,\n"
        "untraced and traced, in rounds that alternate (%d of each; the quickest round's)\n",
        kRounds);
    std::printf("load average before: %s\n", LoadAverage().c_str());

    std::vector<Result> results;
    for (const Scenario& scenario : scenarios) {
        const std::optional<Result> result = Run(scenario);
        if (!result) {
            return 1;
        }
        std::printf("\n%s (%d readings a round)\n", scenario.name, scenario.readings);
        const double off = result->cpu_us[0];
        for (std::size_t t = 0; t < kTraces.size(); ++t) {
            const double cpu = result->cpu_us.at(t);
            std::printf("  %-16s %9.2f us CPU/reading", kTraceNames.at(t), cpu);
            if (t != 0) {
                std::printf("   x %.3f   %+8.2f us", cpu / off, cpu - off);
            }
            std::printf("\n");
        }
        if (result->wrong != 0 || !result->records_right) {
            std::fprintf(stderr, "trace_bench: %d wrong readings; records %s\n", result->wrong,
                         result->records_right ? "right" : "missing or extra");
            return 1;
        }
        results.push_back(*result);
    }

    std::printf("\nload average after: %s\n", LoadAverage().c_str());
    std::printf("\ntargets (the trace's cost: a record a reading, formatted and written)\n");
    bool all_met = true;
    // What a record costs shows beside the cheapest reading; beside a paced one, whose own
    // processor time varies between rounds by more than a record's, it is only printed.
    for (std::size_t t = 1; t < kTraces.size(); ++t) {
        const Result& at_once = results[kAtOnceScenario];
        all_met &= Target(
            ("reply at once, " + std::string(kTraceNames.at(t)) + ": adds <= 15 us CPU a reading")
                .c_str(),
            at_once.cpu_us.at(t) - at_once.cpu_us[0] <= 15.0);
    }
    return all_met ? 0 : 2;
}
