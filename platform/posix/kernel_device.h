// What the kernel tells of a character device by its number alone, without opening it:
// the driver that serves it and, behind a USB adapter, which adapter it is, from sysfs;
// and whether it is the device side of a pseudo-terminal. Both are Linux's own: sysfs
// and the numbers of its terminal drivers (kernel_device_linux.cpp).
#pragma once

#include <array>
#include <cstdint>

namespace pesecom {

// Each text as sysfs gives it, without its line feed; empty when sysfs says nothing.
// Fixed sizes, as a detached port looks at its device while a reading waits: a longer
// text is cut, which keeps a comparison of two looks meaningful.
struct KernelIdentity {
    std::array<char, 64> driver{};  // "ftdi_sio", "cdc_acm", "serial8250"
    // Behind a USB device: its vendor and product ("0403", "6001"), its serial number
    // and the number of the interface the terminal belongs to ("00").
    bool usb = false;
    std::array<char, 8> vendor{};
    std::array<char, 8> product{};
    std::array<char, 128> serial{};
    std::array<char, 8> interface {};
    bool operator==(const KernelIdentity&) const = default;
};

// What sysfs under `sys_root` ("/sys") tells of the character device MAJOR:MINOR;
// all empty when it lists no such device (pseudo-terminals, or no sysfs).
KernelIdentity ReadKernelIdentity(const char* sys_root, uint32_t major, uint32_t minor);

// Whether MAJOR is that of the device sides of pseudo-terminals (/dev/pts/N, or the
// older /dev/ttypN).
bool IsPseudoTerminalMajor(uint32_t major);

}  // namespace pesecom
