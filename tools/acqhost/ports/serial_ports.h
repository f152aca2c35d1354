// The serial devices of this machine, found by their names under a device folder and
// looked at with stat, access and what the kernel says of them in sysfs and /proc:
// none is ever opened, since opening a terminal can already disturb what is on the
// other end (and /dev/ttyS0 may be the console).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host_side/comm_diagnosis.h"

namespace pesecom::acqhost {

enum class SerialKind : uint8_t {
    StableName,  // serial/by-id: named after the adapter, the same on every plug-in
    UsbSerial,   // ttyUSB*: a USB serial adapter
    UsbModem,    // ttyACM*: a USB device of the modem class
    BuiltIn,     // ttyS*: a built-in port, listed whether or not anything is attached
};

// Whether the user's account is in a group, and whether this process has it yet: a
// group joined after logging in counts only from the next login.
enum class Membership : uint8_t { NotMember, FromNextLogin, Member };

struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct DeviceFacts {
    bool exists = false;  // a link that leads nowhere does not
    bool character_device = false;
    bool may_read_write = false;  // for this process
    std::optional<FileIdentity> identity;
    std::string group;  // the owning group's name, or its number when it has none
    bool group_may_read_write = false;
    Membership membership = Membership::NotMember;
    bool terminal = false;               // a character device of a terminal driver
    std::optional<LockHolder> holder{};  // another process that holds it with a lock
};

// What sysfs says of the USB device behind an adapter; each text empty when unsaid.
struct UsbFacts {
    std::string vendor_id;  // "0403"
    std::string product_id;
    std::string serial;
    std::string product;
};

struct SerialDevice {
    std::string path;  // under the device folder, as listed
    SerialKind kind = SerialKind::BuiltIn;
    std::string points_at;  // for a stable name: the device it leads to
    DeviceFacts facts;
    // False for a built-in port that sysfs shows without a UART behind it: the kernel
    // keeps a few such names whether or not the machine has the ports.
    bool hardware = true;
    std::optional<UsbFacts> usb{};
};

// What a port's device variable says.
struct PortMapping {
    std::string port;  // its name in the port set
    CommDiagnosis diagnosis;
    DeviceFacts facts;  // of diagnosis.device_path, when it is set
};

// Looks at the file at `path`, following links; sysfs is under `sys_root`.
DeviceFacts LookAt(const std::string& path, const std::string& sys_root);

// Stable names under `device_root`/serial/by-id first, in name order, then
// ttyUSBn, ttyACMn and ttySn, each group by number, with what sysfs under `sys_root`
// says of them. A folder that is missing or cannot be read contributes nothing.
std::vector<SerialDevice> FindSerialDevices(const std::string& device_root,
                                            const std::string& sys_root);

// Every port of the set as the environment maps it, in the set's order.
std::vector<PortMapping> ReadPortMappings(const std::string& sys_root);

}  // namespace pesecom::acqhost
