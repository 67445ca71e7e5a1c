// mrcFileCounted.h — reading and writing the pixel bytes of large image
// files in pieces, so that the progress hook (zemProgress.h) can count them
// ("reading MiB", "writing MiB"). Blocks below kCountedBytes, and every
// block when no hook is set, go in one fread / fwrite as before; the bytes
// that reach the file or the buffer are the same either way.
#ifndef ZEM_MRC_FILE_COUNTED_H
#define ZEM_MRC_FILE_COUNTED_H

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "zemProgress.h"
#include "zemProgressCounter.h"

namespace zem {

constexpr size_t kCountedBytes = size_t{64} << 20;
constexpr size_t kCountedPiece = size_t{16} << 20;
constexpr size_t kMiB = size_t{1} << 20;

// The MiB of a transfer of `total` bytes done in pieces by its caller
// (pixels converted a chunk at a time), counted from kCountedBytes on.
class ByteProgress {
 public:
  ByteProgress(const char* what, size_t total)
      : on_(total >= kCountedBytes && zemProgressActive() != 0),
        counter_(what, static_cast<long>((total + kMiB - 1) / kMiB)) {}
  void reach(size_t bytes) {
    if (on_) counter_.reach(static_cast<long>(bytes / kMiB));
  }
  void finish() {
    if (on_) counter_.finish();
  }

 private:
  bool on_;
  ProgressCounter counter_;
};

// fread of `bytes` into `data`; returns the bytes read.
inline size_t readCounted(void* data, size_t bytes, std::FILE* stream) {
  if (bytes < kCountedBytes || zemProgressActive() == 0) return std::fread(data, 1, bytes, stream);
  ProgressCounter progress("reading MiB", static_cast<long>((bytes + kMiB - 1) / kMiB));
  size_t done = 0;
  while (done < bytes) {
    const size_t piece = std::min(kCountedPiece, bytes - done);
    const size_t got = std::fread(static_cast<char*>(data) + done, 1, piece, stream);
    done += got;
    if (got != piece) return done;
    progress.reach(static_cast<long>(done / kMiB));
  }
  progress.finish();
  return done;
}

// fwrite of `bytes` from `data`; returns the bytes written.
inline size_t writeCounted(const void* data, size_t bytes, std::FILE* stream) {
  if (bytes < kCountedBytes || zemProgressActive() == 0) return std::fwrite(data, 1, bytes, stream);
  ProgressCounter progress("writing MiB", static_cast<long>((bytes + kMiB - 1) / kMiB));
  size_t done = 0;
  while (done < bytes) {
    const size_t piece = std::min(kCountedPiece, bytes - done);
    const size_t put = std::fwrite(static_cast<const char*>(data) + done, 1, piece, stream);
    done += put;
    if (put != piece) return done;
    progress.reach(static_cast<long>(done / kMiB));
  }
  progress.finish();
  return done;
}

}  // namespace zem

#endif
