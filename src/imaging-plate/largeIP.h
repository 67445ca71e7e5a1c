/*
 * largeIP.h — reader for the images of a large imaging-plate scanner.
 *
 * File layout: a 4096-byte header (kept as raw bytes, not interpreted),
 * then scan lines of 4000 unsigned 16-bit pixels stored low byte first:
 * pixel X of line L is at byte 4096 + 8000 * L + 2 * X. A full file holds
 * 8192 lines (65540096 bytes).
 *
 * The pixel array is stored transposed with respect to the file: row j of
 * Image holds one file column, and
 *   Image[j][i] = pixel of column StartX + j * StepX on line StartY + i * StepY
 * for j < NumX (rows) and i < NumY (row length). All rows lie in one
 * contiguous block, row j starting at element j * NumY; values are in host
 * order whatever the host.
 *
 * Without a settings record (NULL) the whole file is read: StartX 0,
 * StartY 0, StepX 1, StepY 1, NumX 4000, NumY 8192.
 *
 * Settings come from outside and are checked before anything is read or
 * allocated. They are refused, with one line on standard error
 *   "Not supported settings in <routine>: StartX %ld StartY %ld StepX %ld
 *    StepY %ld NumX %ld NumY %ld\n"
 * and exit status 1, when a count or a step is not positive, a start is
 * negative, a sampled column lies outside a line
 * (StartX + (NumX - 1) * StepX >= 4000), or the last line read would lie
 * beyond the largest file position.
 *
 * Exhausted memory ends the process with exit status 1 after
 *   "Memory Not Allocated in largeIPRead (All)\n"   (pixel block, row table)
 *   "Memory Not Allocated in largeIPImageRead\n"    (line buffer)
 *
 * Short files: positioning and read errors are not reported. Lines that
 * cannot be read (beyond the end of the file, or whose position cannot be
 * set) contribute zeros, and so do the pixels of a line cut short by the
 * end of the file; the pixel block starts zero-filled. A header cut short
 * keeps the bytes that were read, the rest being zero.
 *
 * The stream is opened and closed by the caller; the reader only sets its
 * position and reads. This library needs nothing beyond the C library.
 */
#ifndef ZEM_LARGE_IP_H
#define ZEM_LARGE_IP_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LARGE_IP_HEADER_BYTES 4096
#define LARGE_IP_LINE_PIXELS 4000
#define LARGE_IP_LINE_BYTES 8000
#define LARGE_IP_FULL_LINES 8192

/* The image: the file's header and the transposed pixel array. A record
 * must start zeroed (or after largeIPFree) before largeIPInit. */
typedef struct largeIP {
  unsigned char Header[LARGE_IP_HEADER_BYTES];
  uint16_t** Image; /* NumX row pointers into one block of NumX * NumY pixels */
} largeIP;

/* Reading settings: the part of the file read, and its sub-sampling. */
typedef struct largeIPInfo {
  long StartX; /* first file column sampled (pixel index within a line) */
  long StartY; /* first file line read */
  long StepX;  /* column step between successive rows of the array */
  long StepY;  /* line step between successive elements of a row */
  long NumX;   /* number of columns sampled = number of rows */
  long NumY;   /* number of lines read = length of each row */
} largeIPInfo;

/* Header, array and pixels: largeIPHeaderRead, largeIPInit and
 * largeIPImageRead in this order. info may be NULL; mode is not used. */
void largeIPRead(largeIP* ip, FILE* fpt, const largeIPInfo* info, long mode);

/* Reads the 4096 header bytes from the start of the stream. Returns the
 * number of whole header blocks read: 1, or 0 for a file too short. */
long largeIPHeaderRead(largeIP* ip, FILE* fpt, long mode);

/* Allocates the zero-filled pixel block and the row table for the given
 * settings (NULL: defaults). Does not release an earlier array: call
 * largeIPFree first. */
void largeIPInit(largeIP* ip, const largeIPInfo* info, long mode);

/* Fills the array (allocated by largeIPInit with the same settings) from
 * the file. */
void largeIPImageRead(largeIP* ip, FILE* fpt, const largeIPInfo* info, long mode);

/* Releases the pixel block and the row table and sets Image to NULL;
 * harmless when nothing is allocated, and when called twice. */
void largeIPFree(largeIP* ip);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_LARGE_IP_H */
