// Ctrl-C during repeated readings. SIGINT stays blocked while an Interruption exists,
// so it never cuts a reading short: it stays pending until the wait before the next
// reading takes it, which is also where the readings stop. One that comes during the
// last reading is dropped, since nothing is left to stop.
#pragma once

#include <signal.h>

#include <chrono>

namespace pesecom::acqhost {

class Interruption {
  public:
    Interruption();
    ~Interruption();
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

    // Waits until `deadline`, or less when SIGINT comes or has already come; true when
    // it did (the signal is then taken, so it ends nothing once this object is gone).
    [[nodiscard]] bool WaitUntil(std::chrono::steady_clock::time_point deadline) const;

  private:
    sigset_t interrupt_set_{};
    sigset_t previous_mask_{};
};

}  // namespace pesecom::acqhost
