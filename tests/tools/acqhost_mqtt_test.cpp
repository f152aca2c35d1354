// acqhost log --mqtt end to end: the built tool, the simulated balance, and a mosquitto
// broker each test starts for itself, with a subscriber that collects what arrives.
// A broker stopped, absent or started late plays a network or a broker gone away.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/balance_sim_process.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/mqtt_subscriber.h"
#include "tests/support/scratch_directory.h"
#include "tests/tools/acqhost_log_files.h"
#include "tests/tools/acqhost_process.h"
#include "tools/acqhost/log/log_output.h"
#include "tools/acqhost/mqtt/mqtt_options.h"
#include "tools/acqhost/readings/reading_output.h"

namespace pesecom {
namespace {

namespace fs = std::filesystem;
using acqhost::LoggedReading;
using std::chrono::seconds;
using test::AcqhostProcess;
using test::BalanceSimProcess;
using test::Com1;
using test::Lines;
using test::MosquittoBroker;
using test::MqttSubscriber;
using test::ProcessRun;
using test::ReadCsvLog;
using test::ReceivedMessage;
using test::RunAcqhost;
using test::SeqOf;
using test::SeqsOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The build passes this in as a macro that has to expand to a string literal. The tests give it to
// acqhost as its first argument, ahead of the log command.
const std::string kLibrary = PESECOM1_LIBRARY;
const std::string kTopic = "lab/balance1";
// Built from kTopic, so it has to stay below it: objects in one source file are initialised in the
// order they are written. It is one level under the readings, so a subscription to kTopic alone
// gets no status message, while one to kTopic/# gets both.
const std::string kStatusTopic = kTopic + "/status";
// An upper bound for a wait, not a pause. Two tests lean on its size: the 60 s --mqtt-wait of the
// signal test is longer than this, so a run that ignored the signal could not finish within it,
// and the 30 s wait of the full queue test outlasts it too.
constexpr auto kLimit = seconds(20);

// A field of one of acqhost's messages, as its text: "12.5", "null", "\"/dev/pts/3\"".
std::string Field(const std::string& message, const std::string& name) {
    // The value is either a quoted string, kept with its quotes, or the run of characters up to
    // the next comma or closing brace. From "grams":12.5, it takes 12.5. A string ends at the
    // first quote, so this suits values without escaped quotes; the reply field is compared by
    // substring for that reason.
    const std::regex field("\"" + name + "\":(\"[^\"]*\"|[^,}]*)");
    std::smatch match;
    // A missing field gives a text such as "(no grams)" instead of an exception, so the comparison
    // in the test fails and shows which name was absent.
    return std::regex_search(message, match, field) ? match[1].str() : "(no " + name + ")";
}

// Waits until the subscriber has a reading message with seq `seq` or later.
bool WaitForSeq(MqttSubscriber& subscriber, uint64_t seq) {
    // Compares with >= so that a wait cannot miss its moment when several readings arrive
    // together. It says that one such reading is there, not that the earlier ones are; tests that
    // need those check the payloads afterwards.
    return subscriber.WaitFor(
        [seq](const std::vector<ReceivedMessage>& messages) {
            return std::any_of(messages.begin(), messages.end(), [seq](const ReceivedMessage& m) {
                // The topic is tested first because a subscriber to kTopic/# also holds status
                // messages, whose payload is a bare word such as "online" with no seq to read.
                return m.topic == kTopic && SeqOf(m.payload) >= seq;
            });
        },
        kLimit);
}

// Looks at the newest message alone, so it means "this is the state now", not "this state was seen
// once". A reading that arrives after the status makes the condition false again.
bool WaitForStatus(MqttSubscriber& subscriber, const std::string& status) {
    return subscriber.WaitFor(
        [&status](const std::vector<ReceivedMessage>& messages) {
            // The test for an empty list comes first, since back() on an empty vector is undefined
            // and the wait may begin before anything has arrived.
            return !messages.empty() && messages.back().topic == kStatusTopic &&
                   messages.back().payload == status;
        },
        kLimit);
}

// Every seq from 1 to the last, at least once; each subscriber saw them in order.
void ExpectEverySeqInOrder(const std::vector<std::vector<uint64_t>>& seen, uint64_t last) {
    // Indexed by seq itself, so slot 0 stays unused: for last = 3 there are four slots, and 1 to 3
    // are checked at the end.
    std::vector<bool> arrived(last + 1, false);
    for (const std::vector<uint64_t>& seqs : seen) {
        // is_sorted accepts equal neighbours, so 1, 2, 2, 3 passes and 1, 3, 2 does not. A reading
        // delivered twice is allowed, a reading out of order is not. The lists are not compared
        // with one another, so two subscribers may share a seq.
        EXPECT_TRUE(std::is_sorted(seqs.begin(), seqs.end())) << ::testing::PrintToString(seqs);
        for (const uint64_t seq : seqs) {
            // These two bounds guard the index below, which would otherwise write outside the
            // vector. A failed ASSERT leaves this helper only; the calling test goes on, marked as
            // failed.
            ASSERT_GE(seq, 1U);
            ASSERT_LE(seq, last);
            arrived[seq] = true;
        }
    }
    for (uint64_t seq = 1; seq <= last; ++seq) {
        EXPECT_TRUE(arrived[seq]) << "seq " << seq << " never arrived";
    }
}

// Compares one run in three places: the rows of the CSV file, the messages the subscriber
// collected, and the summary on standard error. The subscriber is in place before the tool starts,
// because a status topic keeps just its last retained value and "online" would be lost to a later
// one.
TEST(AcqhostMqttTest, EachReadingArrivesInOrderWithItsGramsAndThePresenceComesAndGoes) {
    const ScratchDirectory scratch;
    MosquittoBroker broker(scratch.Path());
    // The # wildcard matches the parent level as well, so this one subscription covers
    // lab/balance1 and lab/balance1/status and puts both into a single list in order of arrival.
    MqttSubscriber subscriber(broker.Port(), kTopic + "/#");
    BalanceSimProcess balance({"--mass", "100", "--drift", "2.5"});
    const fs::path csv = scratch.Path() / "mass.csv";
    const ProcessRun run = RunAcqhost({kLibrary, "log", "--count", "5", "--interval", "0.1",
                                       "--csv", csv.string(), "--mqtt", broker.Url(kTopic)},
                                      {Com1(balance.DevicePath())});
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_THAT(run.standard_error, HasSubstr("acqhost: publishing to " + broker.Url(kTopic) +
                                              ", presence on " + kStatusTopic + "\n"));
    EXPECT_THAT(run.standard_error, HasSubstr("acqhost: MQTT to " + broker.Url(kTopic) +
                                              ": 5 readings published, 5 acknowledged\n"));
    // "offline" is the last message of a run, so once it is the newest one the readings before it
    // are in as well. Counting them without this wait would race with their delivery.
    ASSERT_TRUE(WaitForStatus(subscriber, "offline")) << broker.Log();

    const std::vector<LoggedReading> rows = ReadCsvLog(csv);
    const std::vector<std::string> messages = subscriber.Payloads(kTopic);
    // Both sizes are asserted, not merely expected, because the loop indexes the two vectors with
    // the same i.
    ASSERT_EQ(rows.size(), 5U);
    ASSERT_EQ(messages.size(), 5U);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(messages[i]);
        // Rows count from 0 and seq from 1, so row 0 has to match the message with seq 1.
        EXPECT_EQ(SeqOf(messages[i]), i + 1);
        // The mass as the CSV file and the view print it, at the balance's resolution.
        EXPECT_EQ(Field(messages[i], "grams"), acqhost::GramsText(rows[i].grams, rows[i].reply));
        // The expected grams text is made from the row's own reply, so it would agree at any
        // resolution. This pins the resolution itself to two decimals.
        EXPECT_EQ(rows[i].reply.decimals, 2);
        EXPECT_EQ(Field(messages[i], "status"), "\"ok\"");
        EXPECT_EQ(Field(messages[i], "timestamp"), "\"" + rows[i].timestamp + "\"");
        EXPECT_EQ(Field(messages[i], "elapsed_s"), acqhost::ElapsedSeconds(rows[i].elapsed));
        EXPECT_EQ(Field(messages[i], "no_reply"), "false");
        EXPECT_EQ(Field(messages[i], "library"), "\"pesecom1\"");
        EXPECT_EQ(Field(messages[i], "device"), "\"" + balance.DevicePath() + "\"");
    }
    // The balance drifts, so each mass is its own.
    EXPECT_LT(rows.front().grams, rows.back().grams);
    EXPECT_THAT(subscriber.Payloads(kStatusTopic), ElementsAre("online", "offline"));

