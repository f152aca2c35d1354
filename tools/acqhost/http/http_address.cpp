#include "tools/acqhost/http/http_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

namespace pesecom::acqhost {

namespace {

Failure Refused(std::string_view option, std::string_view text, std::string_view why) {
    return Failure{std::string(option) + " takes [HOST:]PORT, PORT from 0 to 65535 (0 for a free " +
                   "one), HOST an address or a name, an IPv6 address in brackets: " +
                   std::string(why) + " in '" + std::string(text) + "'"};
}

}  // namespace

Outcome<HttpAddress> ParseHttpAddress(std::string_view option, std::string_view text) {
    HttpAddress address;
    std::string_view port_text = text;
    if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        std::string_view host = text.substr(0, colon);
        port_text = text.substr(colon + 1);
        if (host.starts_with('[')) {
            if (!host.ends_with(']') || host.size() < 3) {
                return Refused(option, text, "an unclosed bracket");
            }
            host = host.substr(1, host.size() - 2);
            std::array<unsigned char, sizeof(in6_addr)> bytes{};
            if (inet_pton(AF_INET6, std::string(host).c_str(), bytes.data()) != 1) {
                return Refused(option, text, "no IPv6 address in the brackets");
            }
            address.bracketed = true;
        } else if (host.empty() || host.find_first_of(":[]/ ") != std::string_view::npos) {
            return Refused(option, text, host.empty() ? "no HOST before ':'" : "a malformed HOST");
        }
        address.host = std::string(host);
    }
    unsigned port = 0;
    const char* end = port_text.data() + port_text.size();
    const auto [stop, error] = std::from_chars(port_text.data(), end, port);
    if (port_text.empty() || error != std::errc() || stop != end || port > 65535 ||
        !std::all_of(port_text.begin(), port_text.end(),
                     [](char c) { return c >= '0' && c <= '9'; })) {
        return Refused(option, text, "no PORT");
    }
    address.port = static_cast<uint16_t>(port);
    return address;
}

bool IsLoopback(const HttpAddress& address) {
    if (address.host == "localhost") {
        return true;
    }
    in_addr v4{};
    if (inet_pton(AF_INET, address.host.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24U) == 127U;
    }
    in6_addr v6{};
    return inet_pton(AF_INET6, address.host.c_str(), &v6) == 1 &&
           std::memcmp(&v6, &in6addr_loopback, sizeof(v6)) == 0;
}

std::string PageUrl(const HttpAddress& address, uint16_t port) {
    const std::string host = address.bracketed ? "[" + address.host + "]" : address.host;
    return "http://" + host + ":" + std::to_string(port) + "/";
}

}  // namespace pesecom::acqhost
