// Reads back the shapes of an SVG document that cairo wrote: the points of each path
// drawn on the page, so that a test checks a plot for its data, not for its pixels.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/acqhost/plot/plot_layout.h"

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

// The shapes WriteSvgPlot draws for a layout's data, one per reading: the dots of each
// run, every point twice (a line of no length to it), and each no-reply mark's triangle.
std::vector<std::vector<acqhost::PlotPoint>> DataShapes(const acqhost::PlotLayout& layout);

// How many paths of `document` have exactly the points of `shape`.
std::size_t CountMatching(const SvgDocument& document,
                          const std::vector<acqhost::PlotPoint>& shape);

// How many paths of `document` are closed triangles, as the marks are.
std::size_t CountTriangles(const SvgDocument& document);

}  // namespace pesecom::test
