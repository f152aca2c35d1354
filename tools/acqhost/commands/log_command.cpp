#include "tools/acqhost/commands/log_command.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/acqhost/basics/output_file.h"
#include "tools/acqhost/basics/standard_error.h"
#include "tools/acqhost/basics/text_escape.h"
#include "tools/acqhost/command_line/exit_status.h"
#include "tools/acqhost/commands/command_support.h"
#include "tools/acqhost/commands/output_checks.h"
#include "tools/acqhost/csv/csv_log.h"
#include "tools/acqhost/csv/csv_runs.h"
#include "tools/acqhost/csv/csv_sink.h"
#include "tools/acqhost/http/http_sink.h"
#include "tools/acqhost/library/windows1252.h"
#include "tools/acqhost/log/log_output.h"
#include "tools/acqhost/log/log_sinks.h"
#include "tools/acqhost/mqtt/mqtt_sink.h"
#include "tools/acqhost/plot/plot_file.h"
#include "tools/acqhost/plot/plot_series.h"
#include "tools/acqhost/plot/plot_sink.h"
#include "tools/acqhost/ports/port_watch.h"
#include "tools/acqhost/readings/reading_loop.h"
#include "tools/acqhost/readings/reading_notices.h"
#include "tools/acqhost/readings/reading_output.h"

namespace pesecom::acqhost {

namespace {

using std::chrono::milliseconds;

// Returns to the start of the line and erases it.
constexpr std::string_view kRedraw = "\r\033[K";

// The terminal's width less one, so that a full line never wraps; 0 when unknown.
std::size_t ViewColumns() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
        return 0;
    }
    return static_cast<std::size_t>(size.ws_col) - 1;
}

ExistingCsv ExistingCsvOf(const LogOptions& options) {
    if (options.append) {
        return ExistingCsv::Append;
    }
    return options.force ? ExistingCsv::Replace : ExistingCsv::Refuse;
}

// Opens every output the options ask for: the plot is checked first, so that a plot that
// cannot be written leaves no CSV file behind; the first that fails ends it. Adding to a
// CSV file puts what it held in `prior`, and its readings in the plot.
Outcome<std::vector<std::unique_ptr<LogSink>>> OpenSinks(const LogOptions& options,
                                                         const std::string& subject,
                                                         CsvLogExtent& prior) {
    std::optional<PlotFile> plot;
    if (!options.plot_path.empty()) {
        Outcome<PlotFile> checked = PlotFile::Check(options.plot_path, options.force);
        if (!checked.Ok()) {
            return Failure{checked.Reason()};
        }
        plot = std::move(*checked);
    }
    std::vector<std::unique_ptr<LogSink>> sinks;
    PlotSeries series;
    if (!options.csv_path.empty()) {
        const bool plotted = plot.has_value();
        Outcome<std::unique_ptr<LogSink>> csv = OpenCsvSink(
            options.csv_path, ExistingCsvOf(options), subject,
            [&series, plotted](const LoggedReading& reading, bool starts_run) {
                if (plotted && starts_run) {
                    series.BreakLine();
                }
                if (plotted) {
                    series.Add(reading);
                }
            },
            prior);
        if (!csv.Ok()) {
            return Failure{csv.Reason()};
        }
        sinks.push_back(std::move(*csv));
    }
    if (plot) {
        sinks.push_back(MakePlotSink(std::move(*plot), std::move(series), subject));
    }
    return sinks;
}

// The readings as they come: into every output, and onto the view or as lines.
class LogRecorder : public ReadingObserver {
  public:
    LogRecorder(const LogOptions& options, std::string unit, StandardOutput& out,
                std::vector<std::unique_ptr<LogSink>>& sinks, const CsvLogExtent& prior,
                PortWatch& port)
        : unit_(std::move(unit)),
          out_(out),
          notices_(port),
          sinks_(sinks),
          prior_(prior),
          live_(!options.quiet && out.IsTerminal()),
          quiet_(options.quiet),
          raw_(options.raw) {}

    bool Taken(const TakenReading& taken, milliseconds now) override {
        const LoggedReading reading{taken.timestamp, taken.elapsed, taken.value,
                                    IsNoReply(taken.value, taken.reply, kNoReplyGrams),
                                    taken.reply};
        if (!offset_) {
            offset_ = ElapsedOffset(prior_, reading.timestamp);
        }
        // The outputs first: once a reading shows, it is in the file. Their time counts
        // from the first reading of the file added to. A reading counts as logged once
        // every output has it; the first that fails stops the log.
        LoggedReading recorded = reading;
        recorded.elapsed += *offset_;
        bool kept = true;
        for (const std::unique_ptr<LogSink>& sink : sinks_) {
            if (const Outcome<> taken_in = sink->Take(recorded); !taken_in.Ok()) {
                error_ = taken_in.Reason();
                kept = false;
                break;
            }
        }
        if (kept) {
            tally_.Count(reading);
        }
        last_ = reading;
        SayNotices();
        for (const std::string& notice : notices_.After(reading.reply, reading.no_reply)) {
            SayAboveTheView(notice);
        }
        if (live_) {
            Redraw(now);
        } else if (!quiet_) {
            out_.Write(PlainLogLine(reading, unit_, raw_) + '\n');
        }
        return error_.empty() && out_.Error() == 0;
    }

