// What acqhost makes of a reply: each kind of reply a balance sends, decoded by the
// library's own decoder and recorded by the library's own trace format, told apart as a
// mass in grams, no reply, no mass or another unit; and the trace read back.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "balance/reply_decoder.h"
#include "balance/reply_text.h"
#include "balance/transaction_trace.h"
#include "tools/acqhost/replies/balance_reply.h"
#include "tools/acqhost/replies/trace_record.h"

namespace pesecom::acqhost {
namespace {

using ::testing::HasSubstr;

// A transaction as the library runs it on `received`: the reply text without NULs and
// no longer than it keeps, 777.0 when it is short, the decoded value otherwise; and its
// record's line as the trace writes it.
struct Transaction {
    // Counts the characters ReplyText kept, not the bytes received: 20 NULs give 0.
    std::size_t reply_length = 0;
    // 777.0 alone does not mean a short reply, since a balance can really weigh 777.00 g;
    // reply_length is what separates the two.
    double value = 0.0;
    std::string line;
};

// Keeps two views of the same bytes: the filtered text gives the length and the value, while the
// record carries the bytes as they came, so that the trace can be checked against them.
Transaction AsTheLibraryRunsIt(std::string_view received) {
    ReplyText reply;
    for (const char c : received) {
        if (c != '\0') {
            reply.Append(c);
        }
    }
    Transaction transaction;
    transaction.reply_length = reply.Length();
    // A reply of 15 characters or fewer never reaches the decoder. "+     777.00 g\r\n" has
    // exactly 16, so its 777.0 is a decoded one.
    transaction.value = reply.Length() < 16 ? 777.0 : DecodeReply(reply);
    TransactionRecord record;
    record.port = "COM1";
    record.sent = "o";
    record.write_result = 1;
    // The unfiltered bytes, NULs included. The case with a NUL inside 123.45 therefore has a
    // received_count of 17 but a reply_length of 16.
    record.received = received;
    record.received_count = received.size();
    record.reply_length = transaction.reply_length;
    record.value = transaction.value;
    std::array<char, kTraceRecordCapacity> buffer{};
    // Copied into a string of its own, because the buffer ends with this function.
    transaction.line = std::string(FormatTraceRecord(record, buffer));
    transaction.line.pop_back();  // its line feed
    return transaction;
}

TraceFormat LibraryFormat() {
    std::string_view header = kTraceHeader;
    // The parser takes a line without its line end, like the headers written out in the tests
    // below.
    header.remove_suffix(1);
    const Outcome<TraceFormat> format = ParseTraceHeader(header);
    EXPECT_TRUE(format.Ok()) << format.Reason();
    // EXPECT_TRUE notes a failure but does not stop, and ASSERT_TRUE cannot be used in a function
    // that returns a value, so a failed parse must not be dereferenced here.
    return format.Ok() ? *format : TraceFormat{};
}

TEST(BalanceReplyTest, EachKindOfReplyHasItsStatusAndCause) {
    struct Case {
        // A std::string, since some cases hold NULs and are built with an explicit length.
        std::string received;
        ReplyStatus status;
        ReplyCause cause;
        std::string shown;  // Ok: the mass as written; NotGrams: the unit
    };
    // The literal is split after \x8A because a hex escape takes in every hex digit that follows,
    // and the 2 would become part of it. With 18 bytes the reply is long enough to be decoded, so
    // it is garbled rather than short.
    const std::string garbled(
        "\x93\xFF\x01\xC7+3\x8A"
        "2\x0F\xEE\xEE\xEE\xEE\xEE\xEE\xEE\xEE\xEE",
        18);
    // Length is judged before content: "Err 02\r\n" has 8 characters and is Short, while the same
    // text padded to 16 is an ErrorText. The 20 NULs also leave a length of 0, yet are Short and
    // not Nothing, because bytes did arrive.
    const std::vector<Case> cases{
        // The balance's own decimals, a real 777.00 and 0.00 included.
        {"+     116.60 g\r\n", ReplyStatus::Ok, ReplyCause::Mass, "116.60"},
        {"+     100.00 g\r\n", ReplyStatus::Ok, ReplyCause::Mass, "100.00"},
        {"+     777.00 g\r\n", ReplyStatus::Ok, ReplyCause::Mass, "777.00"},
        {"+       0.00 g\r\n", ReplyStatus::Ok, ReplyCause::Mass, "0.00"},
        {"-       0.00 g \r\n", ReplyStatus::Ok, ReplyCause::Mass, "-0.00"},
        {"-       12.5 g\r\n", ReplyStatus::Ok, ReplyCause::Mass, "-12.5"},
        {"+          5 g\r\n", ReplyStatus::Ok, ReplyCause::Mass, "5"},
        {"      123.45 g  \r\n", ReplyStatus::Ok, ReplyCause::Mass, "123.45"},
        // Decoded one unit in the last place off the nearest double, and still the mass.
        {"+ 2195.668813 g\r\n", ReplyStatus::Ok, ReplyCause::Mass, "2195.668813"},
        // No unit: taken for grams.
        {"+     123.45    \r\n", ReplyStatus::Ok, ReplyCause::Mass, "123.45"},
        // A NUL is dropped, as the library drops it.
        {std::string("+     12\0"
                     "3.45 g\r\n",
                     17),
         ReplyStatus::Ok, ReplyCause::Mass, "123.45"},
        {"", ReplyStatus::NoReply, ReplyCause::Nothing, ""},
        {"12\r\n", ReplyStatus::NoReply, ReplyCause::Short, ""},
        {"Err 02\r\n", ReplyStatus::NoReply, ReplyCause::Short, ""},
        {std::string(20, '\0'), ReplyStatus::NoReply, ReplyCause::Short, ""},
        {"        Err 02\r\n", ReplyStatus::NotAMass, ReplyCause::ErrorText, ""},
        {"ERR: OVERLOAD!!\r\n", ReplyStatus::NotAMass, ReplyCause::ErrorText, ""},
        {"AAAAAAAAAAAAAAAAAAAAAAAA", ReplyStatus::NotAMass, ReplyCause::ErrorText, ""},
        {"+     0 OVERLOAD\r\n", ReplyStatus::NotAMass, ReplyCause::ErrorText, ""},
        {"1e999999999999999999\r\n", ReplyStatus::NotAMass, ReplyCause::ENotation, ""},
        {"+    1.5E+03 g\r\n", ReplyStatus::NotAMass, ReplyCause::ENotation, ""},
        {"    -123.45 g \r\n", ReplyStatus::NotAMass, ReplyCause::SignInside, ""},
        {"+     123,45 g\r\n", ReplyStatus::NotAMass, ReplyCause::DecimalComma, ""},
        {"+   -------- g \r\n", ReplyStatus::NotAMass, ReplyCause::NoNumber, ""},
        {"      --------  \r\n", ReplyStatus::NotAMass, ReplyCause::NoNumber, ""},
        {"+  123.45 g   N2\r\n", ReplyStatus::NotAMass, ReplyCause::MoreThanMass, ""},
        {"+ 1 234.5 g     \r\n", ReplyStatus::NotAMass, ReplyCause::MoreThanMass, ""},
        {"+    1.234.5 g \r\n", ReplyStatus::NotAMass, ReplyCause::MoreThanMass, ""},
        {"+  12/03  123.4 g\r\n", ReplyStatus::NotAMass, ReplyCause::MoreThanMass, ""},
        {".      5 g     \r\n", ReplyStatus::NotAMass, ReplyCause::MoreThanMass, ""},
        {"+  99999999999999999999999 g\r\n", ReplyStatus::NotAMass, ReplyCause::MoreThanMass, ""},
        {garbled, ReplyStatus::NotAMass, ReplyCause::Garbled, ""},
        {"\t     123.45 g \r\n", ReplyStatus::NotAMass, ReplyCause::Garbled, ""},
        {"+     119.83 kg\r\n", ReplyStatus::NotGrams, ReplyCause::OtherUnit, "kg"},
        {"+      4.226 oz\r\n", ReplyStatus::NotGrams, ReplyCause::OtherUnit, "oz"},
        {"+     119.83 %\r\n", ReplyStatus::NotGrams, ReplyCause::OtherUnit, "%"},
    };
    const TraceFormat format = LibraryFormat();
    for (const Case& c : cases) {
        // PrintToString makes control bytes and NULs readable in the message of a failing case.
        SCOPED_TRACE(::testing::PrintToString(c.received));
        const Transaction transaction = AsTheLibraryRunsIt(c.received);
        // Through the record the library writes, as acqhost reads it.
        const std::optional<TraceRecord> record = ParseTraceRecord(transaction.line, format);
        // The lines below dereference the record, so a failure here ends the whole test, later
        // cases included.
        ASSERT_TRUE(record.has_value()) << transaction.line;
        EXPECT_EQ(record->received_bytes, c.received);
        EXPECT_EQ(record->reply_length, transaction.reply_length);
        // Compared exactly: the number written in the trace must read back as the very same
        // double, even one that is a unit in the last place off.
        EXPECT_EQ(record->value, transaction.value);
        const BalanceReply reply = ClassifyReply(record->received_bytes, record->reply_length,
                                                 record->value, record->received);
        EXPECT_EQ(StatusName(reply.status), StatusName(c.status));
        EXPECT_EQ(static_cast<int>(reply.cause), static_cast<int>(c.cause));
        // The reply's text is the escaped form from the trace, not the raw bytes.
        EXPECT_EQ(reply.text, record->received);
        if (c.status == ReplyStatus::Ok) {
            // A double cannot tell 116.60 from 116.6, so the decimals come from the classified
            // reply: 2 for "116.60", 0 for "5". The minus of "-0.00" has to come from the sign of
            // the decoded zero.
            EXPECT_EQ(MassText(transaction.value, reply.decimals), c.shown);
        }
        if (c.status == ReplyStatus::NotGrams) {
            EXPECT_EQ(reply.unit, c.shown);
        }
        // Every status but a mass says what it means and what to do.
        EXPECT_EQ(ReplyExplanation(reply).has_value(), c.status != ReplyStatus::Ok);
    }
}

TEST(BalanceReplyTest, ExplanationsSayWhatToDo) {
    const TraceFormat format = LibraryFormat();
    const auto explained = [&format](std::string_view received) {
        const Transaction transaction = AsTheLibraryRunsIt(received);
        const std::optional<TraceRecord> record = ParseTraceRecord(transaction.line, format);
        EXPECT_TRUE(record.has_value());
        // "(none)" stands for a missing explanation, so that the comparisons below fail with a
        // readable text.
        return ReplyExplanation(ClassifyReply(record->received_bytes, record->reply_length,
                                              record->value, record->received))
            .value_or("(none)");
    };
    EXPECT_EQ(explained("+     119.83 kg\r\n"),
              "not_grams: the balance replies in kg: set its unit to g");
    EXPECT_EQ(explained("        Err 02\r\n"),
              "not_a_mass: the balance replies with an error text: see its display");
    EXPECT_THAT(explained("+     123,45 g\r\n"), HasSubstr("set its decimal separator to a point"));
    EXPECT_THAT(explained(""), HasSubstr("no_reply: nothing came from the balance in 3 s"));
    // Here the 2 is written as \x32, which keeps the literal whole. The 17 bytes are again enough
    // to be garbled rather than short.
    EXPECT_THAT(explained("\x93\xFF\x01\xC7+3\x8A\x32\x0F\xEE\xEE\xEE\xEE\xEE\xEE\xEE\xEE"),
                HasSubstr("1200 baud, 7 data bits, odd parity, 1 stop bit"));
}

TEST(BalanceReplyTest, StatusNamesReadBack) {
    for (const ReplyStatus status : {ReplyStatus::Ok, ReplyStatus::NoReply, ReplyStatus::NotAMass,
                                     ReplyStatus::NotGrams, ReplyStatus::Unknown}) {
        EXPECT_EQ(StatusOfName(StatusName(status)), status);
    }
    EXPECT_EQ(StatusName(ReplyStatus::NotAMass), "not_a_mass");
    // Names are matched by case, and an unknown one gives no status instead of
    // ReplyStatus::Unknown.
    EXPECT_EQ(StatusOfName("OK"), std::nullopt);
}

TEST(TraceRecordTest, TheHeaderNamesTheFieldsAndItsVersion) {
    const TraceFormat format = LibraryFormat();
    EXPECT_EQ(format.fields, 10U);
    // Fields found by their names, wherever a later version puts them.
    const Outcome<TraceFormat> moved =
        ParseTraceHeader("pesecom-trace 1\tvalue\treply_length\treceived_count\treceived\textra");
    ASSERT_TRUE(moved.Ok()) << moved.Reason();
    // The leading "pesecom-trace 1" is not counted as a field, but the unknown "extra" is.
    // Positions start at 0, so value is 0 and received is 3.
    EXPECT_EQ(moved->fields, 5U);
    EXPECT_EQ(moved->value, 0U);
    EXPECT_EQ(moved->received, 3U);
    // The counts need not agree with the reply: 16 and 17 are accepted beside a text of 14 bytes.
    const std::optional<TraceRecord> record =
        ParseTraceRecord("2.5\t16\t17\t+     2.50 g\\r\\n\tx", *moved);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->value, 2.5);
    EXPECT_EQ(record->received_bytes, "+     2.50 g\r\n");

