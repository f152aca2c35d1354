/*
 * Blocks SIGINT in the calling thread for an object's lifetime and turns it into the result of a
 * timed wait: the constructor saves the old mask, WaitUntil takes a pending signal, the destructor
 * restores the mask.
 */
#include "tools/acqhost/interruption.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>

#include "tools/common/time_until.h"

namespace pesecom::acqhost {

Interruption::Interruption() {
    sigemptyset(&interrupt_set_);
    sigaddset(&interrupt_set_, SIGINT);
    pthread_sigmask(SIG_BLOCK, &interrupt_set_, &previous_mask_);
}

Interruption::~Interruption() {
    pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

bool Interruption::WaitUntil(std::chrono::steady_clock::time_point deadline) const {
    while (true) {
        // Computed anew on each pass, so a wait resumed after EINTR still ends at `deadline`.
        const timespec timeout = TimeUntil(deadline);
        if (sigtimedwait(&interrupt_set_, nullptr, &timeout) == SIGINT) {
            return true;
        }
        // EINTR: another signal's handler ran; go on waiting for what is left.
        if (errno != EINTR || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
    }
}

}  // namespace pesecom::acqhost