    // A subscriber that comes later learns at once that the log has gone.
    MqttSubscriber late(broker.Port(), kStatusTopic);
    ASSERT_TRUE(WaitForStatus(late, "offline"));
    // A broker sets this flag on a message it had stored and hands to a new subscription. It tells
    // the kept status apart from one published live while the subscriber was listening.
    EXPECT_TRUE(late.Messages().front().retained);
}

// The view's count of readings queued is the one of the moment: a reading the broker
// acknowledges leaves it at once, not when the clock next ticks or the next reading comes.
TEST(AcqhostMqttTest, TheViewShowsAnAcknowledgementAsItComes) {
    const ScratchDirectory scratch;
    MosquittoBroker broker(scratch.Path());
    BalanceSimProcess balance({"--mass", "100"});
    const ProcessRun run = RunAcqhost(
        {kLibrary, "log", "--count", "2", "--interval", "2", "--mqtt", broker.Url(kTopic)},
        {Com1(balance.DevicePath())}, kLimit, test::Output::Terminal);
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    // Carriage return, then the terminal sequence that erases to the end of the line. The view
    // starts a redraw with these four characters, so cutting the output at them gives one piece
    // for each state shown.
    const std::string redraw = "\r\033[K";
    std::vector<std::string> first_second;
    // Takes the text between one redraw mark and the next. With marks at 0 and 30 the piece starts
    // at 4 and is 26 long. At the last mark next is npos, the length becomes huge, substr clips it
    // to the end of the output, and at = npos then ends the loop.
    for (std::size_t at = run.standard_output.find(redraw); at != std::string::npos;) {
        const std::size_t next = run.standard_output.find(redraw, at + redraw.size());
        const std::string line =
            run.standard_output.substr(at + redraw.size(), next - at - redraw.size());
        // Keeps the lines drawn at clock 0:00:00 with exactly one reading taken, that is, before
        // the first tick and before the second reading.
        if (line.starts_with("0:00:00  1 reading,")) {
            first_second.push_back(line);
        }
        at = next;
    }
    // The local broker answers within a few milliseconds of the first reading.
    EXPECT_TRUE(std::any_of(first_second.begin(), first_second.end(), [](const std::string& line) {
        // One matching line is enough, since lines drawn before the broker answered rightly look
        // different. Matching the end of the line means that nothing follows the acknowledged
        // count.
        return line.ends_with("  MQTT: 1 acknowledged");
    })) << ::testing::PrintToString(first_second);
}

TEST(AcqhostMqttTest, AReadingWithoutReplyArrivesWithoutAMass) {
    const ScratchDirectory scratch;
    MosquittoBroker broker(scratch.Path());
    MqttSubscriber subscriber(broker.Port(), kTopic);
    // A line shorter than a reading: the library answers 777.0 at once.
    BalanceSimProcess balance({"--reply", "12\\r\\n"});
    const ProcessRun run = RunAcqhost(
        {kLibrary, "log", "--count", "2", "--interval", "0.05", "--mqtt", broker.Url(kTopic)},
        {Com1(balance.DevicePath())});
    // Here no reading at all had a reply. The next test has one such reading among six and expects
    // 0, so a single missing reply does not lead to this code.
    EXPECT_EQ(run.exit_code, 3) << run.standard_error;
    // Beyond giving the messages time to arrive, this makes sure the loop below has something to
    // check; over an empty list it would pass without testing anything.
    ASSERT_TRUE(WaitForSeq(subscriber, 2));
    for (const std::string& message : subscriber.Payloads(kTopic)) {
        SCOPED_TRACE(message);
        EXPECT_EQ(Field(message, "grams"), "null");
        EXPECT_EQ(Field(message, "no_reply"), "true");
        EXPECT_EQ(Field(message, "status"), "\"no_reply\"");
    }
}

// Each kind of reply a balance sends, as its message carries it: the mass at the
// balance's resolution for a mass in grams only, the status, and the reply as the CSV
// file holds it, a JSON string.
TEST(AcqhostMqttTest, EachReplyArrivesWithItsStatusAndItsText) {
    const ScratchDirectory scratch;
    MosquittoBroker broker(scratch.Path());
    MqttSubscriber subscriber(broker.Port(), kTopic);
    const fs::path script = scratch.Path() / "replies";
    // One reply on each line of the file: the backslash sequences are written as text, and the
    // real newline ends the entry. The stream is a temporary, so the file is flushed and closed at
    // the end of this statement, before the simulator is told to read it.
    std::ofstream(script)
        << "+     116.60 g\\r\\n\n+     777.00 g\\r\\n\nErr\\r\\n\n"
           "        Err 02\\r\\n\n+     119.83 kg\\r\\n\n+   \"12\"34.5 g\\r\\n\n";
    BalanceSimProcess balance({"--script", script.string()});
    const ProcessRun run = RunAcqhost(
        {kLibrary, "log", "--count", "6", "--interval", "0", "--mqtt", broker.Url(kTopic)},
        {Com1(balance.DevicePath())});
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    ASSERT_TRUE(WaitForSeq(subscriber, 6));
    const std::vector<std::string> messages = subscriber.Payloads(kTopic);
    // Six script entries and --count 6, so message i belongs to reply i. The size is asserted
    // because the loop below indexes by position.
    ASSERT_EQ(messages.size(), 6U);
    struct Expected {
        std::string grams;
        std::string no_reply;
        std::string status;
        std::string reply;  // the JSON string: the trace's backslashes doubled
    };
    // A balance that really shows 777.00 g is "ok", although 777.0 is also the library's answer
    // for no reply. "Err" is too short to be a reading and counts as no reply, while "        Err
    // 02" has the 14 characters of a real reading and so is a reply that is not a mass. A mass in
    // kg is a valid reply, but its number must not appear as grams.
    const std::vector<Expected> expected{
        {"116.60", "false", "ok", R"("+     116.60 g\\r\\n")"},
        {"777.00", "false", "ok", R"("+     777.00 g\\r\\n")"},
        {"null", "true", "no_reply", R"("Err\\r\\n")"},
        {"null", "false", "not_a_mass", R"("        Err 02\\r\\n")"},
        {"null", "false", "not_grams", R"("+     119.83 kg\\r\\n")"},
        {"null", "false", "not_a_mass", R"("+   \"12\"34.5 g\\r\\n")"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(messages[i]);
        EXPECT_EQ(Field(messages[i], "grams"), expected[i].grams);
        EXPECT_EQ(Field(messages[i], "no_reply"), expected[i].no_reply);
        EXPECT_EQ(Field(messages[i], "status"), "\"" + expected[i].status + "\"");
        // The commas on both sides pin the whole value. Field would not do here: in the last case
        // it would stop at the escaped quote in front of 12.
        EXPECT_THAT(messages[i], HasSubstr(",\"reply\":" + expected[i].reply + ","));
    }
}

// Two subscribers share the proof, one for each life of the broker: what the first saw before the
// stop and what the second saw after the restart must together cover every reading. The log runs
// without --count, so the test decides when it ends.
TEST(AcqhostMqttTest, ABrokerStoppedMidLogMissesNoReading) {
    const ScratchDirectory scratch;
    MosquittoBroker broker(scratch.Path());
    MqttSubscriber before(broker.Port(), kTopic);
    BalanceSimProcess balance({"--mass", "20", "--drift", "1"});
    const fs::path csv = scratch.Path() / "mass.csv";
    AcqhostProcess host({kLibrary, "log", "--interval", "0.05", "--csv", csv.string(), "--mqtt",
                         broker.Url(kTopic)},
                        {Com1(balance.DevicePath())});
    // The text after << is evaluated only when the assertion fails, so Finish does not end the
    // tool in a good run.
    ASSERT_TRUE(WaitForSeq(before, 3)) << host.Finish(kLimit).standard_error;
    broker.Stop();
    // What the broker took before it went, it had passed on.
    const std::vector<uint64_t> seen_before = SeqsOf(before.Payloads(kTopic));
    // The tool has to have noticed the loss before the rows are counted below, otherwise the
    // readings waited for might still have been taken with the connection up.
    ASSERT_TRUE(host.WaitForError("acqhost: lost the broker at mqtt://127.0.0.1:", kLimit));
    // The log goes on while the broker is away.
    const std::size_t taken_by_then = ReadCsvLog(csv).size() + 5;
    // Standard output carries one line for each reading. With 7 rows in the CSV file this waits
    // for 12 lines, so at least five readings are taken without a broker and have to be held for
    // later.
    ASSERT_TRUE(host.WaitForOutputLines(taken_by_then, kLimit));
    // Held still while the broker starts again and the subscriber is in place, so that
    // nothing it sends meanwhile goes past the subscriber.
    host.SendSignal(SIGSTOP);
    broker.Start();
    MqttSubscriber after(broker.Port(), kTopic);
    host.SendSignal(SIGCONT);
    ASSERT_TRUE(host.WaitForError("acqhost: connected to the broker at mqtt://127.0.0.1:", kLimit));
    // Reaching this seq shows that the readings held during the outage were sent, not just those
    // taken after the reconnection.
    ASSERT_TRUE(WaitForSeq(after, taken_by_then)) << broker.Log();
    // An interrupt while readings are being taken is a normal end, hence the exit code 0 below.
    // One that cuts short the wait at the end gives 128 plus the signal number instead.
    host.Interrupt();
    const ProcessRun run = host.Finish(kLimit);
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_THAT(run.standard_error, Not(HasSubstr("never acknowledged")));

    // The total is known only now, because readings went on until the interrupt. The second wait,
    // for this last seq, is needed as the earlier one stopped at taken_by_then.
    const std::size_t readings = Lines(run.standard_output).size();
    ASSERT_TRUE(WaitForSeq(after, readings)) << run.standard_error;
    // The two lists may overlap: a reading the broker passed on, but whose acknowledgement was
    // lost in the stop, can be sent again. The helper asks for at least once, so that is accepted.
    ExpectEverySeqInOrder({seen_before, SeqsOf(after.Payloads(kTopic))}, readings);
    EXPECT_THAT(run.standard_error,
                HasSubstr(": " + std::to_string(readings) + " readings published, " +
                          std::to_string(readings) + " acknowledged\n"));
}

TEST(AcqhostMqttTest, ABrokerAbsentAtTheStartGetsTheEarlyReadingsOnceItIsUp) {
    const ScratchDirectory scratch;
    // The port is settled although nothing listens on it yet: the URL is given to the tool now,
    // and the later Start has to come up on the same port.
    MosquittoBroker broker = MosquittoBroker::NotStarted(scratch.Path());
    BalanceSimProcess balance({"--mass", "5"});
    AcqhostProcess host({kLibrary, "log", "--interval", "0.05", "--mqtt", broker.Url(kTopic)},
                        {Com1(balance.DevicePath())});
    ASSERT_TRUE(host.WaitForError(
        "acqhost: cannot reach the broker at mqtt://127.0.0.1:" + std::to_string(broker.Port()) +
            ": Connection refused; readings are kept, 86400 at most, and sent once it answers\n",
        kLimit));
    // Four readings with no broker show that the log does not wait for a connection. They are also
    // the early readings that must arrive later.
    ASSERT_TRUE(host.WaitForOutputLines(4, kLimit));
    // Stops the tool so that it cannot connect and send the held readings between the broker's
    // start and the subscription. With no subscriber in place, those messages would be gone.
    host.SendSignal(SIGSTOP);
    broker.Start();
    MqttSubscriber subscriber(broker.Port(), kTopic);
    host.SendSignal(SIGCONT);
    ASSERT_TRUE(WaitForSeq(subscriber, 4)) << broker.Log();
    host.Interrupt();
    const ProcessRun run = host.Finish(kLimit);
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    const std::size_t readings = Lines(run.standard_output).size();
    ASSERT_TRUE(WaitForSeq(subscriber, readings));
    ExpectEverySeqInOrder({SeqsOf(subscriber.Payloads(kTopic))}, readings);
}

TEST(AcqhostMqttTest, ARefusedLoginFailsTheStartBeforeAnyReading) {
    const ScratchDirectory scratch;
    const fs::path passwords = scratch.Path() / "passwords";
    // The -c option creates the file and -b takes the password from the command line instead of
    // asking. It has to be done before the broker starts, as its settings name this file.
    test::RunProgram({"mosquitto_passwd", "-b", "-c", passwords.string(), "lab", "right horse"},
                     scratch.Path() / "mosquitto_passwd.log");
    test::BrokerSettings settings;
    settings.password_file = passwords;
    MosquittoBroker broker(scratch.Path(), settings);
    BalanceSimProcess balance({"--mass", "5"});
    const fs::path password_file = scratch.Path() / "password";
    std::ofstream(password_file) << "right horse\n";
    // Readable by its owner alone. A password file open to others draws a warning, which another
    // test covers.
    fs::permissions(password_file, fs::perms::owner_read | fs::perms::owner_write);
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> settings;
        int exit_code;
        std::string error;
    };
    // Wrong password, no login at all, the right password in a file, and the right one in the
    // environment. The third case also sets a wrong password in the environment and still
    // succeeds, so the file wins over the variable. The newline that ends the file is not part of
    // the password.
    const std::vector<Case> cases{
        {{"--mqtt-user", "lab"},
         {"PESECOM_MQTT_PASSWORD=wrong staple"},
         1,
         "refused the connection: Not authorized\n"},
        {{},
         {},
         1,
         "refused the connection: Not authorized (it may want --mqtt-user and a password)"},
        {{"--mqtt-user", "lab", "--mqtt-password-file", password_file.string()},
         {"PESECOM_MQTT_PASSWORD=wrong staple"},
         0,
         "1 reading published, 1 acknowledged"},
        {{"--mqtt-user", "lab"},
         {"PESECOM_MQTT_PASSWORD=right horse"},
         0,
         "1 reading published, 1 acknowledged"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.error);
        // A start that fails leaves no file behind that the next try would have to --force.
        const fs::path csv = scratch.Path() / ("log" + std::to_string(i) + ".csv");
        std::vector<std::string> arguments{kLibrary,           "log",   "--count",   "1", "--mqtt",
                                           broker.Url(kTopic), "--csv", csv.string()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        std::vector<std::string> environment = c.settings;
        // The list is a copy made for this case, so adding the simulated balance's entry does not
        // change the table.
        environment.push_back(Com1(balance.DevicePath()));
        const ProcessRun run = RunAcqhost(arguments, environment);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.standard_error;
        EXPECT_THAT(run.standard_error, HasSubstr(c.error));
        // A password is never shown.
        EXPECT_THAT(run.standard_error, Not(HasSubstr("horse")));
        // The right password contains "horse" and the wrong one "staple", so the two checks
        // together cover whichever one the run was given.
        EXPECT_THAT(run.standard_error, Not(HasSubstr("staple")));
        EXPECT_EQ(fs::exists(csv), c.exit_code == 0);
        if (c.exit_code != 0) {
            EXPECT_THAT(run.standard_output, IsEmpty());
            EXPECT_THAT(run.standard_error, Not(HasSubstr("logged")));
        }
    }
}

// The login succeeds here and the refusal comes for each message, so the run goes on to its end
// and exits with 4, unlike a refused login, which ends the start with 1. A refused reading counts
// as published but not as acknowledged.
TEST(AcqhostMqttTest, ReadingsTheBrokerRefusesAreCountedAsRefused) {
    const ScratchDirectory scratch;
    const fs::path passwords = scratch.Path() / "passwords";
    test::RunProgram({"mosquitto_passwd", "-b", "-c", passwords.string(), "lab", "horse"},
                     scratch.Path() / "mosquitto_passwd.log");
    // The user may log in, but not write where the log publishes.
    const fs::path acl = scratch.Path() / "acl";
    std::ofstream(acl) << "user lab\ntopic write lab/other\n";
    test::BrokerSettings settings;
    settings.password_file = passwords;
    settings.acl_file = acl;
    MosquittoBroker broker(scratch.Path(), settings);
    BalanceSimProcess balance({"--mass", "5"});
    const ProcessRun run = RunAcqhost({kLibrary, "log", "--count", "2", "--interval", "0.05",
                                       "--mqtt", broker.Url(kTopic), "--mqtt-user", "lab"},
                                      {"PESECOM_MQTT_PASSWORD=horse", Com1(balance.DevicePath())});
    EXPECT_EQ(run.exit_code, 4) << run.standard_error;
    EXPECT_THAT(run.standard_error,
                HasSubstr("acqhost: the broker at mqtt://127.0.0.1:" +
                          std::to_string(broker.Port()) + " refused reading 1: Not authorized\n"));
    EXPECT_THAT(run.standard_error,
                HasSubstr(": 2 readings published, 0 acknowledged, 2 refused by the broker\n"));
}

// A full disk ends the log, but hides nothing: the broker's outcome is said, and every
// reading counted as logged is in the CSV file and reached the broker, no more.
TEST(AcqhostMqttTest, AFullDiskForTheCsvFileStillGivesTheBrokersOutcome) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a small file system takes root";
    }
    const ScratchDirectory scratch;
    const fs::path at = scratch.Path() / "disk";
    // Only the CSV file goes on this disk; the broker works in the scratch directory outside it,
    // so a full disk stops the log but not the broker. It is declared after scratch and so is
    // destroyed before it.
    const test::SmallDisk disk(at, "16k");
    if (!disk.Mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.Error();
    }
    MosquittoBroker broker(scratch.Path());
    MqttSubscriber subscriber(broker.Port(), kTopic);
    BalanceSimProcess balance({"--mass", "5"});
    const fs::path csv = at / "mass.csv";
    // There is no --count, so the full disk is what ends the run. Interval 0 fills it quickly, and
    // the limit is 60 s instead of kLimit because the number of readings needed is not fixed.
    const ProcessRun run = RunAcqhost({kLibrary, "log", "--interval", "0", "--quiet", "--csv",
                                       csv.string(), "--mqtt", broker.Url(kTopic)},
                                      {Com1(balance.DevicePath())}, std::chrono::seconds(60));
    EXPECT_EQ(run.exit_code, 1) << run.standard_error;
    EXPECT_THAT(run.standard_error,
                HasSubstr("acqhost: cannot write the CSV file " + csv.string() +
                          ": No space left on device; it ends with its last whole row; logging "
                          "stopped\n"));
    const std::size_t rows = ReadCsvLog(csv).size();
    // Without this the test could pass on nothing: zero rows, zero logged and zero published would
    // agree with one another.
    EXPECT_GT(rows, 10U);
    const std::string logged = std::to_string(rows);
    EXPECT_THAT(run.standard_error, HasSubstr("acqhost: logged " + logged + " readings in "));
    EXPECT_THAT(run.standard_error,
                HasSubstr("acqhost: MQTT to " + broker.Url(kTopic) + ": " + logged +
                          " readings published, " + logged + " acknowledged\n"));
    ASSERT_TRUE(WaitForSeq(subscriber, rows)) << broker.Log();
    // The wait above proves the last row's reading arrived. The exact count adds that no reading
    // which failed to reach the file was published beyond it.
    EXPECT_EQ(subscriber.Payloads(kTopic).size(), rows);
}

