/*
 * Keeps the readings in one deque whose first handed_ entries are with the connection, and their
 * message ids in a separate window. A reading goes from Push through NextToHand to Handed or
 * Unsendable, and leaves on Answered. The window outlives a dropped reading, so the two can differ
 * in size.
 */
#include "tools/acqhost/mqtt/publish_queue.h"

#include <algorithm>

namespace pesecom::acqhost {

PublishQueue::PublishQueue(std::size_t capacity, std::size_t window)
    : capacity_(std::max<std::size_t>(capacity, 1)), window_(std::max<std::size_t>(window, 1)) {}

bool PublishQueue::Push(const LoggedReading& reading) {
    bool dropped = false;
    if (readings_.size() == capacity_) {
        // The front is the oldest handed entry, if there is one, so the count of the handed prefix
        // shrinks with it. Its id stays in in_window_.
        if (readings_.front().handed) {
            --handed_;
        }
        readings_.pop_front();
        ++tally_.dropped;
        dropped = true;
    }
    ++tally_.taken;
    readings_.push_back(Entry{QueuedReading{tally_.taken, reading}, false});
    return dropped;
}

std::optional<QueuedReading> PublishQueue::NextToHand() const {
    if (in_window_.size() >= window_ || handed_ == readings_.size()) {
        return std::nullopt;
    }
    // The handed entries form a prefix, so the index handed_ is the first one still waiting.
    return readings_[handed_].queued;
}

void PublishQueue::Handed(uint64_t seq, int mid) {
    in_window_.push_back(Outstanding{mid, seq});
    ++tally_.published;
    // Dropped while it was being handed over: the window still counts it.
    if (handed_ < readings_.size() && readings_[handed_].queued.seq == seq) {
        readings_[handed_].handed = true;
        ++handed_;
    }
}

std::optional<uint64_t> PublishQueue::Answered(int mid, bool refused) {
    const auto in_window = std::find_if(in_window_.begin(), in_window_.end(),
                                        [mid](const Outstanding& w) { return w.mid == mid; });
    if (in_window == in_window_.end()) {
        return std::nullopt;
    }
    const uint64_t seq = in_window->seq;
    in_window_.erase(in_window);
    const auto handed_end = readings_.begin() + static_cast<std::ptrdiff_t>(handed_);
    // Answers may come out of order, so the whole handed prefix is searched.
    const auto entry = std::find_if(readings_.begin(), handed_end,
                                    [seq](const Entry& e) { return e.queued.seq == seq; });
    // A reading dropped from the full queue stays counted as dropped.
    if (entry != handed_end) {
        readings_.erase(entry);
        --handed_;
        ++(refused ? tally_.refused : tally_.acknowledged);
    }
    return seq;
}

void PublishQueue::Unsendable(uint64_t seq) {
    // The seq check leaves the queue alone if Push has dropped that reading meanwhile.
    if (handed_ < readings_.size() && readings_[handed_].queued.seq == seq) {
        readings_.erase(readings_.begin() + static_cast<std::ptrdiff_t>(handed_));
        ++tally_.refused;
    }
}

}  // namespace pesecom::acqhost
