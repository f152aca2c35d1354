/*
 * Makes an MQTT publisher usable as the sink of a log. OpenMqttSink turns the options into
 * settings, fetches the password from a file or the environment, starts the publisher, wipes its
 * own copy of the password and wraps the publisher in an MqttSink. The sink passes readings on,
 * reports counts and notices, and at the end of the log waits for the acknowledgements in short
 * slices so that a stop signal can end the wait. Finish stores what Summary later says about
 * unacknowledged readings, so it has to run first.
 */
#include "tools/acqhost/mqtt/mqtt_sink.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/acqhost/basics/output_file.h"
#include "tools/acqhost/basics/standard_error.h"
#include "tools/acqhost/basics/text_escape.h"
#include "tools/acqhost/mqtt/mqtt_publisher.h"
#include "tools/acqhost/readings/reading_output.h"

namespace pesecom::acqhost {

namespace {

// How long the start waits for the broker's answer before the readings begin.
constexpr std::chrono::seconds kStartWait{3};
// How long the end of a log waits for the last acknowledgements before it says so.
constexpr std::chrono::microseconds kQuietWait{200000};
// How soon a stop signal ends the wait for acknowledgements.
constexpr std::chrono::microseconds kWaitSlice{50000};
// A password file is read whole; none is longer.
constexpr std::size_t kLongestPassword = 65535;

// "5", "0.5": seconds with no more decimals than they need.
std::string SecondsText(std::chrono::microseconds duration) {
    // A text such as "5.000" becomes "5." and then "5", while "0.500" becomes "0.5". This relies
    // on ElapsedSeconds writing a decimal point: a plain "10" would lose its zero.
    std::string text =
        ElapsedSeconds(std::chrono::duration_cast<std::chrono::milliseconds>(duration));
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') {
        text.pop_back();
    }
    return text;
}

Failure CannotRead(const std::string& name, int error) {
    return SystemFailure("cannot read " + name, error);
}

// The password file's first line. Readable by every user of the machine, it is used
// all the same, with a warning.
Outcome<std::string> ReadPasswordFile(const std::string& path) {
    const std::string name = "--mqtt-password-file " + EscapedText(path);
    const Outcome<int> opened = OpenInputFile(name, path);
    struct stat status {};
    if (!opened.Ok()) {
        return Failure{opened.Reason()};
    }
    const int fd = *opened;
    // Asked of the open descriptor, not of the path, so the permissions checked below belong to
    // the very file that is read.
    if (fstat(fd, &status) != 0) {
        // Saved first, because close may change errno.
        const int error = errno;
        close(fd);
        return CannotRead(name, error);
    }
    std::string text(kLongestPassword + 1, '\0');
    std::size_t length = 0;
    // read may return less than asked, so it is repeated until the end of the file or a full
    // buffer; an interruption by a signal is simply tried again.
    while (length < text.size()) {
        const ssize_t got = read(fd, text.data() + length, text.size() - length);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const int error = errno;
            close(fd);
            explicit_bzero(text.data(), text.size());
            return CannotRead(name, error);
        }
        if (got == 0) {
            break;
        }
        length += static_cast<std::size_t>(got);
    }
    close(fd);
    // Cuts at the first line end, and cuts off the unused zero bytes too. "secret\r\n" has length
    // 8 and a line end at 6, so 6 characters stay; without a line end find_first_of gives npos,
    // the largest value, and length decides.
    text.resize(std::min(length, text.find_first_of("\r\n")));
    if (text.empty()) {
        return Failure{name + " holds no password on its first line"};
    }
    if ((status.st_mode & S_IROTH) != 0) {
        Explain(name + " can be read by every user of this machine: chmod o-r " +
                EscapedText(path));
    }
    return text;
}

Outcome<MqttSettings> SettingsOf(const MqttOptions& options) {
    MqttSettings settings;
    // The caller must have set options.url; it is not checked here.
    settings.url = *options.url;
    settings.ca_file = options.ca_file;
    settings.cert_file = options.cert_file;
    settings.key_file = options.key_file;
    settings.user = options.user;
    settings.queue_capacity = options.queue.value_or(kDefaultMqttQueue);
    // Checked here so that the message names the option and the path; Start could only say that
    // the TLS files cannot be used.
    for (const auto& [option, path] : {std::pair{"--mqtt-cafile", &options.ca_file},
                                       std::pair{"--mqtt-cert", &options.cert_file},
                                       std::pair{"--mqtt-key", &options.key_file}}) {
        if (!path->empty() && access(path->c_str(), R_OK) != 0) {
            return CannotRead(std::string(option) + " " + EscapedText(*path), errno);
        }
    }
    if (!options.user) {
        return settings;
    }
    // The file wins over the environment variable, which is not looked at when a file is named.
    // With neither, the password stays unset and Start logs in with the user name alone.
    if (!options.password_file.empty()) {
        Outcome<std::string> password = ReadPasswordFile(options.password_file);
        if (!password.Ok()) {
            return Failure{password.Reason()};
        }
        settings.password = std::move(*password);
    } else if (const char* variable = getenv("PESECOM_MQTT_PASSWORD"); variable != nullptr) {
        settings.password = variable;
    }
    return settings;
}

// Overwrites the password, so that no copy of it lingers once libmosquitto has its own.
void Forget(std::optional<std::string>& password) {
    if (password) {
        std::string& text = *password;
        // A plain memset just before the string is freed could be optimised away; explicit_bzero
        // is not.
        explicit_bzero(text.data(), text.size());
        password.reset();
    }
}

