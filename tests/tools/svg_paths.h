// Reads back the shapes of an SVG document that cairo wrote: the points of each path
// drawn on the page, so that a test checks a plot for its data, not for its pixels.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/acqhost/log/log_output.h"
#include "tools/acqhost/plot/plot_layout.h"
#include "tools/acqhost/plot/plot_series.h"

namespace pesecom::test {

struct SvgPath {
    std::vector<acqhost::PlotPoint> points;  // of its move and line commands, in order
    bool closed = false;
    bool curved = false;  // it has curve commands, whose points are not listed
};

struct SvgDocument {
    double width = 0.0;  // of the view box
    double height = 0.0;
    std::vector<SvgPath> paths;  // outside <defs>, so without the glyphs of the texts
};

// Throws std::runtime_error for a text that is not such a document.
SvgDocument ParseSvg(const std::string& text);

// Whether `path` has exactly `points`, each within `tolerance` (cairo keeps 1/256 pt).
bool SamePoints(const SvgPath& path, const std::vector<acqhost::PlotPoint>& points,
                double tolerance = 0.01);

// The shapes WritePlot draws for a layout's data, one per reading: the dots of each
// run, every point twice (a line of no length to it), and each no-reply mark's triangle.
std::vector<std::vector<acqhost::PlotPoint>> DataShapes(const acqhost::PlotLayout& layout);

// How many paths of `document` have exactly the points of `shape`.
std::size_t CountMatching(const SvgDocument& document,
                          const std::vector<acqhost::PlotPoint>& shape);

// The readings as a plot keeps them, each run of `runs_at` (the index of its first
// reading) on a line of its own.
acqhost::PlotSeries SeriesOf(const std::vector<acqhost::LoggedReading>& readings,
                             const std::vector<std::size_t>& runs_at = {});

// The layout of the readings, as LayOutPlot gives it for their series.
acqhost::PlotLayout LayOut(const std::vector<acqhost::LoggedReading>& readings,
                           const std::string& title = "");

// How many paths of `document` are closed triangles, as the marks are.
std::size_t CountTriangles(const SvgDocument& document);

}  // namespace pesecom::test
