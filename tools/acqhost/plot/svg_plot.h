// Draws a laid-out plot as an SVG document, through cairo's SVG surface.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "tools/acqhost/plot/plot_layout.h"

namespace pesecom::acqhost {

// Writes the document to `file`, which stays open. Every run is drawn as a line and,
// as a path of its own, a dot at each point (a move and a line of no length to it);
// every no-reply mark is one closed triangle (MarkTriangle). Returns what went wrong
// (for a failed write, the system's reason, such as "No space left on device"), or
// nothing when the document is complete.
std::optional<std::string> WriteSvgPlot(const PlotLayout& layout, std::FILE* file);

}  // namespace pesecom::acqhost
