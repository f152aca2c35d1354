// acqhost log --http end to end: the built tool, a drifting balance-sim, and clients of
// the live page over plain sockets, so that each request is exactly what it says: a
// Host of the test's choice, a method, a client that never reads.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/balance_sim_process.h"
#include "tests/support/scratch_directory.h"
#include "tests/tools/acqhost_log_files.h"
#include "tests/tools/acqhost_process.h"
#include "tools/acqhost/log/log_output.h"
#include "tools/acqhost/readings/reading_output.h"
#include "tools/acqhost/replies/balance_reply.h"

namespace pesecom {
namespace {

namespace fs = std::filesystem;
using acqhost::LoggedReading;
using std::chrono::milliseconds;
using std::chrono::seconds;
using test::AcqhostProcess;
using test::BalanceSimProcess;
using test::Com1;
using test::ReadCsvLog;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Goes in as the first of the tool's arguments, in LiveLog's runs as in the two direct
// RunAcqhost() calls.
const std::string kLibrary = PESECOM1_LIBRARY;
// Upper bound for a wait on the tool's process. It is separate from the 5 s receive timeout that a
// Connection sets for itself.
constexpr auto kLimit = seconds(20);

// A connection to the page's server on 127.0.0.1.
class Connection {
  public:
    // `receive_buffer`: a socket receive buffer this small, set before connecting, so
    // that a client that never reads fills up soon; 0 leaves the system's.
    explicit Connection(uint16_t port, int receive_buffer = 0)
        : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        if (receive_buffer > 0) {
            // Linux doubles the value and raises a very small one to its own minimum, so the
            // buffer ends up small but not exactly this size.
            setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof(receive_buffer));
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A refused connection is only remembered here, since a constructor cannot use ASSERT.
        // Send() then returns false, and a test that asserts on Send() stops there.
        connected_ =
            connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
        // The 5 s hold for a single recv() and start anew with the next one, so a stream that
        // keeps sending may be read for much longer than that.
        const timeval limit{5, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    // std::vector<Connection> moves its elements when it grows. The source is left with -1, or its
    // destructor would close the descriptor that the new object now owns.
    Connection(Connection&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)),
          connected_(other.connected_),
          received_(std::move(other.received_)) {}
    ~Connection() {
        // Negative after a move, and also when socket() itself failed.
        if (fd_ >= 0) {
            close(fd_);
        }
    }

    bool Send(const std::string& text) const {
        // A short write counts as a failure, as nothing sends the rest. MSG_NOSIGNAL turns a write
        // to a closed peer into an error return; without it SIGPIPE would end the whole test
        // program.
        return connected_ && send(fd_, text.data(), text.size(), MSG_NOSIGNAL) ==
                                 static_cast<ssize_t>(text.size());
    }

    // Reads until `done` holds of what has come, the peer closes or 5 s pass quiet.
    template <typename Done>
    const std::string& ReadUntil(Done done) {
        std::array<char, 4096> buffer{};
        // `done` is asked before the first recv(), so text kept from an earlier call can satisfy
        // it without blocking. received_ grows over the life of the connection: a read after
        // Head() still has the headers in front of it.
        while (!done(received_)) {
            const ssize_t got = recv(fd_, buffer.data(), buffer.size(), 0);
            // 0 is the peer's close, -1 a timeout or an error. All of them hand back what has come
            // so far, and the caller judges by the text.
            if (got <= 0) {
                break;
            }
            received_.append(buffer.data(), static_cast<std::size_t>(got));
        }
        return received_;
    }

    // Reads to the end of the stream.
    const std::string& ReadAll() {
        // The condition never holds, so only the close or the quiet time ends the read. Request()
        // asks for "Connection: close", which makes the end of a plain response the end of the
        // stream.
        return ReadUntil([](const std::string&) { return false; });
    }

    // The status line and headers once they have come.
    std::string Head() {
        const std::string& text =
            ReadUntil([](const std::string& t) { return t.find("\r\n\r\n") != std::string::npos; });
        // Body bytes that came along with the headers stay in received_ for later reads. Without a
        // blank line find() gives npos, and the result is whatever arrived, perhaps nothing.
        return text.substr(0, text.find("\r\n\r\n"));
    }

