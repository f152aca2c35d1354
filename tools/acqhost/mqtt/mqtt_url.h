// Where a log publishes: mqtt://HOST[:PORT]/TOPIC, or mqtts:// for TLS.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/acqhost/basics/outcome.h"

namespace pesecom::acqhost {

struct MqttUrl {
    bool tls = false;
    std::string host;  // a name or an address; an IPv6 address without its brackets
    uint16_t port = 0;
    std::string topic;

    bool operator==(const MqttUrl&) const = default;
};

inline constexpr uint16_t kMqttPort = 1883;
inline constexpr uint16_t kMqttsPort = 8883;

// The topic beside TOPIC that says whether the log is connected.
inline constexpr std::string_view kStatusSuffix = "/status";

// Parses the value of `option`. The port defaults to 1883, or 8883 for mqtts. The
// topic is all that follows the first '/' after the host, taken as it is; it may not
// be empty, hold a wildcard (+ or #), start with '$' (the broker's own topics), or be
// anything but UTF-8. A user or password in the URL is refused: it would show in the
// process list.
Outcome<MqttUrl> ParseMqttUrl(std::string_view option, std::string_view text);

// "mqtt://127.0.0.1:1883/lab/balance1", the port always given, as acqhost prints it
// (EscapedText).
std::string UrlText(const MqttUrl& url);

// "mqtt://127.0.0.1:1883": the broker alone.
std::string BrokerText(const MqttUrl& url);

// Whether `text` is well-formed UTF-8 without NUL (MQTT's rule for topics and texts).
bool IsMqttText(std::string_view text);

}  // namespace pesecom::acqhost
