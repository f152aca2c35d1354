// What log does with the files it is given: the same file twice, the library, the file
// standard output goes to, a CSV file that already holds a log, a full disk, a kill
// while it runs.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/balance_sim_process.h"
#include "tests/support/scratch_directory.h"
#include "tests/tools/acqhost_log_files.h"
#include "tests/tools/acqhost_process.h"

namespace pesecom::test {
namespace {

namespace fs = std::filesystem;
using acqhost::LoggedReading;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

const std::string kLibrary = PESECOM1_LIBRARY;
// The four columns acqhost wrote before the reply and status.
const std::string kHeader = "timestamp,elapsed_s,grams,no_reply\n";

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A CSV log of `rows` readings of 5.0 g a second apart, from 10:00:00 UTC on.
std::string OldLog(int rows) {
    std::string text = kHeader;
    for (int i = 0; i < rows; ++i) {
        text += "2026-12-22T10:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i) +
                ".000+00:00," + std::to_string(i) + ".000,5.0,0\n";
    }
    return text;
}

TEST(AcqhostOutputFilesTest, AnOutputThatIsAnotherFileInUseIsRefusedBeforeAnyReading) {
    BalanceSimProcess balance({"--mass", "5"});
    const ScratchDirectory scratch;
    // A copy of the library, which the fault would destroy.
    const fs::path library = scratch.Path() / "pesecom1.so";
    fs::copy_file(kLibrary, library);
    const std::string library_bytes = ReadAll(library);
    const fs::path csv = scratch.Path() / "mass.csv";
    const fs::path folder = scratch.Path() / "sub";
    fs::create_directory(folder);
    const std::string respelled = (folder / ".." / "mass.csv").string();
    struct Case {
        std::vector<std::string> outputs;
        std::string reason;
    };
    const std::vector<Case> cases{
        {{"--csv", csv.string(), "--plot", csv.string()},
         "--csv and --plot name the same file " + csv.string()},
        {{"--csv", csv.string(), "--plot", respelled},
         "--csv and --plot name the same file " + respelled},
        {{"--csv", library.string()}, "--csv " + library.string() + " is the library"},
        {{"--plot", library.string()}, "--plot " + library.string() + " is the library"},
        {{"--csv", "/dev/stdout"}, "--csv /dev/stdout is where standard output goes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        std::vector<std::string> arguments{library.string(), "log", "--count", "2",
                                           "--interval",     "0"};
        arguments.insert(arguments.end(), c.outputs.begin(), c.outputs.end());
        const ProcessRun run = RunAcqhost(arguments, {Com1(balance.DevicePath())});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_THAT(run.standard_error, StartsWith("acqhost: " + c.reason));
        EXPECT_THAT(run.standard_output, IsEmpty());
        EXPECT_FALSE(fs::exists(csv));
        EXPECT_EQ(ReadAll(library), library_bytes);
    }

    // Standard output sent to the CSV file by the shell.
    const fs::path log = scratch.Path() / "log.csv";
    const ProcessRun redirected = RunAcqhost(
        {library.string(), "log", "--count", "2", "--csv", log.string(), "--force"},
        {Com1(balance.DevicePath())}, std::chrono::seconds(20), Output::File, log.string());
    EXPECT_EQ(redirected.exit_code, 1);
    EXPECT_THAT(redirected.standard_error,
                StartsWith("acqhost: --csv " + log.string() + " is where standard output goes"));
}

TEST(AcqhostOutputFilesTest, AnExistingCsvFileIsKeptUnlessAppendedToOrReplaced) {
    BalanceSimProcess balance({"--mass", "7"});
    const ScratchDirectory scratch;
    const fs::path csv = scratch.Path() / "mass.csv";
    const std::string old_log = OldLog(60);
    WriteFile(csv, old_log);
    const std::vector<std::string> log{kLibrary,     "log", "--count", "2",
                                       "--interval", "0",   "--csv",   csv.string()};

    const ProcessRun kept = RunAcqhost(log, {Com1(balance.DevicePath())});
    EXPECT_EQ(kept.exit_code, 1);
    EXPECT_EQ(kept.standard_error, "acqhost: the CSV file " + csv.string() +
                                       " already exists: --append adds to it, --force "
                                       "replaces it\n");
    EXPECT_EQ(ReadAll(csv), old_log);

    std::vector<std::string> appending = log;
    appending.push_back("--append");
    const ProcessRun appended = RunAcqhost(appending, {Com1(balance.DevicePath())});
    EXPECT_EQ(appended.exit_code, 0) << appended.standard_error;
    const std::string grown = ReadAll(csv);
    EXPECT_THAT(grown, StartsWith(old_log));
    // A file of the four columns keeps them, and says so.
    EXPECT_THAT(appended.standard_error,
                StartsWith("acqhost: the CSV file " + csv.string() +
                           " has the four columns of an earlier acqhost: the rows added to it "
                           "have no reply or status"));
    const std::vector<LoggedReading> readings = ReadCsvLog(csv, acqhost::CsvForm::WithoutReplies);
    ASSERT_EQ(readings.size(), 62U);
    // The appended rows go on counting from the file's first reading.
    EXPECT_GT(readings[60].elapsed, readings[59].elapsed);
    EXPECT_GE(readings[61].elapsed, readings[60].elapsed);
    EXPECT_EQ(readings[61].grams, 7.0);
    EXPECT_THAT(grown, ::testing::EndsWith(",7.00,0\n"));

    std::vector<std::string> replacing = log;
    replacing.push_back("--force");
    const ProcessRun replaced = RunAcqhost(replacing, {Com1(balance.DevicePath())});
    EXPECT_EQ(replaced.exit_code, 0) << replaced.standard_error;
    EXPECT_EQ(ReadCsvLog(csv).size(), 2U);
}

TEST(AcqhostOutputFilesTest, AppendingToAFileOfAnotherFormIsRefused) {
    BalanceSimProcess balance({"--mass", "7"});
    const ScratchDirectory scratch;
    const fs::path csv = scratch.Path() / "mass.csv";
    struct Case {
        std::string content;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"timestamp,grams\n2026-12-22T10:00:00.000+00:00,5.0\n",
         "its header is \"timestamp,grams\", not "
         "\"timestamp,elapsed_s,grams,no_reply,reply,status\""},
        {OldLog(3) + "2026-12-22T10:00:03.000+00:00,3.0", "its last row is cut short"},
        {OldLog(2) + "a row of something else\n", "row 3 is not a reading"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        WriteFile(csv, c.content);
        const ProcessRun run =
            RunAcqhost({kLibrary, "log", "--count", "1", "--csv", csv.string(), "--append"},
                       {Com1(balance.DevicePath())});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_THAT(run.standard_error, HasSubstr(c.reason));
        EXPECT_EQ(ReadAll(csv), c.content);
    }
}

TEST(AcqhostOutputFilesTest, AppendedReadingsArePlottedWithTheFilesOwn) {
    BalanceSimProcess balance({"--mass", "7"});
    const ScratchDirectory scratch;
    const fs::path csv = scratch.Path() / "mass.csv";
    const fs::path plot = scratch.Path() / "mass.svg";
    WriteFile(csv, OldLog(5));
    const ProcessRun run = RunAcqhost({kLibrary, "log", "--count", "2", "--interval", "0", "--csv",
                                       csv.string(), "--append", "--plot", plot.string()},
                                      {Com1(balance.DevicePath())});
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    const std::vector<LoggedReading> readings = ReadCsvLog(csv, acqhost::CsvForm::WithoutReplies);
    ASSERT_EQ(readings.size(), 7U);
    // The pause between the file's readings and the log's breaks the line.
    ExpectPlotOf(plot, readings, {5});
}

// Readings of every status added to a file of each form: the six columns take them
// whole, the four keep a mass in grams and leave grams empty for what is none; acqhost
// plot reads both.
TEST(AcqhostOutputFilesTest, ReadingsOfEveryStatusAreAddedInTheFilesForm) {
    const ScratchDirectory scratch;
    const fs::path script = scratch.Path() / "replies";
    WriteFile(script,
              "+       7.25 g\\r\\n\n+     119.83 kg\\r\\n\n        Err 02\\r\\n\n12\\r\\n\n");
    struct Case {
        std::string existing;
        acqhost::CsvForm form;
        std::vector<std::string> rows;  // the ends of the rows added
    };
    const std::string new_log =
        "timestamp,elapsed_s,grams,no_reply,reply,status\n"
        "2026-12-22T10:00:00.000+00:00,0.000,5.00,0,+       5.00 g\\r\\n,ok\n";
    const std::vector<Case> cases{
        {OldLog(2), acqhost::CsvForm::WithoutReplies, {",7.25,0", ",,0", ",,0", ",,1"}},
        {new_log,
         acqhost::CsvForm::WithReplies,
         {",7.25,0,+       7.25 g\\r\\n,ok", ",,0,+     119.83 kg\\r\\n,not_grams",
          ",,0,        Err 02\\r\\n,not_a_mass", ",,1,12\\r\\n,no_reply"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows.front());
        BalanceSimProcess balance({"--script", script.string()});
        // A file of each form in a folder of its own, with its own runs file and plot.
        const fs::path folder =
            scratch.Path() /
            (c.form == acqhost::CsvForm::WithReplies ? "with_replies" : "without_replies");
        fs::create_directory(folder);
        const fs::path csv = folder / "mass.csv";
        WriteFile(csv, c.existing);
        const ProcessRun run = RunAcqhost({kLibrary, "log", "--count", "4", "--interval", "0",
                                           "--quiet", "--csv", csv.string(), "--append"},
                                          {Com1(balance.DevicePath())});
        EXPECT_EQ(run.exit_code, 0) << run.standard_error;
        const std::vector<std::string> lines = Lines(ReadAll(csv));
        ASSERT_EQ(lines.size(), Lines(c.existing).size() + 4) << ReadAll(csv);
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_THAT(lines[Lines(c.existing).size() + i], ::testing::EndsWith(c.rows[i]));
        }
        const std::vector<LoggedReading> readings = ReadCsvLog(csv, c.form);
        const ProcessRun plot = RunAcqhost({"plot", csv.string()});
        EXPECT_EQ(plot.exit_code, 0) << plot.standard_error;
        // The readings added are a run of their own, after the file's.
        ExpectPlotOf(folder / "mass.svg", readings, {Lines(c.existing).size() - 1});
    }
}

std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// A kill during the readings leaves the plot of the run before as it was, and nothing
// else: the temporary file of the drawing is made only once the log ends. (That the
// drawing itself goes to a temporary file first shows on a full disk, below.)
TEST(AcqhostOutputFilesTest, AKillLeavesTheEarlierPlotWholeAndNoTemporaryFile) {
    BalanceSimProcess balance({"--mass", "7"});
    const ScratchDirectory scratch;
    const fs::path folder = scratch.Path() / "plots";
    fs::create_directory(folder);
    const fs::path plot = folder / "mass.svg";
    const std::string earlier = "<svg>the plot of the run before</svg>\n";
    WriteFile(plot, earlier);
    AcqhostProcess host({kLibrary, "log", "--interval", "0.05", "--plot", plot.string(), "--force"},
                        {Com1(balance.DevicePath())});
    ASSERT_TRUE(host.WaitForOutputLines(2, std::chrono::seconds(10)));
    host.SendSignal(SIGKILL);
    host.Finish(std::chrono::seconds(10));
    EXPECT_EQ(ReadAll(plot), earlier);
    EXPECT_THAT(NamesIn(folder), ::testing::ElementsAre("mass.svg"));
}

TEST(AcqhostOutputFilesTest, AFullDiskCutsTheCsvBackToItsLastWholeRowAndKeepsTheEarlierPlot) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a small file system takes root";
    }
    const ScratchDirectory scratch;
    const fs::path at = scratch.Path() / "disk";
    // Four pages: one for the earlier plot, the rest for the CSV file.
    const SmallDisk disk(at, "16k");
    if (!disk.Mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.Error();
    }
    BalanceSimProcess balance({"--mass", "5"});
    const fs::path csv = at / "mass.csv";
    const fs::path plot = at / "mass.svg";
    const std::string earlier = "<svg>the plot of the run before</svg>\n";
    WriteFile(plot, earlier);
    const ProcessRun run = RunAcqhost({kLibrary, "log", "--interval", "0", "--quiet", "--csv",
                                       csv.string(), "--plot", plot.string(), "--force"},
                                      {Com1(balance.DevicePath())}, std::chrono::seconds(60));
    EXPECT_EQ(run.exit_code, 1) << run.standard_error;
    EXPECT_THAT(run.standard_error,
                HasSubstr("acqhost: cannot write the CSV file " + csv.string() +
                          ": No space left on device; it ends with its last whole row; logging "
                          "stopped\n"));
    EXPECT_THAT(run.standard_error, HasSubstr("acqhost: cannot write the plot " + plot.string() +
                                              ": No space left on device\n"));
    EXPECT_GT(ReadCsvLog(csv).size(), 10U);
    EXPECT_EQ(ReadAll(plot), earlier);
    // Nothing is left of the plot that could not be written.
    EXPECT_THAT(NamesIn(at),
                ::testing::UnorderedElementsAre("mass.csv", "mass.csv.runs", "mass.svg"));
}

}  // namespace
}  // namespace pesecom::test
