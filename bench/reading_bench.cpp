// What one reading through the library costs the thread that calls it: its processor
// time per reading and as a share of its wall time, its wall time against the line
// time of a paced reply, and its system calls, for a paced reply, a silent balance and
// an unmapped port. Beside each, in the same run, a minimal blocking reader of the same
// line: poll() with the remaining time-out and one byte per pass, the practical floor.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/perf_event.h>
#include <poll.h>
#include <sys/syscall.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "tests/support/balance_sim_process.h"

namespace {

using pesecom::bench::LoadAverage;
using pesecom::bench::Target;

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// 1200 baud, 7 data bits, odd parity, 1 stop bit: 10 bits a character.
constexpr double kSecondsPerCharacter = 10.0 / 1200.0;
constexpr int kReplyCharacters = 16;  // "+     123.45 g\r\n"
constexpr double kMass = 123.45;
constexpr double kShortReplyMass = 777.0;
constexpr Seconds kTimeOut{3.0};
constexpr std::size_t kShortestDecodedReply = 16;
constexpr int kReadWaitMilliseconds = 10;

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Counts the system calls the calling thread enters, with the kernel's tracepoint for
// them. Needs the tracing file system and the right to open kernel events (root, or
// perf_event_paranoid at -1); without them Count() gives nothing.
class SystemCallCounter {
  public:
    SystemCallCounter() {
        std::optional<uint64_t> id;
        for (const char* tracing : {"/sys/kernel/tracing", "/sys/kernel/debug/tracing"}) {
            std::ifstream file(std::string(tracing) + "/events/raw_syscalls/sys_enter/id");
            uint64_t value = 0;
            if (file >> value) {
                id = value;
                break;
            }
        }
        if (!id) {
            why_not_ = "no tracepoint for system calls (tracefs not mounted?)";
            return;
        }
        perf_event_attr attributes{};
        attributes.type = PERF_TYPE_TRACEPOINT;
        attributes.size = sizeof(attributes);
        attributes.config = *id;
        fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attributes, 0, -1, -1, 0));
        if (fd_ < 0) {
            why_not_ = "perf_event_open refused (needs root or perf_event_paranoid -1)";
        }
    }
    ~SystemCallCounter() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    SystemCallCounter(const SystemCallCounter&) = delete;
    SystemCallCounter& operator=(const SystemCallCounter&) = delete;

    // The count so far; the read that fetches it is counted in it.
    [[nodiscard]] std::optional<uint64_t> Count() const {
        uint64_t count = 0;
        if (fd_ < 0 || read(fd_, &count, sizeof(count)) != sizeof(count)) {
            return std::nullopt;
        }
        return count;
    }
    [[nodiscard]] const std::string& WhyNot() const { return why_not_; }

  private:
    int fd_ = -1;
    std::string why_not_;
};

struct Cost {
    double wall_ms = 0.0;  // per reading, the median
    double slowest_wall_ms = 0.0;
    double cpu_ms = 0.0;  // per reading, the mean
    std::optional<double> system_calls;
    int wrong = 0;

    [[nodiscard]] double CpuShare() const { return cpu_ms / wall_ms; }
};

// Runs `read_once` `count` times and gives the cost per reading. A reading is wrong
// when it does not give `expected`. The wall time is the median reading's, which a
// reading that a loaded machine held up leaves alone.
Cost Measure(const SystemCallCounter& counter, int count, double expected,
             const std::function<double()>& read_once) {
    std::vector<double> walls;
    walls.reserve(static_cast<std::size_t>(count));
    int wrong = 0;
    const double cpu_before = ThreadCpuSeconds();
    const std::optional<uint64_t> calls_before = counter.Count();
    for (int i = 0; i < count; ++i) {
        const Clock::time_point start = Clock::now();
        wrong += read_once() == expected ? 0 : 1;
        walls.push_back(Seconds(Clock::now() - start).count() * 1e3);
    }
    const std::optional<uint64_t> calls_after = counter.Count();
    const double cpu_after = ThreadCpuSeconds();

    Cost cost;
    std::sort(walls.begin(), walls.end());
    cost.wall_ms = walls[walls.size() / 2];
    cost.slowest_wall_ms = walls.back();
    cost.cpu_ms = (cpu_after - cpu_before) * 1e3 / count;
    if (calls_before && calls_after) {
        // Less the read that fetched the second count.
        cost.system_calls = static_cast<double>(*calls_after - *calls_before - 1) / count;
    }
    cost.wrong = wrong;
    return cost;
}

