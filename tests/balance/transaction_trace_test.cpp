/*
 * Checks the text form of a transaction trace, from single bytes up to whole lines. Received bytes
 * are gathered up to a fixed capacity while their full number is still counted, then escaped to
 * printable ASCII, and a record's fields are joined by tabs into one line in a buffer the caller
 * supplies. The tests compare exact lines, or split a line at its tabs and check single fields.
 * They also hold the header to the same number of fields, and the longest record to a size limit.
 */
#include "balance/transaction_trace.h"
#include "tests/support/trace_fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace pesecom {
namespace {

using namespace std::string_literals;
using test::FieldsOf;

std::string Escaped(std::string_view bytes) {
    // The longest escape, such as \x00, takes four characters, so four per byte leaves room for
    // any input and nothing is dropped.
    std::string out(4 * bytes.size(), '?');
    // EscapeTraceBytes returns how many characters it wrote; the resize cuts off the unused
    // filler.
    out.resize(EscapeTraceBytes(bytes, out));
    return out;
}

struct EscapeCase {
    std::string bytes;
    std::string escaped;
};

TEST(TraceEscapeTest, PrintableAsciiStaysAndEveryOtherByteIsAnEscape) {
    // A backslash is doubled so that escapes stay unambiguous: the four characters \x00 become
    // \\x00, while a real NUL byte becomes \x00. The s suffix keeps the NUL inside its text, where
    // a plain literal would end at it.
    const EscapeCase cases[] = {
        {"", ""},
        {"+     123.45 g\r\n", "+     123.45 g\\r\\n"},
        {" !~09AZaz", " !~09AZaz"},
        {"\t", "\\t"},
        {"\\", "\\\\"},
        {"\\x00", "\\\\x00"},
        {"-  \0     12.5 g"s, "-  \\x00     12.5 g"},
        {"\x01\x1B\x1F", "\\x01\\x1B\\x1F"},
        {"\x7F", "\\x7F"},
        {"\x80\xA0\xE9\xFF", "\\x80\\xA0\\xE9\\xFF"},
        {"\n\r", "\\n\\r"},
    };
    for (const EscapeCase& c : cases) {
        EXPECT_EQ(Escaped(c.bytes), c.escaped) << "bytes \"" << c.bytes << "\"";
    }
}

// Whatever arrives, the escaped text is printable ASCII: no tab or line end can split a
// record, and no control code reaches the terminal of whoever reads the trace.
TEST(TraceEscapeTest, EveryByteEscapesToPrintableAscii) {
    for (int code = 0; code < 256; ++code) {
        const std::string escaped = Escaped(std::string(1, static_cast<char>(code)));
        ASSERT_FALSE(escaped.empty()) << code;
        for (const char c : escaped) {
            // The range test also catches an unescaped byte of 0x80 or above: as a signed char it
            // is negative, as an unsigned one it is past 0x7E.
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << code << " gives \"" << escaped << "\"";
        }
        // One character comes out exactly for the printable bytes other than the backslash, which
        // is printable but doubled.
        EXPECT_EQ(escaped.size() == 1, code >= 0x20 && code < 0x7F && code != '\\') << code;
    }
}

TEST(TraceEscapeTest, AnEscapeThatDoesNotFitIsLeftOutWhole) {
    std::array<char, 4> out{};
    // The 'a' takes one of the four places, and the NUL's escape needs four where three are left.
    // Writing stops there: the 'b' would fit, but putting it in would hide that a byte is missing
    // before it.
    EXPECT_EQ(EscapeTraceBytes("a\0b"s, out), 1U);
    EXPECT_EQ(out[0], 'a');
    EXPECT_EQ(out[1], '\0');
}

TEST(ReceivedBytesTest, KeepsUpToItsCapacityAndCountsEveryByte) {
    ReceivedBytes received;
    for (std::size_t i = 0; i < ReceivedBytes::kCapacity + 10; ++i) {
        received.Append(static_cast<char>('a' + i % 26));
    }
    // The ten bytes past the capacity are counted but not kept, and the kept ones are the first to
    // arrive, not the last.
    EXPECT_EQ(received.Kept().size(), ReceivedBytes::kCapacity);
    EXPECT_EQ(received.Kept().substr(0, 3), "abc");
    EXPECT_EQ(received.Count(), ReceivedBytes::kCapacity + 10);
    received.Clear();
    // Clear resets both the bytes and the count, and a NUL is then kept like any other byte.
    received.Append('\0');
    EXPECT_EQ(received.Kept(), "\0"s);
    EXPECT_EQ(received.Count(), 1U);
}

struct RecordCase {
    const char* what;
    TransactionRecord record;
    std::string line;
};

TEST(TraceRecordTest, RecordsAreTabSeparatedLines) {
    const std::string nul_reply = "-  \0     12.5 g\r\n"s;
    // Durations are microseconds written as seconds with six decimals, so 7 becomes 0.000007. The
    // two counts are written as given, not derived from the bytes: the last case has two bytes
    // beside a count of 5000. Two of the dates fall on and just after a leap day.
    const RecordCase cases[] = {
        {"a reply",
         {.unix_microseconds = 1709647629046512,
          .port = "COM1",
          .sent = "o",
          .write_result = 1,
          .received = "+     123.45 g\r\n",
          .received_count = 16,
          .reply_length = 16,
          .end = CollectionEnd::LineFeed,
          .duration_microseconds = 142311,
          .value = 123.45},
         "2024-03-05T14:07:09.046512Z\tCOM1\to\t1\t+     123.45 g\\r\\n\t16\t16\tline-feed\t"
         "0.142311\t123.45\n"},
        {"a time-out on a port that did not open",
         {.unix_microseconds = 0,
          .port = "COM2",
          .sent = "o",
          .write_result = -3,
          .received = "",
          .received_count = 0,
          .reply_length = 0,
          .end = CollectionEnd::TimeOut,
          .duration_microseconds = 3004512,
          .value = 777.0},
         "1970-01-01T00:00:00.000000Z\tCOM2\to\t-3\t\t0\t0\ttime-out\t3.004512\t777\n"},
        {"a NUL, which the reply text leaves out",
         {.unix_microseconds = 1709251199999999,
          .port = "COM1",
          .sent = "o",
          .write_result = 1,
          .received = nul_reply,
          .received_count = 17,
          .reply_length = 16,
          .end = CollectionEnd::LineFeed,
          .duration_microseconds = 7,
          .value = -12.5},
         "2024-02-29T23:59:59.999999Z\tCOM1\to\t1\t-  \\x00     12.5 g\\r\\n\t17\t16\tline-feed\t"
         "0.000007\t-12.5\n"},
        {"more bytes than the record keeps",
         {.unix_microseconds = 951868800000001,
          .port = "COM1",
          .sent = "o",
          .write_result = 1,
          .received = "12",
          .received_count = 5000,
          .reply_length = 255,
          .end = CollectionEnd::TimeOut,
          .duration_microseconds = 3000001,
          .value = 1.2e300},
         "2000-03-01T00:00:00.000001Z\tCOM1\to\t1\t12\t5000\t255\ttime-out\t3.000001\t1.2e+300\n"},
    };
    std::array<char, kTraceRecordCapacity> buffer{};
    for (const RecordCase& c : cases) {
        // The records share one buffer, so each line is compared before the next is written over
        // it.
        EXPECT_EQ(FormatTraceRecord(c.record, buffer), c.line) << c.what;
    }
}

// The shortest text that reads back as the same double, as a script parses it.
TEST(TraceRecordTest, TheValueIsWrittenInItsShortestRoundTripForm) {
    // 2195.6688130000002 needs all its digits because 2195.668813 reads back as a different
    // double, while 5e-324 needs just one. The product 1e300 * 1e300 overflows to infinity.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {116.6, "116.6"},
        {100.0, "100"},
        {2195.6688130000002, "2195.6688130000002"},
        {0.1, "0.1"},
        {1e300 * 1e300, "inf"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
    };
    std::array<char, kTraceRecordCapacity> buffer{};
    for (const auto& c : cases) {
        TransactionRecord record;
        record.value = c.value;
        const std::vector<std::string> fields = FieldsOf(FormatTraceRecord(record, buffer));
        ASSERT_EQ(fields.size(), 10U);
        // The value is the last field, so the record's line end stays attached to it.
        EXPECT_EQ(fields[9], std::string(c.text) + "\n");
    }
}

TEST(TraceRecordTest, TheHeaderNamesEachFieldOfARecord) {
    std::array<char, kTraceRecordCapacity> buffer{};
    const std::vector<std::string> names = FieldsOf(kTraceHeader);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "pesecom-trace 1");
    EXPECT_EQ(names.back(), "value\n");
    // The header begins with a format name that has no counterpart in a record, hence one name
    // more than there are fields. The check above that names is not empty keeps this subtraction
    // from wrapping.
    EXPECT_EQ(names.size() - 1, FieldsOf(FormatTraceRecord(TransactionRecord{}, buffer)).size());
}

