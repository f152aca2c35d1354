#include "tools/acqhost/http/live_feed.h"

#include <algorithm>
#include <utility>

namespace pesecom::acqhost {

namespace {

// The most readings copied under the lock at once: a few hundred microseconds at most.
constexpr std::size_t kReadingSlice = 2048;

}  // namespace

LiveFeed::LiveFeed(std::size_t kept) : kept_(std::max<std::size_t>(kept, 1)) {}

void LiveFeed::Add(const LoggedReading& reading, std::string event) {
    {
        const std::lock_guard lock(mutex_);
        if (start_.empty()) {
            start_ = reading.timestamp;
        }
        series_.push_back(reading);
        events_.push_back(std::move(event));
        if (events_.size() > kept_) {
            events_.pop_front();
            ++oldest_seq_;
        }
    }
    added_.notify_all();
}

void LiveFeed::End() {
    {
        const std::lock_guard lock(mutex_);
        ended_ = true;
    }
    added_.notify_all();
}

EventSlice LiveFeed::Take(uint64_t cursor, std::size_t most, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    const auto next_seq = [this] { return oldest_seq_ + events_.size(); };
    added_.wait_for(lock, wait, [&] { return ended_ || cursor < next_seq(); });
    EventSlice slice;
    if (cursor < oldest_seq_) {
        slice.lagged = true;
        slice.next = cursor;
        return slice;
    }
    const uint64_t end = std::min<uint64_t>(next_seq(), cursor + most);
    for (uint64_t seq = cursor; seq < end; ++seq) {
        slice.events.push_back(events_[static_cast<std::size_t>(seq - oldest_seq_)]);
    }
    slice.next = end;
    slice.ended = ended_ && end == next_seq();
    return slice;
}

uint64_t LiveFeed::OldestSeq() const {
    const std::lock_guard lock(mutex_);
    return oldest_seq_;
}

std::vector<LoggedReading> LiveFeed::Readings(std::size_t from, std::size_t most) const {
    const std::lock_guard lock(mutex_);
    if (from >= series_.size()) {
        return {};
    }
    const auto first = series_.begin() + static_cast<std::ptrdiff_t>(from);
    const auto last = first + static_cast<std::ptrdiff_t>(std::min(most, series_.size() - from));
    return {first, last};
}

std::vector<LoggedReading> LiveFeed::AllReadings() const {
    std::vector<LoggedReading> all;
    for (;;) {
        std::vector<LoggedReading> slice = Readings(all.size(), kReadingSlice);
        if (slice.empty()) {
            return all;
        }
        all.insert(all.end(), std::make_move_iterator(slice.begin()),
                   std::make_move_iterator(slice.end()));
    }
}

std::string LiveFeed::Start() const {
    const std::lock_guard lock(mutex_);
    return start_;
}

}  // namespace pesecom::acqhost
