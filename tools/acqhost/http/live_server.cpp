#include "tools/acqhost/http/live_server.h"

#include <stdio.h>
#include <sys/socket.h>

#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "tools/acqhost/basics/text_escape.h"
#include "tools/acqhost/basics/threads.h"
#include "tools/acqhost/http/live_page.h"
#include "tools/acqhost/mqtt/reading_message.h"
#include "tools/acqhost/plot/plot_drawing.h"
#include "tools/acqhost/plot/plot_layout.h"
#include "tools/acqhost/plot/plot_series.h"
#include "tools/acqhost/readings/reading_output.h"

namespace pesecom::acqhost {

namespace {

using std::chrono::milliseconds;

// Threads for the clients of /events and, besides them, for the page, its files and
// the clients refused.
constexpr std::size_t kSpareThreads = 8;
// The most events one write hands a client.
constexpr std::size_t kEventSlice = 256;
// How long a client's thread waits for a reading before it writes a comment, which
// finds a client that has gone.
constexpr milliseconds kQuietWait{1000};
// A client whose socket takes no bytes for this long is dropped.
constexpr std::chrono::seconds kWriteTimeout{2};
// The kernel's send buffer of each client's socket, in bytes (it doubles it).
constexpr int kSendBuffer = 65536;
// An idle connection kept open for a next request holds a thread: not for long.
constexpr time_t kKeepAliveSeconds = 1;
// How long the end of a log waits for the clients to take their last events.
constexpr milliseconds kDrainWait{2000};

// The page, the CSV text and the plot change with every reading: never cached.
void NoStore(httplib::Response& response) {
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
}

std::string CsvText(const std::vector<LoggedReading>& readings) {
    std::string text = CsvHeader(false) + '\n';
    for (const LoggedReading& reading : readings) {
        text += LogCsvRow(reading);
        text += '\n';
    }
    return text;
}

// The plot of `readings` as the log would draw it now, or the reason it cannot be.
Outcome<std::string> PlotText(const std::vector<LoggedReading>& readings,
                              const std::string& subject) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* memory = open_memstream(&buffer, &size);
    if (memory == nullptr) {
        return SystemFailure("cannot draw the plot", errno);
    }
    PlotSeries series;
    for (const LoggedReading& reading : readings) {
        series.Add(reading);
    }
    const Outcome<> drawn = WritePlot(
        LayOutPlot(series, PlotTitle(subject, series.FirstTimestamp())), PlotFormat::Svg, memory);
    std::fclose(memory);
    std::string text(buffer, size);
    std::free(buffer);
    if (!drawn.Ok()) {
        return Failure{"cannot draw the plot: " + drawn.Reason()};
    }
    return text;
}

// "Host" values that name a loopback server bound to `port`.
std::set<std::string> LoopbackHosts(const HttpAddress& address, uint16_t port) {
    std::set<std::string> hosts;
    for (const std::string& name :
         {std::string("localhost"), std::string("127.0.0.1"), std::string("[::1]"),
          address.bracketed ? "[" + address.host + "]" : address.host}) {
        hosts.insert(name + ":" + std::to_string(port));
        if (port == 80) {
            hosts.insert(name);
        }
    }
    return hosts;
}

}  // namespace

struct LiveServer::State {
    State(LiveFeed& live_feed, LiveInfo live_info) : feed(live_feed), info(std::move(live_info)) {}

    LiveFeed& feed;
    LiveInfo info;
    httplib::Server server;
    std::thread thread;
    uint16_t port = 0;
    bool check_host = false;
    std::set<std::string> hosts;
    std::atomic<uint64_t> served{0};
    std::mutex clients_mutex;
    std::condition_variable clients_left;
    std::size_t clients = 0;
    bool stopped = false;

    // A client's place among the kMostClients, given back when its events end.
    struct Slot {
        explicit Slot(State& owner) : state(owner) {}
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        ~Slot() {
            {
                const std::lock_guard lock(state.clients_mutex);
                --state.clients;
            }
            state.clients_left.notify_all();
        }
        State& state;
    };

    std::shared_ptr<Slot> TakeSlot() {
        const std::lock_guard lock(clients_mutex);
        if (clients >= kMostClients) {
            return nullptr;
        }
        ++clients;
        return std::make_shared<Slot>(*this);
    }

    void Route() {
        server.set_pre_routing_handler([this](const httplib::Request& request,
                                              httplib::Response& response) {
            if (request.method != "GET" && request.method != "HEAD") {
                response.status = 405;
                response.set_header("Allow", "GET, HEAD");
                response.set_content("only GET and HEAD are answered\n", "text/plain");
                return httplib::Server::HandlerResponse::Handled;
            }
            if (check_host && hosts.count(request.get_header_value("Host")) == 0) {
                response.status = 403;
                response.set_content("this server answers only to a loopback Host\n", "text/plain");
                return httplib::Server::HandlerResponse::Handled;
            }
            NoStore(response);
            return httplib::Server::HandlerResponse::Unhandled;
        });
        server.Get("/", [](const httplib::Request& /*request*/, httplib::Response& response) {
            response.set_content(std::string(LivePage()), "text/html; charset=utf-8");
        });
        server.Get("/info.json",
                   [this](const httplib::Request& /*request*/, httplib::Response& response) {
                       response.set_content("{\"subject\":" + JsonString(info.subject) +
                                                ",\"unit\":" + JsonString(info.unit) +
                                                ",\"start\":" + JsonString(feed.Start()) +
                                                ",\"kept\":" + std::to_string(kKeptEvents) + "}",
                                            "application/json");
                   });
        server.Get("/readings.csv",
                   [this](const httplib::Request& /*request*/, httplib::Response& response) {
                       response.set_content(CsvText(feed.AllReadings()), "text/csv; charset=utf-8");
                   });
        server.Get("/plot.svg",
                   [this](const httplib::Request& /*request*/, httplib::Response& response) {
                       const Outcome<std::string> plot = PlotText(feed.AllReadings(), info.subject);
                       if (!plot.Ok()) {
                           response.status = 500;
                           response.set_content(plot.Reason() + "\n", "text/plain");
                           return;
                       }
                       response.set_content(*plot, "image/svg+xml");
                   });
        server.Get("/events", [this](const httplib::Request& request, httplib::Response& response) {
            ServeEvents(request, response);
        });
    }

