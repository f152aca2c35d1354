#include "balance/weighing.h"

#include <array>
#include <mutex>

#include "balance/reply_decoder.h"
#include "balance/serial_port.h"
#include "balance/transaction_trace.h"
#include "builds/build_identity.h"
#include "platform/time_of_day.h"
#include "platform/trace_sink.h"
#include "platform/working_precision.h"

namespace pesecom {

namespace {

constexpr char kCommand[] = "o";
constexpr char kLineFeed = '\n';
constexpr double kSecondsPerDay = 86400.0;
constexpr double kHundredthsPerSecond = 100.0;

// Library-wide, as the transaction's buffers are: one reply at a time.
ReplyText Reply;
// The received byte lands in the first position; the second is never written, so the
// buffer read as a text is the character received, or nothing when it was a NUL.
std::array<char, 2> ReadBuffer{};

// The transaction trace: whether PESECOM_TRACE named a destination at load, the bytes a
// traced transaction read, and its record's line.
bool TraceOpen = false;
ReceivedBytes Received;
std::array<char, kTraceRecordCapacity> RecordBuffer{};

void AppendReadBuffer() {
    if (ReadBuffer[0] != '\0') {
        Reply.Append(ReadBuffer[0]);
    }
}

// The clock restarts at 0 at midnight; a reading below the start time means the day
// rolled over, and the elapsed time goes on from the end of the previous day. Each result
// is rounded to a double, as the clock's readings are.
double SecondsSince(double start) {
    double elapsed = SecondsOfDay() - start;
    PinValue(elapsed);
    if (elapsed < 0.0) {
        elapsed += kSecondsPerDay;
        PinValue(elapsed);
    }
    return elapsed;
}

// One read attempt per pass. An attempt that finds no byte waiting waits up to a tick of
// the clock for one, so the transaction sleeps while the line is quiet. A traced
// collection also keeps each byte read; the passes are the same.
template <bool Traced>
CollectionEnd CollectReply(double start) {
    for (;;) {
        if (ReadPortByte(BUILD_PORT, ReadBuffer.data()) > 0) {
            if constexpr (Traced) {
                Received.Append(ReadBuffer[0]);
            }
            AppendReadBuffer();
        }
        // The line feed is tested before the clock is read, so a pass that completes
        // the reply ends the transaction without a clock reading.
        if (!Reply.Empty() && Reply.Back() == kLineFeed) {
            return CollectionEnd::LineFeed;
        }
        if (SecondsSince(start) > kReplyTimeoutSeconds) {
            return CollectionEnd::TimeOut;
        }
    }
}

double MassOfReply() {
    if (Reply.Length() < kShortestDecodedReply) {
        return kShortReplyMass;
    }
    return DecodeReply(Reply);
}

// The collection and the decoding, then the record, written once the mass is known and
// before it is returned: the line has nothing more to say to this transaction.
double TracedCollection(double start, int16_t write_result) {
    const TraceInstant began = ReadTraceClock();
    Received.Clear();
    const CollectionEnd end = CollectReply<true>(start);
    const TraceInstant ended = ReadTraceClock();
    // Decoding filters the reply text in place.
    const std::size_t reply_length = Reply.Length();
    const double mass = MassOfReply();

    TransactionRecord record;
    record.unix_microseconds = began.unix_microseconds;
    record.port = BUILD_PORT == 0 ? "COM1" : "COM2";
    record.sent = kCommand;
    record.write_result = write_result;
    record.received = Received.Kept();
    record.received_count = Received.Count();
    record.reply_length = reply_length;
    record.end = end;
    record.duration_microseconds = ended.steady_microseconds - began.steady_microseconds;
    record.value = mass;
    WriteTraceSink(FormatTraceRecord(record, RecordBuffer));
    return mass;
}

}  // namespace

double ReadMass() {
    const std::scoped_lock lock(PortLock);

    // Input still waiting from an earlier reply is not flushed: it is this reply's start.
    const int16_t write_result = WritePortText(BUILD_PORT, kCommand);
    const double start = SecondsOfDay();
    Reply.Clear();

    // Asked once a transaction: untraced, the collection is the loop alone.
    if (TraceOpen) {
        return TracedCollection(start, write_result);
    }
    CollectReply<false>(start);
    return MassOfReply();
}

void OpenTransactionTrace() {
    const std::scoped_lock lock(PortLock);
    TraceOpen = OpenTraceSink();
    if (TraceOpen) {
        WriteTraceSink(kTraceHeader);
    }
}

void CloseTransactionTrace() {
    const std::scoped_lock lock(PortLock);
    if (TraceOpen) {
        CloseTraceSink();
        TraceOpen = false;
    }
}

// Rounded to a double through memory: where doubles are computed on the x87 unit (32-bit
// x86), a result left in its register keeps more bits than the same reading stored, and
// the start time, stored while the transaction polls, would lie above a later reading of
// a clock that has not moved, which then counts as a day gone by.
double SecondsOfDay() {
    const TimeOfDay now = GetTimeOfDay();
    const int32_t whole = int32_t{now.hour} * 3600 + int32_t{now.minute} * 60 + int32_t{now.second};
    double seconds = whole + now.hundredths / kHundredthsPerSecond;
    PinValue(seconds);
    return seconds;
}

}  // namespace pesecom
