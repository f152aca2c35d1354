#include "tools/acqhost/probe/line_settings.h"

#include <array>
#include <cstdint>

#include "host/lifecycle.h"

namespace pesecom::acqhost {

namespace {

// The libraries' speed first, then the speeds balances come set to most often.
constexpr std::array<uint32_t, 7> kSpeeds{1200, 9600, 2400, 4800, 19200, 600, 300};
static_assert(kSpeeds[0] == kLineBaudRate, "the libraries' speed is tried first");

struct Frame {
    uint8_t data_bits;
    LineParity parity;
};

// The libraries' frame, then the commonest others.
constexpr std::array<Frame, 6> kFrames{{
    {7, LineParity::Odd},
    {8, LineParity::None},
    {7, LineParity::Even},
    {8, LineParity::Even},
    {8, LineParity::Odd},
    {7, LineParity::None},
}};

// How long a balance takes to start its reply to a command: well under this.
constexpr std::chrono::milliseconds kAnswerTime{300};
// The other settings are sent with 2 stop bits, which a balance set to 1 or 2 takes alike.
constexpr uint8_t kSentStopBits = 2;
// The longest reply the wait makes room for: 22 characters and a margin.
constexpr int kLongestReplyCharacters = 24;
// Opening, setting and putting back the line, around the waits.
constexpr std::chrono::milliseconds kUpkeep{1000};

LineSettings Line(uint32_t baud_rate, const Frame& frame, uint8_t stop_bits) {
    LineSettings line;
    line.baud_rate = baud_rate;
    line.data_bits = frame.data_bits;
    line.parity = frame.parity;
    line.stop_bits = stop_bits;
    return line;
}

std::string_view ParityName(LineParity parity) {
    switch (parity) {
        case LineParity::None:
            return "no";
        case LineParity::Odd:
            return "odd";
        case LineParity::Even:
            return "even";
    }
    return "unknown";
}

}  // namespace

// The line the libraries open their port with.
LineSettings LibraryLine() {
    static_assert(kLineParity == 'o' && kLineDataBits == 7,
                  "the probe's frames start with the libraries' own");
    return Line(static_cast<uint32_t>(kLineBaudRate), kFrames[0],
                static_cast<uint8_t>(kLineStopBits));
}

std::string DescribeSpeed(const LineSettings& line) {
    return std::to_string(line.baud_rate) + " baud";
}

std::string DescribeSpeedAndFrame(const LineSettings& line) {
    return DescribeSpeed(line) + ", " + std::to_string(line.data_bits) + " data bits, " +
           std::string(ParityName(line.parity)) + " parity";
}

std::string DescribeLine(const LineSettings& line) {
    return DescribeSpeedAndFrame(line) + ", " +
           (line.stop_bits == 1 ? "1 stop bit" : "2 stop bits");
}

std::vector<LineSettings> OtherLines() {
    const LineSettings library = LibraryLine();
    std::vector<LineSettings> lines;
    for (const uint32_t speed : kSpeeds) {
        for (const Frame& frame : kFrames) {
            const bool library_frame =
                frame.data_bits == library.data_bits && frame.parity == library.parity;
            if (speed != library.baud_rate || !library_frame) {
                lines.push_back(Line(speed, frame, kSentStopBits));
            }
        }
    }
    return lines;
}

std::vector<LineSettings> OverheardLines() {
    std::vector<LineSettings> lines;
    for (const uint32_t speed : kSpeeds) {
        if (speed != LibraryLine().baud_rate) {
            lines.push_back(Line(speed, kFrames[0], 1));
        }
    }
    return lines;
}

std::chrono::microseconds CharacterTime(const LineSettings& line) {
    const uint32_t bits =
        1U + line.data_bits + (line.parity == LineParity::None ? 0U : 1U) + line.stop_bits;
    return std::chrono::microseconds(uint64_t{bits} * 1'000'000 / line.baud_rate);
}

std::chrono::milliseconds ReplyWait(const LineSettings& line) {
    return kAnswerTime + std::chrono::ceil<std::chrono::milliseconds>(CharacterTime(line) *
                                                                      kLongestReplyCharacters);
}

std::chrono::seconds SilentLineBound() {
    std::chrono::milliseconds total = kFirstListen + kLibraryReplyWait + kUpkeep;
    for (const LineSettings& line : OtherLines()) {
        total += ReplyWait(line);
    }
    return std::chrono::ceil<std::chrono::seconds>(total);
}

std::chrono::seconds PrintingLineBound() {
    std::chrono::milliseconds total = kLongestListen + kLibraryReplyWait + kUpkeep;
    for (const LineSettings& line : OverheardLines()) {
        total += kLongestOverhearing + ReplyWait(line);
    }
    return std::chrono::ceil<std::chrono::seconds>(total);
}

}  // namespace pesecom::acqhost
