#include "tools/acqhost/log_sinks.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "tools/acqhost/plot_layout.h"
#include "tools/acqhost/reading_output.h"
#include "tools/acqhost/svg_plot.h"

namespace pesecom::acqhost {

namespace {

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

class CsvSink : public LogSink {
  public:
    CsvSink(std::string path, File file) : path_(std::move(path)), file_(std::move(file)) {}

    std::optional<std::string> Take(const LoggedReading& reading) override {
        if (!WriteLine(file_.get(), LogCsvRow(reading))) {
            return "cannot write the CSV file " + path_ + ": " + SystemError(errno);
        }
        return std::nullopt;
    }

    std::optional<std::string> Finish() override {
        if (!Close(std::move(file_))) {
            return "cannot write the CSV file " + path_;
        }
        return std::nullopt;
    }

    [[nodiscard]] std::string Summary() const override { return "CSV in " + path_; }

  private:
    std::string path_;
    File file_;
};

class PlotSink : public LogSink {
  public:
    PlotSink(std::string path, File file) : path_(std::move(path)), file_(std::move(file)) {}

    std::optional<std::string> Take(const LoggedReading& reading) override {
        series_.push_back(reading);
        return std::nullopt;
    }

    std::optional<std::string> Finish() override {
        const std::string title = "Balance log, first reading " +
                                  (series_.empty() ? std::string("-") : series_.front().timestamp);
        std::optional<std::string> error = WriteSvgPlot(LayOutPlot(series_, title), file_.get());
        if (!Close(std::move(file_)) && !error) {
            error = "cannot write the plot " + path_;
        }
        return error;
    }

    [[nodiscard]] std::string Summary() const override { return "plot in " + path_; }

  private:
    std::string path_;
    File file_;
    std::vector<LoggedReading> series_;
};

}  // namespace

Outcome<std::unique_ptr<LogSink>> OpenCsvSink(const std::string& path) {
    std::string error;
    File file = OpenForWriting(path, "CSV file", error);
    if (!file) {
        return Failure{error};
    }
    if (!WriteLine(file.get(), CsvHeader(false))) {
        return Failure{"cannot write the CSV file " + path + ": " + SystemError(errno)};
    }
    return std::unique_ptr<LogSink>(std::make_unique<CsvSink>(path, std::move(file)));
}

Outcome<std::unique_ptr<LogSink>> OpenPlotSink(const std::string& path) {
    std::string error;
    File file = OpenForWriting(path, "plot", error);
    if (!file) {
        return Failure{error};
    }
    return std::unique_ptr<LogSink>(std::make_unique<PlotSink>(path, std::move(file)));
}

}  // namespace pesecom::acqhost
