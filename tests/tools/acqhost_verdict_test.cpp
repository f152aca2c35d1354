// The probe's parts apart from any line: what a reply is as the library reads it, the
// settings tried, and the verdict from what was found.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tools/acqhost/probe/line_settings.h"
#include "tools/acqhost/probe/probe_session.h"
#include "tools/acqhost/probe/reply_reading.h"
#include "tools/acqhost/probe/verdict.h"

namespace pesecom::acqhost {
namespace {

using std::chrono::milliseconds;

// Each case gives raw bytes and what ReadReply must make of them. The value is the library's
// number, which is 777 when it finds no reading and 0 for an error text. The cause tells such
// cases apart, so 777 with Mass is a weight and 777 with Nothing is silence.
TEST(ReadReply, WhatTheLibraryReadsAndWhatTheTextSays) {
    struct Case {
        std::string_view received;
        double value;
        ReplyCause cause;
        // True where the bytes form a finished line of text, whether or not it is a reading: "+ 12
        // g" with its line end is too short for the library yet clean, while "+    " without one
        // is not.
        bool clean;
        std::string_view label;
        std::string_view unit;
    };
    using enum ReplyCause;
    // The views made with a length keep their embedded NUL. A view made from a plain literal would
    // end at it.
    const std::vector<Case> cases{
        {"+     123.45 g\r\n", 123.45, Mass, true, "", "g"},
        {"-      12.50 g\r\n", -12.5, Mass, true, "", "g"},
        // A real 777 g is a mass, not the library's no-reply value.
        {"+     777.00 g\r\n", 777.0, Mass, true, "", "g"},
        // The library drops the NUL; the rest is a reading.
        {std::string_view("-  \0     12.5 g\r\n", 17), -12.5, Mass, true, "", "g"},
        {"", 777.0, Nothing, false, "", ""},
        {"+    ", 777.0, Short, false, "", ""},
        {"+ 12 g\r\n", 777.0, Short, true, "", "g"},
        {"+     123.45 kg\r\n", 123.45, OtherUnit, true, "", "kg"},
        {"N     +     123.45 g\r\n", 0.0, ErrorText, true, "N", "g"},
        {"ERR: OVERLOAD!!  \r\n", 0.0, ErrorText, true, "", ""},
        // The library keeps the exponent's digits as the number's.
        {"+   1.5e3 g     \r\n", 1.53, ENotation, true, "", ""},
        // Bytes that no line of text holds.
        {"\x08\x08XZi8l\x08\x08XZi8l\x08\x08XZi8l", 0.0, Garbled, false, "", ""},
    };
    for (const Case& c : cases) {
        // The bytes are escaped for the trace because some cases hold NULs and backspaces, which
        // would not show in a failure message.
        SCOPED_TRACE(EscapeBytes(c.received));
        const ReplyReading reading = ReadReply(c.received);
        // The doubles are compared exactly, so the value must be the very double that the compiler
        // makes of the same decimal digits.
        EXPECT_EQ(reading.value, c.value);
        EXPECT_EQ(reading.reply.cause, c.cause);
        EXPECT_EQ(reading.clean, c.clean);
        EXPECT_EQ(reading.label, c.label);
        EXPECT_EQ(reading.unit, c.unit);
        // The reading keeps the bytes as they came. In the NUL case all 17 are still there,
        // although the number was read without the NUL.
        EXPECT_EQ(reading.received, c.received);
    }
    // The library keeps 255 characters of a reply, and stops at none of them.
    EXPECT_EQ(ReadReply(std::string(300, '1')).length, 255U);
    // A row of 255 ones is 1.11 times ten to the 254th, so the exponent proves that all the kept
    // characters count as digits. The full 300 would give an exponent of 299.
    EXPECT_EQ(ReadReply(std::string(300, '1')).value, 1.1111111111111111e+254);
    EXPECT_EQ(DescribeStatus(ReadReply("+     123.45 kg\r\n")), "not_grams, a mass in kg");
    EXPECT_EQ(DescribeStatus(ReadReply("")), "no_reply, nothing came");
}

TEST(ReadReply, BytesAreShownAsTheTraceEscapesThem) {
    // The length of 11 is needed because the text holds a NUL in eighth place. Printable
    // characters stay as they are, a backslash is doubled, and codes without a short escape become
    // two upper-case hex digits.
    EXPECT_EQ(EscapeBytes(std::string_view("+ 1\\\t\r\n\0\x1b\x7f\xe9", 11)),
              "+ 1\\\\\\t\\r\\n\\x00\\x1B\\x7F\\xE9");
}

TEST(LineSettings, TheLibrarysLineFirstThenEveryOtherCommonOneOnce) {
    const LineSettings library = LibraryLine();
    EXPECT_EQ(DescribeLine(library), "1200 baud, 7 data bits, odd parity, 1 stop bit");
    const std::vector<LineSettings> others = OtherLines();
    // 7 speeds from 300 to 19200, 6 frames each, less the library's own.
    ASSERT_EQ(others.size(), 7U * 6U - 1U);
    // The order matters to how soon a probe finds the balance: the library's speed comes first
    // with its other frames. Six frames less the library's own leave indexes 0 to 4 for 1200 baud,
    // so index 5 opens the next speed, 9600.
    EXPECT_EQ(DescribeSpeedAndFrame(others.front()), "1200 baud, 8 data bits, no parity");
    EXPECT_EQ(DescribeSpeedAndFrame(others[5]), "9600 baud, 7 data bits, odd parity");
    std::vector<std::string> seen;
    for (const LineSettings& line : others) {
        // The stop bits are checked here because the descriptions collected below leave them out.
        EXPECT_EQ(line.stop_bits, 2);
        EXPECT_GE(line.baud_rate, 300U);
        EXPECT_LE(line.baud_rate, 19200U);
        seen.push_back(DescribeSpeedAndFrame(line));
    }
    // Sorting puts equal descriptions side by side, which adjacent_find needs to see a duplicate.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
    // The library's line is looked for by speed and frame without stop bits. It has one stop bit
    // and the others have two, so full descriptions would differ even for the same speed and
    // frame.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), DescribeSpeedAndFrame(library)), 0);

    // Listening needs the speed alone: the other six at the library's frame.
    const std::vector<LineSettings> overheard = OverheardLines();
    ASSERT_EQ(overheard.size(), 6U);
    EXPECT_EQ(DescribeSpeed(overheard.front()), "9600 baud");
    // The answer time, then 24 characters of 12 bits at 300 baud.
    LineSettings slowest;
    // These settings give the longest character: a start bit, 8 data bits, parity and 2 stop bits
    // make 12 bits, or 40 ms at 300 baud. The wait is then 300 + 24 * 40 = 1260 ms.
    slowest.baud_rate = 300;
    slowest.data_bits = 8;
    slowest.parity = LineParity::Even;
    slowest.stop_bits = 2;
    EXPECT_EQ(ReplyWait(slowest), milliseconds(300 + 24 * 40));
}

// The port comes from the last part of the path, with or without .so or .dll. A directory called
// pesecom1 does not count, and neither does a second digit after the port's, so pesecom12 gives no
// port at all.
TEST(PortOfLibrary, TheFileNameTellsThePort) {
    EXPECT_EQ(PortOfLibrary("pesecom1"), "COM1");
    EXPECT_EQ(PortOfLibrary("pesecom2.so"), "COM2");
    EXPECT_EQ(PortOfLibrary("/usr/lib/x86_64-linux-gnu/pesecom/pesecom1.so"), "COM1");
    EXPECT_EQ(PortOfLibrary("pesecom2.dll"), "COM2");
    EXPECT_EQ(PortOfLibrary("pesecom12.so"), std::nullopt);
    EXPECT_EQ(PortOfLibrary("/lib/pesecom1/other.so"), std::nullopt);
    EXPECT_EQ(PortOfLibrary(""), std::nullopt);
}

// Builds a line as the probe would have found it, with the 2 stop bits that OtherLines gives its
// settings.
LineSettings Line(uint32_t baud_rate, uint8_t data_bits, LineParity parity) {
    LineSettings line;
    line.baud_rate = baud_rate;
    line.data_bits = data_bits;
    line.parity = parity;
    line.stop_bits = 2;
    return line;
}

constexpr std::string_view kSetInterface =
    "set its interface to 1200 baud, 7 data bits, odd parity, 1 stop bit";
constexpr std::string_view kMass = "+     123.45 g\r\n";

TEST(Judge, EachFindingNamesWhatIsWrongAndWhatToChange) {
    struct Case {
        std::string name;
        // The fields are filled by position, so their order must be kept. The two numbers count
        // the other settings tried and those of them that brought bytes, without the library's
        // own: 41 and 2 are told as "3 of the 42" when the library's settings brought bytes too.
        // The last flag makes the verdict speak of speeds listened at.
        Findings findings;
        bool works;
        // The findings are compared as a whole list, so their order and exact wording count, as
        // does the absence of further ones.
        std::vector<std::string> said;
    };
    // A std::string is needed because the expected texts are joined with +, which does not take a
    // string_view.
    const std::string set_interface(kSetInterface);
    const Heard silence;
    Heard printing;
    // Three lines of 16 characters make the 48 bytes. The period of 1003 ms is told rounded, as
    // 1.0 s.
    printing.bytes = 48;
    printing.clean_lines = 3;
    printing.line = ReadReply(kMass);
    printing.period = milliseconds(1003);
    // Copied once the other fields are filled, so the two differ in the line heard alone.
    Heard printing_in_kg = printing;
    printing_in_kg.line = ReadReply("+     123.45 kg\r\n");
    // Bytes came but no clean line, so only the count and the period are set. The period still
    // serves when the balance is found at another speed: 498 ms is told as 0.5 s.
    Heard garbled;
    garbled.bytes = 16;
    garbled.period = milliseconds(498);
    const ReplyReading nothing = ReadReply("");

    const std::vector<Case> cases{
        {"a mass in grams at the library's settings",
         {silence, ReadReply(kMass), std::nullopt, 0, 0, false},
         true,
         {"the line works at the library's settings: it reads 123.45 g"}},
        {"lines that come unasked",
         {printing, ReadReply(kMass), std::nullopt, 0, 0, false},
         false,
         {"the balance prints by itself every 1.0 s: set its printing to on command"}},
        {"lines in kg that come unasked",
         {printing_in_kg, ReadReply("+     123.45 kg\r\n"), std::nullopt, 0, 0, false},
         false,
         {"the balance prints by itself every 1.0 s: set its printing to on command",
          "the balance replies in kg: set its unit to g"}},
        {"a long format",
         {silence, ReadReply("N     +     123.45 g\r\n"), std::nullopt, 0, 0, false},
         false,
         {"the reply is 22 characters with a label before the number: set the output format "
          "to 16 characters"}},
        {"kilograms",
         {silence, ReadReply("+     123.45 kg\r\n"), std::nullopt, 0, 0, false},
         false,
         {"the balance replies in kg: set its unit to g"}},
        {"a line shorter than a reading",
         {silence, ReadReply("+ 12 g\r\n"), std::nullopt, 0, 0, false},
         false,
         {"the reply is 8 characters, fewer than the 16 the library reads: set the output "
          "format to 16 characters"}},
        {"an error text",
         {silence, ReadReply("ERR: OVERLOAD!!  \r\n"), std::nullopt, 0, 0, false},
         false,
         {"the balance replies with an error text: see its display"}},
        {"a number the library reads otherwise",
         {silence, ReadReply("+   1.5e3 g     \r\n"), std::nullopt, 0, 0, false},
         false,
         {"the balance writes its number with an exponent, which the library does not read: "
          "set the balance to print plain numbers"}},
        {"a long format in kilograms",
         {silence, ReadReply("G#    +     123.45 kg\r\n"), std::nullopt, 0, 0, false},
         false,
         {"the reply is 23 characters with a label before the number: set the output format "
          "to 16 characters",
          "the balance replies in kg: set its unit to g"}},
        {"another speed and frame",
         {silence, nothing, Found{Line(9600, 8, LineParity::None), ReadReply(kMass), false}, 7, 0,
          false},
         false,
         {"the balance answers at 9600 baud, 8 data bits, no parity: " + set_interface}},
        {"another frame, and kilograms",
         {silence, nothing,
          Found{Line(1200, 8, LineParity::None), ReadReply("+     119.83 kg\r\n"), false}, 1, 0,
          false},
         false,
         {"the balance answers at 1200 baud, 8 data bits, no parity: " + set_interface,
          "the balance replies in kg: set its unit to g"}},
        {"lines that come unasked at another speed",
         {garbled,
          ReadReply("\x08"
                    "5\x08"
                    "5"),
          Found{Line(2400, 7, LineParity::Odd), ReadReply(kMass), true}, 2, 1, true},
         false,
         {"the balance prints at 2400 baud: " + set_interface,
          "the balance prints by itself every 0.5 s: set its printing to on command"}},
        {"silence at every setting",
         {silence, nothing, std::nullopt, 41, 0, false},
         false,
         {"nothing came back at any setting: check that the balance is on, the cable (a "
          "null-modem cable may be needed), and the port"}},
        {"bytes but never a line of text",
         {silence, ReadReply("+    "), std::nullopt, 41, 2, false},
         false,
         {"bytes came back at 3 of the 42 settings tried, but never a line of text: check "
          "the cable, and " +
          set_interface}},
        {"bytes unasked but never a line of text",
         {garbled,
          ReadReply("\x08"
                    "5"),
          std::nullopt, 6, 6, true},
         false,
         {"bytes came unasked at 7 of the 7 speeds listened at, but never a line of text: "
          "check the cable, and " +
          set_interface}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Verdict verdict = Judge(c.findings);
        EXPECT_EQ(verdict.works, c.works);
        EXPECT_EQ(verdict.findings, c.said);
    }
}

}  // namespace
}  // namespace pesecom::acqhost