TEST(AcqhostMqttTest, APasswordFileThatCannotServeFailsTheStartAndAReadableOneIsWarnedOf) {
    const ScratchDirectory scratch;
    MosquittoBroker broker(scratch.Path());
    BalanceSimProcess balance({"--mass", "5"});
    const fs::path empty = scratch.Path() / "empty";
    std::ofstream(empty).close();
    const fs::path fifo = scratch.Path() / "fifo";
    // With no writer, a plain open for reading would block on this FIFO. The run has to end by
    // itself with an error instead.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path readable = scratch.Path() / "readable";
    std::ofstream(readable) << "staple horse\n";
    // Sets mode 0644 outright, so that the warning does not depend on the umask the test runs
    // under.
    fs::permissions(readable, fs::perms::owner_read | fs::perms::owner_write |
                                  fs::perms::group_read | fs::perms::others_read);
    struct Case {
        fs::path file;
        int exit_code;
        std::string error;
    };
    for (const Case& c :
         {Case{scratch.Path() / "absent", 1,
               "acqhost: cannot read --mqtt-password-file " + (scratch.Path() / "absent").string() +
                   ": No such file or directory\n"},
          // Anything but a regular file is refused at once: a FIFO without a writer
          // would hang the start, a device would be read for ever.
          Case{scratch.Path(), 1,
               "acqhost: --mqtt-password-file " + scratch.Path().string() +
                   " is a folder, not a regular file: name a regular file\n"},
          Case{fifo, 1,
               "acqhost: --mqtt-password-file " + fifo.string() +
                   " is a FIFO, not a regular file: name a regular file\n"},
          Case{"/dev/zero", 1,
               "acqhost: --mqtt-password-file /dev/zero is a device, not a regular file: name a "
               "regular file\n"},
          Case{empty, 1,
               "acqhost: --mqtt-password-file " + empty.string() +
                   " holds no password on its first line\n"},
          // Used all the same: the broker here takes any password.
          Case{readable, 0,
               "acqhost: --mqtt-password-file " + readable.string() +
                   " can be read by every user of this machine: chmod o-r " + readable.string() +
                   "\n"}}) {
        SCOPED_TRACE(c.file.string());
        const ProcessRun run =
            RunAcqhost({kLibrary, "log", "--count", "1", "--mqtt", broker.Url(kTopic),
                        "--mqtt-user", "lab", "--mqtt-password-file", c.file.string()},
                       {Com1(balance.DevicePath())});
        EXPECT_EQ(run.exit_code, c.exit_code) << run.standard_error;
        EXPECT_THAT(run.standard_error, HasSubstr(c.error));
        EXPECT_THAT(run.standard_error, Not(HasSubstr("staple")));
        // One line for the run that starts and none for those that fail: the password file is
        // judged before a reading is taken.
        EXPECT_EQ(Lines(run.standard_output).size(), c.exit_code == 0 ? 1U : 0U);
    }
}

