// For tools: why a port might not open, found without opening or claiming its device.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pesecom {

struct CommDiagnosis {
    std::string variable;      // the setting that names the device, empty for an unknown port
    std::string device_path;   // its value, empty when it is not set
    int16_t likely_error = 0;  // the CommError OpenComm would most likely give; 0 looks usable
};

// Looks at the device configured for "COM1" or "COM2" (any case): whether it exists,
// is a character device and may be read and written.
CommDiagnosis DiagnoseComm(std::string_view port_name);

// A plain-English explanation of a CommError; "no error" for 0 or an identifier.
std::string_view DescribeCommError(int16_t error);

}  // namespace pesecom
