// The image services other than pixel access: error reports, header
// statistics, tailers, byte swapping, mode questions and writing a section
// into a map. Decisions are documented with the declarations in mrcImage.h.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mrcPixelAccess.h"
#include "zemUtil.h"
#include "zemInternal.h"

namespace {

// Every status code with its name: the one table mrcError reads.
struct StatusName {
  mrcStatusType value;
  const char* name;
};

// Row order does not matter, because mrcStatusName compares every row by value. A code without a
// row here is still reported, but as "unknown status".
constexpr StatusName kStatusNames[] = {
    {mrcStatusSizeZeroReplaced, "mrcStatusSizeZeroReplaced"},
    {mrcStatusFileModeNotSupported, "mrcStatusFileModeNotSupported"},
    {mrcStatusFileOpenFailed, "mrcStatusFileOpenFailed"},
    {mrcStatusFileReadShort, "mrcStatusFileReadShort"},
    {mrcStatusImageReadShort, "mrcStatusImageReadShort"},
    {mrcStatusFileWriteShort, "mrcStatusFileWriteShort"},
    {mrcStatusImageWriteShort, "mrcStatusImageWriteShort"},
    {mrcStatusFileCloseFailed, "mrcStatusFileCloseFailed"},
    {mrcStatusMemoryNotAllocated, "mrcStatusMemoryNotAllocated"},
    {mrcStatusImageModeNotSupported, "mrcStatusImageModeNotSupported"},
    {mrcStatusImageSizeInvalid, "mrcStatusImageSizeInvalid"},
};

// Appends `text` with control characters shown as '?', so a report stays on
// one line whatever file name or message it carries.
void appendOneLine(std::string* line, const char* text) {
  for (const char* c = text; *c != '\0'; ++c) {
    // The cast keeps bytes from 0x80 up out of the control range. As a signed char they would be
    // negative, pass the test against 0x20 and turn every UTF-8 file name into question marks.
    const unsigned char u = static_cast<unsigned char>(*c);
    line->push_back(u < 0x20 || u == 0x7f ? '?' : *c);
  }
}

// Only prints the report; each caller picks its own return value, an error status in
// mrcStatDataSet and a plain 0 in IsImage and IsFT.
void reportMode(const char* message, const char* operation, long mode) {
  // 32 bytes hold the longest case: 10 characters of text, up to 20 for a 64-bit long with its
  // sign, and the terminator.
  char detail[32];
  std::snprintf(detail, sizeof detail, "ImageMode %ld", mode);
  mrcError(message, operation, detail, mrcStatusImageModeNotSupported);
}

}  // namespace

extern "C" const char* mrcStatusName(mrcStatusType status) {
  for (const StatusName& row : kStatusNames) {
    if (row.value == status) return row.name;
  }
  return "unknown status";
}

extern "C" mrcStatusType mrcError(const char* message, const char* operation, const char* detail,
                                  mrcStatusType status) {
  std::string line;
  for (const char* part : {message, operation, detail}) {
    // A null or empty part is dropped together with its separator, so callers may pass "" for the
    // message without leaving a stray colon.
    if (part == nullptr || *part == '\0') continue;
    appendOneLine(&line, part);
    line += ": ";
  }
  char code[64];
  std::snprintf(code, sizeof code, "%s (0x%08X)\n", mrcStatusName(status),
                static_cast<unsigned>(status));
  line += code;
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  // Comes after the flush, so the report is already on stderr when an allocation failure goes to
  // the fatal exit. Other codes are handed back, which lets callers write "return mrcError(...)".
  if (status == mrcStatusMemoryNotAllocated) zem::fatalExit(line.c_str());
  return status;
}

extern "C" void memoryByteSwap(void* block, long unitSize, long unitCount) {
  // Units of one byte have no order to change. The table's swapUnit 0 also ends here and leaves
  // the block as it is.
  if (block == nullptr || unitSize <= 1 || unitCount <= 0) return;
  unsigned char* p = static_cast<unsigned char*>(block);
  switch (unitSize) {
    case 2:
      for (long i = 0; i < unitCount; ++i, p += 2) {
        uint16_t u;
        // Going through memcpy lets the block start at any address; a direct uint16_t access would
        // need alignment.
        std::memcpy(&u, p, 2);
        u = __builtin_bswap16(u);
        std::memcpy(p, &u, 2);
      }
      return;
    case 4:
      for (long i = 0; i < unitCount; ++i, p += 4) {
        uint32_t u;
        std::memcpy(&u, p, 4);
        u = __builtin_bswap32(u);
        std::memcpy(p, &u, 4);
      }
      return;
    case 8:
      for (long i = 0; i < unitCount; ++i, p += 8) {
        uint64_t u;
        std::memcpy(&u, p, 8);
        u = __builtin_bswap64(u);
        std::memcpy(p, &u, 8);
      }
      return;
    default:
      for (long i = 0; i < unitCount; ++i, p += unitSize) {
        // Swaps from both ends inward, so the middle byte of an odd unit stays: with unitSize 3,
        // bytes 0 and 2 change places.
        for (long a = 0, b = unitSize - 1; a < b; ++a, --b) {
          const unsigned char t = p[a];
          p[a] = p[b];
          p[b] = t;
        }
      }
      return;
  }
}

