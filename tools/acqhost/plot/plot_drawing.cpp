/*
 * Draws a finished PlotLayout with cairo and writes it to an open file as SVG, PDF or PNG.
 * WritePlot makes the surface, paints the axes, then the runs, then the no-reply marks, each over
 * what came before, and ends by collecting errors. Positions come from the layout in its own
 * units, and a PNG scales them up. Cairo's output passes through WriteToFile, which keeps the
 * system's error in a Destination shared with WritePlot.
 */
#include "tools/acqhost/plot/plot_drawing.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>

#include "tools/acqhost/basics/text_escape.h"

namespace pesecom::acqhost {

namespace {

struct Colour {
    double red;
    double green;
    double blue;
};

constexpr Colour kInk{0.1, 0.1, 0.1};
constexpr Colour kGrid{0.85, 0.85, 0.85};
constexpr Colour kSeries{0.0, 0.45, 0.7};
constexpr Colour kNoReply{0.8, 0.15, 0.1};
constexpr Colour kStrip{0.98, 0.93, 0.92};
constexpr Colour kMessage{0.35, 0.35, 0.35};
constexpr double kLineWidth = 1.2;
// With round caps on a line of no length, this is the dot's diameter.
constexpr double kDotWidth = 3.5;
constexpr double kTickLength = 5.0;
constexpr double kLabelGap = 4.0;
constexpr double kTitleSize = 15.0;
constexpr double kLabelSize = 11.0;
constexpr double kAxisTitleSize = 12.0;
constexpr double kMessageSize = 14.0;
// Applies to PNG alone: a layout 800 wide becomes an image of 1600 pixels.
constexpr double kPixelsPerPoint = 2.0;

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};

// Where cairo's output goes, and the system's reason when a write of it failed.
struct Destination {
    std::FILE* file = nullptr;
    int error = 0;
};

// Cairo's write callback, with the Destination as its closure. A short write counts as a failure,
// and returning the error status puts the surface into an error state that WritePlot can see.
cairo_status_t WriteToFile(void* closure, const unsigned char* data, unsigned int length) {
    auto* destination = static_cast<Destination*>(closure);
    if (std::fwrite(data, 1, length, destination->file) == length) {
        return CAIRO_STATUS_SUCCESS;
    }
    // Saved at once, because later library calls may overwrite errno before WritePlot reads it.
    destination->error = errno;
    return CAIRO_STATUS_WRITE_ERROR;
}

void SetColour(cairo_t* cr, const Colour& colour) {
    cairo_set_source_rgb(cr, colour.red, colour.green, colour.blue);
}

enum class Anchor : uint8_t { Start, Middle, End };

// Text whose baseline starts, is centred or ends at (x, y), turned by `angle`.
void ShowText(cairo_t* cr, const std::string& text, double x, double y, double size, Anchor anchor,
              double angle = 0.0) {
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents{};
    cairo_text_extents(cr, text.c_str(), &extents);
    // Measured by the advance, not the inked width. With an advance of 40, Middle starts the text
    // 20 before x.
    const double shift = anchor == Anchor::Start    ? 0.0
                         : anchor == Anchor::Middle ? extents.x_advance / 2.0
                                                    : extents.x_advance;
    cairo_save(cr);
    // Moving the origin first and then turning makes the shift run along the turned baseline, so
    // the anchor holds at any angle. The restore undoes both for the caller.
    cairo_translate(cr, x, y);
    cairo_rotate(cr, angle);
    cairo_move_to(cr, -shift, 0.0);
    cairo_show_text(cr, text.c_str());
    cairo_restore(cr);
}

// The gridlines span the frame; the ticks and their labels sit where the data area puts
// them. The time labels go below the strip of no-reply marks.
void DrawAxes(cairo_t* cr, const PlotLayout& layout) {
    const PlotFrame& frame = layout.frame;
    cairo_set_line_width(cr, 0.5);
    SetColour(cr, kGrid);
    // The grid is stroked first, so the frame, ticks and data lie on top of it.
    for (const PlotTick& tick : layout.time_ticks) {
        cairo_move_to(cr, tick.position, frame.top);
        cairo_line_to(cr, tick.position, frame.bottom);
    }
    for (const PlotTick& tick : layout.mass_ticks) {
        cairo_move_to(cr, frame.left, tick.position);
        cairo_line_to(cr, frame.right, tick.position);
    }
    cairo_stroke(cr);

    SetColour(cr, kInk);
    cairo_set_line_width(cr, 1.0);
    cairo_rectangle(cr, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top);
    // The ticks are cut short where the no-reply strip starts less than 5 units below the frame,
    // so that they do not run into it.
    const double time_tick_end = std::min(frame.bottom + kTickLength, layout.no_reply_strip.top);
    for (const PlotTick& tick : layout.time_ticks) {
        cairo_move_to(cr, tick.position, frame.bottom);
        cairo_line_to(cr, tick.position, time_tick_end);
    }
    for (const PlotTick& tick : layout.mass_ticks) {
        cairo_move_to(cr, frame.left, tick.position);
        cairo_line_to(cr, frame.left - kTickLength, tick.position);
    }
    cairo_stroke(cr);

    // The y of a text is its baseline, so the label's height is added to the gap: 4 + 11 puts it
    // 15 below the strip.
    const double time_labels = layout.no_reply_strip.bottom + kLabelGap + kLabelSize;
    for (const PlotTick& tick : layout.time_ticks) {
        ShowText(cr, tick.label, tick.position, time_labels, kLabelSize, Anchor::Middle);
    }
    for (const PlotTick& tick : layout.mass_ticks) {
        // The labels end 9 units left of the frame, past the tick and a gap. A third of the font
        // size lowers the baseline so that the digits look centred on the tick.
        ShowText(cr, tick.label, frame.left - kTickLength - kLabelGap,
                 tick.position + kLabelSize / 3, kLabelSize, Anchor::End);
    }
    const double middle_x = (frame.left + frame.right) / 2.0;
    const double middle_y = (frame.top + frame.bottom) / 2.0;
    ShowText(cr, layout.time_title, middle_x, layout.height - 18.0, kAxisTitleSize, Anchor::Middle);
    // Cairo's y axis points down, so a negative quarter turn makes the title read upwards.
    ShowText(cr, layout.mass_title, 22.0, middle_y, kAxisTitleSize, Anchor::Middle,
             -std::numbers::pi / 2.0);
    ShowText(cr, layout.title, frame.left, frame.top - 22.0, kTitleSize, Anchor::Start);
    if (!layout.message.empty()) {
        SetColour(cr, kMessage);
        ShowText(cr, layout.message, middle_x, middle_y, kMessageSize, Anchor::Middle);
    }
}

// Each run as a line through its readings, and every reading as a dot on it: a line of
// no length with round ends. The dots of a run form one path of their own, since cairo
// merges the segments of a line that continue in the same direction.
void DrawRuns(cairo_t* cr, const PlotLayout& layout) {
    // The cap and join set here stay in force for the context. The marks drawn afterwards are
    // filled, so these settings do not touch them.
    SetColour(cr, kSeries);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (const std::vector<PlotPoint>& run : layout.runs) {
        cairo_set_line_width(cr, kLineWidth);
        // A run must hold at least one point, since front() of an empty vector is undefined. A run
        // of one point gets no line and shows as its dot alone.
        cairo_move_to(cr, run.front().x, run.front().y);
        for (std::size_t i = 1; i < run.size(); ++i) {
            cairo_line_to(cr, run[i].x, run[i].y);
        }
        cairo_stroke(cr);
        cairo_set_line_width(cr, kDotWidth);
        for (const PlotPoint& point : run) {
            cairo_move_to(cr, point.x, point.y);
            cairo_line_to(cr, point.x, point.y);
        }
        cairo_stroke(cr);
    }
}

// Filling clears the path, so each mark is a shape of its own and the next starts afresh.
void DrawTriangle(cairo_t* cr, PlotPoint mark) {
    const std::array<PlotPoint, 3> corners = MarkTriangle(mark);
    cairo_move_to(cr, corners[0].x, corners[0].y);
    cairo_line_to(cr, corners[1].x, corners[1].y);
    cairo_line_to(cr, corners[2].x, corners[2].y);
    cairo_close_path(cr);
    cairo_fill(cr);
}

void DrawNoReplyMarks(cairo_t* cr, const PlotLayout& layout) {
    // Without marks, the strip, its label and the legend are all left out.
    if (layout.no_reply_marks.empty()) {
        return;
    }
    const PlotFrame& strip = layout.no_reply_strip;
    SetColour(cr, kStrip);
    cairo_rectangle(cr, strip.left, strip.top, strip.right - strip.left, strip.bottom - strip.top);
    cairo_fill(cr);
    SetColour(cr, kNoReply);
    ShowText(cr, "no reply", strip.left - kLabelGap, strip.bottom - 3.0, kLabelSize, Anchor::End);
    for (const PlotPoint& mark : layout.no_reply_marks) {
        DrawTriangle(cr, mark);
    }
    // The size must be set before measuring, since the extents depend on the current font size.
    cairo_set_font_size(cr, kLabelSize);
    cairo_text_extents_t extents{};
    cairo_text_extents(cr, layout.no_reply_legend.c_str(), &extents);
    // The legend ends at the frame's right edge. Its start is worked out here because the triangle
    // hangs on it: with an edge at 780 and an advance of 100, the text starts at 680 and the
    // triangle ends at 676.
    const double legend_x = layout.frame.right - extents.x_advance;
    const double legend_y = layout.frame.top - 8.0;
    ShowText(cr, layout.no_reply_legend, legend_x, legend_y, kLabelSize, Anchor::Start);
    // The legend's own triangle is drawn as text, so it is not counted among the marks.
    ShowText(cr, "\u25B2", legend_x - 4.0, legend_y, kLabelSize, Anchor::End);
}

using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// Cairo keeps the pointer to `destination` for SVG and PDF and writes through it while drawing,
// finishing or destroying the surface, so it must outlive the surface. An image surface does not
// use it until the PNG is written.
Surface SurfaceFor(const PlotLayout& layout, PlotFormat format, Destination& destination) {
    switch (format) {
        case PlotFormat::Svg:
            return Surface(cairo_svg_surface_create_for_stream(WriteToFile, &destination,
                                                               layout.width, layout.height));
        case PlotFormat::Pdf:
            return Surface(cairo_pdf_surface_create_for_stream(WriteToFile, &destination,
                                                               layout.width, layout.height));
        case PlotFormat::Png:
            break;
    }
    return Surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24,
                                              static_cast<int>(layout.width * kPixelsPerPoint),
                                              static_cast<int>(layout.height * kPixelsPerPoint)));
}

}  // namespace

