#include "tools/acqhost/plot/plot_series.h"

#include <algorithm>
#include <cmath>

#include "tools/acqhost/replies/balance_reply.h"

namespace pesecom::acqhost {

namespace {

using std::chrono::milliseconds;

// Up to eight points in order, as two columns' points merge.
struct PointRun {
    std::array<SeriesPoint, 8> points{};
    std::size_t size = 0;
};

// The points of `run` cut to the first, the lowest, the highest and the last, in order.
// The line between two points kept is drawn only if it was drawn all the way between
// them, so that a break stays a break.
void Reduce(const PointRun& run, SeriesBin& bin) {
    std::size_t lowest = 0;
    std::size_t highest = 0;
    for (std::size_t i = 1; i < run.size; ++i) {
        lowest = run.points[i].grams < run.points[lowest].grams ? i : lowest;
        highest = run.points[i].grams > run.points[highest].grams ? i : highest;
    }
    std::array<std::size_t, 4> kept{0, std::min(lowest, highest), std::max(lowest, highest),
                                    run.size - 1};
    bin.size = 0;
    std::size_t previous = 0;
    for (const std::size_t at : kept) {
        if (bin.size > 0 && at == previous) {
            continue;
        }
        SeriesPoint point = run.points[at];
        for (std::size_t i = previous + 1; i < at; ++i) {
            point.joined = point.joined && run.points[i].joined;
        }
        bin.points[bin.size++] = point;
        previous = at;
    }
}

// `later`'s points and marks after `earlier`'s, as one column.
SeriesBin Merged(const SeriesBin& earlier, const SeriesBin& later) {
    SeriesBin merged;
    PointRun run;
    for (const SeriesBin* bin : {&earlier, &later}) {
        for (std::size_t i = 0; i < bin->size; ++i) {
            run.points[run.size++] = bin->points[i];
        }
    }
    if (run.size <= merged.points.size()) {
        std::copy_n(run.points.begin(), run.size, merged.points.begin());
        merged.size = run.size;
    } else {
        Reduce(run, merged);
    }
    merged.no_reply = earlier.no_reply + later.no_reply;
    merged.first_no_reply = earlier.no_reply > 0 ? earlier.first_no_reply : later.first_no_reply;
    merged.last_no_reply = later.no_reply > 0 ? later.last_no_reply : earlier.last_no_reply;
    return merged;
}

}  // namespace

SeriesBin& PlotSeries::BinFor(milliseconds elapsed) {
    auto index = static_cast<std::size_t>(elapsed.count() / bin_ms_);
    while (index >= kSeriesBins) {
        for (std::size_t i = 0; i < bins_.size(); i += 2) {
            bins_[i / 2] = i + 1 < bins_.size() ? Merged(bins_[i], bins_[i + 1]) : bins_[i];
        }
        bins_.resize((bins_.size() + 1) / 2);
        bin_ms_ *= 2;
        index = static_cast<std::size_t>(elapsed.count() / bin_ms_);
    }
    if (index >= bins_.size()) {
        bins_.resize(index + 1);
    }
    return bins_[index];
}

void PlotSeries::Add(const LoggedReading& reading) {
    if (readings_ == 0) {
        first_timestamp_ = reading.timestamp;
    }
    const milliseconds elapsed = std::max(reading.elapsed, milliseconds(0));
    broken_ = broken_ || elapsed < last_elapsed_;
    ++readings_;
    last_elapsed_ = elapsed;
    SeriesBin& bin = BinFor(elapsed);
    if (reading.no_reply) {
        ++no_reply_;
        bin.first_no_reply = bin.no_reply == 0 ? elapsed : bin.first_no_reply;
        bin.last_no_reply = elapsed;
        ++bin.no_reply;
        broken_ = true;
        return;
    }
    ++replied_;
    // A reply that is no mass in grams has no place on the mass scale.
    const ReplyStatus status = reading.reply.status;
    if (status == ReplyStatus::NotAMass || status == ReplyStatus::NotGrams) {
        ++other_than_grams_;
        broken_ = true;
        return;
    }
    if (!std::isfinite(reading.grams)) {
        broken_ = true;
        return;
    }
    lightest_ = std::min(lightest_.value_or(reading.grams), reading.grams);
    heaviest_ = std::max(heaviest_.value_or(reading.grams), reading.grams);
    const SeriesPoint point{elapsed, reading.grams, !broken_};
    broken_ = false;
    if (bin.size < bin.points.size()) {
        bin.points[bin.size++] = point;
        return;
    }
    PointRun run;
    std::copy_n(bin.points.begin(), bin.size, run.points.begin());
    run.size = bin.size;
    run.points[run.size++] = point;
    Reduce(run, bin);
}

}  // namespace pesecom::acqhost
