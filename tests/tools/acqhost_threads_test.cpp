// acqhost's threads beside the main one: the reading worker's and the MQTT connection's
// fail to start alike, with a reason, when the eventfd that wakes them cannot be made.
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/acqhost/mqtt/mqtt_publisher.h"
#include "tools/acqhost/readings/reading_worker.h"

namespace pesecom::acqhost {
namespace {

// While it lives, this process can open no more file descriptors.
class NoMoreDescriptors {
  public:
    NoMoreDescriptors() {
        getrlimit(RLIMIT_NOFILE, &before_);
        const int lowest_free = dup(STDERR_FILENO);
        close(lowest_free);
        rlimit none = before_;
        none.rlim_cur = static_cast<rlim_t>(lowest_free);
        setrlimit(RLIMIT_NOFILE, &none);
    }
    ~NoMoreDescriptors() { setrlimit(RLIMIT_NOFILE, &before_); }
    NoMoreDescriptors(const NoMoreDescriptors&) = delete;
    NoMoreDescriptors& operator=(const NoMoreDescriptors&) = delete;

  private:
    rlimit before_{};
};

TEST(ThreadsTest, AnEventfdThatCannotBeMadeFailsTheReadingsAndMqttAlike) {
    struct Case {
        std::string what;
        std::function<std::string()> start;  // the failure's reason, empty when it started
    };
    const std::vector<Case> cases{
        {"the readings",
         [] {
             const Outcome<std::unique_ptr<ReadingWorker>> worker =
                 ReadingWorker::Make([] { return LibraryReading{}; });
             return worker.Reason();
         }},
        {"MQTT",
         [] {
             MqttSettings settings;
             settings.url = MqttUrl{false, "127.0.0.1", kMqttPort, "lab/balance1"};
             const Outcome<std::unique_ptr<MqttPublisher>> publisher = MqttPublisher::Start(
                 settings, ReadingSource{"pesecom1", ""}, std::chrono::milliseconds(0));
             return publisher.Reason();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string reason;
        {
            const NoMoreDescriptors limit;
            reason = c.start();
        }
        EXPECT_EQ(reason, "cannot make an eventfd for " + c.what + ": " + std::strerror(EMFILE));
    }
}

}  // namespace
}  // namespace pesecom::acqhost
