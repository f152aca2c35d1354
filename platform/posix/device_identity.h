// Which device a port took, and the rule by which a device found later at the port's
// path is taken again: the device that was there, or whatever the user's own name (a
// link) has been made to stand for since; never another program's terminal that took
// over the name or the number. In a namespace of its own, since the hosts' diagnosis
// (host_side/comm_diagnosis.h) has types of the same names, made from these.
#pragma once

#include <cstdint>

#include "platform/posix/kernel_device.h"

namespace pesecom::posix {

enum class PathKind : uint8_t {
    // A symbolic link (a name under /dev/serial/by-id, a udev rule's, a simulator's):
    // the name stands for whatever the link is made to lead to.
    Link,
    // The device's own node (/dev/ttyUSB0, /dev/ttyS1): the kernel hands the name to
    // whichever adapter comes next, so what the kernel says of it tells which it is.
    KernelName,
    // The device side of a pseudo-terminal by its own node (/dev/pts/N): once closed it
    // never comes back, and its number goes to the next terminal any program opens.
    PseudoTerminal,
};

// A file as stat shows it: which file it is, and when it was made or last changed.
struct FileStamp {
    uint64_t file_system = 0;
    uint64_t inode = 0;
    int64_t change_seconds = 0;
    int64_t change_nanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};

struct DeviceIdentity {
    PathKind kind = PathKind::KernelName;
    FileStamp link{};            // the link itself, for a link
    FileStamp node{};            // the file the path leads to
    uint64_t device_number = 0;  // of a character device, 0 for any other file
    KernelIdentity kernel{};
};

enum class Reattachment : uint8_t {
    Allowed,         // the same device, or a link made again: open it, with the usual checks
    Gone,            // nothing at the path to open
    LinkUnchanged,   // the link still leads where it led, which is no device come back
    OtherDevice,     // another device has the name, or the path is not what it was
    PseudoTerminal,  // a pseudo-terminal by its own name is never taken again
};

// Looks at `path` without opening it: the link, when it is one, the file it leads to
// and what the kernel's files under `sys_root` say of a character device. False when
// there is nothing to open; a link that leads nowhere still has its own stamp recorded.
bool LookAtPath(const char* path, const char* sys_root, DeviceIdentity& identity);

// Replaces what the look at the path said of the file it leads to by what the
// descriptor opened by that path shows. A path that was no link is then told a
// pseudo-terminal or a kernel name by the device's number. False when fstat fails.
bool LookAtOpened(int fd, const char* sys_root, DeviceIdentity& identity);

// Whether `attached`, the device a port last had, may be taken again as `now` (the look
// at the port's path since; nullptr when there was nothing): a link that has been made
// again since; a kernel name whose device is the same adapter (vendor, product, serial
// number and interface), or for a device without such an identity the same device
// number and driver; a pseudo-terminal never.
Reattachment DecideReattach(const DeviceIdentity& attached, const DeviceIdentity* now);

// Whether the descriptor opened by the path shows the file of the look decided on, and
// the kernel still says the same of it: anything else came in between and is not
// touched.
bool SameDeviceOpened(const DeviceIdentity& looked, const DeviceIdentity& opened);

}  // namespace pesecom::posix
