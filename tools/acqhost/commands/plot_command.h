// acqhost plot CSV [SVG]: the plot of a log drawn again from its CSV file.
#pragma once

#include "tools/acqhost/command_line/host_options.h"

namespace pesecom::acqhost {

// Reads the CSV file (the form read and log write) and draws its plot as log does;
// says where on standard error. An SVG that is the CSV file or standard output's file
// is refused.
int PlotLog(const PlotOptions& options);

}  // namespace pesecom::acqhost
