// Draws a laid-out plot through cairo, as an SVG document, a PNG image or a PDF page.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "tools/acqhost/basics/outcome.h"
#include "tools/acqhost/plot/plot_layout.h"

namespace pesecom::acqhost {

enum class PlotFormat : uint8_t { Svg, Png, Pdf };

// The format a plot's file name asks for by its extension (.svg, .png or .pdf, in either
// case); none for any other.
std::optional<PlotFormat> PlotFormatOf(std::string_view path);

// Why a plot named `path` cannot be drawn, naming the extensions that can.
std::string UnknownPlotFormat(const std::string& path);

// Writes the plot to `file`, which stays open. Every run is drawn as a line and, as a
// path of its own, a dot at each point (a move and a line of no length to it); every
// no-reply mark is one closed triangle (MarkTriangle). A PNG image has two pixels to the
// point. Done once the file is complete; the failure says only why (for a failed write,
// the system's reason, such as "No space left on device"), for the caller to name the
// file.
Outcome<> WritePlot(const PlotLayout& layout, PlotFormat format, std::FILE* file);

}  // namespace pesecom::acqhost
