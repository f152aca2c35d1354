// What acqhost publishes, without a broker: the --mqtt URL and its options, each
// reading's message, and the queue that keeps readings until the broker has them.
#include <chrono>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tools/acqhost/command_line/host_options.h"
#include "tools/acqhost/mqtt/mqtt_url.h"
#include "tools/acqhost/mqtt/publish_queue.h"
#include "tools/acqhost/mqtt/reading_message.h"

namespace pesecom::acqhost {
namespace {

using std::chrono::milliseconds;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(MqttUrlTest, HostPortAndTopic) {
    struct Case {
        std::string_view text;
        // In order: whether TLS is used, the host, the port and the topic.
        MqttUrl url;
    };
    // A URL without a port gets 1883 for mqtt and 8883 for mqtts. The brackets round an IPv6
    // address only keep its colons apart from the port's and are not part of the host.
    const std::vector<Case> cases{
        {"mqtt://broker.lab/lab/balance1", {false, "broker.lab", 1883, "lab/balance1"}},
        {"mqtts://broker.lab/b", {true, "broker.lab", 8883, "b"}},
        {"mqtt://127.0.0.1:18830/b", {false, "127.0.0.1", 18830, "b"}},
        {"mqtt://[::1]:1884/b", {false, "::1", 1884, "b"}},
        {"mqtts://[fe80::1]/b", {true, "fe80::1", 8883, "b"}},
        // All after the host's slash is the topic, slashes and spaces included.
        {"mqtt://h//a b/ü/", {false, "h", 1883, "/a b/ü/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The first argument is the option's name, which the reasons for a refusal begin with.
        const Outcome<MqttUrl> url = ParseMqttUrl("--mqtt", c.text);
        ASSERT_TRUE(url.Ok()) << url.Reason();
        EXPECT_EQ(*url, c.url);
    }
    // Written back, the URL shows its port even when it is the default, has its brackets again,
    // and has the tab escaped so that it stays on one line.
    EXPECT_EQ(UrlText(*ParseMqttUrl("--mqtt", "mqtt://[::1]/a\tb")), "mqtt://[::1]:1883/a\\tb");
}

TEST(MqttUrlTest, WhatIsRefusedAndWhy) {
    struct Case {
        std::string text;
        std::string reason;
    };
    const std::string form = "--mqtt needs a URL mqtt://HOST[:PORT]/TOPIC or mqtts://";
    // An empty port is a fault of form, while a port that is there but not a number from 1 to
    // 65535 is named in the reason. The three topics that are not UTF-8 are a byte that cannot
    // occur, an encoded surrogate, and an overlong form of the slash. The topic of 65529 bytes is
    // one over the limit.
    const std::vector<Case> cases{
        {"", form},
        {"broker.lab/b", form},
        {"tcp://broker.lab/b", form},
        {"MQTT://broker.lab/b", form},
        {"mqtt:///b", form},
        {"mqtt://:1883/b", form},
        {"mqtt://h:/b", form},
        {"mqtt://[::1/b", form},
        {"mqtt://[::1]x/b", form},
        {"mqtt://h:0/b", "--mqtt needs a port from 1 to 65535, not \"0\""},
        {"mqtt://h:65536/b", "--mqtt needs a port from 1 to 65535, not \"65536\""},
        {"mqtt://h:18x/b", "--mqtt needs a port from 1 to 65535, not \"18x\""},
        {"mqtt://h", "--mqtt needs a topic after the broker"},
        {"mqtt://h:1883/", "--mqtt needs a topic after the broker"},
        {"mqtt://h/lab/+/mass", "holds a wildcard (+ or #)"},
        {"mqtt://h/lab/#", "holds a wildcard (+ or #)"},
        {"mqtt://h/$SYS/b", "starts with $"},
        {"mqtt://h/lab/\xff", "is not UTF-8"},
        {"mqtt://h/lab/\xed\xa0\x80", "is not UTF-8"},
        {"mqtt://h/lab/\xc0\xaf", "is not UTF-8"},
        {"mqtt://h/" + std::string(65529, 'a'), "is not UTF-8 of at most 65528 bytes"},
        {"mqtt://lab:secret@h/b", "--mqtt takes no user or password"},
    };
    for (const Case& c : cases) {
        // Cut to 40 characters, as one of the URLs is over 65000 long.
        SCOPED_TRACE(c.text.substr(0, 40));

        const Outcome<MqttUrl> url = ParseMqttUrl("--mqtt", c.text);
        ASSERT_FALSE(url.Ok());
        EXPECT_THAT(url.Reason(), HasSubstr(c.reason));
        // A password in the URL is not repeated in the message about it.
        EXPECT_THAT(url.Reason(), Not(HasSubstr("secret")));
    }
    // The longest topic allowed, one byte shorter than the one refused above.
    EXPECT_TRUE(ParseMqttUrl("--mqtt", "mqtt://h/" + std::string(65528, 'a')).Ok());
}

TEST(MqttOptionsTest, LogTakesTheMqttOptions) {
    // Gives the values both as an argument of their own and after an equals sign, as with the
    // queue.
    const std::vector<std::string_view> arguments{"lib.so",
                                                  "log",
                                                  "--mqtt",
                                                  "mqtts://broker.lab/lab/b1",
                                                  "--mqtt-cafile",
                                                  "ca.crt",
                                                  "--mqtt-cert",
                                                  "client.crt",
                                                  "--mqtt-key",
                                                  "client.key",
                                                  "--mqtt-user",
                                                  "lab",
                                                  "--mqtt-password-file",
                                                  "pw",
                                                  "--mqtt-queue=10",
                                                  "--mqtt-wait",
                                                  "0.5"};
    const Outcome<HostOptions> options = ParseHostOptions(arguments);
    ASSERT_TRUE(options.Ok()) << options.Reason();
    const MqttOptions& mqtt = options->log.mqtt;
    // The parentheses are needed: without them the commas between the braces would split the
    // macro's arguments.
    EXPECT_EQ(*mqtt.url, (MqttUrl{true, "broker.lab", 8883, "lab/b1"}));
    EXPECT_EQ(mqtt.ca_file, "ca.crt");
    EXPECT_EQ(mqtt.cert_file, "client.crt");
    EXPECT_EQ(mqtt.key_file, "client.key");
    EXPECT_EQ(*mqtt.user, "lab");
    EXPECT_EQ(mqtt.password_file, "pw");
    EXPECT_EQ(*mqtt.queue, 10U);
    // The wait is given in seconds and kept in microseconds, so 0.5 becomes 500000.
    EXPECT_EQ(*mqtt.wait, std::chrono::microseconds(500000));

    const Outcome<HostOptions> plain =
        ParseHostOptions(std::vector<std::string_view>{"lib.so", "log"});
    ASSERT_TRUE(plain.Ok());
    // Without --mqtt the URL is absent, not an empty one.
    EXPECT_FALSE(plain->log.mqtt.url);
}

TEST(MqttOptionsTest, UsageErrorsOfTheMqttOptions) {
    struct Case {
        std::vector<std::string_view> arguments;
        std::string reason;
    };
    // The rules checked: the other options need --mqtt; the certificate options need an mqtts URL;
    // certificate and key come as a pair; a password file needs a user. The values 0 and 3601 lie
    // just outside their ranges. A password on the command line is refused in both ways of writing
    // it.
    const std::vector<Case> cases{
        {{"--mqtt-user", "lab"}, "--mqtt-user needs --mqtt URL"},
        {{"--mqtt-queue", "5"}, "--mqtt-queue needs --mqtt URL"},
        {{"--mqtt", "mqtt://h/b", "--mqtt-cafile", "ca.crt"},
         "--mqtt-cafile is for TLS: give an mqtts:// URL"},
        {{"--mqtt", "mqtt://h/b", "--mqtt-cert", "c", "--mqtt-key", "k"}, "--mqtt-cert is for TLS"},
        {{"--mqtt", "mqtts://h/b", "--mqtt-cert", "c"}, "--mqtt-cert and --mqtt-key go together"},
        {{"--mqtt", "mqtts://h/b", "--mqtt-key", "k"}, "--mqtt-cert and --mqtt-key go together"},
        {{"--mqtt", "mqtt://h/b", "--mqtt-password-file", "pw"},
         "--mqtt-password-file needs --mqtt-user"},
        {{"--mqtt", "mqtt://h/b", "--mqtt-user", ""}, "--mqtt-user needs a user name in UTF-8"},
        {{"--mqtt", "mqtt://h/b", "--mqtt-user", "\xff"}, "--mqtt-user needs a user name in UTF-8"},
        {{"--mqtt", "mqtt://h/b", "--mqtt-queue", "0"}, "--mqtt-queue must be from 1"},
        {{"--mqtt", "mqtt://h/b", "--mqtt-wait", "3601"},
         "--mqtt-wait must be from 0 to 3600 seconds"},
        {{"--mqtt", "mqtt://h/b", "--mqtt", "mqtt://h/c"}, "--mqtt is given more than once"},
        {{"--mqtt", "mqtt://h/b", "--mqtt-password", "hunter2"}, "--mqtt-password is not taken"},
        {{"--mqtt", "mqtt://h/b", "--mqtt-password=hunter2"}, "--mqtt-password is not taken"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // Each case is added to a valid log command, so that the MQTT options are the only reason
        // to refuse it.
        std::vector<std::string_view> arguments{"lib.so", "log"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const Outcome<HostOptions> options = ParseHostOptions(arguments);
        ASSERT_FALSE(options.Ok());
        EXPECT_THAT(options.Reason(), HasSubstr(c.reason));
        // The refusal must not repeat a password that was typed on the command line.
        EXPECT_THAT(options.Reason(), Not(HasSubstr("hunter2")));
    }
    // The option itself is well formed here; only the command is wrong for it.
    const Outcome<HostOptions> read =
        ParseHostOptions(std::vector<std::string_view>{"lib.so", "read", "--mqtt", "mqtt://h/b"});
    ASSERT_FALSE(read.Ok());
    EXPECT_THAT(read.Reason(), HasSubstr("--mqtt is an option of log, not of read"));
}

// Makes a queued reading with its number chosen by the test, without going through a queue.
QueuedReading Queued(uint64_t seq, std::string timestamp, milliseconds elapsed, double grams,
                     bool no_reply) {
    // The empty braces leave the reply as it is without a trace, which the message writes as
    // status "unknown" and a null reply.
    return QueuedReading{seq, LoggedReading{std::move(timestamp), elapsed, grams, no_reply, {}}};
}

TEST(ReadingMessageTest, OneJsonObjectPerReading) {
    const ReadingSource source{"pesecom1", "/dev/ttyUSB0"};
    // The second argument is taken off the reading's elapsed time: 66012 ms less 1000 ms is
    // written as 65.012 s.
    EXPECT_EQ(ReadingMessage(
                  Queued(7, "2026-12-22T15:04:05.123+01:00", milliseconds(66012), 123.45, false),
                  milliseconds(1000), source),
              "{\"seq\":7,\"timestamp\":\"2026-12-22T15:04:05.123+01:00\",\"elapsed_s\":65.012,"
              "\"grams\":123.45,\"no_reply\":false,\"status\":\"unknown\",\"reply\":null,"
              "\"library\":\"pesecom1\",\"device\":\"/dev/ttyUSB0\"}");
    // Without a trace, no_reply alone makes the grams null, so the 777.0 that stands for no answer
    // is not published as a mass. Elapsed time keeps three decimals even at zero, and an unknown
    // device is an empty string.
    EXPECT_EQ(
        ReadingMessage(Queued(1, "2026-12-22T15:04:05.123-05:30", milliseconds(0), 777.0, true),
                       milliseconds(0), ReadingSource{"pesecom2", ""}),
        "{\"seq\":1,\"timestamp\":\"2026-12-22T15:04:05.123-05:30\",\"elapsed_s\":0.000,"
        "\"grams\":null,\"no_reply\":true,\"status\":\"unknown\",\"reply\":null,"
        "\"library\":\"pesecom2\",\"device\":\"\"}");
}

TEST(ReadingMessageTest, ATracedReadingCarriesItsStatusAndReply) {
    struct Case {
        double grams;
        ReplyStatus status;
        std::string text;  // as the trace escapes it
        int decimals;
        std::string fields;
    };
    // The status decides whether the grams are published. 777.0 with status Ok is a real mass and
    // is written with the reply's two decimals, while the same number with NoReply is null. A
    // reply in kg is null as well, though its number was read. The text arrives with its line ends
    // already escaped, and JSON doubles those backslashes once more.
    const std::vector<Case> cases{
        {777.0, ReplyStatus::Ok, "+     777.00 g\\r\\n", 2,
         "\"grams\":777.00,\"no_reply\":false,\"status\":\"ok\","
         "\"reply\":\"+     777.00 g\\\\r\\\\n\""},
        {777.0, ReplyStatus::NoReply, "", 0,
         "\"grams\":null,\"no_reply\":true,\"status\":\"no_reply\",\"reply\":\"\""},
        {0.0, ReplyStatus::NotAMass, "  \"Err\" 02\\r\\n", 0,
         "\"grams\":null,\"no_reply\":false,\"status\":\"not_a_mass\","
         "\"reply\":\"  \\\"Err\\\" 02\\\\r\\\\n\""},
        {119.83, ReplyStatus::NotGrams, "+     119.83 kg\\r\\n", 0,
         "\"grams\":null,\"no_reply\":false,\"status\":\"not_grams\","
         "\"reply\":\"+     119.83 kg\\\\r\\\\n\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        // The flag is set from the status, so that the two do not contradict each other in the
        // message.
        QueuedReading queued =
            Queued(1, "t", milliseconds(0), c.grams, c.status == ReplyStatus::NoReply);
        queued.reading.reply.status = c.status;
        queued.reading.reply.text = c.text;
        queued.reading.reply.decimals = c.decimals;
        // The comma before and the library field after pin down both ends, so the four fields must
        // be complete, adjacent and in this order.
        EXPECT_THAT(ReadingMessage(queued, milliseconds(0), ReadingSource{"pesecom1", "d"}),
                    HasSubstr("," + c.fields + ",\"library\":"));
    }
}

TEST(ReadingMessageTest, GramsAsAcqhostPrintsThem) {
    struct Case {
        double grams;
        std::string text;
    };
    // A finite number is written with at least one decimal, with no exponent, and with as many
    // digits as it takes to read back the same double, which for 0.30000000000000004 is 17.
    // Negative zero keeps its sign. JSON has no infinity or NaN, so these become null.
    for (const Case& c : {Case{0.1, "0.1"}, Case{100.0, "100.0"}, Case{-0.0, "-0.0"},
                          Case{-12.5, "-12.5"}, Case{123456789012.25, "123456789012.25"},
                          Case{0.30000000000000004, "0.30000000000000004"},
                          Case{std::numeric_limits<double>::infinity(), "null"},
                          Case{std::numeric_limits<double>::quiet_NaN(), "null"}}) {
        SCOPED_TRACE(c.text);
        const std::string message = ReadingMessage(Queued(1, "t", milliseconds(0), c.grams, false),
                                                   milliseconds(0), ReadingSource{"pesecom1", "d"});
        // The field that follows is part of the text looked for; otherwise "0.1" would also be
        // found at the start of a longer number.
        EXPECT_THAT(message, HasSubstr(",\"grams\":" + c.text + ",\"no_reply\":false,"));
    }
}

TEST(ReadingMessageTest, TextsAreJsonStringsWhateverTheirBytes) {
    // Slashes are left as they are, although JSON would allow them to be escaped.
    EXPECT_EQ(JsonString("/dev/serial/by-id/usb-FTDI"), "\"/dev/serial/by-id/usb-FTDI\"");
    EXPECT_EQ(JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
    // Control characters take the four-digit form, the line feed included, so a message stays on
    // one line.
    EXPECT_EQ(JsonString("line\nfeed\x01\x1f"), "\"line\\u000afeed\\u0001\\u001f\"");
    // The literal is split after the accented letter because the "c" that follows is a hexadecimal
    // digit and would be read as part of the escape. Valid UTF-8 passes through unchanged.
    EXPECT_EQ(JsonString("d\xc3\xa9"
                         "cigramme \xe2\x82\xac"),
              "\"d\xc3\xa9"
              "cigramme \xe2\x82\xac\"");
    // Not UTF-8: a stray continuation byte, a cut sequence, an overlong form.
    EXPECT_EQ(JsonString("a\x80z"), "\"a\\ufffdz\"");
    // Each byte of a cut sequence is replaced by itself, so two bytes give two replacement
    // characters.
    EXPECT_EQ(JsonString("a\xe2\x82"), "\"a\\ufffd\\ufffd\"");
    // An overlong form is replaced byte by byte too, and is not decoded to the slash it would
    // stand for.
    EXPECT_EQ(JsonString("\xc0\xaf"), "\"\\ufffd\\ufffd\"");
}

// Readings made here differ only in their grams, which serve to tell them apart.
LoggedReading Reading(double grams) {
    return LoggedReading{"2026-12-22T15:04:05.123+01:00", milliseconds(0), grams, false, {}};
}

TEST(PublishQueueTest, ReadingsAreHandedOverOldestFirstWithinTheWindow) {
    // Room for 10 readings, of which 2 may be with the broker unanswered.
    PublishQueue queue(10, 2);
    for (int i = 0; i < 3; ++i) {
        // Push returns whether a reading had to be dropped to make room.
        EXPECT_FALSE(queue.Push(Reading(i)));
    }
    ASSERT_EQ(queue.NextToHand()->seq, 1U);
    // Ties reading 1 to message id 101; the broker's answer comes with that id alone.
    queue.Handed(1, 101);
    ASSERT_EQ(queue.NextToHand()->seq, 2U);
    // The queue numbers from 1 while the loop counted from 0, so reading 2 carries 1.0 g.
    EXPECT_EQ(queue.NextToHand()->reading.grams, 1.0);
    queue.Handed(2, 102);
    // The window is full until the broker answers.
    EXPECT_FALSE(queue.NextToHand());
    // Answers may come out of order.
    EXPECT_EQ(queue.Answered(102, false), 2U);
    // The one answer opened one place, although the older reading 1 is still waiting for its own.
    ASSERT_EQ(queue.NextToHand()->seq, 3U);
    queue.Handed(3, 103);
    EXPECT_EQ(queue.Answered(101, false), 1U);
    // True means that the broker refused it. The reading leaves the queue all the same and is
    // counted as refused.
    EXPECT_EQ(queue.Answered(103, true), 3U);
    // An id that is no reading's, such as the status's, or one answered already.
    EXPECT_FALSE(queue.Answered(101, false));
    EXPECT_FALSE(queue.Answered(7, false));
    EXPECT_EQ(queue.Queued(), 0U);
    const PublishTally& tally = queue.Tally();
    EXPECT_EQ(tally.taken, 3U);
    // Counts what was handed over, whatever the answer: 2 acknowledged and 1 refused.
    EXPECT_EQ(tally.published, 3U);
    EXPECT_EQ(tally.acknowledged, 2U);
    EXPECT_EQ(tally.refused, 1U);
    EXPECT_EQ(tally.dropped, 0U);
}

TEST(PublishQueueTest, AFullQueueDropsItsOldestReadingHandedOrNot) {
    // Room for 3 readings and a window of 2, so that both limits are reached with few readings.
    PublishQueue queue(3, 2);
    for (int i = 0; i < 3; ++i) {
        queue.Push(Reading(i));
    }
    queue.Handed(1, 11);
    // The fourth reading takes the place of the first, which was handed over.
    EXPECT_TRUE(queue.Push(Reading(3)));
    EXPECT_EQ(queue.Queued(), 3U);
    // The dropped one still takes its place in the window until the broker answers.
    ASSERT_EQ(queue.NextToHand()->seq, 2U);
    // The window now holds the dropped reading 1 and reading 2, so nothing more may be handed over
    // although reading 3 is waiting.
    queue.Handed(2, 12);
    EXPECT_FALSE(queue.NextToHand());
    // Its answer counts it neither as acknowledged nor twice.
    EXPECT_EQ(queue.Answered(11, false), 1U);
    EXPECT_EQ(queue.Tally().acknowledged, 0U);
    // The answer for reading 1 freed its place in the window.
    ASSERT_EQ(queue.NextToHand()->seq, 3U);
    // The queue holds 2, 3 and 4 here. This push drops 2, which was handed over, and the next
    // drops 3, which was not, leaving 4, 5 and 6.
    EXPECT_TRUE(queue.Push(Reading(4)));
    EXPECT_TRUE(queue.Push(Reading(5)));
    EXPECT_EQ(queue.NextToHand()->seq, 4U);
    // The id still leads to reading 2 after it was dropped, but the reading is not counted again.
    EXPECT_EQ(queue.Answered(12, false), 2U);
    const PublishTally& tally = queue.Tally();
    EXPECT_EQ(tally.taken, 6U);
    // Readings 1, 2 and 3, each counted once, when it was dropped.
    EXPECT_EQ(tally.dropped, 3U);
    EXPECT_EQ(tally.acknowledged, 0U);
    EXPECT_EQ(queue.Queued(), 3U);
    // Each reading taken is in exactly one of these places; here 6 is 0 acknowledged, 0 refused, 3
    // dropped and 3 still queued.
    EXPECT_EQ(tally.taken, tally.acknowledged + tally.refused + tally.dropped + queue.Queued());
}

TEST(PublishQueueTest, AReadingDroppedWhileBeingHandedOverIsNotMarkedInItsSuccessor) {
    // The window of 5 is wider than the queue, so it does not limit anything here.
    PublishQueue queue(2, 5);
    queue.Push(Reading(0));
    queue.Push(Reading(1));
    // Keeps the number only, as the reading itself is gone after the next push.
    const uint64_t being_handed = queue.NextToHand()->seq;
    // The reading thread drops it while the network thread publishes it.
    queue.Push(Reading(2));
    // Reading 1 is no longer in the queue. Were the mark put on whichever reading is now first,
    // reading 2 would count as handed over and be passed by.
    queue.Handed(being_handed, 21);
    EXPECT_EQ(queue.NextToHand()->seq, 2U);
    // A reading that cannot be sent leaves the queue without a message id and is counted as
    // refused; otherwise it would stay first and hold up those behind it.
    queue.Unsendable(2);
    EXPECT_EQ(queue.NextToHand()->seq, 3U);
    EXPECT_EQ(queue.Tally().refused, 1U);
}

}  // namespace
}  // namespace pesecom::acqhost
