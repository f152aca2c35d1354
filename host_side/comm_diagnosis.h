// For tools: why a port might not open, found without opening or claiming its device.
// One implementation for POSIX systems (posix/comm_diagnosis_posix.cpp), with what only
// the kernel tells in a folder per kernel (linux/device_tables_linux.cpp); ProblemOf is
// the same for every OS (comm_diagnosis.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pesecom {

// How a port's path names its device, as the library tells it: a symbolic link, which
// stands for whatever it is made to lead to; the device's own node, which the kernel
// hands to whichever adapter comes next; or the device side of a pseudo-terminal, which
// never comes back once closed.
enum class PathKind : uint8_t { Link, KernelName, PseudoTerminal };

// The library's verdict on what is at a port's path after its device went.
enum class Reattachment : uint8_t {
    Allowed,         // the same device, or a link made again: the library takes it
    Gone,            // nothing at the path to open
    LinkUnchanged,   // the link still leads where it led, which is no device come back
    OtherDevice,     // another device has the name, or the path is not what it was
    PseudoTerminal,  // a pseudo-terminal by its own name is never taken again
};

// The library's own record of a device, which only the diagnosis reads.
struct DeviceRecord;

// What a port's path leads to, as the library tells one device from another; made by
// DiagnoseComm and LookAtDevice.
struct DeviceIdentity {
    PathKind kind = PathKind::KernelName;
    std::shared_ptr<const DeviceRecord> record;
};

// A process that holds a device with a lock, or has it open.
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
    // Other processes that have the device open, with a lock or without, as far as this
    // user may see; a few at most.
    std::vector<LockHolder> openers{};
    // This process has the device open: the library's open of it worked.
    bool open_here = false;
};

// How far a diagnosis looks at a device that exists and may be read and written.
enum class DiagnosisScope : uint8_t {
    Full,  // whether it is a terminal, and which other processes hold it or have it open
    // Only when this process does not have it open; otherwise it looks usable, as the
    // library's open of it worked, and the kernel's tables of processes are left unread.
    InDoubt,
};

// Looks at the device configured for a port of the set (builds/port_set.h), named in any
// case: whether it exists, is a terminal (IsTerminalDevice), may be read and written,
// whether another process holds it with a lock (OtherLockHolder) or has it open
// (OtherOpeners), and whether this process has it open. `sys_root`: where the kernel
// shows its devices as files (sysfs on Linux).
CommDiagnosis DiagnoseComm(std::string_view port_name, std::string_view sys_root = "/sys",
                           DiagnosisScope scope = DiagnosisScope::Full);

// What the device at `path` is, as the library tells one device from another, with the
// kernel's files under `sys_root`; none when there is nothing to open.
std::optional<DeviceIdentity> LookAtDevice(const std::string& path,
                                           std::string_view sys_root = "/sys");

// Why a port that had the device `attached` stays without one, now that its path leads
// to `now` (none: to nothing): the library's verdict on what is there; none when it is
// still that device, or one the library takes again.
std::optional<Reattachment> WhyDetached(const std::optional<DeviceIdentity>& attached,
                                        const std::optional<DeviceIdentity>& now);

// A plain-English explanation of why the library does not take the port's device again.
std::string_view DescribeDetachment(Reattachment why);

// Whether the character device `device_number` (a stat's st_rdev) is a terminal, by
// what the kernel says of it, under `sys_root` where it shows its devices as files. True
// when the kernel cannot tell, so that nothing is refused on a guess.
bool IsTerminalDevice(uint64_t device_number, std::string_view sys_root);

// The other process that holds the file `inode` on the file system `file_system` (a
// stat's st_dev and st_ino) with a lock, as the kernel lists its locks; none when only
// this process does, or nobody.
std::optional<LockHolder> OtherLockHolder(uint64_t file_system, uint64_t inode);

// The other processes that have the character device `device_number` (a stat's st_rdev)
// open, as far as this user may see them, in the order the kernel lists them; a few at
// most.
std::vector<LockHolder> OtherOpeners(uint64_t device_number);

// Whether this process has the character device `device_number` open, among its first
// descriptors after the standard streams (where a library's port is), found without the
// kernel's process tables.
bool OpenInThisProcess(uint64_t device_number);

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
