/*
 * Publishes readings to an MQTT broker from a network thread of its own and keeps trying while the
 * broker is away. Take puts a reading in queue_ and wakes the thread, where Run alternates between
 * Attempt, which opens a connection, and Serve, which hands readings to libmosquitto and drives
 * its socket. libmosquitto answers through callbacks on that same thread, which update the queue,
 * the link and the notices under mutex_; Changed then wakes the waits in Start, AwaitAcknowledged
 * and Finish. Start has to set up the client before the thread runs, and the thread has to be
 * joined before the client is destroyed.
 */
#include "tools/acqhost/mqtt/mqtt_publisher.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <netdb.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "tools/acqhost/basics/threads.h"

namespace pesecom::acqhost {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// With QoS 1 libmosquitto calls OnPublish when the broker's acknowledgement arrives. With 0 it
// would do so once the message was sent, and readings would count as acknowledged without an
// answer from the broker.
constexpr int kQos = 1;
// The broker hears from the publisher at least this often, so that it gives the will
// within 15 s of a publisher that has gone silent, and the publisher notices a broker
// that no longer answers within 20 s.
constexpr int kKeepAliveSeconds = 10;
// How long a connection attempt may go without the broker's answer.
constexpr milliseconds kAnswerWait{10000};
// The longest the network thread sleeps with nothing to do: the keep-alive is checked
// once a pass.
constexpr int kPassMilliseconds = 1000;
// How long the goodbye may take to leave once the log has ended.
constexpr milliseconds kGoodbyeWait{1000};
// Readings handed to the connection and not yet acknowledged: libmosquitto keeps them,
// and sends them again, in order, after a reconnection; the rest wait in the queue.
constexpr std::size_t kWindow = 20;
// MQTT 5 reason codes from here up are failures; a lower one other than zero, 0x10 for instance,
// still counts as an acknowledgement in OnPublish.
constexpr int kFirstFailureReason = 0x80;

constexpr std::string_view kOnline = "online";
constexpr std::string_view kOffline = "offline";

// Reconnection after 0.5 s, then twice as long each time, 15 s at most.
milliseconds BackOff(unsigned failures) {
    // After 0, 1, 2, 3 and 4 earlier failures the wait is 0.5, 1, 2, 4 and 8 s; from 5 on it would
    // be 16 s and is cut to 15 s. Capping the exponent also keeps the shift within the width of
    // unsigned, however long the broker stays away.
    constexpr milliseconds kFirst{500};
    constexpr milliseconds kLongest{15000};
    return std::min(kFirst * (1U << std::min(failures, 5U)), kLongest);
}

// A refusal that a broker gives while it is busy or going down, not for who is asking.
bool PassingRefusal(int reason) {
    // OnConnect leaves first_answer_ unset for these, so that Start does not fail; any other
    // refusal as the first answer makes it fail.
    constexpr std::array<int, 4> kPassing{0x88, 0x89, 0x97, 0x9F};
    return std::find(kPassing.begin(), kPassing.end(), reason) != kPassing.end();
}

// What cannot be sent however often it is tried.
bool Unsendable(int error) {
    return error == MOSQ_ERR_PAYLOAD_SIZE || error == MOSQ_ERR_OVERSIZE_PACKET ||
           error == MOSQ_ERR_QOS_NOT_SUPPORTED || error == MOSQ_ERR_MALFORMED_UTF8 ||
           error == MOSQ_ERR_INVAL;
}

int NoPassphrase(char* /*buffer*/, int /*size*/, int /*rwflag*/, void* /*userdata*/) {
    // An encrypted key fails to load, where OpenSSL would ask for its passphrase on the
    // terminal.
    return 0;
}

}  // namespace

// Static, as libmosquitto takes plain function pointers; self is the publisher given to
// mosquitto_new. They run inside libmosquitto's loop functions, so Serve must not hold mutex_
// around those calls: OnConnect and OnPublish lock it themselves, and it is not recursive.
struct MqttPublisher::Callbacks {
    static void OnConnect(mosquitto* client, void* self, int reason, int flags,
                          const mosquitto_property* properties);
    static void OnPublish(mosquitto* client, void* self, int mid, int reason,
                          const mosquitto_property* properties);
    static void OnLog(mosquitto* client, void* self, int level, const char* text);
};

