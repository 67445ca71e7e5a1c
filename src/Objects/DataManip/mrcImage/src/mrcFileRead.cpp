// mrcFileRead.cpp — reading image files: header (CCP4 mark, symmetry block,
// byte order), pixels and tailers. What each step reads, returns and leaves
// after each kind of damage, and the layout decisions (byte order,
// characters, CCP4 blocks, tailer counting): mrcImage.h, "Reading image
// files".
//
// Each step opens the file by name itself, so mrcHeaderRead also serves
// mrcInit, and one whole read opens the file three times. Every step closes
// its file on every path, also after an error report. Pixels go from the
// file straight into the record's buffer, without a stdio buffer between;
// a large read is cut into one contiguous slice per thread, each read with
// its own pread (the copy from the page cache and the first touch of the
// new buffer then run on every core; the bytes are the same), a read below
// 4 MiB after its slice's pages are backed in one call. The symmetry block
// length is checked against the file's size before anything is allocated
// from it. The whole read runs all steps and keeps the first failure.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mrcFileCounted.h"
#include "mrcFileStream.h"
#include "mrcImage.h"
#include "mrcImageModeTable.h"
#include "mrcPagePopulate.h"
#include "zemUtil.h"
#include "zemInternal.h"

namespace {

constexpr unsigned char kCCP4Mark[4] = {'M', 'A', 'P', ' '};
constexpr size_t kCCP4MarkOffset = 208;
constexpr int kWordsPerBlock = MRC_HEADER_BYTES / 4;
constexpr int kMarkWord = kCCP4MarkOffset / 4;  // 52
constexpr int kLabelWord = 224 / 4;             // 56: labels up to the end

// Reverses the numeric words of a header read from a host of the other
// byte order; the character words stay as read.
void headerByteSwap(mrcImage* mrc) {
  unsigned char* h = mrc->Header.All;
  memoryByteSwap(h, 4, kMarkWord);
  if (!mrc->flagCCP4) memoryByteSwap(h + 4 * kMarkWord, 4, 1);
  memoryByteSwap(h + 4 * (kMarkWord + 1), 4, kLabelWord - kMarkWord - 1);
}

// The same for a tailer: Code (word 0) and EulerAngleMode (word 2) are
// characters, every other word is reversed.
void tailerByteSwap(unsigned char* t) {
  memoryByteSwap(t + 4, 4, 1);
  memoryByteSwap(t + 12, 4, kWordsPerBlock - 3);
}

// The Mode word of a file written on a host of the other byte order: its
// value sits in what this host reads as the highest byte.
bool isOtherByteOrder(mrcImageParaTypeInteger modeWord) {
  const auto word = static_cast<uint32_t>(modeWord);
  return (word & 0xFFu) == 0 && (word >> 24) != 0;
}

// Reads or skips the symmetry block that follows the header and sets
// ImageOffset. Returns 0, or the status of the report.
mrcStatusType symmetryBlockRead(mrcImage* mrc, std::FILE* stream, const char* filename,
                                const char* message) {
  const int64_t length = mrc->Header.Cont.NSYMBT;
  if (mrc->flagCCP4) mrc->SymmetryOperator = nullptr;
  if (length < 0) {
    mrc->ImageOffset = MRC_HEADER_BYTES;
    return mrcError(message, "mrcHeaderRead", filename, mrcStatusFileReadShort);
  }
  const int64_t offset = MRC_HEADER_BYTES + length;
  mrc->ImageOffset = static_cast<mrcImageParaTypeInteger>(
      offset <= zem::kMaxRecordField ? offset : zem::kMaxRecordField);
  const int64_t size = zem::streamSize(stream);
  if (offset > zem::kMaxRecordField || size < offset) {
    return mrcError(message, "mrcHeaderRead", filename, mrcStatusFileReadShort);
  }
  if (!mrc->flagCCP4 || length == 0) return 0;

  mrc->SymmetryOperator = static_cast<mrcImageSymmetryOperator*>(
      memoryAllocate(static_cast<size_t>(length), "SymmetryOperator"));
  if (!zem::seekTo(stream, MRC_HEADER_BYTES) ||
      std::fread(mrc->SymmetryOperator, 1, static_cast<size_t>(length), stream) !=
          static_cast<size_t>(length)) {
    return mrcError(message, "mrcHeaderRead", filename, mrcStatusFileReadShort);
  }
  return 0;
}

}  // namespace

