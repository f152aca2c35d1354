// Ties the library's load and unload to the DLL's entry point. The C run time's entry
// calls DllMain once its own start-up (its heap, the static constructors) is done, and
// runs its exit procedures after DllMain has seen the detach. The loader counts loads
// itself: these run at the first load into a process and after the last free.
#include <windows.h>

#include "platform/library_services.h"

// The name and signature the run time's entry calls, so it stays outside the namespace.
extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID reserved) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            return pesecom::LibraryInitialisation() != 0 ? TRUE : FALSE;
        case DLL_PROCESS_DETACH:
            // A detach with `reserved` set is the end of the process, with its other
            // threads already stopped.
            if (reserved != nullptr) {
                pesecom::LibraryTerminationAtProcessEnd();
            } else {
                pesecom::LibraryTermination(pesecom::kWepFreeDll);
            }
            return TRUE;
        default:
            return TRUE;
    }
}