MqttPublisher::MqttPublisher(const MqttSettings& settings, ReadingSource source)
    : url_(settings.url),
      status_topic_(settings.url.topic + std::string(kStatusSuffix)),
      source_(std::move(source)),
      queue_(settings.queue_capacity, kWindow) {}

Outcome<std::unique_ptr<MqttPublisher>> MqttPublisher::Start(const MqttSettings& settings,
                                                             ReadingSource source,
                                                             std::chrono::milliseconds start_wait) {
    // Balanced by mosquitto_lib_cleanup in the destructor, which the early returns below reach
    // too, since publisher already owns the object.
    mosquitto_lib_init();
    std::unique_ptr<MqttPublisher> publisher(new MqttPublisher(settings, std::move(source)));
    Outcome<WakeEvent> wake = MakeWakeEvent("MQTT", true);
    if (!wake.Ok()) {
        return Failure{wake.Reason()};
    }
    publisher->wake_ = std::move(*wake);
    Outcome<WakeEvent> change = MakeWakeEvent("MQTT", true);
    if (!change.Ok()) {
        return Failure{change.Reason()};
    }
    publisher->change_ = std::move(*change);
    // The publisher is on the heap, so the address given here for the callbacks stays valid when
    // the unique_ptr moves to the caller.
    mosquitto* client = mosquitto_new(nullptr, true, publisher.get());
    if (client == nullptr) {
        return SystemFailure("cannot make an MQTT client", errno);
    }
    publisher->client_ = client;
    mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_connect_v5_callback_set(client, Callbacks::OnConnect);
    mosquitto_publish_v5_callback_set(client, Callbacks::OnPublish);
    const std::string& status = publisher->status_topic_;
    // The will travels in the CONNECT packet, so it has to be set before the first attempt.
    int error = mosquitto_will_set(client, status.c_str(), static_cast<int>(kOffline.size()),
                                   kOffline.data(), kQos, true);
    if (error == MOSQ_ERR_SUCCESS && settings.user) {
        error = mosquitto_username_pw_set(client, settings.user->c_str(),
                                          settings.password ? settings.password->c_str() : nullptr);
    }
    if (error != MOSQ_ERR_SUCCESS) {
        return Failure{std::string("cannot set up the MQTT client: ") + mosquitto_strerror(error)};
    }
    if (settings.url.tls) {
        // OpenSSL's reasons come through the log only.
        mosquitto_log_callback_set(client, Callbacks::OnLog);
        const auto file = [](const std::string& path) {
            return path.empty() ? nullptr : path.c_str();
        };
        if (settings.ca_file.empty()) {
            mosquitto_int_option(client, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        }
        // mosquitto_tls_set wants a CA file or directory even when it is called for the client
        // certificate alone, hence the directory when ca_file is empty. With neither file given
        // the call is skipped, and error still holds the success from above.
        if (!settings.ca_file.empty() || !settings.cert_file.empty()) {
            error =
                mosquitto_tls_set(client, file(settings.ca_file),
                                  settings.ca_file.empty() ? "/etc/ssl/certs" : nullptr,
                                  file(settings.cert_file), file(settings.key_file), NoPassphrase);
        }
        if (error != MOSQ_ERR_SUCCESS) {
            return Failure{std::string("cannot use the TLS files: ") + mosquitto_strerror(error)};
        }
    }

    // What the network thread reads without the lock, such as client_, url_ and the wake events,
    // is in place by now; starting it earlier would be a data race.
    Outcome<std::thread> thread = StartThread("MQTT", [raw = publisher.get()] { raw->Run(); });
    if (!thread.Ok()) {
        return Failure{thread.Reason()};
    }
    publisher->thread_ = std::move(*thread);

    std::unique_lock<std::mutex> lock(publisher->mutex_);
    // A passing refusal leaves the answer at None, so the wait goes on until ConnectionEnded marks
    // the attempt Unreachable or the time runs out.
    publisher->changed_.wait_for(
        lock, start_wait, [&publisher] { return publisher->first_answer_ != FirstAnswer::None; });
    const std::string broker = BrokerText(publisher->url_);
    // Returning a Failure destroys the publisher. lock was declared after it and so releases
    // mutex_ first; the destructor locks that mutex to set stopping_ and would otherwise deadlock.
    switch (publisher->first_answer_) {
        case FirstAnswer::Refused:
            return Failure{"the broker at " + broker +
                           " refused the connection: " + publisher->first_reason_ +
                           (settings.user ? "" : " (it may want --mqtt-user and a password)")};
        case FirstAnswer::TlsFailed:
            return Failure{"TLS with the broker at " + broker +
                           " failed: " + publisher->first_reason_};
        case FirstAnswer::None:
            publisher->notices_.push_back(
                "the broker at " + broker + " has not answered yet: readings are kept, " +
                std::to_string(settings.queue_capacity) + " at most, and sent once it does");
            // Keeps ConnectionEnded from announcing the same absence again, and makes OnConnect
            // say when the broker is reached at last.
            publisher->away_said_ = true;
            break;
        case FirstAnswer::Connected:
        case FirstAnswer::Unreachable:
            break;
    }
    lock.unlock();
    return publisher;
}

MqttPublisher::~MqttPublisher() {
    // Not joinable when Finish has joined it already or Start failed before making it. The join
    // comes before mosquitto_destroy because the thread uses the client until it returns.
    if (thread_.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        Wake();
        thread_.join();
    }
    if (client_ != nullptr) {
        mosquitto_destroy(client_);
    }
    mosquitto_lib_cleanup();
}

void MqttPublisher::Take(const LoggedReading& reading) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!first_elapsed_) {
            first_elapsed_ = reading.elapsed;
        }
        // Push has to stand first: with the operands the other way round, nothing more would be
        // queued once full_said_ is set. The notice comes once until OnConnect clears the flag.
        if (queue_.Push(reading) && !full_said_) {
            Notice("the MQTT queue is full (" + Counted(queue_.Queued(), "reading", "readings") +
                   "): the oldest are dropped to make way for new ones");
            full_said_ = true;
        }
    }
    // Comes after the push, so that a network thread woken by it finds the reading on its next
    // HandOver.
    Wake();
}

