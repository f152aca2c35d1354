/*
 * Collects MQTT messages on libmosquitto's own thread and hands them to the test's thread. The
 * constructor connects, starts that thread and waits until the broker has answered the
 * subscription; OnConnect() sends the subscription, OnSubscribe() reports the answer and
 * OnMessage() stores what arrives. mutex_ guards subscribed_ and messages_, and changed_ wakes the
 * waiting side after a change to either. SeqOf() and SeqsOf() pick sequence numbers out of the
 * collected payloads.
 */
#include "tests/support/mqtt_subscriber.h"

#include <mosquitto.h>

#include <regex>
#include <stdexcept>

namespace pesecom::test {

namespace {

constexpr int kQos = 1;
constexpr int kKeepAliveSeconds = 10;
constexpr std::chrono::seconds kSubscribeLimit{10};

}  // namespace

MqttSubscriber::MqttSubscriber(uint16_t port, const std::string& filter,
                               const std::filesystem::path& ca_file)
    : filter_(filter) {
    mosquitto_lib_init();
    // What a failed start leaves behind is let go before the failure is thrown.
    const auto give_up = [this](const std::string& why, bool looping) {
        if (looping) {
            mosquitto_loop_stop(client_, true);
        }
        mosquitto_destroy(client_);
        mosquitto_lib_cleanup();
        throw std::runtime_error(why);
    };
    // A null id lets the library make one up, which it allows only with a clean session (true).
    // `this` comes back as `self` in the callbacks.
    client_ = mosquitto_new(nullptr, true, this);
    if (client_ == nullptr) {
        mosquitto_lib_cleanup();
        throw std::runtime_error("cannot make an MQTT client");
    }
    // The callbacks are set before the thread starts, so that no early answer is missed.
    mosquitto_connect_callback_set(client_, OnConnect);
    mosquitto_subscribe_callback_set(client_, OnSubscribe);
    mosquitto_message_callback_set(client_, OnMessage);
    // After a broker restart it connects again within a second, and subscribes anew.
    mosquitto_reconnect_delay_set(client_, 1, 1, false);
    if (!ca_file.empty() && mosquitto_tls_set(client_, ca_file.c_str(), nullptr, nullptr, nullptr,
                                              nullptr) != MOSQ_ERR_SUCCESS) {
        give_up("cannot use the CA file " + ca_file.string(), false);
    }
    if (mosquitto_connect(client_, "127.0.0.1", port, kKeepAliveSeconds) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(client_) != MOSQ_ERR_SUCCESS) {
        give_up("the subscriber cannot connect to port " + std::to_string(port), false);
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked before waiting, so an answer that came before this line counts too.
    if (!changed_.wait_for(lock, kSubscribeLimit, [this] { return subscribed_; })) {
        // Stopping the loop joins its thread, which may be waiting for mutex_ in a callback;
        // keeping the lock would block both for good.
        lock.unlock();
        give_up("the subscriber was not subscribed within 10 s", true);
    }
}

MqttSubscriber::~MqttSubscriber() {
    mosquitto_disconnect(client_);
    // The thread has to end before the client and the members its callbacks use are gone.
    mosquitto_loop_stop(client_, true);
    mosquitto_destroy(client_);
    mosquitto_lib_cleanup();
}

bool MqttSubscriber::WaitFor(const std::function<bool(const std::vector<ReceivedMessage>&)>& done,
                             std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    // `done` runs with mutex_ held, so it must not call Messages() or Payloads() on this
    // subscriber: the mutex is not recursive.
    return changed_.wait_for(lock, limit, [&] { return done(messages_); });
}

std::vector<ReceivedMessage> MqttSubscriber::Messages() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

std::vector<std::string> MqttSubscriber::Payloads(const std::string& topic) const {
    std::vector<std::string> payloads;
    // Works on a copy, so the lock is not held while comparing.
    for (const ReceivedMessage& message : Messages()) {
        if (message.topic == topic) {
            payloads.push_back(message.payload);
        }
    }
    return payloads;
}

// Subscribing here and not in the constructor is what renews the subscription after a reconnect,
// since a clean session keeps none.
void MqttSubscriber::OnConnect(mosquitto* client, void* self, int reason) {
    if (reason == 0) {
        mosquitto_subscribe(client, nullptr, static_cast<MqttSubscriber*>(self)->filter_.c_str(),
                            kQos);
    }
}

void MqttSubscriber::OnSubscribe(mosquitto* /*client*/, void* self, int /*mid*/, int /*count*/,
                                 const int* /*granted*/) {
    auto& subscriber = *static_cast<MqttSubscriber*>(self);
    {
        const std::lock_guard<std::mutex> lock(subscriber.mutex_);
        subscriber.subscribed_ = true;
    }
    subscriber.changed_.notify_all();
}

void MqttSubscriber::OnMessage(mosquitto* /*client*/, void* self,
                               const mosquitto_message* message) {
    auto& subscriber = *static_cast<MqttSubscriber*>(self);
    {
        const std::lock_guard<std::mutex> lock(subscriber.mutex_);
        // Everything is copied, because the library frees the message after the callback. The
        // payload is taken by its length, as it need not end in a zero byte.
        subscriber.messages_.push_back(
            ReceivedMessage{message->topic,
                            std::string(static_cast<const char*>(message->payload),
                                        static_cast<std::size_t>(message->payloadlen)),
                            message->retain});
    }
    subscriber.changed_.notify_all();
}

// {"seq":42} gives 42. The pattern allows no space after the colon, and a number beyond 64 bits
// makes stoull throw.
uint64_t SeqOf(const std::string& payload) {
    static const std::regex seq("\"seq\":([0-9]+)");
    std::smatch match;
    return std::regex_search(payload, match, seq) ? std::stoull(match[1]) : 0;
}

std::vector<uint64_t> SeqsOf(const std::vector<std::string>& payloads) {
    std::vector<uint64_t> seqs;
    seqs.reserve(payloads.size());
    for (const std::string& payload : payloads) {
        seqs.push_back(SeqOf(payload));
    }
    return seqs;
}

}  // namespace pesecom::test
