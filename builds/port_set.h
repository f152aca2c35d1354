// The port set: every serial port a build of the library can be on, one row each, with
// the build on it. The libraries (the serial unit, the communications service and its
// devices), host_side, the tools and the build files (builds/CMakeLists.txt reads the
// rows' names and libraries) all take the ports from here. A further build is one more
// row and its identity source, <library>_identity.cpp.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pesecom {

struct PortRow {
    uint8_t index = 0;  // the build's BUILD_PORT, and the communications service's port
    // What OpenComm is given: "COM" and the digit the port definition names it by.
    const char* name = nullptr;
    const char* device_variable = nullptr;  // the environment variable of its device (POSIX)
    const char* windows_device = nullptr;   // the device it opens on Windows
    const char* library = nullptr;          // the build on it, by the name a host loads
};

// In index order, one row a line. Every column follows from the port's digit, and the
// checks below hold each row to that; the array's size is the rows written, and were it
// given one by hand, a row left unwritten (a null name that getenv would read) would fail
// them.
inline constexpr std::array kPortSet{
    PortRow{0, "COM1", "PESECOM_COM1", R"(\\.\COM1)", "pesecom1"},
    PortRow{1, "COM2", "PESECOM_COM2", R"(\\.\COM2)", "pesecom2"},
};

// What every array of one entry per port is sized by (the communications service's ports,
// each OS's devices): at most nine, one per digit.
inline constexpr uint8_t kCommPortCount = static_cast<uint8_t>(kPortSet.size());

// The serial unit's rule for a port index: 0 selects COM1, every other value COM2. Each
// row's index selects its row, and every index that has no row selects this one.
inline constexpr uint8_t kRowOfOtherIndexes = 1;

inline constexpr std::string_view kPortNamePrefix = "COM";
inline constexpr std::string_view kDeviceVariablePrefix = "PESECOM_";
inline constexpr std::string_view kWindowsDevicePrefix = R"(\\.\)";
inline constexpr std::string_view kLibraryPrefix = "pesecom";

// The digit after "COM", which also names the port in a port definition ("com1:...").
constexpr char DigitOf(const PortRow& row) {
    return row.name[kPortNamePrefix.size()];
}

// The checks of the rows, and a letter's capital, which the lookups below compare by.
namespace port_set {

constexpr char UpperCase(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool Joins(const char* text, std::string_view head, std::string_view tail) {
    const std::string_view whole(text);
    return whole.size() == head.size() + tail.size() && whole.starts_with(head) &&
           whole.ends_with(tail);
}

constexpr bool RowIsSound(const PortRow& row, std::size_t position) {
    if (row.name == nullptr || row.device_variable == nullptr || row.windows_device == nullptr ||
        row.library == nullptr) {
        return false;
    }
    const std::string_view name(row.name);
    const char digit = name.size() == kPortNamePrefix.size() + 1 ? DigitOf(row) : '\0';
    return row.index == position && name.starts_with(kPortNamePrefix) && digit >= '1' &&
           digit <= '9' && Joins(row.device_variable, kDeviceVariablePrefix, name) &&
           Joins(row.windows_device, kWindowsDevicePrefix, name) &&
           Joins(row.library, kLibraryPrefix, name.substr(kPortNamePrefix.size()));
}

constexpr bool EveryRowIsSound() {
    for (std::size_t i = 0; i < kPortSet.size(); ++i) {
        if (!RowIsSound(kPortSet[i], i)) {
            return false;
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (DigitOf(kPortSet[j]) == DigitOf(kPortSet[i])) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace port_set

static_assert(port_set::EveryRowIsSound(),
              "each row: its position as index, COM and one digit (no two rows the same), "
              "PESECOM_COMn, \\\\.\\COMn and pesecomn");
static_assert(kRowOfOtherIndexes < kPortSet.size(), "the rule's row is one of the set");

// The row the port index selects.
constexpr const PortRow& PortOfIndex(int16_t index) {
    for (const PortRow& row : kPortSet) {
        if (row.index == index) {
            return row;
        }
    }
    return kPortSet[kRowOfOtherIndexes];
}

// The index of the port `name` names, in any case ("com1" or "COM1"); none for a name
// that is not in the set.
constexpr std::optional<uint8_t> PortIndexOfName(std::string_view name) {
    for (const PortRow& row : kPortSet) {
        const std::string_view row_name(row.name);
        if (std::equal(name.begin(), name.end(), row_name.begin(), row_name.end(),
                       [](char given, char own) { return port_set::UpperCase(given) == own; })) {
            return row.index;
        }
    }
    return std::nullopt;
}

// The column of every row, as a sentence lists them: with " or ", "COM1 or COM2" (and
// "COM1, COM2 or COM3" for three); with ", ", "COM1, COM2".
inline std::string PortList(const char* PortRow::*column, std::string_view last_separator) {
    std::string list;
    for (std::size_t i = 0; i < kPortSet.size(); ++i) {
        if (i > 0) {
            list += i + 1 == kPortSet.size() ? last_separator : std::string_view(", ");
        }
        list += kPortSet[i].*column;
    }
    return list;
}

}  // namespace pesecom
