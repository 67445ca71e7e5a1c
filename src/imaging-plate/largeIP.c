/*
 * Reader of large imaging-plate files. Written in C so that the shared
 * library needs nothing beyond the C library.
 *
 * Lines are read a batch at a time and written into the transposed array
 * column by column, so that every row receives a run of consecutive pixels
 * per batch instead of one scattered pixel per line read.
 */
#define _FILE_OFFSET_BITS 64
#define _POSIX_C_SOURCE 200809L

#include "largeIP.h"
#include "zemExit.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

_Static_assert(sizeof(off_t) == 8, "file positions must be 64-bit");

enum { LINES_PER_BATCH = 32 };

static const largeIPInfo defaultInfo = {0, 0, 1, 1, LARGE_IP_LINE_PIXELS, LARGE_IP_FULL_LINES};

/* libzem's fatal hook (zemUtil.h) when libzem is in the process, which it
 * is whenever a program or the Python binding links libzem; this library
 * itself needs only the C library, so the reference is weak and the plain
 * message with exit status 1 is the fallback. */
extern void zemFatal(const char* message) __attribute__((weak));

static _Noreturn void fail(const char* message) {
  if (zemFatal != NULL) zemFatal(message);
  fputs(message, stderr);
  ZEM_EXIT(1);
}

/* The last line whose offset 4096 + 8000 * line fits a file position. */
static const long long maxLine = (INT64_MAX - LARGE_IP_HEADER_BYTES) / LARGE_IP_LINE_BYTES;

static int settingsUsable(const largeIPInfo* s) {
  if (s->NumX <= 0 || s->NumY <= 0 || s->StepX <= 0 || s->StepY <= 0) return 0;
  if (s->StartX < 0 || s->StartY < 0) return 0;
  /* StartX + (NumX - 1) * StepX < 4000, without overflow. */
  if (s->StartX >= LARGE_IP_LINE_PIXELS) return 0;
  if (s->NumX - 1 > (LARGE_IP_LINE_PIXELS - 1 - s->StartX) / s->StepX) return 0;
  /* StartY + (NumY - 1) * StepY <= maxLine, without overflow. */
  if ((long long)s->StartY > maxLine) return 0;
  if ((long long)(s->NumY - 1) > (maxLine - s->StartY) / s->StepY) return 0;
  return 1;
}

/* The settings to use: the caller's once checked, or the defaults. */
static const largeIPInfo* checkedSettings(const largeIPInfo* info, const char* routine) {
  if (info == NULL) return &defaultInfo;
  if (!settingsUsable(info)) {
    char message[256];
    snprintf(message, sizeof message,
             "Not supported settings in %s: StartX %ld StartY %ld StepX %ld StepY %ld NumX %ld "
             "NumY %ld\n",
             routine, info->StartX, info->StartY, info->StepX, info->StepY, info->NumX, info->NumY);
    fail(message);
  }
  return info;
}

/* Reads file line `line` into buf; what cannot be read is left zero, and a
 * pixel counts only when both of its bytes were read. */
static void readLine(FILE* fpt, long long line, unsigned char* buf) {
  memset(buf, 0, LARGE_IP_LINE_BYTES);
  clearerr(fpt);
  const off_t offset = (off_t)LARGE_IP_HEADER_BYTES + (off_t)LARGE_IP_LINE_BYTES * line;
  if (fseeko(fpt, offset, SEEK_SET) != 0) return;
  const size_t got = fread(buf, 1, LARGE_IP_LINE_BYTES, fpt);
  if (got % 2 != 0) buf[got - 1] = 0;
}

void largeIPRead(largeIP* ip, FILE* fpt, const largeIPInfo* info, long mode) {
  checkedSettings(info, "largeIPRead");
  largeIPHeaderRead(ip, fpt, mode);
  largeIPInit(ip, info, mode);
  largeIPImageRead(ip, fpt, info, mode);
}

long largeIPHeaderRead(largeIP* ip, FILE* fpt, long mode) {
  (void)mode;
  memset(ip->Header, 0, sizeof ip->Header);
  clearerr(fpt);
  fseeko(fpt, 0, SEEK_SET);
  const size_t got = fread(ip->Header, 1, sizeof ip->Header, fpt);
  return got == sizeof ip->Header ? 1 : 0;
}

void largeIPInit(largeIP* ip, const largeIPInfo* info, long mode) {
  (void)mode;
  const largeIPInfo* s = checkedSettings(info, "largeIPInit");
  const size_t rows = (size_t)s->NumX; /* at most 4000 */
  const size_t length = (size_t)s->NumY;
  uint16_t* block = NULL;
  uint16_t** table = NULL;
  if (length <= SIZE_MAX / sizeof(uint16_t) / rows) {
    block = calloc(rows * length, sizeof(uint16_t));
    table = calloc(rows, sizeof(uint16_t*));
  }
  if (block == NULL || table == NULL) {
    free(block);
    free(table);
    fail("Memory Not Allocated in largeIPRead (All)\n");
  }
  for (size_t j = 0; j < rows; j++) table[j] = block + j * length;
  ip->Image = table;
}

void largeIPImageRead(largeIP* ip, FILE* fpt, const largeIPInfo* info, long mode) {
  (void)mode;
  const largeIPInfo* s = checkedSettings(info, "largeIPImageRead");
  unsigned char* lines = malloc((size_t)LINES_PER_BATCH * LARGE_IP_LINE_BYTES);
  if (lines == NULL) fail("Memory Not Allocated in largeIPImageRead\n");

  for (long first = 0; first < s->NumY; first += LINES_PER_BATCH) {
    const long count = s->NumY - first < LINES_PER_BATCH ? s->NumY - first : LINES_PER_BATCH;
    for (long k = 0; k < count; k++) {
      readLine(fpt, (long long)s->StartY + (long long)(first + k) * s->StepY,
               lines + (size_t)k * LARGE_IP_LINE_BYTES);
    }
    /* Low byte first in the file; assembling the value from its bytes puts
     * it in host order on any host. */
    for (long j = 0; j < s->NumX; j++) {
      const unsigned char* pixel = lines + 2 * (size_t)(s->StartX + j * s->StepX);
      uint16_t* row = ip->Image[j] + first;
      for (long k = 0; k < count; k++) {
        const unsigned char* p = pixel + (size_t)k * LARGE_IP_LINE_BYTES;
        row[k] = (uint16_t)(p[0] | p[1] << 8);
      }
    }
  }
  free(lines);
}

void largeIPFree(largeIP* ip) {
  if (ip->Image == NULL) return;
  free(ip->Image[0]);
  free(ip->Image);
  ip->Image = NULL;
}
