// Repeated readings as read and log take them: at the schedule's slots, one at a time
// on the reading worker, while this thread keeps the clock and takes the stop signals.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "tools/acqhost/readings/reading_schedule.h"
#include "tools/acqhost/readings/reading_worker.h"
#include "tools/acqhost/readings/stop_signals.h"
#include "tools/acqhost/replies/balance_reply.h"

namespace pesecom::acqhost {

struct TakenReading {
    std::string timestamp;                 // ISO 8601 local time the command went out
    std::chrono::milliseconds elapsed{0};  // its start, since the first reading's start
    double value = 0.0;                    // as the library returned it
    BalanceReply reply;                    // what the balance replied
};

// What the command does as the readings go.
class ReadingObserver {
  public:
    virtual ~ReadingObserver() = default;

    // A reading has ended, `now` after the first one started; false stops the readings.
    virtual bool Taken(const TakenReading& reading, std::chrono::milliseconds now) = 0;

    // A whole second has passed since the first reading started, with or without a
    // reading under way.
    virtual void Tick(std::chrono::milliseconds now) = 0;

    // A stop signal has come while a reading is under way; the readings stop once it
    // has ended.
    virtual void Stopping(int signal_number) = 0;

    // Readable when what the observer shows has changed on its own, between readings or
    // during one; -1 for none. Changed is then called, and makes it unreadable.
    [[nodiscard]] virtual int ChangeDescriptor() const { return -1; }
    virtual void Changed(std::chrono::milliseconds /*now*/) {}
};

struct ReadingRun {
    uint64_t readings = 0;
    int stop_signal = 0;  // the signal that stopped the readings; 0 when none did
    // The last reading's end, since the first reading's start: the readings' span.
    std::chrono::milliseconds span{0};
};

// Takes the readings until the schedule ends, the observer declines, or a stop signal
// comes (after the reading under way, if any). The first reading starts at once.
ReadingRun RunReadings(const Schedule& schedule, const StopSignals& signals, ReadingWorker& worker,
                       ReadingObserver& observer);

}  // namespace pesecom::acqhost
