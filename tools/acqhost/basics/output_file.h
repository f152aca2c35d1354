// The files acqhost opens by a name the user gave, on a machine that others share: only
// regular files, so that a FIFO cannot hang it and a device or a folder cannot take a
// log; for an output, never through a symbolic link in the last component, and never
// over another user's file in a sticky folder such as /tmp, where anyone may plant one.
// `named` is how a message names the file, such as "the CSV file mass.csv".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tools/acqhost/basics/outcome.h"

namespace pesecom::acqhost {

// Why `path` may not be written as the output `named`, from what is at the path now;
// none when it may: nothing is there, or a regular file that is this user's or lies
// outside a sticky folder. A symbolic link is refused in a sticky folder; elsewhere it is
// refused unless `link_replaced`, for an output renamed over its path, which replaces
// the link itself and never what it leads to.
std::optional<std::string> OutputRefusal(const std::string& named, const std::string& path,
                                         bool link_replaced);

// Opens `path` for writing with `flags` (O_WRONLY or O_RDWR, with O_CREAT and O_EXCL as
// the caller needs), without following a symbolic link, without blocking on a FIFO, and
// refuses what OutputRefusal refuses, as the open file shows it. The descriptor blocks
// as usual once open. When the file exists and `flags` has O_EXCL, the failure is
// `exists`.
Outcome<int> OpenOutputFile(const std::string& named, const std::string& path, int flags,
                            std::string_view exists = {});

// Opens `path` for reading, through links; anything but a regular file is refused at
// once, without a wait on a FIFO's writer.
Outcome<int> OpenInputFile(const std::string& named, const std::string& path);

// The folder `path` lies in, as given: "." for a bare name.
std::string FolderOf(const std::string& path);

}  // namespace pesecom::acqhost
