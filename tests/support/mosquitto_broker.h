// A mosquitto broker of a test's own, a child process on 127.0.0.1 at a free port, with
// a configuration written into the test's folder; stopped by its process id, and
// started again on the same port to play a broker that went away. Its log lands beside
// the configuration, for a failing test to show. Every wait has a time limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pesecom::test {

class ChildProcess;

struct BrokerSettings {
    // mosquitto_passwd's format; empty lets anyone in without a user name.
    std::filesystem::path password_file;
    // Which user may read and write which topics; empty for all of them.
    std::filesystem::path acl_file;
    // All three for a TLS listener in place of the plain one.
    std::filesystem::path ca_file;
    std::filesystem::path cert_file;
    std::filesystem::path key_file;
};

class MosquittoBroker {
  public:
    // Starts the broker in `folder` and waits until it takes connections. Throws
    // std::runtime_error when it cannot.
    explicit MosquittoBroker(std::filesystem::path folder, BrokerSettings settings = {});
    // A broker that is not started yet: its port is chosen, its configuration written.
    static MosquittoBroker NotStarted(std::filesystem::path folder, BrokerSettings settings = {});
    ~MosquittoBroker();
    MosquittoBroker(MosquittoBroker&& other) noexcept;
    MosquittoBroker& operator=(MosquittoBroker&&) = delete;
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    [[nodiscard]] uint16_t Port() const { return port_; }
    // "mqtt://127.0.0.1:PORT/TOPIC", or mqtts:// for a TLS broker.
    [[nodiscard]] std::string Url(std::string_view topic) const;
    [[nodiscard]] std::string Log() const;

    // Starts it again on the same port, with nothing kept from before.
    void Start();
    // SIGTERM, then SIGKILL if it still runs 5 s later.
    void Stop();
    // SIGSTOP holds it still: its connections stay open, but it answers nothing until
    // SIGCONT.
    void SendSignal(int signal_number) const;

  private:
    MosquittoBroker(std::filesystem::path folder, BrokerSettings settings, bool start);

    std::filesystem::path folder_;
    BrokerSettings settings_;
    uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

// Runs a program (looked for on PATH) to its end, its output to `log`; throws
// std::runtime_error when it fails or runs past 30 s. For the openssl and
// mosquitto_passwd commands that make a test's certificates and password files.
void RunProgram(const std::vector<std::string>& arguments, const std::filesystem::path& log);

// A CA of the test's own, made with openssl in `folder`: NAME-ca.crt, and NAME-server.crt
// and NAME-server.key for 127.0.0.1, signed by it (beside them the CA's key, the
// request, its extensions and openssl.log).
struct TestCertificates {
    std::filesystem::path ca_file;
    std::filesystem::path cert_file;
    std::filesystem::path key_file;
};
TestCertificates MakeCertificates(const std::filesystem::path& folder, std::string_view name);

}  // namespace pesecom::test