mrcStatusType zem::headerRead(mrcImage* mrc, const char* filename, const char* message,
                              bool* cutShort) {
  *cutShort = false;
  zem::FileStream stream = zem::openStream(filename, "rb");
  if (!stream) return mrcError(message, "mrcHeaderRead", filename, mrcStatusFileOpenFailed);

  const size_t got = std::fread(mrc->Header.All, 1, MRC_HEADER_BYTES, stream.get());
  if (got < MRC_HEADER_BYTES) {
    std::memset(mrc->Header.All + got, 0, MRC_HEADER_BYTES - got);
    mrc->flagCCP4 = 0;
    mrc->flagByteSwap = 0;
    mrc->ImageOffset = MRC_HEADER_BYTES;
    *cutShort = true;
    return mrcError(message, "mrcHeaderRead", filename, mrcStatusFileReadShort);
  }

  mrc->flagCCP4 =
      std::memcmp(mrc->Header.All + kCCP4MarkOffset, kCCP4Mark, sizeof kCCP4Mark) == 0 ? 1 : 0;
  if (isOtherByteOrder(mrc->Header.Cont.Mode)) {
    std::fputs("BYTESWAP\n", stdout);
    std::fflush(stdout);
    headerByteSwap(mrc);
    mrc->flagByteSwap = 1;
  } else {
    mrc->flagByteSwap = 0;
  }

  const mrcStatusType block = symmetryBlockRead(mrc, stream.get(), filename, message);
  if (block != 0) return block;

  if (!zem::closeStream(stream)) {
    return mrcError(message, "mrcHeaderRead", filename, mrcStatusFileCloseFailed);
  }
  return 1;
}

extern "C" mrcStatusType mrcHeaderRead(mrcImage* mrc, const char* filename,
                                       const char* message, long /*mode*/) {
  bool cutShort = false;
  return zem::headerRead(mrc, filename, message, &cutShort);
}

