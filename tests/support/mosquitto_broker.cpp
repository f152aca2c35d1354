/*
 * Runs a mosquitto process for a test and makes the password-free keys and certificates a TLS test
 * needs. The constructor picks a port and writes the configuration once; Start() spawns the
 * program on that file and probes the port until a connection succeeds, and Stop() ends the
 * process but leaves port and file for another Start(). A null process_ means that no broker is
 * running, and Stop() and SendSignal() then do nothing. RunProgram() shares Spawn() with the
 * broker but waits for the program's end, and MakeCertificates() chains three openssl runs through
 * it.
 */
#include "tests/support/mosquitto_broker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "tests/support/child_process.h"

namespace pesecom::test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kStartLimit{10};
constexpr std::chrono::seconds kStopGrace{5};
constexpr std::chrono::seconds kProgramLimit{30};
constexpr int kPollMilliseconds = 5;

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A port nobody listens on now: the kernel's choice for a socket bound to port 0.
uint16_t FreePort() {
    // Nothing listens on this socket; binding it only makes the kernel pick a number, which
    // getsockname reads back. Closing it leaves the port for mosquitto to bind.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof(address);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The reason is taken before close, which may change errno.
        const std::string reason = std::strerror(errno);
        if (fd >= 0) {
            close(fd);
        }
        throw std::runtime_error("cannot find a free port: " + reason);
    }
    close(fd);
    return ntohs(address.sin_port);
}

// Tells whether a connection to the port succeeds now. The connection is closed at once without a
// byte sent, so this tests the listener and not the MQTT protocol.
bool Accepts(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(port);
    const bool connected =
        fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return connected;
}

