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

#include "tools/acqhost/basics/standard_error.h"
#include "tools/acqhost/command_line/exit_status.h"
#include "tools/acqhost/commands/command_support.h"
#include "tools/acqhost/commands/output_checks.h"
#include "tools/acqhost/csv/csv_log.h"
#include "tools/acqhost/csv/csv_sink.h"
#include "tools/acqhost/http/http_sink.h"
#include "tools/acqhost/library/windows1252.h"
#include "tools/acqhost/log/log_output.h"
#include "tools/acqhost/log/log_sinks.h"
#include "tools/acqhost/mqtt/mqtt_sink.h"
#include "tools/acqhost/plot/plot_sink.h"
#include "tools/acqhost/ports/port_watch.h"
#include "tools/acqhost/readings/reading_loop.h"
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

// Opens every output the options ask for, in order; the first that fails ends it.
// Adding to a CSV file puts its readings in `prior`.
Outcome<std::vector<std::unique_ptr<LogSink>>> OpenSinks(const LogOptions& options,
                                                         const std::string& plot_subject,
                                                         std::vector<LoggedReading>& prior) {
    std::vector<std::unique_ptr<LogSink>> sinks;
    if (!options.csv_path.empty()) {
        Outcome<std::unique_ptr<LogSink>> csv =
            OpenCsvSink(options.csv_path, ExistingCsvOf(options), prior);
        if (!csv.Ok()) {
            return Failure{csv.Reason()};
        }
        sinks.push_back(std::move(*csv));
    }
    if (!options.plot_path.empty()) {
        Outcome<std::unique_ptr<LogSink>> plot =
            OpenPlotSink(options.plot_path, prior, plot_subject);
        if (!plot.Ok()) {
            return Failure{plot.Reason()};
        }
        sinks.push_back(std::move(*plot));
    }
    return sinks;
}

// The readings as they come: into every output, and onto the view or as lines.
class LogRecorder : public ReadingObserver {
  public:
    LogRecorder(const LogOptions& options, std::string unit, StandardOutput& out,
                std::vector<std::unique_ptr<LogSink>>& sinks,
                const std::vector<LoggedReading>& prior, PortWatch& port)
        : unit_(std::move(unit)),
          out_(out),
          port_(port),
          sinks_(sinks),
          prior_(prior),
          live_(!options.quiet && out.IsTerminal()),
          quiet_(options.quiet) {}

    bool Taken(const TakenReading& taken, milliseconds now) override {
        LoggedReading reading{taken.timestamp, taken.elapsed, taken.value,
                              taken.value == kNoReplyGrams};
        ++tally_.readings;
        tally_.no_reply += reading.no_reply ? 1 : 0;
        if (tally_.readings == 1) {
            offset_ = ElapsedOffset(prior_, reading.timestamp);
        }
        // The outputs first: once a reading shows, it is in the file. Their time counts
        // from the first reading of the file added to.
        LoggedReading recorded = reading;
        recorded.elapsed += offset_;
        for (const std::unique_ptr<LogSink>& sink : sinks_) {
            if (const Outcome<> kept = sink->Take(recorded); !kept.Ok()) {
                error_ = kept.Reason();
                break;
            }
        }
        last_ = reading;
        SayNotices();
        if (const std::optional<std::string> cause = port_.AfterReading(reading.no_reply)) {
            SayAboveTheView(*cause);
        }
        if (live_) {
            Redraw(now);
        } else if (!quiet_) {
            out_.Write(PlainLogLine(reading, unit_) + '\n');
        }
        return error_.empty() && out_.Error() == 0;
    }

    void Tick(milliseconds now) override {
        SayNotices();
        if (live_) {
            Redraw(now);
        }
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
        std::string line = LiveViewLine(now, tally_, last_ ? &*last_ : nullptr, unit_);
        for (const std::unique_ptr<LogSink>& sink : sinks_) {
            if (const std::string status = sink->ViewStatus(); !status.empty()) {
                line += "  " + status;
            }
        }
        out_.Write(std::string(kRedraw) + FitToColumns(line, ViewColumns()));
    }

    std::string unit_;
    StandardOutput& out_;
    PortWatch& port_;
    std::vector<std::unique_ptr<LogSink>>& sinks_;
    const std::vector<LoggedReading>& prior_;
    milliseconds offset_{0};
    bool live_;
    bool quiet_;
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
    }
    if (!options.plot_path.empty()) {
        outputs.push_back(NamedFile{"--plot", options.plot_path});
    }
    const std::array<NamedFile, 1> inputs{NamedFile{"the library", library}};
    if (Outcome<> allowed = CheckOutputs(outputs, inputs, STDOUT_FILENO); !allowed.Ok()) {
        return allowed;
    }
    struct stat status {};
    if (!options.csv_path.empty() && !options.append && !options.force &&
        stat(options.csv_path.c_str(), &status) == 0) {
        return Failure{CsvFileExists(options.csv_path)};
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
        ReadingWorker::Make([ead = *ead] { return ead(kBalanceChannel); });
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
    std::vector<LoggedReading> prior;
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
        http_sink->Begin(prior);
        sinks.push_back(std::move(http_sink));
    }
    port.ExplainAtStart(FormatGrams(kNoReplyGrams));
    if (out.IsTerminal() && !options.quiet) {
        out.Write(port.HeaderLine(setup.library) + '\n');
    }
    LogRecorder recorder(options, TextOf((*unit_name)(kBalanceChannel)), out, sinks, prior, port);

    const StopSignals signals;
    const Schedule schedule{options.interval, options.count, options.duration};
    const auto start = std::chrono::steady_clock::now();
    const ReadingRun run = RunReadings(schedule, signals, **worker, recorder);
    const auto took =
        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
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
    Explain(LogSummary(recorder.Tally(), took) +
            (run.stop_signal != 0 ? ", stopped by " + StopSignalName(run.stop_signal) : ""));
    if (failed) {
        return kExitFailure;
    }
    for (const std::string& summary : summaries) {
        Explain(summary);
    }
    const LogTally& tally = recorder.Tally();
    const int status =
        StatusOfReadings(run.stop_signal != 0 ? run.stop_signal : late_signal,
                         !options.count && !options.duration, tally.readings - tally.no_reply);
    return status == kExitOk && !all_delivered ? kExitNotDelivered : status;
}

}  // namespace pesecom::acqhost
