/*
 * Foresees how opening a port would fail, by looking at the device path without opening it, and
 * puts errors and detachments into words. A port name leads through the port table to a mapped
 * path; the path is then checked step by step, and the first obstacle met becomes the likely
 * error. The same path is also looked at for its identity. A caller that keeps such an identity
 * from when the port was attached can later pass it with a fresh one to WhyDetached, as nothing is
 * remembered here between calls.
 */
#include "host_side/comm_diagnosis.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "builds/port_set.h"
#include "platform/comm.h"
#include "platform/posix/device_identity.h"
#include "platform/posix/device_mapping.h"

namespace pesecom {

// The library's identity of the device, kept whole for WhyDetached.
struct DeviceRecord {
    posix::DeviceIdentity identity;
};

namespace {

PathKind KindOf(posix::PathKind kind) {
    switch (kind) {
        case posix::PathKind::Link:
            return PathKind::Link;
        case posix::PathKind::KernelName:
            return PathKind::KernelName;
        case posix::PathKind::PseudoTerminal:
            return PathKind::PseudoTerminal;
    }
    return PathKind::KernelName;
}

// The fallback for a value outside the enumeration is a refusal rather than Allowed, so
// WhyDetached would still report a reason for it.
Reattachment VerdictOf(posix::Reattachment verdict) {
    switch (verdict) {
        case posix::Reattachment::Allowed:
            return Reattachment::Allowed;
        case posix::Reattachment::Gone:
            return Reattachment::Gone;
        case posix::Reattachment::LinkUnchanged:
            return Reattachment::LinkUnchanged;
        case posix::Reattachment::OtherDevice:
            return Reattachment::OtherDevice;
        case posix::Reattachment::PseudoTerminal:
            return Reattachment::PseudoTerminal;
    }
    return Reattachment::OtherDevice;
}

// The descriptors OpenInThisProcess looks at: a library opens its port when it is
// loaded, before a host has opened many files. The standard streams, and what else the
// caller left open that is no terminal (/dev/null, say), are no library's port.
constexpr int kOwnDescriptorsLooked = 1024;

// In the order OpenComm meets the failures: the open needs the path, then the
// permission; only an open device can show whether it is a terminal, which its entry
// in the kernel's tables tells without opening it. A device another process locked
// would then be refused as busy.
void DiagnoseDevice(const char* path, std::string_view sys_root, DiagnosisScope scope,
                    CommDiagnosis& diagnosis) {
    struct stat status {};
    if (stat(path, &status) != 0) {
        // EACCES from stat concerns a folder on the way to the device, which may not be searched;
        // every other failure counts as an absent device.
        diagnosis.system_error = errno;
        diagnosis.likely_error = (errno == EACCES) ? kCommDenied : kCommAbsent;
        return;
    }
    if (access(path, R_OK | W_OK) != 0) {
        diagnosis.system_error = errno;
        diagnosis.likely_error =
            (errno == EACCES || errno == EPERM || errno == EROFS) ? kCommDenied : kCommDeviceError;
        return;
    }
    const auto device_number = static_cast<uint64_t>(status.st_rdev);
    // The file type is tested first: st_rdev means a terminal's number only for a character
    // device, and other files skip the descriptor scan.
    diagnosis.open_here = S_ISCHR(status.st_mode) && OpenInThisProcess(device_number);
    // Ends here with likely_error, holder and openers left as they were; any other scope goes on
    // to fill them in.
    if (diagnosis.open_here && scope == DiagnosisScope::InDoubt) {
        return;
    }
    if (!S_ISCHR(status.st_mode) ||
        !IsTerminalDevice(static_cast<uint64_t>(status.st_rdev), sys_root)) {
        diagnosis.likely_error = kCommNotTty;
        return;
    }
    // A lock belongs to the file, so its holder is sought by file system and inode (st_dev,
    // st_ino), whereas openers are sought by the number of the device itself (st_rdev).
    diagnosis.holder =
        OtherLockHolder(static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino));
    diagnosis.likely_error = diagnosis.holder ? int16_t{kCommBusy} : int16_t{0};
    // Openers are reported only: with no lock holder the likely error stays 0, however many are
    // found.
    diagnosis.openers = OtherOpeners(device_number);
}

}  // namespace

