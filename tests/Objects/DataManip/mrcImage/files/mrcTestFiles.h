// Small image files built from raw bytes, for the reader, writer and
// section tests. Header words are placed at their byte offsets in the
// host's byte order; otherOrder() turns a file into what a host of the
// other byte order would have written.
#ifndef ZEM_TEST_MRC_TEST_FILES_H
#define ZEM_TEST_MRC_TEST_FILES_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mrcImage.h"

namespace mrctest {

using Bytes = std::vector<unsigned char>;

// Every supported pixel mode with its bytes per band, bands per pixel,
// whether lines are Fourier halves, and the byte-swap unit (0: a swapped
// file of that mode is not supported). Written out here on purpose: the
// library's own table is what these tests check.
struct ModeRow {
  int mode;
  int bytePerBand;
  int bandPerPixel;
  bool half;
  int swapUnit;
};

inline const std::vector<ModeRow>& allModes() {
  static const std::vector<ModeRow> rows = {
      {0, 1, 1, false, 1},    {1, 2, 1, false, 2},    {2, 4, 1, false, 4},
      {3, 2, 2, true, 2},     {4, 4, 2, true, 4},     {5, 4, 2, true, 0},
      {6, 4, 1, false, 0},    {7, 4, 2, true, 0},     {101, 4, 1, false, 4},
      {102, 8, 1, false, 8},  {103, 4, 2, true, 0},   {104, 8, 2, true, 8},
      {1003, 2, 2, true, 0},  {1004, 4, 2, true, 0},  {1103, 4, 2, true, 0},
      {1104, 8, 2, true, 0},
  };
  return rows;
}

inline int64_t pixelBytes(const ModeRow& row, int nx, int ny, int nz) {
  const int64_t line = row.half ? nx / 2 + 1 : nx;
  return line * ny * nz * row.bandPerPixel * row.bytePerBand;
}

inline void put32(Bytes& b, size_t offset, uint32_t value) {
  std::memcpy(b.data() + offset, &value, 4);
}
inline void putInt(Bytes& b, size_t offset, int32_t value) {
  put32(b, offset, static_cast<uint32_t>(value));
}
inline void putReal(Bytes& b, size_t offset, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  put32(b, offset, bits);
}
inline void putText(Bytes& b, size_t offset, const char* text) {
  std::memcpy(b.data() + offset, text, std::strlen(text));
}

// A 1024-byte header with N, Mode, Length 1.5, the cell angles and axis
// order of a plain map, one label, and NSYMBT. `ccp4` adds "MAP " and the
// little-endian machine stamp (0x44 0x44 0 0) at 208 and 212.
inline Bytes header(int nx, int ny, int nz, int mode, bool ccp4 = false, int nsymbt = 0) {
  Bytes h(MRC_HEADER_BYTES, 0);
  putInt(h, 0, nx);
  putInt(h, 4, ny);
  putInt(h, 8, nz);
  putInt(h, 12, mode);
  putInt(h, 28, nx);
  putInt(h, 32, ny);
  putInt(h, 36, nz);
  for (size_t off : {40, 44, 48}) putReal(h, off, 1.5f);
  for (size_t off : {52, 56, 60}) putReal(h, off, 90.0f);
  putInt(h, 64, 1);
  putInt(h, 68, 2);
  putInt(h, 72, 3);
  putInt(h, 92, nsymbt);
  if (ccp4) {
    putText(h, 208, "MAP ");
    const unsigned char stamp[4] = {0x44, 0x44, 0, 0};
    std::memcpy(h.data() + 212, stamp, 4);
  }
  putInt(h, 220, 1);
  putText(h, 224, "made from raw bytes");
  return h;
}

// Bytes 0, 1, 2, ... (mod 251), so that every byte of a file is told apart.
inline Bytes pattern(size_t n, unsigned seed = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>((i + seed * 7) % 251);
  return b;
}

// A tailer with its fields at their offsets and a marker in its free bytes.
inline Bytes tailer(int index) {
  Bytes t(MRC_TAILER_BYTES, 0);
  putText(t, 0, "ROT4");
  putInt(t, 4, index);
  putText(t, 8, "ZXYs");
  putReal(t, 12, 0.1f * index);
  putReal(t, 16, 0.2f * index);
  putReal(t, 20, 0.3f * index);
  putInt(t, 24, index % 2);
  putInt(t, 1020, 1000 + index);
  return t;
}

inline void append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

// Reverses every `unit`-byte group of [begin, end).
inline void reverseUnits(Bytes& b, size_t begin, size_t end, int unit) {
  for (size_t i = begin; i + unit <= end; i += unit) std::reverse(b.begin() + i, b.begin() + i + unit);
}

// A file of header + block + pixels + tailers as a host of the other byte
// order writes it: the numbers of the header and tailers as four-byte words,
// the pixels in the mode's swap unit; characters (labels, the "MAP " mark,
// a tailer's Code and EulerAngleMode) and the symmetry block as they are.
inline Bytes otherOrder(Bytes file, size_t blockBytes, size_t pixelByteCount, int swapUnit) {
  const bool ccp4 = std::memcmp(file.data() + 208, "MAP ", 4) == 0;
  reverseUnits(file, 0, ccp4 ? 208 : 212, 4);
  reverseUnits(file, 212, 224, 4);
  const size_t pixels = MRC_HEADER_BYTES + blockBytes;
  reverseUnits(file, pixels, pixels + pixelByteCount, swapUnit);
  for (size_t t = pixels + pixelByteCount; t + MRC_TAILER_BYTES <= file.size(); t += MRC_TAILER_BYTES) {
    reverseUnits(file, t + 4, t + 8, 4);
    reverseUnits(file, t + 12, t + MRC_TAILER_BYTES, 4);
  }
  return file;
}

// A file in the test's working directory, removed when the test ends.
class TempFile {
 public:
  explicit TempFile(const std::string& tag) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::string("tmp_") + info->test_suite_name() + "_" + info->name() + "_" + tag + ".mrc";
    for (char& c : path_) {
      if (c == '/') c = '_';
    }
    std::remove(path_.c_str());
  }
  ~TempFile() { std::remove(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const char* name() const { return path_.c_str(); }
  void write(const Bytes& bytes) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  Bytes read() const {
    std::ifstream in(path_, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string path_;
};

// A record as a caller declares it: every byte indeterminate in real use,
// here filled with a pattern so that nothing may rely on zeros.
inline mrcImage dirtyRecord() {
  mrcImage m;
  std::memset(&m, 0xA5, sizeof m);
  return m;
}

inline Bytes pixelsOf(const mrcImage& m) {
  if (m.Image == nullptr) return {};
  return Bytes(m.Image, m.Image + m.BytePerImage);
}

// Releases what a read record owns: pixels, tailers and symmetry block.
inline void releaseAll(mrcImage* m) {
  mrcImageFree(m, "test");
  if (m->flagCCP4 == 1) std::free(m->SymmetryOperator);
  m->SymmetryOperator = nullptr;
  if (m->numTailer > 0) std::free(m->Tailer);
  m->numTailer = 0;
  m->Tailer = nullptr;
}

}  // namespace mrctest

#endif
