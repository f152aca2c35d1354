// What the user asks of a log's publishing (log --mqtt and the options beside it), and
// what it comes to when they do not say.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "tools/acqhost/mqtt/mqtt_url.h"

namespace pesecom::acqhost {

// Where a log publishes its readings besides its files: nowhere without a URL.
struct MqttOptions {
    std::optional<MqttUrl> url;
    std::string ca_file;    // empty: the system's CA certificates
    std::string cert_file;  // with key_file, the client's certificate; empty for none
    std::string key_file;
    std::optional<std::string> user;
    std::string password_file;  // empty: PESECOM_MQTT_PASSWORD, if set
    std::optional<uint32_t> queue;
    std::optional<std::chrono::microseconds> wait;
};

// A day of readings a second apart.
inline constexpr uint32_t kDefaultMqttQueue = 86400;
inline constexpr std::chrono::seconds kDefaultMqttWait{5};

}  // namespace pesecom::acqhost