CommDiagnosis DiagnoseComm(std::string_view port_name, std::string_view sys_root,
                           DiagnosisScope scope) {
    CommDiagnosis diagnosis;
    const auto index = PortIndexOfName(port_name);
    if (!index) {
        diagnosis.likely_error = kCommBadName;
        return diagnosis;
    }
    // Set before the mapping is checked, so that a kCommNotMapped result still names the variable
    // to set.
    diagnosis.variable = kPortSet.at(*index).device_variable;
    const char* path = MappedDevicePath(*index);
    if (path == nullptr) {
        diagnosis.likely_error = kCommNotMapped;
        return diagnosis;
    }
    diagnosis.device_path = path;
    DiagnoseDevice(path, sys_root, scope, diagnosis);
    // Taken even when the checks above stopped early; it stays empty if the path cannot be looked
    // at.
    diagnosis.identity = LookAtDevice(path, sys_root);
    return diagnosis;
}

std::optional<DeviceIdentity> LookAtDevice(const std::string& path, std::string_view sys_root) {
    auto record = std::make_shared<DeviceRecord>();
    if (!posix::LookAtPath(path.c_str(), std::string(sys_root).c_str(), record->identity)) {
        return std::nullopt;
    }
    // Braces evaluate their items from left to right, so the kind is read before the record is
    // moved away; constructor parentheses would not promise that order.
    return DeviceIdentity{KindOf(record->identity.kind), std::move(record)};
}

// Gives a reason only when one keeps the port detached: nothing is returned without an earlier
// identity, when the same file and device are still there, or when the verdict is Allowed.
std::optional<Reattachment> WhyDetached(const std::optional<DeviceIdentity>& attached,
                                        const std::optional<DeviceIdentity>& now) {
    if (!attached || !attached->record) {
        return std::nullopt;
    }
    const posix::DeviceIdentity& was = attached->record->identity;
    // Null stands for nothing found at the path now, and DecideReattach is handed it as such.
    const posix::DeviceIdentity* is = now && now->record ? &now->record->identity : nullptr;
    // The file the path led to is still there: the device has not gone.
    if (is != nullptr && is->node == was.node && is->device_number == was.device_number) {
        return std::nullopt;
    }
    const Reattachment verdict = VerdictOf(posix::DecideReattach(was, is));
    return verdict == Reattachment::Allowed ? std::nullopt : std::optional(verdict);
}

std::string_view DescribeDetachment(Reattachment why) {
    switch (why) {
        case Reattachment::Allowed:
            return "the library takes it again";
        case Reattachment::Gone:
            return "nothing is there now";
        case Reattachment::LinkUnchanged:
            return "the link still leads where it led when the device went, and the library "
                   "takes the port again only once the link is made again";
        case Reattachment::OtherDevice:
            return "another device has the name now, and the library takes the port again only "
                   "when its own device is back";
        case Reattachment::PseudoTerminal:
            return "a pseudo-terminal that closed never comes back, and the library leaves alone "
                   "the terminal that gets its number next";
    }
    return "unknown";
}

// Compares device numbers rather than paths, so the device is found whatever path it was opened
// by. Descriptor numbers not in use make fstat fail and are passed over.
bool OpenInThisProcess(uint64_t device_number) {
    for (int fd = STDERR_FILENO + 1; fd < kOwnDescriptorsLooked; ++fd) {
        struct stat status {};
        if (fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) &&
            static_cast<uint64_t>(status.st_rdev) == device_number && isatty(fd) == 1) {
            return true;
        }
    }
    return false;
}

std::string DeviceVariableOf(std::string_view port_name) {
    const auto index = PortIndexOfName(port_name);
    return index ? std::string(kPortSet.at(*index).device_variable) : std::string();
}

// Zero and above are successes because OpenComm returns the port's index: 1 is the second port,
// not an error.
std::string DescribeCommError(int16_t error) {
    if (error >= 0) {
        return "no error";
    }
    switch (error) {
        case kCommBadName:
            return "not a port this library knows (" + PortList(&PortRow::name, " or ") +
                   "), or line settings that do not parse";
        case kCommAlreadyOpen:
            return "the port is already open in this program";
        case kCommNotOpen:
            return "the port is not open";
        case kCommNotMapped:
            return "no device configured: set " + PortList(&PortRow::device_variable, " or ") +
                   " to the serial device's path";
        case kCommAbsent:
            return "the configured device does not exist: check the path and that the adapter "
                   "is plugged in";
        case kCommBusy:
            return "another program holds the port";
        case kCommNotTty:
            return "the configured path is not a serial device";
        case kCommDenied:
            return "permission denied: the user needs read and write access to the device, "
                   "usually by joining the dialout group";
        case kCommDeviceError:
            return "the device failed or was disconnected";
        default:
            return "unknown error";
    }
}

}  // namespace pesecom
