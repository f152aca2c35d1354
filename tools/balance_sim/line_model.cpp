#include "tools/balance_sim/line_model.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <system_error>

namespace pesecom::sim {

namespace {

// A receiver's clock ticks sixteen times a bit, and samples a bit at its 7th, 8th and 9th
// tick from the tick that saw the start bit begin.
constexpr int64_t kTicksPerBit = 16;
constexpr std::array<int64_t, 3> kSampleTicks{7, 8, 9};

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool ParityBit(uint32_t data, LineParity parity) {
    const bool odd_ones = (std::popcount(data) % 2) == 1;
    return parity == LineParity::Odd ? !odd_ones : odd_ones;
}

// The line's level over time, as the times at which it changes: 1 (idle) before the
// first change, then 0 and 1 in turn; a falling edge at each even index.
class Wire {
  public:
    // `bit_time` in the model's time units.
    Wire(std::string_view bytes, const LineSettings& line, int64_t bit_time) {
        const uint32_t mask = (1U << line.data_bits) - 1U;
        for (const char byte : bytes) {
            const uint32_t data = static_cast<unsigned char>(byte) & mask;
            Put(false, bit_time);
            for (uint8_t bit = 0; bit < line.data_bits; ++bit) {
                Put(((data >> bit) & 1U) != 0, bit_time);
            }
            if (line.parity != LineParity::None) {
                Put(ParityBit(data, line.parity), bit_time);
            }
            for (uint8_t stop = 0; stop < line.stop_bits; ++stop) {
                Put(true, bit_time);
            }
        }
    }

    [[nodiscard]] bool LevelAt(int64_t time) const {
        const auto changes = std::upper_bound(edges_.begin(), edges_.end(), time) - edges_.begin();
        return changes % 2 == 0;
    }

    // The first time after `time` at which the line changes to `level`.
    [[nodiscard]] std::optional<int64_t> NextChangeTo(bool level, int64_t time) const {
        auto at = std::upper_bound(edges_.begin(), edges_.end(), time);
        // Changes to 0 stand at even indices, changes to 1 at odd ones.
        const bool at_even = (at - edges_.begin()) % 2 == 0;
        if (at != edges_.end() && at_even != !level) {
            ++at;
        }
        return at != edges_.end() ? std::optional(*at) : std::nullopt;
    }

  private:
    void Put(bool level, int64_t bit_time) {
        if (level != level_) {
            edges_.push_back(now_);
            level_ = level;
        }
        now_ += bit_time;
    }

    std::vector<int64_t> edges_;
    int64_t now_ = 0;
    bool level_ = true;
};

}  // namespace

std::optional<LineSettings> ParseLine(std::string_view text) {
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos || text.size() != comma + 4) {
        return std::nullopt;
    }
    uint32_t speed = 0;
    const char* const speed_end = text.data() + comma;
    const auto [end, error] = std::from_chars(text.data(), speed_end, speed);
    if (error != std::errc{} || end != speed_end ||
        std::find(kLineSpeeds.begin(), kLineSpeeds.end(), speed) == kLineSpeeds.end()) {
        return std::nullopt;
    }
    const std::string_view frame = text.substr(comma + 1);
    const char parity = Upper(frame[1]);
    const bool seven_odd = frame[0] == '7' && parity == 'O';
    const bool eight_none = frame[0] == '8' && parity == 'N';
    if (!(seven_odd || eight_none) || (frame[2] != '1' && frame[2] != '2')) {
        return std::nullopt;
    }
    return LineSettings{speed, static_cast<uint8_t>(seven_odd ? 7 : 8),
                        seven_odd ? LineParity::Odd : LineParity::None,
                        static_cast<uint8_t>(frame[2] - '0')};
}

std::string LineText(const LineSettings& line) {
    const char parity = line.parity == LineParity::Odd    ? 'O'
                        : line.parity == LineParity::Even ? 'E'
                                                          : 'N';
    return std::to_string(line.baud_rate) + "," + std::to_string(line.data_bits) + parity +
           std::to_string(line.stop_bits);
}

std::optional<LineSettings> PeerLine(uint32_t baud_rate, bool two_stop_bits, bool odd_parity) {
    if (baud_rate == 0) {
        return std::nullopt;
    }
    return LineSettings{baud_rate, static_cast<uint8_t>(odd_parity ? 7 : 8),
                        odd_parity ? LineParity::Odd : LineParity::None,
                        static_cast<uint8_t>(two_stop_bits ? 2 : 1)};
}

LineModel::LineModel(uint32_t seed) : engine_(seed) {}

std::vector<ReceivedCharacter> LineModel::Carry(std::string_view bytes, const LineSettings& from,
                                                const LineSettings& to) {
    // Time in units of 1 / (16 × both rates) s, in which both ends' bits and the
    // receiver's ticks last whole units.
    const int64_t tick = from.baud_rate;
    const int64_t sender_bit = kTicksPerBit * to.baud_rate;
    const Wire wire(bytes, from, sender_bit);
    std::uniform_int_distribution<int64_t> phases(0, tick - 1);
    const int64_t phase = phases(engine_);
    const auto bit_at = [&wire, tick](int64_t start, int64_t bit) {
        int ones = 0;
        for (const int64_t sample : kSampleTicks) {
            ones += wire.LevelAt(start + (bit * kTicksPerBit + sample) * tick) ? 1 : 0;
        }
        return ones >= 2;
    };
    const int64_t stop_bit = 1 + to.data_bits + (to.parity == LineParity::None ? 0 : 1);

    std::vector<ReceivedCharacter> received;
    int64_t high_at = -1;  // a time at which the line is 1 and the receiver hunts
    while (true) {
        // The first tick at which the line is 0 again: a start bit.
        std::optional<int64_t> start;
        for (int64_t from_time = high_at; !start;) {
            const std::optional<int64_t> fall = wire.NextChangeTo(false, from_time);
            if (!fall) {
                return received;
            }
            const int64_t first_tick =
                *fall <= phase ? phase : phase + (*fall - phase + tick - 1) / tick * tick;
            if (!wire.LevelAt(first_tick)) {
                start = first_tick;
            } else {
                from_time = first_tick;
            }
        }
        // A start bit that is 1 at its middle was a glitch.
        if (bit_at(*start, 0)) {
            high_at = *start + kSampleTicks.back() * tick;
            continue;
        }
        ReceivedCharacter character;
        uint32_t data = 0;
        for (int64_t bit = 0; bit < to.data_bits; ++bit) {
            data |= (bit_at(*start, 1 + bit) ? 1U : 0U) << bit;
        }
        character.value = static_cast<uint8_t>(data);
        if (to.parity != LineParity::None) {
            character.parity_error = bit_at(*start, stop_bit - 1) != ParityBit(data, to.parity);
        }
        character.framing_error = !bit_at(*start, stop_bit);
        received.push_back(character);
        const int64_t done = *start + (stop_bit * kTicksPerBit + kSampleTicks.back()) * tick;
        high_at = done;
        if (!wire.LevelAt(done)) {
            const std::optional<int64_t> rise = wire.NextChangeTo(true, done);
            if (!rise) {
                return received;
            }
            high_at = *rise;
        }
    }
}

std::string DataOf(const std::vector<ReceivedCharacter>& characters) {
    std::string data;
    for (const ReceivedCharacter& character : characters) {
        data += static_cast<char>(character.value);
    }
    return data;
}

}  // namespace pesecom::sim
