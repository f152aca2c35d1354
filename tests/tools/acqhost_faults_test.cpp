// acqhost end to end under what goes wrong around a user: outputs that fail or close,
// signals, full disks, files named twice.
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/balance_sim_process.h"
#include "tests/support/line_timing.h"
#include "tests/support/scratch_directory.h"
#include "tests/tools/acqhost_log_files.h"
#include "tests/tools/acqhost_process.h"

namespace pesecom::test {
namespace {

namespace fs = std::filesystem;
using acqhost::LoggedReading;
using ::testing::EndsWith;
using ::testing::HasSubstr;

const std::string kLibrary = PESECOM1_LIBRARY;
const std::string kNoSpace = "acqhost: cannot write to standard output: No space left on device\n";

TEST(AcqhostStandardOutputTest, AFullStandardOutputFailsEveryCommandThatPrints) {
    BalanceSimProcess balance({"--mass", "5"});
    const ScratchDirectory scratch;
    const std::vector<std::vector<std::string>> commands{
        {kLibrary, "read"},
        {kLibrary, "read", "--csv"},
        {kLibrary, "info"},
        {kLibrary, "directory"},
        {kLibrary, "channels"},
        {"ports", "--dev-root", scratch.Path().string()},
        {"--help"},
    };
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command.back());
        const ProcessRun run = RunAcqhost(command, {Com1(balance.DevicePath())},
                                          std::chrono::seconds(20), Output::Full);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_THAT(run.standard_error, EndsWith(kNoSpace));
    }
}

// A log that cannot show its readings stops, with its files complete.
TEST(AcqhostStandardOutputTest, ALogStopsOnAFullOrClosedOutputWithItsFilesComplete) {
    struct Case {
        Output output;
        int exit_code;
        std::string last_words;
    };
    // A closed pipe ends the log as it ends other programs, without a word: 128 + SIGPIPE.
    for (const Case& c : {Case{Output::Full, 1, kNoSpace},
                          Case{Output::ClosedPipe, 141, "0 not_grams\nacqhost: CSV in "}}) {
        SCOPED_TRACE(c.exit_code);
        BalanceSimProcess balance({"--mass", "5"});
        const ScratchDirectory scratch;
        const fs::path csv = scratch.Path() / "mass.csv";
        const fs::path plot = scratch.Path() / "mass.svg";
        const ProcessRun run = RunAcqhost(
            {kLibrary, "log", "--interval", "0.05", "--csv", csv.string(), "--plot", plot.string()},
            {Com1(balance.DevicePath())}, std::chrono::seconds(10), c.output);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.standard_error;
        EXPECT_THAT(run.standard_error, HasSubstr("acqhost: logged 1 reading in "));
        EXPECT_THAT(run.standard_error, HasSubstr(c.last_words));
        const std::vector<LoggedReading> readings = ReadCsvLog(csv);
        EXPECT_EQ(readings.size(), 1U);
        ExpectPlotOf(plot, readings);
    }
}

TEST(AcqhostStandardOutputTest, AClosedPipeEndsReadingsQuietly) {
    BalanceSimProcess balance({"--mass", "5"});
    for (const std::string form : {"--decigrams", "--csv"}) {
        SCOPED_TRACE(form);
        const ProcessRun run =
            RunAcqhost({kLibrary, "read", "--count", "3", "--interval", "0", form},
                       {Com1(balance.DevicePath())}, std::chrono::seconds(20), Output::ClosedPipe);
        EXPECT_EQ(run.exit_code, 141);
        EXPECT_EQ(run.standard_error, "");
    }
}

