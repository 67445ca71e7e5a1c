// Creation, defaults and release of images.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "mrcImage.h"
#include "mrcTestFiles.h"

namespace {

using mrctest::allModes;
using mrctest::ModeRow;

// Looks at exactly BytePerImage bytes, so an image of size 0 passes without Image being read.
bool allZero(const mrcImage& m) {
  for (int i = 0; i < m.BytePerImage; ++i) {
    if (m.Image[i] != 0) return false;
  }
  return true;
}

// The typed image pointers are views of one buffer and must agree at all times. Passing nullptr
// checks that none of them was left behind after a release or a failed creation.
void expectViewsAt(const mrcImage& m, const void* buffer) {
  EXPECT_EQ(static_cast<const void*>(m.Image), buffer);
  EXPECT_EQ(static_cast<const void*>(m.ImageCharImage), buffer);
  EXPECT_EQ(static_cast<const void*>(m.ImageShortImage), buffer);
  EXPECT_EQ(static_cast<const void*>(m.ImageLongImage), buffer);
  EXPECT_EQ(static_cast<const void*>(m.ImageFloatImage), buffer);
  EXPECT_EQ(static_cast<const void*>(m.ImageDoubleImage), buffer);
}

// Prepares a header only. No pixel buffer exists until mrcInit is called on the record, so a test
// that stops short of mrcInit has nothing to free.
mrcImage recordWithHeader(int nx, int ny, int nz, int mode) {
  mrcImage m = mrctest::dirtyRecord();
  mrcDefaultHeaderValueSet(&m);
  m.Header.Cont.N = {nx, ny, nz};
  m.Header.Cont.Mode = mode;
  return m;
}

TEST(MrcDefaultHeader, FullDefaultsLeaveEverythingElseZero) {
  mrcImage m = mrctest::dirtyRecord();
  mrcDefaultHeaderValueSet(&m);
  mrcImageHeader expected;
  // The whole header is compared byte by byte, so the words not assigned below must be zero here
  // for the comparison to mean anything.
  std::memset(&expected, 0, sizeof expected);
  expected.Cont.Length = {1.0f, 1.0f, 1.0f};
  expected.Cont.Alpha = expected.Cont.Beta = expected.Cont.Gamma = 90.0f;
  expected.Cont.N = {1, 1, 1};
  expected.Cont.M = {1, 1, 1};
  expected.Cont.MAPC = 1;
  expected.Cont.MAPR = 2;
  expected.Cont.MAPS = 3;
  EXPECT_EQ(0, std::memcmp(expected.All, m.Header.All, MRC_HEADER_BYTES));
}

TEST(MrcDefaultHeader, FixedValuesTouchOnlyTheirWords) {
  mrcImage m = mrctest::dirtyRecord();
  mrcImageHeader before = m.Header;
  mrcDefaultHeaderValueSetOnlyFixedValue(&m);
  // Words 7-9 M, 13-15 angles, 16-18 axis order, 22 ISPG, 23 NSYMBT, 24.
  const int changed[] = {7, 8, 9, 13, 14, 15, 16, 17, 18, 22, 23, 24};
  // The listed words are taken over from the result, which leaves the memcmp to prove that every
  // other word kept its old content. The listed words themselves are then checked one by one.
  for (int w : changed) before.Int[w] = m.Header.Int[w];
  EXPECT_EQ(0, std::memcmp(before.All, m.Header.All, MRC_HEADER_BYTES));
  const _mrcImageHeader& h = m.Header.Cont;
  EXPECT_EQ(1, h.M.x);
  EXPECT_EQ(1, h.M.y);
  EXPECT_EQ(1, h.M.z);
  EXPECT_EQ(90.0f, h.Alpha);
  EXPECT_EQ(90.0f, h.Beta);
  EXPECT_EQ(90.0f, h.Gamma);
  EXPECT_EQ(1, h.MAPC);
  EXPECT_EQ(2, h.MAPR);
  EXPECT_EQ(3, h.MAPS);
  EXPECT_EQ(0, h.ISPG);
  EXPECT_EQ(0, h.NSYMBT);
  EXPECT_EQ(0, m.Header.Int[24]);
}

// Derived sizes and a zeroed buffer for every supported mode, with an odd
// N.x so that the Fourier-half line length N.x / 2 + 1 is exercised.
TEST(MrcInit, DerivedSizesForEveryMode) {
  for (const ModeRow& row : allModes()) {
    SCOPED_TRACE("mode " + std::to_string(row.mode));
    mrcImage m = recordWithHeader(9, 8, 3, row.mode);
    EXPECT_EQ(0u, mrcInit(&m, nullptr));
    // For N.x = 9 a half line holds 9 / 2 + 1 = 5 pixels, so those modes count 5 * 8 * 3 = 120
    // pixels and the full ones 216.
    const int line = row.half ? 5 : 9;
    EXPECT_EQ(line * 8 * 3, m.PixelPerImage);
    EXPECT_EQ(row.bytePerBand, m.BytePerBand);
    EXPECT_EQ(row.bandPerPixel, m.BandPerPixel);
    EXPECT_EQ(mrctest::pixelBytes(row, 9, 8, 3), m.BytePerImage);
    EXPECT_EQ(0u, m.status);
    EXPECT_EQ(0, m.numTailer);
    ASSERT_NE(nullptr, m.Image);
    expectViewsAt(m, m.Image);
    EXPECT_TRUE(allZero(m));
    mrcImageFree(&m, "test");
  }
}

TEST(MrcInit, HeaderOfAnotherImageWithModeChanged) {
  mrcImage in = recordWithHeader(64, 64, 1, mrcFloatImage);
  in.Header.Cont.Length = {2.5f, 3.5f, 4.5f};
  in.Header.Cont.StartN = {-32, -16, 0};
  in.Header.Cont.AMin = -1.0f;
  in.Header.Cont.AMax = 7.0f;
  in.Header.Cont.AMean = 0.25f;
  in.Header.Cont.LabelN = 1;
  std::strcpy(in.Header.Cont.Label[0], "kept label");
  // Bytes 208 to 211 are word 52, outside the fixed words, so this mark has to survive mrcInit.
  std::memcpy(in.Header.All + 208, "MAP ", 4);
  // From here on the fields are ones mrcInit resets. Each gets a value other than its default, so
  // that a missed reset would show.
  in.Header.Cont.M = {64, 64, 1};
  in.Header.Cont.Alpha = 60.0f;
  in.Header.Cont.MAPC = 3;
  in.Header.Cont.ISPG = 5;
  in.Header.Cont.NSYMBT = 80;
  in.Header.Int[24] = 9;

  mrcImage out = mrctest::dirtyRecord();
  // Only the header bytes are copied, not the record, so out shares no pointers with in. The
  // record in never had a buffer, which is why only out is freed at the end.
  std::memcpy(out.Header.All, in.Header.All, MRC_HEADER_BYTES);
  out.Header.Cont.Mode = mrcComplexFloatFT;
  mrcInit(&out, nullptr);

  // The half line is 64 / 2 + 1 = 33 pixels, times 64 lines gives 2112, and with 2 bands of 4
  // bytes that makes 16896 bytes.
  EXPECT_EQ(2112, out.PixelPerImage);
  EXPECT_EQ(2, out.BandPerPixel);
  EXPECT_EQ(4, out.BytePerBand);
  EXPECT_EQ(16896, out.BytePerImage);
  EXPECT_TRUE(allZero(out));

  // Kept: everything but the fixed values, which are replaced.
  mrcImageHeader expected = in.Header;
  expected.Cont.Mode = mrcComplexFloatFT;
  expected.Cont.M = {1, 1, 1};
  expected.Cont.Alpha = expected.Cont.Beta = expected.Cont.Gamma = 90.0f;
  expected.Cont.MAPC = 1;
  expected.Cont.MAPR = 2;
  expected.Cont.MAPS = 3;
  expected.Cont.ISPG = 0;
  expected.Cont.NSYMBT = 0;
  expected.Int[24] = 0;
  EXPECT_EQ(0, std::memcmp(expected.All, out.Header.All, MRC_HEADER_BYTES));
  mrcImageFree(&out, "test");
}

TEST(MrcInit, LabelCountAboveTenIsDropped) {
  for (int labels : {10, 11}) {
    mrcImage m = recordWithHeader(2, 2, 1, mrcCharImage);
    m.Header.Cont.LabelN = labels;
    mrcInit(&m, nullptr);
    // A count of 11 becomes 0 and is not cut back to 10: an impossible count drops the labels
    // altogether.
    EXPECT_EQ(labels == 10 ? 10 : 0, m.Header.Cont.LabelN);
    mrcImageFree(&m, "test");
  }
}

TEST(MrcHiddenDataSet, ZeroDimensionsAreReplacedInOrderZYX) {
  mrcImage m = recordWithHeader(0, 0, 0, mrcFloatImage);
  testing::internal::CaptureStderr();
  // The return value is 1, not 0, although the sizes were repaired and the derived values below
  // are usable. Callers cannot treat every nonzero result as an image without sizes.
  EXPECT_EQ(1u, mrcHiddenDataSet(&m, 0));
  const std::string err = testing::internal::GetCapturedStderr();
  // The order of the messages is read from their positions in the captured text, so all three must
  // be found before the positions are compared.
  const size_t z = err.find("z element"), y = err.find("y element"), x = err.find("x element");
  ASSERT_NE(std::string::npos, z);
  ASSERT_NE(std::string::npos, y);
  ASSERT_NE(std::string::npos, x);
  EXPECT_LT(z, y);
  EXPECT_LT(y, x);
  EXPECT_EQ(1, m.Header.Cont.N.x);
  EXPECT_EQ(1, m.Header.Cont.N.y);
  EXPECT_EQ(1, m.Header.Cont.N.z);
  EXPECT_EQ(1, m.PixelPerImage);
  EXPECT_EQ(4, m.BytePerImage);

  // With only z at zero, just that dimension is replaced and reported, giving 10 * 10 * 1 = 100
  // pixels. This also shows that mrcInit applies the same repair before it allocates.
  mrcImage one = recordWithHeader(10, 10, 0, mrcFloatImage);
  testing::internal::CaptureStderr();
  mrcInit(&one, nullptr);
  const std::string warned = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, warned.find("z element"));
  EXPECT_EQ(std::string::npos, warned.find("y element"));
  EXPECT_EQ(100, one.PixelPerImage);
  mrcImageFree(&one, "test");
}

