#include "tools/balance_sim/balance_server.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <string_view>
#include <utility>

#include "tools/balance_sim/escapes.h"
#include "tools/balance_sim/reply_source.h"

namespace pesecom::sim {

namespace {

using Clock = StopSignals::Clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

// How long the last reply before a --replies exit may wait to be read: closing the
// master discards whatever the device side has not read yet.
constexpr std::chrono::seconds kDrainLimit{2};
constexpr std::chrono::milliseconds kDrainCheckInterval{10};

// The speeds a peer may set, as the terminal interface names them.
constexpr std::array<std::pair<speed_t, uint32_t>, 18> kSpeeds{{
    {B0, 0},
    {B50, 50},
    {B75, 75},
    {B110, 110},
    {B134, 134},
    {B150, 150},
    {B200, 200},
    {B300, 300},
    {B600, 600},
    {B1200, 1200},
    {B1800, 1800},
    {B2400, 2400},
    {B4800, 4800},
    {B9600, 9600},
    {B19200, 19200},
    {B38400, 38400},
    {B57600, 57600},
    {B115200, 115200},
}};

uint32_t BaudRateOf(speed_t speed) {
    for (const auto& [named, rate] : kSpeeds) {
        if (named == speed) {
            return rate;
        }
    }
    return 0;
}

class BalanceServer {
  public:
    BalanceServer(PseudoTerminal& terminal, const SimOptions& options, const StopSignals& stop)
        : terminal_(terminal),
          options_(options),
          stop_(stop),
          source_(options),
          line_model_(options.seed) {}

    ServeResult Run();

  private:
    // How serving ends, or nullopt to go on serving.
    std::optional<ServeResult> HandleCommand();
    std::optional<ServeResult> SendNextReply(const std::string& name);
    WaitResult SendReply(std::string_view reply);
    WaitResult WriteAll(std::string_view bytes);
    WaitResult WaitUntilRead();
    void Log(const std::string& text) const;
    static ServeResult Ended(WaitResult result, const char* doing);
    // The peer's settings as the terminal shows them; none for a line hung up (speed 0).
    [[nodiscard]] std::optional<LineSettings> PeerSettings() const;
    // What the balance receives of the bytes the peer wrote, and what the peer receives
    // of the bytes the balance sends: the bytes themselves while their settings agree.
    std::string ToBalance(std::string_view bytes);
    std::string ToPeer(std::string_view bytes);

    PseudoTerminal& terminal_;
    const SimOptions& options_;
    const StopSignals& stop_;
    ReplySource source_;
    LineModel line_model_;
    const Clock::time_point start_ = Clock::now();
    uint32_t commands_ = 0;
    uint32_t replies_ = 0;
};

ServeResult BalanceServer::Run() {
    std::array<char, 256> input{};
    std::optional<Clock::time_point> next_flood_line;
    if (options_.flood_ms) {
        next_flood_line = Clock::now() + std::chrono::milliseconds(*options_.flood_ms);
    }
    uint32_t flood_lines = 0;
    while (true) {
        pollfd readable{terminal_.MasterFd(), POLLIN, 0};
        const WaitResult waited = stop_.Wait({&readable, 1}, next_flood_line);
        if (waited == WaitResult::TimedOut) {
            ++flood_lines;
            if (std::optional<ServeResult> end =
                    SendNextReply("unasked line " + std::to_string(flood_lines))) {
                return *end;
            }
            // Counted from the end of the line, so a reader that falls behind is never
            // made up for with a burst.
            next_flood_line = Clock::now() + std::chrono::milliseconds(*options_.flood_ms);
            continue;
        }
        if (waited != WaitResult::Ready) {
            return Ended(waited, "waiting for commands");
        }
        const ssize_t count = read(terminal_.MasterFd(), input.data(), input.size());
        if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        }
        if (count <= 0) {
            return {ServeEnd::Failed, std::string("reading commands: ") +
                                          (count == 0 ? "end of file" : std::strerror(errno))};
        }
        const std::string received =
            ToBalance(std::string_view(input.data(), static_cast<std::size_t>(count)));
        for (const char byte : received) {
            if (byte != kCommand) {
                Log("ignored byte '" + EncodeEscapes(std::string_view(&byte, 1)) + "'");
                continue;
            }
            if (std::optional<ServeResult> end = HandleCommand()) {
                return *end;
            }
        }
    }
}

std::optional<ServeResult> BalanceServer::HandleCommand() {
    ++commands_;
    const std::string name = "command " + std::to_string(commands_);
    if (options_.hangup_after && commands_ == *options_.hangup_after) {
        Log(name + ": hanging up");
        terminal_.Close();
        return ServeResult{ServeEnd::HungUp, {}};
    }
    if (options_.mode == ReplyMode::Silent || options_.flood_ms) {
        Log(name + ": no reply");
        return std::nullopt;
    }
    if (options_.delay_ms > 0) {
        const WaitResult waited =
            stop_.SleepUntil(Clock::now() + std::chrono::milliseconds(options_.delay_ms));
        if (waited != WaitResult::Ready) {
            return Ended(waited, "delaying the reply");
        }
    }
    return SendNextReply(name);
}

std::optional<ServeResult> BalanceServer::SendNextReply(const std::string& name) {
    const std::string reply =
        source_.Next(std::chrono::duration<double>(Clock::now() - start_).count());
    const WaitResult sent = SendReply(reply);
    if (sent != WaitResult::Ready) {
        return Ended(sent, "sending a reply");
    }
    ++replies_;
    Log(name + ": replied \"" + EncodeEscapes(reply) + "\"");
    if (options_.reply_limit && replies_ == *options_.reply_limit) {
        const WaitResult drained = WaitUntilRead();
        if (drained != WaitResult::Ready) {
            return Ended(drained, "waiting for the last reply to be read");
        }
        return ServeResult{ServeEnd::ReplyLimit, {}};
    }
    return std::nullopt;
}

WaitResult BalanceServer::SendReply(std::string_view balance_reply) {
    const std::string delivered = ToPeer(balance_reply);
    const std::string_view reply = delivered;
    if (!options_.paced) {
        return WriteAll(reply);
    }
    // Each character goes out once its last bit would have arrived on the real line,
    // so the whole reply takes as long as it would there.
    const Clock::time_point begin = Clock::now();
    const Milliseconds char_time(options_.char_time_ms);
    for (std::size_t i = 0; i < reply.size(); ++i) {
        const auto due = begin + std::chrono::duration_cast<Clock::duration>(
                                     char_time * static_cast<double>(i + 1));
        WaitResult result = stop_.SleepUntil(due);
        if (result == WaitResult::Ready) {
            result = WriteAll(reply.substr(i, 1));
        }
        if (result != WaitResult::Ready) {
            return result;
        }
    }
    return WaitResult::Ready;
}

WaitResult BalanceServer::WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(terminal_.MasterFd(), bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR) {
            return WaitResult::Failed;
        }
        // The device side's input queue is full: wait until its reader makes room.
        pollfd writable{terminal_.MasterFd(), POLLOUT, 0};
        const WaitResult waited = stop_.Wait({&writable, 1}, std::nullopt);
        if (waited != WaitResult::Ready) {
            return waited;
        }
    }
    return WaitResult::Ready;
}

