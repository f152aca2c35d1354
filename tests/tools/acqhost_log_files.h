// What the end-to-end tests read back from acqhost: its output as lines, and the CSV
// file and plot of a log, checked as they are read.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/acqhost/log/log_output.h"
#include "tools/acqhost/readings/reading_output.h"

namespace pesecom::test {

std::vector<std::string> Lines(const std::string& text);

// A small file system of its own (a tmpfs of `size`, such as "16k"), mounted for the
// test and unmounted after it: a disk to fill. Mounting takes root.
class SmallDisk {
  public:
    SmallDisk(const std::filesystem::path& at, const std::string& size);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    [[nodiscard]] bool Mounted() const { return mounted_; }
    [[nodiscard]] const std::string& Error() const { return error_; }

  private:
    std::filesystem::path at_;
    bool mounted_ = false;
    std::string error_;
};

std::string ReadAll(const std::filesystem::path& path);

// A log's CSV file read back into the readings it holds, its replies and statuses
// included, the file of the form `form`. Fails the test on a row that is not whole and
// well formed, or whose grams and no_reply do not fit its status.
std::vector<acqhost::LoggedReading> ReadCsvLog(
    const std::filesystem::path& path, acqhost::CsvForm form = acqhost::CsvForm::WithReplies);

// Checks that the SVG plot at `path` draws exactly these readings, each run of
// `runs_at` (the index of its first reading) on a line of its own.
void ExpectPlotOf(const std::filesystem::path& path,
                  const std::vector<acqhost::LoggedReading>& readings,
                  const std::vector<std::size_t>& runs_at = {});

}  // namespace pesecom::test
