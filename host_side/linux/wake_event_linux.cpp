/*
 * Carries wake-ups over a descriptor: Wake adds one to a kernel counter and Take empties it. A
 * move leaves -1 behind, so only the new owner closes the descriptor.
 */
#include "host_side/wake_event.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace pesecom {

// One eventfd for both ends: its counter is the wake-ups not yet taken.
WakeEvent::WakeEvent(bool non_blocking) {
    const int fd = eventfd(0, EFD_CLOEXEC | (non_blocking ? EFD_NONBLOCK : 0));
    if (fd < 0) {
        error_ = errno;
        return;
    }
    read_end_ = fd;
    write_end_ = fd;
}

WakeEvent::~WakeEvent() {
    Close();
}

WakeEvent::WakeEvent(WakeEvent&& other) noexcept
    : read_end_(std::exchange(other.read_end_, -1)),
      write_end_(std::exchange(other.write_end_, -1)),
      error_(other.error_) {}

WakeEvent& WakeEvent::operator=(WakeEvent&& other) noexcept {
    if (this != &other) {
        Close();
        read_end_ = std::exchange(other.read_end_, -1);
        write_end_ = std::exchange(other.write_end_, -1);
        error_ = other.error_;
    }
    return *this;
}

std::string_view WakeEvent::Kind() {
    return "an eventfd";
}

void WakeEvent::Wake() const {
    const uint64_t one = 1;
    while (write(write_end_, &one, sizeof(one)) < 0 && errno == EINTR) {
    }
}

void WakeEvent::Take() const {
    uint64_t count = 0;
    // One read returns the whole count and resets it to 0, so three wake-ups are taken by one
    // call. At 0 it blocks, or fails with EAGAIN if non-blocking.
    while (read(read_end_, &count, sizeof(count)) < 0 && errno == EINTR) {
    }
}

void WakeEvent::Close() {
    if (read_end_ >= 0) {
        // Both ends hold the same number, so closing write_end_ too could close a descriptor
        // opened elsewhere in between.
        close(read_end_);
    }
    read_end_ = -1;
    write_end_ = -1;
}

}  // namespace pesecom
