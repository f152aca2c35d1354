/*
 * Splits a broker URL into scheme, host, port and topic, and builds the text form back from those
 * parts. ParseMqttUrl cuts at the first '/' and checks the broker part before the topic, so a URL
 * with several mistakes is answered for the leftmost. The topic then goes through IsMqttText, a
 * strict UTF-8 decoder that can be used on its own. BrokerText puts back the brackets that parsing
 * removed, and UrlText builds on it.
 */
#include "tools/acqhost/mqtt/mqtt_url.h"

#include <charconv>
#include <system_error>

#include "tools/acqhost/basics/text_escape.h"

namespace pesecom::acqhost {

namespace {

// An MQTT string carries a two-byte length, so 65535 bytes at most. The 7 bytes of "/status" are
// kept free, which leaves 65528 for the topic itself.
constexpr std::size_t kLongestTopic = 65535 - kStatusSuffix.size();

// The length of the UTF-8 sequence that `lead` starts, 0 for a byte that starts none.
std::size_t SequenceLength(unsigned char lead) {
    if (lead < 0x80U) {
        return 1;
    }
    // 0xC0 and 0xC1 are left out because they could only start overlong forms. That is why the
    // overlong check in IsMqttText needs no two-byte case.
    if (lead >= 0xC2U && lead <= 0xDFU) {
        return 2;
    }
    if (lead >= 0xE0U && lead <= 0xEFU) {
        return 3;
    }
    return lead >= 0xF0U && lead <= 0xF4U ? 4 : 0;
}

}  // namespace

// Empty text passes, so a caller that needs some text must check for that itself.
bool IsMqttText(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = SequenceLength(lead);
        // The length check comes before the loop below, which reads the continuation bytes without
        // looking at the end again.
        if (lead == 0 || length == 0 || i + length > text.size()) {
            return false;
        }
        // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
        // For C3 A9 the lead gives 3, and 3 << 6 | 0x29 is U+00E9.
        uint32_t code = length == 1 ? lead : lead & (0x7FU >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0U) != 0x80U) {
                return false;
            }
            code = (code << 6U) | (next & 0x3FU);
        }
        // Overlong forms, surrogates and code points past U+10FFFF.
        const uint32_t shortest = length == 3 ? 0x800U : (length == 4 ? 0x10000U : 0U);
        if (code < shortest || (code >= 0xD800U && code <= 0xDFFFU) || code > 0x10FFFFU) {
            return false;
        }
        i += length;
    }
    return true;
}

Outcome<MqttUrl> ParseMqttUrl(std::string_view option, std::string_view text) {
    const std::string name(option);
    const Failure form{name +
                       " needs a URL mqtt://HOST[:PORT]/TOPIC or mqtts://HOST[:PORT]/TOPIC, not " +
                       Quoted(EscapedText(text))};
    MqttUrl url;
    std::string_view rest;
    if (text.starts_with("mqtt://")) {
        rest = text.substr(7);
    } else if (text.starts_with("mqtts://")) {
        url.tls = true;
        rest = text.substr(8);
    } else {
        return form;
    }
    const std::size_t slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    // Searched in the broker part alone, so a topic may hold '@'. The message leaves the URL out,
    // since it may hold a password.
    if (authority.find('@') != std::string_view::npos) {
        return Failure{name +
                       " takes no user or password: give --mqtt-user, and the password in "
                       "PESECOM_MQTT_PASSWORD or a file named by --mqtt-password-file"};
    }
    std::string_view host = authority;
    std::string_view port;
    if (authority.starts_with("[")) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos ||
            (close + 1 < authority.size() && authority[close + 1] != ':')) {
            return form;
        }
        // For "[::1]:1884" close is 4, so the host is "::1" and the port starts at index 6.
        host = authority.substr(1, close - 1);
        port = close + 1 < authority.size() ? authority.substr(close + 2) : std::string_view();
        if (close + 1 < authority.size() && port.empty()) {
            return form;
        }
    } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        // The first colon splits, so an IPv6 address needs its brackets: "fe80::1" would give the
        // port ":1", which is refused below.
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        if (port.empty()) {
            return form;
        }
    }
    if (host.empty()) {
        return form;
    }
    url.host = std::string(host);
    url.port = url.tls ? kMqttsPort : kMqttPort;
    if (!port.empty()) {
        unsigned value = 0;
        // from_chars takes no sign or blank for an unsigned value and reports overflow. Comparing
        // the end refuses trailing text such as "1883x".
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (error != std::errc{} || end != port.data() + port.size() || value < 1 ||
            value > 65535) {
            return Failure{name + " needs a port from 1 to 65535, not " +
                           Quoted(EscapedText(port))};
        }
        url.port = static_cast<uint16_t>(value);
    }
    const std::string_view topic =
        slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (topic.empty()) {
        return Failure{name + " needs a topic after the broker: mqtt://HOST[:PORT]/TOPIC, not " +
                       Quoted(EscapedText(text))};
    }
    if (topic.find_first_of("+#") != std::string_view::npos) {
        return Failure{name + ": the topic " + Quoted(EscapedText(topic)) +
                       " holds a wildcard (+ or #), which only subscribers use"};
    }
    if (topic.starts_with("$")) {
        return Failure{name + ": the topic " + Quoted(EscapedText(topic)) +
                       " starts with $, which brokers keep for their own topics"};
    }
    if (!IsMqttText(topic) || topic.size() > kLongestTopic) {
        return Failure{name + ": the topic " + Quoted(EscapedText(topic)) +
                       " is not UTF-8 of at most " + std::to_string(kLongestTopic) + " bytes"};
    }
    url.topic = std::string(topic);
    return url;
}

std::string BrokerText(const MqttUrl& url) {
    // A colon in the host can only be an IPv6 address here, since ParseMqttUrl splits other hosts
    // at the first one.
    const bool ipv6 = url.host.find(':') != std::string::npos;
    return std::string(url.tls ? "mqtts://" : "mqtt://") + (ipv6 ? "[" : "") +
           EscapedText(url.host) + (ipv6 ? "]" : "") + ":" + std::to_string(url.port);
}

std::string UrlText(const MqttUrl& url) {
    return BrokerText(url) + "/" + EscapedText(url.topic);
}

}  // namespace pesecom::acqhost
