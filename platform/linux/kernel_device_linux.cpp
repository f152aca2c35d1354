// The kernel's word on a device, as Linux gives it: sysfs, and the numbers of its
// terminal drivers.
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/linux/sysfs_device.h"
#include "platform/posix/kernel_device.h"

namespace pesecom {
namespace {

using SysPath = std::array<char, PATH_MAX>;

// a + b, or false when it does not fit.
bool Join(SysPath& out, const char* a, const char* b) {
    const int length = std::snprintf(out.data(), out.size(), "%s%s", a, b);
    return length >= 0 && static_cast<std::size_t>(length) < out.size();
}

// The attribute file's text, without its line feed; false when it cannot be read.
template <std::size_t Size>
bool ReadAttribute(const SysPath& file, std::array<char, Size>& text) {
    const int fd = open(file.data(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    text.fill('\0');
    const ssize_t length = read(fd, text.data(), text.size() - 1);
    close(fd);
    if (length < 0) {
        text.fill('\0');
        return false;
    }
    if (length > 0 && text.at(static_cast<std::size_t>(length) - 1) == '\n') {
        text.at(static_cast<std::size_t>(length) - 1) = '\0';
    }
    return true;
}

// The last part of the link's target: a driver's link leads to its folder, named
// after it.
void ReadLinkName(const SysPath& link, std::array<char, 64>& name) {
    SysPath target{};
    const ssize_t length = readlink(link.data(), target.data(), target.size() - 1);
    if (length <= 0) {
        return;
    }
    const char* last = std::strrchr(target.data(), '/');
    const char* start = last == nullptr ? target.data() : last + 1;
    const std::size_t kept = std::min(std::strlen(start), name.size() - 1);
    name.fill('\0');
    std::memcpy(name.data(), start, kept);
}

// A terminal's device is the adapter's port (ttyUSBn, under the interface) or the
// interface itself (ttyACMn); the USB device is the interface's parent. A few levels
// up cover both, and stop short of the host controller above a terminal of another bus.
constexpr int kLevelsToTheUsbDevice = 4;

void ReadUsbIdentity(const SysPath& device, KernelIdentity& identity) {
    SysPath folder = device;
    bool interface_found = false;
    for (int level = 0; level < kLevelsToTheUsbDevice; ++level) {
        SysPath attribute{};
        if (!interface_found && Join(attribute, folder.data(), "/bInterfaceNumber")) {
            interface_found = ReadAttribute(attribute, identity.interface);
        }
        if (Join(attribute, folder.data(), "/idVendor") &&
            ReadAttribute(attribute, identity.vendor)) {
            identity.usb = true;
            if (Join(attribute, folder.data(), "/idProduct")) {
                static_cast<void>(ReadAttribute(attribute, identity.product));
            }
            if (Join(attribute, folder.data(), "/serial")) {
                static_cast<void>(ReadAttribute(attribute, identity.serial));
            }
            return;
        }
        // The kernel resolves ".." after a link from where the link leads.
        const SysPath below = folder;
        if (!Join(folder, below.data(), "/..")) {
            break;
        }
    }
    identity.interface.fill('\0');
}

}  // namespace

KernelIdentity ReadKernelIdentity(const char* sys_root, uint32_t major, uint32_t minor) {
    KernelIdentity identity;
    SysPath device{};
    const int length = std::snprintf(device.data(), device.size(), "%s/dev/char/%u:%u/device",
                                     sys_root, major, minor);
    if (length < 0 || static_cast<std::size_t>(length) >= device.size()) {
        return identity;
    }
    SysPath driver{};
    if (Join(driver, device.data(), "/driver")) {
        ReadLinkName(driver, identity.driver);
    }
    ReadUsbIdentity(device, identity);
    return identity;
}

const char* KernelDeviceRoot() {
    return "/sys";
}

KernelIdentity KernelIdentityOf(const char* sys_root, uint64_t device_number) {
    const auto number = static_cast<dev_t>(device_number);
    return ReadKernelIdentity(sys_root, major(number), minor(number));
}

bool IsPseudoTerminalDevice(uint64_t device_number) {
    // 136 to 143 for the device sides of /dev/ptmx's pairs, 3 for the older pairs'.
    constexpr uint32_t kFirstMajor = 136;
    constexpr uint32_t kMajors = 8;
    constexpr uint32_t kOlderMajor = 3;
    const uint32_t number = major(static_cast<dev_t>(device_number));
    return (number >= kFirstMajor && number < kFirstMajor + kMajors) || number == kOlderMajor;
}

}  // namespace pesecom