    void Tick(milliseconds now) override {
        SayNotices();
        if (live_) {
            Redraw(now);
        }
    }

    // The first output whose status changes between readings: the MQTT one, if any.
    [[nodiscard]] int ChangeDescriptor() const override {
        for (const std::unique_ptr<LogSink>& sink : sinks_) {
            if (const int descriptor = sink->ChangeDescriptor(); descriptor >= 0) {
                return descriptor;
            }
        }
        return -1;
    }

    void Changed(milliseconds now) override {
        for (const std::unique_ptr<LogSink>& sink : sinks_) {
            sink->TakeChange();
        }
        Tick(now);
    }

    void Stopping(int /*signal_number*/) override {
        SayAboveTheView("stopping after the reading under way");
        if (live_) {
            Redraw(last_shown_);
        }
    }

    // What the outputs have to tell, each line above the view.
    void SayNotices() {
        for (const std::unique_ptr<LogSink>& sink : sinks_) {
            for (const std::string& notice : sink->TakeNotices()) {
                SayAboveTheView(notice);
                if (live_) {
                    Redraw(last_shown_);
                }
            }
        }
    }

    // Ends the view's line, so that what follows starts on a line of its own.
    void EndView() {
        if (live_) {
            out_.Write("\n");
        }
    }

    [[nodiscard]] const LogTally& Tally() const { return tally_; }
    [[nodiscard]] const std::string& Error() const { return error_; }

  private:
    // An explanation on standard error, on a line of its own: the view, on the same
    // terminal, is erased first and drawn again after it.
    void SayAboveTheView(std::string_view message) {
        if (live_) {
            out_.Write(kRedraw);
        }
        Explain(message);
    }

    void Redraw(milliseconds now) {
        last_shown_ = now;
        std::string line = LiveViewLine(now, tally_, last_ ? &*last_ : nullptr, unit_, raw_);
        for (const std::unique_ptr<LogSink>& sink : sinks_) {
            if (const std::string status = sink->ViewStatus(); !status.empty()) {
                line += "  " + status;
            }
        }
        out_.Write(std::string(kRedraw) + FitToColumns(line, ViewColumns()));
    }

    std::string unit_;
    StandardOutput& out_;
    ReadingNotices notices_;
    std::vector<std::unique_ptr<LogSink>>& sinks_;
    const CsvLogExtent& prior_;
    std::optional<milliseconds> offset_;  // from the first reading on
    bool live_;
    bool quiet_;
    bool raw_;
    LogTally tally_;
    std::optional<LoggedReading> last_;
    milliseconds last_shown_{0};
    std::string error_;
};

}  // namespace

Outcome<> CheckLogOutputs(const LogOptions& options, const std::string& library) {
    std::vector<NamedFile> outputs;
    if (!options.csv_path.empty()) {
        outputs.push_back(NamedFile{"--csv", options.csv_path});
        outputs.push_back(NamedFile{"the runs file of --csv", CsvRunsPath(options.csv_path)});
    }
    if (!options.plot_path.empty()) {
        outputs.push_back(NamedFile{"--plot", options.plot_path});
    }
    const std::array<NamedFile, 1> inputs{NamedFile{"the library", library}};
    if (Outcome<> allowed = CheckOutputs(outputs, inputs, STDOUT_FILENO); !allowed.Ok()) {
        return allowed;
    }
    if (!options.csv_path.empty()) {
        const std::string& csv = options.csv_path;
        if (const std::optional<std::string> refused =
                OutputRefusal("the CSV file " + EscapedText(csv), csv, false)) {
            return Failure{*refused};
        }
        struct stat status {};
        if (!options.append && !options.force && lstat(csv.c_str(), &status) == 0) {
            return Failure{CsvFileExists(csv)};
        }
    }
    if (!options.plot_path.empty()) {
        if (const Outcome<PlotFile> plot = PlotFile::Check(options.plot_path, options.force);
            !plot.Ok()) {
            return Failure{plot.Reason()};
        }
    }
    return {};
}

