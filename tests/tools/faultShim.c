/*
 * faultShim.c — faults for tool tests, preloaded (LD_PRELOAD) into a tool:
 *
 *   ZEM_SHIM_FULL_DIR=<folder> ZEM_SHIM_FULL_AFTER=<bytes>
 *     writes to files in <folder> (write, fwrite) fail with ENOSPC once
 *     <bytes> have been written there in all, as on a full disk; a write
 *     that crosses the limit is cut short at it.
 *   ZEM_SHIM_SWAP=<name> ZEM_SHIM_SWAP_WITH=<other>
 *     right after the first open of <name> (as given), <other> is renamed
 *     over it: a file replaced between the tool's first look and the rest.
 *
 * Under AddressSanitizer the tool needs ASAN_OPTIONS=verify_asan_link_order=0
 * (the shim comes before the sanitizer's runtime).
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static long long gWritten = 0;
static int gSwapped = 0;

/* Non-zero when `fd` is a regular file inside ZEM_SHIM_FULL_DIR. */
static int onFullDisk(int fd) {
  const char* dir = getenv("ZEM_SHIM_FULL_DIR");
  char link[64], target[4096];
  struct stat st;
  ssize_t n;
  size_t length;
  if (dir == NULL || *dir == '\0' || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return 0;
  target[n] = '\0';
  length = strlen(dir);
  return strncmp(target, dir, length) == 0 && target[length] == '/';
}

/* How many of `bytes` may still be written to `fd`; sets errno to ENOSPC
 * when that is fewer. */
static size_t allowed(int fd, size_t bytes) {
  const char* limitText = getenv("ZEM_SHIM_FULL_AFTER");
  long long room;
  if (limitText == NULL || !onFullDisk(fd)) return bytes;
  room = atoll(limitText) - gWritten;
  if (room < 0) room = 0;
  if ((unsigned long long)room >= bytes) {
    gWritten += (long long)bytes;
    return bytes;
  }
  gWritten += room;
  errno = ENOSPC;
  return (size_t)room;
}

ssize_t write(int fd, const void* data, size_t bytes) {
  static ssize_t (*next)(int, const void*, size_t) = NULL;
  size_t room;
  if (next == NULL) next = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  room = allowed(fd, bytes);
  if (room == 0 && bytes > 0) return -1;
  return next(fd, data, room);
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  static size_t (*next)(const void*, size_t, size_t, FILE*) = NULL;
  size_t room, items;
  if (next == NULL) next = (size_t(*)(const void*, size_t, size_t, FILE*))dlsym(RTLD_NEXT, "fwrite");
  if (size == 0 || count == 0) return next(data, size, count, stream);
  room = allowed(fileno(stream), size * count);
  items = room / size;
  if (items < count) {
    const int error = errno;
    if (items > 0) next(data, size, items, stream);
    errno = error;
    return items;
  }
  return next(data, size, count, stream);
}

static void swapAfterOpen(const char* name, int opened) {
  const char* watched = getenv("ZEM_SHIM_SWAP");
  const char* other = getenv("ZEM_SHIM_SWAP_WITH");
  if (gSwapped || !opened || watched == NULL || other == NULL || strcmp(name, watched) != 0) return;
  gSwapped = 1;
  rename(other, watched);
}

static int openWith(const char* symbol, const char* name, int flags, mode_t mode) {
  int (*next)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, symbol);
  const int fd = next(name, flags, mode);
  const int error = errno;
  swapAfterOpen(name, fd >= 0);
  errno = error;
  return fd;
}

int open(const char* name, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  return openWith("open", name, flags, mode);
}

int open64(const char* name, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  return openWith("open64", name, flags, mode);
}

static FILE* fopenWith(const char* symbol, const char* name, const char* how) {
  FILE* (*next)(const char*, const char*) = (FILE * (*)(const char*, const char*)) dlsym(RTLD_NEXT, symbol);
  FILE* stream = next(name, how);
  const int error = errno;
  swapAfterOpen(name, stream != NULL);
  errno = error;
  return stream;
}

FILE* fopen(const char* name, const char* how) { return fopenWith("fopen", name, how); }
FILE* fopen64(const char* name, const char* how) { return fopenWith("fopen64", name, how); }