// Goes by the text after the last dot, in any case, so "a.SVG" is an SVG.
std::optional<PlotFormat> PlotFormatOf(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    // A '/' after the last dot means the dot belongs to a directory, as in "run.d/log", and the
    // file has no extension.
    if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) {
        return std::nullopt;
    }
    std::string extension(path.substr(dot + 1));
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char may hold.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "svg") {
        return PlotFormat::Svg;
    }
    if (extension == "png") {
        return PlotFormat::Png;
    }
    if (extension == "pdf") {
        return PlotFormat::Pdf;
    }
    return std::nullopt;
}

std::string UnknownPlotFormat(const std::string& path) {
    return "the plot " + EscapedText(path) +
           " has no extension acqhost draws: name a file ending in .svg, .png or .pdf";
}

// The file stays open and is not flushed here, so success means that stdio took the bytes. The
// caller still has to check its own flush or close.
Outcome<> WritePlot(const PlotLayout& layout, PlotFormat format, std::FILE* file) {
    // Declared before the surface, so it is destroyed after it: destroying an unfinished surface,
    // as on the early return below, can still write.
    Destination destination{file, 0};
    const Surface surface = SurfaceFor(layout, format, destination);
    {
        // The block ends the context before the surface is finished or written out.
        const std::unique_ptr<cairo_t, ContextDeleter> context(cairo_create(surface.get()));
        cairo_t* cr = context.get();
        if (format == PlotFormat::Png) {
            cairo_scale(cr, kPixelsPerPoint, kPixelsPerPoint);
        }
        // A new RGB24 image is black and a new document has no background, so the page is painted
        // white first.
        cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
        cairo_paint(cr);
        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        DrawAxes(cr, layout);
        DrawRuns(cr, layout);
        DrawNoReplyMarks(cr, layout);
        // A failed write also shows up as a context error. It is passed over here so that the
        // check below can report the system's reason instead.
        if (cairo_status(cr) != CAIRO_STATUS_SUCCESS && destination.error == 0) {
            return Failure{std::string("cairo cannot draw it: ") +
                           cairo_status_to_string(cairo_status(cr))};
        }
    }
    // An image is drawn in memory and written once done; a document as it is drawn.
    cairo_status_t status = CAIRO_STATUS_SUCCESS;
    if (format == PlotFormat::Png) {
        cairo_surface_flush(surface.get());
        status = cairo_surface_write_to_png_stream(surface.get(), WriteToFile, &destination);
    } else {
        // Finishing writes the rest of the document, so the status is read after it. Left to the
        // destructor, a failure at that point would go unreported.
        cairo_surface_finish(surface.get());
        status = cairo_surface_status(surface.get());
    }
    // Checked before cairo's status, since the system's reason, such as a full disk, says more
    // than cairo's general write error.
    if (destination.error != 0) {
        return Failure{std::strerror(destination.error)};
    }
    if (status != CAIRO_STATUS_SUCCESS) {
        return Failure{std::string("cairo cannot write it: ") + cairo_status_to_string(status)};
    }
    return {};
}

}  // namespace pesecom::acqhost
