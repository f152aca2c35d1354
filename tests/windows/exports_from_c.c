/* The header as a 32-bit C host includes it: each export's prototype carries the
 * convention in which the function removes its own arguments. A prototype without it
 * would be a different type, and this file would not compile. */
#include <stdint.h>

#include "host/exports.h"

#define SAME_TYPE(function, type) \
    _Static_assert(__builtin_types_compatible_p(__typeof__(&function), type), #function)

SAME_TYPE(DLLFUNCTIONDIRECTORY, DirectoryEntry* (__stdcall*)(int16_t));
SAME_TYPE(EA, int16_t (__stdcall*)(int16_t));
SAME_TYPE(NEA, const char* (__stdcall*)(int16_t));
SAME_TYPE(EAD, double (__stdcall*)(int16_t));
SAME_TYPE(NEAD, const char* (__stdcall*)(int16_t));
SAME_TYPE(SA, int16_t (__stdcall*)(int16_t, int16_t));
SAME_TYPE(NSA, const char* (__stdcall*)(int16_t));
SAME_TYPE(SAD, double (__stdcall*)(int16_t, double));
SAME_TYPE(NSAD, const char* (__stdcall*)(int16_t));
SAME_TYPE(EB, int16_t (__stdcall*)(int16_t));
SAME_TYPE(NEB, const char* (__stdcall*)(int16_t));
SAME_TYPE(SB, int16_t (__stdcall*)(int16_t, int16_t));
SAME_TYPE(NSB, const char* (__stdcall*)(int16_t));
SAME_TYPE(DETAIL, const char* (__stdcall*)(void));
SAME_TYPE(TITRE, const char* (__stdcall*)(void));
SAME_TYPE(PEAD, double* (__stdcall*)(int16_t));
SAME_TYPE(PSAD, double* (__stdcall*)(int16_t, double*));
SAME_TYPE(WEP, int16_t (__stdcall*)(int16_t));
