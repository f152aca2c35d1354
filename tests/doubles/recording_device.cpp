/*
 * Plays the device layer from one shared RecordingDevice: calls are logged through Record, and
 * Next takes their results from per-operation scripts, falling back to a default when a script
 * runs out. Time is part of the same state, so waits that a test provokes show up in
 * MonotonicMilliseconds and in the `at` of later calls.
 */
#include "tests/doubles/recording_device.h"

#include <algorithm>
#include <iterator>

namespace pesecom {

namespace test {

RecordingDevice& Device() {
    static RecordingDevice device;
    return device;
}

// The clock goes on from where it was: deadlines the layer keeps from an earlier test
// have passed for the next.
void ResetDevice() {
    const uint64_t now = Device().now;
    Device() = RecordingDevice{};
    Device().now = now;
}

std::vector<DeviceCall> RecordingDevice::CallsOf(DeviceCall::Kind kind) const {
    std::vector<DeviceCall> found;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(found),
                 [kind](const DeviceCall& call) { return call.kind == kind; });
    return found;
}

}  // namespace test

using test::Device;
using test::DeviceCall;

namespace {

// Stamps the call with the clock before any wait is added. The returned reference points into
// `calls`, so fill it in before the next Record, which may reallocate the vector.
DeviceCall& Record(DeviceCall::Kind kind, uint8_t port) {
    return Device().calls.emplace_back(DeviceCall{.kind = kind, .port = port, .at = Device().now});
}

// Takes the oldest scripted result, or gives `otherwise` and leaves the empty script as it is.
template <typename Value>
Value Next(std::deque<Value>& script, Value otherwise) {
    if (script.empty()) {
        return otherwise;
    }
    const Value next = script.front();
    script.pop_front();
    return next;
}

}  // namespace

int16_t OpenDevice(uint8_t port, uint16_t receive_queue_size, uint16_t transmit_queue_size) {
    DeviceCall& call = Record(DeviceCall::Kind::Open, port);
    call.receive_queue = receive_queue_size;
    call.transmit_queue = transmit_queue_size;
    return Device().open_result;
}

int16_t ReopenDevice(uint8_t port) {
    Record(DeviceCall::Kind::Reopen, port);
    return Next(Device().reopen_results, int16_t{0});
}

int16_t ApplyDeviceSettings(uint8_t port, const DCB& dcb) {
    Record(DeviceCall::Kind::Apply, port).dcb = dcb;
    return Next(Device().apply_results, int16_t{0});
}

DeviceTransfer ReadDevice(uint8_t port, char* buffer, int16_t count, uint32_t wait_milliseconds) {
    DeviceCall& call = Record(DeviceCall::Kind::Read, port);
    call.count = count;
    call.wait = wait_milliseconds;
    const test::ScriptedTransfer next =
        Next(Device().reads, test::ScriptedTransfer{{0, false}, '\0'});
    if (next.transfer.result > 0) {
        buffer[0] = next.byte;
    } else if (next.transfer.result == 0) {
        // Only an empty read uses up its wait: one begun at 5000 with a wait of 200 is logged at
        // 5000 and leaves the clock at 5200. Bytes and errors arrive without time passing.
        Device().now += wait_milliseconds;
    }
    return next.transfer;
}

DeviceTransfer WriteDevice(uint8_t port, const char* buffer, int16_t count) {
    Record(DeviceCall::Kind::Write, port).text.assign(buffer, static_cast<std::size_t>(count));
    // A scripted short write changes only the result; the log keeps all the bytes offered.
    return Next(Device().writes, test::ScriptedTransfer{{count, false}, '\0'}).transfer;
}

DeviceTransfer FlushDevice(uint8_t port, CommQueue queue) {
    Record(DeviceCall::Kind::Flush, port).queue = queue;
    return Next(Device().flushes, test::ScriptedTransfer{{0, false}, '\0'}).transfer;
}

void CloseDevice(uint8_t port, DeviceClosing how) {
    Record(DeviceCall::Kind::Close, port).closing = how;
}

void PauseForReadWait(uint32_t milliseconds) {
    // A pause belongs to no port, so 0 merely fills the field.
    Record(DeviceCall::Kind::Pause, 0).wait = milliseconds;
    Device().now += milliseconds;
}

uint64_t MonotonicMilliseconds() {
    return Device().now;
}

uint32_t CurrentProcessId() {
    return Device().process_id;
}

}  // namespace pesecom
