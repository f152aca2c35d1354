// The Win32 communications and time-of-day layers, in-process. The test script attaches
// a simulated balance showing 2195.668813 to COM1 and points COM2 at a device that does
// not exist.
#include <windows.h>
// windows.h maps this name onto its ANSI function; the layer's own is meant here.
#undef BuildCommDCB

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include "platform/comm.h"
#include "platform/time_of_day.h"
#include "tests/windows/checks.h"
#include "tests/windows/serial_line.h"

namespace pesecom::test {
namespace {

using namespace std::chrono_literals;

constexpr uint16_t kQueueSize = 1024;
constexpr std::string_view kBalanceReply = "+2195.668813 g\r\n";

// Calls ReadComm with a count of 1, as the library does, until a line feed has come or
// a few seconds have passed. Stops at a result that is neither 0 nor 1.
std::string ReadLine(Checks& checks, int16_t id) {
    std::string received;
    int16_t result = 0;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        char byte = 0;
        result = ReadComm(id, &byte, 1);
        if (result == 1) {
            received.push_back(byte);
            if (byte == '\n') {
                break;
            }
        } else if (result == 0) {
            std::this_thread::sleep_for(1ms);
        } else {
            break;
        }
    }
    checks.That(result == 0 || result == 1,
                "ReadComm gives 0 or 1 byte, not " + std::to_string(result));
    return received;
}

void CheckNames(Checks& checks) {
    // Refused by name, before any device is opened.
    for (const char* name : {"COM3", "COM0", "LPT1", "COM", "COM12", "", "\\\\.\\COM1"}) {
        checks.EqualInt(OpenComm(name, kQueueSize, kQueueSize), kCommBadName,
                        std::string("OpenComm(\"") + Escaped(name) + "\")");
    }
    checks.EqualInt(OpenComm(nullptr, kQueueSize, kQueueSize), kCommBadName, "OpenComm(null)");
    // Windows reports a port without a device as not found. Wine's device manager has
    // made the port's device object all the same: the open succeeds, and the handle then
    // turns out to lead to no serial line.
    const int16_t absent = OpenComm("COM2", kQueueSize, kQueueSize);
    checks.That(absent == kCommAbsent || absent == kCommNotTty,
                "OpenComm(\"COM2\") without a device: " + std::to_string(absent));
}

void CheckIdentifiersThatNameNoOpenPort(Checks& checks) {
    char byte = 0;
    for (const int16_t id : {int16_t{0}, int16_t{1}, int16_t{-1}, int16_t{2}}) {
        const std::string what = "id " + std::to_string(id) + " when no port is open: ";
        checks.EqualInt(ReadComm(id, &byte, 1), kCommNotOpen, what + "ReadComm");
        checks.EqualInt(WriteComm(id, "o", 1), kCommNotOpen, what + "WriteComm");
        checks.EqualInt(CloseComm(id), kCommNotOpen, what + "CloseComm");
    }
    DCB dcb;
    dcb.Id = static_cast<uint8_t>(kCommBusy & 0xFF);
    checks.EqualInt(SetCommState(&dcb), kCommNotOpen, "SetCommState with a failed open's id");
    checks.EqualInt(SetCommState(nullptr), kCommNotOpen, "SetCommState(null)");
}

void CheckOpenPort(Checks& checks) {
    checks.That(SetLine("COM1", 9600), "COM1 takes a speed before the open");
    const int16_t id = OpenComm("com1", kQueueSize, kQueueSize);
    if (!checks.EqualInt(id, 0, "OpenComm(\"com1\") gives COM1's identifier")) {
        return;
    }
    checks.EqualInt(OpenComm("COM1", kQueueSize, kQueueSize), kCommAlreadyOpen,
                    "a second OpenComm(\"COM1\")");

    DCB dcb;
    checks.EqualInt(BuildCommDCB("com1:12,o,7,1", &dcb), 0, "BuildCommDCB(\"com1:12,o,7,1\")");
    checks.EqualInt(dcb.BaudRate, 1200, "the definition's speed");
    checks.EqualInt(BuildCommDCB("com1:12,q,7,1", &dcb), kCommBadName, "BuildCommDCB, bad parity");
    dcb.Id = static_cast<uint8_t>(id);
    checks.EqualInt(SetCommState(&dcb), 0, "SetCommState on the open port");
    const LineView held = ViewLine("COM1");
    checks.That((!held.opened && held.open_error == ERROR_ACCESS_DENIED) ||
                    (held.opened && held.baud_rate == 1200),
                "the port is held, at the DCB's speed");

    char byte = 0;
    const auto start = std::chrono::steady_clock::now();
    checks.EqualInt(ReadComm(id, &byte, 1), 0, "ReadComm with nothing waiting");
    checks.That(std::chrono::steady_clock::now() - start < 1s, "ReadComm does not wait");
    checks.EqualInt(byte, 0, "ReadComm with nothing waiting leaves the buffer alone");
    checks.EqualInt(ReadComm(id, &byte, 0), 0, "ReadComm of no bytes");
    checks.EqualInt(WriteComm(id, "o", 0), 0, "WriteComm of no bytes");

    checks.EqualInt(WriteComm(id, "o", 1), 1, "WriteComm(\"o\")");
    const std::string reply = ReadLine(checks, id);
    checks.EqualText(reply.c_str(), kBalanceReply, "the balance's reply, byte by byte");

    checks.EqualInt(CloseComm(id), 0, "CloseComm");
    checks.EqualInt(CloseComm(id), kCommNotOpen, "a second CloseComm");
    const LineView released = ViewLine("COM1");
    checks.That(released.opened, "the port is free after CloseComm");
    checks.EqualInt(released.baud_rate, 9600, "CloseComm puts the line's speed back");

    const int16_t reopened = OpenComm("COM1", kQueueSize, kQueueSize);
    checks.EqualInt(reopened, 0, "OpenComm after CloseComm");
    checks.EqualInt(CloseComm(reopened), 0, "CloseComm after the reopen");
}

int64_t Hundredths(const SYSTEMTIME& time) {
    return ((int64_t{time.wHour} * 60 + time.wMinute) * 60 + time.wSecond) * 100 +
           time.wMilliseconds / 10;
}

int64_t Hundredths(const TimeOfDay& time) {
    return ((int64_t{time.hour} * 60 + time.minute) * 60 + time.second) * 100 + time.hundredths;
}

void CheckTimeOfDay(Checks& checks) {
    // A reading that straddles midnight cannot be bracketed; the next one can.
    for (int attempt = 0; attempt < 3; ++attempt) {
        SYSTEMTIME before{};
        SYSTEMTIME after{};
        ::GetLocalTime(&before);
        const TimeOfDay time = GetTimeOfDay();
        ::GetLocalTime(&after);
        if (Hundredths(after) < Hundredths(before)) {
            continue;
        }
        checks.That(
            time.hour <= 23 && time.minute <= 59 && time.second <= 59 && time.hundredths <= 99,
            "the time of day's fields are in range");
        checks.That(Hundredths(before) <= Hundredths(time) && Hundredths(time) <= Hundredths(after),
                    "the time of day lies between two readings of the local time");
        return;
    }
    checks.That(false, "three readings of the time of day all straddled midnight");
}

}  // namespace
}  // namespace pesecom::test

int main() {
    pesecom::test::Checks checks;
    pesecom::test::CheckNames(checks);
    pesecom::test::CheckIdentifiersThatNameNoOpenPort(checks);
    pesecom::test::CheckOpenPort(checks);
    pesecom::test::CheckTimeOfDay(checks);
    return checks.Finish();
}
