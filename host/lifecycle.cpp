#include "host/lifecycle.h"

#include "balance/serial_port.h"
#include "balance/weighing.h"
#include "builds/build_identity.h"
#include "host/exports.h"
#include "platform/library_services.h"

namespace pesecom {

namespace {

constexpr int16_t kLineBaudRate = 1200;
constexpr char kLineParity = 'o';
constexpr uint8_t kLineDataBits = 7;
constexpr int16_t kLineStopBits = 1;

// What ExitChainHead held before ExitProcOwn took its place.
ExitProcedure SaveExit = nullptr;

void ExitProcOwn() {
    ExitChainHead = SaveExit;
    ClosePort(BUILD_PORT);
    CloseTransactionTrace();
}

}  // namespace

ExitProcedure ExitChainHead = nullptr;

// The exit procedure goes in before the port is opened, so whatever OpenPort leaves
// behind is closed at unload. Loading succeeds whether or not the port opened.
int16_t LibraryInitialisation() {
    SaveExit = ExitChainHead;
    ExitChainHead = ExitProcOwn;
    OpenPort(BUILD_PORT, kLineBaudRate, kLineParity, kLineDataBits, kLineStopBits);
    OpenTransactionTrace();
    return 1;
}

// Empties the chain as it runs it, so a second call (a host's own WEP, then the
// platform's at unload) finds nothing left and the port is closed once.
int16_t LibraryTermination(int16_t /*reason*/) {
    while (ExitProcedure next = ExitChainHead) {
        ExitChainHead = nullptr;
        next();
    }
    return 1;
}

int16_t LibraryTerminationAtProcessEnd() {
    if (!PortLock.try_lock()) {
        return 1;
    }
    // No other thread runs any more: none can take the lock between here and the close.
    PortLock.unlock();
    return LibraryTermination(kWepSystemExit);
}

}  // namespace pesecom

extern "C" int16_t PESECOM_CALL WEP(int16_t reason) {
    return pesecom::LibraryTermination(reason);
}
