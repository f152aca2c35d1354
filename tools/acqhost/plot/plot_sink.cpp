#include "tools/acqhost/plot/plot_sink.h"

#include <utility>

#include "tools/acqhost/basics/text_escape.h"
#include "tools/acqhost/plot/plot_layout.h"

namespace pesecom::acqhost {

namespace {

class PlotSink : public LogSink {
  public:
    PlotSink(PlotFile file, PlotSeries series, std::string subject)
        : file_(std::move(file)), series_(std::move(series)), subject_(std::move(subject)) {
        series_.BreakLine();
    }

    Outcome<> Take(const LoggedReading& reading) override {
        series_.Add(reading);
        return {};
    }

    Outcome<> Finish(const StopAsked& /*stop_asked*/) override {
        return file_.Write(LayOutPlot(series_, PlotTitle(subject_, series_.FirstTimestamp())));
    }

    [[nodiscard]] std::string Summary() const override {
        return "plot in " + EscapedText(file_.Path());
    }

  private:
    PlotFile file_;
    PlotSeries series_;
    std::string subject_;
};

}  // namespace

std::unique_ptr<LogSink> MakePlotSink(PlotFile file, PlotSeries prior, std::string subject) {
    return std::make_unique<PlotSink>(std::move(file), std::move(prior), std::move(subject));
}

}  // namespace pesecom::acqhost
