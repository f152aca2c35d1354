/* pesecom: the library's exports, as an acquisition host sees them.
 *
 * Both builds, pesecom1 (COM1) and pesecom2 (COM2), export exactly these eighteen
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
PESECOM_API DirectoryEntry* DLLFUNCTIONDIRECTORY(int16_t unused);

/* Analog input: channel 0 reads the balance, in decigrams (EA) or grams (EAD). */
PESECOM_API int16_t EA(int16_t channel);
PESECOM_API const char* NEA(int16_t channel);
PESECOM_API double EAD(int16_t channel);
PESECOM_API const char* NEAD(int16_t channel);

/* Analog output: no channel exists. */
PESECOM_API int16_t SA(int16_t channel, int16_t value);
PESECOM_API const char* NSA(int16_t channel);
PESECOM_API double SAD(int16_t channel, double value);
PESECOM_API const char* NSAD(int16_t channel);

/* Binary input and output: no channel exists. */
PESECOM_API int16_t EB(int16_t channel);
PESECOM_API const char* NEB(int16_t channel);
PESECOM_API int16_t SB(int16_t channel, int16_t value);
PESECOM_API const char* NSB(int16_t channel);

PESECOM_API const char* DETAIL(void);
PESECOM_API const char* TITRE(void);

/* EAD and SAD with their double passed by address: the result lands in a library-owned
 * cell whose address is returned, the same on every call. */
PESECOM_API double* PEAD(int16_t channel);
PESECOM_API double* PSAD(int16_t channel, double* value);

/* Unload: runs the library's exit procedures, closing its port. Returns 1. */
PESECOM_API int16_t WEP(int16_t reason);

#ifdef __cplusplus
}
#endif

#endif
