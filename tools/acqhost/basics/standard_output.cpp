/*
 * Pushes a text through write until all of it is taken or an error sticks; that first error is
 * kept and makes later calls return false without writing.
 */
#include "tools/acqhost/basics/standard_output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace pesecom::acqhost {

StandardOutput::StandardOutput(int fd) : fd_(fd) {}

bool StandardOutput::Write(std::string_view text) {
    while (error_ == 0 && !text.empty()) {
        const ssize_t written = write(fd_, text.data(), text.size());
        if (written > 0) {
            text.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // An output left non-blocking by whoever opened it: wait until it takes more.
            pollfd writable{fd_, POLLOUT, 0};
            static_cast<void>(poll(&writable, 1, -1));
        } else if (written < 0 && errno != EINTR) {
            error_ = errno;
        }
    }
    return error_ == 0;
}

bool StandardOutput::ReaderGone() const {
    // write returns EPIPE only when SIGPIPE is ignored, blocked or caught; by default the signal
    // ends the process first.
    return error_ == EPIPE;
}

bool StandardOutput::IsTerminal() const {
    return isatty(fd_) == 1;
}

}  // namespace pesecom::acqhost
