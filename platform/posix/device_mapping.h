// Which device stands for a port: the path in the environment variable of its row in
// the port set (PESECOM_COMn for COMn). There is deliberately no default, since the
// first serial device of a machine may be its console.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "builds/port_set.h"

namespace pesecom {

// The configured path of the port with this index, or nullptr when there is none (an
// empty value counts as none).
inline const char* MappedDevicePath(uint8_t port_index) {
    const char* path = std::getenv(kPortSet.at(port_index).device_variable);
    return (path == nullptr || *path == '\0') ? nullptr : path;
}

}  // namespace pesecom
