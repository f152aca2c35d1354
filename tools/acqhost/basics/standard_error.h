// acqhost's explanations on standard error: what it tells the user beside its results,
// each a line of its own that names the program.
#pragma once

#include <string_view>

namespace pesecom::acqhost {

// "acqhost: " and the message, on standard error.
void Explain(std::string_view message);

}  // namespace pesecom::acqhost
