// What publishing a log's readings to an MQTT broker costs, against the reading's own
// time measured in the same run: a paced reply of the simulated balance read through
// pesecom1. On loopback, to a mosquitto broker the bench starts: the time from a reading
// handed to the publisher to a subscriber holding it, and the processor time that
// publishing adds per reading (all of this process's threads: the caller's queueing and
// the network thread's sending and acknowledging), and while idle.
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_report.h"
#include "bench/paced_reading.h"
#include "tests/support/balance_sim_process.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/mqtt_subscriber.h"
#include "tests/support/scratch_directory.h"
#include "tools/acqhost/mqtt/mqtt_publisher.h"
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
using pesecom::acqhost::LoggedReading;
using pesecom::acqhost::MqttPublisher;

constexpr double kMass = 123.45;
constexpr int kLatencySamples = 300;
constexpr int kCpuSamples = 2000;
constexpr auto kIdle = std::chrono::seconds(3);
// Bounds each wait by itself, the connection, one delivery or one acknowledgement, not the run as
// a whole.
constexpr auto kLimit = std::chrono::seconds(10);
const std::string kTopic = "bench/balance";

// Builds sample i from its index alone: i = 250 carries 250 s and 123.45 + 2.50 = 125.95 g. The
// offsets step by a second however fast the loops send, and both loops start again at 0.
LoggedReading Reading(int i) {
    return LoggedReading{pesecom::acqhost::LocalTimestamp(std::chrono::system_clock::now()),
                         std::chrono::milliseconds(i * 1000),
                         kMass + i * 0.01,
                         false,
                         {}};
}

// Gives back a publisher whose link is already up, or null after a line on standard error. A start
// that succeeds without a connection counts as a failure too, since the first samples would
// otherwise include the time spent connecting.
std::unique_ptr<MqttPublisher> StartPublisher(const pesecom::test::MosquittoBroker& broker) {
    pesecom::acqhost::MqttSettings settings;
    settings.url = pesecom::acqhost::MqttUrl{false, "127.0.0.1", broker.Port(), kTopic};
    auto started = MqttPublisher::Start(settings, {"pesecom1", "/dev/bench"}, kLimit);
    if (!started.Ok() || (*started)->Link() != pesecom::acqhost::BrokerLink::Connected) {
        std::fprintf(stderr, "mqtt_bench: the publisher did not connect: %s\n",
                     started.Reason().c_str());
        return nullptr;
    }
    return std::move(*started);
}

}  // namespace