// Without a record or pixels this returns 0 and leaves the header statistics untouched, so 0 does
// not prove that they were computed.
extern "C" mrcStatusType mrcStatDataSet(mrcImage* mrc, long /*mode*/) {
  if (mrc == nullptr || mrc->Image == nullptr) return 0;
  zem::PixelLayout layout;
  if (!zem::pixelLayoutOf(mrc, &layout)) {
    // The layout can be refused for two reasons; looking up the mode again tells an unknown mode
    // from sizes that do not match the header.
    if (zem::modeInfo(mrc->Header.Cont.Mode) == nullptr) {
      reportMode("", "mrcStatDataSet", mrc->Header.Cont.Mode);
      return mrcStatusImageModeNotSupported;
    }
    return mrcError("", "mrcStatDataSet", "N, Mode and the derived sizes disagree",
                    mrcStatusImageSizeInvalid);
  }
  double lo = 0.0, hi = 0.0, sum = 0.0;
  zem::dispatchView(layout, [&](auto view) {
    using View = decltype(view);
    const int64_t n = view.storedCount();
    double vmin = std::numeric_limits<double>::infinity();
    // Starting from the infinities lets the first ordinary value set both limits. A NaN fails both
    // comparisons, so it leaves the limits alone but still makes the mean NaN.
    double vmax = -vmin;
    double s = 0.0;
    for (int64_t i = 0; i < n; ++i) {
      const zem::ComplexValue c = view.stored(i);
      // Complex pixels count by amplitude: 3 + 4i enters the statistics as 5.
      const double v = View::kComplex ? std::hypot(c.re, c.im) : c.re;
      if (v < vmin) vmin = v;
      if (v > vmax) vmax = v;
      s += v;
    }
    lo = vmin;
    hi = vmax;
    sum = s / static_cast<double>(n);
  });
  mrc->Header.Cont.AMin = static_cast<float>(lo);
  mrc->Header.Cont.AMax = static_cast<float>(hi);
  // By now sum holds the mean, as the division was done inside the dispatch.
  mrc->Header.Cont.AMean = static_cast<float>(sum);
  return 0;
}

// Allocates numTailer tailers, so the count must be set first. The old Tailer pointer is
// overwritten without being freed; whoever owns that array must release it beforehand.
extern "C" void mrcTailerInit(mrcImage* mrc, long /*mode*/) {
  if (mrc->numTailer <= 0) {
    mrc->numTailer = 0;
    mrc->Tailer = nullptr;
    return;
  }
  const size_t count = static_cast<size_t>(mrc->numTailer);
  // A count whose size does not fit size_t is asked for as the largest
  // size, so that it fails (and ends the process) like any allocation.
  const size_t bytes = count > SIZE_MAX / sizeof(mrcImageTailer) ? SIZE_MAX
                                                                  : count * sizeof(mrcImageTailer);
  mrc->Tailer = static_cast<mrcImageTailer*>(memoryAllocate(bytes, "in mrcTailerInit"));
  for (size_t i = 0; i < count; ++i) {
    std::memcpy(mrc->Tailer[i].Cont.Code, MRC_TAILER_CODE, 4);
  }
}

extern "C" void mrcTailerCopy(mrcImage* dst, mrcImage* src, long /*mode*/) {
  // Source pointer and count are read before dst changes, so the copy also works when dst and src
  // are the same record. A count without an array is taken as 0.
  const mrcImageTailer* from = src->Tailer;
  const mrcImageParaTypeInteger n = from == nullptr ? 0 : src->numTailer;
  dst->numTailer = n;
  mrcTailerInit(dst, 0);
  if (n > 0) std::memcpy(dst->Tailer, from, static_cast<size_t>(n) * sizeof(mrcImageTailer));
}

extern "C" long IsImage(mrcImage* mrc, const char* message, long /*mode*/) {
  const zem::ModeInfo* info = zem::modeInfo(mrc->Header.Cont.Mode);
  if (info == nullptr) {
    reportMode(message, "IsImage", mrc->Header.Cont.Mode);
    return 0;
  }
  // In the current table each mode has either one band or a Fourier half, so exactly one of
  // IsImage and IsFT gives 1 for a known mode, and both give 0 for an unknown one.
  return info->bandPerPixel == 1 ? 1 : 0;
}

extern "C" long IsFT(mrcImage* mrc, const char* message, long /*mode*/) {
  const zem::ModeInfo* info = zem::modeInfo(mrc->Header.Cont.Mode);
  if (info == nullptr) {
    reportMode(message, "IsFT", mrc->Header.Cont.Mode);
    return 0;
  }
  return info->fourierHalf ? 1 : 0;
}

extern "C" void mrcImageSectionSet(mrcImage* dst, mrcImage* src, float z, long /*mode*/) {
  zem::PixelLayout to, from;
  if (!zem::pixelLayoutOf(dst, &to) || !zem::pixelLayoutOf(src, &from)) return;
  // Written as a negated comparison so that NaN is refused too, before z is turned into an
  // integer.
  if (!(std::fabs(z) < zem::kPositionLimit)) return;
  const int64_t k = zem::roundHalfUp(z);
  if (k < 0 || k >= to.nz) return;
  // Only the overlap from the origin corner is copied: a 100 x 80 source fills all of a 64 x 64
  // plane, while a smaller source leaves the remaining pixels of dst unchanged.
  const int64_t rows = std::min(to.ny, from.ny);
  const int64_t cols = std::min(to.lineLen, from.lineLen);
  // One view per record lets the two modes differ, as each pixel passes from in to out as a value
  // and not as raw bytes.
  zem::dispatchView(from, [&](auto in) {
    zem::dispatchView(to, [&](auto out) {
      for (int64_t y = 0; y < rows; ++y) {
        for (int64_t x = 0; x < cols; ++x) {
          // The source index has no plane term, so section 0 of src is read. For dst with ny 64
          // and lineLen 33, k = 2, y = 1, x = 5 gives (128 + 1) * 33 + 5 = 4262.
          out.store((k * to.ny + y) * to.lineLen + x, in.stored(y * from.lineLen + x));
        }
      }
    });
  });
}
