#include "tools/acqhost/csv/csv_sink.h"

#include <utility>

#include "tools/acqhost/basics/text_escape.h"

namespace pesecom::acqhost {

namespace {

class CsvSink : public LogSink {
  public:
    explicit CsvSink(CsvFile file) : file_(std::move(file)) {}

    Outcome<> Take(const LoggedReading& reading) override {
        return file_.Append(LogCsvRow(reading));
    }

    Outcome<> Finish(const StopAsked& /*stop_asked*/) override { return file_.Close(); }

    [[nodiscard]] std::string Summary() const override {
        return "CSV in " + EscapedText(file_.Path());
    }

  private:
    CsvFile file_;
};

}  // namespace

Outcome<std::unique_ptr<LogSink>> OpenCsvSink(const std::string& path, ExistingCsv existing,
                                              std::vector<LoggedReading>& prior) {
    Outcome<CsvFile> file = CsvFile::Open(path, existing, prior);
    if (!file.Ok()) {
        return Failure{file.Reason()};
    }
    return std::unique_ptr<LogSink>(std::make_unique<CsvSink>(std::move(*file)));
}

}  // namespace pesecom::acqhost