TEST(AcqhostMqttTest, OverTlsAReadingArrivesAndABrokerOfAnotherCaIsRefused) {
    const ScratchDirectory scratch;
    // Two separate authorities. The broker's certificate comes from "lab", so a client that trusts
    // only "other" must refuse it even though both sets are well formed.
    const test::TestCertificates lab = test::MakeCertificates(scratch.Path(), "lab");
    const test::TestCertificates other = test::MakeCertificates(scratch.Path(), "other");
    test::BrokerSettings settings;
    settings.ca_file = lab.ca_file;
    settings.cert_file = lab.cert_file;
    settings.key_file = lab.key_file;
    MosquittoBroker broker(scratch.Path(), settings);
    MqttSubscriber subscriber(broker.Port(), kTopic, lab.ca_file);
    BalanceSimProcess balance({"--mass", "42.5"});
    struct Case {
        fs::path ca_file;
        int exit_code;
        std::string error;
    };
    for (const Case& c :
         {Case{lab.ca_file, 0, "1 reading published, 1 acknowledged"},
          Case{other.ca_file, 1,
               "acqhost: TLS with the broker at mqtts://127.0.0.1:" +
                   std::to_string(broker.Port()) + " failed: certificate verify failed\n"},
          // Without --mqtt-cafile, the system's CAs: none of them signed it.
          Case{{}, 1, "failed: certificate verify failed\n"}}) {
        SCOPED_TRACE(c.ca_file.string());
        std::vector<std::string> arguments{kLibrary, "log",    "--count",
                                           "1",      "--mqtt", broker.Url(kTopic)};
        // An empty path stands for leaving the option out, which is the third case; passing an
        // empty file name would test something else.
        if (!c.ca_file.empty()) {
            arguments.insert(arguments.end(), {"--mqtt-cafile", c.ca_file.string()});
        }
        const ProcessRun run = RunAcqhost(arguments, {Com1(balance.DevicePath())});
        EXPECT_EQ(run.exit_code, c.exit_code) << run.standard_error;
        EXPECT_THAT(run.standard_error, HasSubstr(c.error));
        if (c.exit_code != 0) {
            EXPECT_THAT(run.standard_output, IsEmpty());
        }
    }
    ASSERT_TRUE(WaitForSeq(subscriber, 1));
    EXPECT_EQ(Field(subscriber.Payloads(kTopic).front(), "grams"), "42.50");
    // Three runs and one message: the two runs that refused the broker's certificate sent no
    // reading to it.
    EXPECT_EQ(subscriber.Payloads(kTopic).size(), 1U);
}

