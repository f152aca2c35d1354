// What the balance said, end to end: a balance scripted to send each kind of reply, read
// and logged through the real library, whose trace tells acqhost a mass in grams from no
// reply, an error text or another unit; the balance's decimals kept; a user's own trace
// still written; and a library without the trace, whose readings keep today's meaning.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/balance_sim_process.h"
#include "tests/support/line_timing.h"
#include "tests/support/scratch_directory.h"
#include "tests/tools/acqhost_log_files.h"
#include "tests/tools/acqhost_process.h"
#include "tools/acqhost/log/log_output.h"

namespace pesecom::test {
namespace {

namespace fs = std::filesystem;
using acqhost::LoggedReading;
using acqhost::ReplyStatus;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kLibrary = PESECOM1_LIBRARY;
constexpr std::string_view kRedraw = "\r\033[K";

// One reply of each kind, as the script writes it (escaped), and what acqhost makes of it.
struct ScriptedReply {
    std::string escaped;
    std::string line;  // read's line
    std::string row;   // the CSV row after timestamp and elapsed_s
};

const std::vector<ScriptedReply> kReplies{
    {"+     116.60 g\\r\\n", "116.60 grammes", "116.60,0,+     116.60 g\\r\\n,ok"},
    {"+     100.00 g\\r\\n", "100.00 grammes", "100.00,0,+     100.00 g\\r\\n,ok"},
    // A real 777.00 g is a mass, not the library's no-reply value.
    {"+     777.00 g\\r\\n", "777.00 grammes", "777.00,0,+     777.00 g\\r\\n,ok"},
    {"Err\\r\\n", "no_reply: no reply or a short one", ",1,Err\\r\\n,no_reply"},
    {"        Err 02\\r\\n", "not_a_mass: the reply is no mass",
     ",0,        Err 02\\r\\n,not_a_mass"},
    {"+     119.83 kg\\r\\n", "not_grams: the reply is in kg",
     ",0,+     119.83 kg\\r\\n,not_grams"},
    // A comma in the reply: the field is quoted.
    {"+     123,45 g\\r\\n", "not_a_mass: the reply is no mass",
     ",0,\"+     123,45 g\\r\\n\",not_a_mass"},
};

// What standard error says the first time each kind shows, and never again.
const std::vector<std::string> kExplanations{
    "acqhost: no_reply: the balance's reply is shorter than the 16 characters of a reading: "
    "see its display; a reply cut short can also be a loose cable or line settings other than " +
        LineSettingsText() + "\n",
    "acqhost: not_a_mass: the balance replies with an error text: see its display\n",
    "acqhost: not_grams: the balance replies in kg: set its unit to g\n",
    "acqhost: not_a_mass: the balance writes a comma before its decimals, which the library "
    "reads as digits of the number: set its decimal separator to a point\n",
};

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class ScriptedBalance {
  public:
    explicit ScriptedBalance(const fs::path& folder) : script_(folder / "replies") {
        std::ofstream file(script_);
        for (const ScriptedReply& reply : kReplies) {
            file << reply.escaped << '\n';
        }
    }

    [[nodiscard]] std::vector<std::string> Arguments() const {
        return {"--script", script_.string()};
    }

  private:
    fs::path script_;
};

TEST(AcqhostStatusTest, EveryStatusInTheCsvTheLinesAndTheSummaryExplainedOnce) {
    const ScratchDirectory scratch;
    const ScriptedBalance script(scratch.Path());
    BalanceSimProcess balance(script.Arguments());
    const fs::path csv = scratch.Path() / "mass.csv";
    // The script twice over.
    const std::size_t count = 2 * kReplies.size();
    const ProcessRun run = RunAcqhost({kLibrary, "log", "--count", std::to_string(count),
                                       "--interval", "0", "--csv", csv.string()},
                                      {Com1(balance.DevicePath())});
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;

    const std::vector<std::string> rows = Lines(ReadAll(csv));
    const std::vector<std::string> lines = Lines(run.standard_output);
    ASSERT_EQ(rows.size(), count + 1) << ReadAll(csv);
    ASSERT_EQ(lines.size(), count) << run.standard_output;
    EXPECT_EQ(rows[0], "timestamp,elapsed_s,grams,no_reply,reply,status");
    for (std::size_t i = 0; i < count; ++i) {
        const ScriptedReply& reply = kReplies[i % kReplies.size()];
        SCOPED_TRACE(reply.escaped);
        EXPECT_THAT(rows[i + 1], EndsWith("," + reply.row));
        EXPECT_THAT(lines[i], EndsWith(" s  " + reply.line));
    }
    // Each row reads back with its status, and plots.
    const std::vector<LoggedReading> readings = ReadCsvLog(csv);
    ASSERT_EQ(readings.size(), count);
    EXPECT_EQ(readings[2].reply.status, ReplyStatus::Ok);
    EXPECT_EQ(readings[2].grams, 777.0);

    for (const std::string& explanation : kExplanations) {
        EXPECT_EQ(Occurrences(run.standard_error, explanation), 1U) << explanation;
    }
    EXPECT_THAT(run.standard_error, HasSubstr("acqhost: logged 14 readings in 0:00:0"));
    EXPECT_THAT(run.standard_error, HasSubstr(": 6 ok, 2 no_reply, 4 not_a_mass, 2 not_grams\n"));
    EXPECT_EQ(Lines(run.standard_error).size(), kExplanations.size() + 2) << run.standard_error;
}

TEST(AcqhostStatusTest, ReadShowsEachStatusAndWithRawTheReplyBesideIt) {
    const ScratchDirectory scratch;
    const ScriptedBalance script(scratch.Path());
    BalanceSimProcess balance(script.Arguments());
    const std::string count = std::to_string(kReplies.size());
    const ProcessRun raw =
        RunAcqhost({kLibrary, "read", "--count", count, "--interval", "0", "--raw"},
                   {Com1(balance.DevicePath())});
    EXPECT_EQ(raw.exit_code, 0) << raw.standard_error;
    const std::vector<std::string> lines = Lines(raw.standard_output);
    ASSERT_EQ(lines.size(), kReplies.size()) << raw.standard_output;
    for (std::size_t i = 0; i < kReplies.size(); ++i) {
        SCOPED_TRACE(kReplies[i].escaped);
        EXPECT_EQ(lines[i], kReplies[i].line + "  reply \"" + kReplies[i].escaped + "\"");
    }
    for (const std::string& explanation : kExplanations) {
        EXPECT_EQ(Occurrences(raw.standard_error, explanation), 1U) << explanation;
    }

    // read --csv writes the same rows as log.
    const ProcessRun csv =
        RunAcqhost({kLibrary, "read", "--count", count, "--interval", "0", "--csv"},
                   {Com1(balance.DevicePath())});
    const std::vector<std::string> rows = Lines(csv.standard_output);
    ASSERT_EQ(rows.size(), kReplies.size() + 1) << csv.standard_output;
    for (std::size_t i = 0; i < kReplies.size(); ++i) {
        EXPECT_THAT(rows[i + 1], EndsWith("," + kReplies[i].row));
    }
}

TEST(AcqhostStatusTest, TheViewShowsEachStatusAndCountsThem) {
    const ScratchDirectory scratch;
    const ScriptedBalance script(scratch.Path());
    BalanceSimProcess balance(script.Arguments());
    const ProcessRun run =
        RunAcqhost({kLibrary, "log", "--count", std::to_string(kReplies.size()), "--interval", "0"},
                   {Com1(balance.DevicePath())}, std::chrono::seconds(20), Output::Terminal);
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    const std::string redraw(kRedraw);
    const std::string counts = ", 1 no reply, 1 not a mass, 1 not in grams  ";
    const std::vector<std::string> views{
        "0:00:00  1 reading, 0 no reply      116.60 grammes",
        "0:00:00  2 readings, 0 no reply      100.00 grammes",
        "0:00:00  3 readings, 0 no reply      777.00 grammes",
        "0:00:00  4 readings, 1 no reply  no_reply: no reply or a short one",
        "0:00:00  5 readings, 1 no reply, 1 not a mass  not_a_mass: the reply is no mass",
        "0:00:00  6 readings" + counts + "not_grams: the reply is in kg",
        "0:00:00  7 readings, 1 no reply, 2 not a mass, 1 not in grams" +
            std::string("  not_a_mass: the reply is no mass"),
    };
    for (const std::string& view : views) {
        EXPECT_THAT(run.standard_output, HasSubstr(redraw + view));
    }
    EXPECT_THAT(run.standard_output, EndsWith(views.back() + "\n"));
}

// Replies came, whatever they said: only a log of no replies at all ends with 3.
TEST(AcqhostStatusTest, ARealMassOf777GramsIsAReplyAndAMass) {
    BalanceSimProcess balance({"--mass", "777"});
    const ProcessRun run = RunAcqhost({kLibrary, "read", "--count", "2", "--interval", "0"},
                                      {Com1(balance.DevicePath())});
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_EQ(run.standard_output, "777.00 grammes\n777.00 grammes\n");
    EXPECT_EQ(run.standard_error, "");

    BalanceSimProcess errors({"--error", "Err 02"});
    const ProcessRun log = RunAcqhost({kLibrary, "log", "--count", "2", "--interval", "0"},
                                      {Com1(errors.DevicePath())});
    EXPECT_EQ(log.exit_code, 0) << log.standard_error;
    EXPECT_THAT(log.standard_error, HasSubstr(": 0 ok, 0 no_reply, 2 not_a_mass, 0 not_grams\n"));
}

// A reply of bytes that are no text (line settings that do not match) is kept in the CSV
// in the trace's escapes, four characters a byte: such a row is read back whole wherever
// it falls in the file, for a plot and for adding to it.
TEST(AcqhostStatusTest, ALogOfLongGarbledRepliesIsPlottedAndAddedTo) {
    const ScratchDirectory scratch;
    std::string reply;
    for (int i = 0; i < 300; ++i) {
        reply += "\\x80";
    }
    BalanceSimProcess balance({"--reply", reply + "\\r\\n"});
    const std::vector<std::string> mapped{Com1(balance.DevicePath())};
    const fs::path logged = scratch.Path() / "logged.csv";
    const ProcessRun log =
        RunAcqhost({kLibrary, "log", "--count", "1", "--quiet", "--csv", logged.string()}, mapped);
    EXPECT_EQ(log.exit_code, 0) << log.standard_error;
    const std::vector<std::string> rows = Lines(ReadAll(logged));
    ASSERT_EQ(rows.size(), 2U);
    const std::string& garbled = rows[1];
    EXPECT_GT(garbled.size(), 1200U);
    EXPECT_THAT(garbled, EndsWith("\\x80\\r\\n,not_a_mass"));

    // The garbled row starts over a kilobyte before the end of the reader's first 64 KiB,
    // so that most of it is still to come when that piece ends.
    const std::string mass = "2026-12-22T10:00:00.000+00:00,0.000,5.00,0,+       5.00 g\\r\\n,ok";
    std::string text = rows[0] + "\n";
    while (text.size() + mass.size() + 1 < 65536 - 1100) {
        text += mass + "\n";
    }
    text += garbled + "\n" + mass + "\n";
    const fs::path csv = scratch.Path() / "mass.csv";
    { std::ofstream(csv, std::ios::binary) << text; }
    const ProcessRun plot = RunAcqhost({"plot", csv.string()});
    EXPECT_EQ(plot.exit_code, 0) << plot.standard_error;
    const std::size_t held = Lines(text).size() - 1;
    const ProcessRun added = RunAcqhost(
        {kLibrary, "log", "--count", "1", "--quiet", "--csv", csv.string(), "--append"}, mapped);
    EXPECT_EQ(added.exit_code, 0) << added.standard_error;
    EXPECT_EQ(ReadCsvLog(csv).size(), held + 1);
}

TEST(AcqhostStatusTest, AUsersOwnTraceStillGetsEveryRecord) {
    const ScratchDirectory scratch;
    BalanceSimProcess balance({"--mass", "116.6"});
    const fs::path trace = scratch.Path() / "trace.txt";
    const ProcessRun run =
        RunAcqhost({kLibrary, "read", "--count", "2", "--interval", "0"},
                   {Com1(balance.DevicePath()), "PESECOM_TRACE=" + trace.string()});
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_EQ(run.standard_output, "116.60 grammes\n116.60 grammes\n");
    const std::vector<std::string> records = Lines(ReadAll(trace));
    ASSERT_EQ(records.size(), 3U) << ReadAll(trace);
    EXPECT_THAT(records[0], StartsWith("pesecom-trace 1\ttime\t"));
    for (std::size_t i = 1; i < records.size(); ++i) {
        EXPECT_THAT(records[i],
                    HasSubstr("\tCOM1\to\t1\t+     116.60 g\\r\\n\t16\t16\tline-feed\t"));
        EXPECT_THAT(records[i], EndsWith("\t116.6"));
    }
    EXPECT_EQ(fs::status(trace).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // A destination that cannot be written is said, and the readings go on as ever.
    const ProcessRun folder =
        RunAcqhost({kLibrary, "read"},
                   {Com1(balance.DevicePath()), "PESECOM_TRACE=" + scratch.Path().string()});
    EXPECT_EQ(folder.exit_code, 0) << folder.standard_error;
    EXPECT_EQ(folder.standard_output, "116.60 grammes\n");
    EXPECT_EQ(folder.standard_error, "acqhost: cannot write the trace that PESECOM_TRACE=" +
                                         scratch.Path().string() + " names: Is a directory\n");
}

// A library that ignores PESECOM_TRACE, as one built before it: the readings mean what
// they did, 777.0 is no reply and any other value a mass, and their status is unknown.
TEST(AcqhostStatusTest, WithoutATraceTheStatusesAreUnknownAndSaidOnce) {
    const std::string untraced = UNTRACED_LIBRARY;
    BalanceSimProcess balance({"--mass", "5"});
    const std::vector<std::string> mapped{Com1(balance.DevicePath())};
    const std::string unknown =
        "acqhost: statuses unknown: the library writes no transaction trace (PESECOM_TRACE), "
        "as one built before it does not; acqhost takes 777.0 g for no reply and any other "
        "value for a mass\n";

    const ProcessRun read =
        RunAcqhost({untraced, "read", "--count", "3", "--interval", "0", "--raw"}, mapped);
    EXPECT_EQ(read.exit_code, 0) << read.standard_error;
    EXPECT_EQ(read.standard_output,
              "123.45 grammes\n777.0 grammes: no reply or a short one\n0.0 grammes\n");
    EXPECT_EQ(read.standard_error, unknown);

    const ScratchDirectory scratch;
    const fs::path csv = scratch.Path() / "mass.csv";
    const ProcessRun log = RunAcqhost(
        {untraced, "log", "--count", "3", "--interval", "0", "--csv", csv.string()}, mapped);
    EXPECT_EQ(log.exit_code, 0) << log.standard_error;
    EXPECT_THAT(log.standard_error, StartsWith(unknown));
    EXPECT_EQ(Occurrences(log.standard_error, "statuses unknown"), 2U) << log.standard_error;
    EXPECT_THAT(log.standard_error,
                HasSubstr("acqhost: logged 3 readings in 0:00:00.0, 1 with no reply (777.0 g), "
                          "statuses unknown\n"));
    const std::vector<std::string> rows = Lines(ReadAll(csv));
    ASSERT_EQ(rows.size(), 4U);
    EXPECT_THAT(rows[1], EndsWith(",123.45,0,,unknown"));
    EXPECT_THAT(rows[2], EndsWith(",,1,,unknown"));
    EXPECT_THAT(rows[3], EndsWith(",0.0,0,,unknown"));
    const std::vector<LoggedReading> readings = ReadCsvLog(csv);
    ASSERT_EQ(readings.size(), 3U);
    EXPECT_EQ(readings[0].grams, 123.45);
    EXPECT_TRUE(readings[1].no_reply);
}

}  // namespace
}  // namespace pesecom::test
