// Ties the library's load and unload to the shared object's own initialisation and
// finalisation. The dynamic loader counts loads itself: these run at the first load
// into a process and after the last unload, however often the process loads it.
#include "platform/library_services.h"

namespace {

// An ELF object cannot refuse its load from here; the library reports ready in any case.
[[gnu::constructor]] void AttachToProcess() {
    pesecom::LibraryInitialisation();
}

[[gnu::destructor]] void DetachFromProcess() {
    pesecom::LibraryTermination(pesecom::kWepFreeDll);
}

}  // namespace
