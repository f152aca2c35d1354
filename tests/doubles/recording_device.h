// A recording stand-in for the OS's device layer under the communications service:
// every call is logged with its arguments, results come from scripts, and the clock it
// reports moves only when a read finds nothing or a pause waits, by the wait asked for.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/comm_device.h"

namespace pesecom::test {

struct DeviceCall {
    enum class Kind { Open, Reopen, Apply, Read, Write, Flush, Close, Pause };
    Kind kind{};
    uint8_t port = 0;
    std::string text{};  // the bytes written
    int16_t count = 0;
    uint32_t wait = 0;  // how long a read or a pause was to wait
    CommQueue queue{};  // the queue flushed
    DCB dcb{};          // the settings applied
    DeviceClosing closing{};
    uint16_t receive_queue = 0;
    uint16_t transmit_queue = 0;
    uint64_t at = 0;  // the double's clock when the call came
};

// One scripted result of a read or a write; a read that delivers gives `byte`.
struct ScriptedTransfer {
    static ScriptedTransfer Byte(char c) { return {{1, false}, c}; }
    static ScriptedTransfer Gone() { return {{kCommDeviceError, true}, '\0'}; }
    static ScriptedTransfer Failed() { return {{kCommDeviceError, false}, '\0'}; }
    DeviceTransfer transfer;
    char byte;
};

struct RecordingDevice {
    int16_t open_result = 0;
    std::deque<int16_t> reopen_results;    // once empty, every reopen succeeds
    std::deque<int16_t> apply_results;     // once empty, settings are taken
    std::deque<ScriptedTransfer> reads;    // once empty, nothing arrives in the wait
    std::deque<ScriptedTransfer> writes;   // once empty, every byte is taken
    std::deque<ScriptedTransfer> flushes;  // once empty, every flush succeeds
    uint64_t now = 5000;                   // milliseconds
    uint32_t process_id = 100;
    std::vector<DeviceCall> calls;

    [[nodiscard]] std::vector<DeviceCall> CallsOf(DeviceCall::Kind kind) const;
};

RecordingDevice& Device();
void ResetDevice();

}  // namespace pesecom::test
