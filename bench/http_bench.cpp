// What the live page's server costs, against the reading's own time measured in the same
// run: a paced reply of the simulated balance read through pesecom1. On loopback, with
// clients of /events in this process, each on a thread of its own: the time from a
// reading handed to the server to a client holding its event, and the processor time the
// server adds per reading with 1 and with 32 clients: this process's, the reading side's
// message and hand-over included, less the clients' own threads.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_report.h"
#include "bench/paced_reading.h"
#include "tests/support/balance_sim_process.h"
#include "tools/acqhost/http/live_feed.h"
#include "tools/acqhost/http/live_server.h"
#include "tools/acqhost/mqtt/reading_message.h"
#include "tools/acqhost/readings/reading_output.h"

namespace {

using pesecom::bench::ClockSeconds;
using pesecom::bench::kPacedReadings;
using pesecom::bench::LoadAverage;
using pesecom::bench::MeasurePacedReading;
using pesecom::bench::Median;
using pesecom::bench::Percentile;
using pesecom::bench::ReadingCost;
using pesecom::bench::Target;

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;
using pesecom::acqhost::LiveFeed;
using pesecom::acqhost::LiveServer;
using pesecom::acqhost::LoggedReading;

constexpr double kMass = 123.45;
constexpr int kLatencySamples = 300;
constexpr int kCpuSamples = 1000;
constexpr auto kLimit = std::chrono::seconds(10);

// Every client's count of events, and a wake-up for the bench when one arrives.
struct Arrivals {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<uint64_t> counts;

    // Waits until every client holds `count` events.
    bool WaitForAll(uint64_t count) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, kLimit, [&] {
            return std::all_of(counts.begin(), counts.end(),
                               [count](uint64_t c) { return c >= count; });
        });
    }
};

// A client of /events on its own thread, counting the events that arrive until the
// stream ends.
std::thread StartClient(uint16_t port, std::size_t index, Arrivals& arrivals) {
    return std::thread([port, index, &arrivals] {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const std::string request =
            "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
            send(fd, request.data(), request.size(), MSG_NOSIGNAL) > 0) {
            std::array<char, 65536> buffer{};
            for (;;) {
                const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
                if (got <= 0) {
                    break;
                }
                // An event's data line starts with "data: ", once per event.
                const std::string_view text(buffer.data(), static_cast<std::size_t>(got));
                uint64_t events = 0;
                for (std::size_t at = text.find("\ndata: "); at != std::string_view::npos;
                     at = text.find("\ndata: ", at + 1)) {
                    ++events;
                }
                if (text.starts_with("data: ")) {
                    ++events;
                }
                if (events > 0) {
                    {
                        const std::lock_guard lock(arrivals.mutex);
                        arrivals.counts[index] += events;
                    }
                    arrivals.arrived.notify_all();
                }
            }
        }
        close(fd);
    });
}

LoggedReading Reading(int i) {
    return LoggedReading{pesecom::acqhost::LocalTimestamp(std::chrono::system_clock::now()),
                         std::chrono::milliseconds(i * 1000),
                         kMass + i * 0.01,
                         false,
                         {}};
}

struct RunFigures {
    std::vector<double> latencies_ms;
    double server_cpu_per_reading_ms = 0.0;
};

