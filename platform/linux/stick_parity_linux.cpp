#include "platform/posix/stick_parity.h"

namespace pesecom {

tcflag_t StickParityFlag() {
    return CMSPAR;
}

}  // namespace pesecom
