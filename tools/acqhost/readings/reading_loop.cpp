#include "tools/acqhost/readings/reading_loop.h"

#include <poll.h>

#include <array>
#include <cerrno>
#include <optional>

#include "tools/acqhost/readings/reading_output.h"

namespace pesecom::acqhost {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

enum class Event : uint8_t { Deadline, Signal, ReadingDone };

// poll(2) waits in whole milliseconds: rounded up, so that a wait never ends before
// `until`, and a wait for a moment passed ends at once.
int MillisecondsUntil(Clock::time_point until) {
    const Clock::duration left = until - Clock::now();
    return left <= Clock::duration::zero()
               ? 0
               : static_cast<int>(std::chrono::ceil<milliseconds>(left).count());
}

class Waits {
  public:
    Waits(const StopSignals& signals, ReadingWorker& worker, ReadingObserver& observer)
        : signals_(signals), worker_(worker), observer_(observer), first_start_(Clock::now()) {}

    [[nodiscard]] Clock::time_point FirstStart() const { return first_start_; }

    [[nodiscard]] milliseconds Now() const {
        return std::chrono::duration_cast<milliseconds>(Clock::now() - first_start_);
    }

    // Waits for the reading under way to end, or (with none under way) until
    // `deadline`; ticks the clock meanwhile. A signal ends the wait only when no reading
    // is under way; during one, it is passed to the observer and kept in `run`.
    Event WaitFor(std::optional<Clock::time_point> deadline, ReadingRun& run) {
        while (true) {
            const Clock::time_point tick = NextTick();
            const bool reading = !deadline;
            const Clock::time_point until = reading ? tick : std::min(tick, *deadline);
            std::array<pollfd, 3> fds{pollfd{signals_.Descriptor(), POLLIN, 0},
                                      pollfd{reading ? worker_.DoneDescriptor() : -1, POLLIN, 0},
                                      pollfd{observer_.ChangeDescriptor(), POLLIN, 0}};
            const int ready = poll(fds.data(), fds.size(), MillisecondsUntil(until));
            if (ready < 0 && errno != EINTR) {
                // Nothing to wait on that works: go on by the clock alone.
                if (!reading) {
                    return Event::Deadline;
                }
            }
            if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
                const int signal_number = signals_.Take();
                if (signal_number != 0 && run.stop_signal == 0) {
                    run.stop_signal = signal_number;
                    if (!reading) {
                        return Event::Signal;
                    }
                    observer_.Stopping(signal_number);
                }
            }
            if (ready > 0 && (fds[2].revents & POLLIN) != 0) {
                observer_.Changed(Now());
            }
            if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
                return Event::ReadingDone;
            }
            if (Clock::now() >= tick) {
                ticks_ = TicksSoFar();
                observer_.Tick(Now());
            }
            if (!reading && Clock::now() >= *deadline) {
                return Event::Deadline;
            }
        }
    }

  private:
    [[nodiscard]] int64_t TicksSoFar() const {
        return std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - first_start_)
            .count();
    }

    [[nodiscard]] Clock::time_point NextTick() const {
        return first_start_ + std::chrono::seconds(ticks_ + 1);
    }

    const StopSignals& signals_;
    ReadingWorker& worker_;
    ReadingObserver& observer_;
    Clock::time_point first_start_;
    int64_t ticks_ = 0;
};

}  // namespace

ReadingRun RunReadings(const Schedule& schedule, const StopSignals& signals, ReadingWorker& worker,
                       ReadingObserver& observer) {
    Waits waits(signals, worker, observer);
    ReadingRun run;
    uint64_t slot = 0;
    Clock::time_point start = waits.FirstStart();
    while (true) {
        worker.Start();
        waits.WaitFor(std::nullopt, run);
        const WorkerReading ended = worker.Collect();
        ++run.readings;
        run.span = waits.Now();
        const TakenReading reading{
            LocalTimestamp(ended.commanded),
            std::chrono::duration_cast<milliseconds>(start - waits.FirstStart()),
            ended.reading.value, ended.reading.reply};
        if (!observer.Taken(reading, run.span)) {
            // A hang-up comes before the writes it makes fail: let it be the reason.
            if (run.stop_signal == 0) {
                run.stop_signal = signals.Take();
            }
            return run;
        }
        if (run.stop_signal != 0) {
            return run;
        }
        const auto since_first = Clock::now() - waits.FirstStart();
        const std::optional<uint64_t> next = NextSlot(schedule, run.readings, slot, since_first);
        if (!next) {
            return run;
        }
        slot = *next;
        const Clock::time_point due =
            waits.FirstStart() +
            std::chrono::duration_cast<Clock::duration>(SlotStart(schedule, slot));
        if (waits.WaitFor(due, run) == Event::Signal) {
            return run;
        }
        start = Clock::now();
    }
}

}  // namespace pesecom::acqhost
