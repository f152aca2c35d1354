// Where acqhost finds the library named on its command line. A name with a folder is a
// path and stands as given; a bare name (pesecom1, or pesecom1.so) is looked for in the
// installed library folder, then beside acqhost, so that the same command works for
// an installed acqhost and for one in a build tree.
#pragma once

#include <string>
#include <string_view>

#include "tools/acqhost/basics/outcome.h"

namespace pesecom::acqhost {

// The path to load; the failure names the folders looked in.
Outcome<std::string> FindLibrary(const std::string& name);

// The installed library folder as a path from the folder acqhost is installed in, such as
// "../lib/x86_64-linux-gnu/pesecom".
std::string_view LibraryFolderFromProgram();

}  // namespace pesecom::acqhost
