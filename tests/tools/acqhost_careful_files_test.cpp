// The files log and plot write, on a machine shared with others: a link planted in a
// sticky folder, another user's file there, a plot that exists, a FIFO, a device or a
// folder in a file's place; and the plot's formats, and its title and runs when drawn
// again from the CSV file.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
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
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

const std::string kLibrary = PESECOM1_LIBRARY;
// A user no file here belongs to.
constexpr uid_t kOtherUser = 4242;

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> LogArguments(const std::vector<std::string>& outputs) {
    std::vector<std::string> arguments{kLibrary,     "log", "--count", "2",
                                       "--interval", "0",   "--quiet"};
    arguments.insert(arguments.end(), outputs.begin(), outputs.end());
    return arguments;
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

mode_t ModeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// In a sticky folder anyone may write, such as /tmp, a link someone planted is neither
// followed nor replaced, and another user's file is not written over; elsewhere, a plot
// replaces a link at its path, and never what it leads to.
TEST(AcqhostCarefulFilesTest, NoOutputGoesThroughALinkOrOverAnotherUsersFileInAStickyFolder) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user takes root";
    }
    BalanceSimProcess balance({"--mass", "5"});
    const ScratchDirectory scratch;
    const fs::path notes = scratch.Path() / "notes.txt";
    const std::string secret = "my own notes\n";
    WriteFile(notes, secret);
    fs::permissions(notes, fs::perms::owner_read | fs::perms::owner_write);
    const fs::path pub = scratch.Path() / "pub";
    fs::create_directory(pub);
    ASSERT_EQ(chmod(pub.c_str(), 01777), 0);
    const fs::path planted_plot = pub / "mass.svg";
    const fs::path planted_csv = pub / "mass.csv";
    fs::create_symlink(notes, planted_plot);
    fs::create_symlink(notes, planted_csv);
    const fs::path theirs = pub / "theirs.csv";
    WriteFile(theirs, "their rows\n");
    ASSERT_EQ(chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
    const fs::path their_plot = pub / "theirs.svg";
    WriteFile(their_plot, "their plot\n");
    ASSERT_EQ(chown(their_plot.c_str(), kOtherUser, kOtherUser), 0);

    const std::string link_in_pub = " is a symbolic link in the sticky folder " + pub.string() +
                                    ": acqhost neither follows nor replaces a link there";
    const std::string theirs_in_pub = " belongs to another user, in the sticky folder " +
                                      pub.string() + ": acqhost writes over no other user's file";
    const fs::path csv = scratch.Path() / "mass.csv";
    WriteFile(csv,
              "timestamp,elapsed_s,grams,no_reply\n2026-12-22T10:00:00.000+00:00,0.000,5.0,0\n");
    struct Case {
        std::vector<std::string> arguments;
        std::string reason;
    };
    const std::vector<Case> cases{
        {LogArguments({"--plot", planted_plot.string()}),
         "the plot " + planted_plot.string() + link_in_pub},
        {LogArguments({"--plot", planted_plot.string(), "--force"}),
         "the plot " + planted_plot.string() + link_in_pub},
        {{"plot", "--force", csv.string(), planted_plot.string()},
         "the plot " + planted_plot.string() + link_in_pub},
        {LogArguments({"--csv", planted_csv.string()}),
         "the CSV file " + planted_csv.string() + link_in_pub},
        {LogArguments({"--csv", planted_csv.string(), "--force"}),
         "the CSV file " + planted_csv.string() + link_in_pub},
        {LogArguments({"--csv", planted_csv.string(), "--append"}),
         "the CSV file " + planted_csv.string() + link_in_pub},
        {LogArguments({"--csv", theirs.string(), "--force"}),
         "the CSV file " + theirs.string() + theirs_in_pub},
        {LogArguments({"--csv", theirs.string(), "--append"}),
         "the CSV file " + theirs.string() + theirs_in_pub},
        {LogArguments({"--plot", their_plot.string(), "--force"}),
         "the plot " + their_plot.string() + theirs_in_pub},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const ProcessRun run = RunAcqhost(c.arguments, {Com1(balance.DevicePath())});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_THAT(run.standard_error, StartsWith("acqhost: " + c.reason));
    }
    EXPECT_EQ(ReadAll(notes), secret);
    EXPECT_EQ(ModeOf(notes), 0600U);
    EXPECT_TRUE(fs::is_symlink(planted_plot));
    EXPECT_TRUE(fs::is_symlink(planted_csv));
    EXPECT_EQ(ReadAll(theirs), "their rows\n");
    EXPECT_EQ(ReadAll(their_plot), "their plot\n");
    EXPECT_THAT(Names(pub),
                UnorderedElementsAre("mass.svg", "mass.csv", "theirs.csv", "theirs.svg"));

    // Outside a sticky folder the CSV file still goes through no link; a plot with
    // --force replaces the link itself.
    const fs::path own = scratch.Path() / "own";
    fs::create_directory(own);
    const fs::path linked_csv = own / "mass.csv";
    const fs::path linked_plot = own / "mass.svg";
    fs::create_symlink(notes, linked_csv);
    fs::create_symlink(notes, linked_plot);
    const ProcessRun through = RunAcqhost(LogArguments({"--csv", linked_csv.string(), "--append"}),
                                          {Com1(balance.DevicePath())});
    EXPECT_EQ(through.exit_code, 1);
    EXPECT_THAT(through.standard_error,
                StartsWith("acqhost: the CSV file " + linked_csv.string() +
                           " is a symbolic link: acqhost writes through no link"));
    const ProcessRun kept =
        RunAcqhost(LogArguments({"--plot", linked_plot.string()}), {Com1(balance.DevicePath())});
    EXPECT_EQ(kept.exit_code, 1);
    EXPECT_THAT(kept.standard_error, StartsWith("acqhost: the plot " + linked_plot.string() +
                                                " already exists: --force replaces it"));
    const ProcessRun replaced = RunAcqhost(
        LogArguments({"--plot", linked_plot.string(), "--force"}), {Com1(balance.DevicePath())});
    EXPECT_EQ(replaced.exit_code, 0) << replaced.standard_error;
    EXPECT_FALSE(fs::is_symlink(linked_plot));
    EXPECT_THAT(ReadAll(linked_plot), HasSubstr("<svg"));
    EXPECT_EQ(ReadAll(notes), secret);
}

