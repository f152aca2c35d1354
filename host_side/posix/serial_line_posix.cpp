// A serial device over a POSIX terminal, opened with the checks and claims of the
// library's own (platform/posix/comm_device_posix.cpp) and set as the library sets it
// (platform/posix/termios_settings.h).
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <utility>

#include "host_side/serial_line.h"
#include "platform/comm.h"
#include "platform/posix/termios_settings.h"

namespace pesecom {

namespace {

// The virtual consoles the kernel may have: tty0 (the one shown) and tty1 to tty63.
constexpr int kVirtualConsoles = 64;
constexpr std::array<int, 3> kStandardDescriptors{STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};

// As the library's open maps them.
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

std::optional<dev_t> TerminalDeviceAt(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) {
        return std::nullopt;
    }
    return status.st_rdev;
}

// The other process holding the file at `path` by a flock, as /proc/locks names it.
std::optional<LockHolder> HolderOf(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return OtherLockHolder(status.st_dev, status.st_ino);
}

std::optional<SerialLine> Refuse(LineOpenFailure& failure, std::string what) {
    failure = LineOpenFailure{};
    failure.refused = std::move(what);
    return std::nullopt;
}

std::optional<SerialLine> Fail(LineOpenFailure& failure, int16_t error, int system_error) {
    failure = LineOpenFailure{};
    failure.met.likely_error = error;
    failure.met.system_error = system_error;
    return std::nullopt;
}

// The library's record of the same settings, which its terminal record is made from.
DCB DcbOf(const LineSettings& settings) {
    DCB dcb;
    dcb.BaudRate = settings.baud_rate;
    dcb.ByteSize = settings.data_bits;
    switch (settings.parity) {
        case LineParity::None:
            dcb.Parity = ParityKind::None;
            break;
        case LineParity::Odd:
            dcb.Parity = ParityKind::Odd;
            break;
        case LineParity::Even:
            dcb.Parity = ParityKind::Even;
            break;
    }
    dcb.StopBits = settings.stop_bits == 2 ? StopBitsKind::Two : StopBitsKind::One;
    return dcb;
}

}  // namespace

struct SerialLine::Saved {
    termios settings{};
};

std::vector<std::string> ConsolePaths() {
    std::vector<std::string> paths{"/dev/console", "/dev/tty"};
    for (int i = 0; i < kVirtualConsoles; ++i) {
        paths.push_back("/dev/tty" + std::to_string(i));
    }
    for (std::string& device : KernelConsoleDevices()) {
        paths.push_back(std::move(device));
    }
    return paths;
}

std::string RefusedTerminal(const std::string& path, std::span<const std::string> consoles) {
    const std::optional<dev_t> device = TerminalDeviceAt(path);
    if (!device) {
        return {};
    }
    for (const std::string& console : consoles) {
        if (TerminalDeviceAt(console) == device) {
            return console == "/dev/tty" ? "this program's own terminal (" + console + ")"
                                         : "a console (" + console + ")";
        }
    }
    for (const int fd : kStandardDescriptors) {
        struct stat status {};
        if (isatty(fd) == 1 && fstat(fd, &status) == 0 && status.st_rdev == *device) {
            return "the terminal this program runs in";
        }
    }
    return {};
}

std::optional<SerialLine> SerialLine::Open(const std::string& path, LineOpenFailure& failure,
                                           std::span<const std::string> consoles) {
    if (std::string refused = RefusedTerminal(path, consoles); !refused.empty()) {
        return Refuse(failure, std::move(refused));
    }
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        std::optional<SerialLine> none = Fail(failure, ErrorOfOpen(error), error);
        if (error == EBUSY) {
            failure.met.holder = HolderOf(path);
        }
        return none;
    }
    auto saved = std::make_unique<Saved>();
    // A terminal that heads a session of this process's is the one it runs in, whatever
    // path led to it: checked before anything could change it.
    if (tcgetsid(fd) >= 0) {
        close(fd);
        return Refuse(failure, "the terminal this program runs in");
    }
    if (tcgetattr(fd, &saved->settings) != 0) {
        const int error = errno;
        close(fd);
        return Fail(failure, (error == ENOTTY || error == EINVAL) ? kCommNotTty : kCommDeviceError,
                    error);
    }
    // The flock first, as the library claims the device: it stops a privileged process
    // too, which the exclusive mode does not.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        const bool busy = error == EWOULDBLOCK;
        std::optional<SerialLine> none = Fail(failure, busy ? kCommBusy : kCommDeviceError, error);
        if (busy) {
            failure.met.holder = HolderOf(path);
        }
        return none;
    }
    if (ioctl(fd, TIOCEXCL) != 0) {
        const int error = errno;
        close(fd);
        return Fail(failure, kCommDeviceError, error);
    }
    return SerialLine(fd, std::move(saved));
}

SerialLine::SerialLine(int fd, std::unique_ptr<Saved> saved) : fd_(fd), saved_(std::move(saved)) {}

SerialLine::SerialLine(SerialLine&& other) noexcept
    : fd_(other.fd_), saved_(std::move(other.saved_)) {
    other.fd_ = -1;
}

SerialLine::~SerialLine() {
    if (fd_ < 0) {
        return;
    }
    static_cast<void>(PutBack());
    static_cast<void>(ioctl(fd_, TIOCNXCL));
    close(fd_);
}

bool SerialLine::Apply(const LineSettings& settings) {
    termios current{};
    if (tcgetattr(fd_, &current) != 0) {
        return false;
    }
    const std::optional<termios> raw = TermiosForDcb(current, DcbOf(settings));
    if (!raw) {
        return false;
    }
    if (tcsetattr(fd_, TCSANOW, &*raw) == 0) {
        return true;
    }
    // glibc reads the settings back and fails the call when the kernel changed the data
    // bits or the parity, as it does on a pseudo-terminal, which keeps neither. The rest
    // is set all the same: the speed and the stop bits tell whether it took the call.
    termios now{};
    return errno == EINVAL && tcgetattr(fd_, &now) == 0 &&
           cfgetospeed(&now) == cfgetospeed(&*raw) && cfgetispeed(&now) == cfgetispeed(&*raw) &&
           (now.c_cflag & CSTOPB) == (raw->c_cflag & CSTOPB);
}

bool SerialLine::DiscardInput() {
    return tcflush(fd_, TCIFLUSH) == 0;
}

bool SerialLine::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd_, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        pollfd writable{fd_, POLLOUT, 0};
        if (poll(&writable, 1, -1) < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

LineRead SerialLine::ReadWithin(std::span<char> buffer, std::chrono::milliseconds wait, int wake) {
    std::array<pollfd, 2> waits{pollfd{fd_, POLLIN, 0}, pollfd{wake, POLLIN, 0}};
    const auto milliseconds = static_cast<int>(std::min<int64_t>(wait.count(), INT_MAX));
    const int ready = poll(waits.data(), waits.size(), std::max(milliseconds, 0));
    LineRead result;
    if (ready < 0) {
        result.failed = errno != EINTR;
        return result;
    }
    if ((waits[1].revents & POLLIN) != 0) {
        result.woken = true;
        return result;
    }
    if ((waits[0].revents & POLLIN) != 0) {
        const ssize_t got = read(fd_, buffer.data(), buffer.size());
        if (got > 0) {
            result.count = static_cast<std::size_t>(got);
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            result.failed = true;
        }
        return result;
    }
    result.failed = (waits[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    return result;
}

bool SerialLine::PutBack() {
    return tcsetattr(fd_, TCSANOW, &saved_->settings) == 0;
}

}  // namespace pesecom
