#include "tools/acqhost/plot_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "tools/acqhost/reading_output.h"

namespace pesecom::acqhost {

namespace {

constexpr double kPageWidth = 800.0;
constexpr double kPageHeight = 450.0;
constexpr PlotFrame kFrame{80.0, 50.0, 780.0, 390.0};
constexpr double kStepsWanted = 5.0;
constexpr double kMarkHeight = 9.0;
constexpr double kMarkHalfWidth = 4.5;

std::string Label(double value, int decimals) {
    std::array<char, 64> buffer{};
    const int length = std::snprintf(buffer.data(), buffer.size(), "%.*f", decimals, value);
    return std::string(buffer.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
}

// Where `value` of `scale` lies between `from` (the scale's low end) and `to`.
double Place(double value, const AxisScale& scale, double from, double to) {
    return from + (value - scale.low) / (scale.high - scale.low) * (to - from);
}

std::vector<PlotTick> Ticks(const AxisScale& scale, double from, double to) {
    std::vector<PlotTick> ticks;
    const auto first = static_cast<int64_t>(std::llround(scale.low / scale.step));
    const auto last = static_cast<int64_t>(std::llround(scale.high / scale.step));
    for (int64_t k = first; k <= last; ++k) {
        const double value = static_cast<double>(k) * scale.step;
        ticks.push_back(PlotTick{Place(value, scale, from, to), Label(value, scale.decimals)});
    }
    return ticks;
}

double Seconds(std::chrono::milliseconds elapsed) {
    return static_cast<double>(elapsed.count()) / 1000.0;
}

bool OnMassScale(const LoggedReading& reading) {
    return !reading.no_reply && std::isfinite(reading.grams);
}

}  // namespace

AxisScale NiceScale(double low, double high) {
    if (!(low < high)) {
        low -= 1.0;
        high += 1.0;
    }
    const double raw_step = (high - low) / kStepsWanted;
    int exponent = static_cast<int>(std::floor(std::log10(raw_step)));
    const double magnitude = std::pow(10.0, exponent);
    const double fraction = raw_step / magnitude;
    // The multiple nearest the raw step, rather than the next above it, so that a range
    // of 59 s steps by 10 s and not by 20.
    double multiple = 10.0;
    if (fraction < 1.5) {
        multiple = 1.0;
    } else if (fraction < 3.0) {
        multiple = 2.0;
    } else if (fraction < 7.0) {
        multiple = 5.0;
    }
    if (multiple == 10.0) {
        multiple = 1.0;
        ++exponent;
    }
    const double step = multiple * std::pow(10.0, exponent);
    // A bound that is a multiple of the step stays where it is, even when its quotient
    // comes out a rounding error off a whole number (123.6 / 0.05 = 2471.9999999999995).
    constexpr double kSlack = 1e-9;
    return AxisScale{std::floor(low / step + kSlack) * step, std::ceil(high / step - kSlack) * step,
                     step, std::max(0, -exponent)};
}

PlotLayout LayOutPlot(std::span<const LoggedReading> readings, const std::string& title) {
    PlotLayout layout;
    layout.width = kPageWidth;
    layout.height = kPageHeight;
    layout.frame = kFrame;
    layout.title = title;
    layout.time_title = "time since the first reading (s)";
    layout.mass_title = "mass (g)";

    const double last_second = readings.empty() ? 0.0 : Seconds(readings.back().elapsed);
    layout.time_scale = NiceScale(0.0, std::max(last_second, 1.0));
    std::optional<double> lightest;
    std::optional<double> heaviest;
    for (const LoggedReading& reading : readings) {
        if (OnMassScale(reading)) {
            lightest = std::min(lightest.value_or(reading.grams), reading.grams);
            heaviest = std::max(heaviest.value_or(reading.grams), reading.grams);
        }
    }
    layout.mass_scale = lightest ? NiceScale(*lightest, *heaviest) : NiceScale(0.0, 1.0);

    const PlotFrame& frame = layout.frame;
    layout.time_ticks = Ticks(layout.time_scale, frame.left, frame.right);
    layout.mass_ticks = Ticks(layout.mass_scale, frame.bottom, frame.top);

    std::vector<PlotPoint> run;
    for (const LoggedReading& reading : readings) {
        const double x =
            Place(Seconds(reading.elapsed), layout.time_scale, frame.left, frame.right);
        if (OnMassScale(reading)) {
            run.push_back(
                PlotPoint{x, Place(reading.grams, layout.mass_scale, frame.bottom, frame.top)});
            continue;
        }
        if (!run.empty()) {
            layout.runs.push_back(std::move(run));
            run.clear();
        }
        if (reading.no_reply) {
            layout.no_reply_marks.push_back(PlotPoint{x, frame.bottom});
        }
    }
    if (!run.empty()) {
        layout.runs.push_back(std::move(run));
    }
    if (!layout.no_reply_marks.empty()) {
        layout.no_reply_legend = "no reply (" + FormatGrams(kNoReplyGrams) + " g, left out of " +
                                 "the mass scale): " + std::to_string(layout.no_reply_marks.size());
    }
    return layout;
}

std::array<PlotPoint, 3> MarkTriangle(PlotPoint mark) {
    return {PlotPoint{mark.x, mark.y - kMarkHeight}, PlotPoint{mark.x - kMarkHalfWidth, mark.y},
            PlotPoint{mark.x + kMarkHalfWidth, mark.y}};
}

}  // namespace pesecom::acqhost