// Eight readings into a queue of three: 1 to 3 fill it, 4 pushes out 1, and so on until 8 pushes
// out 5. That leaves 6, 7 and 8, and five dropped.
TEST(AcqhostMqttTest, AFullQueueDropsTheOldestAndTheSummaryCountsThem) {
    const ScratchDirectory scratch;
    MosquittoBroker broker = MosquittoBroker::NotStarted(scratch.Path());
    BalanceSimProcess balance({"--mass", "5", "--drift", "1"});
    AcqhostProcess host({kLibrary, "log", "--count", "8", "--interval", "0.05", "--mqtt",
                         broker.Url(kTopic), "--mqtt-queue", "3", "--mqtt-wait", "30"},
                        {Com1(balance.DevicePath())});
    ASSERT_TRUE(host.WaitForError(
        "acqhost: the MQTT queue is full (3 readings): the oldest are dropped to make way for "
        "new ones\n",
        kLimit));
    // This line comes once the last reading has been taken, so the content of the queue is final.
    // A broker started earlier could take readings out before they were dropped, and the counts
    // would vary.
    ASSERT_TRUE(host.WaitForError(
        "acqhost: waiting up to 30 s for the broker to acknowledge 3 readings\n", kLimit));
    host.SendSignal(SIGSTOP);
    broker.Start();
    MqttSubscriber subscriber(broker.Port(), kTopic);
    host.SendSignal(SIGCONT);
    const ProcessRun run = host.Finish(kLimit);
    // Not every reading reached the broker.
    EXPECT_EQ(run.exit_code, 4) << run.standard_error;
    EXPECT_THAT(run.standard_error,
                HasSubstr("acqhost: MQTT to " + broker.Url(kTopic) +
                          ": 3 readings published, 3 acknowledged, 5 dropped from the full queue "
                          "(oldest first)\n"));
    ASSERT_TRUE(WaitForSeq(subscriber, 8));
    EXPECT_THAT(SeqsOf(subscriber.Payloads(kTopic)), ElementsAre(6, 7, 8));
}