// The floor: the device opened raw, "o" written, then poll() with what is left of the
// 3 s and one byte read per pass, until a line feed. Without a device (fd -1) poll
// only sleeps.
double MinimalReading(int fd) {
    if (fd >= 0 && write(fd, "o", 1) != 1) {
        return -1.0;
    }
    const Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(kTimeOut);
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

// What the passes of a reading without reply cost the system alone: one wait of a
// tick after another for 3 s, in poll() on the device or on nothing.
double TickWaits(int fd) {
    const Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(kTimeOut);
    while (Clock::now() < deadline) {
        pollfd request{fd, POLLIN, 0};
        poll(&request, 1, kReadWaitMilliseconds);
    }
    return kShortReplyMass;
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

struct Scenario {
    const char* name;
    std::vector<std::string> balance;  // balance-sim's options; no balance when empty
    int readings;
    double expected;
};

struct Result {
    Cost library;
    Cost floor;
    // Without a reply: the waits of a tick alone that a reading's passes make.
    std::optional<Cost> tick_waits;
};

std::optional<Result> Run(const Scenario& scenario, const SystemCallCounter& counter) {
    std::optional<pesecom::test::BalanceSimProcess> balance;
    if (!scenario.balance.empty()) {
        balance.emplace(scenario.balance);
    }
    if (balance) {
        setenv("PESECOM_COM1", balance->DevicePath().c_str(), 1);
    } else {
        unsetenv("PESECOM_COM1");
    }
    void* library = dlopen(PESECOM1_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "reading_bench: %s\n", dlerror());
        return std::nullopt;
    }
    auto* ead = reinterpret_cast<double (*)(int16_t)>(dlsym(library, "EAD"));
    Result result;
    result.library =
        Measure(counter, scenario.readings, scenario.expected, [ead] { return ead(0); });
    dlclose(library);

    const int fd = balance ? OpenRaw(balance->DevicePath()) : -1;
    result.floor =
        Measure(counter, scenario.readings, scenario.expected, [fd] { return MinimalReading(fd); });
    if (scenario.expected == kShortReplyMass) {
        result.tick_waits =
            Measure(counter, scenario.readings, scenario.expected, [fd] { return TickWaits(fd); });
    }
    if (fd >= 0) {
        close(fd);
    }
    return result;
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

}  // namespace

int main() {
    const double reply_line_ms = kReplyCharacters * kSecondsPerCharacter * 1e3;
    // The paced reply first: the targets below take the scenarios in this order.
    const std::array<Scenario, 3> scenarios{{
        {"paced reply, 16 characters at 1200 baud 7O1", {"--mass", "123.45", "--paced"}, 20, kMass},
        {"silent balance", {"--silent"}, 3, kShortReplyMass},
        {"unmapped port", {}, 3, kShortReplyMass},
    }};

    const SystemCallCounter counter;
    std::printf(
        "reading_bench: one reading through pesecom1 against a minimal blocking reader\n"
        "(poll() with the remaining time-out, one byte per pass) in the same run;\n"
        "processor time and system calls of the calling thread. Without a reply, also the\n"
        "waits of a tick (10 ms) alone that a reading's passes make for 3 s\n");
    if (!counter.Count()) {
        std::printf("system calls not counted: %s\n", counter.WhyNot().c_str());
    }
    std::printf("load average before: %s\n", LoadAverage().c_str());

    std::vector<Result> results;
    int wrong = 0;
    for (const Scenario& scenario : scenarios) {
        const std::optional<Result> result = Run(scenario, counter);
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
        if (result->tick_waits) {
            PrintCost("tick waits alone", *result->tick_waits, line_ms);
        }
        std::printf("  CPU per reading: pesecom1 %.2f x the minimal reader's\n",
                    result->library.cpu_ms / result->floor.cpu_ms);
        if (result->tick_waits) {
            std::printf("  CPU per reading: pesecom1 %.2f x that of the tick waits alone\n",
                        result->library.cpu_ms / result->tick_waits->cpu_ms);
        }
        wrong += result->library.wrong + result->floor.wrong;
        results.push_back(*result);
    }

    std::printf("\nload average after: %s\n", LoadAverage().c_str());
    std::printf("\ntargets (wall time: the median reading's)\n");
    bool all_met = true;
    const Cost& paced = results[0].library;
    all_met &= Target("paced reply: CPU share <= 1 %", paced.CpuShare() <= 0.01);
    all_met &= Target("paced reply: CPU <= 1.5 ms per reading", paced.cpu_ms <= 1.5);
    all_met &= Target("paced reply: CPU within 3 x the minimal reader's",
                      paced.cpu_ms <= 3.0 * results[0].floor.cpu_ms);
    all_met &= Target("paced reply: wall time <= 1.002 x the line time",
                      paced.wall_ms <= 1.002 * reply_line_ms);
    for (std::size_t i = 1; i < scenarios.size(); ++i) {
        const std::string name = scenarios[i].name;
        const Cost& cost = results[i].library;
        all_met &= Target((name + ": CPU share <= 0.2 %").c_str(), cost.CpuShare() <= 0.002);
        all_met &= Target((name + ": CPU <= 6 ms per reading").c_str(), cost.cpu_ms <= 6.0);
    }
    if (wrong != 0) {
        std::fprintf(stderr, "reading_bench: %d readings gave a wrong mass\n", wrong);
        return 1;
    }
    return all_met ? 0 : 2;
}
