/*
 * Wraps the making of a wake event and the start of a thread so that a failure comes back as an
 * Outcome that names the purpose.
 */
#include "tools/acqhost/basics/threads.h"

#include <pthread.h>
#include <signal.h>

#include <string>
#include <system_error>
#include <utility>

namespace pesecom::acqhost {

namespace {

Outcome<std::thread> Started(std::string_view for_what, std::function<void()> run) {
    try {
        return std::thread(std::move(run));
    } catch (const std::system_error& error) {
        return SystemFailure("cannot start a thread for " + std::string(for_what),
                             error.code().value());
    }
}

}  // namespace

Outcome<WakeEvent> MakeWakeEvent(std::string_view for_what, bool non_blocking) {
    WakeEvent event(non_blocking);
    if (!event.Made()) {
        return SystemFailure(
            "cannot make " + std::string(WakeEvent::Kind()) + " for " + std::string(for_what),
            event.Error());
    }
    return event;
}

Outcome<std::thread> StartThread(std::string_view for_what, std::function<void()> run) {
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    // A new thread inherits its creator's signal mask, so the signals are blocked before the
    // start, leaving no moment in which it could take one. The caller's own mask comes back
    // afterwards, also when the start failed, since Started turns std::system_error into a
    // Failure.
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    Outcome<std::thread> started = Started(for_what, std::move(run));
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return started;
}

}  // namespace pesecom::acqhost
