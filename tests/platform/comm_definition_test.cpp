#include "platform/comm_definition.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <utility>

#include "platform/comm.h"

namespace pesecom {

static auto Fields(const DCB& dcb) {
    return std::make_tuple(int{dcb.Id}, dcb.BaudRate, int{dcb.ByteSize},
                           static_cast<int>(dcb.Parity), static_cast<int>(dcb.StopBits));
}

static bool operator==(const DCB& a, const DCB& b) {
    return Fields(a) == Fields(b);
}

static void PrintTo(const DCB& dcb, std::ostream* out) {
    const auto [id, baud, size, parity, stop] = Fields(dcb);
    *out << "{Id " << id << ", " << baud << " baud, " << size << " bits, parity " << parity
         << ", stop " << stop << "}";
}

namespace {

DCB MakeDcb(uint8_t id, uint32_t baud, uint8_t size, ParityKind parity, StopBitsKind stop) {
    DCB dcb;
    dcb.Id = id;
    dcb.BaudRate = baud;
    dcb.ByteSize = size;
    dcb.Parity = parity;
    dcb.StopBits = stop;
    return dcb;
}

// A record no definition can produce, to see that a refusal leaves it alone.
const DCB kUntouched = MakeDcb(0xAB, 12345, 3, ParityKind::Space, StopBitsKind::Two);

TEST(CommDefinition, ParsesEveryFieldInAnyCase) {
    const std::pair<const char*, DCB> cases[] = {
        {"com1:12,o,7,1", MakeDcb(0, 1200, 7, ParityKind::Odd, StopBitsKind::One)},
        {"com2:12,o,7,1", MakeDcb(1, 1200, 7, ParityKind::Odd, StopBitsKind::One)},
        {"COM2:96,N,8,2", MakeDcb(1, 9600, 8, ParityKind::None, StopBitsKind::Two)},
        {"Com1:19,e,5,1", MakeDcb(0, 19200, 5, ParityKind::Even, StopBitsKind::One)},
        {"cOm2:30,M,6,2", MakeDcb(1, 300, 6, ParityKind::Mark, StopBitsKind::Two)},
        {"com1:11,s,8,1", MakeDcb(0, 110, 8, ParityKind::Space, StopBitsKind::One)},
        {"com1:24,E,7,2", MakeDcb(0, 2400, 7, ParityKind::Even, StopBitsKind::Two)},
        {"com2:48,O,8,1", MakeDcb(1, 4800, 8, ParityKind::Odd, StopBitsKind::One)},
        {"com1:15,S,5,2", MakeDcb(0, 150, 5, ParityKind::Space, StopBitsKind::Two)},
        {"com2:60,m,6,1", MakeDcb(1, 600, 6, ParityKind::Mark, StopBitsKind::One)},
        {"com1:12,n,7,1", MakeDcb(0, 1200, 7, ParityKind::None, StopBitsKind::One)},
    };
    for (const auto& [definition, expected] : cases) {
        SCOPED_TRACE(definition);
        EXPECT_EQ(ParseCommDefinition(definition), expected);
        DCB dcb = kUntouched;
        EXPECT_EQ(BuildCommDCB(definition, &dcb), 0);
        EXPECT_EQ(dcb, expected);
    }
}

TEST(CommDefinition, KnowsEveryTwoDigitBaudForm) {
    const std::pair<std::string, uint32_t> forms[] = {
        {"11", 110},  {"15", 150},  {"30", 300},  {"60", 600},   {"12", 1200},
        {"24", 2400}, {"48", 4800}, {"96", 9600}, {"19", 19200},
    };
    for (const auto& [form, rate] : forms) {
        const auto dcb = ParseCommDefinition("com1:" + form + ",o,7,1");
        ASSERT_TRUE(dcb.has_value()) << form;
        EXPECT_EQ(dcb->BaudRate, rate) << form;
    }
}

TEST(CommDefinition, RefusesWhatDoesNotParseAndLeavesTheRecordAlone) {
    const char* const refused[] = {
        "",
        "com1",
        "com1:",
        "com1:1",  // a one-digit baud rate ends the text after its digit
        "com1:12,o,7",
        "com1:12,o,7,",
        "com1:12,o,7,1 ",
        "com1:12,o,7,1,",
        "com1:12,o,7,1x",
        " com1:12,o,7,1",
        "com0:12,o,7,1",
        "com3:12,o,7,1",
        "con1:12,o,7,1",
        "lpt1:12,o,7,1",
        "com1;12,o,7,1",
        "com1:12.o.7.1",
        "com1:1200,o,7,1",
        "com1:13,o,7,1",
        "com1:-1,o,7,1",
        "com1:12,x,7,1",
        "com1:12,o,4,1",
        "com1:12,o,9,1",
        "com1:12,o,7,0",
        "com1:12,o,7,3",
    };
    for (const char* definition : refused) {
        SCOPED_TRACE(definition);
        EXPECT_FALSE(ParseCommDefinition(definition).has_value());
        DCB dcb = kUntouched;
        EXPECT_EQ(BuildCommDCB(definition, &dcb), kCommBadName);
        EXPECT_EQ(dcb, kUntouched);
    }
}

TEST(CommDefinition, BuildCommDcbRefusesNullPointers) {
    DCB dcb = kUntouched;
    EXPECT_EQ(BuildCommDCB(nullptr, &dcb), kCommBadName);
    EXPECT_EQ(dcb, kUntouched);
    EXPECT_EQ(BuildCommDCB("com1:12,o,7,1", nullptr), kCommBadName);
}

TEST(CommDefinition, NamesTheTwoPortsInAnyCase) {
    const std::pair<const char*, std::optional<uint8_t>> cases[] = {
        {"COM1", 0},
        {"com1", 0},
        {"cOm1", 0},
        {"COM2", 1},
        {"Com2", 1},
        {"COM3", std::nullopt},
        {"COM0", std::nullopt},
        {"COM", std::nullopt},
        {"COM1:", std::nullopt},
        {"COM12", std::nullopt},
        {" COM1", std::nullopt},
        {"LPT1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, index] : cases) {
        EXPECT_EQ(PortIndexOfName(name), index) << '"' << name << '"';
    }
}

}  // namespace
}  // namespace pesecom
