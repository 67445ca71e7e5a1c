// The image record: layout seen from C and C++, the views sharing bytes,
// the field order of mrcImage, and the pixel mode table row by row.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "mrcImage.h"
#include "mrcImageModeTable.h"

extern "C" {
// The C file of these tests defines these functions; C linkage is needed for the linker to match
// the names.
size_t zemTestCHeaderSize(void);
size_t zemTestCTailerSize(void);
size_t zemTestCLabelOffset(void);
size_t zemTestCMapOffset(void);
size_t zemTestCMirrorOffset(void);
}

TEST(ImageRecord, CAndCppAgreeOnTheLayout) {
  EXPECT_EQ(zemTestCHeaderSize(), sizeof(mrcImageHeader));
  EXPECT_EQ(zemTestCTailerSize(), sizeof(mrcImageTailer));
  EXPECT_EQ(zemTestCLabelOffset(), offsetof(_mrcImageHeader, Label));
  EXPECT_EQ(zemTestCMapOffset(), offsetof(_mrcImageHeaderCCP4, MAP));
  EXPECT_EQ(zemTestCMirrorOffset(), offsetof(_mrcImageTailer, Mirror));
}

TEST(ImageRecord, ViewsShareTheSameBytes) {
  mrcImageHeader h;
  // Zeroing first means that a nonzero value found through one view can only come from an
  // assignment made through another.
  std::memset(&h, 0, sizeof h);
  h.Cont.Mode = 2;
  h.Cont.NSYMBT = 80;
  h.Cont.AMean = 1.5f;
  std::memcpy(h.ContCCP4.MAP, "MAP ", 4);
  EXPECT_EQ(h.Int[3], 2);
  EXPECT_EQ(h.Int[23], 80);
  EXPECT_EQ(h.Real[21], 1.5f);
  EXPECT_EQ(h.ContCCP4.NSYMBT, 80);
  EXPECT_EQ(0, std::memcmp(&h.All[208], "MAP ", 4));
  // Byte 208 is word 52, since 4 * 52 = 208. EXTRA begins at word 24, so EXTRA[28] is that same
  // word: writing the CCP4 mark uses up the last free word of the standard view. The float
  // comparison works because these four bytes do not form a NaN.
  EXPECT_EQ(h.Cont.EXTRA[28], h.Real[52]);  // last free word of the standard view

  mrcImageTailer t;
  std::memset(&t, 0, sizeof t);
  t.Cont.Rot2 = 0.25f;
  t.Cont.Mirror = 1;
  EXPECT_EQ(t.Real[4], 0.25f);
  EXPECT_EQ(t.Int[6], 1);
}

TEST(ImageRecord, FieldsComeInOrder) {
  const size_t offsets[] = {
      offsetof(mrcImage, Header),          offsetof(mrcImage, BytePerImage),
      offsetof(mrcImage, BytePerBand),     offsetof(mrcImage, BandPerPixel),
      offsetof(mrcImage, PixelPerImage),   offsetof(mrcImage, status),
      offsetof(mrcImage, Image),           offsetof(mrcImage, ImageCharImage),
      offsetof(mrcImage, ImageShortImage), offsetof(mrcImage, ImageLongImage),
      offsetof(mrcImage, ImageFloatImage), offsetof(mrcImage, ImageDoubleImage),
      offsetof(mrcImage, Tailer),          offsetof(mrcImage, numTailer),
      offsetof(mrcImage, flagByteSwap),    offsetof(mrcImage, flagCCP4),
      offsetof(mrcImage, ImageOffset),     offsetof(mrcImage, SymmetryOperator)};
  EXPECT_EQ(offsets[0], 0u);
  EXPECT_EQ(offsets[1], 1024u);
  // Strictly rising offsets rule out both a changed order and two fields in one place.
  for (size_t i = 1; i < sizeof offsets / sizeof offsets[0]; ++i) EXPECT_LT(offsets[i - 1], offsets[i]);
}

TEST(ImageRecord, ModeTableRows) {
  struct Row {
    long mode;
    int bytes, bands;
    bool half;
    int swap;
    zem::BandType band;
  };
  using B = zem::BandType;
  // The bytes are per band, so mode 3 takes 2 x 2 = 4 bytes per pixel. Modes 4 and 5 differ in the
  // swap unit alone, so that column cannot be derived from the others.
  const Row rows[] = {
      {0, 1, 1, false, 1, B::UInt8},      {1, 2, 1, false, 2, B::Int16},
      {2, 4, 1, false, 4, B::Float32},    {3, 2, 2, true, 2, B::Int16},
      {4, 4, 2, true, 4, B::Float32},     {5, 4, 2, true, 0, B::Float32},
      {6, 4, 1, false, 0, B::Float32},    {7, 4, 2, true, 0, B::Float32},
      {101, 4, 1, false, 4, B::Float32},  {102, 8, 1, false, 8, B::Float64},
      {103, 4, 2, true, 0, B::Float32},   {104, 8, 2, true, 8, B::Float64},
      {1003, 2, 2, true, 0, B::Int16},    {1004, 4, 2, true, 0, B::Float32},
      {1103, 4, 2, true, 0, B::Float32},  {1104, 8, 2, true, 0, B::Float64},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    const zem::ModeInfo* info = zem::modeInfo(r.mode);
    // ASSERT ends the test here, because the lines below dereference info.
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->bytePerBand, r.bytes);
    EXPECT_EQ(info->bandPerPixel, r.bands);
    EXPECT_EQ(info->fourierHalf, r.half);
    EXPECT_EQ(info->swapUnit, r.swap);
    EXPECT_EQ(info->band, r.band);
  }
  // -1 and 8 lie just outside 0 to 7, 100 and 105 just outside 101 to 104, so a lookup by range
  // that slips by one at either end would return a row here.
  for (long mode : {-1L, 8L, 100L, 105L, 1000L, 1005L, 1105L, 0x02000000L}) {
    EXPECT_EQ(zem::modeInfo(mode), nullptr) << mode;
  }
}
