// The Win32 communications and time-of-day layers, in-process. The test script attaches
// a simulated balance showing 2195.668813 to COM1 and points COM2 at a device that does
// not exist.
#include <windows.h>
// windows.h maps this name onto its ANSI function; the layer's own is meant here.
#undef BuildCommDCB

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include "platform/comm.h"
#include "platform/time_of_day.h"
#include "tests/windows/comparisons.h"
#include "tests/windows/serial_line.h"

namespace pesecom::test {
namespace {

using namespace std::chrono_literals;

constexpr uint16_t kQueueSize = 1024;
constexpr std::string_view kBalanceReply = "+2195.668813 g\r\n";

// Calls ReadComm with a count of 1, as the library does, until a line feed has come or
// a few seconds have passed. Stops at a result that is neither 0 nor 1.
std::string ReadLine(int16_t id) {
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
    EXPECT_TRUE(result == 0 || result == 1) << "ReadComm gives 0 or 1 byte, not " << result;
    return received;
}

TEST(Win32CommTest, OpensOnlyCom1AndCom2) {
    // Refused by name, before any device is opened.
    for (const char* name : {"COM3", "COM0", "LPT1", "COM", "COM12", "", "\\\\.\\COM1"}) {
        EXPECT_EQ(OpenComm(name, kQueueSize, kQueueSize), kCommBadName)
            << "OpenComm(\"" << Escaped(name) << "\")";
    }
    EXPECT_EQ(OpenComm(nullptr, kQueueSize, kQueueSize), kCommBadName) << "OpenComm(null)";
    // Windows reports a port without a device as not found. Wine's device manager has
    // made the port's device object all the same: the open succeeds, and the handle then
    // turns out to lead to no serial line.
    const int16_t absent = OpenComm("COM2", kQueueSize, kQueueSize);
    EXPECT_TRUE(absent == kCommAbsent || absent == kCommNotTty)
        << "OpenComm(\"COM2\") without a device: " << absent;
}

TEST(Win32CommTest, RefusesIdentifiersThatNameNoOpenPort) {
    char byte = 0;
    for (const int16_t id : {int16_t{0}, int16_t{1}, int16_t{-1}, int16_t{2}}) {
        const std::string what = "id " + std::to_string(id) + " when no port is open: ";
        EXPECT_EQ(ReadComm(id, &byte, 1), kCommNotOpen) << what << "ReadComm";
        EXPECT_EQ(WriteComm(id, "o", 1), kCommNotOpen) << what << "WriteComm";
        EXPECT_EQ(CloseComm(id), kCommNotOpen) << what << "CloseComm";
    }
    DCB dcb;
    dcb.Id = static_cast<uint8_t>(kCommBusy & 0xFF);
    EXPECT_EQ(SetCommState(&dcb), kCommNotOpen) << "SetCommState with a failed open's id";
    EXPECT_EQ(SetCommState(nullptr), kCommNotOpen) << "SetCommState(null)";
}

TEST(Win32CommTest, OpensCom1WritesReadsAndClosesIt) {
    EXPECT_TRUE(SetLine("COM1", 9600)) << "COM1 takes a speed before the open";
    const int16_t id = OpenComm("com1", kQueueSize, kQueueSize);
    ASSERT_EQ(id, 0) << "OpenComm(\"com1\") gives COM1's identifier";
    EXPECT_EQ(OpenComm("COM1", kQueueSize, kQueueSize), kCommAlreadyOpen)
        << "a second OpenComm(\"COM1\")";

    DCB dcb;
    EXPECT_EQ(BuildCommDCB("com1:12,o,7,1", &dcb), 0) << "BuildCommDCB(\"com1:12,o,7,1\")";
    EXPECT_EQ(dcb.BaudRate, 1200) << "the definition's speed";
    EXPECT_EQ(BuildCommDCB("com1:12,q,7,1", &dcb), kCommBadName) << "BuildCommDCB, bad parity";
    dcb.Id = static_cast<uint8_t>(id);
    EXPECT_EQ(SetCommState(&dcb), 0) << "SetCommState on the open port";
    const LineView held = ViewLine("COM1");
    EXPECT_TRUE((!held.opened && held.open_error == ERROR_ACCESS_DENIED) ||
                (held.opened && held.baud_rate == 1200))
        << "the port is held, at the DCB's speed";

    char byte = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadComm(id, &byte, 1), 0) << "ReadComm with nothing waiting";
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "ReadComm does not wait";
    EXPECT_EQ(byte, 0) << "ReadComm with nothing waiting leaves the buffer alone";
    EXPECT_EQ(ReadComm(id, &byte, 0), 0) << "ReadComm of no bytes";
    EXPECT_EQ(WriteComm(id, "o", 0), 0) << "WriteComm of no bytes";

