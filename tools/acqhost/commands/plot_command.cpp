/*
 * Draws a plot from readings already logged, settling the refusals before the work. The paths are
 * compared first, then the plot file is checked, and only then is the CSV file opened and fed row
 * by row into one series. Layout and writing come last, so a log that cannot be read never reaches
 * the writing step.
 */
#include "tools/acqhost/commands/plot_command.h"

#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/acqhost/basics/standard_error.h"
#include "tools/acqhost/basics/text_escape.h"
#include "tools/acqhost/command_line/exit_status.h"
#include "tools/acqhost/commands/command_support.h"
#include "tools/acqhost/commands/output_checks.h"
#include "tools/acqhost/csv/csv_file.h"
#include "tools/acqhost/csv/csv_log.h"
#include "tools/acqhost/csv/csv_runs.h"
#include "tools/acqhost/plot/plot_file.h"
#include "tools/acqhost/plot/plot_layout.h"
#include "tools/acqhost/plot/plot_series.h"

namespace pesecom::acqhost {

namespace {

namespace fs = std::filesystem;

// The runs kept beside the CSV file; a runs file that cannot be read is said, and the
// plot titled with the CSV file's name instead.
std::vector<CsvRun> RunsOf(const std::string& csv) {
    Outcome<std::vector<CsvRun>> runs = ReadCsvRuns(csv);
    if (!runs.Ok()) {
        Explain(runs.Reason() + "; the plot is titled with the CSV file's name");
        return {};
    }
    return *runs;
}

}  // namespace

int PlotLog(const PlotOptions& options) {
    const std::string& csv = options.csv_path;
    // balance.csv gives balance.svg in the same folder. A CSV file itself named balance.svg gives
    // its own path, which the check below refuses.
    const std::string plot_path = options.plot_path.empty()
                                      ? fs::path(csv).replace_extension(".svg").string()
                                      : options.plot_path;
    const std::array<NamedFile, 1> outputs{NamedFile{"the plot", plot_path}};
    const std::array<NamedFile, 2> inputs{NamedFile{"the CSV file", csv},
                                          NamedFile{"the CSV file's runs file", CsvRunsPath(csv)}};
    if (const Outcome<> allowed = CheckOutputs(outputs, inputs, STDOUT_FILENO); !allowed.Ok()) {
        return Fail(allowed.Reason());
    }
    const Outcome<PlotFile> plot = PlotFile::Check(plot_path, options.force);
    if (!plot.Ok()) {
        return Fail(plot.Reason());
    }
    const std::vector<CsvRun> runs = RunsOf(csv);
    const Outcome<int> fd = OpenCsvToRead(csv);
    if (!fd.Ok()) {
        return Fail(fd.Reason());
    }
    PlotSeries series;
    const Outcome<CsvLogExtent> log =
        ReadCsvLog(*fd, csv, "cannot plot " + EscapedText(csv), runs,
                   [&series](const LoggedReading& reading, bool starts_run) {
                       // The break comes before the reading is added, so the first reading of a
                       // run opens a new line and is not joined to the last one of the run before.
                       if (starts_run) {
                           series.BreakLine();
                       }
                       series.Add(reading);
                   });
    // Closed before the result is looked at, so that the failure return below does not leak the
    // descriptor.
    close(*fd);
    if (!log.Ok()) {
        return Fail(log.Reason());
    }
    // When the file holds several runs, the title takes the subject of the last one.
    const std::string subject =
        runs.empty() ? EscapedText(fs::path(csv).filename().string()) : runs.back().subject;
    if (const Outcome<> written =
            (*plot).Write(LayOutPlot(series, PlotTitle(subject, series.FirstTimestamp())));
        !written.Ok()) {
        return Fail(written.Reason());
    }
    Explain("plot in " + EscapedText(plot_path));
    return kExitOk;
}

}  // namespace pesecom::acqhost
