// Section extraction: copying and sharing one z plane with its tailer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mrcImage.h"
#include "mrcTestFiles.h"

namespace {

// An nx x ny x nz stack whose pixel (x, y, z) holds 1000 z + 10 y + x (real
// band) and -(that) (imaginary band, complex modes), with statistics set
// and one tailer per section.
mrcImage stack(int nx, int ny, int nz, int mode, int tailers) {
  // The extent and mode have to be in the header before mrcInit runs, because the buffer filled
  // below is sized from them.
  mrcImage m = mrctest::dirtyRecord();
  mrcDefaultHeaderValueSet(&m);
  m.Header.Cont.N = {nx, ny, nz};
  m.Header.Cont.Mode = mode;
  // These three values deliberately do not describe the pixels. A 32 x 32 x 10 stack really runs
  // from 0 to 9341, so a section that reports -3, 9000 and 12.5 carried the source's statistics
  // over and did not compute its own.
  m.Header.Cont.AMin = -3.0f;
  m.Header.Cont.AMax = 9000.0f;
  m.Header.Cont.AMean = 12.5f;
  mrcInit(&m, nullptr);
  // A Fourier-half line stores N.x / 2 + 1 complex pixels, so nx = 8 gives 5. Using nx here would
  // run the fill loop past the end of the buffer.
  const int line = mode == mrcComplexFloatFT ? nx / 2 + 1 : nx;
  for (int i = 0; i < line * ny * nz; ++i) {
    // The flat index is split with x running fastest, then y, then z. With line = 5 and ny = 6, i
    // = 67 gives x = 2, y = 1, z = 2 and the value 2012.
    const int x = i % line, y = (i / line) % ny, z = i / (line * ny);
    const float value = 1000.0f * z + 10.0f * y + x;
    if (mode == mrcComplexFloatFT) {
      // The two bands of a complex pixel are neighbouring floats, so pixel i occupies floats 2i
      // and 2i + 1.
      m.ImageFloatImage[2 * i] = value;
      m.ImageFloatImage[2 * i + 1] = -value;
    } else {
      m.ImageFloatImage[i] = value;
    }
  }
  m.Tailer = nullptr;
  if (tailers > 0) {
    // The count is set before mrcTailerInit, and the loop then writes a full 1024 bytes into each
    // of that many tailers.
    m.numTailer = tailers;
    mrcTailerInit(&m, 0);
    for (int t = 0; t < tailers; ++t) std::memcpy(m.Tailer[t].All, mrctest::tailer(t).data(), 1024);
  }
  return m;
}

// Checks a one-section image against plane `plane` of stack(). The values are small whole numbers,
// which float holds exactly, so plain equality is enough. ASSERT_EQ leaves only this helper at the
// first mismatch; the calling test goes on.
void expectPlane(const mrcImage& dst, int plane, int nx, int ny) {
  for (int y = 0; y < ny; ++y) {
    for (int x = 0; x < nx; ++x) {
      ASSERT_EQ(1000.0f * plane + 10.0f * y + x, dst.ImageFloatImage[y * nx + x]) << x << "," << y;
    }
  }
}

TEST(MrcImageSectionGet, CopyTakesPlaneAndItsTailer) {
  mrcImage src = stack(32, 32, 10, mrcFloatImage, 10);
  struct Case {
    float z;
    int plane;
  };
  // A fractional z goes to the nearest section, and a half goes up: 2.5 takes plane 3 while 2.49
  // takes plane 2. The values 0 and 9 are the first and last sections of the ten.
  for (const Case& c : {Case{3.0f, 3}, Case{2.5f, 3}, Case{2.49f, 2}, Case{0.0f, 0}, Case{9.0f, 9}}) {
    SCOPED_TRACE(c.z);
    mrcImage dst = mrctest::dirtyRecord();
    mrcImageSectionGet(&dst, &src, c.z, 0);
    EXPECT_EQ(32, dst.Header.Cont.N.x);
    EXPECT_EQ(32, dst.Header.Cont.N.y);
    EXPECT_EQ(1, dst.Header.Cont.N.z);
    EXPECT_EQ(32 * 32 * 4, dst.BytePerImage);
    // Copy mode must give dst a buffer of its own, which is also why dst can be released on each
    // pass while src stays in use.
    EXPECT_NE(src.Image, dst.Image);
    expectPlane(dst, c.plane, 32, 32);
    EXPECT_EQ(-3.0f, dst.Header.Cont.AMin);
    EXPECT_EQ(9000.0f, dst.Header.Cont.AMax);
    EXPECT_EQ(12.5f, dst.Header.Cont.AMean);
    ASSERT_EQ(1, dst.numTailer);
    // Only the first 28 bytes of the 1024-byte tailer have to match the source's.
    EXPECT_EQ(0, std::memcmp(src.Tailer[c.plane].All, dst.Tailer[0].All, 28));
    // Bytes past the fields are the new tailer's own, not the source's.
    EXPECT_NE(1000 + c.plane, dst.Tailer[0].Int[255]);
    mrctest::releaseAll(&dst);
  }
  mrctest::releaseAll(&src);
}

TEST(MrcImageSectionGet, CopyKeepsBothBandsOfAComplexSection) {
  mrcImage src = stack(8, 6, 4, mrcComplexFloatFT, 0);
  mrcImage dst = mrctest::dirtyRecord();
  mrcImageSectionGet(&dst, &src, 2.0f, 0);
  // Five stored pixels per line, 6 lines, 2 bands of 4 bytes make 240 bytes, so plane 2 starts at
  // byte 480 of the source. Comparing raw bytes covers the real and imaginary bands together.
  ASSERT_EQ(5 * 6 * 2 * 4, dst.BytePerImage);
  EXPECT_EQ(0, std::memcmp(src.Image + 2 * dst.BytePerImage, dst.Image, dst.BytePerImage));
  EXPECT_EQ(0, dst.numTailer);
  mrctest::releaseAll(&dst);
  mrctest::releaseAll(&src);
}

TEST(MrcImageSectionGet, ShareAddressesTheSourceBuffer) {
  mrcImage src = stack(32, 32, 10, mrcFloatImage, 10);
  mrcImage dst = mrctest::dirtyRecord();
  mrcImageSectionGet(&dst, &src, 4.0f, 1);
  // Image is addressed in bytes: plane 4 starts 4 * 32 * 32 * 4 = 16384 bytes into the source. The
  // typed pointers must move along with it, since pixel access goes through them.
  EXPECT_EQ(src.Image + 4 * 32 * 32 * 4, dst.Image);
  EXPECT_EQ(reinterpret_cast<float*>(dst.Image), dst.ImageFloatImage);
  EXPECT_EQ(reinterpret_cast<double*>(dst.Image), dst.ImageDoubleImage);
  EXPECT_EQ(1, dst.Header.Cont.N.z);
  EXPECT_EQ(32 * 32 * 4, dst.BytePerImage);
  ASSERT_EQ(1, dst.numTailer);
  EXPECT_EQ(src.Tailer + 4, dst.Tailer);
  // Section coordinates start again at z = 0 in the view, so its pixel (1, 2, 0) is the source's
  // (1, 2, 4), float 4096 + 64 + 1 = 4161. The write shows up in src because there is only one
  // buffer.
  mrcPixelDataSet(&dst, 1.0f, 2.0f, 0.0f, -77.0, mrcPixelRePart);
  EXPECT_EQ(-77.0f, src.ImageFloatImage[4 * 1024 + 2 * 32 + 1]);

  mrcImage plain = stack(4, 4, 3, mrcFloatImage, 0);
  plain.numTailer = 0;
  mrcImage view = mrctest::dirtyRecord();
  mrcImageSectionGet(&view, &plain, 1.0f, 1);
  EXPECT_EQ(0, view.numTailer);
  // Neither view is released: their pointers lie inside buffers owned by plain and src, and
  // releasing those two sources frees everything once.
  mrctest::releaseAll(&plain);
  mrctest::releaseAll(&src);
}

// A z that names no section copies or shares nothing, and a section past
// the tailers takes no tailer; neither reads outside the source.
TEST(MrcImageSectionGet, SectionOutsideTheSourceTakesNothing) {
  mrcImage src = stack(4, 4, 3, mrcFloatImage, 2);
  // The sections are 0 to 2, so 3.0 is just past the end and -1.6 is still negative after
  // rounding. 1e30 and NAN have no int value, and converting them to int is undefined in C++, so a
  // range check made after the conversion would come too late.
  for (float z : {3.0f, -1.6f, 1e30f, NAN}) {
    SCOPED_TRACE(z);
    mrcImage copy = mrctest::dirtyRecord();
    mrcImageSectionGet(&copy, &src, z, 0);
    // The copy still gets its 4 x 4 buffer, and the pixels stay at zero.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(0.0f, copy.ImageFloatImage[i]);
    mrctest::releaseAll(&copy);

    mrcImage view = mrctest::dirtyRecord();
    mrcImageSectionGet(&view, &src, z, 1);
    EXPECT_EQ(nullptr, view.Image);
    EXPECT_EQ(0, view.numTailer);
  }
  // Section 2 exists, its tailer does not.
  mrcImage copy = mrctest::dirtyRecord();
  mrcImageSectionGet(&copy, &src, 2.0f, 0);
  expectPlane(copy, 2, 4, 4);
  // A copy has one tailer of its own even when the source has none for that section, whereas the
  // view below can only point at existing ones and so reports 0.
  EXPECT_EQ(1, copy.numTailer);
  mrctest::releaseAll(&copy);
  mrcImage view = mrctest::dirtyRecord();
  mrcImageSectionGet(&view, &src, 2.0f, 1);
  EXPECT_EQ(src.Image + 2 * 64, view.Image);
  EXPECT_EQ(0, view.numTailer);
  mrctest::releaseAll(&src);
}

// A source whose mode cannot be addressed gives a section without pixels
// whose status says why, in both modes; the copy owns no stray pointers.
TEST(MrcImageSectionGet, UnaddressableSourceGivesAStatus) {
  mrcImage src = stack(4, 4, 3, mrcFloatImage, 0);
  // The mode is changed only after the stack is built, so src still has real pixels but no valid
  // pixel size from which to find a section.
  src.Header.Cont.Mode = 9;
  testing::internal::CaptureStderr();
  mrcImage copy = mrctest::dirtyRecord();
  mrcImageSectionGet(&copy, &src, 1.0f, 0);
  mrcImage view = mrctest::dirtyRecord();
  mrcImageSectionGet(&view, &src, 1.0f, 1);
  // The exact text also fixes the count: one message for each of the two calls.
  EXPECT_EQ("mrcHiddenDataSet: ImageMode 9: mrcStatusImageModeNotSupported (0x80040000)\n"
            "mrcHiddenDataSet: ImageMode 9: mrcStatusImageModeNotSupported (0x80040000)\n",
            testing::internal::GetCapturedStderr());
  for (const mrcImage* section : {&copy, &view}) {
    EXPECT_EQ(mrcStatusImageModeNotSupported, section->status);
    EXPECT_EQ(nullptr, section->Image);
    EXPECT_EQ(0, section->BytePerImage);
  }
  EXPECT_EQ(nullptr, copy.Tailer);
  EXPECT_EQ(nullptr, copy.SymmetryOperator);
  mrcImageFree(&copy, "test");
  // The valid mode is put back so that src is released with the header it was built with.
  src.Header.Cont.Mode = mrcFloatImage;
  mrctest::releaseAll(&src);
}

TEST(MrcImageSectionGet, ModeDescriptions) {
  struct Case {
    long mode;
    const char* text;
  };
  const Case cases[] = {
      {0, "Copy the selected section into a new area indicated by dst"},
      {1, "Share the selected section between dst and src: replacement of pointers"},
      {7, "Not supported Mode in mrcImageSectionGet"},
      {-1, "Not supported Mode in mrcImageSectionGet"},
  };
  for (const Case& c : cases) {
    char* text = mrcImageSectionGetModeDescription(c.mode);
    ASSERT_NE(nullptr, text);
    EXPECT_STREQ(c.text, text);
    // The description is handed over as heap memory, so the caller has to free it, including the
    // text for an unsupported mode.
    std::free(text);
  }
}

TEST(MrcImageSectionGetDeath, UnsupportedModeEnds) {
  mrcImage src = stack(2, 2, 2, mrcFloatImage, 0);
  // The call ends the process, so gtest runs the block in a child process. The parent's src is
  // untouched by it and is still released below.
  EXPECT_EXIT(
      {
        mrcImage dst = mrctest::dirtyRecord();
        mrcImageSectionGet(&dst, &src, 0.0f, 2);
      },
      testing::ExitedWithCode(1), "^Not supported mode in mrcImageSectionGet: 2\n$");
  mrctest::releaseAll(&src);
}

}  // namespace
