/*
 * Turns an errno value into a Failure whose reason ends with the system's text.
 */
#include "tools/acqhost/basics/outcome.h"

#include <cstring>

namespace pesecom::acqhost {

Failure SystemFailure(std::string_view what, int error) {
    return Failure{std::string(what) + ": " + std::strerror(error)};
}

}  // namespace pesecom::acqhost
