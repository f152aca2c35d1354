// The files a command is about to write, checked against the files it must not touch:
// writing over a library that is loaded, over the CSV file a plot is drawn from, over
// another output or over the file standard output goes to destroys one of them.
#pragma once

#include <span>
#include <string>

#include "tools/acqhost/basics/outcome.h"

namespace pesecom::acqhost {

struct NamedFile {
    std::string role;  // how a message names it: "--csv", "the library"
    std::string path;
};

// Refuses the first output in `outputs` that is one of `inputs`, an output before it,
// or the file behind `standard_output`. Two names are one file when they are one
// device and inode, or, for a file that does not exist yet, one path once resolved.
Outcome<> CheckOutputs(std::span<const NamedFile> outputs, std::span<const NamedFile> inputs,
                       int standard_output);

}  // namespace pesecom::acqhost
