// mrcFuzzImage.h — image helpers of the harnesses. The size cap of the image-file harnesses: a header may
// not ask for more than kMaxPixels pixels in either byte order, so that one
// input cannot make a harness allocate gigabytes (the reader itself only
// refuses sizes that do not fit its arithmetic, which is its contract).
#ifndef ZEM_FUZZ_MRC_FUZZ_IMAGE_H
#define ZEM_FUZZ_MRC_FUZZ_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzzSupport.h"
#include "mrcImage.h"

namespace zem::fuzz {

constexpr int64_t kMaxPixels = int64_t{1} << 18;

inline int64_t headerWord(const uint8_t* data, size_t at, bool swap) {
  uint32_t w;
  std::memcpy(&w, data + at, 4);
  if (swap) w = __builtin_bswap32(w);
  int32_t v;
  std::memcpy(&v, &w, 4);
  return v < 0 ? -int64_t{v} : int64_t{v};
}

// True when the first three header words, as sizes, stay within the cap in
// both byte orders (short inputs always pass).
inline bool headerWithinCap(const uint8_t* data, size_t size) {
  if (size < 12) return true;
  for (bool swap : {false, true}) {
    int64_t count = 1;
    for (size_t at = 0; at < 12; at += 4) {
      int64_t n = headerWord(data, at, swap);
      if (n > kMaxPixels) return false;
      count *= n == 0 ? 1 : n;
      if (count > kMaxPixels) return false;
    }
  }
  return true;
}

// Releases everything a read may leave in the record.
inline void releaseImage(mrcImage& image) {
  mrcImageFree(&image, "in fuzz");
  std::free(image.Tailer);
  std::free(image.SymmetryOperator);
  std::memset(&image, 0, sizeof image);
}

// Writes an nx x ny float image with pixel (x, y) = value(x, y) to `name`
// in the work directory; returns its path.
template <typename Value>
std::string writeFloatImage(const char* name, int nx, int ny, Value value) {
  mrcImage image;
  std::memset(&image, 0, sizeof image);
  mrcDefaultHeaderValueSet(&image);
  image.Header.Cont.N.x = nx;
  image.Header.Cont.N.y = ny;
  image.Header.Cont.N.z = 1;
  image.Header.Cont.Mode = mrcFloatImage;
  image.Header.Cont.Length.x = image.Header.Cont.Length.y = image.Header.Cont.Length.z = 1.0f;
  mrcInit(&image, nullptr);
  for (int y = 0; y < ny; ++y)
    for (int x = 0; x < nx; ++x) mrcPixelDataSet(&image, x, y, 0, value(x, y), mrcPixelRePart);
  std::string file = path(name);
  mrcFileWrite(&image, file.c_str(), "in fuzz", 0);
  releaseImage(image);
  return file;
}

}  // namespace zem::fuzz

#endif