std::vector<std::string> MqttPublisher::TakeNotices() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(notices_, {});
}

PublishTally MqttPublisher::Tally() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return queue_.Tally();
}

std::size_t MqttPublisher::Queued() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return queue_.Queued();
}

BrokerLink MqttPublisher::Link() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return link_;
}

bool MqttPublisher::AwaitAcknowledged(std::chrono::microseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, wait, [this] { return queue_.Queued() == 0; });
}

std::size_t MqttPublisher::Finish(std::chrono::microseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, wait, [this] { return queue_.Queued() == 0; });
    stopping_ = true;
    const std::size_t left = queue_.Queued();
    lock.unlock();
    Wake();
    // Finish may run only once: a second call would join a thread that is no longer joinable,
    // which throws std::system_error.
    thread_.join();
    return left;
}

// Each round looks at stopping_ first, then waits for the next attempt, makes it, or serves the
// open connection for one pass. The sleeps last a second at most and Wake cuts them short, so a
// stop is noticed soon.
void MqttPublisher::Run() {
    bool open = false;
    bool first = true;
    Clock::time_point next_attempt = Clock::now();
    while (true) {
        bool stopping = false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping = stopping_;
        }
        if (stopping) {
            if (open && Link() == BrokerLink::Connected) {
                SayOffline();
            }
            return;
        }
        if (!open) {
            if (Clock::now() < next_attempt) {
                WaitForWake(next_attempt);
                continue;
            }
            open = Attempt(first);
            first = false;
        } else {
            open = Serve();
        }
        if (!open) {
            // Reached both by an attempt that failed at once and by a connection that ended.
            // OnConnect resets failures_, so the first attempt after a working connection comes
            // 0.5 s later, the next after 1 s.
            next_attempt = Clock::now() + BackOff(failures_++);
        }
    }
}

