// The serial devices of this machine, found by the names the OS gives them under a
// device folder, with what the kernel says of each: none is ever opened, since opening
// a terminal can already disturb what is on the other end (and a built-in port may be
// the console). One implementation per OS (linux/serial_devices_linux.cpp: udev's
// stable names, the kernel's names and sysfs).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pesecom {

enum class SerialKind : uint8_t {
    StableName,  // serial/by-id: named after the adapter, the same on every plug-in
    UsbSerial,   // ttyUSB*: a USB serial adapter
    UsbModem,    // ttyACM*: a USB device of the modem class
    BuiltIn,     // ttyS*: a built-in port, listed whether or not anything is attached
};

// What the kernel says of the USB device behind an adapter; each text empty when unsaid.
struct UsbFacts {
    std::string vendor_id;  // "0403"
    std::string product_id;
    std::string serial;
    std::string product;
};

struct SerialDeviceName {
    std::string path;  // under the device folder, as listed
    SerialKind kind = SerialKind::BuiltIn;
    std::string points_at;  // for a stable name: the device it leads to
    // False for a built-in port that the kernel shows without a UART behind it: it keeps
    // a few such names whether or not the machine has the ports.
    bool hardware = true;
    std::optional<UsbFacts> usb{};
};

// Stable names first, in name order, then the adapters, the modem-class devices and the
// built-in ports, each group by number, with what the kernel's files under `sys_root`
// say of them (sysfs on Linux). A folder that is missing or cannot be read contributes
// nothing.
std::vector<SerialDeviceName> ListSerialDevices(const std::string& device_root,
                                                const std::string& sys_root);

// The names the list is made of, as a user would look for them under the device folder:
// "serial/by-id/*, ttyUSB*, ttyACM*, ttyS*".
std::string_view SerialDeviceNames();

}  // namespace pesecom
