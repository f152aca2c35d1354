// For tools: why a port might not open, found without opening or claiming its device.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/posix/device_identity.h"

namespace pesecom {

// A process that holds a device with a lock.
struct LockHolder {
    int64_t pid = 0;      // 0 when the lock names none (an open file description's lock)
    std::string program;  // its name, empty when it cannot be read
    bool operator==(const LockHolder&) const = default;
};

struct CommDiagnosis {
    std::string variable;      // the setting that names the device, empty for an unknown port
    std::string device_path;   // its value, empty when it is not set
    int16_t likely_error = 0;  // the CommError OpenComm would most likely give; 0 looks usable
    // The errno of the look at the path when it failed (ENOENT, ELOOP, ENAMETOOLONG,
    // EACCES...), 0 otherwise.
    int system_error = 0;
    std::optional<LockHolder> holder;  // for kCommBusy: the other process holding the device
    // What the path leads to, as the library tells one device from another; none when
    // there is nothing to open.
    std::optional<DeviceIdentity> identity{};
};

// Looks at the device configured for a port of the set (builds/port_set.h), named in any
// case: whether it exists, is a terminal (by sysfs under `sys_root`, or the kernel's list
// of terminal drivers), may be read and written, and whether another process holds it
// with a lock.
CommDiagnosis DiagnoseComm(std::string_view port_name, std::string_view sys_root = "/sys");

// What the device at `path` is, as the library tells one device from another, with
// sysfs under `sys_root`; none when there is nothing to open.
std::optional<DeviceIdentity> LookAtDevice(const std::string& path,
                                           std::string_view sys_root = "/sys");

// Why a port that had the device `attached` stays without one, now that its path leads
// to `now` (none: to nothing): the library's verdict on what is there; none when it is
// still that device, or one the library takes again.
std::optional<Reattachment> WhyDetached(const std::optional<DeviceIdentity>& attached,
                                        const std::optional<DeviceIdentity>& now);

// A plain-English explanation of why the library does not take the port's device again.
std::string_view DescribeDetachment(Reattachment why);

// Whether the character device MAJOR:MINOR is a terminal: its sysfs entry under
// `sys_root` belongs to the tty class, or, for the devices sysfs does not list
// (pseudo-terminals), a terminal driver of the kernel serves it. True when neither
// can be read, so that nothing is refused on a guess.
bool IsTerminalDevice(uint32_t major, uint32_t minor, std::string_view sys_root);

// The other process that holds the file with the inode `inode` on the file system
// MAJOR:MINOR, by a lock the kernel lists in `locks` (the text of /proc/locks); none
// when only `own_pid` does, or nobody.
std::optional<LockHolder> OtherLockHolder(std::string_view locks, uint32_t major, uint32_t minor,
                                          uint64_t inode, int64_t own_pid);

// The same, from this machine's /proc/locks, for this process.
std::optional<LockHolder> OtherLockHolder(uint32_t major, uint32_t minor, uint64_t inode);

// The environment variable that maps a port of the set (named in any case) to its
// device; empty for any other name.
std::string DeviceVariableOf(std::string_view port_name);

// A plain-English explanation of a CommError; "no error" for 0 or an identifier.
std::string DescribeCommError(int16_t error);

// What a diagnosis found, in host_side's own terms: a kind for each CommError a
// diagnosis gives, so that a host tells them apart without the library's codes.
enum class PortProblem : uint8_t {
    None,         // the port looks usable
    UnknownPort,  // a name the port set does not have
    NotMapped,
    Absent,
    Busy,
    NotTerminal,
    Denied,
    DeviceError,  // and any other error
};

PortProblem ProblemOf(const CommDiagnosis& diagnosis);

}  // namespace pesecom
