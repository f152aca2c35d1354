// A plot's file, written whole or not at all (WholeFile): checked when the command
// starts, drawn when the plot is, in the format its extension names.
#pragma once

#include <string>

#include "tools/acqhost/basics/outcome.h"
#include "tools/acqhost/basics/whole_file.h"
#include "tools/acqhost/plot/plot_drawing.h"
#include "tools/acqhost/plot/plot_layout.h"

namespace pesecom::acqhost {

// Why a plot that already exists is refused, and what the user can do.
std::string PlotFileExists(const std::string& path);

class PlotFile {
  public:
    // Checks, before any reading, that `path` names a format acqhost draws, may be
    // written and lies in a folder that takes a new file; a file at `path` is refused
    // unless `replace`. Makes no file.
    static Outcome<PlotFile> Check(const std::string& path, bool replace);

    // Draws `layout` and puts it in the path's place; the failure names the plot.
    [[nodiscard]] Outcome<> Write(const PlotLayout& layout) const;

    [[nodiscard]] const std::string& Path() const { return file_.Path(); }

  private:
    PlotFile(WholeFile file, PlotFormat format) : file_(std::move(file)), format_(format) {}

    WholeFile file_;
    PlotFormat format_;
};

}  // namespace pesecom::acqhost
