// mrcInit.cpp — creation, defaults and release of images. What each entry
// point does, returns and leaves, and who frees what: mrcImage.h, "Creation,
// defaults and release".
//
// Sizes come from a header, and a header may come from any file, so every
// size is computed in 64-bit arithmetic and checked against the 32-bit
// fields before anything is allocated; a refused size or mode, or a header
// cut short, leaves the record without pixels (never a buffer sized from
// left-over or partial values), and the status says why. mrcInit with a
// file name clears the header and the reading state first, so a file that
// cannot be opened or is cut short never leaves stale bytes behind.
#include <sys/mman.h>
#include <unistd.h>

#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
#include <malloc.h>
#define ZEM_MALLOC_MAPPED_BYTES 1
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mrcFileStream.h"
#include "mrcImage.h"
#include "mrcImagePixelViews.h"
#include "mrcImageModeTable.h"
#include "mrcPixelLines.h"
#include "zemUtil.h"
#include "zemInternal.h"

namespace {

constexpr int64_t kMaxSize = INT32_MAX;
constexpr size_t kModeTextBytes = 20;
// Buffers from this size on are worth backing by huge pages.
constexpr size_t kHugePageHintBytes = size_t{4} << 20;
// The size of a huge page on x86-64 (and the usual one elsewhere).
constexpr size_t kHugePageBytes = size_t{2} << 20;

struct DerivedSizes {
  int32_t pixels;
  int32_t bytes;
};

// Stored pixels and bytes of an image of this mode and extent; false when a
// dimension is negative or a count does not fit 32 bits. Every partial
// product stays below 2^62, so the 64-bit arithmetic cannot overflow.
bool derivedSizes(const zem::ModeInfo& info, const mrcImageParaTypeIntegerCoord& n,
                  DerivedSizes* out) {
  if (n.x < 0 || n.y < 0 || n.z < 0) return false;
  int64_t pixels = info.fourierHalf ? int64_t{n.x} / 2 + 1 : int64_t{n.x};
  pixels *= n.y;
  if (pixels > kMaxSize) return false;
  pixels *= n.z;
  if (pixels > kMaxSize) return false;
  const int64_t bytes = pixels * info.bandPerPixel * info.bytePerBand;
  if (bytes > kMaxSize) return false;
  out->pixels = static_cast<int32_t>(pixels);
  out->bytes = static_cast<int32_t>(bytes);
  return true;
}

void replaceZeroDimension(mrcImageParaTypeInteger* size, const char* detail) {
  if (*size == 0) {
    *size = 1;
    mrcError("", "mrcHiddenDataSet", detail, mrcStatusSizeZeroReplaced);
  }
}

void leaveWithoutPixels(mrcImage* mrc) {
  mrc->PixelPerImage = 0;
  mrc->BytePerImage = 0;
  zem::setPixelViews(mrc, nullptr);
}

// Asks the system to back a large buffer by huge pages where it offers them
// on request (Linux). The first touch of each page, usually the read that
// fills the buffer, then faults in 2 MiB at a time instead of 4 KiB; on
// virtual machines those faults, not the copying, are most of the cost of
// reading a map into new memory. Only a hint: the contents stay as they are
// and the buffer is still released with free().
void adviseHugePages(void* buffer, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (bytes < kHugePageHintBytes) return;
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pageSize <= 0) return;
  const auto mask = ~(static_cast<uintptr_t>(pageSize) - 1);
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(buffer) + pageSize - 1) & mask;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + bytes) & mask;
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)buffer;
  (void)bytes;
#endif
}

// Bytes the C library holds in blocks it mapped for single requests (glibc
// counts them), or 0 where the library does not tell.
size_t separatelyMappedBytes() {
#ifdef ZEM_MALLOC_MAPPED_BYTES
  return mallinfo2().hblkhd;
#else
  return 0;
#endif
}

// glibc serves a request it cannot meet from released memory by a fresh
// mapping when the request is at least its mapping threshold, and raises
// that threshold, up to this ceiling (32 MiB on 64-bit hosts), to the size
// of every larger mapped block released.
constexpr size_t kThresholdCeilingBytes = size_t{4} * 1024 * 1024 * sizeof(long);
// What an aligned request asks of the allocator beyond its bytes: the
// alignment, a chunk header and page rounding, with room to spare.
constexpr size_t kAlignedRequestExtra = kHugePageBytes + (size_t{16} << 10);
// The largest aligned buffer whose requests can be kept that way: the
// block that raises the threshold, its own header and page rounding
// included, stays within the ceiling.
constexpr size_t kLargestKeptBytes = kThresholdCeilingBytes - kAlignedRequestExtra - (size_t{8} << 10);

