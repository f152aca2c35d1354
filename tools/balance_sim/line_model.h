// A serial line whose two ends are set differently, as balance-sim plays it: the sender's
// characters as bits on the wire at its speed and frame, framed again by a receiver at
// its own. A pseudo-terminal carries bytes whatever its settings; this gives what a real
// line would have delivered.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace pesecom::sim {

enum class LineParity : uint8_t { None, Odd, Even };

// How an end of the line frames its characters, and how fast it sends their bits.
struct LineSettings {
    uint32_t baud_rate = 1200;
    uint8_t data_bits = 7;
    LineParity parity = LineParity::Odd;
    uint8_t stop_bits = 1;

    bool operator==(const LineSettings&) const = default;
};

// The speeds a balance's --line may name.
inline constexpr std::array<uint32_t, 8> kLineSpeeds{300,  600,  1200,  2400,
                                                     4800, 9600, 19200, 38400};

// "9600,8N1": a speed of kLineSpeeds, then a frame that a pseudo-terminal lets
// balance-sim tell from another (PeerLine): 7O1, 7O2, 8N1 or 8N2, in either case.
std::optional<LineSettings> ParseLine(std::string_view text);

// "1200,7O1".
std::string LineText(const LineSettings& line);

// The settings of the peer that set its end of the terminal to a speed, stop bits and
// `odd_parity` or not, which is all a pseudo-terminal keeps of them (the kernel makes
// every pseudo-terminal 8 data bits without parity): odd parity comes with 7 data bits,
// as the libraries set it; no parity with 8. None for a speed of 0, a line hung up.
std::optional<LineSettings> PeerLine(uint32_t baud_rate, bool two_stop_bits, bool odd_parity);

// One character as a receiver framed it.
struct ReceivedCharacter {
    uint8_t value = 0;  // its data bits
    bool parity_error = false;
    bool framing_error = false;  // its stop bit was a 0

    bool operator==(const ReceivedCharacter&) const = default;
};

class LineModel {
  public:
    explicit LineModel(uint32_t seed);

    // What a receiver set to `to` frames of `bytes` sent back to back by a sender set to
    // `from`, after a quiet line. It samples each bit three times about its middle, by a
    // clock sixteen times its bit rate, whose phase against the sender's is drawn from
    // the seed's sequence; it hunts for the next start bit after each stop bit, and after
    // a stop bit that was a 0 (a break), only once the line has gone back to 1.
    std::vector<ReceivedCharacter> Carry(std::string_view bytes, const LineSettings& from,
                                         const LineSettings& to);

  private:
    std::mt19937 engine_;
};

// The bytes a receiver hands on when it checks neither parity nor framing, as the
// libraries set their port: each character's data bits.
std::string DataOf(const std::vector<ReceivedCharacter>& characters);

}  // namespace pesecom::sim
