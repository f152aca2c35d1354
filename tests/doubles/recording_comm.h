// A recording stand-in for the communications service: every call is logged with its
// arguments, and reads are served from a receive queue that the test fills, directly or
// as a balance would, with an answer to each command written.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/comm.h"

namespace pesecom::test {

struct CommCall {
    enum class Kind { Open, BuildDcb, SetState, Read, Write, Flush, Deadline, Close };
    Kind kind{};
    std::string text{};  // port name, definition, or the bytes written
    int16_t id = 0;      // handle passed, or the DCB's Id for SetState
    int16_t count = 0;
    int16_t queue = 0;          // the queue flushed
    uint32_t milliseconds = 0;  // the read deadline's distance
    uint16_t receive_queue = 0;
    uint16_t transmit_queue = 0;
};

// One scripted result of ReadComm: a byte delivered, or a result of 0 or less.
struct ScriptedRead {
    static ScriptedRead Byte(char c) { return {1, c}; }
    static ScriptedRead Nothing() { return {0, '\0'}; }
    static ScriptedRead Error(int16_t result) { return {result, '\0'}; }
    int16_t result;
    char byte;
};

using ScriptedReads = std::deque<ScriptedRead>;

struct RecordingComm {
    int16_t open_result = 0;
    // The receive queue: once empty, every read finds nothing. Flushing it empties it.
    ScriptedReads reads;
    // What arrives after each command: every write moves the next answer, if any, to
    // the receive queue.
    std::deque<ScriptedReads> answers;
    std::vector<CommCall> calls;
    std::function<void()> on_open;  // runs inside OpenComm, to look at the caller's state

    // Queues each character of text as one byte read, waiting now.
    void QueueBytes(const std::string& text);
    // Queues each character of text as one byte read, arriving after the next command
    // not yet answered.
    void QueueAnswer(const std::string& text);
    [[nodiscard]] std::vector<CommCall> CallsOf(CommCall::Kind kind) const;
    [[nodiscard]] std::size_t ReadsServed() const { return CallsOf(CommCall::Kind::Read).size(); }
};

// The state behind the double's platform functions; tests reset it before use.
RecordingComm& Comm();
void ResetComm();

}  // namespace pesecom::test
