#include "tests/tools/svg_paths.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace pesecom::test {

namespace {

using acqhost::PlotPoint;

// The value of attribute `name` in the element text `element`.
std::string Attribute(std::string_view element, std::string_view name) {
    const std::string key = " " + std::string(name) + "=\"";
    const std::size_t start = element.find(key);
    if (start == std::string_view::npos) {
        return {};
    }
    const std::size_t from = start + key.size();
    return std::string(element.substr(from, element.find('"', from) - from));
}

SvgPath ParsePathData(const std::string& data) {
    SvgPath path;
    char command = 0;
    char previous = 0;
    std::vector<double> numbers;
    const auto finish = [&] {
        // cairo moves back to where a closed subpath began; that move draws nothing.
        const std::size_t first = (command == 'M' && previous == 'Z') ? 2 : 0;
        if (command == 'M' || command == 'L') {
            for (std::size_t i = first; i + 1 < numbers.size(); i += 2) {
                path.points.push_back(PlotPoint{numbers[i], numbers[i + 1]});
            }
        }
        numbers.clear();
    };
    for (std::size_t i = 0; i < data.size();) {
        const char c = data[i];
        if (std::isalpha(static_cast<unsigned char>(c)) != 0) {
            finish();
            previous = command;
            command = c;
            path.closed = path.closed || c == 'Z';
            path.curved = path.curved || c == 'C';
            ++i;
        } else if (c == ' ' || c == ',') {
            ++i;
        } else {
            char* end = nullptr;
            numbers.push_back(std::strtod(data.c_str() + i, &end));
            if (end == data.c_str() + i) {
                throw std::runtime_error("unreadable path data: " + data);
            }
            i = static_cast<std::size_t>(end - data.c_str());
        }
    }
    finish();
    return path;
}

}  // namespace

SvgDocument ParseSvg(const std::string& text) {
    const std::size_t root = text.find("<svg");
    if (root == std::string::npos || text.find("</svg>") == std::string::npos) {
        throw std::runtime_error("not an SVG document");
    }
    SvgDocument document;
    const std::string view_box =
        Attribute(text.substr(root, text.find('>', root) - root), "viewBox");
    double x = 0.0;
    double y = 0.0;
    if (std::sscanf(view_box.c_str(), "%lf %lf %lf %lf", &x, &y, &document.width,
                    &document.height) != 4) {
        throw std::runtime_error("no view box");
    }
    const std::size_t defs_end = text.find("</defs>");
    for (std::size_t at = text.find("<path", defs_end == std::string::npos ? root : defs_end);
         at != std::string::npos; at = text.find("<path", at + 1)) {
        const std::string_view element(text.data() + at, text.find('>', at) - at);
        document.paths.push_back(ParsePathData(Attribute(element, "d")));
    }
    return document;
}

bool SamePoints(const SvgPath& path, const std::vector<PlotPoint>& points, double tolerance) {
    return path.points.size() == points.size() &&
           std::equal(points.begin(), points.end(), path.points.begin(),
                      [tolerance](const PlotPoint& want, const PlotPoint& got) {
                          return std::abs(want.x - got.x) <= tolerance &&
                                 std::abs(want.y - got.y) <= tolerance;
                      });
}

std::vector<std::vector<PlotPoint>> DataShapes(const acqhost::PlotLayout& layout) {
    std::vector<std::vector<PlotPoint>> shapes;
    for (const std::vector<PlotPoint>& run : layout.runs) {
        std::vector<PlotPoint> dots;
        for (const PlotPoint& point : run) {
            dots.insert(dots.end(), {point, point});
        }
        shapes.push_back(dots);
    }
    for (const PlotPoint& mark : layout.no_reply_marks) {
        const auto corners = acqhost::MarkTriangle(mark);
        shapes.emplace_back(corners.begin(), corners.end());
    }
    return shapes;
}

std::size_t CountMatching(const SvgDocument& document, const std::vector<PlotPoint>& shape) {
    return static_cast<std::size_t>(
        std::count_if(document.paths.begin(), document.paths.end(),
                      [&](const SvgPath& path) { return SamePoints(path, shape); }));
}

acqhost::PlotSeries SeriesOf(const std::vector<acqhost::LoggedReading>& readings,
                             const std::vector<std::size_t>& runs_at) {
    acqhost::PlotSeries series;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        if (std::find(runs_at.begin(), runs_at.end(), i) != runs_at.end()) {
            series.BreakLine();
        }
        series.Add(readings[i]);
    }
    return series;
}

acqhost::PlotLayout LayOut(const std::vector<acqhost::LoggedReading>& readings,
                           const std::string& title) {
    return acqhost::LayOutPlot(SeriesOf(readings), title);
}

std::size_t CountTriangles(const SvgDocument& document) {
    return static_cast<std::size_t>(
        std::count_if(document.paths.begin(), document.paths.end(), [](const SvgPath& path) {
            return path.closed && !path.curved && path.points.size() == 3;
        }));
}

}  // namespace pesecom::test
