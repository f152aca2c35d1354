#include "balance/weighing.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "balance/reply_decoder.h"
#include "balance/transaction_trace.h"
#include "tests/doubles/recording_comm.h"
#include "tests/doubles/recording_trace.h"
#include "tests/doubles/scripted_clock.h"

namespace pesecom {
namespace {

using namespace std::string_literals;

using test::Clock;
using test::Comm;
using test::CommCall;
using test::ScriptedRead;
using test::ScriptedReads;
using test::Trace;

class WeighingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::ResetComm();
        test::ResetClock();
        test::ResetTrace();
    }
    // The trace is the library's from its load to its unload; each test ends it.
    void TearDown() override { CloseTransactionTrace(); }
};

// A clock that stands still: only a line feed can end the transaction in time.
void StopTheClock(double at) {
    for (int i = 0; i < 400; ++i) {
        Clock().Script({at});
    }
}

TEST_F(WeighingTest, FullReplyEndsAtItsLineFeedAndDecodes) {
    StopTheClock(100.0);
    Comm().QueueAnswer("+     123.45 g\r\n");

    EXPECT_EQ(std::bit_cast<uint64_t>(ReadMass()), std::bit_cast<uint64_t>(123.45));
    EXPECT_EQ(Comm().ReadsServed(), 16U);
    // One start reading, then one per pass that did not complete the reply.
    EXPECT_EQ(Clock().readings_served, 16);
}

// The waiting input goes just before the command, and the deadline is set once, as the
// clock starts: when the time-out the clock counts is due.
TEST_F(WeighingTest, InputIsDiscardedThenTheCommandSentThenTheDeadlineSetBeforeAnyRead) {
    StopTheClock(100.0);
    Comm().QueueAnswer("+     123.45 g\r\n");
    ReadMass();

    const auto& calls = Comm().calls;
    ASSERT_GE(calls.size(), 4U);
    EXPECT_EQ(calls[0].kind, CommCall::Kind::Flush);
    EXPECT_EQ(calls[0].queue, kCommReceiveQueue);
    EXPECT_EQ(calls[1].kind, CommCall::Kind::Write);
    EXPECT_EQ(calls[1].text, "o");
    EXPECT_EQ(calls[2].kind, CommCall::Kind::Deadline);
    EXPECT_EQ(calls[2].milliseconds, kReplyTimeoutSeconds * 1000.0);
    EXPECT_EQ(calls[3].kind, CommCall::Kind::Read);
    for (const auto kind :
         {CommCall::Kind::Flush, CommCall::Kind::Write, CommCall::Kind::Deadline}) {
        EXPECT_EQ(Comm().CallsOf(kind).size(), 1U);
    }
}

struct ReplyCase {
    std::string received;
    double mass;
};

class ReplyLengthTest : public WeighingTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyLengthTest, SixteenCharactersAreTheShortestDecodedReply) {
    StopTheClock(100.0);
    Comm().QueueAnswer(GetParam().received);
    EXPECT_EQ(std::bit_cast<uint64_t>(ReadMass()), std::bit_cast<uint64_t>(GetParam().mass));
}

