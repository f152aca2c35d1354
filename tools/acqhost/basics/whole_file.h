// A file written whole or not at all: drawn into a temporary file made in the folder of
// the path as given, written through to the disk, then renamed over that path. A kill,
// a hang-up or a full disk leaves the file that was there before, or none, never a part
// of one; a symbolic link at the path is replaced, never what it leads to.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "tools/acqhost/basics/outcome.h"

namespace pesecom::acqhost {

// Fills the open temporary file; the failure says only why, for the caller to name the
// file.
using FillFile = std::function<Outcome<>(std::FILE*)>;

class WholeFile {
  public:
    // Checks now, before anything is written, that the path may be written (as
    // OutputRefusal has it, a link at it to be replaced) and that its folder takes a new
    // file; unless `replace`, a file at the path is refused with `exists`. Makes no file.
    static Outcome<WholeFile> Check(std::string named, std::string path, bool replace,
                                    std::string exists);

    // Makes the temporary file, fills it, and puts it in the path's place, with the mode
    // of the file it replaces. Unless `replace`, a file that has come to the path since
    // the check is kept, and the write refused with `exists`. The failure names the
    // file: "cannot write the plot mass.svg: No space left on device".
    [[nodiscard]] Outcome<> Write(const FillFile& fill) const;

    [[nodiscard]] const std::string& Path() const { return path_; }

  private:
    WholeFile(std::string named, std::string path, bool replace, std::string exists);

    std::string named_;
    std::string path_;
    bool replace_;
    std::string exists_;
};

}  // namespace pesecom::acqhost
