#include "tools/acqhost/commands/plot_command.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/acqhost/basics/standard_error.h"
#include "tools/acqhost/basics/text_escape.h"
#include "tools/acqhost/command_line/exit_status.h"
#include "tools/acqhost/commands/command_support.h"
#include "tools/acqhost/commands/output_checks.h"
#include "tools/acqhost/csv/csv_file.h"
#include "tools/acqhost/csv/csv_log.h"
#include "tools/acqhost/plot/plot_file.h"
#include "tools/acqhost/plot/plot_layout.h"

namespace pesecom::acqhost {

namespace {

namespace fs = std::filesystem;

constexpr double kDecigramsPerGram = 10.0;

}  // namespace

int PlotLog(const PlotOptions& options) {
    const std::string& csv = options.csv_path;
    const std::string svg = options.svg_path.empty()
                                ? fs::path(csv).replace_extension(".svg").string()
                                : options.svg_path;
    const std::array<NamedFile, 1> outputs{NamedFile{"SVG", svg}};
    const std::array<NamedFile, 1> inputs{NamedFile{"the CSV file", csv}};
    if (const Outcome<> allowed = CheckOutputs(outputs, inputs, STDOUT_FILENO); !allowed.Ok()) {
        return Fail(allowed.Reason());
    }
    const Outcome<std::string> text = ReadCsvFile(csv);
    if (!text.Ok()) {
        return Fail(text.Reason());
    }
    const Outcome<CsvLog> log = ParseCsvLog(*text);
    if (!log.Ok()) {
        return Fail("cannot plot " + EscapedText(csv) + ": " + log.Reason());
    }
    std::vector<LoggedReading> readings = log->readings;
    if (log->decigrams) {
        for (LoggedReading& reading : readings) {
            reading.grams = reading.no_reply ? reading.grams : reading.grams / kDecigramsPerGram;
        }
    }
    Outcome<PlotFile> plot = PlotFile::Prepare(svg);
    if (!plot.Ok()) {
        return Fail(plot.Reason());
    }
    const std::string title = PlotTitle(
        EscapedText(fs::path(csv).filename().string()),
        readings.empty() ? std::string_view() : std::string_view(readings.front().timestamp));
    if (const Outcome<> written = (*plot).Write(LayOutPlot(readings, title)); !written.Ok()) {
        return Fail(written.Reason());
    }
    Explain("plot in " + EscapedText(svg));
    return kExitOk;
}

}  // namespace pesecom::acqhost