// Every field at its longest still makes one whole line, short enough for a pipe to take
// in one write.
TEST(TraceRecordTest, TheLongestRecordIsWholeAndFitsItsCapacity) {
    // Both texts exceed what a record keeps and consist of bytes that escape to four characters
    // each, so they test the cut and the greatest width together.
    const std::string sent(kTracedSentBytes + 4, '\0');
    const std::string received(ReceivedBytes::kCapacity + 100, '\xFF');
    TransactionRecord record;
    record.unix_microseconds = 253402300799999999;  // 9999-12-31T23:59:59.999999Z
    record.port = "COM2";
    record.sent = sent;
    record.write_result = std::numeric_limits<int16_t>::min();
    record.received = received;
    record.received_count = std::numeric_limits<uint64_t>::max() / 2;
    record.reply_length = 255;
    record.end = CollectionEnd::LineFeed;
    record.duration_microseconds = std::numeric_limits<int64_t>::max();
    // Seventeen digits, a sign and a three-digit exponent make 24 characters, the longest shortest
    // form a double can have.
    record.value = -2.2250738585072014e-308;
    std::array<char, kTraceRecordCapacity> buffer{};

    const std::string_view line = FormatTraceRecord(record, buffer);
    // An empty line has to stop the test here, since back() on an empty view is undefined.
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    const std::vector<std::string> fields = FieldsOf(line);
    ASSERT_EQ(fields.size(), 10U);
    EXPECT_EQ(fields[0], "9999-12-31T23:59:59.999999Z");
    // The four surplus bytes are cut before escaping, so the field holds whole escapes of the
    // first kTracedSentBytes bytes.
    EXPECT_EQ(fields[2].size(), 4 * kTracedSentBytes);
    EXPECT_EQ(fields[3], "-32768");
    EXPECT_EQ(fields[4].size(), 4 * ReceivedBytes::kCapacity);
    EXPECT_EQ(fields[8], "9223372036854.775807");
    EXPECT_EQ(fields[9], "-2.2250738585072014e-308\n");
    // The bound is a plain number, not kTraceRecordCapacity, so raising the capacity does not
    // loosen it.
    EXPECT_LE(line.size(), std::size_t{4096});
}

}  // namespace
}  // namespace pesecom
