// Which device stands for COMn: the path in the environment variable PESECOM_COMn.
// There is deliberately no default, since the first serial device of a machine may
// be its console.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>

#include "platform/comm_definition.h"

namespace pesecom {

inline constexpr std::array<const char*, kCommPortCount> kDeviceVariables{"PESECOM_COM1",
                                                                          "PESECOM_COM2"};

// The configured path of port index 0 or 1, or nullptr when there is none (an empty
// value counts as none).
inline const char* MappedDevicePath(uint8_t port_index) {
    const char* path = std::getenv(kDeviceVariables.at(port_index));
    return (path == nullptr || *path == '\0') ? nullptr : path;
}

}  // namespace pesecom
