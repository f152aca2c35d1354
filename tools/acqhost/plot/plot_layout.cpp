#include "tools/acqhost/plot/plot_layout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "tools/acqhost/csv/csv_log.h"
#include "tools/acqhost/log/log_output.h"
#include "tools/acqhost/plot/plot_series.h"
#include "tools/acqhost/readings/reading_output.h"

namespace pesecom::acqhost {

namespace {

constexpr double kPageWidth = 800.0;
constexpr double kPageHeight = 450.0;
constexpr PlotFrame kFrame{80.0, 50.0, 780.0, 366.0};
constexpr double kPadding = 10.0;
constexpr PlotFrame kArea{kFrame.left + kPadding, kFrame.top + kPadding, kFrame.right - kPadding,
                          kFrame.bottom - kPadding};
constexpr PlotFrame kStrip{kFrame.left, kFrame.bottom + 3.0, kFrame.right, kFrame.bottom + 17.0};
constexpr double kStepsWanted = 5.0;
constexpr double kMarkHeight = 9.0;
constexpr double kMarkHalfWidth = 4.5;

struct TimeUnit {
    std::string_view name;
    double seconds;
};

// The longest span each unit is used for: beyond three of one, the next.
constexpr std::array<TimeUnit, 3> kTimeUnits{{{"s", 1.0}, {"min", 60.0}, {"h", 3600.0}}};
constexpr double kMostOfAUnit = 180.0;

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

const TimeUnit& UnitFor(double span_seconds) {
    for (const TimeUnit& unit : kTimeUnits) {
        if (span_seconds <= kMostOfAUnit * unit.seconds) {
            return unit;
        }
    }
    return kTimeUnits.back();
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

PlotLayout LayOutPlot(const PlotSeries& series, const std::string& title) {
    PlotLayout layout;
    layout.width = kPageWidth;
    layout.height = kPageHeight;
    layout.frame = kFrame;
    layout.area = kArea;
    layout.no_reply_strip = kStrip;
    layout.title = title;
    layout.mass_title = "mass (g)";

    const double last_second = Seconds(series.LastElapsed());
    const TimeUnit& unit = UnitFor(last_second);
    layout.time_title = "time since the first reading (" + std::string(unit.name) + ")";
    layout.time_scale = NiceScale(0.0, std::max(last_second / unit.seconds, 1.0));
    const PlotFrame& area = layout.area;
    layout.time_ticks = Ticks(layout.time_scale, area.left, area.right);
    if (series.Lightest()) {
        layout.mass_scale = NiceScale(*series.Lightest(), *series.Heaviest());
        layout.mass_ticks = Ticks(layout.mass_scale, area.bottom, area.top);
    } else if (series.Readings() == 0) {
        layout.message = "no readings to plot";
    } else {
        const char* const why = series.OtherThanGrams() > 0 ? " had a mass in grams"
                                : series.Replied() > 0      ? " had a finite mass"
                                                            : " had a reply";
        layout.message = "no mass to plot: none of the " +
                         Counted(series.Readings(), "reading", "readings") + why;
    }

    const auto x_of = [&](std::chrono::milliseconds elapsed) {
        return Place(Seconds(elapsed) / unit.seconds, layout.time_scale, area.left, area.right);
    };
    std::vector<PlotPoint> run;
    for (const SeriesBin& bin : series.Bins()) {
        for (std::size_t i = 0; i < bin.size; ++i) {
            const SeriesPoint& point = bin.points.at(i);
            if (!point.joined && !run.empty()) {
                layout.runs.push_back(std::move(run));
                run.clear();
            }
            run.push_back(PlotPoint{x_of(point.elapsed),
                                    Place(point.grams, layout.mass_scale, area.bottom, area.top)});
        }
        // The triangle's base just above the strip's foot, its tip pointing up. Those
        // between a column's first and last lie under them at this width.
        if (bin.no_reply > 0) {
            layout.no_reply_marks.push_back(
                PlotPoint{x_of(bin.first_no_reply), kStrip.bottom - 2.0});
        }
        if (bin.no_reply > 1) {
            layout.no_reply_marks.push_back(
                PlotPoint{x_of(bin.last_no_reply), kStrip.bottom - 2.0});
        }
    }
    if (!run.empty()) {
        layout.runs.push_back(std::move(run));
    }
    if (series.NoReply() > 0) {
        layout.no_reply_legend = "no reply (" + FormatGrams(kNoReplyGrams) +
                                 " g, not a mass): " + std::to_string(series.NoReply());
    }
    return layout;
}

std::string PlotTitle(const std::string& subject, std::string_view first_timestamp) {
    // 2026-12-22T15:04:05.123+01:00: the local date and time, then the offset.
    constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (!ParseTimestamp(first_timestamp)) {
        return subject;
    }
    const int month = (first_timestamp[5] - '0') * 10 + (first_timestamp[6] - '0');
    const int day = (first_timestamp[8] - '0') * 10 + (first_timestamp[9] - '0');
    return subject + ", from " + std::to_string(day) + " " +
           std::string(kMonths.at(static_cast<std::size_t>(month - 1))) + " " +
           std::string(first_timestamp.substr(0, 4)) + " " +
           std::string(first_timestamp.substr(11, 8)) + " (UTC" +
           std::string(first_timestamp.substr(23, 6)) + ")";
}

std::array<PlotPoint, 3> MarkTriangle(PlotPoint mark) {
    return {PlotPoint{mark.x, mark.y - kMarkHeight}, PlotPoint{mark.x - kMarkHalfWidth, mark.y},
            PlotPoint{mark.x + kMarkHalfWidth, mark.y}};
}

}  // namespace pesecom::acqhost
