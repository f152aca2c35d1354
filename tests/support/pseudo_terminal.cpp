/*
 * Opens a pseudo-terminal's master and moves bytes through it for a test. The constructor
 * publishes the descriptor and the slave's path only when the whole setup has succeeded, so an
 * open master_fd_ implies a usable path. Writing goes on until all bytes are out, while reading is
 * bounded by a count and a deadline.
 */
#include "tests/support/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pesecom {

PseudoTerminal::PseudoTerminal() {
    const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error_ = std::string("posix_openpt: ") + std::strerror(errno);
        return;
    }
    std::array<char, 128> name{};
    if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, name.data(), name.size()) != 0) {
        // The message is built before close, which may change errno.
        error_ = std::string("pseudo-terminal setup: ") + std::strerror(errno);
        close(fd);
        return;
    }
    master_fd_ = fd;
    slave_path_ = name.data();
}

PseudoTerminal::~PseudoTerminal() {
    CloseMaster();
}

void PseudoTerminal::CloseMaster() {
    if (master_fd_ >= 0) {
        close(master_fd_);
        // The -1 makes a second call, such as the destructor's, harmless; the number may by then
        // belong to another file.
        master_fd_ = -1;
    }
}

bool PseudoTerminal::WriteToMaster(std::string_view bytes) const {
    while (!bytes.empty()) {
        const ssize_t written = write(master_fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // write may take only part of the bytes; the rest goes out in the next round.
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

std::string PseudoTerminal::ReadFromMaster(size_t count, std::chrono::milliseconds timeout) const {
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (received.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Exactly 0 ms left still polls once, so a zero timeout returns bytes that have already
        // arrived.
        if (left.count() < 0) {
            break;
        }
        pollfd request{master_fd_, POLLIN, 0};
        if (poll(&request, 1, static_cast<int>(left.count())) <= 0 ||
            (request.revents & POLLIN) == 0) {
            break;
        }
        std::array<char, 256> chunk{};
        const ssize_t got =
            read(master_fd_, chunk.data(), std::min(chunk.size(), count - received.size()));
        if (got <= 0) {
            break;
        }
        received.append(chunk.data(), static_cast<size_t>(got));
    }
    return received;
}

}  // namespace pesecom
