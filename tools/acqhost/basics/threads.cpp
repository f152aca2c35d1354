#include "tools/acqhost/basics/threads.h"

#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>

#include <cerrno>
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

Outcome<int> MakeEventFd(std::string_view for_what, bool non_blocking) {
    const int fd = eventfd(0, EFD_CLOEXEC | (non_blocking ? EFD_NONBLOCK : 0));
    if (fd < 0) {
        return SystemFailure("cannot make an eventfd for " + std::string(for_what), errno);
    }
    return fd;
}

Outcome<std::thread> StartThread(std::string_view for_what, std::function<void()> run) {
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    Outcome<std::thread> started = Started(for_what, std::move(run));
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return started;
}

}  // namespace pesecom::acqhost