// The wait is said a moment into it; what is left of the half second, with room for a
// loaded machine, ends well before the default wait would, to which a wait that lost
// the option would fall back.
constexpr std::chrono::milliseconds kRestOfAShortWait{2500};
// If the default wait ever came down to 2.5 s or less, a run that ignored --mqtt-wait could still
// end within the limit and the test would prove nothing. The build stops instead.
static_assert(kRestOfAShortWait < acqhost::kDefaultMqttWait);

TEST(AcqhostMqttTest, TheEndWaitsABoundedTimeAndCountsWhatWasNeverAcknowledged) {
    const ScratchDirectory scratch;
    MosquittoBroker broker = MosquittoBroker::NotStarted(scratch.Path());
    BalanceSimProcess balance({"--mass", "5"});
    AcqhostProcess host({kLibrary, "log", "--count", "2", "--interval", "0.05", "--mqtt",
                         broker.Url(kTopic), "--mqtt-wait", "0.5"},
                        {Com1(balance.DevicePath())});
    ASSERT_TRUE(host.WaitForError(
        "acqhost: waiting up to 0.5 s for the broker to acknowledge 2 readings\n", kLimit));
    // The clock starts when the waiting line is seen, so the time for the start and the two
    // readings does not count against the limit.
    const auto said = std::chrono::steady_clock::now();
    const ProcessRun run = host.Finish(kLimit);
    EXPECT_LT(std::chrono::steady_clock::now() - said, kRestOfAShortWait);
    EXPECT_EQ(run.exit_code, 4) << run.standard_error;
    // Nothing was ever sent, so both readings are missing from the published count too. A broker
    // that takes messages but does not answer gives a different summary, as the last test shows.
    EXPECT_THAT(run.standard_error,
                HasSubstr(": 0 readings published, 0 acknowledged, 2 never acknowledged\n"));
    EXPECT_EQ(Lines(run.standard_output).size(), 2U);
}

