/*
 * Logs platform calls in one shared RecordingComm and answers them from what the test put there.
 * Bytes reach ReadComm only through `reads`: QueueBytes fills it at once, while QueueAnswer parks
 * a reply in `answers` until a WriteComm releases it. A test therefore resets and scripts the
 * state first, runs the code under test, then examines `calls`.
 */
#include "tests/doubles/recording_comm.h"

#include <algorithm>

namespace pesecom {

namespace test {

RecordingComm& Comm() {
    static RecordingComm comm;
    return comm;
}

void ResetComm() {
    // Assigned in place, so references already taken from Comm() stay valid.
    Comm() = RecordingComm{};
}

void RecordingComm::QueueBytes(const std::string& text) {
    for (char c : text) {
        reads.push_back(ScriptedRead::Byte(c));
    }
}

void RecordingComm::QueueAnswer(const std::string& text) {
    // Empty text still adds an entry, which uses up one write without a reply.
    ScriptedReads& answer = answers.emplace_back();
    for (char c : text) {
        answer.push_back(ScriptedRead::Byte(c));
    }
}

std::vector<CommCall> RecordingComm::CallsOf(CommCall::Kind kind) const {
    std::vector<CommCall> found;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(found),
                 [kind](const CommCall& call) { return call.kind == kind; });
    return found;
}

}  // namespace test

using test::Comm;
using test::CommCall;

int16_t OpenComm(const char* port_name, uint16_t receive_queue_size, uint16_t transmit_queue_size) {
    Comm().calls.push_back({.kind = CommCall::Kind::Open,
                            .text = port_name,
                            .receive_queue = receive_queue_size,
                            .transmit_queue = transmit_queue_size});
    // The call is logged first, so the hook already finds it in `calls`.
    if (Comm().on_open) {
        Comm().on_open();
    }
    return Comm().open_result;
}

int16_t BuildCommDCB(const char* definition, DCB* /*dcb*/) {
    Comm().calls.push_back({.kind = CommCall::Kind::BuildDcb, .text = definition});
    return 0;
}

int16_t SetCommState(const DCB* dcb) {
    Comm().calls.push_back({.kind = CommCall::Kind::SetState, .id = dcb->Id});
    return 0;
}

int16_t ReadComm(int16_t id, char* buffer, int16_t count) {
    Comm().calls.push_back({.kind = CommCall::Kind::Read, .id = id, .count = count});
    auto& reads = Comm().reads;
    if (reads.empty()) {
        return 0;
    }
    const test::ScriptedRead next = reads.front();
    reads.pop_front();
    // At most one byte is delivered, whatever the count: with "AB" queued, a read of 10 returns 1
    // and stores 'A'. A result of 0 or less leaves the buffer untouched.
    if (next.result > 0) {
        buffer[0] = next.byte;
    }
    return next.result;
}

int16_t WriteComm(int16_t id, const char* buffer, int16_t count) {
    Comm().calls.push_back({.kind = CommCall::Kind::Write,
                            .text = std::string(buffer, static_cast<std::size_t>(count)),
                            .id = id,
                            .count = count});
    auto& answers = Comm().answers;
    if (!answers.empty()) {
        auto& reads = Comm().reads;
        // Goes behind bytes still unread, so replies keep the order of their commands.
        reads.insert(reads.end(), answers.front().begin(), answers.front().end());
        answers.pop_front();
    }
    return count;
}

int16_t FlushComm(int16_t id, int16_t queue) {
    Comm().calls.push_back({.kind = CommCall::Kind::Flush, .id = id, .queue = queue});
    // `answers` is left alone: a reply queued for a later write survives a flush made before that
    // write.
    if (queue == kCommReceiveQueue) {
        Comm().reads.clear();
    }
    return 0;
}

int16_t SetCommReadDeadline(int16_t id, uint32_t milliseconds) {
    Comm().calls.push_back(
        {.kind = CommCall::Kind::Deadline, .id = id, .milliseconds = milliseconds});
    return 0;
}

int16_t CloseComm(int16_t id) {
    Comm().calls.push_back({.kind = CommCall::Kind::Close, .id = id});
    return 0;
}

}  // namespace pesecom
