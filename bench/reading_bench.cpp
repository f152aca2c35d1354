// What one reading through the library costs the thread that calls it: its processor
// time per reading and as a share of its wall time, its wall time, and its system calls,
// for a paced reply, a silent balance and an unmapped port. Beside each, in the same
// run, a minimal blocking reader of the same line: poll() with the remaining time-out and
// one byte per pass, the practical floor. Then 64 silent readings side by side, each in
// a process of its own on a line of its own, as a lab of 64 balances switched off, and
// the share of the machine they take.
//
//   reading_bench [LIBRARY]   measures LIBRARY, a pesecom1 build; this build's by default
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/bench_report.h"
#include "bench/system_call_counter.h"
#include "tests/support/balance_sim_process.h"
#include "tests/support/child_process.h"
#include "tests/support/line_timing.h"
#include "tools/common/pseudo_terminal.h"

namespace {

using pesecom::bench::LoadAverage;
using pesecom::bench::SystemCallCounter;
using pesecom::bench::SystemCalls;
using pesecom::bench::Target;

using Clock = std::chrono::steady_clock;
using pesecom::kShortestDecodedReply;
using pesecom::kShortReplyMass;
using pesecom::test::kCharacterTime;
using pesecom::test::kReplyTimeOut;
using pesecom::test::Seconds;

constexpr int kReplyCharacters = 16;  // "+     123.45 g\r\n"
constexpr double kMass = 123.45;
// Where strace counts the calls, it slows them: the readings it counts are extra ones.
constexpr int kCountedReadings = 2;
constexpr int kSideBySide = 64;
constexpr const char* kSideBySideMode = "--side-by-side";

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

int64_t MonotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

struct Cost {
    double wall_ms = 0.0;  // per reading, the median
    double slowest_wall_ms = 0.0;
    double cpu_ms = 0.0;  // per reading, the mean
    std::optional<double> system_calls;
    std::map<std::string, double> calls_by_name;
    int wrong = 0;

    [[nodiscard]] double CpuShare() const { return cpu_ms / wall_ms; }
};

// The readings of one reader. The wall time is the median reading's, which a reading
// that a loaded machine held up leaves alone; a reading is wrong when it does not give
// the mass expected.
class Tally {
  public:
    explicit Tally(double expected) : expected_(expected) {}

    // Times one reading, and counts its calls where counting does not slow it.
    void Time(const SystemCallCounter& counter, const std::function<double()>& read_once) {
        const double cpu_before = ThreadCpuSeconds();
        const Clock::time_point start = Clock::now();
        if (counter.SlowsTheWork()) {
            Check(read_once());
        } else {
            Count(counter, read_once);
        }
        walls_.push_back(Seconds(Clock::now() - start).count() * 1e3);
        cpu_ms_ += (ThreadCpuSeconds() - cpu_before) * 1e3;
    }

    void Count(const SystemCallCounter& counter, const std::function<double()>& read_once) {
        double grams = 0.0;
        const std::optional<SystemCalls> calls = counter.CountOf([&] { grams = read_once(); });
        Check(grams);
        if (calls) {
            ++counted_;
            calls_ += calls->total;
            for (const auto& [name, count] : calls->by_name) {
                calls_by_name_[name] += count;
            }
        }
    }

    [[nodiscard]] Cost Result() const {
        Cost cost;
        std::vector<double> walls = walls_;
        std::sort(walls.begin(), walls.end());
        cost.wall_ms = walls[walls.size() / 2];
        cost.slowest_wall_ms = walls.back();
        cost.cpu_ms = cpu_ms_ / static_cast<double>(walls.size());
        if (counted_ > 0) {
            cost.system_calls = static_cast<double>(calls_) / counted_;
            for (const auto& [name, count] : calls_by_name_) {
                cost.calls_by_name[name] = static_cast<double>(count) / counted_;
            }
        }
        cost.wrong = wrong_;
        return cost;
    }

  private:
    void Check(double grams) { wrong_ += grams == expected_ ? 0 : 1; }

    double expected_;
    std::vector<double> walls_;
    double cpu_ms_ = 0.0;
    int counted_ = 0;
    uint64_t calls_ = 0;
    std::map<std::string, uint64_t> calls_by_name_;
    int wrong_ = 0;
};

// The floor: the device opened raw, "o" written, then poll() with what is left of the
// time-out and one byte read per pass, until a line feed. Without a device (fd -1) poll
// only sleeps.
double MinimalReading(int fd) {
    if (fd >= 0 && write(fd, "o", 1) != 1) {
        return -1.0;
    }
    const Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(kReplyTimeOut);
    std::size_t received = 0;
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            break;
        }
        pollfd request{fd, POLLIN, 0};
        if (poll(&request, 1, static_cast<int>(left)) <= 0 || (request.revents & POLLIN) == 0) {
            continue;
        }
        char byte = 0;
        if (read(fd, &byte, 1) == 1) {
            ++received;
            if (byte == '\n') {
                break;
            }
        }
    }
    return received >= kShortestDecodedReply ? kMass : kShortReplyMass;
}

