// The readings a log publishes that the broker has not acknowledged yet, oldest first,
// with the first of them handed to the connection: at most a bounded number of them
// waits, so that a broker away for days never takes more than the bound's memory, and
// when it is full the oldest reading makes way for the new one. Not thread-safe: its
// owner locks around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "tools/acqhost/log/log_output.h"

namespace pesecom::acqhost {

struct QueuedReading {
    uint64_t seq = 0;  // 1 for a run's first reading
    LoggedReading reading;
};

// What became of the readings so far. Every reading taken is, at any time, exactly one
// of acknowledged, refused, dropped or still queued.
struct PublishTally {
    uint64_t taken = 0;
    uint64_t published = 0;     // handed to the connection at least once
    uint64_t acknowledged = 0;  // the broker has them
    uint64_t refused = 0;       // the broker answered that it does not take them
    uint64_t dropped = 0;       // made way for newer ones when the queue was full
};

class PublishQueue {
  public:
    // `capacity` readings at most, 1 or more; `window` of them at most handed to the
    // connection and not yet acknowledged.
    PublishQueue(std::size_t capacity, std::size_t window);

    // Adds a reading with the next seq; true when the oldest reading was dropped for it.
    bool Push(const LoggedReading& reading);

    // The oldest reading not yet handed over, when the window has room for it.
    [[nodiscard]] std::optional<QueuedReading> NextToHand() const;

    // The reading `seq` has been handed to the connection under the message id `mid`.
    // A reading dropped meanwhile keeps its id in the window until the broker answers.
    void Handed(uint64_t seq, int mid);

    // The broker has answered the message `mid`: acknowledged, or refused. Returns the
    // reading's seq, or none for an id that is not a reading's.
    std::optional<uint64_t> Answered(int mid, bool refused);

    // The oldest reading not yet handed over, `seq`, cannot be sent at all (the
    // connection refuses it as it is): it counts as refused.
    void Unsendable(uint64_t seq);

    [[nodiscard]] std::size_t Capacity() const { return capacity_; }
    [[nodiscard]] std::size_t Queued() const { return readings_.size(); }
    [[nodiscard]] const PublishTally& Tally() const { return tally_; }

  private:
    struct Entry {
        QueuedReading queued;
        bool handed = false;
    };
    struct Outstanding {
        int mid = 0;
        uint64_t seq = 0;
    };

    std::size_t capacity_;
    std::size_t window_;
    // In seq order. The handed ones come first: readings are handed oldest first, and
    // leave from the front or once the broker has answered.
    std::deque<Entry> readings_;
    std::size_t handed_ = 0;
    std::vector<Outstanding> in_window_;
    PublishTally tally_;
};

}  // namespace pesecom::acqhost
