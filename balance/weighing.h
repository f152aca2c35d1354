// The weighing transaction: one command to the balance, one reply collected until its
// line feed or the time-out, decoded into grams.
#pragma once

#include <cstddef>

namespace pesecom {

// Returned when fewer than kShortestDecodedReply characters arrived.
inline constexpr double kShortReplyMass = 777.0;
inline constexpr std::size_t kShortestDecodedReply = 16;
inline constexpr double kReplyTimeoutSeconds = 3.0;

// Runs one transaction on the build's port and returns the mass in grams: the decoded
// value, 0.0 for a reply that does not decode, kShortReplyMass for a short or missing one.
// Transactions run one at a time, whichever threads call.
double ReadMass();

// The transaction trace, off unless PESECOM_TRACE names where it goes: opened at load,
// when its first line names its format, and closed at unload once a transaction under
// way on another thread has ended. While it is open, each transaction adds one record
// after its collection; the trace changes nothing of the transaction itself.
void OpenTransactionTrace();
void CloseTransactionTrace();

// Local time of day in seconds since midnight, to the hundredth.
double SecondsOfDay();

}  // namespace pesecom
