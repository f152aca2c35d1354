/*
 * Opens the CSV output of a log as a LogSink. OpenCsvSink reads the old runs, opens the CSV file,
 * records the new run beside it and only then moves the file into a CsvSink, which appends a row
 * per reading and closes it in Finish.
 */
#include "tools/acqhost/csv/csv_sink.h"

#include <utility>
#include <vector>

#include "tools/acqhost/basics/standard_error.h"
#include "tools/acqhost/basics/text_escape.h"
#include "tools/acqhost/csv/csv_runs.h"

namespace pesecom::acqhost {

namespace {

class CsvSink : public LogSink {
  public:
    explicit CsvSink(CsvFile file) : file_(std::move(file)) {}

    Outcome<> Take(const LoggedReading& reading) override {
        // Rows take the form the file already has, so that added ones match its header.
        return file_.Append(LogCsvRow(reading, file_.Form()));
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
                                              const std::string& subject,
                                              const EachCsvReading& each, CsvLogExtent& prior) {
    // Read first: a runs file that is not acqhost's is refused before the CSV file is
    // touched.
    Outcome<std::vector<CsvRun>> runs = ReadCsvRuns(path);
    if (!runs.Ok()) {
        return Failure{runs.Reason()};
    }
    Outcome<CsvFile> file = CsvFile::Open(path, existing, *runs, each, prior);
    if (!file.Ok()) {
        return Failure{file.Reason()};
    }
    // Old runs are kept only while their rows are. After 3 rows the new run starts at row 4. Open
    // sets `prior` only when it adds to a file with content, so the caller must pass it in empty.
    if (existing != ExistingCsv::Append || prior.rows == 0) {
        (*runs).clear();
    }
    (*runs).push_back(CsvRun{prior.rows + 1, subject});
    // The run is recorded before any reading is written; if that fails, only a CSV file made here
    // is removed.
    if (const Outcome<> written = WriteCsvRuns(path, *runs); !written.Ok()) {
        (*file).Discard();
        return Failure{written.Reason()};
    }
    if (file->Form() == CsvForm::WithoutReplies) {
        Explain("the CSV file " + EscapedText(path) +
                " has the four columns of an earlier acqhost: the rows added to it have no reply "
                "or status, and a reading that is no mass in grams leaves grams empty");
    }
    return std::unique_ptr<LogSink>(std::make_unique<CsvSink>(std::move(*file)));
}

}  // namespace pesecom::acqhost
