#include "tools/acqhost/plot/plot_sink.h"

#include <string_view>
#include <utility>

#include "tools/acqhost/basics/text_escape.h"
#include "tools/acqhost/plot/plot_file.h"
#include "tools/acqhost/plot/plot_layout.h"

namespace pesecom::acqhost {

namespace {

class PlotSink : public LogSink {
  public:
    PlotSink(PlotFile file, std::vector<LoggedReading> series, std::string subject)
        : file_(std::move(file)), series_(std::move(series)), subject_(std::move(subject)) {}

    Outcome<> Take(const LoggedReading& reading) override {
        series_.push_back(reading);
        return {};
    }

    Outcome<> Finish(const StopAsked& /*stop_asked*/) override {
        return file_.Write(LayOutPlot(
            series_,
            PlotTitle(subject_, series_.empty() ? std::string_view()
                                                : std::string_view(series_.front().timestamp))));
    }

    [[nodiscard]] std::string Summary() const override {
        return "plot in " + EscapedText(file_.Path());
    }

  private:
    PlotFile file_;
    std::vector<LoggedReading> series_;
    std::string subject_;
};

}  // namespace

Outcome<std::unique_ptr<LogSink>> OpenPlotSink(const std::string& path,
                                               const std::vector<LoggedReading>& prior,
                                               const std::string& subject) {
    Outcome<PlotFile> file = PlotFile::Prepare(path);
    if (!file.Ok()) {
        return Failure{file.Reason()};
    }
    return std::unique_ptr<LogSink>(std::make_unique<PlotSink>(std::move(*file), prior, subject));
}

}  // namespace pesecom::acqhost
