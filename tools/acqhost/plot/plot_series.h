// What a plot keeps of a log's readings, in bounded memory however long the log: the
// log's time is cut into at most kSeriesBins columns of equal width, each at most a
// two-thousandth of the time axis, and so well under a pixel of the drawing. A column
// holds up to four readings as they are; past that, its first, lowest, highest and
// last, which draw the same line at that width. As the log grows past the last column,
// the width doubles and each two columns become one.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/acqhost/log/log_output.h"

namespace pesecom::acqhost {

inline constexpr std::size_t kSeriesBins = 4096;

// A replied reading kept for the plot.
struct SeriesPoint {
    std::chrono::milliseconds elapsed{0};
    double grams = 0.0;
    // The line runs to it from the point kept before it; not after a break.
    bool joined = false;
};

struct SeriesBin {
    std::array<SeriesPoint, 4> points{};  // in the order taken
    std::size_t size = 0;
    // The readings without reply in the column: their count, the first and the last.
    uint64_t no_reply = 0;
    std::chrono::milliseconds first_no_reply{0};
    std::chrono::milliseconds last_no_reply{0};
};

class PlotSeries {
  public:
    // Takes the next reading. One without reply, one whose reply is no mass in grams, or
    // one without a finite mass, breaks the line; so does one that goes back in time.
    void Add(const LoggedReading& reading);

    // The next reading starts a line of its own: a run added to a log starts after a
    // pause.
    void BreakLine() { broken_ = true; }

    [[nodiscard]] const std::vector<SeriesBin>& Bins() const { return bins_; }
    [[nodiscard]] uint64_t Readings() const { return readings_; }
    [[nodiscard]] uint64_t Replied() const { return replied_; }
    [[nodiscard]] uint64_t NoReply() const { return no_reply_; }
    // The replied readings whose reply was no mass, or a mass in another unit.
    [[nodiscard]] uint64_t OtherThanGrams() const { return other_than_grams_; }
    [[nodiscard]] std::chrono::milliseconds LastElapsed() const { return last_elapsed_; }
    // The lightest and heaviest finite masses in grams; none without one.
    [[nodiscard]] std::optional<double> Lightest() const { return lightest_; }
    [[nodiscard]] std::optional<double> Heaviest() const { return heaviest_; }
    // The first reading's timestamp, empty before one.
    [[nodiscard]] const std::string& FirstTimestamp() const { return first_timestamp_; }

  private:
    SeriesBin& BinFor(std::chrono::milliseconds elapsed);

    std::vector<SeriesBin> bins_;
    int64_t bin_ms_ = 1;
    uint64_t readings_ = 0;
    uint64_t replied_ = 0;
    uint64_t no_reply_ = 0;
    uint64_t other_than_grams_ = 0;
    std::chrono::milliseconds last_elapsed_{0};
    std::optional<double> lightest_;
    std::optional<double> heaviest_;
    std::string first_timestamp_;
    bool broken_ = true;  // the next point starts a line
};

}  // namespace pesecom::acqhost
