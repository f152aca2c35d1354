/*
 * Sorts the error code a diagnosis predicts into a PortProblem: zero or above means usable, and a
 * negative code is matched by name.
 */
#include "host_side/comm_diagnosis.h"

#include "platform/comm.h"

namespace pesecom {

PortProblem ProblemOf(const CommDiagnosis& diagnosis) {
    if (diagnosis.likely_error >= 0) {
        return PortProblem::None;
    }
    switch (diagnosis.likely_error) {
        case kCommBadName:
            return PortProblem::UnknownPort;
        case kCommNotMapped:
            return PortProblem::NotMapped;
        case kCommAbsent:
            return PortProblem::Absent;
        case kCommBusy:
            return PortProblem::Busy;
        case kCommNotTty:
            return PortProblem::NotTerminal;
        case kCommDenied:
            return PortProblem::Denied;
        // A code without a case of its own above also lands here.
        default:
            return PortProblem::DeviceError;
    }
}

}  // namespace pesecom