// Lets an aligned request of `bytes` be met from released memory next time:
// a block of the size the allocator needs for it, mapped and released at
// once (never touched, so no page of it is ever made), raises the
// threshold as releasing any mapped block of that size would.
void keepAlignedRequestsOfSize(size_t bytes) {
  void* volatile block = std::malloc(bytes + kAlignedRequestExtra);
  std::free(block);
}

// A pixel buffer of `bytes` bytes, zero-filled when `zeroed`, or null when
// the memory is not there; always released with free().
//
// Small buffers and zeroed ones come from malloc and calloc. calloc hands
// large blocks out as fresh pages the kernel has already zeroed, or zeroes
// reused memory itself, so a zeroed buffer is never walked twice.
//
// A buffer of 4 MiB or more that its maker fills in full (a file read, an
// output every pixel of which is written) starts on a 2 MiB boundary, so
// that huge pages cover it from its first byte to its last. Such requests
// are larger than their bytes (the alignment), and glibc would map every
// one afresh: its threshold only rises to the size of blocks released,
// which an aligned request always exceeds. Every result of every call
// would then land on new pages that the kernel finds and zeroes on first
// touch, on virtual machines the larger part of a short operation. So when
// an aligned request of up to about 30 MiB was mapped afresh, the threshold
// is raised to cover it: later requests of that size come from the heap
// (the first of them still on new pages, huge too), and once a buffer of
// that size has been released, from the memory it held, whose pages are
// already there. Larger buffers are mapped afresh each time, as the
// allocator maps them anyway.
void* allocatePixels(size_t bytes, bool zeroed) {
  if (zem::allocationRefusedForTest(bytes)) return nullptr;
  void* buffer = nullptr;
  if (zeroed) {
    buffer = std::calloc(bytes, 1);
  } else if (bytes < kHugePageHintBytes) {
    buffer = std::malloc(bytes);
  } else {
    const size_t mappedBefore = separatelyMappedBytes();
    if (posix_memalign(&buffer, kHugePageBytes, bytes) != 0) return nullptr;
    if (bytes <= kLargestKeptBytes && separatelyMappedBytes() > mappedBefore) {
      keepAlignedRequestsOfSize(bytes);
    }
  }
  if (buffer != nullptr) adviseHugePages(buffer, bytes);
  return buffer;
}

// Allocates the pixel buffer, zero-filled unless `zeroed` is false (for an
// image its maker writes in full). An image without pixels (size 0) gets no
// buffer. Running out of memory is reported, and the report ends the
// process.
void __mrcAllocate(mrcImage* mrc, const char* message, bool zeroed) {
  const int64_t bytes = int64_t{mrc->BandPerPixel} * mrc->BytePerBand * mrc->PixelPerImage;
  if (bytes <= 0 || bytes > kMaxSize) {
    mrc->BytePerImage = 0;
    zem::setPixelViews(mrc, nullptr);
    return;
  }
  mrc->BytePerImage = static_cast<mrcImageParaTypeInteger>(bytes);
  void* buffer = allocatePixels(static_cast<size_t>(bytes), zeroed);
  if (buffer == nullptr) {
    char text[32];
    std::snprintf(text, sizeof text, "%16d", mrc->BytePerImage);
    mrcError(message != nullptr ? message : "", "__mrcAllocate", text,
             mrcStatusMemoryNotAllocated);
    zem::fatalExit();  // the report ends the process; never go on without pixels
  }
  zem::setPixelViews(mrc, static_cast<char*>(buffer));
}

}  // namespace

extern "C" mrcStatusType mrcDefaultHeaderValueSetOnlyFixedValue(mrcImage* mrc) {
  _mrcImageHeader& h = mrc->Header.Cont;
  h.M.x = h.M.y = h.M.z = 1;
  h.Alpha = h.Beta = h.Gamma = 90.0f;
  h.MAPC = 1;
  h.MAPR = 2;
  h.MAPS = 3;
  h.ISPG = 0;
  h.NSYMBT = 0;
  mrc->Header.Int[24] = 0;  // EXTRA[0], or LSKFLG in a CCP4 header
  return 0;
}

extern "C" mrcStatusType mrcDefaultHeaderValueSet(mrcImage* mrc) {
  memoryClear(mrc->Header.All, MRC_HEADER_BYTES, 0);
  _mrcImageHeader& h = mrc->Header.Cont;
  h.Length.x = h.Length.y = h.Length.z = 1.0f;
  h.Alpha = h.Beta = h.Gamma = 90.0f;
  h.N.x = h.N.y = h.N.z = 1;
  h.M.x = h.M.y = h.M.z = 1;
  h.MAPC = 1;
  h.MAPR = 2;
  h.MAPS = 3;
  return 0;
}

