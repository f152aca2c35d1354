#include "tools/acqhost/plot/plot_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "tools/acqhost/basics/text_escape.h"
#include "tools/acqhost/plot/svg_plot.h"

namespace pesecom::acqhost {

namespace {

namespace fs = std::filesystem;

std::string CannotWrite(const std::string& path, const std::string& reason) {
    return "cannot write the plot " + EscapedText(path) + ": " + reason;
}

// The permissions a new file gets here: 0666 less the umask.
mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666) & ~mask;
}

}  // namespace

Outcome<PlotFile> PlotFile::Prepare(const std::string& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    const fs::path target = error ? fs::path() : fs::weakly_canonical(absolute, error);
    if (error) {
        return Failure{CannotWrite(path, error.message())};
    }
    mode_t mode = NewFileMode();
    struct stat status {};
    if (stat(target.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode)) {
            return Failure{"the plot " + EscapedText(path) +
                           " is not a regular file: give the path of an SVG file"};
        }
        mode = status.st_mode & static_cast<mode_t>(07777);
    }
    std::string temporary =
        (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        return Failure{CannotWrite(path, std::strerror(errno))};
    }
    static_cast<void>(fchmod(fd, mode));
    return PlotFile(path, target.string(), std::move(temporary), fd);
}

PlotFile::PlotFile(std::string path, std::string target, std::string temporary, int fd)
    : path_(std::move(path)),
      target_(std::move(target)),
      temporary_(std::move(temporary)),
      fd_(fd) {}

PlotFile::PlotFile(PlotFile&& other) noexcept
    : path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, std::string())),
      fd_(std::exchange(other.fd_, -1)) {}

PlotFile::~PlotFile() {
    if (fd_ >= 0) {
        close(fd_);
    }
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
    }
}

Outcome<> PlotFile::Write(const PlotLayout& layout) {
    std::FILE* file = fdopen(std::exchange(fd_, -1), "w");
    if (file == nullptr) {
        return Failure{CannotWrite(path_, std::strerror(errno))};
    }
    Outcome<> written = WriteSvgPlot(layout, file);
    if (written.Ok() && (std::fflush(file) != 0 || fsync(fileno(file)) != 0)) {
        written = Failure{std::strerror(errno)};
    }
    if (std::fclose(file) != 0 && written.Ok()) {
        written = Failure{std::strerror(errno)};
    }
    if (written.Ok() && rename(temporary_.c_str(), target_.c_str()) != 0) {
        written = Failure{std::strerror(errno)};
    }
    if (!written.Ok()) {
        return Failure{CannotWrite(path_, written.Reason())};
    }
    temporary_.clear();
    return {};
}

}  // namespace pesecom::acqhost
