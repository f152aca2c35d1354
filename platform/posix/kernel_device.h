// What the kernel tells of a character device by its number alone, without opening it:
// the driver that serves it and, behind a USB adapter, which adapter it is; and whether
// it is the device side of a pseudo-terminal. POSIX leaves both to each kernel: one
// implementation per kernel (linux/kernel_device_linux.cpp: sysfs and the numbers of
// Linux's terminal drivers).
#pragma once

#include <array>
#include <cstdint>

namespace pesecom {

// Each text as the kernel gives it, without its line feed; empty when it says nothing.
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

// Where this kernel shows its devices as files (sysfs's /sys on Linux): the `sys_root`
// a port's device is looked at under.
const char* KernelDeviceRoot();

// What the kernel's files under `sys_root` tell of the character device `device_number`
// (a stat's st_rdev); all empty when they list no such device (pseudo-terminals, or no
// such files).
KernelIdentity KernelIdentityOf(const char* sys_root, uint64_t device_number);

// Whether the character device `device_number` is the device side of a pseudo-terminal.
bool IsPseudoTerminalDevice(uint64_t device_number);

}  // namespace pesecom