// Ctrl-C is how a log without a limit ends; it cuts a limited one short. Closing the
// terminal or a kill ends a log as Ctrl-C does, with the status a shell gives a program
// the signal ended. The CSV file holds every reading shown, and the plot is drawn.
TEST(AcqhostSignalTest, EachStopSignalEndsALogWithItsFilesComplete) {
    struct Case {
        int signal_number;
        const char* name;  // as the summary names it
        std::vector<std::string> limit;
        int exit_code;
    };
    const std::vector<std::string> limited{"--count", "1000"};
    const std::vector<Case> cases{
        {SIGINT, "Ctrl-C", {}, 0},
        {SIGINT, "Ctrl-C", limited, 128 + SIGINT},
        {SIGTERM, "SIGTERM", {}, 128 + SIGTERM},
        {SIGTERM, "SIGTERM", limited, 128 + SIGTERM},
        {SIGHUP, "SIGHUP", {}, 128 + SIGHUP},
        {SIGHUP, "SIGHUP", limited, 128 + SIGHUP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.limit.empty() ? "" : " cutting a limited log short"));
        BalanceSimProcess balance({"--mass", "20", "--drift", "1"});
        const ScratchDirectory scratch;
        const fs::path csv = scratch.Path() / "mass.csv";
        const fs::path plot = scratch.Path() / "mass.svg";
        std::vector<std::string> arguments{kLibrary, "log",        "--interval", "0.05",
                                           "--csv",  csv.string(), "--plot",     plot.string()};
        arguments.insert(arguments.end(), c.limit.begin(), c.limit.end());
        AcqhostProcess host(arguments, {Com1(balance.DevicePath())});
        ASSERT_TRUE(host.WaitForOutputLines(3, std::chrono::seconds(10)));
        // Rows are in the file as soon as their readings show.
        EXPECT_GE(ReadCsvLog(csv).size(), 3U);
        host.SendSignal(c.signal_number);
        const ProcessRun run = host.Finish(std::chrono::seconds(10));
        EXPECT_EQ(run.exit_code, c.exit_code) << run.standard_error;

        const std::vector<LoggedReading> readings = ReadCsvLog(csv);
        EXPECT_GE(readings.size(), 3U);
        EXPECT_EQ(readings.size(), Lines(run.standard_output).size());
        EXPECT_THAT(
            run.standard_error,
            HasSubstr("acqhost: logged " + std::to_string(readings.size()) + " readings in "));
        EXPECT_THAT(run.standard_error, HasSubstr(std::string(", stopped by ") + c.name + "\n"));
        EXPECT_THAT(run.standard_error, EndsWith("acqhost: plot in " + plot.string() + "\n"));
        ExpectPlotOf(plot, readings);
    }
}

TEST(AcqhostSignalTest, SigtermEndsRepeatedReadingsWithItsStatus) {
    BalanceSimProcess balance({"--mass", "5"});
    AcqhostProcess host({kLibrary, "read", "--count", "1000", "--interval", "0.05"},
                        {Com1(balance.DevicePath())});
    ASSERT_TRUE(host.WaitForOutputLines(2, std::chrono::seconds(10)));
    host.SendSignal(SIGTERM);
    const ProcessRun run = host.Finish(std::chrono::seconds(10));
    EXPECT_EQ(run.exit_code, 143);
    EXPECT_THAT(run.standard_error, EndsWith("acqhost: stopped by SIGTERM after " +
                                             std::to_string(Lines(run.standard_output).size()) +
                                             " of 1000 readings\n"));
}

// A reading takes as long as the balance takes to answer, up to the library's time-out:
// the signal is answered at once all the same, and the readings stop once it has ended.
TEST(AcqhostSignalTest, ASignalDuringASlowReadingIsAnsweredAtOnce) {
    const std::chrono::milliseconds reply_delay = kReplyTimeOut - std::chrono::milliseconds(500);
    BalanceSimProcess balance({"--mass", "5", "--delay-ms", std::to_string(reply_delay.count())});
    const ScratchDirectory scratch;
    const fs::path csv = scratch.Path() / "mass.csv";
    AcqhostProcess host({kLibrary, "log", "--csv", csv.string()}, {Com1(balance.DevicePath())});
    ASSERT_TRUE(host.WaitUntilBlocking(SIGINT, std::chrono::seconds(10)));
    host.Interrupt();
    ASSERT_TRUE(host.WaitForError("acqhost: stopping after the reading under way\n",
                                  std::chrono::seconds(2)));
    // The reading is still under way.
    EXPECT_EQ(ReadCsvLog(csv).size(), 0U);
    const ProcessRun run = host.Finish(std::chrono::seconds(10));
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_EQ(ReadCsvLog(csv).size(), 1U);
    EXPECT_THAT(run.standard_error, HasSubstr("logged 1 reading in 0:00:0"));
}

}  // namespace
}  // namespace pesecom::test