extern "C" mrcStatusType mrcHiddenDataSet(mrcImage* mrc, long /*mode*/) {
  _mrcImageHeader& h = mrc->Header.Cont;
  const zem::ModeInfo* info = zem::modeInfo(h.Mode);
  if (info == nullptr) {
    // The report text holds at most 20 bytes, the terminating NUL included.
    char text[32];
    std::snprintf(text, sizeof text, "ImageMode %ld", static_cast<long>(h.Mode));
    text[kModeTextBytes - 1] = '\0';
    return mrcError("", "mrcHiddenDataSet", text, mrcStatusImageModeNotSupported);
  }
  mrc->BytePerBand = info->bytePerBand;
  mrc->BandPerPixel = info->bandPerPixel;

  replaceZeroDimension(&h.N.z, "z element");
  replaceZeroDimension(&h.N.y, "y element");
  replaceZeroDimension(&h.N.x, "x element");

  DerivedSizes sizes{};
  if (!derivedSizes(*info, h.N, &sizes)) {
    mrc->PixelPerImage = 0;
    mrc->BytePerImage = 0;
    char text[64];
    std::snprintf(text, sizeof text, "ImageSize %d x %d x %d", h.N.x, h.N.y, h.N.z);
    return mrcError("", "mrcHiddenDataSet", text, mrcStatusImageSizeInvalid);
  }
  mrc->PixelPerImage = sizes.pixels;
  mrc->BytePerImage = sizes.bytes;
  return 1;
}

namespace {

// What mrcInit makes of the pixels: a zeroed buffer, a buffer its maker
// fills in full, or none (the header and sizes alone).
enum class Pixels { kZeroed, kUninitialised, kNone };

mrcStatusType initImage(mrcImage* mrc, const char* filename, Pixels pixels) {
  mrcStatusType header = 0;
  bool headerCutShort = false;
  if (filename != nullptr) {
    std::memset(mrc->Header.All, 0, MRC_HEADER_BYTES);
    mrc->flagByteSwap = 0;
    mrc->flagCCP4 = 0;
    mrc->ImageOffset = MRC_HEADER_BYTES;
    mrc->SymmetryOperator = nullptr;
    header = zem::headerRead(mrc, filename, "in mrcInit", &headerCutShort);
    if (!mrcStatusIsError(header)) header = 0;
  } else {
    mrcDefaultHeaderValueSetOnlyFixedValue(mrc);
    mrc->numTailer = 0;
  }
  if (mrc->Header.Cont.LabelN > MRC_MAX_LABEL_N) mrc->Header.Cont.LabelN = 0;

  // A partial header's sizes are whatever bytes happened to be there: no
  // image is made from them.
  const mrcStatusType sizes = headerCutShort ? header : mrcHiddenDataSet(mrc, 0);
  if (mrcStatusIsError(sizes)) {
    mrc->BytePerBand = 0;
    mrc->BandPerPixel = 0;
    leaveWithoutPixels(mrc);
    mrc->status = mrcStatusIsError(header) ? header : sizes;
    return mrc->status;
  }
  if (pixels == Pixels::kNone) {
    zem::setPixelViews(mrc, nullptr);
  } else {
    __mrcAllocate(mrc, filename, pixels == Pixels::kZeroed);
  }
  mrc->status = header;
  return header;
}

}  // namespace

extern "C" mrcStatusType mrcInit(mrcImage* mrc, const char* filename) {
  return initImage(mrc, filename, Pixels::kZeroed);
}

mrcStatusType zem::initForOverwrite(mrcImage* mrc) {
  return initImage(mrc, nullptr, Pixels::kUninitialised);
}

mrcStatusType zem::initFromFileForOverwrite(mrcImage* mrc, const char* filename) {
  return initImage(mrc, filename, Pixels::kUninitialised);
}

mrcStatusType zem::initFromFileWithoutPixels(mrcImage* mrc, const char* filename) {
  return initImage(mrc, filename, Pixels::kNone);
}

void* zem::allocatePixelBuffer(size_t bytes) { return allocatePixels(bytes, false); }

extern "C" void mrcImageFree(mrcImage* mrc, const char* /*message*/) {
  std::free(mrc->Image);
  zem::setPixelViews(mrc, nullptr);
}

extern "C" void mrcImageRelease(mrcImage* mrc) {
  if (mrc == nullptr) return;
  mrcImageFree(mrc, "");
  std::free(mrc->Tailer);
  mrc->Tailer = nullptr;
  mrc->numTailer = 0;
  std::free(mrc->SymmetryOperator);
  mrc->SymmetryOperator = nullptr;
  mrc->PixelPerImage = 0;
  mrc->BytePerImage = 0;
}