    // This header also lacks value and both counts, but the version is reported first.
    EXPECT_EQ(ParseTraceHeader("pesecom-trace 2\ttime\treceived").Reason(),
              "is of version 2, which this acqhost does not read");
    EXPECT_EQ(ParseTraceHeader("pesecom-trace 1\ttime\treceived\tvalue\treply_length").Reason(),
              "has no field received_count");
    EXPECT_THAT(ParseTraceHeader("time\tport").Reason(), HasSubstr("starts with \"time\""));
}

TEST(TraceRecordTest, ARecordOfOtherFieldsOrBadEscapesIsNone) {
    const TraceFormat format = LibraryFormat();
    const std::string line = AsTheLibraryRunsIt("+     116.60 g\r\n").line;
    // Shows that the whole line is a record, so the refusals below come from the cuts alone.
    ASSERT_TRUE(ParseTraceRecord(line, format).has_value());
    // A field that a later version adds at the end is passed over; a line cut short is
    // no record.
    EXPECT_TRUE(ParseTraceRecord(line + "\textra", format).has_value());
    // Cuts off the last tab and the value after it, leaving 9 of the 10 fields.
    EXPECT_FALSE(ParseTraceRecord(line.substr(0, line.rfind('\t')), format).has_value());
    EXPECT_FALSE(ParseTraceRecord(line.substr(0, line.find('\t', 30)), format).has_value());

    struct Case {
        std::string_view text;
        // No value means that the text must be refused as a whole, not decoded in part.
        std::optional<std::string> bytes;
    };
    // The first text decodes to 7 bytes: a, backslash, b, tab, NUL, 0xFF and 0xAB, with hex digits
    // taken in either case. The others are refused: an unknown escape, one hex digit instead of
    // two, a digit that is not hex, a backslash with nothing after it, and a bare tab, which
    // separates fields.
    for (const Case& c :
         {Case{"a\\\\b\\t\\x00\\xff\\xAB", std::string("a\\b\t\0\xFF\xAB", 7)},
          Case{"\\q", std::nullopt}, Case{"\\x4", std::nullopt}, Case{"\\xG0", std::nullopt},
          Case{"end\\", std::nullopt}, Case{"a\tb", std::nullopt}}) {
        SCOPED_TRACE(c.text);
        // Compares optionals, so an empty string returned for a refused text would fail too.
        EXPECT_EQ(UnescapeTraceBytes(c.text), c.bytes);
    }
}

}  // namespace
}  // namespace pesecom::acqhost
