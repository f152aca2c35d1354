// acqhost end to end under what goes wrong around a user: outputs that fail or close,
// signals, full disks, files named twice.
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/balance_sim_process.h"
#include "tests/support/scratch_directory.h"
#include "tests/tools/acqhost_log_files.h"
#include "tests/tools/acqhost_process.h"

namespace pesecom {
namespace {

namespace fs = std::filesystem;
using acqhost::LoggedReading;
using test::BalanceSimProcess;
using test::ExpectPlotOf;
using test::HostRun;
using test::Lines;
using test::Output;
using test::ReadCsvLog;
using test::RunAcqhost;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kLibrary = PESECOM1_LIBRARY;
const std::string kNoSpace = "acqhost: cannot write to standard output: No space left on device\n";

std::string Com1(const std::string& device) {
    return "PESECOM_COM1=" + device;
}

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
        const HostRun run = RunAcqhost(command, {Com1(balance.device_path())},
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
                          Case{Output::ClosedPipe, 141, "(777.0 g)\nacqhost: CSV in "}}) {
        SCOPED_TRACE(c.exit_code);
        BalanceSimProcess balance({"--mass", "5"});
        const ScratchDirectory scratch;
        const fs::path csv = scratch.Path() / "mass.csv";
        const fs::path plot = scratch.Path() / "mass.svg";
        const HostRun run = RunAcqhost(
            {kLibrary, "log", "--interval", "0.05", "--csv", csv.string(), "--plot", plot.string()},
            {Com1(balance.device_path())}, std::chrono::seconds(10), c.output);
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
        const HostRun run =
            RunAcqhost({kLibrary, "read", "--count", "3", "--interval", "0", form},
                       {Com1(balance.device_path())}, std::chrono::seconds(20), Output::ClosedPipe);
        EXPECT_EQ(run.exit_code, 141);
        EXPECT_EQ(run.standard_error, "");
    }
}

}  // namespace
}  // namespace pesecom