namespace {

// Reads of at least this many bytes are shared among the threads; below it
// a team costs more than it saves (a 512 x 512 float image, 1 MiB, is
// shared: most of its read is the first touch of new pages).
constexpr size_t kParallelReadBytes = size_t{512} << 10;
// Memory pages: the unit of slices.
constexpr size_t kSliceAlign = 4096;
// Reads below this size have their pages backed in one call before the
// copy (zem::populatePages): their buffers come in 4 KiB pages, one fault
// each. A larger buffer is backed by 2 MiB pages, whose few faults cost
// less than backing it all first (the zeroed pages would leave the caches
// before the copy reaches them).
constexpr size_t kPopulatedReadBytes = size_t{4} << 20;

// pread of `bytes` bytes at `offset` into `buffer`, repeated until the file
// ends or fails; returns how many bytes arrived. One request stays below
// `request` bytes, and `progress`, when given, is told of every piece.
size_t preadAll(int fd, int64_t offset, char* buffer, size_t bytes, size_t request,
                zem::ByteProgress* progress) {
  size_t got = 0;
  while (got < bytes) {
    const size_t want = std::min(bytes - got, request);
    const ssize_t n = pread(fd, buffer + got, want, static_cast<off_t>(offset + static_cast<int64_t>(got)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
    if (progress != nullptr) progress->reach(got);
  }
  return got;
}

// The threads a read of `bytes` bytes at `offset` is shared among: 1 for a
// small read, while a progress hook counts the bytes (it is told from one
// thread), or when the file does not hold every byte (a short read keeps
// the order of the single reader: bytes up to where the file ends, the
// rest untouched).
int readThreads(int fd, int64_t offset, size_t bytes) {
  if (bytes < kParallelReadBytes || (bytes >= zem::kCountedBytes && zemProgressActive() != 0)) return 1;
  const int threads = zemThreads();
  if (threads < 2) return 1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<int64_t>(st.st_size) - offset < static_cast<int64_t>(bytes))
    return 1;
  return threads;
}

// Reads `bytes` bytes at `offset` of the open file straight into `buffer`,
// in as few system calls as the kernel allows (no stdio buffer between);
// returns how many bytes the file gave. The kernel is told the file is read
// once from front to back, so it reads ahead of the copy.
size_t readAt(std::FILE* stream, int64_t offset, char* buffer, size_t bytes) {
  const int fd = fileno(stream);
  if (fd < 0 || offset < 0) return 0;
#if defined(POSIX_FADV_SEQUENTIAL)
  posix_fadvise(fd, static_cast<off_t>(offset), static_cast<off_t>(bytes), POSIX_FADV_SEQUENTIAL);
#endif
  // One request stays below what every kernel hands over in one call.
  constexpr size_t kLargestRequest = size_t{1} << 30;
  const int threads = readThreads(fd, offset, bytes);
  if (threads > 1) {
    // One contiguous slice per thread; the bytes count as read when every
    // slice came in whole. A file cut while it is read gives the bytes up to
    // the first gap, and the rest of the buffer is zeroed: nothing read
    // beyond a gap is kept.
    // Slices end on page boundaries of memory (the buffer need not start on
    // one), so no two threads touch one page.
    const auto start = reinterpret_cast<uintptr_t>(buffer);
    const size_t share = bytes / static_cast<size_t>(threads);
    auto sliceStart = [&](int t) {
      if (t == 0) return size_t{0};
      if (t == threads) return bytes;
      const uintptr_t at = (start + static_cast<size_t>(t) * share + kSliceAlign - 1) & ~uintptr_t{kSliceAlign - 1};
      return std::min(bytes, static_cast<size_t>(at - start));
    };
    std::vector<size_t> got(static_cast<size_t>(threads), 0);
#pragma omp parallel for schedule(static, 1) num_threads(threads)
    for (int t = 0; t < threads; ++t) {
      const size_t lo = sliceStart(t), hi = sliceStart(t + 1);
      if (bytes < kPopulatedReadBytes) zem::populatePages(buffer + lo, hi - lo);
      got[static_cast<size_t>(t)] =
          preadAll(fd, offset + static_cast<int64_t>(lo), buffer + lo, hi - lo, kLargestRequest, nullptr);
    }
    size_t whole = 0;
    for (int t = 0; t < threads; ++t) {
      const size_t want = sliceStart(t + 1) - sliceStart(t);
      whole += got[static_cast<size_t>(t)];
      if (got[static_cast<size_t>(t)] != want) {
        std::memset(buffer + whole, 0, bytes - whole);
        return whole;
      }
    }
    return whole;
  }
  // Large reads go in pieces when a progress hook counts them; the bytes
  // that reach the buffer are the same either way.
  if (bytes < kPopulatedReadBytes) zem::populatePages(buffer, bytes);
  zem::ByteProgress progress("reading MiB", bytes);
  const size_t request = bytes >= zem::kCountedBytes && zemProgressActive() != 0 ? zem::kCountedPiece : kLargestRequest;
  const size_t got = preadAll(fd, offset, buffer, bytes, request, &progress);
  if (got == bytes) progress.finish();
  return got;
}

// memoryByteSwap of `units` units of `unit` bytes, shared among the threads
// for a large buffer (every unit is reversed on its own).
void byteSwapUnits(char* data, int unit, long units) {
  const size_t bytes = static_cast<size_t>(units) * static_cast<size_t>(unit);
  const int threads = bytes >= kParallelReadBytes ? zemThreads() : 1;
  if (threads < 2) {
    memoryByteSwap(data, unit, units);
    return;
  }
  const long perThread = (units + threads - 1) / threads;
#pragma omp parallel for schedule(static, 1) num_threads(threads)
  for (int t = 0; t < threads; ++t) {
    const long first = std::min(units, t * perThread);
    const long count = std::min(units - first, perThread);
    if (count > 0) memoryByteSwap(data + static_cast<size_t>(first) * static_cast<size_t>(unit), unit, count);
  }
}

}  // namespace

mrcStatusType zem::imageReadCounted(mrcImage* mrc, const char* filename, const char* message,
                                    bool zeroUnread, size_t* got) {
  *got = 0;
  const size_t bytes = mrc->BytePerImage > 0 ? static_cast<size_t>(mrc->BytePerImage) : 0;
  auto zeroRest = [&] {
    if (zeroUnread && mrc->Image != nullptr && *got < bytes) std::memset(mrc->Image + *got, 0, bytes - *got);
  };
  zem::FileStream stream = zem::openStream(filename, "rb");
  if (!stream) {
    zeroRest();
    return mrcError(message, "mrcImageRead", filename, mrcStatusFileOpenFailed);
  }

  mrcStatusType status = 1;
  if (bytes > 0) {
    if (mrc->Image != nullptr) *got = readAt(stream.get(), mrc->ImageOffset, mrc->Image, bytes);
    zeroRest();
    if (*got != bytes) {
      status = mrcError(message, "mrcImageRead", "mrc->Image", mrcStatusImageReadShort);
    }
  }

  // Pixels read short are still put in host order: those that were read come
  // out right, and a mode that cannot be reversed ends the process whether
  // the file was complete or not.
  if (mrc->flagByteSwap == 1) {
    const zem::ModeInfo* info = zem::modeInfo(mrc->Header.Cont.Mode);
    if (info == nullptr || info->swapUnit == 0) {
      zem::fatal("Not supported mode\n");
    }
    // Whole units only: a unit cut by the end of the file stays as read.
    const auto units = static_cast<long>(*got / static_cast<size_t>(info->swapUnit));
    if (units > 0) byteSwapUnits(mrc->Image, info->swapUnit, units);
  }

  if (mrcStatusIsError(status)) return status;  // the stream closes silently
  if (!zem::closeStream(stream)) {
    return mrcError(message, "mrcImageRead", filename, mrcStatusFileCloseFailed);
  }
  return 1;
}

extern "C" mrcStatusType mrcImageRead(mrcImage* mrc, const char* filename,
                                      const char* message, long /*mode*/) {
  size_t got = 0;
  return zem::imageReadCounted(mrc, filename, message, false, &got);
}

extern "C" mrcStatusType mrcTailerRead(mrcImage* mrc, const char* filename,
                                       const char* message, long /*mode*/) {
  zem::FileStream stream = zem::openStream(filename, "rb");
  if (!stream) return mrcError(message, "mrcTailerRead", filename, mrcStatusFileOpenFailed);

  // Without pixel sizes (a header whose sizes or mode were refused) the
  // tailers cannot be found: the pixel bytes would be read as tailers.
  const int64_t size = mrc->BytePerImage > 0 ? zem::streamSize(stream.get()) : -1;
  const int64_t start = int64_t{mrc->ImageOffset} + mrc->BytePerImage;
  const int64_t count = size > start ? (size - start) / MRC_TAILER_BYTES : 0;

  if (count == 0) {
    mrc->numTailer = 0;
    if (!zem::closeStream(stream)) {
      return mrcError(message, "mrcTailerRead", filename, mrcStatusFileCloseFailed);
    }
    return 1;
  }

  mrc->numTailer =
      static_cast<mrcImageParaTypeInteger>(count < zem::kMaxRecordField ? count : zem::kMaxRecordField);
  mrcTailerInit(mrc, 0);
  if (!zem::seekTo(stream.get(), start)) {
    return mrcError(message, "mrcTailerRead", filename, mrcStatusFileReadShort);
  }
  for (mrcImageParaTypeInteger i = 0; i < mrc->numTailer; ++i) {
    unsigned char* block = mrc->Tailer[i].All;
    if (std::fread(block, 1, MRC_TAILER_BYTES, stream.get()) != MRC_TAILER_BYTES) {
      return mrcError(message, "mrcTailerRead", filename, mrcStatusFileReadShort);
    }
    if (mrc->flagByteSwap == 1) tailerByteSwap(block);
  }

  if (!zem::closeStream(stream)) {
    return mrcError(message, "mrcTailerRead", filename, mrcStatusFileCloseFailed);
  }
  return 0;
}

extern "C" mrcStatusType mrcFileRead(mrcImage* mrc, const char* filename, const char* message,
                                     long mode) {
  mrc->numTailer = 0;
  mrc->Tailer = nullptr;
  mrc->SymmetryOperator = nullptr;
  // The buffer is not zeroed first: the read fills it, and whatever the file
  // did not hold (a file cut short, or one that could not be opened again)
  // is zeroed after it, so the pixels come out as a zeroed buffer read into.
  mrcStatusType first = zem::initFromFileForOverwrite(mrc, filename);
  size_t got = 0;
  zem::keepFirstError(&first, zem::imageReadCounted(mrc, filename, "in mrcReadFile", true, &got));
  zem::keepFirstError(&first, mrcTailerRead(mrc, filename, "in mrcReadFile", mode));

  return zem::finishWholeFile(mrc, first, message, "mrcFileRead", mode);
}