// A case is named by where its first line feed ends the reply: LineFeedAt16 for a full one.
std::string ReplyCaseName(const ::testing::TestParamInfo<ReplyCase>& info) {
    return "LineFeedAt" + std::to_string(info.param.received.find('\n') + 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplyLengthTest,
                         ::testing::Values(ReplyCase{"+     123.45 g\r\n", 123.45},  // 16
                                           ReplyCase{"+    123.45 g\r\n", 777.0},    // 15
                                           ReplyCase{"\n", 777.0},
                                           ReplyCase{"+1\n     123.45 g\r\n", 777.0},
                                           ReplyCase{"N     +   123.4 g\r\n", 0.0}),
                         ReplyCaseName);

TEST_F(WeighingTest, LoneLineFeedEndsAtOnce) {
    StopTheClock(100.0);
    Comm().QueueAnswer("\n");
    EXPECT_EQ(ReadMass(), kShortReplyMass);
    EXPECT_EQ(Comm().ReadsServed(), 1U);
    EXPECT_EQ(Clock().readings_served, 1);
}

// A clock that stands still has not run out, whatever its reading: the reading taken at
// the start equals every later one. Doubles computed on the x87 unit (32-bit Windows)
// keep more bits in a register than in memory, where the start time waits.
TEST_F(WeighingTest, AClockStandingStillAtAnyHundredthKeepsPolling) {
    for (int hundredths = 0; hundredths < 100; ++hundredths) {
        test::ResetComm();
        test::ResetClock();
        StopTheClock(7 + hundredths / 100.0);
        Comm().QueueAnswer("+     123.45 g\r\n");
        EXPECT_EQ(std::bit_cast<uint64_t>(ReadMass()), std::bit_cast<uint64_t>(123.45))
            << "a clock standing at 7 s and " << hundredths << " hundredths";
    }
}

TEST_F(WeighingTest, ElapsedTimeOfExactlyTheTimeOutKeepsPolling) {
    const double due = 100.00 + kReplyTimeoutSeconds;
    Clock().Script({100.00, 101.00, due, due + 0.01});
    EXPECT_EQ(ReadMass(), kShortReplyMass);
    EXPECT_EQ(Comm().ReadsServed(), 3U);
    EXPECT_EQ(Clock().readings_served, 4);
}

TEST_F(WeighingTest, TimeOutAcrossMidnightEndsAfterTheTimeOut) {
    const double due = 86399.00 + kReplyTimeoutSeconds - 86400.0;
    Clock().Script({86399.00, 86399.99, 0.50, due, due + 0.01});
    EXPECT_EQ(ReadMass(), kShortReplyMass);
    EXPECT_EQ(Comm().ReadsServed(), 4U);
    EXPECT_EQ(Clock().readings_served, 5);
}

TEST_F(WeighingTest, ReadsThatFindNothingOrFailAppendNothing) {
    StopTheClock(100.0);
    ScriptedReads answer{ScriptedRead::Byte('+'), ScriptedRead::Nothing(),
                         ScriptedRead::Error(kCommDeviceError)};
    for (const char c : std::string("     123.45 g\r\n")) {
        answer.push_back(ScriptedRead::Byte(c));
    }
    Comm().answers.push_back(answer);
    EXPECT_EQ(std::bit_cast<uint64_t>(ReadMass()), std::bit_cast<uint64_t>(123.45));
    EXPECT_EQ(Comm().ReadsServed(), 18U);
}

TEST_F(WeighingTest, NulBytesAreConsumedAndIgnored) {
    StopTheClock(100.0);
    const std::string with_nuls =
        "+     12\0"
        "3.45 g\r\0\n"s;
    Comm().QueueAnswer(with_nuls);
    EXPECT_EQ(std::bit_cast<uint64_t>(ReadMass()), std::bit_cast<uint64_t>(123.45));
    EXPECT_EQ(Comm().ReadsServed(), with_nuls.size());
}

TEST_F(WeighingTest, NulsDoNotCountTowardTheShortestReply) {
    StopTheClock(100.0);
    Comm().QueueAnswer("+    123.45 g\r\0\n"s);
    EXPECT_EQ(ReadMass(), kShortReplyMass);
}

TEST_F(WeighingTest, ReplyWithoutLineFeedIsDecodedAtTheTimeOut) {
    Clock().Script({10.00});
    Comm().QueueAnswer("+     123.45 g  ");
    EXPECT_EQ(std::bit_cast<uint64_t>(ReadMass()), std::bit_cast<uint64_t>(123.45));
}

// Two transactions in a row, and what is left in the receive queue between them: bytes
// the first did not take, and bytes that came after it had ended. Taken by the second,
// they would end it early or spoil its first character, and each later reply would be
// read by the transaction after its own; they are discarded before its command.
struct LeftoverCase {
    const char* what;
    std::string first_answer;
    std::string between;
    double first_mass;
};

void PrintTo(const LeftoverCase& c, std::ostream* out) {
    *out << c.what;
}

class LeftoverTest : public WeighingTest, public ::testing::WithParamInterface<LeftoverCase> {};

TEST_P(LeftoverTest, WhatWaitsBeforeTheCommandIsDiscarded) {
    const LeftoverCase& c = GetParam();
    // Every clock reading a hundredth after the last: a transaction without its line
    // feed ends at the time-out.
    Clock().Script({100.0});
    Comm().QueueAnswer(c.first_answer);
    Comm().QueueAnswer("+       7.25 g\r\n");
    EXPECT_EQ(std::bit_cast<uint64_t>(ReadMass()), std::bit_cast<uint64_t>(c.first_mass));
    Comm().QueueBytes(c.between);
    EXPECT_EQ(std::bit_cast<uint64_t>(ReadMass()), std::bit_cast<uint64_t>(7.25));
    EXPECT_EQ(Comm().CallsOf(CommCall::Kind::Write).size(), 2U);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeftoverTest,
    ::testing::Values(
        LeftoverCase{"a second line after the line feed", "+     123.45 g\r\n-       12.5 g\r\n",
                     "", 123.45},
        // Sixteen characters up to the line feed, as a line that ends in LF CR must be.
        LeftoverCase{"the carriage return of a line that ends in LF CR", "+      123.45 g\n\r", "",
                     123.45},
        LeftoverCase{"a reply that came after its time-out", "", "+     123.45 g\r\n",
                     kShortReplyMass}));

TEST_F(WeighingTest, CharactersBeyondTheCapacityAreDroppedLineFeedIncluded) {
    Clock().Script({10.00});
    Comm().QueueAnswer(std::string(ReplyText::kCapacity, '1') + "\r\n");
    const double mass = ReadMass();
    // The line feed was dropped, so only the time-out ended the transaction.
    EXPECT_GT(Comm().ReadsServed(), ReplyText::kCapacity + 2);
    // What was decoded is the full text of ones, no shorter.
    ReplyText full(std::string(ReplyText::kCapacity, '1'));
    EXPECT_EQ(std::bit_cast<uint64_t>(mass), std::bit_cast<uint64_t>(DecodeReply(full)));
    EXPECT_TRUE(std::isfinite(mass));
    EXPECT_GT(mass, 1.1e254);
}

TEST_F(WeighingTest, LineFeedAsTheLastCharacterThatFitsEndsTheReply) {
    StopTheClock(100.0);
    Comm().QueueAnswer("+" + std::string(ReplyText::kCapacity - 2, ' ') + "\n" + "tail");
    EXPECT_EQ(ReadMass(), 0.0);
    EXPECT_EQ(Comm().ReadsServed(), ReplyText::kCapacity);
}

// What a traced transaction left on the line and in the trace.
struct TracedRun {
    uint64_t mass_bits = 0;
    std::vector<CommCall::Kind> calls;
    int clock_readings = 0;
    std::vector<std::string> lines;
};

TracedRun RunTransaction(bool traced, const std::function<void()>& script) {
    test::ResetComm();
    test::ResetClock();
    test::ResetTrace();
    Trace().destination = traced;
    OpenTransactionTrace();
    script();
    TracedRun run;
    run.mass_bits = std::bit_cast<uint64_t>(ReadMass());
    for (const CommCall& call : Comm().calls) {
        run.calls.push_back(call.kind);
    }
    run.clock_readings = Clock().readings_served;
    run.lines = Trace().lines;
    CloseTransactionTrace();
    return run;
}

std::vector<std::string> FieldsOf(const std::string& line) {
    std::vector<std::string> fields(1);
    for (const char c : line) {
        if (c == '\t') {
            fields.emplace_back();
        } else if (c != '\n') {
            fields.back() += c;
        }
    }
    return fields;
}

struct TraceCase {
    const char* what;
    std::function<void()> script;
    // The record's fields from sent on, but the duration: sent, write_result, received,
    // received_count, reply_length, end; then the value.
    std::vector<std::string> fields;
    std::string value;
};

// A traced transaction makes the same calls, reads the clock as often and returns the
// same mass as an untraced one; only the record is added, after the collection.
TEST_F(WeighingTest, TheTraceRecordsATransactionAndChangesNothingOfIt) {
    const std::string full_text(ReplyText::kCapacity, '1');
    const TraceCase cases[] = {
        {"a reply",
         [] {
             StopTheClock(100.0);
             Comm().QueueAnswer("+     123.45 g\r\n");
         },
         {"o", "1", "+     123.45 g\\r\\n", "16", "16", "line-feed"},
         "123.45"},
        {"nothing, until the time-out",
         [] {
             Clock().Script({100.00, 101.00, 103.00, 103.01});
         },
         {"o", "1", "", "0", "0", "time-out"},
         "777"},
        {"NULs, which the reply text leaves out",
         [] {
             StopTheClock(100.0);
             Comm().QueueAnswer(
                 "+     12\0"
                 "3.45 g\r\0\n"s);
         },
         {"o", "1", "+     12\\x003.45 g\\r\\x00\\n", "18", "16", "line-feed"},
         "123.45"},
        {"reads that find nothing or fail among the bytes",
         [] {
             StopTheClock(100.0);
             Comm().answers = {{ScriptedRead::Nothing(), ScriptedRead::Byte('\n'),
                                ScriptedRead::Error(kCommDeviceError)}};
         },
         {"o", "1", "\\n", "1", "1", "line-feed"},
         "777"},
        {"a 256-character line, whose line feed the full reply text drops",
         [&full_text] {
             Clock().Script({10.00});
             Comm().QueueAnswer(full_text + "\n");
         },
         {"o", "1", full_text + "\\n", "256", "255", "time-out"},
         "1.1111111111111111e+254"},
        {"a reply that does not decode",
         [] {
             StopTheClock(100.0);
             Comm().QueueAnswer("N     +   123.4 g\r\n");
         },
         {"o", "1", "N     +   123.4 g\\r\\n", "19", "19", "line-feed"},
         "0"},
    };
    for (const TraceCase& c : cases) {
        SCOPED_TRACE(c.what);
        const TracedRun untraced = RunTransaction(false, c.script);
        const TracedRun traced = RunTransaction(true, c.script);
        EXPECT_EQ(traced.mass_bits, untraced.mass_bits);
        EXPECT_EQ(traced.calls, untraced.calls);
        EXPECT_EQ(traced.clock_readings, untraced.clock_readings);
        EXPECT_TRUE(untraced.lines.empty());

        ASSERT_EQ(traced.lines.size(), 2U);
        EXPECT_EQ(traced.lines[0], kTraceHeader);
        const std::vector<std::string> fields = FieldsOf(traced.lines[1]);
        ASSERT_EQ(fields.size(), 10U) << traced.lines[1];
        EXPECT_EQ(fields[1], "COM1");
        EXPECT_EQ(std::vector<std::string>(fields.begin() + 2, fields.begin() + 8), c.fields);
        EXPECT_EQ(fields[9], c.value);
    }
}

// The record's time is when the collection began, its duration from there to the end.
TEST_F(WeighingTest, TheRecordIsStampedWithTheTraceClock) {
    Trace().destination = true;
    OpenTransactionTrace();
    Trace().instants = {{.unix_microseconds = 1709647629046512, .steady_microseconds = 500},
                        {.unix_microseconds = 1709647629188823, .steady_microseconds = 142811}};
    StopTheClock(100.0);
    Comm().QueueAnswer("+     123.45 g\r\n");
    ReadMass();

    ASSERT_EQ(Trace().lines.size(), 2U);
    const std::vector<std::string> fields = FieldsOf(Trace().lines[1]);
    ASSERT_EQ(fields.size(), 10U);
    EXPECT_EQ(fields[0], "2024-03-05T14:07:09.046512Z");
    EXPECT_EQ(fields[8], "0.142311");
    EXPECT_EQ(Trace().clock_readings, 2);
}

TEST_F(WeighingTest, WithoutADestinationNothingOfTheTraceRuns) {
    OpenTransactionTrace();
    StopTheClock(100.0);
    Comm().QueueAnswer("+     123.45 g\r\n");
    ReadMass();
    EXPECT_EQ(Trace().opens, 1);
    EXPECT_TRUE(Trace().lines.empty());
    EXPECT_EQ(Trace().clock_readings, 0);
    CloseTransactionTrace();
    EXPECT_EQ(Trace().closes, 0);
}

TEST_F(WeighingTest, AClosedTraceIsClosedOnceAndRecordsNoMore) {
    Trace().destination = true;
    OpenTransactionTrace();
    CloseTransactionTrace();
    CloseTransactionTrace();
    StopTheClock(100.0);
    Comm().QueueAnswer("+     123.45 g\r\n");
    ReadMass();
    EXPECT_EQ(Trace().closes, 1);
    EXPECT_EQ(Trace().lines, std::vector<std::string>{std::string(kTraceHeader)});
}

TEST_F(WeighingTest, SecondsOfDayCountsHundredths) {
    const struct {
        TimeOfDay time;
        double seconds;
    } cases[] = {{{0, 0, 0, 0}, 0.0}, {{23, 59, 59, 99}, 86399.99}, {{12, 0, 0, 50}, 43200.5}};
    for (const auto& c : cases) {
        Clock().readings.push_back(c.time);
        EXPECT_EQ(SecondsOfDay(), c.seconds);
    }
}

}  // namespace
}  // namespace pesecom