int LogBalance(const FunctionDirectory& directory, const ReadingSetup& setup,
               const LogOptions& options, StandardOutput& out) {
    const Outcome<double (*)(int16_t)> ead = directory.Find<double(int16_t)>("EAD");
    if (!ead.Ok()) {
        return Fail(ead.Reason());
    }
    const Outcome<NamingFunction*> unit_name = directory.Find<NamingFunction>("NEAD");
    if (!unit_name.Ok()) {
        return Fail(unit_name.Reason());
    }
    Outcome<std::unique_ptr<ReadingWorker>> worker =
        ReadingWorker::Make([ead = *ead, trace = setup.trace] {
            const double value = ead(kBalanceChannel);
            return LibraryReading{value, ReplyOf(trace)};
        });
    if (!worker.Ok()) {
        return Fail(worker.Reason());
    }
    PortWatch port(directory, setup.device_given);
    // The broker before the files: a refused login or certificate ends the start before
    // any file is made, so that the next try needs no --force.
    std::unique_ptr<LogSink> mqtt_sink;
    if (options.mqtt.url) {
        const ReadingSource source{std::filesystem::path(setup.library).stem().string(),
                                   port.AtStart().device_path};
        Outcome<std::unique_ptr<LogSink>> mqtt = OpenMqttSink(options.mqtt, source, !options.quiet);
        if (!mqtt.Ok()) {
            return Fail(mqtt.Reason());
        }
        mqtt_sink = std::move(*mqtt);
    }
    // The page's port too: one in use ends the start before any file is made.
    std::unique_ptr<HttpSink> http_sink;
    if (options.http) {
        Outcome<std::unique_ptr<HttpSink>> http = HttpSink::Open(
            *options.http,
            ReadingSource{std::filesystem::path(setup.library).stem().string(),
                          port.AtStart().device_path},
            LiveInfo{port.PlotSubject(setup.library), TextOf((*unit_name)(kBalanceChannel))});
        if (!http.Ok()) {
            return Fail(http.Reason());
        }
        http_sink = std::move(*http);
    }
    CsvLogExtent prior;
    Outcome<std::vector<std::unique_ptr<LogSink>>> opened =
        OpenSinks(options, port.PlotSubject(setup.library), prior);
    if (!opened.Ok()) {
        return Fail(opened.Reason());
    }
    std::vector<std::unique_ptr<LogSink>>& sinks = *opened;
    if (mqtt_sink) {
        sinks.push_back(std::move(mqtt_sink));
    }
    if (http_sink) {
        sinks.push_back(std::move(http_sink));
    }
    port.ExplainAtStart(FormatGrams(kNoReplyGrams));
    if (out.IsTerminal() && !options.quiet) {
        out.Write(port.HeaderLine(setup.library) + '\n');
    }
    LogRecorder recorder(options, TextOf((*unit_name)(kBalanceChannel)), out, sinks, prior, port);

    const StopSignals signals;
    const Schedule schedule{options.interval, options.count, options.duration};
    const ReadingRun run = RunReadings(schedule, signals, **worker, recorder);
    recorder.EndView();

    bool failed = !recorder.Error().empty();
    if (failed) {
        Explain(recorder.Error() + "; logging stopped");
    }
    std::vector<std::string> summaries;
    bool all_delivered = true;
    // A signal while an output still waits for its peer ends the wait, and acqhost with it.
    int late_signal = 0;
    const StopAsked stop_asked = [&signals, &late_signal] {
        if (late_signal == 0) {
            late_signal = signals.Take();
        }
        return late_signal != 0;
    };
    for (const std::unique_ptr<LogSink>& sink : sinks) {
        if (const Outcome<> finished = sink->Finish(stop_asked); !finished.Ok()) {
            Explain(finished.Reason());
            failed = true;
        } else {
            summaries.push_back(sink->Summary());
            all_delivered = all_delivered && sink->AllDelivered();
        }
    }
    Explain(LogSummary(recorder.Tally(), run.span, setup.traced) +
            (run.stop_signal != 0 ? ", stopped by " + StopSignalName(run.stop_signal) : ""));
    // Every output's outcome, the failed log's too: what reached the broker is not hidden
    // behind a full disk.
    for (const std::string& summary : summaries) {
        Explain(summary);
    }
    if (failed) {
        return kExitFailure;
    }
    const LogTally& tally = recorder.Tally();
    const int status =
        StatusOfReadings(run.stop_signal != 0 ? run.stop_signal : late_signal,
                         !options.count && !options.duration, tally.readings - tally.no_reply);
    return status == kExitOk && !all_delivered ? kExitNotDelivered : status;
}

}  // namespace pesecom::acqhost
