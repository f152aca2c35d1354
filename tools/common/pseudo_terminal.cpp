/*
 * Makes both ends of a pseudo-terminal line and moves bytes through its master end. Construction
 * runs the opening steps in order, and each failing step goes through Fail, which leaves both
 * descriptors at -1 with the reason kept. Since the master is non-blocking, reading and writing
 * wait in poll instead of in the calls themselves.
 */
#include "tools/common/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace pesecom {

PseudoTerminal::PseudoTerminal(DeviceSide device_side) {
    if (OpenPair() && device_side == DeviceSide::HeldRaw) {
        HoldDeviceRaw();
    }
}

PseudoTerminal::~PseudoTerminal() {
    Close();
}

// Records the failed step with the system's reason and closes whatever was opened.
bool PseudoTerminal::Fail(const std::string& step) {
    // Built before Close(), because closing a descriptor may change errno.
    error_ = step + ": " + std::strerror(errno);
    Close();
    return false;
}

bool PseudoTerminal::OpenPair() {
    master_fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_fd_ < 0) {
        return Fail("posix_openpt");
    }
    // The device side can be opened only after grantpt and unlockpt have both succeeded on the
    // master.
    if (grantpt(master_fd_) != 0) {
        return Fail("grantpt");
    }
    if (unlockpt(master_fd_) != 0) {
        return Fail("unlockpt");
    }
    std::array<char, 128> name{};
    if (ptsname_r(master_fd_, name.data(), name.size()) != 0) {
        return Fail("ptsname");
    }
    device_path_ = name.data();
    // Adds O_NONBLOCK to the flags already set, as F_SETFL replaces them together.
    const int flags = fcntl(master_fd_, F_GETFL);
    if (flags < 0 || fcntl(master_fd_, F_SETFL, flags | O_NONBLOCK) != 0) {
        return Fail("fcntl O_NONBLOCK");
    }
    return true;
}

bool PseudoTerminal::HoldDeviceRaw() {
    device_fd_ = open(device_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (device_fd_ < 0) {
        return Fail("open " + device_path_);
    }
    termios settings{};
    if (tcgetattr(device_fd_, &settings) != 0) {
        return Fail("tcgetattr");
    }
    cfmakeraw(&settings);
    if (tcsetattr(device_fd_, TCSANOW, &settings) != 0) {
        return Fail("tcsetattr");
    }
    return true;
}

std::size_t PseudoTerminal::PendingForDevice() const {
    int pending = 0;
    if (device_fd_ < 0 || ioctl(device_fd_, FIONREAD, &pending) != 0 || pending < 0) {
        return 0;
    }
    return static_cast<std::size_t>(pending);
}

void PseudoTerminal::Close() {
    // Resetting each descriptor to -1 lets Close run again, as the destructor does after a failure
    // or an explicit Close, without closing a number since reused elsewhere.
    for (int* fd : {&master_fd_, &device_fd_}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}

bool PseudoTerminal::WriteToMaster(std::string_view bytes) const {
    while (!bytes.empty()) {
        const ssize_t written = write(master_fd_, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        // Reached when the queue is full or a signal interrupted the write. The wait has no time
        // limit, so the call lasts until the device side makes room.
        pollfd writable{master_fd_, POLLOUT, 0};
        if (poll(&writable, 1, -1) < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

std::string PseudoTerminal::ReadFromMaster(std::size_t count,
                                           std::chrono::milliseconds timeout) const {
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (received.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The cast drops fractions towards zero, so 0.4 ms past the deadline still counts as 0 and
        // polls once without waiting. A timeout of zero can thus collect bytes already there.
        if (left.count() < 0) {
            break;
        }
        pollfd readable{master_fd_, POLLIN, 0};
        if (poll(&readable, 1, static_cast<int>(left.count())) <= 0 ||
            (readable.revents & POLLIN) == 0) {
            break;
        }
        std::array<char, 256> chunk{};
        // Never takes more than was asked for: with a count of 300, a full first read of 256
        // leaves at most 44 for the next, and later bytes stay queued.
        const ssize_t got =
            read(master_fd_, chunk.data(), std::min(chunk.size(), count - received.size()));
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        received.append(chunk.data(), static_cast<std::size_t>(got));
    }
    return received;
}

}  // namespace pesecom
