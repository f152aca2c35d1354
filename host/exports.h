/* pesecom: the library's exports, as an acquisition host sees them.
 *
 * Every build, pesecomN for the balance on COMN, exports exactly these eighteen
 * functions. int is a signed 16-bit integer, texts are NUL-terminated Windows-1252
 * strings owned by the library and valid while it is loaded. Channel 0 of the analog
 * inputs is the balance; every other channel answers the no-channel marker -777.
 * Readable from C and C++. */
#ifndef PESECOM_HOST_EXPORTS_H
#define PESECOM_HOST_EXPORTS_H

#include <stdint.h>

#if defined(_WIN32)
#define PESECOM_API
#else
#define PESECOM_API __attribute__((visibility("default")))
#endif

/* The calling convention of every export. On 32-bit x86 Windows the called function
 * removes its own arguments (stdcall): 4 bytes for each int or address, 8 for a double.
 * A host that calls through the function directory casts each address to a prototype
 * with this convention, e.g. double (PESECOM_CALL *)(int16_t) for EAD. Other platforms
 * have one convention, and this is empty. */
#if defined(_WIN32) && (defined(_M_IX86) || defined(__i386__))
#define PESECOM_CALL __stdcall
#else
#define PESECOM_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One entry of the function directory: a descriptor text such as
 * "PURE PASCAL double EAD(int)" and the address of the function it describes.
 * The directory holds fifteen entries; the last has two null addresses. */
typedef struct DirectoryEntry {
    char* descriptor;
    void (*function)(void);
} DirectoryEntry;

#define PESECOM_DIRECTORY_ENTRIES 15
#define PESECOM_NO_CHANNEL (-777)
#define PESECOM_SHORT_REPLY_GRAMS 777.0

/* The function directory; the argument is not used. Every call returns the same address. */
PESECOM_API DirectoryEntry* PESECOM_CALL DLLFUNCTIONDIRECTORY(int16_t unused);

/* Analog input: channel 0 reads the balance, in decigrams (EA) or grams (EAD). */
PESECOM_API int16_t PESECOM_CALL EA(int16_t channel);
PESECOM_API const char* PESECOM_CALL NEA(int16_t channel);
PESECOM_API double PESECOM_CALL EAD(int16_t channel);
PESECOM_API const char* PESECOM_CALL NEAD(int16_t channel);

/* Analog output: no channel exists. */
PESECOM_API int16_t PESECOM_CALL SA(int16_t channel, int16_t value);
PESECOM_API const char* PESECOM_CALL NSA(int16_t channel);
PESECOM_API double PESECOM_CALL SAD(int16_t channel, double value);
PESECOM_API const char* PESECOM_CALL NSAD(int16_t channel);

/* Binary input and output: no channel exists. */
PESECOM_API int16_t PESECOM_CALL EB(int16_t channel);
PESECOM_API const char* PESECOM_CALL NEB(int16_t channel);
PESECOM_API int16_t PESECOM_CALL SB(int16_t channel, int16_t value);
PESECOM_API const char* PESECOM_CALL NSB(int16_t channel);

PESECOM_API const char* PESECOM_CALL DETAIL(void);
PESECOM_API const char* PESECOM_CALL TITRE(void);

/* EAD and SAD with their double passed by address: the result lands in a library-owned
 * cell whose address is returned, the same on every call. */
PESECOM_API double* PESECOM_CALL PEAD(int16_t channel);
PESECOM_API double* PESECOM_CALL PSAD(int16_t channel, double* value);

/* Unload: runs the library's exit procedures, closing its port. Returns 1. */
PESECOM_API int16_t PESECOM_CALL WEP(int16_t reason);

#ifdef __cplusplus
}
#endif

#endif
