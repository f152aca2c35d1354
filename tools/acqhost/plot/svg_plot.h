// Draws a laid-out plot as an SVG document, through cairo's SVG surface.
#pragma once

#include <cstdio>

#include "tools/acqhost/basics/outcome.h"
#include "tools/acqhost/plot/plot_layout.h"

namespace pesecom::acqhost {

// Writes the document to `file`, which stays open. Every run is drawn as a line and,
// as a path of its own, a dot at each point (a move and a line of no length to it);
// every no-reply mark is one closed triangle (MarkTriangle). Done once the document is
// complete; the failure says only why (for a failed write, the system's reason, such
// as "No space left on device"), for the caller to name the file.
Outcome<> WriteSvgPlot(const PlotLayout& layout, std::FILE* file);

}  // namespace pesecom::acqhost