TEST(MrcHiddenDataSet, UnsupportedModeKeepsDerivedSizes) {
  mrcImage m = recordWithHeader(4, 4, 1, 8);
  // Four different marker values, so that any write or mix-up among the derived sizes shows.
  // mrcHiddenDataSet leaves them alone when it rejects the mode, while mrcInit on such a header
  // ends with the pixel and byte counts at 0, as the next test checks.
  m.BytePerImage = 11;
  m.BytePerBand = 22;
  m.BandPerPixel = 33;
  m.PixelPerImage = 44;
  testing::internal::CaptureStderr();
  const mrcStatusType status = mrcHiddenDataSet(&m, 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(mrcStatusImageModeNotSupported, status);
  EXPECT_NE(std::string::npos, err.find("ImageMode 8"));
  EXPECT_EQ(11, m.BytePerImage);
  EXPECT_EQ(22, m.BytePerBand);
  EXPECT_EQ(33, m.BandPerPixel);
  EXPECT_EQ(44, m.PixelPerImage);
}

// A header's sizes may come from any file: none of these may allocate from
// unchecked arithmetic. Each leaves a clear status and an image without
// pixels that the rest of the library can be handed safely.
TEST(MrcInit, BadHeadersGiveAnEmptyImage) {
  struct Case {
    const char* what;
    int nx, ny, nz, mode;
    mrcStatusType status;
  };
  // The size cases overflow at different stages. 32768 * 32768 is 2^30 pixels, which fits an int,
  // but at 4 bytes each it is 2^32 bytes. INT_MAX * 2 is already too many pixels for an int, and
  // INT_MAX cubed does not fit 64 bits either. The half line of INT_MAX is 2^30 pixels, so two
  // lines at 16 bytes each need 2^35 bytes. Two negative sizes multiply to a positive number, so
  // the sign has to be checked per dimension.
  const Case cases[] = {
      {"negative x", -4, 4, 1, mrcFloatImage, mrcStatusImageSizeInvalid},
      {"negative z", 4, 4, -1, mrcCharImage, mrcStatusImageSizeInvalid},
      {"most negative", INT_MIN, INT_MIN, INT_MIN, mrcFloatImage, mrcStatusImageSizeInvalid},
      {"bytes past 2 GiB", 32768, 32768, 1, mrcFloatImage, mrcStatusImageSizeInvalid},
      {"pixels past 2^31", INT_MAX, 2, 1, mrcCharImage, mrcStatusImageSizeInvalid},
      {"product past 2^63", INT_MAX, INT_MAX, INT_MAX, mrcDoubleImage, mrcStatusImageSizeInvalid},
      {"half line past 2 GiB", INT_MAX, 2, 1, mrcComplexDoubleFT, mrcStatusImageSizeInvalid},
      {"mode not in table", 4, 4, 1, -1, mrcStatusImageModeNotSupported},
      {"mode word of the other byte order", 4, 4, 1, 0x02000000, mrcStatusImageModeNotSupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mrcImage m = recordWithHeader(c.nx, c.ny, c.nz, c.mode);
    testing::internal::CaptureStderr();
    // The capture has to begin before this call, as the report goes to stderr while mrcInit runs.
    EXPECT_EQ(c.status, mrcInit(&m, nullptr));  // the status it leaves in the record
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("mrcHiddenDataSet"));
    EXPECT_EQ(c.status, m.status);
    EXPECT_EQ(0, m.PixelPerImage);
    EXPECT_EQ(0, m.BytePerImage);
    expectViewsAt(m, nullptr);
    // Freeing must also work on an image that never got a buffer.
    mrcImageFree(&m, "test");
  }
}

TEST(MrcImageFree, ReleasesOnceAndIsHarmlessTwice) {
  mrcImage m = recordWithHeader(3, 3, 3, mrcShortImage);
  m.Header.Cont.LabelN = 0;
  mrcInit(&m, nullptr);
  // The header is saved before the first release because freeing may drop only the pixels; the
  // last check compares all its bytes after both calls.
  const mrcImageHeader header = m.Header;
  mrcImageFree(&m, "first");
  expectViewsAt(m, nullptr);
  // The second call is harmless only because the first one set the pointers to null; a stale
  // pointer would be freed twice.
  mrcImageFree(&m, "second");
  expectViewsAt(m, nullptr);
  EXPECT_EQ(0, std::memcmp(header.All, m.Header.All, MRC_HEADER_BYTES));
}

}  // namespace