// A plot that exists is refused as a CSV file is, before any file is made, so that the
// run corrected is not refused in turn; --force replaces it, keeping its permissions.
TEST(AcqhostCarefulFilesTest, AnExistingPlotIsRefusedUnlessForcedAndAReplacedOneKeepsItsMode) {
    BalanceSimProcess balance({"--mass", "5"});
    const ScratchDirectory scratch;
    const fs::path csv = scratch.Path() / "mass.csv";
    const fs::path plot = scratch.Path() / "mass.svg";
    const std::string earlier = "<svg>yesterday's plot</svg>\n";
    WriteFile(plot, earlier);
    ASSERT_EQ(chmod(plot.c_str(), 0640), 0);

    const ProcessRun refused =
        RunAcqhost(LogArguments({"--csv", csv.string(), "--plot", plot.string()}),
                   {Com1(balance.DevicePath())});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.standard_error,
              "acqhost: the plot " + plot.string() + " already exists: --force replaces it\n");
    EXPECT_EQ(ReadAll(plot), earlier);
    EXPECT_FALSE(fs::exists(csv));

    // A plot that cannot be written leaves no CSV file behind either.
    const ProcessRun unwritable =
        RunAcqhost(LogArguments({"--csv", csv.string(), "--plot", "/nonexistent/x.svg"}),
                   {Com1(balance.DevicePath())});
    EXPECT_EQ(unwritable.exit_code, 1);
    EXPECT_EQ(unwritable.standard_error,
              "acqhost: cannot write the plot /nonexistent/x.svg: No such file or directory\n");
    EXPECT_FALSE(fs::exists(csv));

    const ProcessRun forced =
        RunAcqhost(LogArguments({"--csv", csv.string(), "--plot", plot.string(), "--force"}),
                   {Com1(balance.DevicePath())});
    EXPECT_EQ(forced.exit_code, 0) << forced.standard_error;
    ExpectPlotOf(plot, ReadCsvLog(csv));
    EXPECT_EQ(ModeOf(plot), 0640U);

    // acqhost plot CSV draws into mass.svg by default: the log's own plot is kept.
    const std::string logged = ReadAll(plot);
    const ProcessRun again = RunAcqhost({"plot", csv.string()});
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_EQ(again.standard_error,
              "acqhost: the plot " + plot.string() + " already exists: --force replaces it\n");
    EXPECT_EQ(ReadAll(plot), logged);
    const ProcessRun redrawn = RunAcqhost({"plot", "--force", csv.string()});
    EXPECT_EQ(redrawn.exit_code, 0) << redrawn.standard_error;
    ExpectPlotOf(plot, ReadCsvLog(csv));
    EXPECT_EQ(ModeOf(plot), 0640U);
}

