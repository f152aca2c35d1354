// acqhost log and acqhost ports end to end: the built tool against the simulated
// balance, its CSV file and plot read back, its view on a terminal, and the device
// search over folders laid out as /dev is.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/balance_sim_process.h"
#include "tests/support/line_timing.h"
#include "tests/support/scratch_directory.h"
#include "tests/tools/acqhost_log_files.h"
#include "tests/tools/acqhost_process.h"
#include "tests/tools/svg_paths.h"
#include "tests/tools/sysfs_fixture.h"
#include "tools/acqhost/log/log_output.h"
#include "tools/acqhost/plot/plot_layout.h"
#include "tools/common/pseudo_terminal.h"

namespace pesecom {
namespace {

namespace fs = std::filesystem;
using acqhost::LoggedReading;
using test::AcqhostProcess;
using test::BalanceSimProcess;
using test::Com1;
using test::ExpectPlotOf;
using test::Lines;
using test::Output;
using test::ProcessRun;
using test::ReadCsvLog;
using test::RunAcqhost;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// PESECOM1_LIBRARY has to be defined when the test is compiled. As a std::string it can be joined
// into the expected text and passed as an argument.
const std::string kLibrary = PESECOM1_LIBRARY;
// The carriage return goes back to the first column and ESC [ K erases from there to the end of
// the line, so a shorter view leaves nothing of a longer one behind.
constexpr std::string_view kRedraw = "\r\033[K";

TEST(AcqhostLogTest, TheCsvAndThePlotOfADriftingBalance) {
    // The drift is what makes the masses differ: the loop below demands that each be greater than
    // the one before, which a steady balance would fail.
    BalanceSimProcess balance({"--mass", "100", "--drift", "2"});
    const ScratchDirectory scratch;
    const fs::path csv = scratch.Path() / "mass.csv";
    const fs::path plot = scratch.Path() / "mass.svg";
    const ProcessRun run = RunAcqhost({kLibrary, "log", "--count", "5", "--interval", "0.1",
                                       "--csv", csv.string(), "--plot", plot.string()},
                                      {Com1(balance.DevicePath())});
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    // The tenths are left open because they depend on the machine. The last of five readings is
    // due at 0.4 s, which leaves about half a second for delays before the span would show a full
    // second.
    EXPECT_THAT(run.standard_error, StartsWith("acqhost: logged 5 readings in 0:00:00."));
    EXPECT_THAT(run.standard_error,
                EndsWith(": 5 ok, 0 no_reply, 0 not_a_mass, 0 not_grams\nacqhost: CSV in " +
                         csv.string() + "\nacqhost: plot in " + plot.string() + "\n"));
    // The summary, the CSV's path and the plot's path: a warning or a repeated message would make
    // a fourth line.
    EXPECT_EQ(Lines(run.standard_error).size(), 3U) << run.standard_error;

    // The rows are turned back into readings, and PlainLogLine then formats those again in the
    // loop. A digit, decimal or status lost on the way to the file would show as a difference from
    // the printed line.
    const std::vector<LoggedReading> readings = ReadCsvLog(csv);
    ASSERT_EQ(readings.size(), 5U);
    const std::vector<std::string> lines = Lines(run.standard_output);
    // Stops the test here on a mismatch, as the loop indexes the lines by the readings' count.
    ASSERT_EQ(lines.size(), 5U) << run.standard_output;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        SCOPED_TRACE(i);
        // Not on a terminal: one plain line per reading, the same reading as its row.
        EXPECT_EQ(lines[i], acqhost::PlainLogLine(readings[i], "grammes"));
        EXPECT_FALSE(readings[i].no_reply);
        EXPECT_EQ(readings[i].reply.status, acqhost::ReplyStatus::Ok);
        EXPECT_EQ(readings[i].reply.decimals, 2);
        EXPECT_GE(readings[i].grams, 100.0);
        // Each starts at its slot of the grid, or a little after it.
        EXPECT_GE(readings[i].elapsed, std::chrono::milliseconds(100) * static_cast<int>(i));
        if (i > 0) {
            EXPECT_GT(readings[i].grams, readings[i - 1].grams);
            // The timestamps are compared as text, which gives the order in time because their
            // fields run from year to millisecond at a fixed width, as long as the offset does not
            // change. Equal ones are allowed: a timestamp goes no finer than a millisecond.
            EXPECT_LE(readings[i - 1].timestamp, readings[i].timestamp);
        }
    }
    // Elapsed time counts from the start of the first reading, so this is exactly zero however
    // long the tool took to start.
    EXPECT_EQ(readings[0].elapsed, std::chrono::milliseconds(0));
    ExpectPlotOf(plot, readings);
}

TEST(AcqhostLogTest, ReadingsWithoutReplyAreFlaggedInTheCsvAndMarkedOnThePlot) {
    // Two replies, then silence: the third reading times out with 777.0. The host reads
    // by the simulator's link, which goes with it, rather than by its terminal, whose
    // number the next terminal opened on this machine may take.
    const ScratchDirectory scratch;
    const fs::path link = scratch.Path() / "balance";
    // Declared after the scratch directory and so destroyed before it: the folder that holds the
    // link is still there when the simulator ends.
    BalanceSimProcess balance({"--mass", "42.5", "--hangup-after", "3", "--link", link.string()});
    const fs::path csv = scratch.Path() / "mass.csv";
    const fs::path plot = scratch.Path() / "mass.svg";
    const ProcessRun run = RunAcqhost({kLibrary, "log", "--count", "3", "--interval", "0.05",
                                       "--csv", csv.string(), "--plot", plot.string()},
                                      {Com1(link.string())});
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    // The last digit of the seconds is left open, since the third reading lasts as long as the
    // reply's time-out; a span of ten seconds or more would fail.
    EXPECT_THAT(run.standard_error, HasSubstr("logged 3 readings in 0:00:0"));
    EXPECT_THAT(run.standard_error, HasSubstr(": 2 ok, 1 no_reply, 0 not_a_mass, 0 not_grams"));
    const std::vector<std::string> lines = Lines(run.standard_output);
    ASSERT_EQ(lines.size(), 3U) << run.standard_output;
    EXPECT_THAT(lines[1], EndsWith(" s  42.50 grammes"));
    // With a status in the trace the line names the status and does not print 777.0, which a
    // reading without a trace would show.
    EXPECT_THAT(lines[2], EndsWith(" s  no_reply: no reply or a short one"));

    const std::vector<LoggedReading> readings = ReadCsvLog(csv);
    ASSERT_EQ(readings.size(), 3U);
    EXPECT_FALSE(readings[0].no_reply);
    EXPECT_FALSE(readings[1].no_reply);
    EXPECT_TRUE(readings[2].no_reply);
    // A row leaves the grams of a reading without a reply empty, so the 777.0 is put back by the
    // reading of the file, and is not text found in it.
    EXPECT_EQ(readings[2].grams, 777.0);
    ExpectPlotOf(plot, readings);
    // The silent reading must give one mark, and the two masses none.
    EXPECT_EQ(test::LayOut(readings).no_reply_marks.size(), 1U);
}

TEST(AcqhostLogTest, OnATerminalOneLineIsRedrawnInPlace) {
    struct Case {
        // The simulator's arguments, which decide the status that the three readings have.
        std::vector<std::string> balance;
        // The view after each reading, in order, without the redraw sequence that goes before it.
        std::vector<std::string> views;
        // It is 3 where no reading had a reply. Kilograms still end with 0, because the balance
        // did answer.
        int exit_code;
        // Each said once, above the view, after the first reading.
        std::vector<std::string> notices;
    };
    // The views all show 0:00:00, so the three readings have to be over within the first second: a
    // tick of the clock would change the text and add a redraw of its own.
    const std::vector<Case> cases{
        {{"--mass", "50"},
         {"0:00:00  1 reading, 0 no reply       50.00 grammes",
          "0:00:00  2 readings, 0 no reply       50.00 grammes",
          "0:00:00  3 readings, 0 no reply       50.00 grammes"},
         0,
         {}},
        // A line shorter than a reading: the library answers 777.0 at once; and as no
        // reading has had a reply, the probe is the next step.
        {{"--reply", "12\\r\\n"},
         {"0:00:00  1 reading, 1 no reply  no_reply: no reply or a short one",
          "0:00:00  2 readings, 2 no reply  no_reply: no reply or a short one",
          "0:00:00  3 readings, 3 no reply  no_reply: no reply or a short one"},
         3,
         {"acqhost: no_reply: the balance's reply is shorter than the 16 characters of a "
          "reading",
          "acqhost: no reply: COM1's device PESECOM_COM1="}},
        {{"--unit", "kg"},
         {"0:00:00  1 reading, 0 no reply, 1 not in grams  not_grams: the reply is in kg",
          "0:00:00  2 readings, 0 no reply, 2 not in grams  not_grams: the reply is in kg",
          "0:00:00  3 readings, 0 no reply, 3 not in grams  not_grams: the reply is in kg"},
         0,
         {"acqhost: not_grams: the balance replies in kg: set its unit to g\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.views.back());
        BalanceSimProcess balance(c.balance);
        const ProcessRun run =
            RunAcqhost({kLibrary, "log", "--count", "3", "--interval", "0.05"},
                       {Com1(balance.DevicePath())}, std::chrono::seconds(20), Output::Terminal);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.standard_error;
        // The line about the library, port and device comes once, before the first redraw, and the
        // view is then drawn below it.
        std::string expected = "library " + kLibrary + ", port COM1, device " +
                               balance.DevicePath() + " (PESECOM_COM1), " +
                               test::LineSettingsText() + "\n";
        // A notice erases the view's line before it is said.
        for (std::size_t notice = 0; notice < c.notices.size(); ++notice) {
            // The words of a notice go to standard error, so standard output has just the erasing
            // sequence. With two notices, five of these sequences are expected: two for the
            // notices and three for the views.
            expected += kRedraw;
        }
        for (const std::string& view : c.views) {
            expected += std::string(kRedraw) + view;
        }
        // Compared whole, so an extra redraw or a newline between two views fails. The one newline
        // at the end leaves the last view standing on the terminal.
        EXPECT_EQ(run.standard_output, expected + "\n");
        const std::vector<std::string> said = Lines(run.standard_error);
        // One line for each notice and one for the summary. The assertion also keeps said[notice]
        // and said.back() within the vector.
        ASSERT_EQ(said.size(), c.notices.size() + 1) << run.standard_error;
        for (std::size_t notice = 0; notice < c.notices.size(); ++notice) {
            // Lines takes the newline off, and it is put back here so that an expected notice
            // ending in one, as that for kilograms does, is matched to the end of its line. The
            // others are matched as beginnings.
            EXPECT_THAT(said[notice] + "\n", StartsWith(c.notices[notice]));
        }
        EXPECT_THAT(said.back(), StartsWith("acqhost: logged 3 readings"));
    }
}

// The seconds of the summary's span, "logged 2 readings in 0:00:01.3: ...": -1 without one.
double SummarySpan(const std::string& standard_error) {
    // The span is followed by a colon when the statuses are known and by a comma when they are
    // not, so both are accepted.
    const std::regex span("logged [0-9]+ readings? in ([0-9]+):([0-9]{2}):([0-9]{2}\\.[0-9])[,:]");
    std::smatch match;
    if (!std::regex_search(standard_error, match, span)) {
        // Below the lower bound of both callers, so a summary that is missing or has another form
        // fails their checks instead of passing as a short span.
        return -1;
    }
    constexpr double kSecondsPerMinute = 60;
    constexpr double kSecondsPerHour = 3600;
    // For 0:00:01.3 this is 0 * 3600 + 0 * 60 + 1.3. With hours and minutes at zero the sum is
    // exactly the double 1.3, so a caller may compare it with that bound.
    return std::stod(match[1].str()) * kSecondsPerHour +
           std::stod(match[2].str()) * kSecondsPerMinute + std::stod(match[3].str());
}

// The summary's span runs from the first reading's start to the last one's end: a
// duration's last reading starts before it has passed, and a stop long after the last
// reading adds nothing.
TEST(AcqhostLogTest, TheSummarysSpanRunsFromTheFirstReadingsStartToTheLastOnesEnd) {
    {
        SCOPED_TRACE("two seconds");
        BalanceSimProcess balance({"--mass", "7", "--delay-ms", "300"});
        // Readings are due at 0 s and 1 s; the next slot, at 2 s, is the end of the duration and
        // gets none.
        const ProcessRun run =
            RunAcqhost({kLibrary, "log", "--duration", "2", "--interval", "1", "--quiet"},
                       {Com1(balance.DevicePath())});
        EXPECT_EQ(run.exit_code, 0) << run.standard_error;
        EXPECT_THAT(run.standard_error, StartsWith("acqhost: logged 2 readings in "));
        // The second reading starts at 1 s and takes 0.3 s and more.
        const double span = SummarySpan(run.standard_error);
        // The second reading's own 0.3 s must be in the span: measured from start to start it
        // would be about 1.0.
        EXPECT_GE(span, 1.3) << run.standard_error;
        EXPECT_LT(span, 3.0) << run.standard_error;
    }
    {
        SCOPED_TRACE("stopped");
        BalanceSimProcess balance({"--mass", "7"});
        // The interval of 60 s keeps a second reading from starting before the interrupt, so the
        // time after the first is idle.
        AcqhostProcess host({kLibrary, "log", "--interval", "60"}, {Com1(balance.DevicePath())});
        // A printed line shows that the first reading is over. An interrupt sent without this wait
        // could arrive before there was anything to sum up.
        ASSERT_TRUE(host.WaitForOutputLines(1, std::chrono::seconds(10)));
        // The idle time has to be longer than the upper bound checked below, or a span wrongly run
        // on to the stop could pass.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        host.Interrupt();
        const ProcessRun run = host.Finish(std::chrono::seconds(10));
        // An interrupt is a normal end of a log without a count or a duration, so the exit code is
        // 0 and the summary is still written.
        EXPECT_EQ(run.exit_code, 0) << run.standard_error;
        // One reading of a reply of 14 characters at 1200 baud, well under the 1.5 s
        // waited after it.
        const double span = SummarySpan(run.standard_error);
        // Catches the -1 of a summary without a span, which the upper bound alone would let
        // through.
        EXPECT_GE(span, 0.0) << run.standard_error;
        EXPECT_LT(span, 1.0) << run.standard_error;
    }
}

TEST(AcqhostLogTest, ADurationEndsTheLogAndQuietLeavesOnlyTheSummary) {
    BalanceSimProcess balance({"--mass", "7"});
    const ScratchDirectory scratch;
    const fs::path csv = scratch.Path() / "mass.csv";
    const ProcessRun run = RunAcqhost({kLibrary, "log", "--duration", "0.3", "--interval", "0.1",
                                       "--quiet", "--csv", csv.string()},
                                      {Com1(balance.DevicePath())});
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    // Without --quiet a log that is not on a terminal prints a line for each reading here.
    EXPECT_THAT(run.standard_output, IsEmpty());
    const std::vector<LoggedReading> readings = ReadCsvLog(csv);
    // Readings start 0.1 s apart, or later on a busy machine, and none at 0.3 s or after.
    EXPECT_GE(readings.size(), 1U);
    // The slots before 0.3 s are 0, 0.1 and 0.2 s, so three is the most there can be; a busy
    // machine may miss some, and the first is always taken.
    EXPECT_LE(readings.size(), 3U);
    for (const LoggedReading& reading : readings) {
        EXPECT_LT(reading.elapsed, std::chrono::milliseconds(300));
    }
    EXPECT_THAT(run.standard_error,
                StartsWith("acqhost: logged " + std::to_string(readings.size()) + " reading"));
}

// The distance from `elapsed` to the nearest multiple of `interval`.
std::chrono::milliseconds OffGrid(std::chrono::milliseconds elapsed,
                                  std::chrono::milliseconds interval) {
    // The remainder is the distance from the slot before, and the interval less the remainder is
    // the distance to the slot after. For 790 ms and an interval of 400 ms that is 390 and 10, so
    // the result is 10; for 810 ms it is 10 and 390, again 10. The interval must not be zero.
    const std::chrono::milliseconds past = elapsed % interval;
    return std::min(past, interval - past);
}

// Each reading answers 0.6 s after its command: readings 0.4 s apart start at 0, 0.8,
// 1.6 and 2.4 s, each at a slot of the grid, the slots they overran skipped.
TEST(AcqhostLogTest, ReadingsKeepToAGridThatASlowReadingSkipsAhead) {
    // The delay has to be longer than the interval of 0.4 s and shorter than two of them, so that
    // a reading overruns exactly one slot.
    BalanceSimProcess balance({"--mass", "7", "--delay-ms", "600"});
    const ScratchDirectory scratch;
    const fs::path csv = scratch.Path() / "mass.csv";
    const ProcessRun run = RunAcqhost(
        {kLibrary, "log", "--count", "4", "--interval", "0.4", "--quiet", "--csv", csv.string()},
        {Com1(balance.DevicePath())});
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    const std::vector<LoggedReading> readings = ReadCsvLog(csv);
    ASSERT_EQ(readings.size(), 4U);
    const std::chrono::milliseconds interval(400);
    for (std::size_t i = 1; i < readings.size(); ++i) {
        SCOPED_TRACE(i);
        // A reading may start up to 100 ms late. Readings taken one right after the other would
        // start near 600 ms, 200 ms away from the nearest slot, and fail.
        EXPECT_LE(OffGrid(readings[i].elapsed, interval), std::chrono::milliseconds(100));
        // The slots used are 800 ms apart; the 100 ms taken off allow for an earlier reading that
        // started late. A start at the overrun slot, 400 ms on, would fail.
        EXPECT_GE(readings[i].elapsed - readings[i - 1].elapsed, std::chrono::milliseconds(700));
    }
}

// Readings that take 1.2 s, a second's log: the reading that would start at 1.2 s would
// start after the second has passed, so there is none.
TEST(AcqhostLogTest, NoReadingStartsOnceTheDurationHasPassed) {
    constexpr std::chrono::milliseconds kReplyDelay{1200};
    // A longer delay would turn the reading into one without a reply, and the test would then be
    // about the time-out. The assertion stops the build if either number is changed that far.
    static_assert(kReplyDelay < test::kReplyTimeOut, "each reading has its reply");
    BalanceSimProcess balance({"--mass", "7", "--delay-ms", std::to_string(kReplyDelay.count())});
    const ScratchDirectory scratch;
    const fs::path csv = scratch.Path() / "mass.csv";
    // While the first reading waits for its reply, the slots at 0.5 s and 1 s go by, and the next
    // one lies beyond the duration.
    const ProcessRun run = RunAcqhost(
        {kLibrary, "log", "--duration", "1", "--interval", "0.5", "--quiet", "--csv", csv.string()},
        {Com1(balance.DevicePath())});
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    const std::vector<LoggedReading> readings = ReadCsvLog(csv);
    ASSERT_EQ(readings.size(), 1U);
    // The span covers the whole of the one reading, 1.2 s and a little more, although the duration
    // was 1 s: the duration stops new readings and does not cut short one under way.
    EXPECT_THAT(run.standard_error, StartsWith("acqhost: logged 1 reading in 0:00:01."));
}

// The view's clock shows one, then two seconds gone by while a reading waits for a reply
// that comes 2.5 s after its command, within the time-out.
TEST(AcqhostLogTest, TheViewsClockGoesOnDuringASlowReading) {
    constexpr std::chrono::milliseconds kReplyDelay{2500};
    static_assert(kReplyDelay < test::kReplyTimeOut, "the reading has its reply");
    BalanceSimProcess balance({"--mass", "50", "--delay-ms", std::to_string(kReplyDelay.count())});
    // With a single reading nothing but the clock can cause a redraw before the reply, so the
    // views at one and two seconds must come from its ticks.
    const ProcessRun run =
        RunAcqhost({kLibrary, "log", "--count", "1"}, {Com1(balance.DevicePath())},
                   std::chrono::seconds(20), Output::Terminal);
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    const std::string redraw(kRedraw);
    // The redraw sequence right after each view shows that the two follow each other directly,
    // with no view between them. Both still count 0 readings, as the reading under way has not
    // come back.
    EXPECT_THAT(run.standard_output, HasSubstr(redraw + "0:00:01  0 readings, 0 no reply" + redraw +
                                               "0:00:02  0 readings, 0 no reply" + redraw));
    // The clock of the last view is left out of the check: the reply comes 2.5 s after the
    // command, and a slow machine may end the reading in the third second or later.
    EXPECT_THAT(run.standard_output, EndsWith("  1 reading, 0 no reply       50.00 grammes\n"));
}

TEST(AcqhostLogTest, AFileThatCannotBeWrittenFailsBeforeAnyReading) {
    const ScratchDirectory scratch;
    // The folder "absent" is never created, so opening a file in it for writing fails even for
    // root, which a check based on permissions would not ensure.
    const std::string nowhere = (scratch.Path() / "absent" / "mass").string();
    struct Case {
        std::vector<std::string> files;
        std::string reason;
    };
    // In the second case the CSV file can be written and the plot cannot: the plot's path, too,
    // has to be tried before the first reading, not when the log is over.
    const std::vector<Case> cases{
        {{"--csv", nowhere + ".csv"},
         "acqhost: cannot write the CSV file " + nowhere + ".csv: No such file or directory\n"},
        {{"--csv", (scratch.Path() / "fine.csv").string(), "--plot", nowhere + ".svg"},
         "acqhost: cannot write the plot " + nowhere + ".svg: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        std::vector<std::string> arguments{kLibrary, "log"};
        arguments.insert(arguments.end(), c.files.begin(), c.files.end());
        // Neither a balance nor a port is given here. As the error text is compared whole, a
        // message about the port or the library before the one about the file would fail the test.
        const ProcessRun run = RunAcqhost(arguments);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.standard_error, c.reason);
        EXPECT_THAT(run.standard_output, IsEmpty());
    }
}

// A log's plot drawn again from its CSV file is the plot the log drew; read's CSV is
// the same form, and plots too.
TEST(AcqhostPlotTest, TheCsvFileOfALogIsPlottedAgain) {
    const ScratchDirectory scratch;
    const std::string link = (scratch.Path() / "balance").string();
    // As in the test of readings without a reply, the hang-up takes the last reading's reply:
    // three drifting masses, then one reading without. Both plots therefore have a line and a mark
    // to draw.
    BalanceSimProcess balance(
        {"--mass", "42.5", "--drift", "1", "--hangup-after", "4", "--link", link});
    const fs::path csv = scratch.Path() / "mass.csv";
    const fs::path logged = scratch.Path() / "logged.svg";
    const ProcessRun log = RunAcqhost({kLibrary, "log", "--count", "4", "--interval", "0.05",
                                       "--quiet", "--csv", csv.string(), "--plot", logged.string()},
                                      {Com1(link)});
    EXPECT_EQ(log.exit_code, 0) << log.standard_error;
    const std::vector<LoggedReading> readings = ReadCsvLog(csv);
    ASSERT_EQ(readings.size(), 4U);

    const ProcessRun plot = RunAcqhost({"plot", csv.string()});
    EXPECT_EQ(plot.exit_code, 0) << plot.standard_error;
    // No plot was named, so the tool takes the CSV file's path with the extension changed to .svg.
    const fs::path drawn = scratch.Path() / "mass.svg";
    EXPECT_EQ(plot.standard_error, "acqhost: plot in " + drawn.string() + "\n");
    // Both plots are checked against the readings rather than with each other, so a mistake they
    // shared would not go unseen.
    ExpectPlotOf(drawn, readings);
    ExpectPlotOf(logged, readings);

    BalanceSimProcess other({"--mass", "7"});
    const fs::path read_csv = scratch.Path() / "read.csv";
    // For read, --csv takes no path: the rows go to standard output, which Output::File sends to
    // read.csv.
    const ProcessRun read = RunAcqhost(
        {kLibrary, "read", "--count", "3", "--interval", "0", "--csv"}, {Com1(other.DevicePath())},
        std::chrono::seconds(20), Output::File, read_csv.string());
    EXPECT_EQ(read.exit_code, 0) << read.standard_error;
    const fs::path read_svg = scratch.Path() / "out.svg";
    // Here the plot's path is given as the second argument and wins over the default, which would
    // have been read.svg.
    const ProcessRun read_plot = RunAcqhost({"plot", read_csv.string(), read_svg.string()});
    EXPECT_EQ(read_plot.exit_code, 0) << read_plot.standard_error;
    ExpectPlotOf(read_svg, ReadCsvLog(read_csv));
}

TEST(AcqhostPlotTest, WhatCannotBePlottedIsSaid) {
    const ScratchDirectory scratch;
    const fs::path csv = scratch.Path() / "mass.csv";
    // The stream is a temporary, destroyed at the end of the statement, so the text is written and
    // the file closed before the tool opens it.
    std::ofstream(csv) << "timestamp,grams\n2026-12-22T10:00:00.000+00:00,5.0\n";
    struct Case {
        std::vector<std::string> arguments;
        std::string reason;
    };
    // The last two cases use the same file, whose header is wrong. With the file named as its own
    // plot, the complaint is about the plot's path, so that check has to come before the one of
    // the header.
    const std::vector<Case> cases{
        {{"plot", (scratch.Path() / "absent.csv").string()},
         "acqhost: cannot read the CSV file " + (scratch.Path() / "absent.csv").string() +
             ": No such file or directory\n"},
        {{"plot", scratch.Path().string()},
         "acqhost: the CSV file " + scratch.Path().string() +
             " is a folder, not a regular file: name a regular file\n"},
        {{"plot", csv.string()},
         "acqhost: cannot plot " + csv.string() +
             ": its header is \"timestamp,grams\", not "
             "\"timestamp,elapsed_s,grams,no_reply,reply,status\"\n"},
        {{"plot", csv.string(), csv.string()},
         "acqhost: the plot " + csv.string() +
             " is the CSV file: writing it would destroy the CSV file; name another file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const ProcessRun run = RunAcqhost(c.arguments);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.standard_error, c.reason);
    }
    // This is the default plot of the case with the wrong header: a CSV file that is refused must
    // not leave an empty or partial plot behind.
    EXPECT_FALSE(fs::exists(scratch.Path() / "mass.svg"));
}

// A machine laid out in fixture folders, /dev and /sys alike: an adapter with its
// stable name, a built-in port with a UART, one without, and /dev/null under a port's
// name.
TEST(AcqhostPortsTest, AMachineWithSerialDevices) {
    const ScratchDirectory scratch;
    const fs::path root = scratch.Path() / "dev";
    test::SysfsFixture sys(scratch.Path() / "sys");
    // The pseudo-terminals are real terminal devices that the links below give the names of ports.
    // They stay open to the end of the test, so that the links still lead to a device when the
    // tool looks.
    const PseudoTerminal adapter;
    const PseudoTerminal built_in;
    const PseudoTerminal placeholder;
    // Without an open terminal there is no device to link to, and the listing would fail for a
    // reason that has nothing to do with the tool.
    ASSERT_TRUE(adapter.Opened() && built_in.Opened() && placeholder.Opened());
    fs::create_directories(root / "serial" / "by-id");
    fs::create_symlink(adapter.DevicePath(), root / "ttyUSB0");
    fs::create_symlink(built_in.DevicePath(), root / "ttyS0");
    fs::create_symlink(placeholder.DevicePath(), root / "ttyS1");
    // The null device can be opened but is no terminal, so the port is listed with "[not a serial
    // device]" although its fixture has a UART.
    fs::create_symlink("/dev/null", root / "ttyS2");
    const fs::path stable = root / "serial/by-id/usb-Test_Balance_Adapter_01-if00-port0";
    // The target is relative to the link's own folder: from serial/by-id, two levels up is the
    // root, so it leads to ttyUSB0 there and not to one of the machine's own /dev.
    fs::create_symlink("../../ttyUSB0", stable);
    // The serial number comes before the product's name here, while the listing prints the name
    // first: "0403:6001, Balance Adapter, serial BAL01".
    sys.UsbTerminal("ttyUSB0", acqhost::UsbFacts{"0403", "6001", "BAL01", "Balance Adapter"});
    sys.BuiltInPort("ttyS0", 4);
    // The 0 marks a port without a UART. It alone is left out of the plain listing, even though
    // its name leads to a working terminal.
    sys.BuiltInPort("ttyS1", 0);
    sys.BuiltInPort("ttyS2", 4);
    const std::string r = root.string();
    // COM1 is set by the stable name, yet the mark is expected on the ttyUSB0 line too, as both
    // names lead to one device. No ttyUSB7 was made, so COM2 shows what is said of a device that
    // is absent.
    const std::vector<std::string> mappings{Com1(stable.string()),
                                            "PESECOM_COM2=" + r + "/ttyUSB7"};
    const std::vector<std::string> ports{"ports", "--dev-root", r, "--sys-root",
                                         sys.Root().string()};

    const ProcessRun run = RunAcqhost(ports, mappings);
    // A mapping that cannot be used is part of the report, not a failure of the command, so the
    // exit code stays 0 and standard error is empty.
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    // The text is compared whole, so the order and the columns count: the stable name comes first,
    // and ttyS0 has four spaces after it where ttyUSB0 has two, which lines up the descriptions.
    EXPECT_EQ(run.standard_output,
              "Serial devices under " + r + ":\n  " + stable.string() + " -> " + r +
                  "/ttyUSB0  [PESECOM_COM1]\n  " + r +
                  "/ttyUSB0  USB serial adapter 0403:6001, Balance Adapter, serial BAL01  "
                  "[PESECOM_COM1]\n  " +
                  r + "/ttyS0    built-in serial port\n  " + r +
                  "/ttyS2    built-in serial port  [not a serial device]\n"
                  "Built-in ports are there whether or not anything is attached to them.\n"
                  "1 built-in port with no hardware behind it left out: 'acqhost ports --all' "
                  "lists them.\n\n"
                  "PESECOM_COM1=" +
                  stable.string() +
                  ": COM1 (pesecom1) looks usable; it is marked above\n"
                  "PESECOM_COM2=" +
                  r +
                  "/ttyUSB7: COM2 (pesecom2) cannot be used: the configured device does not "
                  "exist: check the path and that the adapter is plugged in\n\n"
                  "To read the balance on an adapter through pesecom1, paste its line "
                  "(PESECOM_COM2 for pesecom2):\n    export PESECOM_COM1=" +
                  stable.string() + "\n");
    EXPECT_EQ(run.standard_error, "");

    std::vector<std::string> all = ports;
    all.emplace_back("--all");
    // With --all the port left out above is listed, with the reason in brackets.
    EXPECT_THAT(RunAcqhost(all, mappings).standard_output,
                HasSubstr("  " + r + "/ttyS1    built-in serial port  [no hardware]\n"));
}

TEST(AcqhostPortsTest, AMachineWithoutSerialDevices) {
    const ScratchDirectory scratch;
    // An empty folder is a valid answer, with exit code 0. No mapping is passed, and the two
    // checks for "is not set" hold only if the tool does not get the variables from the
    // environment of the tests.
    const ProcessRun run = RunAcqhost({"ports", "--dev-root", scratch.Path().string()});
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_THAT(run.standard_output,
                StartsWith("No serial devices under " + scratch.Path().string() + " ("));
    EXPECT_THAT(run.standard_output, HasSubstr("\nPESECOM_COM1 is not set"));
    EXPECT_THAT(run.standard_output, HasSubstr("\nPESECOM_COM2 is not set"));

    // A folder that does not exist is an error, unlike an empty one: a mistyped --dev-root must
    // not read as a machine without devices.
    const ProcessRun absent = RunAcqhost({"ports", "--dev-root", (scratch.Path() / "x").string()});
    EXPECT_EQ(absent.exit_code, 1);
    EXPECT_EQ(absent.standard_error, "acqhost: cannot look for serial devices: " +
                                         (scratch.Path() / "x").string() + " is not a folder\n");
}

}  // namespace
}  // namespace pesecom
