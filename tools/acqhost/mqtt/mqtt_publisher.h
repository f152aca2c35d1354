// A log's readings published to an MQTT broker through libmosquitto, one QoS 1 message
// each, none lost while the broker is away: they wait in memory, oldest first, and go
// out in order once it is back. The connection lives on a thread of its own, the only
// one that calls libmosquitto once the publisher has started, so that a slow or dead
// broker never holds up a reading; the thread that takes the readings only queues them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host_side/wake_event.h"
#include "tools/acqhost/basics/outcome.h"
#include "tools/acqhost/log/log_output.h"
#include "tools/acqhost/mqtt/mqtt_options.h"
#include "tools/acqhost/mqtt/mqtt_url.h"
#include "tools/acqhost/mqtt/publish_queue.h"
#include "tools/acqhost/mqtt/reading_message.h"

struct mosquitto;

namespace pesecom::acqhost {

struct MqttSettings {
    MqttUrl url;
    // For mqtts: the CA certificates to trust (empty: the system's), and the client's
    // certificate and key (both empty: none).
    std::string ca_file;
    std::string cert_file;
    std::string key_file;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::size_t queue_capacity = kDefaultMqttQueue;
};

// How the connection stands.
enum class BrokerLink : uint8_t { Connecting, Connected, Away };

class MqttPublisher {
  public:
    // Starts the connection and waits up to `start_wait` for the broker's first answer.
    // A refused login or a failed TLS handshake (a certificate that does not verify) is
    // the failure; a broker that cannot be reached, or has not answered yet, is not: its
    // readings wait, and the reason is among the first notices.
    static Outcome<std::unique_ptr<MqttPublisher>> Start(const MqttSettings& settings,
                                                         ReadingSource source,
                                                         std::chrono::milliseconds start_wait);
    // Ends the connection at once, if Finish has not.
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Queues the reading; never waits for the network.
    void Take(const LoggedReading& reading);

    // What happened to the connection since the last call, each as a sentence for the
    // user ("lost the broker at ...", "connected to the broker at ...: sending ...").
    std::vector<std::string> TakeNotices();

    [[nodiscard]] PublishTally Tally() const;
    [[nodiscard]] std::size_t Queued() const;
    [[nodiscard]] BrokerLink Link() const;

    // Readable once the connection has answered since the last TakeChange: a reading
    // acknowledged or refused, the broker reached or lost, a notice to give.
    [[nodiscard]] int ChangeDescriptor() const { return change_->Descriptor(); }
    void TakeChange() const;

    // Waits up to `wait` for the broker to acknowledge every reading queued; true once
    // it has.
    bool AwaitAcknowledged(std::chrono::microseconds wait);

    // Waits up to `wait` for the broker to acknowledge every reading queued, then says
    // "offline" on the status topic and disconnects. Returns the readings never
    // acknowledged.
    std::size_t Finish(std::chrono::microseconds wait);

  private:
    MqttPublisher(const MqttSettings& settings, ReadingSource source);

    // What the connection's first attempt came to.
    enum class FirstAnswer : uint8_t { None, Connected, Refused, TlsFailed, Unreachable };

    void Run();
    // Starts a connection attempt; false when it failed at once.
    bool Attempt(bool first);
    // One pass over the open connection: hands over what waits, then reads and writes
    // what the socket is ready for. False once the connection has ended.
    bool Serve();
    void HandOver();
    void SayOffline();
    void ConnectionEnded(int error, int saved_errno);
    [[nodiscard]] std::string ErrorText(int error, int saved_errno) const;
    void Wake() const;
    // Wakes the waits on `changed_` and the reader of the change descriptor.
    void Changed();
    void WaitForWake(std::chrono::steady_clock::time_point until) const;
    // Empties the wake-up counter once it has been seen ready.
    void TakeWake() const;
    void Notice(std::string text);

    // libmosquitto's callbacks, which it calls on the network thread.
    struct Callbacks;

    MqttUrl url_;
    std::string status_topic_;
    ReadingSource source_;
    mosquitto* client_ = nullptr;
    std::optional<WakeEvent> wake_;    // what the network thread waits on beside its socket
    std::optional<WakeEvent> change_;  // what the network thread makes readable on a change

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    PublishQueue queue_;
    std::optional<std::chrono::milliseconds> first_elapsed_;
    BrokerLink link_ = BrokerLink::Connecting;
    FirstAnswer first_answer_ = FirstAnswer::None;
    std::string first_reason_;
    // What has been said since the last connection: the broker away, or refusing it;
    // the queue full. And, once a run, a reading the broker would not take.
    bool away_said_ = false;
    bool connection_refused_said_ = false;
    bool full_said_ = false;
    bool reading_refused_said_ = false;
    bool stopping_ = false;
    std::vector<std::string> notices_;

    // The network thread's own.
    std::string last_tls_error_;
    std::chrono::steady_clock::time_point attempt_started_;
    bool answered_ = false;  // the broker has answered this attempt's CONNECT
    bool refused_ = false;   // and refused it
    unsigned failures_ = 0;  // attempts failed in a row, for the back-off

    std::thread thread_;
};

}  // namespace pesecom::acqhost
