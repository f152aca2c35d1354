// The CSV file a log writes: created only when it does not exist, unless the user
// asked to add to it or to replace it; then one whole row per reading, or none. A row
// that cannot be written whole (a full disk) is cut back off, so that the file always
// ends with its last whole row.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tools/acqhost/basics/outcome.h"
#include "tools/acqhost/csv/csv_log.h"

namespace pesecom::acqhost {

// The CSV file at `path` open for reading, as an input: a regular file, or the reason.
Outcome<int> OpenCsvToRead(const std::string& path);

// Why a CSV file that already exists is refused, and what the user can do.
std::string CsvFileExists(const std::string& path);

// What to do with a CSV file that already exists.
enum class ExistingCsv : uint8_t { Refuse, Append, Replace };

class CsvFile {
  public:
    // Opens `path` (a regular file, never through a symbolic link, nor another user's in
    // a sticky folder) and writes the header unless the file it adds to has one; fails
    // before any reading, saying why. When adding to a file, its header must be one of
    // grams, in either form, and every row whole: its readings go to `each` as they are
    // read, with the starts of its `runs`, `prior` receives what it held, and the rows
    // added take the file's form.
    static Outcome<CsvFile> Open(const std::string& path, ExistingCsv existing,
                                 std::span<const CsvRun> runs, const EachCsvReading& each,
                                 CsvLogExtent& prior);

    // Removes the file made by Open, when the log cannot start after all.
    void Discard();

    CsvFile(CsvFile&& other) noexcept;
    CsvFile& operator=(CsvFile&&) = delete;
    CsvFile(const CsvFile&) = delete;
    CsvFile& operator=(const CsvFile&) = delete;
    ~CsvFile();

    // Writes `row` and its line end.
    Outcome<> Append(std::string_view row);

    // Writes the file through to the disk and closes it.
    Outcome<> Close();

    [[nodiscard]] const std::string& Path() const { return path_; }
    [[nodiscard]] CsvForm Form() const { return form_; }

  private:
    CsvFile(std::string path, int fd, bool made);

    std::string path_;
    CsvForm form_ = CsvForm::WithReplies;
    int fd_ = -1;
    bool made_ = false;       // the file did not exist before Open
    int64_t whole_size_ = 0;  // the end of the last whole row
};

}  // namespace pesecom::acqhost
