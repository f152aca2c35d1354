// What Linux's sysfs tells of a character device by its major and minor numbers, the
// reading behind KernelIdentityOf (posix/kernel_device.h).
#pragma once

#include <cstdint>

#include "platform/posix/kernel_device.h"

namespace pesecom {

// What sysfs under `sys_root` ("/sys") tells of the character device MAJOR:MINOR; all
// empty when it lists no such device (pseudo-terminals, or no sysfs).
KernelIdentity ReadKernelIdentity(const char* sys_root, uint32_t major, uint32_t minor);

}  // namespace pesecom
