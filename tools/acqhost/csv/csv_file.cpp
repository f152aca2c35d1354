/*
 * Creates, extends or replaces a log's CSV file and keeps it made of whole rows. Open either reads
 * the old rows through ReadCsvLog or writes a header; Append then adds rows, and Close ends the
 * file. The descriptor's offset and whole_size_ must stay equal between calls, since a row goes to
 * the current offset and a failed one is cut back to whole_size_.
 */
#include "tools/acqhost/csv/csv_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "tools/acqhost/basics/output_file.h"
#include "tools/acqhost/basics/text_escape.h"
#include "tools/acqhost/csv/csv_log.h"
#include "tools/acqhost/readings/reading_output.h"

namespace pesecom::acqhost {

namespace {

Failure CannotWrite(const std::string& path, int error) {
    return SystemFailure("cannot write the CSV file " + EscapedText(path), error);
}

// Writes all of `text` at the end of what has been written; the errno of a failure.
int WriteAll(int fd, std::string_view text) {
    // write may take only part of the text, so the loop goes on with the rest.
    while (!text.empty()) {
        const ssize_t written = write(fd, text.data(), text.size());
        if (written > 0) {
            text.remove_prefix(static_cast<std::size_t>(written));
        } else if (written == 0) {
            // Nothing taken from a non-empty text counts as a full disk; trying again could loop
            // forever.
            return ENOSPC;
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

std::string Named(const std::string& path) {
    return "the CSV file " + EscapedText(path);
}

}  // namespace

Outcome<int> OpenCsvToRead(const std::string& path) {
    return OpenInputFile(Named(path), path);
}

std::string CsvFileExists(const std::string& path) {
    return Named(path) + " already exists: --append adds to it, --force replaces it";
}

Outcome<CsvFile> CsvFile::Open(const std::string& path, ExistingCsv existing,
                               std::span<const CsvRun> runs, const EachCsvReading& each,
                               CsvLogExtent& prior) {
    // Replacing truncates only once the file is known to be a regular one.
    int flags = O_CREAT;
    switch (existing) {
        case ExistingCsv::Refuse:
            flags |= O_WRONLY | O_EXCL;
            break;
        case ExistingCsv::Append:
            flags |= O_RDWR;
            break;
        case ExistingCsv::Replace:
            flags |= O_WRONLY;
            break;
    }
    struct stat before {};
    // lstat does not follow links, so a dangling one counts as existing and Discard leaves it
    // alone.
    const bool existed = lstat(path.c_str(), &before) == 0;
    const Outcome<int> fd = OpenOutputFile(Named(path), path, flags, CsvFileExists(path));
    if (!fd.Ok()) {
        return Failure{fd.Reason()};
    }
    CsvFile file(path, *fd, !existed);
    if (existing == ExistingCsv::Replace && ftruncate(*fd, 0) != 0) {
        return CannotWrite(path, errno);
    }
    struct stat status {};
    // An empty file falls through and gets a header, like a new one. Otherwise, reading to the end
    // also leaves the offset where the first new row belongs.
    if (existing == ExistingCsv::Append && fstat(*fd, &status) == 0 && status.st_size > 0) {
        Outcome<CsvLogExtent> read =
            ReadCsvLog(*fd, path, "cannot add to " + Named(path), runs, each);
        if (!read.Ok()) {
            return Failure{read.Reason()};
        }
        if (read->decigrams) {
            return Failure{"cannot add to " + Named(path) +
                           ": its rows are in decigrams, not grams"};
        }
        prior = *read;
        file.form_ = read->form;
        file.whole_size_ = read->size;
        return file;
    }
    if (Outcome<> written = file.Append(CsvHeader(false)); !written.Ok()) {
        // A file of this run's own: leave nothing behind that the next run refuses.
        file.Discard();
        return Failure{written.Reason()};
    }
    return file;
}

void CsvFile::Discard() {
    if (made_) {
        unlink(path_.c_str());
        made_ = false;
    }
}

CsvFile::CsvFile(std::string path, int fd, bool made)
    : path_(std::move(path)), fd_(fd), made_(made) {}

// The source gives up the descriptor and made_, so its destructor closes nothing and its Discard
// removes nothing.
CsvFile::CsvFile(CsvFile&& other) noexcept
    : path_(std::move(other.path_)),
      form_(other.form_),
      fd_(std::exchange(other.fd_, -1)),
      made_(std::exchange(other.made_, false)),
      whole_size_(other.whole_size_) {}

CsvFile::~CsvFile() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

Outcome<> CsvFile::Append(std::string_view row) {
    std::string line(row);
    line += '\n';
    const int error = WriteAll(fd_, line);
    // whole_size_ moves only once the line end is out. With 100 whole bytes and 12 bytes of a new
    // row written, the file is cut back to 100; ftruncate leaves the offset at 112, so without
    // lseek the next row would follow 12 zero bytes.
    if (error == 0) {
        whole_size_ += static_cast<int64_t>(line.size());
        return {};
    }
    // Whatever part of the row went out is taken back.
    const bool cut = ftruncate(fd_, whole_size_) == 0 && lseek(fd_, whole_size_, SEEK_SET) >= 0;
    return Failure{CannotWrite(path_, error).reason +
                   (cut ? "; it ends with its last whole row" : "; its last row may be cut short")};
}

Outcome<> CsvFile::Close() {
    // EINVAL and EROFS mean that the file cannot be synced, which is not taken as a failed write.
    // errno is kept because close may change it.
    const bool synced = fsync(fd_) == 0 || errno == EINVAL || errno == EROFS;
    const int sync_error = errno;
    // fd_ is given up first, so the destructor does not close the same number again, even when
    // close fails.
    const int fd = std::exchange(fd_, -1);
    if (close(fd) != 0) {
        return CannotWrite(path_, errno);
    }
    if (!synced) {
        return CannotWrite(path_, sync_error);
    }
    return {};
}

}  // namespace pesecom::acqhost
