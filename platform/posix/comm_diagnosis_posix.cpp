#include "platform/comm_diagnosis.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/comm.h"
#include "platform/comm_definition.h"
#include "platform/posix/device_mapping.h"

namespace pesecom {
namespace {

// In the order OpenComm meets the failures: the open needs the path, then the
// permission; only an open device can show whether it is a terminal.
int16_t LikelyErrorOfDevice(const char* path) {
    struct stat status {};
    if (stat(path, &status) != 0) {
        return (errno == EACCES) ? kCommDenied : kCommAbsent;
    }
    if (access(path, R_OK | W_OK) != 0) {
        return (errno == EACCES || errno == EPERM || errno == EROFS) ? kCommDenied
                                                                     : kCommDeviceError;
    }
    return S_ISCHR(status.st_mode) ? int16_t{0} : int16_t{kCommNotTty};
}

}  // namespace

CommDiagnosis DiagnoseComm(std::string_view port_name) {
    CommDiagnosis diagnosis;
    const auto index = PortIndexOfName(port_name);
    if (!index) {
        diagnosis.likely_error = kCommBadName;
        return diagnosis;
    }
    diagnosis.variable = kDeviceVariables.at(*index);
    const char* path = MappedDevicePath(*index);
    if (path == nullptr) {
        diagnosis.likely_error = kCommNotMapped;
        return diagnosis;
    }
    diagnosis.device_path = path;
    diagnosis.likely_error = LikelyErrorOfDevice(path);
    return diagnosis;
}

std::string_view DescribeCommError(int16_t error) {
    if (error >= 0) {
        return "no error";
    }
    switch (error) {
        case kCommBadName:
            return "not a port this library knows (COM1 or COM2), or line settings that do not "
                   "parse";
        case kCommAlreadyOpen:
            return "the port is already open in this program";
        case kCommNotOpen:
            return "the port is not open";
        case kCommNotMapped:
            return "no device configured: set PESECOM_COM1 or PESECOM_COM2 to the serial "
                   "device's path";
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