  private:
    int fd_;
    bool connected_ = false;
    std::string received_;
};

std::string Request(const std::string& method, const std::string& path, uint16_t port,
                    const std::string& host = "") {
    // A given host is sent as it stands, with no port added, so a test can send a Host that lacks
    // the port or has one too many.
    return method + " " + path +
           " HTTP/1.1\r\nHost: " + (host.empty() ? "127.0.0.1:" + std::to_string(port) : host) +
           "\r\nConnection: close\r\n\r\n";
}

// The body of a whole response, its chunks joined.
std::string BodyOf(const std::string& response) {
    const std::size_t start = response.find("\r\n\r\n");
    if (start == std::string::npos) {
        return {};
    }
    std::string body = response.substr(start + 4);
    // Without chunks, what follows the blank line is already the body.
    if (response.find("Transfer-Encoding: chunked") == std::string::npos) {
        return body;
    }
    std::string joined;
    std::size_t at = 0;
    while (at < body.size()) {
        const std::size_t line_end = body.find("\r\n", at);
        // A chunk is its length in hex, CRLF, the data, CRLF. For "4\r\nabcd\r\n0\r\n" line_end is
        // 1 and the length 4; the data starts at 3, and the next chunk at 1 + 2 + 4 + 2 = 9, where
        // the length 0 ends the loop.
        const std::size_t length = std::stoul(body.substr(at, line_end - at), nullptr, 16);
        if (length == 0) {
            break;
        }
        joined += body.substr(line_end + 2, length);
        at = line_end + 2 + length + 2;
    }
    return joined;
}

// A GET answered whole: the status line and the body.
struct Answer {
    std::string status;
    std::string body;
};

Answer Get(uint16_t port, const std::string& path, const std::string& method = "GET",
           const std::string& host = "") {
    // One connection for each request, closed on return. Send()'s result is not looked at: if it
    // fails, the response stays empty, and so does the status that the tests compare.
    Connection connection(port);
    connection.Send(Request(method, path, port, host));
    const std::string& response = connection.ReadAll();
    return {response.substr(0, response.find("\r\n")), BodyOf(response)};
}

// The "data:" lines of a stream of events, each one reading's JSON.
std::vector<std::string> EventsIn(const std::string& stream) {
    std::vector<std::string> events;
    // The newline at the end of the pattern keeps an event that has only half arrived from being
    // counted. A match uses up that newline, so the next event needs the blank line between events
    // for its own leading one.
    const std::regex data("\ndata: ([^\n]*)\n");
    for (auto match = std::sregex_iterator(stream.begin(), stream.end(), data);
         match != std::sregex_iterator(); ++match) {
        events.push_back((*match)[1].str());
    }
    return events;
}

std::string Field(const std::string& message, const std::string& name) {
    // A value is a quoted string, its quotes kept, or bare text up to a comma or brace. From
    // {"seq":3,"status":"ok"} seq gives 3 and status gives "ok" with its quotes, which is why the
    // tests put quotes around the strings they expect. A string ends at its first inner quote,
    // even an escaped one.
    const std::regex field("\"" + name + "\":(\"[^\"]*\"|[^,}]*)");
    std::smatch match;
    // A missing field gives a text that no expected value equals and that names the field in the
    // failure message.
    return std::regex_search(message, match, field) ? match[1].str() : "(no " + name + ")";
}

// A log with its live page on a free port, the port read from what it says.
class LiveLog {
  public:
    // `host`: the HOST of --http, and of the page's URL.
    LiveLog(const BalanceSimProcess& balance, std::vector<std::string> arguments,
            const std::string& host = "")
        : process_(WithLog(std::move(arguments), host), {Com1(balance.DevicePath())}) {
        const std::string said =
            "serving the live page at http://" + (host.empty() ? "127.0.0.1" : host) + ":";
        // Standard error can arrive in pieces. Waiting for the "/" and newline after the address
        // makes sure that the port's digits are all there before they are parsed.
        if (process_.WaitForError(said, kLimit) && process_.WaitForError("/\n", kLimit)) {
            const std::string& error = process_.ErrorSoFar();
            // stoul stops at the first character that is no digit, so "40123/" gives 40123. If
            // either wait fails, port_ stays 0, which the tests check before they connect.
            port_ = static_cast<uint16_t>(std::stoul(error.substr(error.find(said) + said.size())));
        }
    }

    [[nodiscard]] uint16_t Port() const { return port_; }
    AcqhostProcess& Process() { return process_; }

