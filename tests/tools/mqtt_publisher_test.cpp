// The publisher in-process against a broker of the test's own: readings taken on one
// thread while the network thread sends them and takes the broker's answers. Run under
// ThreadSanitizer too (Threads in its name).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/mosquitto_broker.h"
#include "tests/support/mqtt_subscriber.h"
#include "tests/support/scratch_directory.h"
#include "tools/acqhost/mqtt/mqtt_publisher.h"

namespace pesecom::acqhost {
namespace {

using std::chrono::milliseconds;
using test::MosquittoBroker;
using test::MqttSubscriber;
using test::ReceivedMessage;

const std::string kTopic = "lab/balance1";
constexpr auto kLimit = std::chrono::seconds(30);

std::unique_ptr<MqttPublisher> Connected(const MosquittoBroker& broker, std::size_t capacity) {
    MqttSettings settings;
    settings.url = MqttUrl{false, "127.0.0.1", broker.Port(), kTopic};
    settings.queue_capacity = capacity;
    Outcome<std::unique_ptr<MqttPublisher>> started =
        MqttPublisher::Start(settings, ReadingSource{"pesecom1", "/dev/null"}, kLimit);
    if (!started.Ok()) {
        ADD_FAILURE() << started.Reason();
        return nullptr;
    }
    return std::move(*started);
}

LoggedReading Reading(int i) {
    return LoggedReading{"2026-12-22T15:04:05.123+01:00", milliseconds(i), 100.0 + i, false, {}};
}

TEST(MqttPublisherThreadsTest, ReadingsTakenFasterThanTheyAreAcknowledgedAllArriveInOrder) {
    const ScratchDirectory scratch;
    MosquittoBroker broker(scratch.Path());
    MqttSubscriber subscriber(broker.Port(), kTopic);
    std::unique_ptr<MqttPublisher> publisher = Connected(broker, 100000);
    ASSERT_TRUE(publisher);
    constexpr int kReadings = 2000;
    // Far more than the window at once: the rest wait in the queue, and go out as the
    // broker answers, on the other thread, while this one still takes readings.
    for (int i = 0; i < kReadings; ++i) {
        publisher->Take(Reading(i));
        if (i % 100 == 0) {
            EXPECT_TRUE(publisher->TakeNotices().empty());
            static_cast<void>(publisher->Tally());
        }
    }
    EXPECT_EQ(publisher->Finish(kLimit), 0U);
    const PublishTally tally = publisher->Tally();
    EXPECT_EQ(tally.taken, static_cast<uint64_t>(kReadings));
    EXPECT_EQ(tally.acknowledged, static_cast<uint64_t>(kReadings));
    ASSERT_TRUE(subscriber.WaitFor(
        [](const std::vector<ReceivedMessage>& messages) {
            return messages.size() >= static_cast<std::size_t>(kReadings);
        },
        kLimit));
    const std::vector<uint64_t> seqs = test::SeqsOf(subscriber.Payloads(kTopic));
    ASSERT_EQ(seqs.size(), static_cast<std::size_t>(kReadings));
    for (std::size_t i = 0; i < seqs.size(); ++i) {
        ASSERT_EQ(seqs[i], i + 1);
    }
}

TEST(MqttPublisherThreadsTest, ABrokerThatComesAndGoesWhileReadingsAreTakenMissesNone) {
    const ScratchDirectory scratch;
    MosquittoBroker broker(scratch.Path());
    std::unique_ptr<MqttPublisher> publisher = Connected(broker, 100000);
    ASSERT_TRUE(publisher);
    std::atomic<bool> taking{true};
    std::atomic<uint64_t> taken{0};
    std::thread readings([&publisher, &taking, &taken] {
        for (int i = 0; taking; ++i) {
            publisher->Take(Reading(i));
            ++taken;
            std::this_thread::sleep_for(milliseconds(2));
        }
    });
    for (int round = 0; round < 2; ++round) {
        broker.Stop();
        // Readings go on being taken while it is away.
        const uint64_t taken_then = taken;
        const auto deadline = std::chrono::steady_clock::now() + kLimit;
        while (taken < taken_then + 20 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(milliseconds(1));
        }
        EXPECT_GE(taken, taken_then + 20) << "readings are taken while the broker is away";
        broker.Start();
    }
    taking = false;
    readings.join();
    EXPECT_EQ(publisher->Finish(kLimit), 0U);
    const PublishTally tally = publisher->Tally();
    EXPECT_EQ(tally.taken, taken);
    EXPECT_EQ(tally.acknowledged, taken);
    EXPECT_EQ(tally.dropped, 0U);
}

}  // namespace
}  // namespace pesecom::acqhost