TEST(AcqhostMqttTest, ASignalDuringTheEndWaitEndsItAtOnce) {
    const ScratchDirectory scratch;
    MosquittoBroker broker = MosquittoBroker::NotStarted(scratch.Path());
    BalanceSimProcess balance({"--mass", "5"});
    // Each signal gets a new process, while the broker object, never started, and the balance are
    // shared.
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        AcqhostProcess host({kLibrary, "log", "--count", "2", "--interval", "0.05", "--mqtt",
                             broker.Url(kTopic), "--mqtt-wait", "60"},
                            {Com1(balance.DevicePath())});
        ASSERT_TRUE(host.WaitForError(
            "acqhost: waiting up to 60 s for the broker to acknowledge 2 readings\n", kLimit));
        // Sent only after the waiting line, because a signal during the readings would end the log
        // in the normal way and not reach the case under test.
        host.SendSignal(signal_number);
        const auto signalled = std::chrono::steady_clock::now();
        const ProcessRun run = host.Finish(kLimit);
        // Far within the wait: a service stopping or a user's Ctrl-C is not held up by it.
        EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(2));
        // The shell's convention for a process ended by a signal: 130 for SIGINT, 143 for SIGTERM,
        // 129 for SIGHUP.
        EXPECT_EQ(run.exit_code, 128 + signal_number) << run.standard_error;
        EXPECT_THAT(run.standard_error,
                    HasSubstr(": 0 readings published, 0 acknowledged, 2 never acknowledged "
                              "(the wait was cut short)\n"));
        EXPECT_EQ(Lines(run.standard_output).size(), 2U);
    }
}