  private:
    static std::vector<std::string> WithLog(std::vector<std::string> arguments,
                                            const std::string& host) {
        // These have to come before the test's own arguments, as the library and the command lead.
        // Port 0 lets the system choose a free one, so that tests running side by side do not
        // collide.
        arguments.insert(arguments.begin(),
                         {kLibrary, "log", "--http", host.empty() ? "0" : host + ":0"});
        return arguments;
    }

    AcqhostProcess process_;
    uint16_t port_ = 0;
};

// A client of /events that reads `count` events, or to the end of the stream.
std::string ReadEvents(Connection& connection, std::size_t count) {
    // `count` is the total since the connection began, not a number of further events, because the
    // predicate sees all the text received.
    return connection.ReadUntil(
        [count](const std::string& text) { return EventsIn(text).size() >= count; });
}

TEST(AcqhostHttpTest, EventsCsvAndPlotFollowTheLogAndALateClientGetsTheEarlierReadings) {
    const ScratchDirectory scratch;
    BalanceSimProcess balance({"--mass", "100", "--drift", "2.5"});
    const fs::path csv = scratch.Path() / "mass.csv";
    // Twelve readings 0.25 s apart last about 3 s, which leaves time to ask for the CSV text and
    // the plot while the log still runs.
    LiveLog log(balance, {"--count", "12", "--interval", "0.25", "--csv", csv.string()});
    ASSERT_NE(log.Port(), 0) << log.Process().ErrorSoFar();

    Connection early(log.Port());
    ASSERT_TRUE(early.Send(Request("GET", "/events", log.Port())));
    EXPECT_THAT(early.Head(), HasSubstr("Content-Type: text/event-stream"));
    // Four events seen here mean that the served CSV text can be expected to hold at least four
    // rows, as is asserted at the end.
    ReadEvents(early, 4);

    // While the log runs: the CSV text is the file's rows so far, the plot draws them.
    // The series only grows, so a plot asked for between two CSV texts of as many rows
    // draws those rows.
    Answer csv_text;
    Answer plot;
    // A reading that lands between the two CSV requests makes their texts differ, and the round is
    // repeated. With 0.25 s between readings, one of five rounds should fall between two of them.
    for (int tries = 0; tries < 5; ++tries) {
        csv_text = Get(log.Port(), "/readings.csv");
        plot = Get(log.Port(), "/plot.svg");
        if (Get(log.Port(), "/readings.csv").body == csv_text.body) {
            break;
        }
    }
    // Read after the served text, so the file may already hold more rows: the served text has to
    // be its beginning, not its equal.
    const std::string file_text = test::ReadAll(csv);
    EXPECT_EQ(csv_text.status, "HTTP/1.1 200 OK");
    EXPECT_THAT(file_text, StartsWith(csv_text.body));
    EXPECT_EQ(csv_text.body.back(), '\n');
    EXPECT_EQ(plot.status, "HTTP/1.1 200 OK");
    EXPECT_THAT(plot.body, StartsWith("<?xml"));
    EXPECT_THAT(plot.body, HasSubstr("<svg"));
    const fs::path plot_file = scratch.Path() / "served.svg";
    // ReadCsvLog() and ExpectPlotOf() work on files, so both answers are saved for the checks at
    // the end. The temporary stream closes, and so flushes, at the end of the statement.
    std::ofstream(plot_file) << plot.body;
    std::ofstream(scratch.Path() / "served.csv") << csv_text.body;

    Connection late(log.Port());
    ASSERT_TRUE(late.Send(Request("GET", "/events", log.Port())));
    // Both reads last until the log ends and closes its streams. While the early client is read,
    // the late one's events wait in its socket.
    const std::vector<std::string> early_events = EventsIn(early.ReadAll());
    const std::vector<std::string> late_events = EventsIn(late.ReadAll());
    const test::ProcessRun run = log.Process().Finish(kLimit);
    // The summary is expected to count the two /events clients, early and late, and not the
    // requests for the CSV text and the plot made above.
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_THAT(run.standard_error, HasSubstr("live page served at http://127.0.0.1:" +
                                              std::to_string(log.Port()) + "/ to 2 clients\n"));

    const std::vector<LoggedReading> rows = ReadCsvLog(csv);
    ASSERT_EQ(rows.size(), 12U);
    for (const std::vector<std::string>* events : {&early_events, &late_events}) {
        // An ASSERT, since the loop below indexes the events by row. Equal sizes also show that
        // the late client was sent the readings from before it connected.
        ASSERT_EQ(events->size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE((*events)[i]);
            // Sequence numbers start at 1, row indexes at 0.
            EXPECT_EQ(Field((*events)[i], "seq"), std::to_string(i + 1));
            // Compared as text, so the number of decimals has to agree too. ReadCsvLog() recovers
            // that number from the row and keeps it in the reply.
            EXPECT_EQ(Field((*events)[i], "grams"),
                      acqhost::GramsText(rows[i].grams, rows[i].reply));
            EXPECT_EQ(Field((*events)[i], "timestamp"), "\"" + rows[i].timestamp + "\"");
            EXPECT_EQ(Field((*events)[i], "device"), "\"" + balance.DevicePath() + "\"");
            // Each event has its reading's status and reply, as the CSV file does.
            EXPECT_EQ(rows[i].reply.status, acqhost::ReplyStatus::Ok);
            EXPECT_EQ(Field((*events)[i], "status"), "\"ok\"");
            EXPECT_THAT(Field((*events)[i], "reply"), StartsWith("\""));
        }
    }
    EXPECT_LT(rows.front().grams, rows.back().grams);
    const std::size_t served = ReadCsvLog(scratch.Path() / "served.csv").size();
    ASSERT_GE(served, 4U);
    // The plot was drawn in mid-run, so it is held against the first `served` rows only, not all
    // twelve.
    test::ExpectPlotOf(plot_file, std::vector<LoggedReading>(
                                      rows.begin(), rows.begin() + static_cast<long>(served)));
}

TEST(AcqhostHttpTest, OnlyGetAndHeadOfItsOwnPathsAndALoopbackHostAreAnswered) {
    BalanceSimProcess balance({"--drift", "1"});
    LiveLog log(balance, {"--interval", "0.2", "--quiet"});
    ASSERT_NE(log.Port(), 0) << log.Process().ErrorSoFar();
    const uint16_t port = log.Port();
    const std::string at = ":" + std::to_string(port);
    struct Case {
        std::string method;
        std::string path;
        std::string host;
        std::string status;
    };
    // An empty host stands for the default of Request(). The 403 rows ask for paths that exist, so
    // the Host alone decides them; with port 40123, "localhost:1" + at becomes
    // "localhost:1:40123". The 405 and 404 rows carry the accepted Host, which leaves the method
    // or the path as the reason.
    const std::vector<Case> cases{
        {"GET", "/", "", "HTTP/1.1 200 OK"},
        {"HEAD", "/", "", "HTTP/1.1 200 OK"},
        {"GET", "/", "localhost" + at, "HTTP/1.1 200 OK"},
        {"GET", "/", "[::1]" + at, "HTTP/1.1 200 OK"},
        {"POST", "/", "", "HTTP/1.1 405 Method Not Allowed"},
        {"PUT", "/readings.csv", "", "HTTP/1.1 405 Method Not Allowed"},
        {"DELETE", "/events", "", "HTTP/1.1 405 Method Not Allowed"},
        {"GET", "/", "attacker.example" + at, "HTTP/1.1 403 Forbidden"},
        {"GET", "/readings.csv", "127.0.0.1", "HTTP/1.1 403 Forbidden"},
        {"GET", "/events", "localhost:1" + at, "HTTP/1.1 403 Forbidden"},
        {"GET", "/etc/passwd", "", "HTTP/1.1 404 Not Found"},
        {"GET", "/../CMakeLists.txt", "", "HTTP/1.1 404 Not Found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path + " Host " + c.host);
        EXPECT_EQ(Get(port, c.path, c.method, c.host).status, c.status);
    }
    const Answer page = Get(port, "/");
    EXPECT_THAT(page.body, HasSubstr("new EventSource(\"/events\")"));
    // Looks at the body alone, without the status line: the page names no absolute URL, so it
    // loads nothing from another server.
    EXPECT_THAT(page.body, Not(HasSubstr("http")));
    // Ctrl-C ends a log without a count well, its page with it.
    ASSERT_TRUE(log.Process().WaitUntilBlocking(SIGINT, kLimit));
    // Sent only after the wait above. By default SIGINT kills a process that has not yet blocked
    // or handled it, and the exit code would not be 0.
    log.Process().Interrupt();
    EXPECT_EQ(log.Process().WaitForExit(kLimit), 0);
}

TEST(AcqhostHttpTest, BeyondLoopbackItSaysWhoSeesTheReadingsAndTakesAnyHost) {
    BalanceSimProcess balance({"--drift", "1"});
    LiveLog log(balance, {"--interval", "0.2", "--quiet"}, "0.0.0.0");
    ASSERT_NE(log.Port(), 0) << log.Process().ErrorSoFar();
    const std::string url = "http://0.0.0.0:" + std::to_string(log.Port()) + "/";
    // Waited for rather than looked up, because the LiveLog constructor returns as soon as the
    // page's address is out, and this line may follow it.
    EXPECT_TRUE(log.Process().WaitForError(
        "acqhost: the page is served beyond this machine: anyone who can reach " + url +
            " sees the readings\n",
        kLimit))
        << log.Process().ErrorSoFar();
    // A name of the machine's own is how others reach it: no Host is refused.
    EXPECT_EQ(Get(log.Port(), "/", "GET", "lab-pc.example:" + std::to_string(log.Port())).status,
              "HTTP/1.1 200 OK");
    // Taking any Host does not loosen the check of the method.
    EXPECT_EQ(Get(log.Port(), "/", "POST").status, "HTTP/1.1 405 Method Not Allowed");
    ASSERT_TRUE(log.Process().WaitUntilBlocking(SIGINT, kLimit));
    log.Process().Interrupt();
    EXPECT_EQ(log.Process().WaitForExit(kLimit), 0);
}

TEST(AcqhostHttpTest, ThirtyTwoClientsAtOnceAndTheNextIsRefused) {
    BalanceSimProcess balance({"--drift", "1"});
    LiveLog log(balance, {"--interval", "0.1", "--quiet"});
    ASSERT_NE(log.Port(), 0) << log.Process().ErrorSoFar();
    // Holding the connections here keeps all 32 open at once.
    std::vector<Connection> clients;
    for (int i = 0; i < 32; ++i) {
        clients.emplace_back(log.Port());
        ASSERT_TRUE(clients.back().Send(Request("GET", "/events", log.Port())));
        // Reading the headers before the next client connects makes sure this one has its place,
        // so the 32 places fill one by one.
        ASSERT_THAT(clients.back().Head(), StartsWith("HTTP/1.1 200 OK")) << i;
    }
    for (Connection& client : clients) {
        // Events reaching all of them show that the clients are served side by side, not merely
        // accepted.
        EXPECT_EQ(EventsIn(ReadEvents(client, 2)).size(), 2U);
    }
    EXPECT_EQ(Get(log.Port(), "/events").status, "HTTP/1.1 503 Service Unavailable");
    // The page itself is still answered, and a place freed is taken again.
    EXPECT_EQ(Get(log.Port(), "/").status, "HTTP/1.1 200 OK");
    // Destroys the last connection, which closes its socket and gives up its place.
    clients.pop_back();
    Answer again;
    // The server may take a while to notice the close, so the request is repeated up to 50 times,
    // 100 ms apart.
    for (int tries = 0; tries < 50; ++tries) {
        Connection next(log.Port());
        next.Send(Request("GET", "/events", log.Port()));
        // "HTTP/1.1 200 OK" has 15 characters. Head() is used because an accepted stream would not
        // end while the log runs.
        again.status = next.Head().substr(0, 15);
        if (again.status == "HTTP/1.1 200 OK") {
            break;
        }
        std::this_thread::sleep_for(milliseconds(100));
    }
    EXPECT_EQ(again.status, "HTTP/1.1 200 OK");
    // Ctrl-C ends a log without a count well, its page with it.
    ASSERT_TRUE(log.Process().WaitUntilBlocking(SIGINT, kLimit));
    // 31 event streams are still open at this point, and they must not keep the tool from ending.
    log.Process().Interrupt();
    EXPECT_EQ(log.Process().WaitForExit(kLimit), 0);
}

// The gaps between consecutive readings' starts, in milliseconds.
std::vector<int64_t> Gaps(const std::vector<LoggedReading>& rows, std::size_t from,
                          std::size_t to) {
    std::vector<int64_t> gaps;
    // Covers rows `from` up to but not including `to`, so n rows give n - 1 gaps: starts at 0, 2
    // and 5 ms give 2 and 3. The gap that leads into row `from` is left out.
    for (std::size_t i = from + 1; i < to; ++i) {
        gaps.push_back((rows[i].elapsed - rows[i - 1].elapsed).count());
    }
    return gaps;
}

TEST(AcqhostHttpTest, ClientsThatNeverReadDoNotHoldTheReadingsUp) {
    const ScratchDirectory scratch;
    BalanceSimProcess balance({"--drift", "1"});
    const fs::path csv = scratch.Path() / "mass.csv";
    // 1500 readings at 2 ms take at least about 3 s, so each half is long enough to show a delay.
    constexpr std::size_t kHalf = 1500;
    LiveLog log(balance, {"--count", std::to_string(2 * kHalf), "--interval", "0.002", "--csv",
                          csv.string(), "--quiet"});
    ASSERT_NE(log.Port(), 0) << log.Process().ErrorSoFar();
    Connection reader(log.Port());
    ASSERT_TRUE(reader.Send(Request("GET", "/events", log.Port())));
    // Marks the middle of the run: the stuck clients below connect only after these events have
    // come, so the first half of the rows is without them.
    ReadEvents(reader, kHalf);
    // Each asks for the readings so far, far more than its socket takes, and never reads.
    std::vector<Connection> stuck;
    for (int i = 0; i < 8; ++i) {
        stuck.emplace_back(log.Port(), 1024);
        ASSERT_TRUE(stuck.back().Send(Request("GET", "/events", log.Port())));
    }
    // The stuck connections stay open through this read and the wait for the exit, so they must
    // not hold up the end of the log either.
    const std::vector<std::string> events = EventsIn(reader.ReadAll());
    const test::ProcessRun run = log.Process().Finish(kLimit);
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    const std::vector<LoggedReading> rows = ReadCsvLog(csv);
    ASSERT_EQ(rows.size(), 2 * kHalf);
    // The client that does read loses no event because of the others.
    EXPECT_EQ(events.size(), rows.size());
    // In the same run, the readings keep their pace once the stuck clients are there: a
    // reading that waited on one would wait for its write to time out, seconds.
    const std::vector<int64_t> before = Gaps(rows, 0, kHalf);
    const std::vector<int64_t> after = Gaps(rows, kHalf, rows.size());
    const int64_t longest_before = *std::max_element(before.begin(), before.end());
    const int64_t longest_after = *std::max_element(after.begin(), after.end());
    // The bound moves with the first half, so a slow machine does not fail the test by itself.
    // With a longest gap of 40 ms before, one of 540 ms after fails.
    EXPECT_LT(longest_after, longest_before + 500)
        << "longest gap before " << longest_before << " ms, after " << longest_after << " ms";
}

TEST(AcqhostHttpTest, APortInUseEndsTheStartBeforeAnyReadingOrFile) {
    const ScratchDirectory scratch;
    BalanceSimProcess balance({});
    const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in `address` is still 0, so the system picks a free one, and getsockname() below
    // tells which. The port is then known to be taken, whatever else runs on the machine.
    ASSERT_EQ(bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    socklen_t length = sizeof(address);
    getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string port = std::to_string(ntohs(address.sin_port));
    const fs::path csv = scratch.Path() / "mass.csv";

    const test::ProcessRun run =
        test::RunAcqhost({kLibrary, "log", "--count", "3", "--csv", csv.string(), "--http", port},
                         {Com1(balance.DevicePath())});
    // Closed only after the run, as the port has to be in use while the tool starts.
    close(holder);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.standard_error, "acqhost: cannot serve the page at http://127.0.0.1:" + port +
                                      "/: the port is in use by another program; give another "
                                      "with --http\n");
    EXPECT_EQ(run.standard_output, "");
    // Together with the empty output, this shows that the port is tried before the CSV file is
    // created.
    EXPECT_FALSE(fs::exists(csv));
}

TEST(AcqhostHttpTest, ReadRefusesTheLivePage) {
    const test::ProcessRun run = test::RunAcqhost({kLibrary, "read", "--http", "8080"});
    // 2 is the exit code for wrong usage here, unlike the 1 for a port in use. No device is given,
    // so the option is refused without one.
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_THAT(run.standard_error, HasSubstr("--http is an option of log, not of read"));
}

}  // namespace
}  // namespace pesecom
