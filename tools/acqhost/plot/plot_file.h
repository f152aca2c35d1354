// A plot written whole or not at all: drawn into a temporary file beside its target,
// written through to the disk, then renamed over the target. A kill, a hang-up or a
// full disk leaves the plot that was there before, or none, never a part of one.
#pragma once

#include <string>

#include "tools/acqhost/basics/outcome.h"
#include "tools/acqhost/plot/plot_layout.h"

namespace pesecom::acqhost {

class PlotFile {
  public:
    // Makes the temporary file now, so that a folder that cannot be written fails
    // before any reading. A target that exists must be a regular file; a symbolic link
    // is followed, and the file it leads to replaced.
    static Outcome<PlotFile> Prepare(const std::string& path);

    PlotFile(PlotFile&& other) noexcept;
    PlotFile& operator=(PlotFile&&) = delete;
    PlotFile(const PlotFile&) = delete;
    PlotFile& operator=(const PlotFile&) = delete;
    // Removes the temporary file when the plot was never written.
    ~PlotFile();

    // Draws `layout` and puts it in the target's place; the failure names the target.
    Outcome<> Write(const PlotLayout& layout);

    [[nodiscard]] const std::string& Path() const { return path_; }

  private:
    PlotFile(std::string path, std::string target, std::string temporary, int fd);

    std::string path_;       // as the user named it
    std::string target_;     // what it leads to
    std::string temporary_;  // empty once renamed or removed
    int fd_ = -1;
};

}  // namespace pesecom::acqhost
