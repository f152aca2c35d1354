#include "platform/posix/device_identity.h"

#include <sys/stat.h>

namespace pesecom::posix {
namespace {

FileStamp StampOf(const struct stat& status) {
    return {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
            static_cast<int64_t>(status.st_ctim.tv_sec),
            static_cast<int64_t>(status.st_ctim.tv_nsec)};
}

// The file the path leads to, and for a character device its number and what the kernel
// says of it.
void RecordFile(const struct stat& status, const char* sys_root, DeviceIdentity& identity) {
    identity.node = StampOf(status);
    identity.device_number = 0;
    identity.kernel = KernelIdentity{};
    if (S_ISCHR(status.st_mode)) {
        identity.device_number = static_cast<uint64_t>(status.st_rdev);
        identity.kernel = KernelIdentityOf(sys_root, identity.device_number);
    }
}

bool SameUsbDevice(const KernelIdentity& a, const KernelIdentity& b) {
    return a.usb && b.usb && a.vendor == b.vendor && a.product == b.product &&
           a.serial == b.serial && a.interface == b.interface;
}

}  // namespace

bool LookAtPath(const char* path, const char* sys_root, DeviceIdentity& identity) {
    identity = DeviceIdentity{};
    struct stat status {};
    if (lstat(path, &status) != 0) {
        return false;
    }
    if (S_ISLNK(status.st_mode)) {
        identity.kind = PathKind::Link;
        identity.link = StampOf(status);
        if (stat(path, &status) != 0) {
            return false;
        }
    } else if (S_ISCHR(status.st_mode) && IsPseudoTerminalDevice(status.st_rdev)) {
        identity.kind = PathKind::PseudoTerminal;
    }
    RecordFile(status, sys_root, identity);
    return true;
}

bool LookAtOpened(int fd, const char* sys_root, DeviceIdentity& identity) {
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        return false;
    }
    if (identity.kind != PathKind::Link) {
        identity.kind = S_ISCHR(status.st_mode) && IsPseudoTerminalDevice(status.st_rdev)
                            ? PathKind::PseudoTerminal
                            : PathKind::KernelName;
    }
    RecordFile(status, sys_root, identity);
    return true;
}

Reattachment DecideReattach(const DeviceIdentity& attached, const DeviceIdentity* now) {
    if (attached.kind == PathKind::PseudoTerminal) {
        return Reattachment::PseudoTerminal;
    }
    if (now == nullptr) {
        return Reattachment::Gone;
    }
    if (attached.kind == PathKind::Link) {
        if (now->kind != PathKind::Link) {
            return Reattachment::OtherDevice;
        }
        return now->link == attached.link ? Reattachment::LinkUnchanged : Reattachment::Allowed;
    }
    if (now->kind != PathKind::KernelName) {
        return Reattachment::OtherDevice;
    }
    if (attached.kernel.usb) {
        return SameUsbDevice(attached.kernel, now->kernel) ? Reattachment::Allowed
                                                           : Reattachment::OtherDevice;
    }
    const bool same = !now->kernel.usb && now->device_number == attached.device_number &&
                      now->kernel.driver == attached.kernel.driver;
    return same ? Reattachment::Allowed : Reattachment::OtherDevice;
}

bool SameDeviceOpened(const DeviceIdentity& looked, const DeviceIdentity& opened) {
    return looked.node == opened.node && looked.device_number == opened.device_number &&
           looked.kernel == opened.kernel;
}

}  // namespace pesecom::posix
