// acqhost plot [--force] CSV [PLOT]: the plot of a log drawn again from its CSV file.
#pragma once

#include "tools/acqhost/command_line/host_options.h"

namespace pesecom::acqhost {

// Reads the CSV file (the form read and log write) a row at a time and draws its plot
// as log does, titled from the runs file beside it when there is one; says where on
// standard error. A PLOT that is the CSV file, its runs file or standard output's file
// is refused, and so is one that exists, unless `force`.
int PlotLog(const PlotOptions& options);

}  // namespace pesecom::acqhost
