// mrcFileStream.h — the small pieces the image file reader, writer and
// creation share: a stream that closes itself on every early return, 64-bit
// positioning, the size limits of the record's 32-bit offset and size
// fields, the header step as creation uses it, and the rule that keeps the
// first failure of a sequence of steps.
#ifndef ZEM_MRC_FILE_STREAM_H
#define ZEM_MRC_FILE_STREAM_H

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <memory>

#include "mrcImage.h"

namespace zem {

struct FileCloser {
  void operator()(std::FILE* stream) const {
    if (stream != nullptr) std::fclose(stream);
  }
};

// A stream owned by one step of a file operation. The step closes it itself
// with closeStream() when it wants to know whether closing worked; on the
// paths that report an error first, the destructor closes it silently.
using FileStream = std::unique_ptr<std::FILE, FileCloser>;

inline FileStream openStream(const char* name, const char* mode) {
  return FileStream(name != nullptr ? std::fopen(name, mode) : nullptr);
}

// true when the stream was closed without error.
inline bool closeStream(FileStream& stream) { return std::fclose(stream.release()) == 0; }

// Byte positions beyond 2 GiB: maps with tailers, or files grown elsewhere.
inline bool seekTo(std::FILE* stream, int64_t offset) {
  return offset >= 0 && fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0;
}

// Size of the file behind the stream, or -1 when it cannot be found (a pipe).
inline int64_t streamSize(std::FILE* stream) {
  if (fseeko(stream, 0, SEEK_END) != 0) return -1;
  return static_cast<int64_t>(ftello(stream));
}

// The largest value of the record's 32-bit size and offset fields.
constexpr int64_t kMaxRecordField = INT32_MAX;

// Where a writer puts the pixels: right after the header and the symmetry
// block. A negative block length counts as none, so the pixels can never
// land on the header; -1 when the offset does not fit ImageOffset.
inline int64_t pixelOffsetForBlock(mrcImageParaTypeInteger nsymbt) {
  const int64_t offset = int64_t{MRC_HEADER_BYTES} + (nsymbt > 0 ? nsymbt : 0);
  return offset <= kMaxRecordField ? offset : -1;
}

// mrcHeaderRead, also telling whether the file was opened but held fewer
// than 1024 header bytes (*cutShort). mrcInit makes no image from such a
// partial header.
mrcStatusType headerRead(mrcImage* mrc, const char* filename, const char* message,
                         bool* cutShort);

// mrcInit with a file name, the pixel buffer left as the allocator gives it
// (for a reader that fills it and zeroes whatever the file did not hold).
mrcStatusType initFromFileForOverwrite(mrcImage* mrc, const char* filename);

// mrcInit with a file name that allocates nothing: header, reading state and
// derived sizes only; the pixel views are null.
mrcStatusType initFromFileWithoutPixels(mrcImage* mrc, const char* filename);

// A pixel buffer of `bytes` bytes, not zeroed, allocated as mrcInit allocates
// images its maker fills in full (from 4 MiB on 2 MiB-aligned, on huge pages
// where offered, and up to about 30 MiB reused once released), released
// with free(); null when the memory is not there.
void* allocatePixelBuffer(size_t bytes);

// Reads the pixels of the file into the record's buffer as mrcImageRead does
// (byte order included), and tells how many bytes the file gave (*got).
// With `zeroUnread`, the bytes of the buffer the file did not fill are set
// to 0 (a buffer that was not zeroed before the read).
mrcStatusType imageReadCounted(mrcImage* mrc, const char* filename, const char* message,
                               bool zeroUnread, size_t* got);

// A whole-file operation runs all its steps and returns the status of the
// first one that failed: `first` takes `status` only while it holds no error.
inline void keepFirstError(mrcStatusType* first, mrcStatusType status) {
  if (!mrcStatusIsError(*first) && mrcStatusIsError(status)) *first = status;
}

// The end of mrcFileRead and mrcFileWrite: the low four bits of `mode`
// (0 nothing, 1 the image information on standard output, any other value
// reported by `operation`), then the status of the first failed step, or 0,
// which the record keeps and the operation returns.
inline mrcStatusType finishWholeFile(mrcImage* mrc, mrcStatusType first, const char* message,
                                     const char* operation, long mode) {
  switch (mode & 0xF) {
    case 0:
      break;
    case 1:
      mrcInfoPrint(stdout, mrc, 0);
      break;
    default:
      keepFirstError(&first, mrcError(message, operation, "mrcReadFile Mode",
                                      mrcStatusFileModeNotSupported));
      break;
  }
  mrc->status = mrcStatusIsError(first) ? first : 0;
  return mrc->status;
}

}  // namespace zem

#endif
