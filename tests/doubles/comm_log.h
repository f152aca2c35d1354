// A log of communications calls that outlives the library making them: a library built
// over the counting double writes here, and a test that loads and unloads that library
// reads here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#define PESECOM_COMM_LOG_API __attribute__((visibility("default")))

namespace pesecom::test {

PESECOM_COMM_LOG_API std::vector<std::string>& CommLog();
// What OpenComm answers in the next libraries loaded.
PESECOM_COMM_LOG_API int16_t& CommLogOpenResult();

}  // namespace pesecom::test
