#include "tests/support/mosquitto_broker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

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
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof(address);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error(std::string("cannot find a free port: ") + std::strerror(errno));
    }
    close(fd);
    return ntohs(address.sin_port);
}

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
    std::string folders = getenv("PATH") != nullptr ? getenv("PATH") : "";
    folders += ":/usr/sbin:/sbin";
    std::istringstream list(folders);
    for (std::string folder; std::getline(list, folder, ':');) {
        const std::string candidate = folder + "/" + name;
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    throw std::runtime_error(name + " is not installed (scripts/install-deps installs it)");
}

// Starts `arguments` with standard output and error appended to `log`. The program
// ends with the thread that starts it (a test's main thread), whatever ends that: a
// broker must not outlive a test that crashed or was killed for running too long.
pid_t Spawn(const std::vector<std::string>& arguments, const std::filesystem::path& log) {
    const std::string program = FindProgram(arguments[0]);
    std::vector<std::string> words = arguments;
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const int output = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (output < 0) {
        throw std::runtime_error(log.string() + ": " + std::strerror(errno));
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only calls that are safe between fork and exec in a process with threads.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent ||
            dup2(output, STDOUT_FILENO) < 0 || dup2(output, STDERR_FILENO) < 0) {
            _exit(127);
        }
        execve(program.c_str(), argv.data(), environ);
        _exit(127);
    }
    const int saved_errno = errno;
    close(output);
    if (pid < 0) {
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(saved_errno));
    }
    return pid;
}

// The exit status once it has ended, or -1 when it still runs at `deadline`.
int ReapBefore(pid_t pid, Clock::time_point deadline) {
    while (true) {
        int status = 0;
        const pid_t reaped = waitpid(pid, &status, WNOHANG);
        if (reaped == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (Clock::now() >= deadline) {
            return -1;
        }
        poll(nullptr, 0, kPollMilliseconds);
    }
}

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

MosquittoBroker::MosquittoBroker(std::filesystem::path folder, BrokerSettings settings, bool start)
    : folder_(std::move(folder)), settings_(std::move(settings)), port_(FreePort()) {
    std::ofstream config(folder_ / "mosquitto.conf");
    config << "listener " << port_ << " 127.0.0.1\n"
           << "persistence false\n"
           // As root it would run as the user mosquitto, who may not read the test's files.
           << "user root\n"
           << "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n";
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
    config.close();
    if (start) {
        Start();
    }
}

MosquittoBroker::MosquittoBroker(MosquittoBroker&& other) noexcept
    : folder_(std::move(other.folder_)),
      settings_(std::move(other.settings_)),
      port_(other.port_),
      pid_(std::exchange(other.pid_, -1)) {}

MosquittoBroker::~MosquittoBroker() {
    Stop();
}

std::string MosquittoBroker::Url(std::string_view topic) const {
    return std::string(settings_.ca_file.empty() ? "mqtt" : "mqtts") +
           "://127.0.0.1:" + std::to_string(port_) + "/" + std::string(topic);
}

std::string MosquittoBroker::Log() const {
    return ReadText(folder_ / "mosquitto.log");
}

void MosquittoBroker::Start() {
    pid_ = Spawn({"mosquitto", "-c", (folder_ / "mosquitto.conf").string()},
                 folder_ / "mosquitto.log");
    const Clock::time_point deadline = Clock::now() + kStartLimit;
    while (!Accepts(port_)) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("mosquitto ended before taking connections:\n" + Log());
        }
        if (Clock::now() >= deadline) {
            Stop();
            throw std::runtime_error("mosquitto took no connection within 10 s:\n" + Log());
        }
        poll(nullptr, 0, kPollMilliseconds);
    }
}

void MosquittoBroker::Stop() {
    if (pid_ < 0) {
        return;
    }
    kill(pid_, SIGTERM);
    kill(pid_, SIGCONT);
    if (ReapBefore(pid_, Clock::now() + kStopGrace) < 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

void MosquittoBroker::SendSignal(int signal_number) const {
    if (pid_ >= 0) {
        kill(pid_, signal_number);
    }
}

void RunProgram(const std::vector<std::string>& arguments, const std::filesystem::path& log) {
    const pid_t pid = Spawn(arguments, log);
    const int status = ReapBefore(pid, Clock::now() + kProgramLimit);
    if (status < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (status != 0) {
        throw std::runtime_error(arguments[0] + " failed (" + std::to_string(status) + "):\n" +
                                 ReadText(log));
    }
}

TestCertificates MakeCertificates(const std::filesystem::path& folder, std::string_view name) {
    const std::filesystem::path log = folder / "openssl.log";
    const std::string prefix = (folder / name).string();
    const TestCertificates made{prefix + "-ca.crt", prefix + "-server.crt", prefix + "-server.key"};
    const std::string ca_key = prefix + "-ca.key";
    const std::string request = prefix + "-server.csr";
    const std::string extensions = prefix + "-server.ext";
    std::ofstream(extensions) << "subjectAltName=IP:127.0.0.1\n";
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
