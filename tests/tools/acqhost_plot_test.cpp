// The plot's geometry, and the SVG document cairo draws from it, read back for its data.
#include <stdio.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/scratch_directory.h"
#include "tests/tools/svg_paths.h"
#include "tools/acqhost/log/log_sinks.h"
#include "tools/acqhost/plot/plot_drawing.h"
#include "tools/acqhost/plot/plot_file.h"
#include "tools/acqhost/plot/plot_layout.h"
#include "tools/acqhost/plot/plot_series.h"
#include "tools/acqhost/plot/plot_sink.h"
#include "tools/acqhost/replies/balance_reply.h"

namespace pesecom::acqhost {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

LoggedReading At(int64_t elapsed_ms, double grams, bool no_reply = false) {
    return LoggedReading{"t", milliseconds(elapsed_ms), grams, no_reply, {}};
}

// Where `grams` lies on the layout's mass scale.
double Place(double grams, const PlotLayout& layout) {
    return layout.area.bottom - (grams - layout.mass_scale.low) /
                                    (layout.mass_scale.high - layout.mass_scale.low) *
                                    (layout.area.bottom - layout.area.top);
}

std::vector<std::string> Labels(const std::vector<PlotTick>& ticks) {
    std::vector<std::string> labels;
    labels.reserve(ticks.size());
    for (const PlotTick& tick : ticks) {
        labels.push_back(tick.label);
    }
    return labels;
}

TEST(PlotLayoutTest, ScalesStepByOneTwoOrFiveTimesAPowerOfTen) {
    struct Case {
        double low;
        double high;
        AxisScale scale;
    };
    const std::vector<Case> cases{
        {0.0, 10.0, {0.0, 10.0, 2.0, 0}},
        {0.0, 59.0, {0.0, 60.0, 10.0, 0}},
        {0.0, 1.0, {0.0, 1.0, 0.2, 1}},
        {123.6, 124.0, {123.6, 124.0, 0.1, 1}},
        // 123.6 / 0.05 is a rounding error below 2472: the bound stays at 123.6.
        {123.6, 123.8, {123.6, 123.8, 0.05, 2}},
        {-12.5, -12.3, {-12.5, -12.3, 0.05, 2}},
        {-3.0, 7.0, {-4.0, 8.0, 2.0, 0}},
        {0.0, 3600.0, {0.0, 4000.0, 1000.0, 0}},
        {0.0012, 0.0019, {0.0012, 0.0019, 0.0001, 4}},
        {100.0, 101.18, {100.0, 101.2, 0.2, 1}},
        // One value is widened by a gram either way.
        {123.45, 123.45, {122.0, 124.5, 0.5, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.low) + " to " + std::to_string(c.high));
        const AxisScale scale = NiceScale(c.low, c.high);
        EXPECT_NEAR(scale.low, c.scale.low, 1e-9);
        EXPECT_NEAR(scale.high, c.scale.high, 1e-9);
        EXPECT_NEAR(scale.step, c.scale.step, 1e-12);
        EXPECT_EQ(scale.decimals, c.scale.decimals);
        // The data lies within the scale, up to rounding.
        EXPECT_LE(scale.low, c.low + 1e-9);
        EXPECT_GE(scale.high, c.high - 1e-9);
    }
}

TEST(PlotLayoutTest, ReadingsLandInTheDataAreaByTheirTimeAndMass) {
    const std::vector<LoggedReading> readings{At(0, 10.0), At(5000, 12.0), At(10000, 20.0)};
    const PlotLayout layout = test::LayOut(readings, "a log");
    const PlotFrame& frame = layout.frame;
    const PlotFrame& area = layout.area;
    ASSERT_LT(frame.left, frame.right);
    ASSERT_LT(frame.top, frame.bottom);
    EXPECT_LE(frame.right, layout.width);
    EXPECT_LE(frame.bottom, layout.height);
    // The data keeps clear of the frame on every side.
    EXPECT_GE(area.left - frame.left, 5.0);
    EXPECT_GE(frame.right - area.right, 5.0);
    EXPECT_GE(area.top - frame.top, 5.0);
    EXPECT_GE(frame.bottom - area.bottom, 5.0);
    EXPECT_EQ(layout.title, "a log");
    EXPECT_EQ(layout.time_title, "time since the first reading (s)");
    EXPECT_EQ(layout.mass_title, "mass (g)");
    EXPECT_EQ(layout.message, "");

    // 0 to 10 s over the width, 10 to 20 g from the bottom up.
    ASSERT_EQ(layout.runs.size(), 1U);
    const std::vector<PlotPoint>& run = layout.runs[0];
    ASSERT_EQ(run.size(), 3U);
    const double middle_x = (area.left + area.right) / 2.0;
    const double fifth_up = area.bottom - (area.bottom - area.top) / 5.0;
    EXPECT_DOUBLE_EQ(run[0].x, area.left);
    EXPECT_DOUBLE_EQ(run[0].y, area.bottom);
    EXPECT_DOUBLE_EQ(run[1].x, middle_x);
    EXPECT_DOUBLE_EQ(run[1].y, fifth_up);
    EXPECT_DOUBLE_EQ(run[2].x, area.right);
    EXPECT_DOUBLE_EQ(run[2].y, area.top);

    EXPECT_THAT(Labels(layout.time_ticks), ElementsAre("0", "2", "4", "6", "8", "10"));
    EXPECT_THAT(Labels(layout.mass_ticks), ElementsAre("10", "12", "14", "16", "18", "20"));
    EXPECT_DOUBLE_EQ(layout.time_ticks.front().position, area.left);
    EXPECT_DOUBLE_EQ(layout.time_ticks.back().position, area.right);
    EXPECT_DOUBLE_EQ(layout.mass_ticks.front().position, area.bottom);
    EXPECT_DOUBLE_EQ(layout.mass_ticks.back().position, area.top);
    EXPECT_THAT(layout.no_reply_marks, IsEmpty());
    EXPECT_EQ(layout.no_reply_legend, "");
}

// Seconds for a short log, minutes for an afternoon, hours for a night.
TEST(PlotLayoutTest, TheTimeAxisIsInSecondsMinutesOrHoursByTheSpan) {
    struct Case {
        int64_t last_ms;
        std::string title;
        std::vector<std::string> labels;
    };
    const std::vector<Case> cases{
        {59000, "time since the first reading (s)", {"0", "10", "20", "30", "40", "50", "60"}},
        {180000, "time since the first reading (s)", {"0", "50", "100", "150", "200"}},
        {600000, "time since the first reading (min)", {"0", "2", "4", "6", "8", "10"}},
        {10800000, "time since the first reading (min)", {"0", "50", "100", "150", "200"}},
        {14400000, "time since the first reading (h)", {"0", "1", "2", "3", "4"}},
        {86400000, "time since the first reading (h)", {"0", "5", "10", "15", "20", "25"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const std::vector<LoggedReading> readings{At(0, 1.0), At(c.last_ms, 2.0)};
        const PlotLayout layout = test::LayOut(readings, "");
        EXPECT_EQ(layout.time_title, c.title);
        EXPECT_EQ(Labels(layout.time_ticks), c.labels);
        // The last reading lies at its time in the axis's unit.
        const double per_unit = (layout.area.right - layout.area.left) /
                                (layout.time_scale.high - layout.time_scale.low);
        const double unit_ms = c.title.ends_with("(s)")     ? 1000.0
                               : c.title.ends_with("(min)") ? 60000.0
                                                            : 3600000.0;
        EXPECT_NEAR(layout.runs.at(0).back().x,
                    layout.area.left + static_cast<double>(c.last_ms) / unit_ms * per_unit, 1e-9);
    }
}

TEST(PlotLayoutTest, NoReplyReadingsAreMarkedInAStripBelowTheAxisAndBreakTheLine) {
    const std::vector<LoggedReading> readings{At(0, 100.0),
                                              At(1000, 101.0),
                                              At(2000, 777.0, true),
                                              At(5000, 102.0),
                                              At(6000, 777.0, true),
                                              At(7000, 777.0, true),
                                              At(8000, std::numeric_limits<double>::quiet_NaN()),
                                              At(9000, 100.5),
                                              At(10000, 101.5)};
    const PlotLayout layout = test::LayOut(readings, "");
    // 777.0 is not a mass: the scale covers 100 to 102 g only.
    EXPECT_DOUBLE_EQ(layout.mass_scale.low, 100.0);
    EXPECT_DOUBLE_EQ(layout.mass_scale.high, 102.0);
    ASSERT_EQ(layout.runs.size(), 3U);
    EXPECT_EQ(layout.runs[0].size(), 2U);
    EXPECT_EQ(layout.runs[1].size(), 1U);
    EXPECT_EQ(layout.runs[2].size(), 2U);
    EXPECT_DOUBLE_EQ(layout.runs[1][0].y, layout.area.top);

    const double per_second = (layout.area.right - layout.area.left) / 10.0;
    ASSERT_EQ(layout.no_reply_marks.size(), 3U);
    const PlotFrame& strip = layout.no_reply_strip;
    EXPECT_GT(strip.top, layout.frame.bottom);
    for (const PlotPoint& mark : layout.no_reply_marks) {
        // The whole triangle lies in the strip, below the frame and its mass gridlines.
        for (const PlotPoint& corner : MarkTriangle(mark)) {
            EXPECT_GT(corner.y, strip.top);
            EXPECT_LT(corner.y, strip.bottom);
        }
    }
    EXPECT_DOUBLE_EQ(layout.no_reply_marks[0].x, layout.area.left + 2 * per_second);
    EXPECT_DOUBLE_EQ(layout.no_reply_marks[1].x, layout.area.left + 6 * per_second);
    EXPECT_DOUBLE_EQ(layout.no_reply_marks[2].x, layout.area.left + 7 * per_second);
    EXPECT_EQ(layout.no_reply_legend, "no reply (777.0 g, not a mass): 3");
}

LoggedReading OfStatus(int64_t elapsed_ms, double grams, ReplyStatus status) {
    LoggedReading reading = At(elapsed_ms, grams);
    reading.reply.status = status;
    return reading;
}

// The library's number for a reply in another unit, or for one that is no mass, is no
// mass in grams: it stays off the scale and breaks the line, as no reply does, but has
// no mark.
TEST(PlotLayoutTest, RepliesThatAreNoMassInGramsStayOffTheScaleAndBreakTheLine) {
    const std::vector<LoggedReading> readings{
        OfStatus(0, 100.0, ReplyStatus::Ok),           OfStatus(1000, 101.0, ReplyStatus::Ok),
        OfStatus(2000, 5000.0, ReplyStatus::NotGrams), OfStatus(3000, 102.0, ReplyStatus::Ok),
        OfStatus(4000, 0.0, ReplyStatus::NotAMass),    OfStatus(5000, 100.5, ReplyStatus::Unknown)};
    const PlotLayout layout = test::LayOut(readings, "");
    EXPECT_DOUBLE_EQ(layout.mass_scale.low, 100.0);
    EXPECT_DOUBLE_EQ(layout.mass_scale.high, 102.0);
    ASSERT_EQ(layout.runs.size(), 3U);
    EXPECT_EQ(layout.runs[0].size(), 2U);
    EXPECT_EQ(layout.runs[1].size(), 1U);
    EXPECT_EQ(layout.runs[2].size(), 1U);
    EXPECT_THAT(layout.no_reply_marks, IsEmpty());

    const std::vector<LoggedReading> other{OfStatus(0, 0.11983, ReplyStatus::NotGrams),
                                           OfStatus(1000, 0.0, ReplyStatus::NotAMass),
                                           At(2000, 777.0, true)};
    const PlotLayout none = test::LayOut(other, "");
    EXPECT_THAT(none.mass_ticks, IsEmpty());
    EXPECT_EQ(none.message, "no mass to plot: none of the 3 readings had a mass in grams");
}

// Without a mass there is no mass scale to draw: the plot says why instead.
TEST(PlotLayoutTest, ALogWithoutMassesSaysSo) {
    const PlotLayout none = test::LayOut({});
    EXPECT_THAT(none.runs, IsEmpty());
    EXPECT_THAT(none.mass_ticks, IsEmpty());
    EXPECT_EQ(none.message, "no readings to plot");

    const std::vector<LoggedReading> silent{At(0, 777.0, true), At(3000, 777.0, true)};
    const PlotLayout unanswered = test::LayOut(silent, "");
    EXPECT_THAT(unanswered.runs, IsEmpty());
    EXPECT_THAT(unanswered.mass_ticks, IsEmpty());
    EXPECT_EQ(unanswered.message, "no mass to plot: none of the 2 readings had a reply");

    // Replies, but none with a mass a scale can hold (a CSV file may carry such values).
    const std::vector<LoggedReading> unbounded{At(0, std::numeric_limits<double>::infinity()),
                                               At(1000, 777.0, true),
                                               At(2000, std::numeric_limits<double>::quiet_NaN())};
    EXPECT_EQ(test::LayOut(unbounded, "").message,
              "no mass to plot: none of the 3 readings had a finite mass");
    EXPECT_EQ(unanswered.no_reply_marks.size(), 2U);
    EXPECT_DOUBLE_EQ(unanswered.no_reply_marks[1].x, unanswered.area.right);

    const std::vector<LoggedReading> one{At(0, 123.45)};
    const PlotLayout single = test::LayOut(one, "");
    ASSERT_EQ(single.runs.size(), 1U);
    EXPECT_EQ(single.message, "");
    EXPECT_DOUBLE_EQ(single.runs[0][0].x, single.area.left);
    EXPECT_GT(single.runs[0][0].y, single.area.top);
    EXPECT_LT(single.runs[0][0].y, single.area.bottom);
}

// A year at 1 Hz is kept in the columns of the drawing: each keeps the first, lowest,
// highest and last of its readings, so that the line covers the same heights in it, and
// a break (a reading without reply, a run added after a pause) stays a break.
TEST(PlotSeriesTest, ALongLogIsKeptInBoundedColumnsThatDrawTheSameLine) {
    constexpr int64_t kYear = 31622400;
    constexpr int64_t kStep = 37;  // seconds: a reading of every 37 of the year, in order
    PlotSeries series;
    double lightest = 1e9;
    double heaviest = -1e9;
    int64_t no_reply_at = -1;
    uint64_t readings = 0;
    for (int64_t second = 0; second <= kYear; second += kStep) {
        // Heights that no rule between neighbours predicts.
        const double grams = 100.0 + static_cast<double>((second * 7919) % 1013) / 100.0;
        const bool no_reply = second / kStep == 500000;
        if (no_reply) {
            no_reply_at = second;
        }
        if (second / kStep == 700000) {
            series.BreakLine();
        }
        series.Add(At(second * 1000, no_reply ? 777.0 : grams, no_reply));
        ++readings;
        if (!no_reply) {
            lightest = std::min(lightest, grams);
            heaviest = std::max(heaviest, grams);
        }
    }
    EXPECT_LE(series.Bins().size(), kSeriesBins);
    EXPECT_GT(series.Bins().size(), kSeriesBins / 2);
    EXPECT_EQ(series.Readings(), readings);
    EXPECT_EQ(series.NoReply(), 1U);
    EXPECT_EQ(series.Lightest(), lightest);
    EXPECT_EQ(series.Heaviest(), heaviest);

    const PlotLayout layout = LayOutPlot(series, "");
    // Three lines: before the reading without reply, after it, after the added run.
    ASSERT_EQ(layout.runs.size(), 3U);
    std::size_t points = 0;
    double top = layout.area.bottom;
    double bottom = layout.area.top;
    for (const std::vector<PlotPoint>& run : layout.runs) {
        points += run.size();
        for (std::size_t i = 1; i < run.size(); ++i) {
            EXPECT_GE(run[i].x, run[i - 1].x);
        }
        for (const PlotPoint& point : run) {
            top = std::min(top, point.y);
            bottom = std::max(bottom, point.y);
        }
    }
    EXPECT_LE(points, 4 * kSeriesBins);
    EXPECT_DOUBLE_EQ(bottom, Place(lightest, layout));
    EXPECT_DOUBLE_EQ(top, Place(heaviest, layout));
    // A column is far narrower than a point of the page.
    const double column =
        (layout.area.right - layout.area.left) / static_cast<double>(series.Bins().size());
    EXPECT_LT(column, 0.5);
    ASSERT_EQ(layout.no_reply_marks.size(), 1U);
    const double per_hour =
        (layout.area.right - layout.area.left) / (layout.time_scale.high - layout.time_scale.low);
    EXPECT_NEAR(layout.no_reply_marks[0].x,
                layout.area.left + static_cast<double>(no_reply_at) / 3600.0 * per_hour, 1e-6);
    EXPECT_EQ(layout.no_reply_legend, "no reply (777.0 g, not a mass): 1");
}

// Within one column, the heights kept are the extremes of the readings in it, whatever
// their order; few readings are kept as they are.
TEST(PlotSeriesTest, AColumnKeepsItsFirstLowestHighestAndLastReading) {
    PlotSeries few;
    for (const double grams : {5.0, 3.0, 4.0}) {
        few.Add(At(0, grams));
    }
    ASSERT_EQ(few.Bins().size(), 1U);
    ASSERT_EQ(few.Bins()[0].size, 3U);
    EXPECT_EQ(few.Bins()[0].points[2].grams, 4.0);

    PlotSeries many;
    for (const double grams : {5.0, 3.0, 4.0, 9.0, 1.0, 6.0, 2.0, 7.0}) {
        many.Add(At(0, grams));
    }
    const SeriesBin& bin = many.Bins().at(0);
    std::vector<double> kept;
    for (std::size_t i = 0; i < bin.size; ++i) {
        kept.push_back(bin.points.at(i).grams);
        EXPECT_EQ(bin.points.at(i).joined, i > 0);
    }
    EXPECT_THAT(kept, ElementsAre(5.0, 9.0, 1.0, 7.0));

    // A break between two readings kept stays one.
    PlotSeries broken;
    for (const double grams : {5.0, 3.0, 4.0, 9.0}) {
        broken.Add(At(0, grams));
    }
    broken.Add(At(0, 777.0, true));
    broken.Add(At(0, 6.0));
    const SeriesBin& parts = broken.Bins().at(0);
    ASSERT_EQ(parts.size, 4U);
    EXPECT_EQ(parts.points[3].grams, 6.0);
    EXPECT_FALSE(parts.points[3].joined);
    EXPECT_EQ(parts.no_reply, 1U);
}

TEST(PlotLayoutTest, TheTitleGivesTheStartInReadableLocalTime) {
    EXPECT_EQ(PlotTitle("pesecom1 on /dev/ttyUSB0", "2026-12-22T15:04:05.123+01:00"),
              "pesecom1 on /dev/ttyUSB0, from 22 Dec 2026 15:04:05 (UTC+01:00)");
    EXPECT_EQ(PlotTitle("mass.csv", "2027-06-01T00:00:59.999-04:30"),
              "mass.csv, from 1 Jun 2027 00:00:59 (UTC-04:30)");
    EXPECT_EQ(PlotTitle("mass.csv", ""), "mass.csv");
}

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(SvgPlotTest, ALogsPlotIsTitledWithWhatItIsOfAndWhenItStarted) {
    const ScratchDirectory scratch;
    const std::string subject = "pesecom1.so on /dev/ttyUSB0 (COM1)";
    const std::vector<LoggedReading> prior{
        LoggedReading{"2026-12-22T15:04:05.123+01:00", milliseconds(0), 100.0, false, {}}};
    const LoggedReading next{"2026-12-22T15:04:06.123+01:00", milliseconds(1000), 101.0, false, {}};
    const std::string logged = (scratch.Path() / "logged.svg").string();
    Outcome<PlotFile> logged_file = PlotFile::Check(logged, false);
    ASSERT_TRUE(logged_file.Ok()) << logged_file.Reason();
    const std::unique_ptr<LogSink> sink =
        MakePlotSink(std::move(*logged_file), test::SeriesOf(prior), subject);
    const Outcome<> taken = sink->Take(next);
    EXPECT_TRUE(taken.Ok()) << taken.Reason();
    const Outcome<> finished = sink->Finish([] { return false; });
    EXPECT_TRUE(finished.Ok()) << finished.Reason();

    // cairo draws the title's glyphs, not its text: the same drawing made here from the
    // expected title must come out byte for byte, but for the number cairo gives each
    // surface it makes in a process.
    const std::string expected = (scratch.Path() / "expected.svg").string();
    Outcome<PlotFile> file = PlotFile::Check(expected, false);
    ASSERT_TRUE(file.Ok()) << file.Reason();
    // The log's own readings follow the earlier ones on a line of their own.
    const std::vector<LoggedReading> readings{prior[0], next};
    const Outcome<> written = (*file).Write(
        acqhost::LayOutPlot(test::SeriesOf(readings, {1}), PlotTitle(subject, prior[0].timestamp)));
    EXPECT_TRUE(written.Ok()) << written.Reason();
    const std::regex surface_number("surface[0-9]+");
    EXPECT_EQ(std::regex_replace(ReadAll(logged), surface_number, "surface"),
              std::regex_replace(ReadAll(expected), surface_number, "surface"));
}

TEST(SvgPlotTest, TheDocumentHoldsEveryRunAndMarkOfTheLayout) {
    const std::vector<LoggedReading> readings{
        At(0, 100.0),          At(1000, 101.25), At(2000, 777.0, true), At(3000, 100.75),
        At(4000, 777.0, true), At(5000, 102.0),  At(6000, 101.0)};
    const PlotLayout layout = test::LayOut(readings, "Balance log");
    const ScratchDirectory scratch;
    const std::filesystem::path path = scratch.Path() / "plot.svg";
    FILE* file = fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    const Outcome<> written = WritePlot(layout, PlotFormat::Svg, file);
    EXPECT_TRUE(written.Ok()) << written.Reason();
    ASSERT_EQ(fclose(file), 0);

    const test::SvgDocument document = test::ParseSvg(ReadAll(path));
    EXPECT_DOUBLE_EQ(document.width, layout.width);
    EXPECT_DOUBLE_EQ(document.height, layout.height);
    const std::vector<std::vector<PlotPoint>> shapes = test::DataShapes(layout);
    ASSERT_EQ(shapes.size(), 5U);  // three runs, two marks
    for (const std::vector<PlotPoint>& shape : shapes) {
        EXPECT_EQ(test::CountMatching(document, shape), 1U);
    }
    EXPECT_EQ(test::CountTriangles(document), 2U);
}

TEST(SvgPlotTest, AFailedWriteIsReported) {
    const ScratchDirectory scratch;
    // Open for reading only, so that every write fails.
    FILE* read_only = fopen(scratch.RegularFile().c_str(), "r");
    ASSERT_NE(read_only, nullptr);
    const Outcome<> written = WritePlot(test::LayOut({}), PlotFormat::Svg, read_only);
    fclose(read_only);
    EXPECT_FALSE(written.Ok());
    EXPECT_EQ(written.Reason(), std::strerror(EBADF));
}

TEST(PlotFileTest, APlotNamedInAWorkingFolderSinceRemovedIsAFailure) {
    const ScratchDirectory scratch;
    const std::filesystem::path gone = scratch.Path() / "gone";
    std::filesystem::create_directory(gone);
    const std::filesystem::path back = std::filesystem::current_path();
    std::filesystem::current_path(gone);
    std::filesystem::remove(gone);
    const Outcome<PlotFile> file = PlotFile::Check("plot.svg", false);
    std::filesystem::current_path(back);
    EXPECT_FALSE(file.Ok());
    EXPECT_EQ(file.Reason(),
              "cannot write the plot plot.svg: " + std::string(std::strerror(ENOENT)));
}

}  // namespace
}  // namespace pesecom::acqhost
