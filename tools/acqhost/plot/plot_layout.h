// The geometry of log's plot: the scales, their ticks, and where each reading lands on
// the page. Drawing it is plot_drawing's part; everything here is plain arithmetic.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "tools/acqhost/plot/plot_series.h"

namespace pesecom::acqhost {

struct PlotPoint {
    double x = 0.0;
    double y = 0.0;
};

// Page coordinates grow rightwards and downwards, in points.
struct PlotFrame {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
};

// A range of data values with ticks every `step`, at whole multiples of it. `low` and
// `high` are multiples too; `decimals` is what a label needs to show the step.
struct AxisScale {
    double low = 0.0;
    double high = 1.0;
    double step = 1.0;
    int decimals = 0;
};

struct PlotTick {
    double position = 0.0;  // along its axis, on the page
    std::string label;
};

struct PlotLayout {
    double width = 0.0;
    double height = 0.0;
    PlotFrame frame;
    // Where the data lands: the frame less a margin, so that no point touches it.
    PlotFrame area;
    // Below the frame and its time axis: the band of the no-reply marks.
    PlotFrame no_reply_strip;
    AxisScale time_scale;  // time since the first reading, in the unit of time_title
    AxisScale mass_scale;  // grams
    std::string title;
    std::string time_title;
    std::string mass_title;
    std::vector<PlotTick> time_ticks;
    std::vector<PlotTick> mass_ticks;  // none when there is no mass
    // Consecutive masses, joined by lines; a reading without reply, one that is no mass
    // in grams or not a finite number ends a run, as a pause between two runs of a log does.
    std::vector<std::vector<PlotPoint>> runs;
    // The readings without reply, at their time, in the strip: 777.0 g is not a mass,
    // so it has no place on the mass scale.
    std::vector<PlotPoint> no_reply_marks;
    std::string no_reply_legend;  // empty when there is no mark
    // Said in the frame in place of a mass scale, when there is no mass to plot.
    std::string message;
};

// A scale from `low` to `high` or a little beyond, in steps of 1, 2 or 5 times a power of
// ten, as near a fifth of the range as those allow. A range of one value is widened by 1
// either way.
AxisScale NiceScale(double low, double high);

// Lays out the readings kept in `series` on a page of fixed size. The time scale starts
// at 0, in seconds for up to 3 minutes, minutes for up to 3 hours, hours beyond; the mass
// scale covers the masses in grams, and there is none when no reading was one.
PlotLayout LayOutPlot(const PlotSeries& series, const std::string& title);

// "pesecom1 on /dev/ttyUSB0, from 22 Dec 2026 15:04:05 (UTC+01:00)": `subject`, and the
// local time of the first reading, `first_timestamp` as LocalTimestamp writes it; the
// subject alone when there is no such timestamp.
std::string PlotTitle(const std::string& subject, std::string_view first_timestamp);

// The triangle drawn for a no-reply mark: its tip points up at the data above it.
std::array<PlotPoint, 3> MarkTriangle(PlotPoint mark);

}  // namespace pesecom::acqhost
