// Where a log serves its live page (log --http [HOST:]PORT): the address to bind, and
// whether only this machine can reach it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/acqhost/basics/outcome.h"

namespace pesecom::acqhost {

struct HttpAddress {
    std::string host = "127.0.0.1";  // as bind takes it: an IPv6 address without brackets
    uint16_t port = 0;               // 0: a free port the system picks
    bool bracketed = false;          // an IPv6 address, written in brackets in a URL
};

// "8080", "0.0.0.0:8080", "[::1]:8080", "lab-pc:8080": PORT alone binds 127.0.0.1. The
// failure names `option` and what it accepts.
Outcome<HttpAddress> ParseHttpAddress(std::string_view option, std::string_view text);

// Whether `address` binds a loopback address only: 127.0.0.0/8, ::1 or localhost.
bool IsLoopback(const HttpAddress& address);

// "http://127.0.0.1:8080/" with `port`, the one bound.
std::string PageUrl(const HttpAddress& address, uint16_t port);

}  // namespace pesecom::acqhost
