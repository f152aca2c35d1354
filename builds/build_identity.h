// What one build is: its port and the texts that name it. Each deliverable links
// exactly one identity source from this folder.
#pragma once

#include <cstdint>

namespace pesecom {

// Port index of the build: 0 (COM1) or 1 (COM2).
extern const int16_t BUILD_PORT;
// Windows-1252 texts.
extern const char kDetailText[];
extern const char kTitleText[];

}  // namespace pesecom
