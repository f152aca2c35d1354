// What a log's live page is served from: every reading so far, for the CSV text and the
// plot, and the events of the latest readings, for the clients of /events. The readings
// thread adds to it under a lock it holds only to append; the server's threads copy out
// of it in short slices, so that no client ever holds the readings up.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "tools/acqhost/log/log_output.h"

namespace pesecom::acqhost {

// How many of the latest readings' events a client that connects late is sent first;
// one further behind than that has lost readings, and is dropped.
inline constexpr std::size_t kKeptEvents = 10000;

// What a client of /events is handed at a time.
struct EventSlice {
    std::vector<std::string> events;  // in seq order, from the cursor asked for
    uint64_t next = 0;                // the cursor after them
    bool lagged = false;              // the cursor is older than the oldest event kept
    bool ended = false;               // the log has ended and every event was handed
};

class LiveFeed {
  public:
    explicit LiveFeed(std::size_t kept = kKeptEvents);

    // A reading and its event, which has the next seq (1 for the run's first).
    void Add(const LoggedReading& reading, std::string event);

    // No reading follows: waiting clients are woken to finish.
    void End();

    // The events from seq `cursor` on, at most `most` of them; waits up to `wait` for
    // one when there is none yet.
    EventSlice Take(uint64_t cursor, std::size_t most, std::chrono::milliseconds wait);

    // The seq of the oldest event kept (the next one's while none is).
    [[nodiscard]] uint64_t OldestSeq() const;

    // Readings from index `from` of the whole series, at most `most`.
    [[nodiscard]] std::vector<LoggedReading> Readings(std::size_t from, std::size_t most) const;

    // The whole series, copied a slice at a time.
    [[nodiscard]] std::vector<LoggedReading> AllReadings() const;

    // The first reading's timestamp of this run; empty before it.
    [[nodiscard]] std::string Start() const;

  private:
    std::size_t kept_;
    mutable std::mutex mutex_;
    std::condition_variable added_;
    std::vector<LoggedReading> series_;
    std::deque<std::string> events_;
    uint64_t oldest_seq_ = 1;  // of events_.front()
    std::string start_;
    bool ended_ = false;
};

}  // namespace pesecom::acqhost