int main() {
    std::printf(
        "mqtt_bench: publishing readings to mosquitto on loopback, against the reading's\n"
        "own time through pesecom1 (a paced reply, 16 characters at 1200 baud)\n");
    std::printf("load average before: %s\n", LoadAverage().c_str());
    // Measured before the broker and the publisher exist, so that neither runs beside the reading
    // that serves as the yardstick. A failure has already been reported by the callee.
    const std::optional<ReadingCost> reading = MeasurePacedReading("mqtt_bench");
    if (!reading) {
        return 1;
    }

    // Declared in the order of dependence: destruction runs backwards, so the publisher goes
    // first, then the broker, and the directory the broker was given last.
    const pesecom::ScratchDirectory scratch;
    pesecom::test::MosquittoBroker broker(scratch.Path());
    std::unique_ptr<MqttPublisher> publisher = StartPublisher(broker);
    if (!publisher) {
        return 1;
    }

    // Latency: one reading at a time, as a log publishes them, each until the subscriber
    // holds it.
    std::vector<double> latencies;
    {
        // Exists before the first reading is published, because the waits below count messages
        // from the first one on. The enclosing block destroys it before the processor time is
        // taken, as the process clock would charge its work to publishing.
        pesecom::test::MqttSubscriber subscriber(broker.Port(), kTopic);
        for (int i = 0; i < kLatencySamples; ++i) {
            // The clock starts before Reading(i) is built, so a latency includes making the
            // reading as well as handing it over.
            const Clock::time_point start = Clock::now();
            publisher->Take(Reading(i));
            // The wait goes by the running total, not by content: reading 0 needs 1 message,
            // reading 299 needs 300.
            const auto count = static_cast<std::size_t>(i) + 1;
            if (!subscriber.WaitFor(
                    [count](const auto& messages) { return messages.size() >= count; }, kLimit)) {
                std::fprintf(stderr, "mqtt_bench: reading %d never reached the subscriber\n", i);
                return 1;
            }
            latencies.push_back(Milliseconds(Clock::now() - start).count());
        }
    }

    // Processor time: one reading at a time until the broker acknowledges it, no
    // subscriber in this process; then the publisher with nothing to send.
    const double cpu_before = ClockSeconds(CLOCK_PROCESS_CPUTIME_ID);
    // Waiting inside the loop keeps at most one reading outstanding, so the figure is the cost of
    // single readings, not of a batch, and the last acknowledgement is in before the clock is read
    // again.
    for (int i = 0; i < kCpuSamples; ++i) {
        publisher->Take(Reading(i));
        if (!publisher->AwaitAcknowledged(kLimit)) {
            std::fprintf(stderr, "mqtt_bench: reading %d was never acknowledged\n", i);
            return 1;
        }
    }
    // Seconds to milliseconds, then per reading: 0.2 s over 2000 readings gives 0.1 ms.
    const double cpu_per_reading_ms =
        (ClockSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu_before) * 1e3 / kCpuSamples;
    // A fresh baseline, so that the loop above does not count as idle time.
    const double idle_before = ClockSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const Clock::time_point idle_start = Clock::now();
    std::this_thread::sleep_for(kIdle);
    // Divides by the time that really passed, since sleep_for may overrun kIdle: 1.5 ms of CPU
    // over 3 s gives 0.5 ms a second.
    const double idle_cpu_ms_per_second =
        (ClockSeconds(CLOCK_PROCESS_CPUTIME_ID) - idle_before) * 1e3 /
        std::chrono::duration<double>(Clock::now() - idle_start).count();
    // Comes after both processor figures are taken, so that shutting down is charged to neither.
    const std::size_t unacknowledged = publisher->Finish(std::chrono::seconds(5));

    const double median_latency = Median(latencies);
    // With 300 samples this picks index 296 of the sorted values, leaving three slower ones above
    // it.
    const double slow_latency = Percentile(latencies, 0.99);
    std::printf("\nthe reading's own time (%d readings): %.2f ms wall (median), %.3f ms CPU\n",
                kPacedReadings, reading->wall_ms, reading->cpu_ms);
    std::printf("reading to subscriber (%d readings): median %.3f ms, 99th percentile %.3f ms\n",
                kLatencySamples, median_latency, slow_latency);
    std::printf("  as a share of the reading's wall time: median %.5f, 99th percentile %.5f\n",
                median_latency / reading->wall_ms, slow_latency / reading->wall_ms);
    std::printf("CPU that publishing adds (%d readings, each until acknowledged): %.4f ms\n",
                kCpuSamples, cpu_per_reading_ms);
    std::printf("  as a share of the reading's wall time %.6f, of the reading's own CPU %.3f\n",
                cpu_per_reading_ms / reading->wall_ms, cpu_per_reading_ms / reading->cpu_ms);
    std::printf("CPU of the publisher with nothing to send: %.4f ms a second\n",
                idle_cpu_ms_per_second);
    std::printf("readings never acknowledged at the end: %zu\n", unacknowledged);
    std::printf("\nload average after: %s\n", LoadAverage().c_str());

    std::printf("\ntargets\n");
    // &= does not short-circuit, so a missed target still lets the later ones be evaluated.
    bool all_met = true;
    // The limits scale with the wall time measured in this run: a reading of 150 ms would allow a
    // median of 7.5 ms here and 1.5 ms of CPU below.
    all_met &= Target("reading to subscriber, median: <= 5 % of the reading's wall time",
                      median_latency <= 0.05 * reading->wall_ms);
    all_met &= Target("publishing CPU per reading: <= 1 % of the reading's wall time",
                      cpu_per_reading_ms <= 0.01 * reading->wall_ms);
    all_met &= Target("idle publisher: <= 1 ms of CPU a second", idle_cpu_ms_per_second <= 1.0);
    all_met &= Target("every reading acknowledged", unacknowledged == 0);
    return all_met ? 0 : 1;
}
