#include "host/lifecycle.h"

#include <atomic>

#include "balance/serial_port.h"
#include "balance/weighing.h"
#include "builds/build_identity.h"
#include "host/exports.h"
#include "platform/library_services.h"

namespace pesecom {

namespace {

// What ExitChainHead held before ExitProcOwn took its place.
ExitProcedure SaveExit = nullptr;

// Taken by the first unload since the initialisation: the exit chain is run on that
// thread alone.
std::atomic<bool> UnloadTaken = false;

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
    UnloadTaken = false;
    SaveExit = ExitChainHead;
    ExitChainHead = ExitProcOwn;
    OpenPort(BUILD_PORT, kLineBaudRate, kLineParity, kLineDataBits, kLineStopBits);
    OpenTransactionTrace();
    return 1;
}

// The first call runs the chain. Any other does nothing: a later one (a host's own WEP,
// then the platform's at unload), and one on another thread while the first still runs,
// which would otherwise take the run time's procedures from the head that ExitProcOwn
// has just put back, and run them before the port is closed.
int16_t LibraryTermination(int16_t /*reason*/) {
    if (UnloadTaken.exchange(true)) {
        return 1;
    }
    while (ExitProcedure next = ExitChainHead) {
        ExitChainHead = nullptr;
        next();
    }
    return 1;
}

void LibraryInForkedChild() {
    ReleaseInheritedPort(BUILD_PORT);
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