bool MqttPublisher::Attempt(bool first) {
    // An answered_ left from the attempt before would switch off the time limit in Serve, and an
    // old refused_ would silence the notice in ConnectionEnded.
    answered_ = false;
    refused_ = false;
    last_tls_error_.clear();
    attempt_started_ = Clock::now();
    errno = 0;
    // The first call gives libmosquitto the host, port and keep-alive, which the reconnection uses
    // again. Success means only that the attempt is under way; the broker's answer comes to
    // OnConnect during a later Serve.
    const int error =
        first ? mosquitto_connect_async(client_, url_.host.c_str(), url_.port, kKeepAliveSeconds)
              : mosquitto_reconnect_async(client_);
    const int saved_errno = errno;
    if (error != MOSQ_ERR_SUCCESS) {
        ConnectionEnded(error, saved_errno);
        return false;
    }
    return true;
}

bool MqttPublisher::Serve() {
    // Done before the poll, so that messages libmosquitto could not send at once already show in
    // mosquitto_want_write below.
    HandOver();
    const int socket = mosquitto_socket(client_);
    if (socket < 0) {
        ConnectionEnded(MOSQ_ERR_NO_CONN, 0);
        return false;
    }
    const auto events = static_cast<short>(POLLIN | (mosquitto_want_write(client_) ? POLLOUT : 0));
    std::array<pollfd, 2> fds{pollfd{socket, events, 0}, pollfd{wake_->Descriptor(), POLLIN, 0}};
    // The result is not needed: on a timeout revents stay zero, and the pass goes on to
    // mosquitto_loop_misc, which checks the keep-alive.
    poll(fds.data(), fds.size(), kPassMilliseconds);
    if ((fds[1].revents & POLLIN) != 0) {
        TakeWake();
    }
    errno = 0;
    int error = MOSQ_ERR_SUCCESS;
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        error = mosquitto_loop_read(client_, 1);
    }
    if (error == MOSQ_ERR_SUCCESS && mosquitto_want_write(client_)) {
        error = mosquitto_loop_write(client_, 1);
    }
    if (error == MOSQ_ERR_SUCCESS) {
        error = mosquitto_loop_misc(client_);
    }
    const int saved_errno = errno;
    // Applies until OnConnect has run for this attempt; after that the keep-alive check is what
    // notices a silent broker.
    if (error == MOSQ_ERR_SUCCESS && !answered_ && Clock::now() - attempt_started_ > kAnswerWait) {
        error = MOSQ_ERR_TIMEOUT;
    }
    if (error != MOSQ_ERR_SUCCESS) {
        ConnectionEnded(error, saved_errno);
        return false;
    }
    return true;
}

// Moves readings to libmosquitto until NextToHand has none to give or the link is down. mutex_ is
// held for the queue only, not while the message is built and published, so Take does not wait for
// libmosquitto.
void MqttPublisher::HandOver() {
    while (true) {
        std::optional<QueuedReading> next;
        milliseconds first_elapsed{0};
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (link_ != BrokerLink::Connected) {
                return;
            }
            next = queue_.NextToHand();
            if (!next) {
                return;
            }
            first_elapsed = first_elapsed_.value_or(milliseconds(0));
        }
        const std::string message = ReadingMessage(*next, first_elapsed, source_);
        int mid = 0;
        // Past its checks, libmosquitto keeps the message whatever comes: disconnected it
        // says so with MOSQ_ERR_NO_CONN, and a send that fails on a connection just lost
        // gives that error; either way it sends the message once connected again, so
        // the reading is handed over, not published anew.
        const int error =
            mosquitto_publish(client_, &mid, url_.topic.c_str(), static_cast<int>(message.size()),
                              message.data(), kQos, false);
        const std::lock_guard<std::mutex> lock(mutex_);
        if (Unsendable(error)) {
            queue_.Unsendable(next->seq);
            if (!reading_refused_said_) {
                Notice("reading " + std::to_string(next->seq) +
                       " cannot be sent to the broker at " + BrokerText(url_) + ": " +
                       mosquitto_strerror(error));
                reading_refused_said_ = true;
            }
            Changed();
        } else if (error == MOSQ_ERR_NOMEM || mid == 0) {
            // Not kept: it goes again on a later pass.
            return;
        } else {
            // The mid is recorded in time: the acknowledgement is read by mosquitto_loop_read,
            // which this same thread calls only after HandOver has returned.
            queue_.Handed(next->seq, mid);
        }
    }
}

