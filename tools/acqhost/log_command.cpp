#include "tools/acqhost/log_command.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/acqhost/command_support.h"
#include "tools/acqhost/exit_status.h"
#include "tools/acqhost/interruption.h"
#include "tools/acqhost/log_output.h"
#include "tools/acqhost/plot_layout.h"
#include "tools/acqhost/reading_output.h"
#include "tools/acqhost/reading_schedule.h"
#include "tools/acqhost/svg_plot.h"

namespace pesecom::acqhost {

namespace {

using std::chrono::milliseconds;

// Returns to the start of the line and erases it.
constexpr std::string_view kRedraw = "\r\033[K";

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string SystemError(int error) {
    return std::strerror(error);
}

// Opens `path` for writing; on failure says why in `error`.
File OpenForWriting(const std::string& path, std::string_view what, std::string& error) {
    File file(std::fopen(path.c_str(), "w"));
    if (!file) {
        error = "cannot write the " + std::string(what) + " " + path + ": " + SystemError(errno);
    }
    return file;
}

bool WriteLine(std::FILE* file, const std::string& line) {
    return std::fputs(line.c_str(), file) >= 0 && std::fputc('\n', file) != EOF &&
           std::fflush(file) == 0;
}

// Closes the file and tells whether everything written reached it.
bool Close(File file) {
    const bool written = std::ferror(file.get()) == 0;
    return std::fclose(file.release()) == 0 && written;
}

// The terminal's width less one, so that a full line never wraps; 0 when unknown.
std::size_t ViewColumns() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
        return 0;
    }
    return static_cast<std::size_t>(size.ws_col) - 1;
}

// Draws the readings into the plot file and closes it; says what went wrong, if anything.
std::optional<std::string> DrawPlot(const std::vector<LoggedReading>& series, File plot,
                                    const std::string& path) {
    const std::string title = "Balance log, first reading " +
                              (series.empty() ? std::string("-") : series.front().timestamp);
    std::optional<std::string> error = WriteSvgPlot(LayOutPlot(series, title), plot.get());
    if (!Close(std::move(plot)) && !error) {
        error = "cannot write the plot " + path;
    }
    return error;
}

}  // namespace

int LogBalance(const FunctionDirectory& directory, const LogOptions& options, StandardOutput& out) {
    const Outcome<double (*)(int16_t)> ead = directory.Find<double(int16_t)>("EAD");
    if (!ead.Ok()) {
        return Fail(ead.Reason());
    }
    const Outcome<NamingFunction*> unit_name = directory.Find<NamingFunction>("NEAD");
    if (!unit_name.Ok()) {
        return Fail(unit_name.Reason());
    }
    std::string error;
    File csv =
        options.csv_path.empty() ? File() : OpenForWriting(options.csv_path, "CSV file", error);
    File plot = (options.plot_path.empty() || !error.empty())
                    ? File()
                    : OpenForWriting(options.plot_path, "plot", error);
    if (!error.empty()) {
        return Fail(error);
    }
    if (csv && !WriteLine(csv.get(), LogCsvHeader())) {
        return Fail("cannot write the CSV file " + options.csv_path + ": " + SystemError(errno));
    }
    ExplainPort(directory, FormatGrams(kNoReplyGrams));
    const std::string unit = TextOf((*unit_name)(kBalanceChannel));
    const bool live = !options.quiet && out.IsTerminal();

    std::vector<LoggedReading> series;
    LogTally tally;
    const Interruption interruption;
    const Schedule schedule{options.interval, options.count, options.duration};
    const auto start = std::chrono::steady_clock::now();
    const ScheduleEnd end =
        RunReadings(schedule, interruption, [&](std::chrono::steady_clock::duration since_first) {
            LoggedReading reading;
            // The time the command goes to the balance, which is when it weighs.
            reading.timestamp = LocalTimestamp(std::chrono::system_clock::now());
            reading.elapsed = std::chrono::duration_cast<milliseconds>(since_first);
            reading.grams = (*ead)(kBalanceChannel);
            reading.no_reply = reading.grams == kNoReplyGrams;
            ++tally.readings;
            tally.no_reply += reading.no_reply ? 1 : 0;
            // The row first: once a reading shows, it is in the file.
            if (csv && !WriteLine(csv.get(), LogCsvRow(reading))) {
                error = "cannot write the CSV file " + options.csv_path + ": " + SystemError(errno);
            }
            if (live) {
                out.Write(std::string(kRedraw) +
                          FitToColumns(LiveViewLine(reading, tally, unit), ViewColumns()));
            } else if (!options.quiet) {
                out.Write(PlainLogLine(reading, unit) + '\n');
            }
            if (plot) {
                series.push_back(std::move(reading));
            }
            return error.empty() && out.Error() == 0;
        });
    const auto took =
        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
    if (live) {
        out.Write("\n");
    }
    if (!error.empty()) {
        Explain(error + "; logging stopped");
    }
    if (csv && !Close(std::move(csv)) && error.empty()) {
        error = "cannot write the CSV file " + options.csv_path;
        Explain(error);
    }
    if (plot) {
        if (std::optional<std::string> plot_error =
                DrawPlot(series, std::move(plot), options.plot_path)) {
            error = *plot_error;
            Explain(error);
        }
    }
    Explain(LogSummary(tally, took) + (end.interrupted ? ", stopped by Ctrl-C" : ""));
    if (!error.empty()) {
        return kExitFailure;
    }
    if (!options.csv_path.empty()) {
        Explain("CSV in " + options.csv_path);
    }
    if (!options.plot_path.empty()) {
        Explain("plot in " + options.plot_path);
    }
    const bool open_ended = !options.count && !options.duration;
    return (end.interrupted && !open_ended) ? kExitInterrupted : kExitOk;
}

}  // namespace pesecom::acqhost
