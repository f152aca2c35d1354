#include "balance/serial_port.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/doubles/recording_comm.h"

namespace pesecom {
namespace {

using test::Comm;
using test::CommCall;
using Kind = CommCall::Kind;

class SerialPortTest : public ::testing::Test {
  protected:
    void SetUp() override { test::ResetComm(); }
};

TEST_F(SerialPortTest, OpenAtLoadSettingsOpensSetsUpAndConfiguresInOrder) {
    Comm().open_result = 3;
    OpenPort(0, 1200, 'o', 7, 1);

    const auto& calls = Comm().calls;
    ASSERT_EQ(calls.size(), 3U);
    EXPECT_EQ(calls[0].kind, Kind::Open);
    EXPECT_EQ(calls[0].text, "COM1");
    EXPECT_EQ(calls[0].receive_queue, 1024);
    EXPECT_EQ(calls[0].transmit_queue, 1024);
    EXPECT_EQ(calls[1].kind, Kind::BuildDcb);
    EXPECT_EQ(calls[1].text, "com1:12,o,7,1");
    EXPECT_EQ(calls[2].kind, Kind::SetState);
    EXPECT_EQ(calls[2].id, 3);

    // The handle OpenComm gave is the one every later operation hands on.
    char buffer = 'z';
    ReadPortByte(0, &buffer);
    WritePortText(0, "o");
    DiscardPortInput(0);
    // Not the library's time-out, which the serial unit must not put in its place.
    SetPortReadDeadline(0, 1500);
    ClosePort(0);
    for (Kind kind : {Kind::Read, Kind::Write, Kind::Flush, Kind::Deadline, Kind::Close}) {
        ASSERT_EQ(Comm().CallsOf(kind).size(), 1U);
        EXPECT_EQ(Comm().CallsOf(kind)[0].id, 3);
    }
    EXPECT_EQ(Comm().CallsOf(Kind::Flush)[0].queue, kCommReceiveQueue);
    EXPECT_EQ(Comm().CallsOf(Kind::Deadline)[0].milliseconds, 1500U);
}

struct DefinitionCase {
    int16_t port_index;
    int16_t baud_rate;
    char parity;
    uint8_t data_bits;
    int16_t stop_bits;
    const char* port_name;
    const char* definition;
};

class PortDefinitionTest : public SerialPortTest,
                           public ::testing::WithParamInterface<DefinitionCase> {};

TEST_P(PortDefinitionTest, BuildsNameAndDefinitionFromTheTemplate) {
    const DefinitionCase& c = GetParam();
    OpenPort(c.port_index, c.baud_rate, c.parity, c.data_bits, c.stop_bits);
    EXPECT_EQ(Comm().CallsOf(Kind::Open).at(0).text, c.port_name);
    EXPECT_EQ(Comm().CallsOf(Kind::BuildDcb).at(0).text, c.definition);
    // The definition's port digit is that of the port opened.
    EXPECT_EQ(Comm().CallsOf(Kind::BuildDcb).at(0).text.at(3), c.port_name[3]);
}

// A case's inputs as its name: Port0At1200o71 opens port index 0 at 1200 baud, parity o,
// 7 data bits and 1 stop bit.
std::string DefinitionCaseName(const ::testing::TestParamInfo<DefinitionCase>& info) {
    const auto number = [](int value) {
        return (value < 0 ? "Minus" : "") + std::to_string(std::abs(value));
    };
    const DefinitionCase& c = info.param;
    return "Port" + number(c.port_index) + "At" + number(c.baud_rate) + c.parity +
           number(c.data_bits) + number(c.stop_bits);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortDefinitionTest,
    ::testing::Values(DefinitionCase{0, 1200, 'o', 7, 1, "COM1", "com1:12,o,7,1"},
                      DefinitionCase{1, 1200, 'o', 7, 1, "COM2", "com2:12,o,7,1"},
                      DefinitionCase{5, 1200, 'o', 7, 1, "COM2", "com2:12,o,7,1"},
                      DefinitionCase{-1, 1200, 'o', 7, 1, "COM2", "com2:12,o,7,1"},
                      DefinitionCase{0, 9600, 'e', 8, 2, "COM1", "com1:96,e,8,2"},
                      DefinitionCase{0, 19200, 'n', 5, 0, "COM1", "com1:19,n,8,2"},
                      DefinitionCase{0, 300, 'x', 6, 1, "COM1", "com1:30,x,8,1"},
                      DefinitionCase{0, -1200, 'o', 7, 1, "COM1", "com1:-1,o,7,1"},
                      // A one-digit rate brings its terminating NUL along and ends the text.
                      DefinitionCase{0, 5, 'o', 7, 1, "COM1", "com1:5"}),
    DefinitionCaseName);

TEST_F(SerialPortTest, FailedOpenStillBuildsAndAppliesSettingsAndKeepsTheErrorValue) {
    Comm().open_result = kCommBusy;
    OpenPort(0, 1200, 'o', 7, 1);

    ASSERT_EQ(Comm().CallsOf(Kind::BuildDcb).size(), 1U);
    ASSERT_EQ(Comm().CallsOf(Kind::SetState).size(), 1U);
    // The DCB's Id takes the low 8 bits of the negative handle.
    EXPECT_EQ(static_cast<uint8_t>(Comm().CallsOf(Kind::SetState)[0].id),
              static_cast<uint8_t>(kCommBusy & 0xFF));

    // The error value is kept as the handle, and handed on as it is.
    char buffer = 'z';
    EXPECT_EQ(ReadPortByte(0, &buffer), 0);
    EXPECT_EQ(Comm().CallsOf(Kind::Read).at(0).id, kCommBusy);
    WritePortText(0, "o");
    EXPECT_EQ(Comm().CallsOf(Kind::Write).at(0).id, kCommBusy);
    // The deadline too, so that the reads a port that did not open refuses sleep as long.
    DiscardPortInput(0);
    EXPECT_EQ(Comm().CallsOf(Kind::Flush).at(0).id, kCommBusy);
    SetPortReadDeadline(0, 3000);
    EXPECT_EQ(Comm().CallsOf(Kind::Deadline).at(0).id, kCommBusy);
    ClosePort(0);
    EXPECT_EQ(Comm().CallsOf(Kind::Close).at(0).id, kCommBusy);
}

TEST_F(SerialPortTest, OperationsUseTheKeptHandleWhateverPortIndexTheyAreGiven) {
    Comm().open_result = 1;
    OpenPort(1, 1200, 'o', 7, 1);
    Comm().QueueBytes("A");

    char buffer[2] = {'z', 'z'};
    EXPECT_EQ(ReadPortByte(0, buffer), 1);
    EXPECT_EQ(buffer[0], 'A');
    EXPECT_EQ(buffer[1], 'z');
    EXPECT_EQ(Comm().CallsOf(Kind::Read).at(0).id, 1);
    EXPECT_EQ(Comm().CallsOf(Kind::Read).at(0).count, 1);

    EXPECT_EQ(WritePortText(0, "o"), 1);
    ClosePort(0);
    EXPECT_EQ(Comm().CallsOf(Kind::Write).at(0).id, 1);
    EXPECT_EQ(Comm().CallsOf(Kind::Close).at(0).id, 1);
}

TEST_F(SerialPortTest, ReadWithNothingWaitingLeavesTheBufferAlone) {
    char buffer = 'z';
    EXPECT_EQ(ReadPortByte(0, &buffer), 0);
    EXPECT_EQ(buffer, 'z');
}

TEST_F(SerialPortTest, WriteSendsTheTextWithoutItsTerminator) {
    EXPECT_EQ(WritePortText(0, "o"), 1);
    EXPECT_EQ(WritePortText(0, ""), 0);
    const auto writes = Comm().CallsOf(Kind::Write);
    ASSERT_EQ(writes.size(), 2U);
    EXPECT_EQ(writes[0].text, "o");
    EXPECT_EQ(writes[0].count, 1);
    EXPECT_EQ(writes[1].count, 0);
}

}  // namespace
}  // namespace pesecom
