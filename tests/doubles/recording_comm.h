// A recording stand-in for the communications service: every call is logged with its
// arguments, and reads are served from a script.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/comm.h"

namespace pesecom::testing {

struct CommCall {
    enum class Kind { Open, BuildDcb, SetState, Read, Write, Close };
    Kind kind{};
    std::string text{};  // port name, definition, or the bytes written
    int16_t id = 0;      // handle passed, or the DCB's Id for SetState
    int16_t count = 0;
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

struct RecordingComm {
    int16_t open_result = 0;
    std::deque<ScriptedRead> reads;  // once empty, every read finds nothing
    std::vector<CommCall> calls;
    std::function<void()> on_open;  // runs inside OpenComm, to look at the caller's state

    // Queues each character of text as one byte read.
    void QueueBytes(const std::string& text);
    [[nodiscard]] std::vector<CommCall> CallsOf(CommCall::Kind kind) const;
    [[nodiscard]] std::size_t ReadsServed() const { return CallsOf(CommCall::Kind::Read).size(); }
};

// The state behind the double's platform functions; tests reset it before use.
RecordingComm& Comm();
void ResetComm();

}  // namespace pesecom::testing
