#include "tools/acqhost/plot/plot_file.h"

#include <optional>
#include <utility>

#include "tools/acqhost/basics/text_escape.h"

namespace pesecom::acqhost {

std::string PlotFileExists(const std::string& path) {
    return "the plot " + EscapedText(path) + " already exists: --force replaces it";
}

Outcome<PlotFile> PlotFile::Check(const std::string& path, bool replace) {
    const std::optional<PlotFormat> format = PlotFormatOf(path);
    if (!format) {
        return Failure{UnknownPlotFormat(path)};
    }
    Outcome<WholeFile> file =
        WholeFile::Check("the plot " + EscapedText(path), path, replace, PlotFileExists(path));
    if (!file.Ok()) {
        return Failure{file.Reason()};
    }
    return PlotFile(std::move(*file), *format);
}

Outcome<> PlotFile::Write(const PlotLayout& layout) const {
    return file_.Write(
        [this, &layout](std::FILE* file) { return WritePlot(layout, format_, file); });
}

}  // namespace pesecom::acqhost
