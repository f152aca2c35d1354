/*
 * Makes SIGINT, SIGTERM and SIGHUP wait until the program asks for them: the constructor blocks
 * them and opens a signalfd, from which Take reads one pending signal per call.
 */
#include "host_side/stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

namespace pesecom {

namespace {

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

StopSignals::StopSignals() {
    const sigset_t set = StopSet();
    sigset_t previous;
    // Blocked before the descriptor exists, as an unblocked signal would be delivered the usual
    // way instead of waiting; threads started later inherit this mask.
    pthread_sigmask(SIG_BLOCK, &set, &previous);
    descriptor_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (descriptor_ < 0) {
        // Without the descriptor the signals could never be taken: better they end
        // the program as they do others.
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
}

StopSignals::~StopSignals() {
    if (descriptor_ >= 0) {
        close(descriptor_);
    }
}

int StopSignals::Take() const {
    signalfd_siginfo info{};
    while (true) {
        const ssize_t got = read(descriptor_, &info, sizeof(info));
        if (got == static_cast<ssize_t>(sizeof(info))) {
            return static_cast<int>(info.ssi_signo);
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Nothing pending (EAGAIN) ends here, and so does a descriptor of -1.
        return 0;
    }
}

}  // namespace pesecom