int OpenRaw(const std::string& device) {
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios settings{};
    if (fd < 0 || tcgetattr(fd, &settings) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        return -1;
    }
    cfmakeraw(&settings);
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    cfsetspeed(&settings, B1200);
    tcsetattr(fd, TCSANOW, &settings);
    return fd;
}

using Ead = double (*)(int16_t);

// pesecom1 loaded with COM1 mapped to `device`, or unmapped when it is empty.
Ead LoadEad(const std::string& library, const std::string& device, void*& handle) {
    if (device.empty()) {
        unsetenv("PESECOM_COM1");
    } else {
        setenv("PESECOM_COM1", device.c_str(), 1);
    }
    handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "reading_bench: %s\n", dlerror());
        return nullptr;
    }
    return reinterpret_cast<Ead>(dlsym(handle, "EAD"));
}

struct Scenario {
    const char* name;
    std::vector<std::string> balance;  // balance-sim's options; no balance when empty
    int readings;
    double expected;
};

struct Result {
    Cost library;
    Cost floor;
};

// The library and the minimal reader read in turn, each its own line (a balance of its
// own, when there is one), so that both meet the same load.
std::optional<Result> Run(const Scenario& scenario, const SystemCallCounter& counter,
                          const std::string& library) {
    std::optional<pesecom::test::BalanceSimProcess> library_balance;
    std::optional<pesecom::test::BalanceSimProcess> floor_balance;
    if (!scenario.balance.empty()) {
        library_balance.emplace(scenario.balance);
        floor_balance.emplace(scenario.balance);
    }
    void* handle = nullptr;
    const Ead ead =
        LoadEad(library, library_balance ? library_balance->DevicePath() : std::string(), handle);
    if (ead == nullptr) {
        return std::nullopt;
    }
    const int fd = floor_balance ? OpenRaw(floor_balance->DevicePath()) : -1;
    const auto library_reading = [ead] { return ead(0); };
    const auto floor_reading = [fd] { return MinimalReading(fd); };
    Tally library_tally(scenario.expected);
    Tally floor_tally(scenario.expected);
    for (int i = 0; i < scenario.readings; ++i) {
        library_tally.Time(counter, library_reading);
        floor_tally.Time(counter, floor_reading);
    }
    if (counter.SlowsTheWork()) {
        for (int i = 0; i < std::min(scenario.readings, kCountedReadings); ++i) {
            library_tally.Count(counter, library_reading);
            floor_tally.Count(counter, floor_reading);
        }
    }
    dlclose(handle);
    if (fd >= 0) {
        close(fd);
    }
    return Result{library_tally.Result(), floor_tally.Result()};
}

void PrintCost(const char* who, const Cost& cost, std::optional<double> line_ms) {
    std::printf("  %-16s %9.2f ms", who, cost.wall_ms);
    if (line_ms) {
        std::printf("   x %.4f", cost.wall_ms / *line_ms);
    } else {
        std::printf("           ");
    }
    std::printf("  %9.2f ms  %9.3f ms  %7.3f %%", cost.slowest_wall_ms, cost.cpu_ms,
                100.0 * cost.CpuShare());
    if (cost.system_calls) {
        std::printf("  %10.1f", *cost.system_calls);
    }
    std::printf("\n");
}

void PrintCallsByName(const char* who, const Cost& cost) {
    if (cost.calls_by_name.empty()) {
        return;
    }
    std::printf("  %s's calls per reading:", who);
    for (const auto& [name, count] : cost.calls_by_name) {
        std::printf(" %s %.1f", name.c_str(), count);
    }
    std::printf("\n");
}