// One server and `clients` clients: first `latency_samples` readings one at a time, each
// until every client holds it; then `cpu_samples` readings the same way, for the CPU.
std::optional<RunFigures> Run(std::size_t clients, int latency_samples, int cpu_samples) {
    LiveFeed feed;
    pesecom::acqhost::HttpAddress address;
    auto server = LiveServer::Start(address, feed, {"bench", "g"});
    if (!server.Ok()) {
        std::fprintf(stderr, "http_bench: %s\n", server.Reason().c_str());
        return std::nullopt;
    }
    Arrivals arrivals;
    arrivals.counts.assign(clients, 0);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < clients; ++i) {
        threads.push_back(StartClient((*server)->Port(), i, arrivals));
    }
    const pesecom::acqhost::ReadingSource source{"pesecom1", "/dev/bench"};
    uint64_t seq = 0;
    RunFigures figures;
    const auto add = [&](int i) {
        ++seq;
        const LoggedReading reading = Reading(i);
        feed.Add(reading, pesecom::acqhost::ReadingMessage({seq, reading},
                                                           std::chrono::milliseconds(0), source));
        return arrivals.WaitForAll(seq);
    };
    // The first event waits until every client has connected.
    bool ok = add(0);
    for (int i = 0; ok && i < latency_samples; ++i) {
        const Clock::time_point start = Clock::now();
        ok = add(i);
        figures.latencies_ms.push_back(Milliseconds(Clock::now() - start).count());
    }
    // The clients' own threads' CPU, read from here, is left out of the process's.
    const auto clients_cpu = [&threads] {
        double total = 0.0;
        for (std::thread& thread : threads) {
            clockid_t clock{};
            if (pthread_getcpuclockid(thread.native_handle(), &clock) == 0) {
                total += ClockSeconds(clock);
            }
        }
        return total;
    };
    const double cpu_before = ClockSeconds(CLOCK_PROCESS_CPUTIME_ID) - clients_cpu();
    for (int i = 0; ok && i < cpu_samples; ++i) {
        ok = add(i);
    }
    const double cpu_after = ClockSeconds(CLOCK_PROCESS_CPUTIME_ID) - clients_cpu();
    feed.End();
    (*server)->Stop();
    for (std::thread& thread : threads) {
        thread.join();
    }
    if (!ok) {
        std::fprintf(stderr, "http_bench: an event never reached every client\n");
        return std::nullopt;
    }
    figures.server_cpu_per_reading_ms = (cpu_after - cpu_before) * 1e3 / cpu_samples;
    return figures;
}

}  // namespace

int main() {
    std::printf(
        "http_bench: the live page's events on loopback, against the reading's own time\n"
        "through pesecom1 (a paced reply, 16 characters at 1200 baud)\n");
    std::printf("load average before: %s\n", LoadAverage().c_str());
    const std::optional<ReadingCost> reading = MeasurePacedReading("http_bench");
    if (!reading) {
        return 1;
    }
    const std::optional<RunFigures> one = Run(1, kLatencySamples, kCpuSamples);
    const std::optional<RunFigures> many =
        Run(pesecom::acqhost::kMostClients, kLatencySamples, kCpuSamples);
    if (!one || !many) {
        return 1;
    }
    std::printf("\nthe reading's own time (%d readings): %.2f ms wall (median), %.3f ms CPU\n",
                kPacedReadings, reading->wall_ms, reading->cpu_ms);
    bool all_met = true;
    for (const auto& [clients, figures] :
         {std::pair<std::size_t, const RunFigures*>{1, &*one},
          std::pair<std::size_t, const RunFigures*>{pesecom::acqhost::kMostClients, &*many}}) {
        const double median = Median(figures->latencies_ms);
        const double slow = Percentile(figures->latencies_ms, 0.99);
        std::printf(
            "\n%zu client(s): reading to every client's event (%d readings): median "
            "%.3f ms, 99th percentile %.3f ms\n",
            clients, kLatencySamples, median, slow);
        std::printf("  as a share of the reading's wall time: median %.5f, 99th percentile %.5f\n",
                    median / reading->wall_ms, slow / reading->wall_ms);
        std::printf(
            "  CPU the server adds per reading (%d readings): %.4f ms, a share %.6f of "
            "the reading's wall time, %.3f of its own CPU\n",
            kCpuSamples, figures->server_cpu_per_reading_ms,
            figures->server_cpu_per_reading_ms / reading->wall_ms,
            figures->server_cpu_per_reading_ms / reading->cpu_ms);
        all_met &=
            Target(clients == 1 ? "1 client, median latency: <= 5 % of the reading's wall time"
                                : "32 clients, median latency: <= 5 % of the reading's wall time",
                   median <= 0.05 * reading->wall_ms);
        all_met &= Target(
            clients == 1 ? "1 client, server CPU per reading: <= 1 % of the reading's wall time"
                         : "32 clients, server CPU per reading: <= 5 % of the reading's wall time",
            figures->server_cpu_per_reading_ms <= (clients == 1 ? 0.01 : 0.05) * reading->wall_ms);
    }
    std::printf("\nload average after: %s\n", LoadAverage().c_str());
    return all_met ? 0 : 1;
}