// A FIFO would hang the open, a device take a log for ever, a folder fail late: each is
// refused at once, as every output and as the CSV file plotted.
TEST(AcqhostCarefulFilesTest, AFifoADeviceOrAFolderIsRefusedAtOnceAsEveryFile) {
    BalanceSimProcess balance({"--mass", "5"});
    const ScratchDirectory scratch;
    const fs::path fifo = scratch.Path() / "fifo.svg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path folder = scratch.Path() / "folder.svg";
    fs::create_directory(folder);
    struct Special {
        std::string path;
        std::string kind;
    };
    for (const Special& special :
         {Special{fifo.string(), "a FIFO"}, Special{"/dev/zero", "a device"},
          Special{folder.string(), "a folder"}}) {
        const std::string not_regular =
            " is " + special.kind + ", not a regular file: name a regular file\n";
        const std::string csv = "acqhost: the CSV file " + special.path + not_regular;
        const std::string plot = "acqhost: the plot " + special.path + not_regular;
        struct Case {
            std::vector<std::string> arguments;
            std::string error;
        };
        const std::vector<Case> cases{
            {LogArguments({"--csv", special.path}), csv},
            {LogArguments({"--csv", special.path, "--append"}), csv},
            {LogArguments({"--csv", special.path, "--force"}), csv},
            {LogArguments({"--plot", special.path}),
             special.kind == "a device"
                 ? "acqhost: the plot /dev/zero has no extension acqhost draws: name a file "
                   "ending in .svg, .png or .pdf\n"
                 : plot},
            {LogArguments({"--plot", special.path, "--force"}),
             special.kind == "a device"
                 ? "acqhost: the plot /dev/zero has no extension acqhost draws: name a file "
                   "ending in .svg, .png or .pdf\n"
                 : plot},
            {{"plot", special.path, (scratch.Path() / "out.svg").string()}, csv},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.error);
            const auto start = std::chrono::steady_clock::now();
            const ProcessRun run =
                RunAcqhost(c.arguments, {Com1(balance.DevicePath())}, std::chrono::seconds(10));
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
            EXPECT_EQ(run.exit_code, 1);
            EXPECT_EQ(run.standard_error, c.error);
        }
    }
    EXPECT_THAT(Names(folder), ::testing::IsEmpty());
    EXPECT_FALSE(fs::exists(scratch.Path() / "out.svg"));
}

bool StartsWithBytes(const std::string& text, std::string_view magic) {
    return text.compare(0, magic.size(), magic) == 0;
}

TEST(AcqhostCarefulFilesTest, APlotIsDrawnAsSvgPngOrPdfByItsExtension) {
    BalanceSimProcess balance({"--mass", "100", "--drift", "2"});
    const ScratchDirectory scratch;
    const fs::path csv = scratch.Path() / "mass.csv";
    const fs::path png = scratch.Path() / "mass.png";
    const ProcessRun log = RunAcqhost({kLibrary, "log", "--count", "6", "--interval", "0.1",
                                       "--quiet", "--csv", csv.string(), "--plot", png.string()},
                                      {Com1(balance.DevicePath())});
    EXPECT_EQ(log.exit_code, 0) << log.standard_error;
    EXPECT_TRUE(StartsWithBytes(ReadAll(png), "\x89PNG\r\n\x1a\n"));
    for (const char* name : {"again.PDF", "again.pdf"}) {
        const fs::path pdf = scratch.Path() / name;
        const ProcessRun plot = RunAcqhost({"plot", csv.string(), pdf.string()});
        EXPECT_EQ(plot.exit_code, 0) << plot.standard_error;
        EXPECT_TRUE(StartsWithBytes(ReadAll(pdf), "%PDF-")) << name;
    }
    const fs::path svg = scratch.Path() / "again.svg";
    EXPECT_EQ(RunAcqhost({"plot", csv.string(), svg.string()}).exit_code, 0);
    ExpectPlotOf(svg, ReadCsvLog(csv));
    // Where the test is asked to, it keeps the image for a person to look at.
    if (const char* keep = std::getenv("PESECOM_KEEP_PLOT"); keep != nullptr) {
        fs::copy_file(png, keep, fs::copy_options::overwrite_existing);
    }

    for (const char* name : {"mass.jpg", "mass", "mass.svg.txt"}) {
        const std::string path = (scratch.Path() / name).string();
        const std::string refusal = "acqhost: the plot " + path +
                                    " has no extension acqhost draws: name a file ending in "
                                    ".svg, .png or .pdf\n";
        const ProcessRun logged =
            RunAcqhost(LogArguments({"--plot", path}), {Com1(balance.DevicePath())});
        EXPECT_EQ(logged.exit_code, 1);
        EXPECT_EQ(logged.standard_error, refusal);
        const ProcessRun plotted = RunAcqhost({"plot", csv.string(), path});
        EXPECT_EQ(plotted.exit_code, 1);
        EXPECT_EQ(plotted.standard_error, refusal);
        EXPECT_FALSE(fs::exists(path));
    }
}