TEST(AcqhostMqttTest, ReadingsSentToABrokerThatNeverAnswersAreNotCountedAsAcknowledged) {
    const ScratchDirectory scratch;
    MosquittoBroker broker(scratch.Path());
    BalanceSimProcess balance({"--mass", "5"});
    AcqhostProcess host({kLibrary, "log", "--count", "3", "--interval", "0.2", "--mqtt",
                         broker.Url(kTopic), "--mqtt-wait", "0.5"},
                        {Com1(balance.DevicePath())});
    // The broker must not be stopped before the tool has got through its start. The three readings
    // are 0.2 s apart, which leaves time to stop the broker while the log is running.
    ASSERT_TRUE(host.WaitForError("acqhost: publishing to ", kLimit));
    // The connection stays open, but nothing is acknowledged from now on.
    broker.SendSignal(SIGSTOP);
    const ProcessRun run = host.Finish(kLimit);
    // A stopped process does not act on a request to terminate until it is continued, so the
    // broker is woken before the test ends and it is taken down.
    broker.SendSignal(SIGCONT);
    EXPECT_EQ(run.exit_code, 4) << run.standard_error;
    EXPECT_THAT(run.standard_error, HasSubstr(": 3 readings published, "));
    // The number is left out on purpose: the broker may have acknowledged a first reading before
    // the stop reached it. That all three were published is certain, since the open connection
    // still took them.
    EXPECT_THAT(run.standard_error, HasSubstr(" never acknowledged\n"));
}

}  // namespace
}  // namespace pesecom
