/*
 * zemExit.h — how the library ends the process on a fatal condition, for C
 * and C++ sources alike: ZEM_EXIT(status).
 *
 * In every ordinary build ZEM_EXIT(status) is exit(status).
 *
 * The fuzzing build (CMake option ZEM_FUZZ, which defines ZEM_FUZZ for every
 * source) hands the status to zemFuzzExit instead. The fuzzing harnesses
 * define it to unwind back to the harness with a C++ exception, so that one
 * process can try millions of inputs and a fatal message counts as an
 * expected outcome, not as a crash. Nothing of this is in libzem as users
 * get it.
 */
#ifndef ZEM_EXIT_H
#define ZEM_EXIT_H

#include <stdlib.h>

#ifdef ZEM_FUZZ
#ifdef __cplusplus
extern "C" [[noreturn]] void zemFuzzExit(int status);
#else
_Noreturn void zemFuzzExit(int status);
#endif
#define ZEM_EXIT(status) zemFuzzExit(status)
#else
#define ZEM_EXIT(status) exit(status)
#endif

#endif /* ZEM_EXIT_H */