// The plot drawn again from the CSV file is the log's own: the same title, naming the
// library, the device and the port, and the same line, broken where a run was added.
TEST(AcqhostCarefulFilesTest, ThePlotDrawnAgainFromTheCsvFileIsTheLogsOwn) {
    BalanceSimProcess balance({"--mass", "5", "--drift", "1"});
    const ScratchDirectory scratch;
    const fs::path csv = scratch.Path() / "mass.csv";
    const fs::path logged = scratch.Path() / "logged.svg";
    // The second run adds to the CSV file and replaces the plot.
    for (const std::vector<std::string>& modes :
         {std::vector<std::string>{"--force"}, std::vector<std::string>{"--append", "--force"}}) {
        std::vector<std::string> arguments{kLibrary,     "log",    "--count",      "3",
                                           "--interval", "0.05",   "--quiet",      "--csv",
                                           csv.string(), "--plot", logged.string()};
        arguments.insert(arguments.end(), modes.begin(), modes.end());
        const ProcessRun run = RunAcqhost(arguments, {Com1(balance.DevicePath())});
        EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    }
    const std::vector<LoggedReading> readings = ReadCsvLog(csv);
    ASSERT_EQ(readings.size(), 6U);
    ExpectPlotOf(logged, readings, {3});
    EXPECT_THAT(ReadAll(csv.string() + ".runs"),
                HasSubstr("\n1\tpesecom1.so on " + balance.DevicePath() +
                          " (COM1)\n4\tpesecom1.so on " + balance.DevicePath() + " (COM1)\n"));

    const fs::path drawn = scratch.Path() / "drawn.svg";
    const ProcessRun plot = RunAcqhost({"plot", csv.string(), drawn.string()});
    EXPECT_EQ(plot.exit_code, 0) << plot.standard_error;
    // cairo numbers each surface it makes in a process; the rest is byte for byte.
    const std::regex surface_number("surface[0-9]+");
    EXPECT_EQ(std::regex_replace(ReadAll(drawn), surface_number, "surface"),
              std::regex_replace(ReadAll(logged), surface_number, "surface"));

    // A runs file of someone else's is neither read for the title nor replaced.
    const std::string foreign = "not a list of runs\n";
    WriteFile(csv.string() + ".runs", foreign);
    const ProcessRun titled = RunAcqhost({"plot", "--force", csv.string(), drawn.string()});
    EXPECT_EQ(titled.exit_code, 0) << titled.standard_error;
    EXPECT_EQ(titled.standard_error,
              "acqhost: the runs file " + csv.string() +
                  ".runs is not one acqhost wrote: move it away, and acqhost writes its own; the "
                  "plot is titled with the CSV file's name\nacqhost: plot in " +
                  drawn.string() + "\n");
    ExpectPlotOf(drawn, readings);
    const ProcessRun added =
        RunAcqhost(LogArguments({"--csv", csv.string(), "--append"}), {Com1(balance.DevicePath())});
    EXPECT_EQ(added.exit_code, 1);
    EXPECT_THAT(added.standard_error, HasSubstr(".runs is not one acqhost wrote"));
    EXPECT_EQ(ReadAll(csv.string() + ".runs"), foreign);
    EXPECT_EQ(ReadCsvLog(csv).size(), 6U);
    EXPECT_THAT(Names(scratch.Path()),
                UnorderedElementsAre("not-a-terminal", "mass.csv", "mass.csv.runs", "logged.svg",
                                     "drawn.svg"));
}

}  // namespace
}  // namespace pesecom::test
