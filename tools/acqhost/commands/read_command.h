// acqhost LIBRARY read: readings of the balance, as lines with their unit or as CSV.
#pragma once

#include "tools/acqhost/basics/standard_output.h"
#include "tools/acqhost/command_line/host_options.h"
#include "tools/acqhost/commands/command_support.h"
#include "tools/acqhost/library/function_directory.h"

namespace pesecom::acqhost {

// Reads through EAD (grams) or EA (decigrams) and prints each reading to `out` as it
// comes, after a line naming the library, its port and device when `out` is a
// terminal; stops early when `out` fails.
int ReadBalance(const FunctionDirectory& directory, const ReadingSetup& setup,
                const ReadOptions& options, StandardOutput& out);

}  // namespace pesecom::acqhost
