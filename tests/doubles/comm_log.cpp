/*
 * Keeps the call log and OpenComm's answer as function statics, built on first use.
 */
#include "tests/doubles/comm_log.h"

namespace pesecom::test {

std::vector<std::string>& CommLog() {
    static std::vector<std::string> log;
    return log;
}

int16_t& CommLogOpenResult() {
    static int16_t result = 0;
    return result;
}

}  // namespace pesecom::test
