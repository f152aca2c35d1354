// The line settings a probe tries, in the order it tries them, and how long it gives each
// a reply: the libraries' own first, then the other common ones, the likeliest first.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "host_side/serial_line.h"

namespace pesecom::acqhost {

// 1200 baud, 7 data bits, odd parity, 1 stop bit: the line both libraries set.
LineSettings LibraryLine();

// "1200 baud, 7 data bits, odd parity, 1 stop bit".
std::string DescribeLine(const LineSettings& line);

// "9600 baud".
std::string DescribeSpeed(const LineSettings& line);

// "9600 baud, 8 data bits, no parity": a setting that the other settings' tries found,
// without the stop bits they are sent with (OtherLines).
std::string DescribeSpeedAndFrame(const LineSettings& line);

// The other settings, each of 300 to 19200 baud with 7 or 8 data bits and odd, even or no
// parity: the libraries' speed first, then the speeds balances are most often set to, and
// at each the commonest frames first. Each is sent with 2 stop bits, which a balance set
// to 1 or 2 takes alike, and read as 1, which takes a character sent with either: one try
// covers both stop-bit settings.
std::vector<LineSettings> OtherLines();

// The settings at which the probe listens for a balance that prints by itself, when
// what it printed at the libraries' settings was no line of text: each other speed, at
// the libraries' frame. A receiver of 7 data bits that checks no parity reads a line of
// text sent at its speed whatever the frame, so the speed alone is tried.
std::vector<LineSettings> OverheardLines();

// How long a try at `line` waits for the reply to its "o": the time a balance takes to
// start answering, then the time 24 characters take at that speed and frame.
std::chrono::milliseconds ReplyWait(const LineSettings& line);

// The time one character takes on `line`: its start, data, parity and stop bits.
std::chrono::microseconds CharacterTime(const LineSettings& line);

// How long the probe listens without sending, before its "o": at first, and at most,
// when bytes come, so as to see a second line come unasked and the time between them;
// after a reply that came late, at most at once.
inline constexpr std::chrono::milliseconds kFirstListen{1500};
inline constexpr std::chrono::milliseconds kLongestListen{4000};

// How long the "o" at the libraries' settings waits for its reply: as long as the
// libraries wait.
inline constexpr std::chrono::milliseconds kLibraryReplyWait{3000};

// The longest a try at another setting waits for a line a balance prints by itself.
inline constexpr std::chrono::milliseconds kLongestOverhearing{2500};

// The longest a probe of a line that stays silent takes, in whole seconds: the listening,
// the libraries' "o" and a try at each other setting.
std::chrono::seconds SilentLineBound();

// The longest a probe takes of a line that brings bytes unasked but never a line of text:
// the longer listening, the libraries' "o" and the wait for a line at each other speed.
std::chrono::seconds PrintingLineBound();

}  // namespace pesecom::acqhost
