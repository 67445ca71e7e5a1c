/*
 * zemUtil.h — the common utilities every Zem module uses instead of the raw
 * standard library: checked zero-filled allocation, checked file opening, a
 * line reader with an optional prompt-and-confirm dialogue, and cutting text
 * into words and fixed columns with conversions to numbers.
 *
 * Failures: allocation and file opening either succeed or end the process
 * with exit status 1 after one line on standard error:
 *   "Memory Not Allocated %s : size %ud\n"   (purpose text, size in bytes)
 *   "File not Opened : %s mode %s\n"         (file name, open mode)
 * A missing word is reported on standard error and yields NULL; the caller
 * decides what that means.
 *
 * Decisions taken where the behaviour is otherwise open:
 *  - memoryAllocate(0, ...) returns a valid, freeable block (never NULL).
 *  - Lines longer than ZEM_LINE_MAX - 1 (8191) characters are cut: the first
 *    8191 characters are returned and the rest of that line is read and
 *    dropped, so it never comes back as a line of its own. The same holds
 *    for confirmation answers longer than 255 characters.
 *  - When input ends after a value was read but before its confirmation
 *    answer, the value is accepted (nothing objected to it).
 *  - stringGetFromFileWithSkippingComment skips lines that hold no word at
 *    all (empty, or separators only) like comments, silently.
 *  - stringGetNthIntegerData / stringGetNthRealData return 0 when the word
 *    is missing (after the not-found message). Integers are clamped to the
 *    32-bit signed range before widening to long.
 *  - stringGetWordFromField copies only the columns that lie within the text
 *    (columns count from 1); it never reads past the terminating NUL.
 *    A range with last < first yields the empty string.
 */
#ifndef ZEM_UTIL_H
#define ZEM_UTIL_H

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the line buffer that stringGetFromFile fills (line + NUL). */
#define ZEM_LINE_MAX 8192
/* Size of the buffer for the confirmation answer of the dialogue. */
#define ZEM_ANSWER_MAX 256

/* Dialogue mode bits of stringGetFromFile. */
#define ZEM_DIALOGUE_NO_CONFIRM 1 /* take the line without confirmation */
#define ZEM_DIALOGUE_NO_PROMPT 2  /* write no prompt */

/* The fatal hook. Every fatal condition of the library (allocation and
 * file-opening failures, the fatal messages of the operations, a fatal
 * report of mrcError) ends in zemFatal, which hands the message (with its
 * newline) to the installed handler. The default, also restored by
 * zemSetFatalHandler(NULL), writes the message to standard error and ends
 * the process with exit status 1.
 *
 * A handler must not return (if it does, the default exit follows). It may
 * end the process itself, or, when the whole call chain was entered from
 * C++, throw a C++ exception: the library's C++ frames release their
 * working storage as the exception passes (RAII), and its C sources are
 * compiled with unwind tables. Every check and every allocation of an
 * operation happens before its parallel regions start (nothing inside one
 * can fail), so the handler is reached from every fatal condition. What an
 * exception cannot cover:
 *  - records the aborted call was filling (an output image) stay as far as
 *    they got, with their blocks attached: the caller releases them;
 *  - a condition whose message already went out through mrcError or a
 *    usage text reaches the handler with that text (or a summary) but the
 *    text is on standard error too.
 * longjmp out of a handler would skip the destructors: do not.
 * zemSetFatalHandler returns the handler it replaces; it is process-wide. */
typedef void (*zemFatalHandler)(const char* message);
zemFatalHandler zemSetFatalHandler(zemFatalHandler handler);
void zemFatal(const char* message);
/* The same end for a condition whose message is already on standard error
 * (a usage text, an mrcError report): the handler receives `summary`, and
 * without a handler nothing more is printed before the exit. */
void zemFatalReported(const char* summary);

/* The thread budget. Every parallel operation of the library runs on at
 * most zemThreads() threads: the number set with zemSetThreads(n), n >= 1,
 * or, before any is set and after zemSetThreads(0) (any n <= 0), OpenMP's
 * default (OMP_NUM_THREADS, else the number of processors). Results are the
 * same bits for any thread count. zemSetThreads returns the new budget.
 *
 * Fork: OpenMP's worker threads do not survive fork() (GCC's runtime would
 * wait for them for ever in the child), so a child made by fork() runs every
 * operation on the calling thread: zemThreads() is 1 there. A zemSetThreads
 * call in the child restores a budget only when the parent never ran a
 * parallel operation; after one the child stays on one thread. Programs
 * started with exec keep the full budget. */
int zemSetThreads(int n);
int zemThreads(void);

/* A zero-filled block of `size` bytes; released with free(). Ends the
 * process on failure. */
void* memoryAllocate(size_t size, const char* message);

/* Writes `value` into every byte of the block; returns the block. */
void* memoryClear(void* block, size_t size, char value);

/* Opens `name` with the standard open mode; ends the process on failure. */
FILE* fileOpen(const char* name, const char* mode);

/* Reads one line (newline removed) into `line` (ZEM_LINE_MAX bytes) with
 * the dialogue selected by `mode`: bit 1 = no confirmation, bit 2 = no
 * prompt. The prompt "%s :" and the confirmation "%s is %s. OK? (y/n)" go
 * to `out` when `name` is neither NULL nor empty. An answer whose first
 * non-blank character is 'n' or 'N' rejects the line and asks again.
 * Returns `line`, or NULL at end of input (the buffer is then empty). */
char* stringGetFromFile(char* line, const char* name, FILE* in, FILE* out, long mode);

/* As stringGetFromFile, but skips lines whose first word (separators
 * " ,\t") begins with '#', and lines with no word at all. */
char* stringGetFromFileWithSkippingComment(char* line, const char* name, FILE* in, FILE* out,
                                           long mode);

/* The n-th word (from 1) of `text`, words being maximal runs of characters
 * not in `separators`. A new block (free it), or NULL with the message
 * "%dth word not found in %s: exception %s\n" on standard error. */
char* stringGetNthWord(const char* text, long n, const char* separators);

/* The n-th word converted like atoi / strtod; 0 when it is missing. */
long stringGetNthIntegerData(const char* text, long n, const char* separators);
double stringGetNthRealData(const char* text, long n, const char* separators);

/* The characters in columns first..last (from 1, last included) as a new
 * block (free it). */
char* stringGetWordFromField(const char* text, long first, long last);
long stringGetIntegerDataFromField(const char* text, long first, long last);
double stringGetRealDataFromField(const char* text, long first, long last);

/* Bounded copy into a fixed field of `n` characters (a tailer's 4-byte
 * EulerAngleMode, for instance): copies the characters of `src` up to its
 * NUL, at most n of them, and never writes dst[n] or beyond. When `src` is
 * shorter than n a terminating NUL follows the copied characters and the
 * rest of the field is left as it was; when it fills all n characters no
 * NUL is added. A NULL `src` counts as the empty text; n <= 0 writes
 * nothing. Returns dst. */
char* stringCopy(char* dst, const char* src, long n);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_UTIL_H */
