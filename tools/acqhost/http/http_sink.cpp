#include "tools/acqhost/http/http_sink.h"

#include <utility>

#include "tools/acqhost/basics/standard_error.h"

namespace pesecom::acqhost {

HttpSink::HttpSink(std::unique_ptr<LiveFeed> feed, ReadingSource source)
    : feed_(std::move(feed)), source_(std::move(source)) {}

Outcome<std::unique_ptr<HttpSink>> HttpSink::Open(const HttpAddress& address, ReadingSource source,
                                                  LiveInfo info) {
    auto sink = std::make_unique<HttpSink>(std::make_unique<LiveFeed>(), std::move(source));
    Outcome<std::unique_ptr<LiveServer>> server =
        LiveServer::Start(address, *sink->feed_, std::move(info));
    if (!server.Ok()) {
        return Failure{server.Reason()};
    }
    sink->server_ = std::move(*server);
    sink->url_ = PageUrl(address, sink->server_->Port());
    Explain("serving the live page at " + sink->url_);
    if (!IsLoopback(address)) {
        Explain("the page is served beyond this machine: anyone who can reach " + sink->url_ +
                " sees the readings");
    }
    return sink;
}

Outcome<> HttpSink::Take(const LoggedReading& reading) {
    if (!first_elapsed_) {
        first_elapsed_ = reading.elapsed;
    }
    ++seq_;
    feed_->Add(reading, ReadingMessage(QueuedReading{seq_, reading}, *first_elapsed_, source_));
    return {};
}

Outcome<> HttpSink::Finish(const StopAsked& /*stop_asked*/) {
    feed_->End();
    server_->Stop();
    return {};
}

std::string HttpSink::Summary() const {
    return "live page served at " + url_ + " to " +
           Counted(server_->ClientsServed(), "client", "clients");
}

}  // namespace pesecom::acqhost
