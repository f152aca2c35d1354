#include "tools/acqhost/csv/csv_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "tools/acqhost/basics/text_escape.h"
#include "tools/acqhost/csv/csv_log.h"
#include "tools/acqhost/readings/reading_output.h"

namespace pesecom::acqhost {

namespace {

Failure CannotWrite(const std::string& path, int error) {
    return SystemFailure("cannot write the CSV file " + EscapedText(path), error);
}

Failure CannotRead(const std::string& path, int error) {
    return SystemFailure("cannot read the CSV file " + EscapedText(path), error);
}

// Writes all of `text` at the end of what has been written; the errno of a failure.
int WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = write(fd, text.data(), text.size());
        if (written > 0) {
            text.remove_prefix(static_cast<std::size_t>(written));
        } else if (written == 0) {
            return ENOSPC;
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

// The whole content of the open file.
Outcome<std::string> ReadContent(int fd, const std::string& path) {
    std::string content;
    char chunk[4096];
    while (true) {
        const ssize_t got = read(fd, chunk, sizeof(chunk));
        if (got > 0) {
            content.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0) {
            return content;
        } else if (errno != EINTR) {
            return CannotRead(path, errno);
        }
    }
}

}  // namespace

Outcome<std::string> ReadCsvFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return CannotRead(path, errno);
    }
    Outcome<std::string> content = ReadContent(fd, path);
    close(fd);
    return content;
}

std::string CsvFileExists(const std::string& path) {
    return "the CSV file " + EscapedText(path) +
           " already exists: --append adds to it, --force replaces it";
}

Outcome<CsvFile> CsvFile::Open(const std::string& path, ExistingCsv existing,
                               std::vector<LoggedReading>& prior) {
    int flags = O_CLOEXEC | O_CREAT;
    switch (existing) {
        case ExistingCsv::Refuse:
            flags |= O_WRONLY | O_EXCL;
            break;
        case ExistingCsv::Append:
            flags |= O_RDWR;
            break;
        case ExistingCsv::Replace:
            flags |= O_WRONLY | O_TRUNC;
            break;
    }
    const int fd = open(path.c_str(), flags, 0666);
    if (fd < 0) {
        if (errno == EEXIST) {
            return Failure{CsvFileExists(path)};
        }
        return CannotWrite(path, errno);
    }
    CsvFile file(path, fd, 0);
    if (existing == ExistingCsv::Append) {
        const Outcome<std::string> content = ReadContent(fd, path);
        if (!content.Ok()) {
            return Failure{content.Reason()};
        }
        if (!content->empty()) {
            const Outcome<CsvLog> log = ParseCsvLog(*content);
            if (!log.Ok() || log->decigrams) {
                const std::string reason =
                    log.Ok() ? "its rows are in decigrams, not grams" : log.Reason();
                return Failure{"cannot add to the CSV file " + EscapedText(path) + ": " + reason};
            }
            prior = log->readings;
            file.form_ = log->form;
            file.whole_size_ = static_cast<int64_t>(content->size());
            return file;
        }
    }
    if (Outcome<> written = file.Append(CsvHeader(false)); !written.Ok()) {
        if (existing == ExistingCsv::Refuse) {
            // The file is this run's own: leave nothing behind that the next run refuses.
            unlink(path.c_str());
        }
        return Failure{written.Reason()};
    }
    return file;
}

CsvFile::CsvFile(std::string path, int fd, int64_t size)
    : path_(std::move(path)), fd_(fd), whole_size_(size) {}

CsvFile::CsvFile(CsvFile&& other) noexcept
    : path_(std::move(other.path_)),
      form_(other.form_),
      fd_(std::exchange(other.fd_, -1)),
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
    const bool synced = fsync(fd_) == 0 || errno == EINVAL || errno == EROFS;
    const int sync_error = errno;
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
