// What one build is: its port and the texts that name it. Each deliverable links
// exactly one identity source from this folder.
#pragma once

#include <cstdint>

namespace pesecom {

// Port index of the build: the index of its row in the port set (port_set.h), under the
// name the identity sources and the hosts' tables know it by.
extern const int16_t BUILD_PORT;  // NOLINT(readability-identifier-naming)
// Windows-1252 texts.
extern const char kDetailText[];
extern const char kTitleText[];

}  // namespace pesecom