// The program `name` on PATH, or in /usr/sbin (mosquitto's folder, which a user's PATH
// may leave out).
std::string FindProgram(const std::string& name) {
    const char* path = getenv("PATH");
    std::string folders = path != nullptr ? path : "";
    // The extra folders come last, so a program on PATH is preferred.
    folders += ":/usr/sbin:/sbin";
    std::istringstream list(folders);
    for (std::string folder; std::getline(list, folder, ':');) {
        std::string candidate = folder;
        candidate += '/';
        candidate += name;
        // An empty PATH entry would stand for the current folder; here it is skipped, as it would
        // otherwise give "/name".
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    throw std::runtime_error(name + " is not installed (scripts/install-deps installs it)");
}

// Starts `arguments` with standard output and error appended to `log`, ending with the
// thread that starts it (a test's main thread).
std::unique_ptr<ChildProcess> Spawn(const std::vector<std::string>& arguments,
                                    const std::filesystem::path& log) {
    return std::make_unique<ChildProcess>(
        ChildSetup{.program = FindProgram(arguments[0]),
                   .arguments = {arguments.begin() + 1, arguments.end()},
                   .environment = CurrentEnvironment(),
                   .output = Output::AppendedFile,
                   .output_file = log.string(),
                   .error = ErrorOutput::WithOutput,
                   .lifetime = Lifetime::EndsWithStarter});
}

// A file that cannot be opened gives an empty text, so a missing log does not hide the error it
// was to be added to.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

MosquittoBroker::MosquittoBroker(std::filesystem::path folder, BrokerSettings settings)
    : MosquittoBroker(std::move(folder), std::move(settings), true) {}

MosquittoBroker MosquittoBroker::NotStarted(std::filesystem::path folder, BrokerSettings settings) {
    return MosquittoBroker(std::move(folder), std::move(settings), false);
}

// The folder must exist already, as nothing here makes it. The port is chosen once, so restarts
// keep the address that Url() gave out.
MosquittoBroker::MosquittoBroker(std::filesystem::path folder, BrokerSettings settings, bool start)
    : folder_(std::move(folder)), settings_(std::move(settings)), port_(FreePort()) {
    std::ofstream config(folder_ / "mosquitto.conf");
    config << "listener " << port_ << " 127.0.0.1\n"
           << "persistence false\n"
           // A subscriber held up by a loaded machine would otherwise miss what lies
           // beyond the broker's 1000 queued messages: drops no publisher can see.
           << "max_queued_messages 1000000\n"
           // As root it would run as the user mosquitto, who may not read the test's files.
           << "user root\n"
           << "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n";
    // One of the two settings is always written, so access does not depend on mosquitto's default,
    // which differs between its versions.
    if (settings_.password_file.empty()) {
        config << "allow_anonymous true\n";
    } else {
        config << "allow_anonymous false\npassword_file " << settings_.password_file.string()
               << "\n";
    }
    if (!settings_.acl_file.empty()) {
        config << "acl_file " << settings_.acl_file.string() << "\n";
    }
    if (!settings_.ca_file.empty()) {
        config << "cafile " << settings_.ca_file.string() << "\ncertfile "
               << settings_.cert_file.string() << "\nkeyfile " << settings_.key_file.string()
               << "\n";
    }
    // Closing flushes the file, so that mosquitto reads the whole configuration when it starts
    // below.
    config.close();
    if (start) {
        Start();
    }
}

// Defaulted here, as is the destructor, because unique_ptr needs the complete ChildProcess, which
// the header only declares. The moved-from broker has a null process_, so its Stop() does nothing.
MosquittoBroker::MosquittoBroker(MosquittoBroker&& other) noexcept = default;

MosquittoBroker::~MosquittoBroker() = default;

std::string MosquittoBroker::Url(std::string_view topic) const {
    return std::string(settings_.ca_file.empty() ? "mqtt" : "mqtts") +
           "://127.0.0.1:" + std::to_string(port_) + "/" + std::string(topic);
}

std::string MosquittoBroker::Log() const {
    return ReadText(folder_ / "mosquitto.log");
}

// The log is appended to, so after a restart Log() still shows the earlier runs too.
void MosquittoBroker::Start() {
    process_ = Spawn({"mosquitto", "-c", (folder_ / "mosquitto.conf").string()},
                     folder_ / "mosquitto.log");
    const Clock::time_point deadline = Clock::now() + kStartLimit;
    while (!Accepts(port_)) {
        // A zero wait only asks whether the process has ended. Without it, a broker that refuses
        // its configuration would be noticed only after the full 10 s.
        if (process_->WaitForExit(std::chrono::milliseconds(0))) {
            // With process_ null again, a later Stop() or SendSignal() does not touch the ended
            // process.
            process_.reset();
            throw std::runtime_error("mosquitto ended before taking connections:\n" + Log());
        }
        if (Clock::now() >= deadline) {
            // The process is stopped before the log is read, so the message includes what
            // mosquitto wrote while ending.
            Stop();
            throw std::runtime_error("mosquitto took no connection within 10 s:\n" + Log());
        }
        // With no descriptors to watch, poll is just a sleep of 5 ms between probes.
        poll(nullptr, 0, kPollMilliseconds);
    }
}

void MosquittoBroker::Stop() {
    if (process_) {
        process_->Stop(kStopGrace);
        process_.reset();
    }
}

void MosquittoBroker::SendSignal(int signal_number) const {
    if (process_) {
        process_->SendSignal(signal_number);
    }
}

void RunProgram(const std::vector<std::string>& arguments, const std::filesystem::path& log) {
    const std::unique_ptr<ChildProcess> program = Spawn(arguments, log);
    const std::optional<int> status = program->WaitForExit(kProgramLimit);
    // An empty status, meaning the time limit passed, also differs from 0. The program is then
    // killed, and what Kill() returns stands in the message as its code.
    if (status != 0) {
        const int code = status ? *status : program->Kill();
        throw std::runtime_error(arguments[0] + " failed (" + std::to_string(code) + "):\n" +
                                 ReadText(log));
    }
}

// The order matters: the CA's key and certificate must exist before the last step signs the
// server's request with them. `name` prefixes the files, so two calls with different names can
// share a folder, and their openssl.log.
TestCertificates MakeCertificates(const std::filesystem::path& folder, std::string_view name) {
    const std::filesystem::path log = folder / "openssl.log";
    const std::string prefix = (folder / name).string();
    TestCertificates made{prefix + "-ca.crt", prefix + "-server.crt", prefix + "-server.key"};
    const std::string ca_key = prefix + "-ca.key";
    const std::string request = prefix + "-server.csr";
    const std::string extensions = prefix + "-server.ext";
    // The temporary stream closes at the end of this statement, so the file is complete when
    // openssl reads it. Clients that connect by address compare it with this IP entry.
    std::ofstream(extensions) << "subjectAltName=IP:127.0.0.1\n";
    // -nodes leaves the key unencrypted; otherwise openssl would ask for a passphrase and the run
    // would hang until its time limit.
    RunProgram(
        {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
         "/CN=" + std::string(name) + " test CA", "-keyout", ca_key, "-out", made.ca_file.string()},
        log);
    RunProgram({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                "-keyout", made.key_file.string(), "-out", request},
               log);
    RunProgram({"openssl", "x509", "-req", "-days", "2", "-in", request, "-CA",
                made.ca_file.string(), "-CAkey", ca_key, "-CAcreateserial", "-extfile", extensions,
                "-out", made.cert_file.string()},
               log);
    return made;
}

}  // namespace pesecom::test
