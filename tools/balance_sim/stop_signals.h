// Stop requests (SIGINT, SIGTERM) and the waits they interrupt.
//
// The two signals stay blocked except inside Wait, so a request that arrives while
// the program works is taken at its next wait: it never cuts a write short, and no
// flag has to be shared with a signal handler.
#pragma once

#include <poll.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

namespace pesecom::sim {

enum class WaitResult : uint8_t { Ready, TimedOut, Stopped, Failed };

class StopSignals {
  public:
    using Clock = std::chrono::steady_clock;

    // Blocks SIGINT and SIGTERM for the rest of the program's life.
    StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Waits until one of `fds` is ready, `deadline` has passed (never, when absent) or
    // a stop is requested. Failed leaves the reason in errno.
    WaitResult Wait(std::span<pollfd> fds, std::optional<Clock::time_point> deadline) const;

    // Ready once `deadline` has passed, Stopped when a stop came first.
    WaitResult SleepUntil(Clock::time_point deadline) const;

  private:
    sigset_t wait_mask_{};
};

}  // namespace pesecom::sim