class MqttSink : public LogSink {
  public:
    MqttSink(std::unique_ptr<MqttPublisher> publisher, MqttUrl url, std::chrono::microseconds wait)
        : publisher_(std::move(publisher)), url_(std::move(url)), wait_(wait) {}

    // Reports success even when the queue is full: a reading lost that way shows in the tally and
    // the notices, not as an error of the log.
    Outcome<> Take(const LoggedReading& reading) override {
        publisher_->Take(reading);
        return {};
    }

    Outcome<> Finish(const StopAsked& stop_asked) override {
        SayNotices();
        // The last readings are usually acknowledged within a moment; a longer wait is said,
        // and a stop signal ends it.
        const auto start = std::chrono::steady_clock::now();
        // A wait of zero is over on the first round, before any check for acknowledgements.
        const auto deadline = start + wait_;
        bool said = false;
        while (true) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                break;
            }
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
            // Returns early once the queue is empty, and after 50 ms at most otherwise. It comes
            // before stop_asked, so a log whose readings are all answered is not marked as cut
            // short.
            if (publisher_->AwaitAcknowledged(std::min(left, kWaitSlice))) {
                break;
            }
            if (stop_asked()) {
                cut_short_ = true;
                break;
            }
            // A wait of 5 s is announced once about 200 ms have passed, after some four slices; a
            // wait of 200 ms or less is not announced at all.
            if (!said && wait_ > kQuietWait &&
                std::chrono::steady_clock::now() - start >= kQuietWait) {
                Explain("waiting up to " + SecondsText(wait_) +
                        " s for the broker to acknowledge " +
                        Counted(publisher_->Queued(), "reading", "readings"));
                said = true;
            }
        }
        // The waiting is done, so this only counts what is left, stops the network thread and
        // joins it. It may be called only once for a publisher.
        unacknowledged_ = publisher_->Finish(std::chrono::microseconds(0));
        SayNotices();
        return {};
    }

    [[nodiscard]] std::string Summary() const override {
        const PublishTally tally = publisher_->Tally();
        std::string line = "MQTT to " + UrlText(url_) + ": " +
                           Counted(tally.published, "reading", "readings") + " published, " +
                           std::to_string(tally.acknowledged) + " acknowledged";
        if (tally.dropped > 0) {
            line += ", " + std::to_string(tally.dropped) +
                    " dropped from the full queue (oldest first)";
        }
        if (tally.refused > 0) {
            line += ", " + std::to_string(tally.refused) + " refused by the broker";
        }
        if (unacknowledged_ > 0) {
            line += ", " + std::to_string(unacknowledged_) + " never acknowledged";
            if (cut_short_) {
                line += " (the wait was cut short)";
            }
        }
        return line;
    }

    // The tally, the queue length and the link are each read under a lock of their own, so they
    // may stem from slightly different moments. A connection still being made shows as "broker
    // away" too.
    [[nodiscard]] std::string ViewStatus() const override {
        const PublishTally tally = publisher_->Tally();
        const std::size_t queued = publisher_->Queued();
        std::string status = "MQTT: ";
        if (publisher_->Link() != BrokerLink::Connected) {
            status += "broker away, ";
        }
        status += std::to_string(tally.acknowledged) + " acknowledged";
        if (queued > 0) {
            status += ", " + std::to_string(queued) + " queued";
        }
        if (tally.dropped > 0) {
            status += ", " + std::to_string(tally.dropped) + " dropped";
        }
        return status;
    }

    std::vector<std::string> TakeNotices() override { return publisher_->TakeNotices(); }

    [[nodiscard]] int ChangeDescriptor() const override { return publisher_->ChangeDescriptor(); }
    void TakeChange() override { publisher_->TakeChange(); }

    // Compared with the readings taken, not with those published, so one that was taken and never
    // sent keeps this false. A log without readings, 0 and 0, counts as delivered.
    [[nodiscard]] bool AllDelivered() const override {
        const PublishTally tally = publisher_->Tally();
        return tally.acknowledged == tally.taken;
    }

  private:
    // TakeNotices empties the list, so a notice fetched here is not given out again by the sink's
    // own TakeNotices.
    void SayNotices() {
        for (const std::string& notice : publisher_->TakeNotices()) {
            Explain(notice);
        }
    }

    std::unique_ptr<MqttPublisher> publisher_;
    MqttUrl url_;
    std::chrono::microseconds wait_;
    std::size_t unacknowledged_ = 0;
    bool cut_short_ = false;
};

}  // namespace

Outcome<std::unique_ptr<LogSink>> OpenMqttSink(const MqttOptions& options, ReadingSource source,
                                               bool announce) {
    Outcome<MqttSettings> settings = SettingsOf(options);
    if (!settings.Ok()) {
        return Failure{settings.Reason()};
    }
    Outcome<std::unique_ptr<MqttPublisher>> publisher =
        MqttPublisher::Start(*settings, std::move(source), kStartWait);
    // Done after Start, which hands the password to libmosquitto, and before the check below, so
    // that a failed start wipes it as well.
    Forget((*settings).password);
    if (!publisher.Ok()) {
        return Failure{publisher.Reason()};
    }
    if (announce) {
        Explain("publishing to " + UrlText(*options.url) + ", presence on " +
                EscapedText(options.url->topic) + std::string(kStatusSuffix));
    }
    // Said whether or not announce is set: a broker that could not be reached in time is not a
    // failure, and this is where the user learns of it.
    for (const std::string& notice : (*publisher)->TakeNotices()) {
        Explain(notice);
    }
    return std::unique_ptr<LogSink>(std::make_unique<MqttSink>(
        std::move(*publisher), *options.url, options.wait.value_or(kDefaultMqttWait)));
}

}  // namespace pesecom::acqhost
