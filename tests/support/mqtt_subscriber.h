// A test's MQTT subscriber on libmosquitto: subscribes at QoS 1 on every connection it
// makes, and keeps every message it receives, in order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace pesecom::test {

struct ReceivedMessage {
    std::string topic;
    std::string payload;
    bool retained = false;
};

class MqttSubscriber {
  public:
    // Connects to the broker on 127.0.0.1 at `port` (with TLS when `ca_file` is given)
    // and waits, 10 s at most, until `filter` is subscribed. Throws std::runtime_error
    // when it cannot.
    MqttSubscriber(uint16_t port, const std::string& filter,
                   const std::filesystem::path& ca_file = {});
    ~MqttSubscriber();
    MqttSubscriber(const MqttSubscriber&) = delete;
    MqttSubscriber& operator=(const MqttSubscriber&) = delete;

    // Waits until `done` holds for the messages so far; false when `limit` passed first.
    bool WaitFor(const std::function<bool(const std::vector<ReceivedMessage>&)>& done,
                 std::chrono::milliseconds limit);

    [[nodiscard]] std::vector<ReceivedMessage> Messages() const;
    // The payloads received on `topic`, in order.
    [[nodiscard]] std::vector<std::string> Payloads(const std::string& topic) const;

  private:
    static void OnConnect(mosquitto* client, void* self, int reason);
    static void OnSubscribe(mosquitto* client, void* self, int mid, int count, const int* granted);
    static void OnMessage(mosquitto* client, void* self, const mosquitto_message* message);

    std::string filter_;
    mosquitto* client_ = nullptr;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool subscribed_ = false;
    std::vector<ReceivedMessage> messages_;
};

// The "seq" of a reading's message; 0 when it has none.
uint64_t SeqOf(const std::string& payload);
// The seqs of `payloads`, in their order.
std::vector<uint64_t> SeqsOf(const std::vector<std::string>& payloads);

}  // namespace pesecom::test
