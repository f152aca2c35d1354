// The devices of the communications service over POSIX terminals. COMn is the device
// that the environment names (see device_mapping.h) when the port is opened; the path
// is kept with the identity of what it led to, and a device that comes back is opened
// by that path and no other, once it shows the identity that device_identity.h asks.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/comm_definition.h"
#include "platform/comm_device.h"
#include "platform/posix/device_identity.h"
#include "platform/posix/device_mapping.h"
#include "platform/posix/kernel_device.h"
#include "platform/posix/process_id.h"
#include "platform/posix/termios_settings.h"

namespace pesecom {
namespace {

struct Device {
    int fd = -1;
    termios saved{};  // as found at open, put back at close
};

std::array<Device, kCommPortCount> Devices;
std::array<std::array<char, PATH_MAX>, kCommPortCount> DevicePaths{};
// What each port's path led to when the port last had its device.
std::array<posix::DeviceIdentity, kCommPortCount> DeviceIdentities{};

// This process's id once asked for, 0 before. Every port call asks whose the port is.
std::atomic<uint32_t> OwnProcessId = 0;

bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

// What the kernel answers on the descriptor of a terminal whose device was unplugged or
// hung up.
bool Vanished(int error) {
    return error == EIO || error == ENXIO || error == ENODEV;
}

int16_t ErrorOfOpen(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case ENXIO:
        case ENODEV:
            return kCommAbsent;
        case EACCES:
        case EPERM:
        case EROFS:
            return kCommDenied;
        case EBUSY:
            return kCommBusy;
        case EISDIR:
            return kCommNotTty;
        default:
            return kCommDeviceError;
    }
}

// TIOCEXCL alone does not stop a privileged process from opening the device too;
// the flock does, and it also refuses a second open from this process.
int16_t ClaimDevice(int fd) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return errno == EWOULDBLOCK ? kCommBusy : kCommDeviceError;
    }
    if (ioctl(fd, TIOCEXCL) != 0) {
        return kCommDeviceError;
    }
    return 0;
}

// Opens the device at the path that `looked` was taken of. With `confirm`, the device
// must be the one looked at: checked on the descriptor before anything that could
// change a terminal, so that one swapped in since the look is left as it is.
int16_t OpenDeviceAt(uint8_t port, const char* path, const posix::DeviceIdentity& looked,
                     bool confirm) {
    const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return ErrorOfOpen(errno);
    }
    posix::DeviceIdentity opened = looked;
    termios saved{};
    int16_t result = 0;
    if (!posix::LookAtOpened(fd, KernelDeviceRoot(), opened)) {
        result = kCommDeviceError;
    } else if (confirm && !posix::SameDeviceOpened(looked, opened)) {
        result = kCommAbsent;
    } else if (tcgetattr(fd, &saved) != 0) {
        result = (errno == ENOTTY || errno == EINVAL) ? kCommNotTty : kCommDeviceError;
    } else {
        result = ClaimDevice(fd);
    }
    if (result != 0) {
        close(fd);
        return result;
    }
    Devices.at(port) = Device{fd, saved};
    DeviceIdentities.at(port) = opened;
    return 0;
}

constexpr uint64_t kNanosecondsPerMillisecond = 1'000'000;

uint64_t MonotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000 + static_cast<uint64_t>(now.tv_nsec);
}

// Polls until the descriptor is ready or the time has passed. A signal does not cut
// the wait short: it goes on for what is left of it, rounded up to the millisecond.
bool PollFor(pollfd& request, uint32_t milliseconds) {
    const uint64_t deadline =
        MonotonicNanoseconds() + uint64_t{milliseconds} * kNanosecondsPerMillisecond;
    uint64_t left = milliseconds;
    // poll() takes an int: a wait longer than its 24 days ends at them.
    while (poll(&request, 1, static_cast<int>(std::min<uint64_t>(left, INT_MAX))) < 0) {
        if (errno != EINTR) {
            return false;
        }
        const uint64_t now = MonotonicNanoseconds();
        left = now < deadline
                   ? (deadline - now + kNanosecondsPerMillisecond - 1) / kNanosecondsPerMillisecond
                   : 0;
    }
    return true;
}

}  // namespace

// The kernel keeps its own queues, so the queue sizes need nothing done.
int16_t OpenDevice(uint8_t port, uint16_t /*receive_queue_size*/,
                   uint16_t /*transmit_queue_size*/) {
    const char* path = MappedDevicePath(port);
    if (path == nullptr) {
        return kCommNotMapped;
    }
    std::array<char, PATH_MAX>& kept = DevicePaths.at(port);
    const std::size_t length = std::strlen(path);
    if (length >= kept.size()) {
        return ErrorOfOpen(ENAMETOOLONG);
    }
    std::memcpy(kept.data(), path, length + 1);
    // The look records the link, when the path is one; the open, what it leads to.
    posix::DeviceIdentity looked{};
    static_cast<void>(posix::LookAtPath(kept.data(), KernelDeviceRoot(), looked));
    return OpenDeviceAt(port, kept.data(), looked, false);
}

