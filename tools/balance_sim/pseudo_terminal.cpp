/*
 * Opens a pseudo-terminal pair, sets its device side raw and its master non-blocking, and owns
 * both descriptors until they are closed. Open does the whole setup and hands out an object only
 * when each step has succeeded. A descriptor of -1 means closed or moved away, and the move
 * constructor, Close and PendingForDevice rely on that.
 */
#include "tools/balance_sim/pseudo_terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace pesecom::sim {

namespace {

std::string Failure(const char* step) {
    return std::string(step) + ": " + std::strerror(errno);
}

}  // namespace

std::optional<PseudoTerminal> PseudoTerminal::Open(std::string& error) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        error = Failure("posix_openpt");
        return std::nullopt;
    }
    const char* path = nullptr;
    if (grantpt(master) != 0) {
        error = Failure("grantpt");
    } else if (unlockpt(master) != 0) {
        error = Failure("unlockpt");
    } else if ((path = ptsname(master)) == nullptr) {
        error = Failure("ptsname");
    }
    // No object owns the master yet, so it is closed by hand; once `terminal` exists, its
    // destructor does that on each early return. `error` is already written, so close cannot
    // change the errno it reports.
    if (path == nullptr) {
        close(master);
        return std::nullopt;
    }
    PseudoTerminal terminal(master, open(path, O_RDWR | O_NOCTTY), path);
    if (terminal.own_device_ < 0) {
        error = Failure(("open " + terminal.device_path_).c_str());
        return std::nullopt;
    }

    // Raw and without echo: otherwise the line discipline would echo each reply back
    // to the master, where its bytes would read as commands, and would turn CR into LF.
    termios settings{};
    if (tcgetattr(terminal.own_device_, &settings) != 0) {
        error = Failure("tcgetattr");
        return std::nullopt;
    }
    cfmakeraw(&settings);
    if (tcsetattr(terminal.own_device_, TCSANOW, &settings) != 0) {
        error = Failure("tcsetattr");
        return std::nullopt;
    }
    // The flags are read first so that O_NONBLOCK is added to those already set.
    const int flags = fcntl(master, F_GETFL);
    if (flags < 0 || fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0) {
        error = Failure("fcntl O_NONBLOCK");
        return std::nullopt;
    }
    return terminal;
}

PseudoTerminal::PseudoTerminal(int master, int own_device, std::string device_path)
    : master_(master), own_device_(own_device), device_path_(std::move(device_path)) {}

// The source is left with -1 for both descriptors, so its destructor closes nothing that the new
// object owns.
PseudoTerminal::PseudoTerminal(PseudoTerminal&& other) noexcept
    : master_(std::exchange(other.master_, -1)),
      own_device_(std::exchange(other.own_device_, -1)),
      device_path_(std::move(other.device_path_)) {}

PseudoTerminal::~PseudoTerminal() {
    Close();
}

// A closed terminal and a failed query also count as 0.
std::size_t PseudoTerminal::PendingForDevice() const {
    int pending = 0;
    if (own_device_ < 0 || ioctl(own_device_, FIONREAD, &pending) != 0 || pending < 0) {
        return 0;
    }
    return static_cast<std::size_t>(pending);
}

void PseudoTerminal::Close() {
    if (master_ >= 0) {
        close(master_);
        master_ = -1;
    }
    if (own_device_ >= 0) {
        close(own_device_);
        own_device_ = -1;
    }
}

}  // namespace pesecom::sim
