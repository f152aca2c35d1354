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
    ParityKind parity;
};

// The libraries' frame, then the commonest others.
constexpr std::array<Frame, 6> kFrames{{
    {7, ParityKind::Odd},
    {8, ParityKind::None},
    {7, ParityKind::Even},
    {8, ParityKind::Even},
    {8, ParityKind::Odd},
    {7, ParityKind::None},
}};

// How long a balance takes to start its reply to a command: well under this.
constexpr std::chrono::milliseconds kAnswerTime{300};
// The longest reply the wait makes room for: 22 characters and a margin.
constexpr int kLongestReplyCharacters = 24;
// Opening, setting and putting back the line, around the waits.
constexpr std::chrono::milliseconds kUpkeep{1000};

DCB Line(uint32_t baud_rate, const Frame& frame, StopBitsKind stop_bits) {
    DCB line;
    line.BaudRate = baud_rate;
    line.ByteSize = frame.data_bits;
    line.Parity = frame.parity;
    line.StopBits = stop_bits;
    return line;
}

std::string_view ParityName(ParityKind parity) {
    switch (parity) {
        case ParityKind::None:
            return "no";
        case ParityKind::Odd:
            return "odd";
        case ParityKind::Even:
            return "even";
        case ParityKind::Mark:
            return "mark";
        case ParityKind::Space:
            return "space";
    }
    return "unknown";
}

}  // namespace

// The line the libraries open their port with.
DCB LibraryLine() {
    static_assert(kLineParity == 'o' && kLineDataBits == 7,
                  "the probe's frames start with the libraries' own");
    const DCB line = Line(static_cast<uint32_t>(kLineBaudRate), kFrames[0],
                          kLineStopBits == 1 ? StopBitsKind::One : StopBitsKind::Two);
    return line;
}

std::string DescribeSpeed(const DCB& line) {
    return std::to_string(line.BaudRate) + " baud";
}

std::string DescribeSpeedAndFrame(const DCB& line) {
    return DescribeSpeed(line) + ", " + std::to_string(line.ByteSize) + " data bits, " +
           std::string(ParityName(line.Parity)) + " parity";
}

std::string DescribeLine(const DCB& line) {
    return DescribeSpeedAndFrame(line) + ", " +
           (line.StopBits == StopBitsKind::One ? "1 stop bit" : "2 stop bits");
}

std::vector<DCB> OtherLines() {
    const DCB library = LibraryLine();
    std::vector<DCB> lines;
    for (const uint32_t speed : kSpeeds) {
        for (const Frame& frame : kFrames) {
            const bool library_frame =
                frame.data_bits == library.ByteSize && frame.parity == library.Parity;
            if (speed != library.BaudRate || !library_frame) {
                lines.push_back(Line(speed, frame, StopBitsKind::Two));
            }
        }
    }
    return lines;
}

std::vector<DCB> OverheardLines() {
    std::vector<DCB> lines;
    for (const uint32_t speed : kSpeeds) {
        if (speed != LibraryLine().BaudRate) {
            lines.push_back(Line(speed, kFrames[0], StopBitsKind::One));
        }
    }
    return lines;
}

std::chrono::microseconds CharacterTime(const DCB& line) {
    const uint32_t bits = 1U + line.ByteSize + (line.Parity == ParityKind::None ? 0U : 1U) +
                          (line.StopBits == StopBitsKind::One ? 1U : 2U);
    return std::chrono::microseconds(uint64_t{bits} * 1'000'000 / line.BaudRate);
}

std::chrono::milliseconds ReplyWait(const DCB& line) {
    return kAnswerTime + std::chrono::ceil<std::chrono::milliseconds>(CharacterTime(line) *
                                                                      kLongestReplyCharacters);
}

std::chrono::seconds SilentLineBound() {
    std::chrono::milliseconds total = kFirstListen + kLibraryReplyWait + kUpkeep;
    for (const DCB& line : OtherLines()) {
        total += ReplyWait(line);
    }
    return std::chrono::ceil<std::chrono::seconds>(total);
}

std::chrono::seconds PrintingLineBound() {
    std::chrono::milliseconds total = kLongestListen + kLibraryReplyWait + kUpkeep;
    for (const DCB& line : OverheardLines()) {
        total += kLongestOverhearing + ReplyWait(line);
    }
    return std::chrono::ceil<std::chrono::seconds>(total);
}

}  // namespace pesecom::acqhost