// Decided on a look at the path, before the device is touched at all.
int16_t ReopenDevice(uint8_t port) {
    const char* path = DevicePaths.at(port).data();
    posix::DeviceIdentity now{};
    const bool found = posix::LookAtPath(path, KernelDeviceRoot(), now);
    if (posix::DecideReattach(DeviceIdentities.at(port), found ? &now : nullptr) !=
        posix::Reattachment::Allowed) {
        return kCommAbsent;
    }
    return OpenDeviceAt(port, path, now, true);
}

int16_t ApplyDeviceSettings(uint8_t port, const DCB& dcb) {
    const int fd = Devices.at(port).fd;
    termios current{};
    if (tcgetattr(fd, &current) != 0) {
        return kCommDeviceError;
    }
    const auto settings = TermiosForDcb(current, dcb);
    if (!settings) {
        return kCommBadName;
    }
    if (tcsetattr(fd, TCSANOW, &*settings) != 0) {
        return kCommDeviceError;
    }
    return 0;
}

DeviceTransfer ReadDevice(uint8_t port, char* buffer, int16_t count, uint32_t wait_milliseconds) {
    const int fd = Devices.at(port).fd;
    pollfd request{fd, POLLIN, 0};
    if (!PollFor(request, wait_milliseconds)) {
        return {kCommDeviceError, false};
    }
    if ((request.revents & POLLIN) != 0) {
        const ssize_t received = read(fd, buffer, static_cast<size_t>(count));
        if (received > 0) {
            return {static_cast<int16_t>(received), false};
        }
        // On a raw line a read finds bytes after POLLIN unless the device hung up, which
        // reads as the end of the file.
        if (received == 0 || Vanished(errno)) {
            return {kCommDeviceError, true};
        }
        return {WouldBlock(errno) ? int16_t{0} : int16_t{kCommDeviceError}, false};
    }
    if ((request.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        return {kCommDeviceError, true};
    }
    return {0, false};
}

DeviceTransfer WriteDevice(uint8_t port, const char* buffer, int16_t count) {
    const ssize_t queued = write(Devices.at(port).fd, buffer, static_cast<size_t>(count));
    if (queued >= 0) {
        return {static_cast<int16_t>(queued), false};
    }
    if (WouldBlock(errno)) {
        return {0, false};
    }
    return {kCommDeviceError, Vanished(errno)};
}

DeviceTransfer FlushDevice(uint8_t port, CommQueue queue) {
    if (tcflush(Devices.at(port).fd, queue == kCommReceiveQueue ? TCIFLUSH : TCOFLUSH) == 0) {
        return {0, false};
    }
    return {kCommDeviceError, Vanished(errno)};
}

void CloseDevice(uint8_t port, DeviceClosing how) {
    Device& device = Devices.at(port);
    if (device.fd < 0) {
        return;
    }
    // The settings and the exclusive mode belong to the line, and the flock to the open
    // that a forked child shares with its parent: only the owner puts the line back, and
    // the flock goes with the last descriptor of the open. At once rather than after the
    // output drains: a device that stopped taking bytes would otherwise hold the caller.
    // A vanished device refuses both calls; the descriptor is closed all the same.
    if (how == DeviceClosing::PutBackLine) {
        static_cast<void>(tcsetattr(device.fd, TCSANOW, &device.saved));
        static_cast<void>(ioctl(device.fd, TIOCNXCL));
    }
    close(device.fd);
    device = Device{};
}

void PauseForReadWait(uint32_t milliseconds) {
    // poll() passes over a negative descriptor: this is the read's wait, with nothing
    // to wait for.
    pollfd nothing{-1, 0, 0};
    static_cast<void>(PollFor(nothing, milliseconds));
}

uint64_t MonotonicMilliseconds() {
    return MonotonicNanoseconds() / kNanosecondsPerMillisecond;
}

uint32_t CurrentProcessId() {
    uint32_t id = OwnProcessId.load(std::memory_order_relaxed);
    if (id == 0) {
        id = static_cast<uint32_t>(getpid());
        OwnProcessId.store(id, std::memory_order_relaxed);
    }
    return id;
}

void ForgetProcessId() {
    OwnProcessId.store(0, std::memory_order_relaxed);
}

}  // namespace pesecom
