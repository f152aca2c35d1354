// What Linux's sysfs and /proc tell of a device by its major and minor numbers: the
// readings behind IsTerminalDevice and OtherLockHolder (host_side/comm_diagnosis.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "host_side/comm_diagnosis.h"

namespace pesecom {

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

}  // namespace pesecom
