#include "host_side/linux/device_tables.h"

#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>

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

bool IsTerminalDevice(uint64_t device_number, std::string_view sys_root) {
    const auto number = static_cast<dev_t>(device_number);
    return IsTerminalDevice(major(number), minor(number), sys_root);
}

std::optional<LockHolder> OtherLockHolder(uint64_t file_system, uint64_t inode) {
    const auto number = static_cast<dev_t>(file_system);
    return OtherLockHolder(ReadText("/proc/locks"), major(number), minor(number), inode, getpid());
}

}  // namespace pesecom
