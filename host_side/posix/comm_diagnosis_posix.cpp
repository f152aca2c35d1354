#include "host_side/comm_diagnosis.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "builds/port_set.h"
#include "platform/comm.h"
#include "platform/posix/device_mapping.h"

namespace pesecom {
namespace {

std::string ReadText(const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

template <typename Number>
std::optional<Number> NumberIn(std::string_view text, int base = 10) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// "188 0-511" or "4 64", as /proc/tty/drivers gives a driver's major and its minors.
bool DriverServes(std::string_view major_text, std::string_view minors, uint32_t major,
                  uint32_t minor) {
    const std::optional<uint32_t> driver_major = NumberIn<uint32_t>(major_text);
    const std::size_t dash = minors.find('-');
    const std::optional<uint32_t> first = NumberIn<uint32_t>(minors.substr(0, dash));
    const std::optional<uint32_t> last =
        dash == std::string_view::npos ? first : NumberIn<uint32_t>(minors.substr(dash + 1));
    return driver_major == major && first && last && *first <= minor && minor <= *last;
}

// In the order OpenComm meets the failures: the open needs the path, then the
// permission; only an open device can show whether it is a terminal, which its entry
// in the kernel's tables tells without opening it. A device another process locked
// would then be refused as busy.
void DiagnoseDevice(const char* path, std::string_view sys_root, CommDiagnosis& diagnosis) {
    struct stat status {};
    if (stat(path, &status) != 0) {
        diagnosis.system_error = errno;
        diagnosis.likely_error = (errno == EACCES) ? kCommDenied : kCommAbsent;
        return;
    }
    if (access(path, R_OK | W_OK) != 0) {
        diagnosis.system_error = errno;
        diagnosis.likely_error =
            (errno == EACCES || errno == EPERM || errno == EROFS) ? kCommDenied : kCommDeviceError;
        return;
    }
    if (!S_ISCHR(status.st_mode) ||
        !IsTerminalDevice(major(status.st_rdev), minor(status.st_rdev), sys_root)) {
        diagnosis.likely_error = kCommNotTty;
        return;
    }
    diagnosis.holder = OtherLockHolder(major(status.st_dev), minor(status.st_dev), status.st_ino);
    diagnosis.likely_error = diagnosis.holder ? int16_t{kCommBusy} : int16_t{0};
}

}  // namespace

CommDiagnosis DiagnoseComm(std::string_view port_name, std::string_view sys_root) {
    CommDiagnosis diagnosis;
    const auto index = PortIndexOfName(port_name);
    if (!index) {
        diagnosis.likely_error = kCommBadName;
        return diagnosis;
    }
    diagnosis.variable = kPortSet.at(*index).device_variable;
    const char* path = MappedDevicePath(*index);
    if (path == nullptr) {
        diagnosis.likely_error = kCommNotMapped;
        return diagnosis;
    }
    diagnosis.device_path = path;
    DiagnoseDevice(path, sys_root, diagnosis);
    diagnosis.identity = LookAtDevice(path, sys_root);
    return diagnosis;
}

std::optional<DeviceIdentity> LookAtDevice(const std::string& path, std::string_view sys_root) {
    DeviceIdentity identity;
    if (!LookAtPath(path.c_str(), std::string(sys_root).c_str(), identity)) {
        return std::nullopt;
    }
    return identity;
}

std::optional<Reattachment> WhyDetached(const std::optional<DeviceIdentity>& attached,
                                        const std::optional<DeviceIdentity>& now) {
    if (!attached) {
        return std::nullopt;
    }
    // The file the path led to is still there: the device has not gone.
    if (now && now->node == attached->node && now->device_number == attached->device_number) {
        return std::nullopt;
    }
    const Reattachment verdict = DecideReattach(*attached, now ? &*now : nullptr);
    return verdict == Reattachment::Allowed ? std::nullopt : std::optional(verdict);
}

std::string_view DescribeDetachment(Reattachment why) {
    switch (why) {
        case Reattachment::Allowed:
            return "the library takes it again";
        case Reattachment::Gone:
            return "nothing is there now";
        case Reattachment::LinkUnchanged:
            return "the link still leads where it led when the device went, and the library "
                   "takes the port again only once the link is made again";
        case Reattachment::OtherDevice:
            return "another device has the name now, and the library takes the port again only "
                   "when its own device is back";
        case Reattachment::PseudoTerminal:
            return "a pseudo-terminal that closed never comes back, and the library leaves alone "
                   "the terminal that gets its number next";
    }
    return "unknown";
}

bool IsTerminalDevice(uint32_t major, uint32_t minor, std::string_view sys_root) {
    const std::string entry =
        std::string(sys_root) + "/dev/char/" + std::to_string(major) + ":" + std::to_string(minor);
    std::error_code error;
    const std::filesystem::path subsystem =
        std::filesystem::read_symlink(entry + "/subsystem", error);
    if (!error) {
        return subsystem.filename() == "tty";
    }
    // Each line: name, device node, major, minors, type.
    std::istringstream drivers(ReadText("/proc/tty/drivers"));
    bool listed = false;
    for (std::string line; std::getline(drivers, line);) {
        std::istringstream fields(line);
        std::string name;
        std::string node;
        std::string driver_major;
        std::string minors;
        if (fields >> name >> node >> driver_major >> minors) {
            listed = true;
            if (DriverServes(driver_major, minors, major, minor)) {
                return true;
            }
        }
    }
    return !listed;
}

std::optional<LockHolder> OtherLockHolder(std::string_view locks, uint32_t major, uint32_t minor,
                                          uint64_t inode, int64_t own_pid) {
    // "1: FLOCK  ADVISORY  WRITE 4242 00:05:1234 0 EOF": the holder's pid, then the file
    // system's major and minor in hexadecimal and the inode in decimal. A line with
    // "->" is a process waiting for the lock, not holding it.
    std::istringstream lines{std::string(locks)};
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string number;
        std::string kind;
        std::string mandatory;
        std::string access;
        std::string pid_text;
        std::string file;
        if (!(fields >> number >> kind) || kind == "->" ||
            !(fields >> mandatory >> access >> pid_text >> file)) {
            continue;
        }
        const std::size_t first = file.find(':');
        const std::size_t second = file.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) {
            continue;
        }
        const std::string_view text(file);
        const bool same =
            NumberIn<uint32_t>(text.substr(0, first), 16) == major &&
            NumberIn<uint32_t>(text.substr(first + 1, second - first - 1), 16) == minor &&
            NumberIn<uint64_t>(text.substr(second + 1)) == inode;
        const int64_t pid = NumberIn<int64_t>(pid_text).value_or(0);
        if (same && pid != own_pid) {
            LockHolder holder{pid > 0 ? pid : 0, ""};
            if (holder.pid > 0) {
                holder.program = ReadText("/proc/" + std::to_string(holder.pid) + "/comm");
                if (!holder.program.empty() && holder.program.back() == '\n') {
                    holder.program.pop_back();
                }
            }
            return holder;
        }
    }
    return std::nullopt;
}

