// The HTTP server of a log's live page (cpp-httplib): the page, its events, the CSV
// text and the plot, on threads of its own, GET and HEAD only, at most kMostClients
// clients of /events at once. On a loopback address it answers only requests that name
// it by a loopback Host, so that a web page elsewhere cannot reach it through a name of
// its own that resolves here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tools/acqhost/basics/outcome.h"
#include "tools/acqhost/http/http_address.h"
#include "tools/acqhost/http/live_feed.h"

namespace pesecom::acqhost {

inline constexpr std::size_t kMostClients = 32;

// What the page says of the log besides its readings.
struct LiveInfo {
    std::string subject;  // "pesecom1.so on /dev/ttyUSB0 (COM1)", as the plot's title
    std::string unit;     // the library's name of its unit, UTF-8
};

class LiveServer {
  public:
    // Binds `address` and starts serving `feed`; the failure says why it cannot bind,
    // before any reading.
    static Outcome<std::unique_ptr<LiveServer>> Start(const HttpAddress& address, LiveFeed& feed,
                                                      LiveInfo info);
    LiveServer(const LiveServer&) = delete;
    LiveServer& operator=(const LiveServer&) = delete;
    // Stops serving, as Stop does.
    ~LiveServer();

    // Ends every client's events once it has them all and stops serving. The feed must
    // have ended.
    void Stop();

    // The port bound: the one asked for, or the one the system picked for 0.
    [[nodiscard]] uint16_t Port() const;

    // How many clients of /events were served.
    [[nodiscard]] uint64_t ClientsServed() const;

    struct State;

  private:
    explicit LiveServer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace pesecom::acqhost
