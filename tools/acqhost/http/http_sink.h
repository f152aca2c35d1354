// A log's live page (log --http [HOST:]PORT), as one of its outputs: served from the
// start to the end of the log.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/acqhost/basics/outcome.h"
#include "tools/acqhost/http/http_address.h"
#include "tools/acqhost/http/live_feed.h"
#include "tools/acqhost/http/live_server.h"
#include "tools/acqhost/log/log_output.h"
#include "tools/acqhost/log/log_sinks.h"
#include "tools/acqhost/mqtt/reading_message.h"

namespace pesecom::acqhost {

class HttpSink : public LogSink {
  public:
    // Binds `address`, before the log's files are made so that a port in use leaves
    // none, and says on standard error where the page is served; on an address that is
    // not loopback, also that anyone who reaches it sees the readings. Each event is the
    // MQTT message of its reading, from `source`.
    static Outcome<std::unique_ptr<HttpSink>> Open(const HttpAddress& address, ReadingSource source,
                                                   LiveInfo info);

    Outcome<> Take(const LoggedReading& reading) override;
    Outcome<> Finish(const StopAsked& stop_asked) override;
    [[nodiscard]] std::string Summary() const override;

    HttpSink(std::unique_ptr<LiveFeed> feed, ReadingSource source);

  private:
    std::unique_ptr<LiveFeed> feed_;
    ReadingSource source_;
    std::string url_;
    std::unique_ptr<LiveServer> server_;  // destroyed before the feed it serves
    std::optional<std::chrono::milliseconds> first_elapsed_;
    uint64_t seq_ = 0;
};

}  // namespace pesecom::acqhost
