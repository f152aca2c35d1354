#include "host_side/linux/device_tables.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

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

// What OtherOpeners looks at, so that a machine with many processes or a process with
// many files does not hold up a diagnosis: the first processes and descriptors listed,
// and the first openers found.
constexpr std::size_t kProcessesLooked = 4096;
constexpr std::size_t kDescriptorsLookedEach = 4096;
constexpr std::size_t kOpenersNamed = 4;

// A process's command name, as the kernel keeps it; empty when it cannot be read.
std::string ProgramOf(int64_t pid) {
    std::string program = ReadText("/proc/" + std::to_string(pid) + "/comm");
    if (!program.empty() && program.back() == '\n') {
        program.pop_back();
    }
    return program;
}

// Unix98 pseudo-terminals: the device side of terminal N is major 136 + N / 256, minor
// N % 256.
constexpr uint32_t kFirstPseudoTerminalMajor = 136;
constexpr uint32_t kPseudoTerminalMajors = 8;
constexpr uint32_t kMinorsPerMajor = 256;

// The pseudo-terminal number of the device side `device`; none for another device.
std::optional<uint64_t> PseudoTerminalNumberOf(dev_t device) {
    const uint32_t device_major = major(device);
    if (device_major < kFirstPseudoTerminalMajor ||
        device_major >= kFirstPseudoTerminalMajor + kPseudoTerminalMajors) {
        return std::nullopt;
    }
    return uint64_t{device_major - kFirstPseudoTerminalMajor} * kMinorsPerMajor + minor(device);
}

// Whether the descriptor `fd_name` of the process whose folder is `process` is the
// other end of the pseudo-terminal `number`, as its line "tty-index:\tN" tells.
bool IsOtherEndOf(const std::string& process, const char* fd_name, uint64_t number) {
    const std::string info = ReadText(process + "/fdinfo/" + fd_name);
    constexpr std::string_view kIndex = "tty-index:";
    const std::size_t at = info.find(kIndex);
    if (at == std::string::npos) {
        return false;
    }
    std::istringstream rest(info.substr(at + kIndex.size()));
    uint64_t index = 0;
    return static_cast<bool>(rest >> index) && index == number;
}

// Whether the process whose folder is `process` uses the character device
// `device` as a program on the line does, that is without holding the other end of a
// pseudo-terminal (a simulated balance, or the terminal's owner, serves the line). A
// descriptor's link names a path for a file (sockets and pipes name none), which stat
// then follows to the file itself, as the process has it.
bool HasDeviceOpen(const std::string& process, dev_t device) {
    const std::string fd_folder = process + "/fd";
    DIR* folder = opendir(fd_folder.c_str());
    if (folder == nullptr) {
        return false;  // another user's, or gone
    }
    const std::optional<uint64_t> terminal = PseudoTerminalNumberOf(device);
    bool found = false;
    bool other_end = false;
    std::size_t looked = 0;
    std::array<char, 16> target{};
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        if (++looked > kDescriptorsLookedEach) {
            break;
        }
        const std::string link = fd_folder + "/" + entry->d_name;
        const ssize_t length = readlink(link.c_str(), target.data(), target.size());
        if (length < 1 || target[0] != '/') {
            continue;
        }
        const std::string_view named(target.data(), static_cast<std::size_t>(length));
        if (terminal && (named == "/dev/ptmx" || named == "/dev/pts/ptmx") &&
            IsOtherEndOf(process, entry->d_name, *terminal)) {
            other_end = true;
            break;
        }
        struct stat status {};
        if (!found && stat(link.c_str(), &status) == 0 && S_ISCHR(status.st_mode) &&
            status.st_rdev == device) {
            found = true;
            if (!terminal) {
                break;
            }
        }
    }
    closedir(folder);
    return found && !other_end;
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

}  // namespace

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
                holder.program = ProgramOf(holder.pid);
            }
            return holder;
        }
    }
    return std::nullopt;
}

bool IsTerminalDevice(uint64_t device_number, std::string_view sys_root) {
    const auto number = static_cast<dev_t>(device_number);
    return IsTerminalDevice(major(number), minor(number), sys_root);
}

std::optional<LockHolder> OtherLockHolder(uint64_t file_system, uint64_t inode) {
    const auto number = static_cast<dev_t>(file_system);
    return OtherLockHolder(ReadText("/proc/locks"), major(number), minor(number), inode, getpid());
}

std::vector<LockHolder> OtherOpeners(uint64_t device_number) {
    std::vector<LockHolder> openers;
    DIR* processes = opendir("/proc");
    if (processes == nullptr) {
        return openers;
    }
    const int64_t own_pid = getpid();
    const auto device = static_cast<dev_t>(device_number);
    std::size_t looked = 0;
    while (const dirent* entry = readdir(processes)) {
        const std::optional<int64_t> pid = NumberIn<int64_t>(entry->d_name);
        if (!pid || *pid == own_pid) {
            continue;
        }
        if (++looked > kProcessesLooked) {
            break;
        }
        if (HasDeviceOpen("/proc/" + std::to_string(*pid), device)) {
            openers.push_back(LockHolder{*pid, ProgramOf(*pid)});
            if (openers.size() == kOpenersNamed) {
                break;
            }
        }
    }
    closedir(processes);
    return openers;
}

}  // namespace pesecom