std::optional<LockHolder> OtherLockHolder(uint32_t major, uint32_t minor, uint64_t inode) {
    return OtherLockHolder(ReadText("/proc/locks"), major, minor, inode, getpid());
}

std::string DeviceVariableOf(std::string_view port_name) {
    const auto index = PortIndexOfName(port_name);
    return index ? std::string(kPortSet.at(*index).device_variable) : std::string();
}

std::string DescribeCommError(int16_t error) {
    if (error >= 0) {
        return "no error";
    }
    switch (error) {
        case kCommBadName:
            return "not a port this library knows (" + PortList(&PortRow::name, " or ") +
                   "), or line settings that do not parse";
        case kCommAlreadyOpen:
            return "the port is already open in this program";
        case kCommNotOpen:
            return "the port is not open";
        case kCommNotMapped:
            return "no device configured: set " + PortList(&PortRow::device_variable, " or ") +
                   " to the serial device's path";
        case kCommAbsent:
            return "the configured device does not exist: check the path and that the adapter "
                   "is plugged in";
        case kCommBusy:
            return "another program holds the port";
        case kCommNotTty:
            return "the configured path is not a serial device";
        case kCommDenied:
            return "permission denied: the user needs read and write access to the device, "
                   "usually by joining the dialout group";
        case kCommDeviceError:
            return "the device failed or was disconnected";
        default:
            return "unknown error";
    }
}

}  // namespace pesecom
