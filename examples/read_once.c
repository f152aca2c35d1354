/* read_once: one reading of the balance, taken as every acquisition host takes it. It
 * loads a pesecom library by its path, asks it for its function directory, looks EAD up
 * there by its descriptor and calls it for channel 0, the balance.
 *
 *     make                      (builds it against the installed pesecom, by pkg-config)
 *     PESECOM_COM1=/dev/ttyUSB0 ./read_once
 *     PESECOM_COM2=/dev/ttyUSB1 ./read_once /usr/lib/pesecom/pesecom2.so
 *
 * Without an argument it loads pesecom1.so from the folder that
 * `pkg-config --variable=librarydir pesecom` names. It prints the mass, or exits with
 * status 3 when the balance did not reply, and 1 when the library cannot be used. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <pesecom/exports.h>

#ifndef PESECOM_LIBRARYDIR
#define PESECOM_LIBRARYDIR "."
#endif

typedef DirectoryEntry* (*DirectoryFunction)(int16_t);
typedef double (*GramsFunction)(int16_t);

int main(int argc, char** argv) {
    const char* library = argc > 1 ? argv[1] : PESECOM_LIBRARYDIR "/pesecom1.so";
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle == NULL) {
        fprintf(stderr, "read_once: %s\n", dlerror());
        return 1;
    }
    /* POSIX's way of turning dlsym's answer into a function address. */
    DirectoryFunction directory_of = NULL;
    *(void**)&directory_of = dlsym(handle, "DLLFUNCTIONDIRECTORY");
    if (directory_of == NULL) {
        fprintf(stderr, "read_once: %s is not a pesecom library\n", library);
        return 1;
    }
    /* The directory ends with an entry of two null addresses. */
    for (const DirectoryEntry* entry = directory_of(0);
         entry->descriptor != NULL || entry->function != NULL; ++entry) {
        if (entry->descriptor != NULL &&
            strcmp(entry->descriptor, "PURE PASCAL double EAD(int)") == 0) {
            const double grams = ((GramsFunction)entry->function)(0);
            dlclose(handle);
            /* The library's value for a missing or short reply is no mass: exit status 3,
             * as acqhost's when no reading had a reply. */
            if (grams == PESECOM_SHORT_REPLY_GRAMS) {
                fprintf(stderr,
                        "read_once: no reply from the balance, or a short one (%.1f g): "
                        "is it on, and does PESECOM_COM1 or PESECOM_COM2 name its "
                        "serial device?\n",
                        grams);
                return 3;
            }
            printf("%.10g g\n", grams);
            return 0;
        }
    }
    fprintf(stderr, "read_once: %s lists no EAD\n", library);
    return 1;
}
