// The values of acqhost's options, read from their text: each failure names the
// option, what it accepts and the text given.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "tools/acqhost/basics/outcome.h"

namespace pesecom::acqhost {

// A whole number of readings from 1 to UINT32_MAX, in decimal digits only.
Outcome<uint32_t> ParseCount(std::string_view option, std::string_view text);

// A number of seconds from 0 (or just above it, when `above_zero`) to `longest`, with
// fractions allowed; kept to the microsecond.
Outcome<std::chrono::microseconds> ParseSeconds(std::string_view option, std::string_view text,
                                                double longest, bool above_zero);

// A user name for the MQTT broker: not empty, and UTF-8.
Outcome<std::string> ParseMqttUser(std::string_view option, std::string_view text);

// A path, which may not be empty.
Outcome<std::string> ParsePath(std::string_view option, std::string_view text);

}  // namespace pesecom::acqhost
