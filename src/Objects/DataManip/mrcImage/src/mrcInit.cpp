// mrcInit.cpp — creation, defaults and release of images.
//
// mrcInit makes a ready image either from a file's header (read with
// mrcHeaderRead) or from a header the caller filled in: it sets the fixed
// header values (caller's header only), derives the sizes from Mode and N
// by the mode table, and allocates zero-filled pixels. The usual way to
// make an output image is to copy an input's 1024 header bytes, change N or
// Mode, and call mrcInit(out, NULL).
//
// Sizes come from a header, and a header may come from any file, so:
//  - Every size is computed in 64-bit arithmetic. A negative dimension, or a
//    pixel count or byte count that does not fit the 32-bit PixelPerImage /
//    BytePerImage, is reported through mrcError as
//    mrcStatusImageSizeInvalid ("mrcHiddenDataSet", detail
//    "ImageSize %d x %d x %d"). The image is then left without pixels:
//    PixelPerImage and BytePerImage 0, Image and its typed views null.
//  - A Mode that is not in the mode table is reported by mrcHiddenDataSet,
//    which then leaves the derived sizes as they were. mrcInit does not
//    allocate from such left-over sizes (a fresh record holds none): the
//    image is left without pixels and all four derived sizes are 0.
//  - In both cases mrcInit still returns 0, and the record's `status` holds
//    the reported error status (0 for an image with pixels), so a caller can
//    tell an empty image from a ready one.
//  - mrcInit with a file name treats the record as empty: the header is
//    cleared and flagByteSwap, flagCCP4 and ImageOffset are reset (0, 0,
//    1024) before the header is read, so a file that cannot be opened or is
//    shorter than a header never leaves stale or uninitialised bytes behind
//    (an unreadable file gives a 1 x 1 x 1 mode-0 image, with the warnings
//    for its zero dimensions).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mrcFileStream.h"
#include "mrcImage.h"
#include "mrcImagePixelViews.h"
#include "mrcImageModeTable.h"
#include "zemUtil.h"

namespace {

constexpr int64_t kMaxSize = INT32_MAX;
constexpr size_t kModeTextBytes = 20;
// Buffers from this size on are worth backing by huge pages.
constexpr size_t kHugePageHintBytes = size_t{4} << 20;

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
// reading a map into new memory. Only a hint: the contents stay zero and
// the buffer is still released with free().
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

// Allocates the zero-filled pixel buffer. calloc hands large blocks out as
// fresh pages the kernel has already zeroed, so the buffer is not walked
// twice (zeroing here, then the read that fills it). An image without pixels
// (size 0) gets no buffer. Running out of memory is reported, and the report
// ends the process.
void __mrcAllocate(mrcImage* mrc, const char* message) {
  const int64_t bytes = int64_t{mrc->BandPerPixel} * mrc->BytePerBand * mrc->PixelPerImage;
  if (bytes <= 0 || bytes > kMaxSize) {
    mrc->BytePerImage = 0;
    zem::setPixelViews(mrc, nullptr);
    return;
  }
  mrc->BytePerImage = static_cast<mrcImageParaTypeInteger>(bytes);
  void* buffer = std::calloc(static_cast<size_t>(bytes), 1);
  if (buffer == nullptr) {
    char text[32];
    std::snprintf(text, sizeof text, "%16d", mrc->BytePerImage);
    mrcError(message != nullptr ? message : "", "__mrcAllocate", text,
             mrcStatusMemoryNotAllocated);
    std::exit(1);  // the report ends the process; never go on without pixels
  }
  adviseHugePages(buffer, static_cast<size_t>(bytes));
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

extern "C" mrcStatusType mrcInit(mrcImage* mrc, const char* filename) {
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
  __mrcAllocate(mrc, filename);
  mrc->status = header;
  return header;
}

extern "C" void mrcImageFree(mrcImage* mrc, const char* /*message*/) {
  std::free(mrc->Image);
  zem::setPixelViews(mrc, nullptr);
}