    EXPECT_EQ(WriteComm(id, "o", 1), 1) << "WriteComm(\"o\")";
    const std::string reply = ReadLine(id);
    EXPECT_TRUE(TextIs(reply.c_str(), kBalanceReply)) << "the balance's reply, byte by byte";

    EXPECT_EQ(CloseComm(id), 0) << "CloseComm";
    EXPECT_EQ(CloseComm(id), kCommNotOpen) << "a second CloseComm";
    const LineView released = ViewLine("COM1");
    EXPECT_TRUE(released.opened) << "the port is free after CloseComm";
    EXPECT_EQ(released.baud_rate, 9600) << "CloseComm puts the line's speed back";

    const int16_t reopened = OpenComm("COM1", kQueueSize, kQueueSize);
    EXPECT_EQ(reopened, 0) << "OpenComm after CloseComm";
    EXPECT_EQ(CloseComm(reopened), 0) << "CloseComm after the reopen";
}

// A reply that waits unread is gone after a flush of the receive queue. Until a deadline,
// a read that finds nothing waits in one call, and a byte that comes meanwhile ends the
// wait; after it, a read waits a tick.
TEST(Win32CommTest, FlushesTheReceiveQueueAndWaitsForAByteUntilTheDeadline) {
    const int16_t id = OpenComm("COM1", kQueueSize, kQueueSize);
    ASSERT_EQ(id, 0) << "OpenComm(\"COM1\")";
    // The balance answers only on a line set as its own: the libraries' settings.
    DCB dcb;
    ASSERT_EQ(BuildCommDCB("com1:12,o,7,1", &dcb), 0) << "BuildCommDCB(\"com1:12,o,7,1\")";
    dcb.Id = static_cast<uint8_t>(id);
    EXPECT_EQ(SetCommState(&dcb), 0) << "SetCommState on the open port";
    EXPECT_EQ(WriteComm(id, "o", 1), 1) << "WriteComm(\"o\")";
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(FlushComm(id, kCommReceiveQueue), 0) << "FlushComm of the receive queue";
    EXPECT_EQ(FlushComm(id, 2), kCommBadName) << "FlushComm of no queue";
    char byte = 0;
    EXPECT_EQ(ReadComm(id, &byte, 1), 0) << "ReadComm after the flush finds nothing";

    EXPECT_EQ(SetCommReadDeadline(id, 600), 0) << "SetCommReadDeadline";
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadComm(id, &byte, 1), 0) << "ReadComm until the deadline";
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 550ms) << "ReadComm waits until the deadline in one call";
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadComm(id, &byte, 1), 0) << "ReadComm past the deadline";
    EXPECT_LT(std::chrono::steady_clock::now() - start, 400ms) << "past it, a read waits a tick";

    EXPECT_EQ(SetCommReadDeadline(id, 5000), 0) << "SetCommReadDeadline";
    EXPECT_EQ(WriteComm(id, "o", 1), 1) << "WriteComm(\"o\")";
    start = std::chrono::steady_clock::now();
    const std::string reply = ReadLine(id);
    EXPECT_TRUE(TextIs(reply.c_str(), kBalanceReply)) << "the reply, whole, after the flush";
    // The balance answers at once: a reply that took a good part of the deadline was held
    // back by a wait that its bytes did not end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "a byte ends the wait";
    EXPECT_EQ(CloseComm(id), 0) << "CloseComm";
}

// A port that did not open waits until the deadline before it refuses a read.
TEST(Win32CommTest, AReadOfAPortNotOpenWaitsUntilTheDeadline) {
    EXPECT_EQ(SetCommReadDeadline(kCommAbsent, 400), kCommNotOpen) << "SetCommReadDeadline";
    const auto start = std::chrono::steady_clock::now();
    char byte = 0;
    EXPECT_EQ(ReadComm(kCommAbsent, &byte, 1), kCommNotOpen) << "ReadComm of a port not open";
    EXPECT_GE(std::chrono::steady_clock::now() - start, 350ms) << "it waits until the deadline";
}

int64_t Hundredths(const SYSTEMTIME& time) {
    return ((int64_t{time.wHour} * 60 + time.wMinute) * 60 + time.wSecond) * 100 +
           time.wMilliseconds / 10;
}

int64_t Hundredths(const TimeOfDay& time) {
    return ((int64_t{time.hour} * 60 + time.minute) * 60 + time.second) * 100 + time.hundredths;
}

TEST(Win32TimeOfDayTest, LiesBetweenTwoReadingsOfTheLocalTime) {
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
        EXPECT_TRUE(time.hour <= 23 && time.minute <= 59 && time.second <= 59 &&
                    time.hundredths <= 99)
            << "the time of day's fields are in range";
        EXPECT_TRUE(Hundredths(before) <= Hundredths(time) && Hundredths(time) <= Hundredths(after))
            << "the time of day lies between two readings of the local time";
        return;
    }
    ADD_FAILURE() << "three readings of the time of day all straddled midnight";
}

}  // namespace
}  // namespace pesecom::test
