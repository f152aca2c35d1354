// The communications service over POSIX terminals. COMn is the device that the
// environment names (see device_mapping.h); each port's identifier is its index
// into a table of the two ports.
#include "platform/comm.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/comm_definition.h"
#include "platform/posix/device_mapping.h"
#include "platform/posix/termios_settings.h"

namespace pesecom {
namespace {

struct OpenPortEntry {
    int fd = -1;
    termios saved{};  // as found at open, put back at close
};

std::array<OpenPortEntry, kCommPortCount> open_ports;

OpenPortEntry* EntryOf(int id) {
    if (id < 0 || id >= kCommPortCount || open_ports.at(id).fd < 0) {
        return nullptr;
    }
    return &open_ports.at(id);
}

bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

int16_t ErrorOfOpen(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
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

}  // namespace

// The kernel keeps its own queues, so the queue sizes need nothing done.
int16_t OpenComm(const char* port_name, uint16_t /*receive_queue_size*/,
                 uint16_t /*transmit_queue_size*/) {
    if (port_name == nullptr) {
        return kCommBadName;
    }
    const auto index = PortIndexOfName(port_name);
    if (!index) {
        return kCommBadName;
    }
    OpenPortEntry& entry = open_ports.at(*index);
    if (entry.fd >= 0) {
        return kCommAlreadyOpen;
    }
    const char* path = MappedDevicePath(*index);
    if (path == nullptr) {
        return kCommNotMapped;
    }

    const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return ErrorOfOpen(errno);
    }
    termios saved{};
    int16_t result = 0;
    if (tcgetattr(fd, &saved) != 0) {
        result = (errno == ENOTTY || errno == EINVAL) ? kCommNotTty : kCommDeviceError;
    } else {
        result = ClaimDevice(fd);
    }
    if (result != 0) {
        close(fd);
        return result;
    }
    entry = OpenPortEntry{fd, saved};
    return *index;
}

int16_t SetCommState(const DCB* dcb) {
    if (dcb == nullptr) {
        return kCommNotOpen;
    }
    const OpenPortEntry* entry = EntryOf(dcb->Id);
    if (entry == nullptr) {
        return kCommNotOpen;
    }
    termios current{};
    if (tcgetattr(entry->fd, &current) != 0) {
        return kCommDeviceError;
    }
    const auto settings = TermiosForDcb(current, *dcb);
    if (!settings) {
        return kCommBadName;
    }
    if (tcsetattr(entry->fd, TCSANOW, &*settings) != 0) {
        return kCommDeviceError;
    }
    return 0;
}

int16_t ReadComm(int16_t id, char* buffer, int16_t count) {
    const OpenPortEntry* entry = EntryOf(id);
    if (entry == nullptr) {
        return kCommNotOpen;
    }
    if (buffer == nullptr || count <= 0) {
        return 0;
    }
    // On a raw line read gives 0 both when nothing is waiting and when the device has
    // hung up; poll tells the two apart.
    pollfd request{entry->fd, POLLIN, 0};
    if (poll(&request, 1, 0) < 0) {
        return WouldBlock(errno) ? 0 : kCommDeviceError;
    }
    if ((request.revents & POLLIN) != 0) {
        const ssize_t received = read(entry->fd, buffer, static_cast<size_t>(count));
        if (received > 0) {
            return static_cast<int16_t>(received);
        }
        if (received == 0 || !WouldBlock(errno)) {
            return kCommDeviceError;
        }
    }
    return (request.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 ? kCommDeviceError : 0;
}

int16_t WriteComm(int16_t id, const char* buffer, int16_t count) {
    const OpenPortEntry* entry = EntryOf(id);
    if (entry == nullptr) {
        return kCommNotOpen;
    }
    if (buffer == nullptr || count <= 0) {
        return 0;
    }
    const ssize_t queued = write(entry->fd, buffer, static_cast<size_t>(count));
    if (queued >= 0) {
        return static_cast<int16_t>(queued);
    }
    return WouldBlock(errno) ? 0 : kCommDeviceError;
}

int16_t CloseComm(int16_t id) {
    OpenPortEntry* entry = EntryOf(id);
    if (entry == nullptr) {
        return kCommNotOpen;
    }
    // At once rather than after the output drains: a device that stopped taking bytes
    // would otherwise hold the caller. A vanished device refuses both calls; the
    // descriptor is closed all the same, which also releases the flock.
    static_cast<void>(tcsetattr(entry->fd, TCSANOW, &entry->saved));
    static_cast<void>(ioctl(entry->fd, TIOCNXCL));
    close(entry->fd);
    *entry = OpenPortEntry{};
    return 0;
}

}  // namespace pesecom