    void ServeEvents(const httplib::Request& request, httplib::Response& response) {
        std::shared_ptr<Slot> slot = TakeSlot();
        if (!slot) {
            response.status = 503;
            response.set_content("already " + std::to_string(kMostClients) +
                                     " clients: try again once one has gone\n",
                                 "text/plain");
            return;
        }
        served.fetch_add(1);
        // A browser that reconnects says which event it had last.
        uint64_t cursor = feed.OldestSeq();
        if (const std::string last = request.get_header_value("Last-Event-ID"); !last.empty()) {
            cursor = std::max<uint64_t>(cursor, std::strtoull(last.c_str(), nullptr, 10) + 1);
        }
        response.set_header("X-Accel-Buffering", "no");
        response.set_chunked_content_provider(
            "text/event-stream",
            [this, slot, cursor](std::size_t /*offset*/, httplib::DataSink& sink) mutable {
                const EventSlice slice = feed.Take(cursor, kEventSlice, kQuietWait);
                if (slice.lagged) {
                    return false;  // readings it never had: it ends, and may start again
                }
                std::string text;
                for (std::size_t i = 0; i < slice.events.size(); ++i) {
                    text +=
                        "id: " + std::to_string(cursor + i) + "\ndata: " + slice.events[i] + "\n\n";
                }
                if (text.empty() && !slice.ended) {
                    text = ":\n\n";
                }
                if (!text.empty() && !sink.write(text.data(), text.size())) {
                    return false;
                }
                cursor = slice.next;
                if (slice.ended) {
                    sink.done();
                }
                return true;
            });
    }
};

LiveServer::LiveServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

Outcome<std::unique_ptr<LiveServer>> LiveServer::Start(const HttpAddress& address, LiveFeed& feed,
                                                       LiveInfo info) {
    auto state = std::make_unique<State>(feed, std::move(info));
    httplib::Server& server = state->server;
    server.new_task_queue = [] { return new httplib::ThreadPool(kMostClients + kSpareThreads); };
    // Only SO_REUSEADDR: with SO_REUSEPORT, a second acqhost could bind the same port.
    // The clients' sockets take the listening one's send buffer: a bounded one keeps
    // what a stuck client holds of the kernel's memory small, and finds it out sooner.
    server.set_socket_options([](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof(kSendBuffer));
    });
    server.set_write_timeout(kWriteTimeout);
    server.set_keep_alive_timeout(kKeepAliveSeconds);
    const std::string where = PageUrl(address, address.port);
    errno = 0;
    int port = address.port;
    if (address.port == 0) {
        port = server.bind_to_any_port(address.host);
    } else if (!server.bind_to_port(address.host, address.port)) {
        port = -1;
    }
    if (port <= 0) {
        const int error = errno;
        if (error == EADDRINUSE) {
            return Failure{"cannot serve the page at " + where +
                           ": the port is in use by another program; give another with --http"};
        }
        if (error != 0) {
            return SystemFailure("cannot serve the page at " + where, error);
        }
        return Failure{"cannot serve the page at " + where + ": " + EscapedText(address.host) +
                       " is no address of this machine"};
    }
    state->port = static_cast<uint16_t>(port);
    state->check_host = IsLoopback(address);
    state->hosts = LoopbackHosts(address, state->port);
    state->Route();
    State& running = *state;
    // The server's threads, started from this one, block every signal with it.
    Outcome<std::thread> thread =
        StartThread("the live page", [&running] { running.server.listen_after_bind(); });
    if (!thread.Ok()) {
        return Failure{thread.Reason()};
    }
    state->thread = std::move(*thread);
    return std::unique_ptr<LiveServer>(new LiveServer(std::move(state)));
}

LiveServer::~LiveServer() {
    Stop();
}

void LiveServer::Stop() {
    if (state_->stopped) {
        return;
    }
    state_->stopped = true;
    // A stop before the listening thread runs would be missed, and the join never end.
    for (int tries = 0; !state_->server.is_running() && tries < 2000; ++tries) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    {
        std::unique_lock lock(state_->clients_mutex);
        state_->clients_left.wait_for(lock, kDrainWait, [this] { return state_->clients == 0; });
    }
    state_->server.stop();
    state_->thread.join();
}

uint16_t LiveServer::Port() const {
    return state_->port;
}

uint64_t LiveServer::ClientsServed() const {
    return state_->served.load();
}

}  // namespace pesecom::acqhost