// One reading of a silent line in a process of its own, started at a time given on the
// command line, so that many such processes read side by side. Prints "ready" once the
// reader is set up, then the reading's processor time and wall time in milliseconds,
// the monotonic clock's nanoseconds at its end, and the mass.
//   reading_bench --side-by-side library|minimal DEVICE START_NANOSECONDS LIBRARY
int ReadSideBySide(std::span<char*> arguments) {
    if (arguments.size() != 6) {
        return 2;
    }
    const std::string_view who = arguments[2];
    const std::string device = arguments[3];
    const int64_t start = std::strtoll(arguments[4], nullptr, 10);
    std::function<double()> read_once;
    void* handle = nullptr;
    int fd = -1;
    if (who == "library") {
        const Ead ead = LoadEad(arguments[5], device, handle);
        if (ead == nullptr) {
            return 1;
        }
        read_once = [ead] { return ead(0); };
    } else {
        fd = OpenRaw(device);
        if (fd < 0) {
            return 1;
        }
        read_once = [fd] { return MinimalReading(fd); };
    }
    std::printf("ready\n");
    std::fflush(stdout);
    const timespec at{static_cast<time_t>(start / 1'000'000'000),
                      static_cast<long>(start % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0) {
    }
    const double cpu_before = ThreadCpuSeconds();
    const int64_t wall_before = MonotonicNanoseconds();
    const double grams = read_once();
    const int64_t wall_after = MonotonicNanoseconds();
    const double cpu_ms = (ThreadCpuSeconds() - cpu_before) * 1e3;
    std::printf("%.6f %.6f %lld %.17g\n", cpu_ms,
                static_cast<double>(wall_after - wall_before) * 1e-6,
                static_cast<long long>(wall_after), grams);
    if (handle != nullptr) {
        dlclose(handle);
    }
    if (fd >= 0) {
        close(fd);
    }
    return 0;
}

struct Batch {
    double cpu_ms = 0.0;   // all readings together
    double wall_ms = 0.0;  // from the common start to the end of the last reading
    double slowest_reading_ms = 0.0;
    int wrong = 0;
    bool together = true;  // every reader was ready before the start
};

// kSideBySide silent lines, each a pseudo-terminal whose far end says nothing, each read
// once by a reader in a process of its own, all starting at once.
std::optional<Batch> ReadSideBySide(const char* who, const std::string& library) {
    std::vector<std::unique_ptr<pesecom::PseudoTerminal>> lines;
    for (int i = 0; i < kSideBySide; ++i) {
        lines.push_back(std::make_unique<pesecom::PseudoTerminal>());
        if (!lines.back()->Opened()) {
            std::fprintf(stderr, "reading_bench: %s\n", lines.back()->Error().c_str());
            return std::nullopt;
        }
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // Time enough to start every reader and load its library.
    const int64_t start = MonotonicNanoseconds() + 5'000'000'000;
    std::vector<std::unique_ptr<pesecom::test::ChildProcess>> readers;
    for (const auto& line : lines) {
        pesecom::test::ChildSetup setup;
        setup.program = self;
        setup.arguments = {kSideBySideMode, who, line->DevicePath(), std::to_string(start),
                           library};
        setup.environment = pesecom::test::CurrentEnvironment();
        setup.error = pesecom::test::ErrorOutput::Inherited;
        setup.lifetime = pesecom::test::Lifetime::EndsWithStarter;
        readers.push_back(std::make_unique<pesecom::test::ChildProcess>(setup));
    }
    Batch batch;
    for (const auto& reader : readers) {
        batch.together = reader->WaitForOutputLines(1, std::chrono::seconds(10)) && batch.together;
    }
    batch.together = batch.together && MonotonicNanoseconds() < start;
    int64_t last_end = start;
    for (const auto& reader : readers) {
        const pesecom::test::ProcessRun run = reader->Finish(std::chrono::seconds(20));
        std::istringstream output(run.standard_output);
        std::string ready;
        double cpu_ms = 0.0;
        double wall_ms = 0.0;
        long long end = 0;
        double grams = 0.0;
        if (run.exit_code != 0 || !(output >> ready >> cpu_ms >> wall_ms >> end >> grams)) {
            std::fprintf(stderr, "reading_bench: a reader side by side failed (%d)\n",
                         run.exit_code);
            return std::nullopt;
        }
        batch.cpu_ms += cpu_ms;
        batch.slowest_reading_ms = std::max(batch.slowest_reading_ms, wall_ms);
        last_end = std::max<int64_t>(last_end, end);
        batch.wrong += grams == kShortReplyMass ? 0 : 1;
    }
    batch.wall_ms = static_cast<double>(last_end - start) * 1e-6;
    return batch;
}

void PrintBatch(const char* who, const Batch& batch, unsigned processors) {
    const double share = batch.cpu_ms / (batch.wall_ms * processors);
    std::printf("  %-16s %9.2f ms  %9.2f ms  %9.3f ms  %9.2f ms  %8.4f %%%s\n", who, batch.wall_ms,
                batch.slowest_reading_ms, batch.cpu_ms / kSideBySide, batch.cpu_ms, 100.0 * share,
                batch.together ? "" : "  (not all side by side)");
}

}  // namespace

int main(int argc, char** argv) {
    const std::span<char*> arguments(argv, static_cast<std::size_t>(argc));
    if (argc > 1 && std::string_view(arguments[1]) == kSideBySideMode) {
        return ReadSideBySide(arguments);
    }
    const std::string library = argc > 1 ? arguments[1] : PESECOM1_LIBRARY;
    const double reply_line_ms = kReplyCharacters * kCharacterTime.count() * 1e3;
    const std::string paced_name =
        "paced reply, 16 characters at " + pesecom::test::LineSettingsText();
    // The paced reply first: the targets below take the scenarios in this order.
    const std::array<Scenario, 3> scenarios{{
        {paced_name.c_str(), {"--mass", "123.45", "--paced"}, 40, kMass},
        {"silent balance", {"--silent"}, 3, kShortReplyMass},
        {"unmapped port", {}, 3, kShortReplyMass},
    }};

    const SystemCallCounter counter;
    std::printf(
        "reading_bench: one reading through %s against a minimal blocking reader\n"
        "(poll() with the remaining time-out, one byte per pass) in the same run;\n"
        "processor time and system calls of the calling thread\n",
        library.c_str());
    std::printf("system calls counted with %s\n", counter.How().c_str());
    std::printf("load average before: %s\n", LoadAverage().c_str());

    std::vector<Result> results;
    int wrong = 0;
    for (const Scenario& scenario : scenarios) {
        const std::optional<Result> result = Run(scenario, counter, library);
        if (!result) {
            return 1;
        }
        std::printf("\n%s (%d readings each)\n", scenario.name, scenario.readings);
        std::printf("  %-16s %12s %10s %12s %12s %9s %12s\n", "", "wall/reading", "/line time",
                    "slowest", "CPU/reading", "CPU share", "calls/reading");
        const std::optional<double> line_ms =
            scenario.expected == kMass ? std::optional(reply_line_ms) : std::nullopt;
        PrintCost("pesecom1", result->library, line_ms);
        PrintCost("minimal reader", result->floor, line_ms);
        PrintCallsByName("pesecom1", result->library);
        PrintCallsByName("minimal reader", result->floor);
        std::printf("  CPU per reading: pesecom1 %.2f x the minimal reader's\n",
                    result->library.cpu_ms / result->floor.cpu_ms);
        wrong += result->library.wrong + result->floor.wrong;
        results.push_back(*result);
    }

    const unsigned processors = std::max(1U, std::thread::hardware_concurrency());
    std::printf(
        "\n%d silent readings side by side, each in a process of its own on its own line,"
        " on %u processors\n",
        kSideBySide, processors);
    std::printf("  %-16s %12s %12s %12s %12s %12s\n", "", "wall, all", "slowest", "CPU/reading",
                "CPU, all", "of the machine");
    for (const char* who : {"library", "minimal"}) {
        const std::optional<Batch> batch = ReadSideBySide(who, library);
        if (!batch) {
            return 1;
        }
        PrintBatch(std::string_view(who) == "library" ? "pesecom1" : "minimal reader", *batch,
                   processors);
        wrong += batch->wrong;
    }

    std::printf("\nload average after: %s\n", LoadAverage().c_str());
    std::printf("\ntargets (wall time: the median reading's)\n");
    bool all_met = true;
    const Cost& paced = results[0].library;
    const Cost& paced_floor = results[0].floor;
    all_met &= Target("paced reply: CPU share <= 1 %", paced.CpuShare() <= 0.01);
    all_met &= Target("paced reply: CPU <= 1.5 ms per reading", paced.cpu_ms <= 1.5);
    all_met &= Target("paced reply: CPU within 1.2 x the minimal reader's",
                      paced.cpu_ms <= 1.2 * paced_floor.cpu_ms);
    all_met &= Target("paced reply: wall time within 0.5 ms of the minimal reader's",
                      std::abs(paced.wall_ms - paced_floor.wall_ms) <= 0.5);
    for (std::size_t i = 1; i < scenarios.size(); ++i) {
        const std::string name = scenarios[i].name;
        const Cost& cost = results[i].library;
        all_met &= Target((name + ": CPU share <= 0.2 %").c_str(), cost.CpuShare() <= 0.002);
        all_met &= Target((name + ": CPU <= 6 ms per reading").c_str(), cost.cpu_ms <= 6.0);
        all_met &= Target((name + ": CPU within 3 x the minimal reader's + 0.3 ms").c_str(),
                          cost.cpu_ms <= 3.0 * results[i].floor.cpu_ms + 0.3);
        all_met &= Target((name + ": at most 12 system calls per reading").c_str(),
                          cost.system_calls && *cost.system_calls <= 12.0);
    }
    if (wrong != 0) {
        std::fprintf(stderr, "reading_bench: %d readings gave a wrong mass\n", wrong);
        return 1;
    }
    return all_met ? 0 : 2;
}
