// The runs of a log's CSV file, kept in a small file beside it (mass.csv.runs): the row
// each run starts at and what it read. The CSV file holds only its header and readings,
// as a spreadsheet expects; the plot drawn again from it takes its title from the last
// run, and breaks its line where a run starts after another. A CSV file without one
// still plots, titled with its name.
#pragma once

#include <string>
#include <vector>

#include "tools/acqhost/basics/outcome.h"
#include "tools/acqhost/csv/csv_log.h"

namespace pesecom::acqhost {

// Where the runs of the CSV file at `csv_path` are kept.
std::string CsvRunsPath(const std::string& csv_path);

// The runs kept beside the CSV file: none when there is no such file. The failure says
// why a file there cannot be read, or that it is not one acqhost wrote.
Outcome<std::vector<CsvRun>> ReadCsvRuns(const std::string& csv_path);

// Writes `runs` beside the CSV file, whole or not at all, with the care every output
// has. The caller has read the file there first, so that only one acqhost wrote is
// replaced.
Outcome<> WriteCsvRuns(const std::string& csv_path, const std::vector<CsvRun>& runs);

}  // namespace pesecom::acqhost
