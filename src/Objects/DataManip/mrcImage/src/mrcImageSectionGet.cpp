// mrcImageSectionGet.cpp — one section (z plane) of a map or stack as a 2-D
// image, with the tailer that belongs to it. Modes, ownership, status and
// the section index: mrcImage.h, "Sections".
//
// The copy takes the section's bytes as they are: exactly the pixels a
// nearest-pixel read would give, for every mode, keeping the imaginary band
// and the whole stored line of a Fourier-half image. A z that names no
// section of the source, or a section past the source buffer or tailers,
// takes nothing, so nothing outside the source is ever read.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mrcImage.h"
#include "mrcImagePixelViews.h"
#include "zemInternal.h"

namespace {

constexpr size_t kTailerFieldBytes = 28;  // Code, Mode, EulerAngleMode, Rot1..3, Mirror

// k = z + 0.5 truncated toward zero, or -1 when that is no index below
// `count` (also for NaN and for z beyond any integer).
long sectionIndex(float z, long count) {
  const double k = std::trunc(static_cast<double>(z) + 0.5);
  return (k >= 0.0 && k < static_cast<double>(count)) ? static_cast<long>(k) : -1;
}

// Start of section k in the source buffer, or null when the buffer does not
// hold `sectionBytes` bytes there.
char* sectionStart(const mrcImage* src, long k, int64_t sectionBytes) {
  if (k < 0 || src->Image == nullptr || sectionBytes <= 0) return nullptr;
  if ((k + 1) * sectionBytes > int64_t{src->BytePerImage}) return nullptr;
  return src->Image + k * sectionBytes;
}

void sectionCopy(mrcImage* dst, mrcImage* src, float z) {
  std::memcpy(dst->Header.All, src->Header.All, MRC_HEADER_BYTES);
  dst->Header.Cont.N.z = 1;
  // The new image owns only what is made here: no block, a tailer only when
  // the source has tailers. Null pointers let the caller free both always.
  dst->Tailer = nullptr;
  dst->SymmetryOperator = nullptr;
  mrcInit(dst, nullptr);

  const long k = sectionIndex(z, src->Header.Cont.N.z);
  const char* from = sectionStart(src, k, dst->BytePerImage);
  if (from != nullptr && dst->Image != nullptr) {
    std::memcpy(dst->Image, from, static_cast<size_t>(dst->BytePerImage));
  }

  if (src->numTailer != 0) {
    dst->numTailer = 1;
    mrcTailerInit(dst, 0);
    const long t = sectionIndex(z, src->numTailer);
    if (t >= 0 && src->Tailer != nullptr) {
      std::memcpy(dst->Tailer[0].All, src->Tailer[t].All, kTailerFieldBytes);
    }
  }
}

void sectionShare(mrcImage* dst, mrcImage* src, float z) {
  *dst = *src;
  dst->Header.Cont.N.z = 1;
  const mrcStatusType sizes = mrcHiddenDataSet(dst, 0);
  if (mrcStatusIsError(sizes)) {
    // The source's mode or sizes cannot be addressed: share no pixels.
    dst->status = sizes;
    dst->PixelPerImage = 0;
    dst->BytePerImage = 0;
    zem::setPixelViews(dst, nullptr);
  } else {
    const long k = sectionIndex(z, src->Header.Cont.N.z);
    zem::setPixelViews(dst, sectionStart(src, k, dst->BytePerImage));
  }

  if (src->numTailer != 0) {
    const long t = sectionIndex(z, src->numTailer);
    if (t >= 0 && src->Tailer != nullptr) {
      dst->numTailer = 1;
      dst->Tailer = src->Tailer + t;
    } else {
      dst->numTailer = 0;
      dst->Tailer = nullptr;
    }
  }
}

const char* modeDescription(long mode) {
  switch (mode) {
    case 0:
      return "Copy the selected section into a new area indicated by dst";
    case 1:
      return "Share the selected section between dst and src: replacement of pointers";
    default:
      return "Not supported Mode in mrcImageSectionGet";
  }
}

}  // namespace

extern "C" void mrcImageSectionGet(mrcImage* dst, mrcImage* src, float z, long mode) {
  switch (mode) {
    case 0:
      sectionCopy(dst, src, z);
      return;
    case 1:
      sectionShare(dst, src, z);
      return;
    default:
      zem::fatal("Not supported mode in mrcImageSectionGet: %ld\n", mode);
  }
}

extern "C" char* mrcImageSectionGetModeDescription(long mode) {
  const char* text = modeDescription(mode);
  const size_t bytes = std::strlen(text) + 1;
  // Null when no memory is left: the caller decides, nothing ends here.
  char* copy = static_cast<char*>(std::malloc(bytes));
  if (copy != nullptr) std::memcpy(copy, text, bytes);
  return copy;
}
