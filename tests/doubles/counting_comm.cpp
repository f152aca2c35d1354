// Communications double for libraries loaded through the real loader: logs every call
// to the shared comm log; no byte ever arrives.
#include <string>

#include "platform/comm.h"
#include "platform/posix/process_id.h"
#include "tests/doubles/comm_log.h"

namespace pesecom {

using test::CommLog;

int16_t OpenComm(const char* port_name, uint16_t receive_queue_size, uint16_t transmit_queue_size) {
    CommLog().push_back("open " + std::string(port_name) + " " +
                        std::to_string(receive_queue_size) + " " +
                        std::to_string(transmit_queue_size));
    return test::CommLogOpenResult();
}

int16_t BuildCommDCB(const char* definition, DCB* /*dcb*/) {
    CommLog().push_back("definition " + std::string(definition));
    return 0;
}

int16_t SetCommState(const DCB* dcb) {
    CommLog().push_back("state " + std::to_string(dcb->Id));
    return 0;
}

int16_t ReadComm(int16_t /*id*/, char* /*buffer*/, int16_t /*count*/) {
    return 0;
}

int16_t WriteComm(int16_t id, const char* /*buffer*/, int16_t count) {
    CommLog().push_back("write " + std::to_string(id));
    return count;
}

int16_t FlushComm(int16_t id, int16_t queue) {
    CommLog().push_back("flush " + std::to_string(id) + " " + std::to_string(queue));
    return 0;
}

int16_t SetCommReadDeadline(int16_t id, uint32_t milliseconds) {
    CommLog().push_back("deadline " + std::to_string(id) + " " + std::to_string(milliseconds));
    return 0;
}

int16_t CloseComm(int16_t id) {
    CommLog().push_back("close " + std::to_string(id));
    return 0;
}

// The library's fork handler calls it; this double keeps no process id.
void ForgetProcessId() {}

}  // namespace pesecom
