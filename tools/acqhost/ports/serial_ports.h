// The serial devices of this machine, as the OS names them (host_side/
// serial_devices.h), and the files they are, looked at with stat and access and what
// the kernel says of them: none is ever opened, since opening a terminal can already
// disturb what is on the other end (and /dev/ttyS0 may be the console).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host_side/comm_diagnosis.h"
#include "host_side/serial_devices.h"

namespace pesecom::acqhost {

// The kinds of device and what is behind an adapter, as the OS's list gives them.
using pesecom::SerialKind;
using pesecom::UsbFacts;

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

struct SerialDevice {
    std::string path;  // under the device folder, as listed
    SerialKind kind = SerialKind::BuiltIn;
    std::string points_at;  // for a stable name: the device it leads to
    DeviceFacts facts;
    // False for a built-in port that the kernel shows without a UART behind it: it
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

// Looks at the file at `path`, following links; the kernel's files are under `sys_root`
// (sysfs on Linux).
DeviceFacts LookAt(const std::string& path, const std::string& sys_root);

// The devices ListSerialDevices finds under `device_root`, in its order, each looked at.
std::vector<SerialDevice> FindSerialDevices(const std::string& device_root,
                                            const std::string& sys_root);

// Every port of the set as the environment maps it, in the set's order.
std::vector<PortMapping> ReadPortMappings(const std::string& sys_root);

}  // namespace pesecom::acqhost
