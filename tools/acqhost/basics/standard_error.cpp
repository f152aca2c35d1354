/*
 * Writes each message as one prefixed line to std::cerr.
 */
#include "tools/acqhost/basics/standard_error.h"

#include <iostream>

namespace pesecom::acqhost {

void Explain(std::string_view message) {
    std::cerr << "acqhost: " << message << '\n';
}

}  // namespace pesecom::acqhost