void MqttPublisher::SayOffline() {
    // The broker publishes the will, "offline", itself: a message of our own could wait
    // behind readings still unacknowledged, once the broker's receive maximum is taken,
    // and a plain disconnect would then drop the will and leave "online" retained.
    mosquitto_disconnect_v5(client_, MQTT_RC_DISCONNECT_WITH_WILL_MSG, nullptr);
    const Clock::time_point deadline = Clock::now() + kGoodbyeWait;
    // Gives the disconnect about a second to leave the socket; on an error the thread simply ends
    // without it.
    while (mosquitto_want_write(client_) && Clock::now() < deadline) {
        pollfd fd{mosquitto_socket(client_), POLLOUT, 0};
        if (fd.fd < 0 || poll(&fd, 1, kPassMilliseconds) < 0 ||
            mosquitto_loop_write(client_, 1) != MOSQ_ERR_SUCCESS) {
            return;
        }
    }
}

void MqttPublisher::ConnectionEnded(int error, int saved_errno) {
    const std::string reason = ErrorText(error, saved_errno);
    const bool tls = error == MOSQ_ERR_TLS || error == MOSQ_ERR_TLS_HANDSHAKE;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (first_answer_ == FirstAnswer::None) {
            first_answer_ = tls ? FirstAnswer::TlsFailed : FirstAnswer::Unreachable;
            first_reason_ = reason;
        }
        const bool was_connected = link_ == BrokerLink::Connected;
        link_ = BrokerLink::Away;
        // One notice for an absence, however many attempts fail during it. After a refusal
        // OnConnect has already had its say, and the end of that connection adds nothing.
        if (!away_said_ && !refused_) {
            const std::string kept =
                "readings are kept, " + std::to_string(queue_.Capacity()) + " at most, and sent";
            Notice(was_connected ? "lost the broker at " + BrokerText(url_) + " (" + reason +
                                       "): " + kept + " once it is back"
                                 : "cannot reach the broker at " + BrokerText(url_) + ": " +
                                       reason + "; " + kept + " once it answers");
            away_said_ = true;
        }
    }
    Changed();
}

// The caller saves errno right after the failing call, since later calls may change it. For
// MOSQ_ERR_EAI it holds a getaddrinfo code, not a system error number, hence gai_strerror.
std::string MqttPublisher::ErrorText(int error, int saved_errno) const {
    switch (error) {
        case MOSQ_ERR_ERRNO:
            return saved_errno != 0 ? std::strerror(saved_errno) : "a system call failed";
        case MOSQ_ERR_EAI:
            return "cannot look up " + url_.host + ": " + gai_strerror(saved_errno);
        case MOSQ_ERR_TLS:
        case MOSQ_ERR_TLS_HANDSHAKE:
            return last_tls_error_.empty() ? std::string(mosquitto_strerror(error))
                                           : last_tls_error_;
        case MOSQ_ERR_CONN_LOST:
            return "the connection was lost";
        case MOSQ_ERR_KEEPALIVE:
            return "it stopped answering";
        case MOSQ_ERR_TIMEOUT:
            return "no answer to the connection in " + std::to_string(kAnswerWait.count() / 1000) +
                   " s";
        default:
            return mosquitto_strerror(error);
    }
}

void MqttPublisher::Wake() const {
    wake_->Wake();
}

// HandOver calls this with mutex_ held, the others after releasing it; notify_all allows both. The
// change itself must be written under mutex_ beforehand, or a waiter could miss it and sleep on.
void MqttPublisher::Changed() {
    changed_.notify_all();
    change_->Wake();
}

void MqttPublisher::TakeChange() const {
    change_->Take();
}

void MqttPublisher::WaitForWake(Clock::time_point until) const {
    // Clamped to 0 for a time already past and to 1000 ms for a distant one: with 3400 ms left it
    // sleeps 1000 ms, and Run comes back for the rest.
    const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now()).count();
    pollfd fd{wake_->Descriptor(), POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(std::clamp<int64_t>(left, 0, kPassMilliseconds))) > 0) {
        // Left untaken, the event would stay readable and Run would spin until the next attempt.
        TakeWake();
    }
}

