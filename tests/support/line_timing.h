// The library's reply time-out and its line's character time as durations a test
// measures against, made from the library's own constants. A test that restated them
// would go on passing once they changed, testing what it no longer says.
#pragma once

#include <cctype>
#include <chrono>
#include <string>

#include "balance/weighing.h"
#include "host/lifecycle.h"

namespace pesecom::test {

using Seconds = std::chrono::duration<double>;

// A reading without its line feed ends at the first clock reading more than this after
// its command.
inline constexpr std::chrono::milliseconds kReplyTimeOut{kReplyTimeoutMilliseconds};
static_assert(kReplyTimeOut == Seconds(kReplyTimeoutSeconds),
              "the time-out the clock counts is the deadline the port waits for");

// The time-of-day clock counts hundredths; past the deadline, a read waits a tick at most.
inline constexpr std::chrono::milliseconds kClockTick{10};

// Where a reading that times out ends on a machine with time to spare: at the first clock
// reading past the time-out, within a wait of a tick. A loaded machine only makes it later.
inline constexpr std::chrono::milliseconds kReplyTimeOutEnd =
    kReplyTimeOut + std::chrono::milliseconds(50);

// The latest a single reading that times out ends on a loaded machine; later, it waited
// for something other than its time-out.
inline constexpr std::chrono::milliseconds kReplyTimeOutLate =
    kReplyTimeOut + std::chrono::milliseconds(500);

// A reading whose reply comes at once ends at its line feed within this, on a loaded
// machine too; one that goes on waiting after it takes until the time-out.
inline constexpr std::chrono::milliseconds kLineFeedLimit = kReplyTimeOut / 3;

// One character on the line: a start bit, the data bits, the parity bit, the stop bits.
inline constexpr int kBitsPerCharacter =
    1 + kLineDataBits + (kLineParity == 'n' ? 0 : 1) + kLineStopBits;
inline constexpr Seconds kCharacterTime{static_cast<double>(kBitsPerCharacter) / kLineBaudRate};

// The line's settings as a person reads them: "1200 baud 7O1".
inline std::string LineSettingsText() {
    return std::to_string(kLineBaudRate) + " baud " + std::to_string(kLineDataBits) +
           static_cast<char>(std::toupper(static_cast<unsigned char>(kLineParity))) +
           std::to_string(kLineStopBits);
}

}  // namespace pesecom::test