WaitResult BalanceServer::WaitUntilRead() {
    const Clock::time_point limit = Clock::now() + kDrainLimit;
    while (true) {
        // The first pause also lets the kernel hand the bytes just written to the
        // device side, where they become visible to the count below.
        const WaitResult waited = stop_.SleepUntil(Clock::now() + kDrainCheckInterval);
        if (waited != WaitResult::Ready) {
            return waited;
        }
        if (terminal_.PendingForDevice() == 0 || Clock::now() >= limit) {
            return WaitResult::Ready;
        }
    }
}

// Read at each command and each reply, as the peer may set the line at any time.
std::optional<LineSettings> BalanceServer::PeerSettings() const {
    termios settings{};
    if (tcgetattr(terminal_.DeviceFd(), &settings) != 0) {
        return options_.line;
    }
    return PeerLine(BaudRateOf(cfgetospeed(&settings)), (settings.c_cflag & CSTOPB) != 0,
                    (settings.c_cflag & PARODD) != 0);
}

std::string BalanceServer::ToBalance(std::string_view bytes) {
    const std::optional<LineSettings> peer = PeerSettings();
    if (peer == options_.line) {
        return std::string(bytes);
    }
    std::string received;
    if (peer) {
        // A character whose parity or stop bit is wrong is no command.
        for (const ReceivedCharacter& character : line_model_.Carry(bytes, *peer, options_.line)) {
            if (!character.parity_error && !character.framing_error) {
                received += static_cast<char>(character.value);
            }
        }
    }
    Log("the peer at " + (peer ? LineText(*peer) : std::string("speed 0")) + ": \"" +
        EncodeEscapes(bytes) + "\" reached the balance as \"" + EncodeEscapes(received) + "\"");
    return received;
}

std::string BalanceServer::ToPeer(std::string_view bytes) {
    const std::optional<LineSettings> peer = PeerSettings();
    if (peer == options_.line) {
        return std::string(bytes);
    }
    // The peer checks neither parity nor framing, as the libraries set their port.
    std::string delivered =
        peer ? DataOf(line_model_.Carry(bytes, options_.line, *peer)) : std::string();
    Log("the peer at " + (peer ? LineText(*peer) : std::string("speed 0")) + ": \"" +
        EncodeEscapes(bytes) + "\" reached it as \"" + EncodeEscapes(delivered) + "\"");
    return delivered;
}

void BalanceServer::Log(const std::string& text) const {
    if (options_.verbose) {
        std::cerr << "balance-sim: " << text << '\n';
    }
}

ServeResult BalanceServer::Ended(WaitResult result, const char* doing) {
    if (result == WaitResult::Stopped) {
        return {ServeEnd::Stopped, {}};
    }
    return {ServeEnd::Failed, std::string(doing) + ": " + std::strerror(errno)};
}

}  // namespace

ServeResult Serve(PseudoTerminal& terminal, const SimOptions& options, const StopSignals& stop) {
    return BalanceServer(terminal, options, stop).Run();
}

}  // namespace pesecom::sim