void MqttPublisher::TakeWake() const {
    wake_->Take();
}

// The caller must hold mutex_, as both Take and the network thread add notices.
void MqttPublisher::Notice(std::string text) {
    notices_.push_back(std::move(text));
}

void MqttPublisher::Callbacks::OnConnect(mosquitto* client, void* self, int reason, int /*flags*/,
                                         const mosquitto_property* /*properties*/) {
    auto& publisher = *static_cast<MqttPublisher*>(self);
    publisher.answered_ = true;
    const std::string broker = BrokerText(publisher.url_);
    {
        const std::lock_guard<std::mutex> lock(publisher.mutex_);
        if (reason == 0) {
            publisher.link_ = BrokerLink::Connected;
            publisher.failures_ = 0;
            if (publisher.first_answer_ == FirstAnswer::None) {
                publisher.first_answer_ = FirstAnswer::Connected;
            }
            // A prompt first connection says nothing; this notice answers an earlier one that the
            // broker was away or refused.
            if (publisher.away_said_ || publisher.connection_refused_said_) {
                publisher.Notice("connected to the broker at " + broker + ": sending the " +
                                 Counted(publisher.queue_.Queued(), "reading", "readings") +
                                 " kept meanwhile");
            }
            publisher.away_said_ = false;
            publisher.connection_refused_said_ = false;
            publisher.full_said_ = false;
        } else {
            publisher.refused_ = true;
            const std::string why = mosquitto_reason_string(reason);
            if (publisher.first_answer_ == FirstAnswer::None && !PassingRefusal(reason)) {
                publisher.first_answer_ = FirstAnswer::Refused;
                publisher.first_reason_ = why;
            }
            if (!publisher.connection_refused_said_) {
                publisher.Notice("the broker at " + broker + " refused the connection: " + why +
                                 "; readings are kept and it is tried again");
                publisher.connection_refused_said_ = true;
            }
            publisher.link_ = BrokerLink::Away;
        }
    }
    publisher.Changed();
    // This runs inside mosquitto_loop_read, and HandOver not before the next pass, so "online" is
    // given to libmosquitto ahead of any reading newly handed over on this connection.
    if (reason == 0) {
        // Retained, so that a subscriber that comes later learns it at once; the will
        // says "offline" when the connection goes without a goodbye.
        mosquitto_publish(client, nullptr, publisher.status_topic_.c_str(),
                          static_cast<int>(kOnline.size()), kOnline.data(), kQos, true);
    }
}

void MqttPublisher::Callbacks::OnPublish(mosquitto* /*client*/, void* self, int mid, int reason,
                                         const mosquitto_property* /*properties*/) {
    auto& publisher = *static_cast<MqttPublisher*>(self);
    const bool refused = reason >= kFirstFailureReason;
    {
        const std::lock_guard<std::mutex> lock(publisher.mutex_);
        // The acknowledgement of the "online" message comes here as well, under a mid that was
        // never passed to Handed, so seq has to be checked before it is used.
        const std::optional<uint64_t> seq = publisher.queue_.Answered(mid, refused);
        if (seq && refused && !publisher.reading_refused_said_) {
            publisher.Notice("the broker at " + BrokerText(publisher.url_) + " refused reading " +
                             std::to_string(*seq) + ": " + mosquitto_reason_string(reason));
            publisher.reading_refused_said_ = true;
        }
    }
    publisher.Changed();
}

void MqttPublisher::Callbacks::OnLog(mosquitto* /*client*/, void* self, int level,
                                     const char* text) {
    const std::string_view line(text != nullptr ? text : "");
    if ((level & MOSQ_LOG_ERR) == 0 || !line.starts_with("OpenSSL Error")) {
        return;
    }
    // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed"
    static_cast<MqttPublisher*>(self)->last_tls_error_ =
        std::string(line.substr(line.find_last_of(':') + 1));
}

}  // namespace pesecom::acqhost
