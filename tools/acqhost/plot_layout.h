// The geometry of log's plot: the scales, their ticks, and where each reading lands on
// the page. Drawing it is svg_plot's part; everything here is plain arithmetic.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "tools/acqhost/log_output.h"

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
    AxisScale time_scale;  // seconds since the first reading
    AxisScale mass_scale;  // grams
    std::string title;
    std::string time_title;
    std::string mass_title;
    std::vector<PlotTick> time_ticks;
    std::vector<PlotTick> mass_ticks;
    // Consecutive replied readings, joined by lines; a reading without reply (or one
    // that is not a finite number) ends a run.
    std::vector<std::vector<PlotPoint>> runs;
    // Each reading without reply, at its time on the time axis: 777.0 g is not a mass,
    // so it has no place on the mass scale.
    std::vector<PlotPoint> no_reply_marks;
    std::string no_reply_legend;  // empty when there is no mark
};

// A scale from `low` to `high` or a little beyond, in steps of 1, 2 or 5 times a power of
// ten, as near a fifth of the range as those allow. A range of one value is widened by 1
// either way.
AxisScale NiceScale(double low, double high);

// Lays out the readings on a page of fixed size. The time scale starts at 0; the mass
// scale covers the replied readings (0 to 1 g when there are none).
PlotLayout LayOutPlot(std::span<const LoggedReading> readings, const std::string& title);

// The triangle drawn for a no-reply mark: its tip points up at the data above it.
std::array<PlotPoint, 3> MarkTriangle(PlotPoint mark);

}  // namespace pesecom::acqhost
