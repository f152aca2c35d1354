// Ties the library's load and unload to the shared object's own initialisation and
// finalisation. The dynamic loader counts loads itself: these run at the first load
// into a process and after the last unload, however often the process loads it.
#include <pthread.h>

#include "platform/library_services.h"
#include "platform/posix/process_id.h"

namespace {

// In the child of a fork, on its one thread, before fork() returns there. Its id is not
// the parent's, and what the parent's other threads held at the fork is the library's
// to set right.
void InForkedChild() {
    pesecom::ForgetProcessId();
    pesecom::LibraryInForkedChild();
}

// An ELF object cannot refuse its load from here; the library reports ready in any case.
// The loader drops the fork handler with the library when it unloads it.
[[gnu::constructor]] void AttachToProcess() {
    static_cast<void>(pthread_atfork(nullptr, nullptr, InForkedChild));
    pesecom::LibraryInitialisation();
}

[[gnu::destructor]] void DetachFromProcess() {
    pesecom::LibraryTermination(pesecom::kWepFreeDll);
}

}  // namespace
