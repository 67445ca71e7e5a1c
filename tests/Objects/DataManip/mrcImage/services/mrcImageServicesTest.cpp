// The image services besides pixel access: statistics, error reports, byte
// swapping, tailers, mode questions, section set and the header print-out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mrcImage.h"
#include "testImage.h"

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

TEST(StatDataSet, DescribesAllStoredPixels) {
  TestImage real(3, 2, 1, mrcShortImage, zemtest::byHand);
  // The sum is 4 - 2 + 7 + 0 + 1 + 2 = 12 over 6 pixels, hence the mean 2.
  const double values[] = {4, -2, 7, 0, 1, 2};
  for (int i = 0; i < 6; ++i) mrcPixelDataSet(real.get(), i % 3, i / 3, 0, values[i], mrcPixelRePart);
  EXPECT_EQ(mrcStatDataSet(real.get(), 0), 0u);
  EXPECT_EQ(real->Header.Cont.AMin, -2.0f);
  EXPECT_EQ(real->Header.Cont.AMax, 7.0f);
  EXPECT_EQ(real->Header.Cont.AMean, 2.0f);

  // Complex modes: magnitudes of the stored half (here 2 x 1 pixels).
  TestImage half(2, 1, 1, mrcComplexFloatFT, zemtest::byHand);
  // (3, -4) has magnitude 5 and (1, 0) has 1, so the mean is 3. The second pixel's imaginary part
  // is not set here and counts as 0.
  mrcPixelDataSet(half.get(), 0, 0, 0, 3, mrcPixelRePart);
  mrcPixelDataSet(half.get(), 0, 0, 0, -4, mrcPixelImPart);
  mrcPixelDataSet(half.get(), 1, 0, 0, 1, mrcPixelRePart);
  mrcStatDataSet(half.get(), 0);
  EXPECT_EQ(half->Header.Cont.AMin, 1.0f);
  EXPECT_EQ(half->Header.Cont.AMax, 5.0f);
  EXPECT_EQ(half->Header.Cont.AMean, 3.0f);

  // Double-precision sums: a million small values on a large offset.
  TestImage big(1000, 1000, 1, mrcFloatImage, zemtest::byHand);
  // The offsets cancel in pairs, so the mean is exactly 10000. The sum reaches 1e10, where
  // neighbouring floats are 1024 apart, so a float accumulator could not add such values exactly.
  for (int i = 0; i < 1000 * 1000; ++i) big->ImageFloatImage[i] = 1.0e4f + (i % 2 ? 0.25f : -0.25f);
  mrcStatDataSet(big.get(), 0);
  EXPECT_EQ(big->Header.Cont.AMean, 1.0e4f);
}

TEST(StatDataSet, UnsupportedOrInconsistentRecordsAreReported) {
  TestImage img(2, 2, 1, mrcFloatImage, zemtest::byHand);
  // A marker value: both calls below fail, and the check at the end shows that neither has touched
  // the minimum.
  img->Header.Cont.AMin = 9;
  img->Header.Cont.Mode = 8;
  CaptureStderr();
  EXPECT_EQ(mrcStatDataSet(img.get(), 0), mrcStatusImageModeNotSupported);
  EXPECT_EQ(GetCapturedStderr(), "mrcStatDataSet: ImageMode 8: mrcStatusImageModeNotSupported (0x80040000)\n");
  img->Header.Cont.Mode = mrcFloatImage;
  // The record was made for 2 x 2 pixels, so N.x = 3 no longer agrees with its pixel counts;
  // reading by the header would pass the end of the buffer.
  img->Header.Cont.N.x = 3;
  CaptureStderr();
  EXPECT_EQ(mrcStatDataSet(img.get(), 0), mrcStatusImageSizeInvalid);
  EXPECT_NE(GetCapturedStderr().find("mrcStatusImageSizeInvalid (0x80080001)"), std::string::npos);
  EXPECT_EQ(img->Header.Cont.AMin, 9.0f);
}

TEST(Error, OneLinePerReportWithNameAndCode) {
  struct Case {
    mrcStatusType status;
    const char* name;
  };
  const Case cases[] = {
      {mrcStatusSizeZeroReplaced, "mrcStatusSizeZeroReplaced (0x00080000)"},
      {mrcStatusFileModeNotSupported, "mrcStatusFileModeNotSupported (0x80000000)"},
      {mrcStatusFileOpenFailed, "mrcStatusFileOpenFailed (0x80010000)"},
      {mrcStatusFileReadShort, "mrcStatusFileReadShort (0x80010001)"},
      {mrcStatusImageReadShort, "mrcStatusImageReadShort (0x80010002)"},
      {mrcStatusFileWriteShort, "mrcStatusFileWriteShort (0x80010003)"},
      {mrcStatusImageWriteShort, "mrcStatusImageWriteShort (0x80010004)"},
      {mrcStatusFileCloseFailed, "mrcStatusFileCloseFailed (0x80010005)"},
      {mrcStatusImageModeNotSupported, "mrcStatusImageModeNotSupported (0x80040000)"},
      {mrcStatusImageSizeInvalid, "mrcStatusImageSizeInvalid (0x80080001)"},
      {0x80010077u, "unknown status (0x80010077)"},
  };
  for (const Case& c : cases) {
    CaptureStderr();
    // mrcError hands back the status it was given, also for a code without a name, which is
    // printed as unknown with its hexadecimal value.
    EXPECT_EQ(mrcError("in test", "mrcImageRead", "a.mrc", c.status), c.status);
    EXPECT_EQ(GetCapturedStderr(), std::string("in test: mrcImageRead: a.mrc: ") + c.name + "\n");
  }
  // An empty or null part is left out together with its colon, and a newline in a name is printed
  // as '?', which keeps each report on one line.
  CaptureStderr();
  mrcError("", "mrcHiddenDataSet", "z element", mrcStatusSizeZeroReplaced);
  mrcError(nullptr, "op", nullptr, mrcStatusFileOpenFailed);
  mrcError("in x", "op", "bad\nname", mrcStatusFileOpenFailed);
  EXPECT_EQ(GetCapturedStderr(),
            "mrcHiddenDataSet: z element: mrcStatusSizeZeroReplaced (0x00080000)\n"
            "op: mrcStatusFileOpenFailed (0x80010000)\n"
            "in x: op: bad?name: mrcStatusFileOpenFailed (0x80010000)\n");
}

TEST(ErrorDeathTest, MemoryNotAllocatedEndsTheProcess) {
  // This status ends the process with exit code 1, where those in the test above return.
  // EXPECT_EXIT runs the call in a child process, so the test program goes on. The last argument
  // is a regular expression, hence the escaped parentheses.
  EXPECT_EXIT(mrcError("in mrcInit", "__mrcAllocate", "          400000", mrcStatusMemoryNotAllocated),
              ::testing::ExitedWithCode(1),
              "in mrcInit: __mrcAllocate:           400000: mrcStatusMemoryNotAllocated \\(0x80020000\\)");
}

TEST(ByteSwap, EveryUnitSizeIsReversedInPlace) {
  struct Case {
    long unit, count;
    std::vector<unsigned char> before, after;
  };
  // Unit 3 keeps its middle byte in place. A count or unit of 0 changes nothing, and unit 1 has
  // nothing to reverse.
  const Case cases[] = {
      {1, 3, {1, 2, 3}, {1, 2, 3}},
      {2, 2, {1, 2, 3, 4}, {2, 1, 4, 3}},
      {4, 2, {1, 2, 3, 4, 5, 6, 7, 8}, {4, 3, 2, 1, 8, 7, 6, 5}},
      {8, 1, {1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}},
      {3, 2, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}},
      {4, 1, {1, 2, 3, 4, 5, 6}, {4, 3, 2, 1, 5, 6}},  // bytes past count stay
      {4, 0, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {0, 4, {1, 2, 3, 4}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> block = c.before;
    memoryByteSwap(block.data(), c.unit, c.count);
    EXPECT_EQ(block, c.after) << "unit " << c.unit;
  }
  float f = 1.5f;
  memoryByteSwap(&f, 4, 1);
  memoryByteSwap(&f, 4, 1);
  EXPECT_EQ(f, 1.5f);
}

TEST(Tailers, InitGivesZeroedTailersWithTheCode) {
  TestImage img(2, 2, 1, mrcFloatImage, zemtest::byHand);
  // The count is the input of mrcTailerInit: it must be set first, and an array of that many
  // tailers results.
  img->numTailer = 3;
  mrcTailerInit(img.get(), 0);
  ASSERT_NE(img->Tailer, nullptr);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(0, std::memcmp(img->Tailer[i].Cont.Code, "ZEMT", 4));
    // The code fills bytes 0 to 3; everything after it must be 0.
    for (int b = 4; b < MRC_TAILER_BYTES; ++b) ASSERT_EQ(img->Tailer[i].All[b], 0);
  }
  TestImage none(2, 2, 1, mrcFloatImage, zemtest::byHand);
  // A negative count is set to 0 and leaves no array.
  none->numTailer = -2;
  mrcTailerInit(none.get(), 0);
  EXPECT_EQ(none->Tailer, nullptr);
  EXPECT_EQ(none->numTailer, 0);
}

TEST(Tailers, CopyGivesTheDestinationItsOwnCopies) {
  TestImage src(2, 2, 1, mrcFloatImage, zemtest::byHand);
  src->numTailer = 2;
  mrcTailerInit(src.get(), 0);
  src->Tailer[1].Cont.Rot1 = 0.5f;
  std::memcpy(src->Tailer[1].Cont.EulerAngleMode, "ZONS", 4);
  // This byte is set through the raw view to check that the copy takes whole tailers and not just
  // the fields set by name above.
  src->Tailer[1].All[1000] = 9;
  TestImage dst(2, 2, 1, mrcFloatImage, zemtest::byHand);
  mrcTailerCopy(dst.get(), src.get(), 1);
  ASSERT_EQ(dst->numTailer, 2);
  ASSERT_NE(dst->Tailer, src->Tailer);
  EXPECT_EQ(0, std::memcmp(dst->Tailer, src->Tailer, 2 * sizeof(mrcImageTailer)));

  // Copying onto itself keeps the contents in a new array.
  mrcImageTailer* old = src->Tailer;
  mrcTailerCopy(src.get(), src.get(), 1);
  EXPECT_EQ(src->Tailer[1].Cont.Rot1, 0.5f);
  EXPECT_EQ(src->Tailer[1].All[1000], 9);
  // The copy has replaced src->Tailer without freeing the array it read from, so the test kept the
  // old pointer and releases it here.
  std::free(old);
}

TEST(ModeQuestions, IsImageAndIsFT) {
  // Together the two lists hold the 16 modes of the mode table, split by whether a Fourier half is
  // stored.
  const long half[] = {3, 4, 5, 7, 103, 104, 1003, 1004, 1103, 1104};
  const long real[] = {0, 1, 2, 6, 101, 102};
  for (long m : half) {
    TestImage img(4, 4, 1, m, zemtest::byHand);
    EXPECT_EQ(IsImage(img.get(), "t", 0), 0) << m;
    EXPECT_NE(IsFT(img.get(), "t", 0), 0) << m;
  }
  for (long m : real) {
    TestImage img(4, 4, 1, m, zemtest::byHand);
    EXPECT_NE(IsImage(img.get(), "t", 0), 0) << m;
    EXPECT_EQ(IsFT(img.get(), "t", 0), 0) << m;
  }
  // For an unknown mode both questions answer 0, so a 0 from IsImage does not imply a transform.
  // Each call prints its own report.
  TestImage bad(4, 4, 1, 8, zemtest::byHand);
  CaptureStderr();
  EXPECT_EQ(IsImage(bad.get(), "in test", 0), 0);
  EXPECT_EQ(IsFT(bad.get(), "in test", 0), 0);
  EXPECT_EQ(GetCapturedStderr(),
            "in test: IsImage: ImageMode 8: mrcStatusImageModeNotSupported (0x80040000)\n"
            "in test: IsFT: ImageMode 8: mrcStatusImageModeNotSupported (0x80040000)\n");
}

TEST(SectionSet, PlaneZTakesTheImage) {
  TestImage map(4, 3, 3, mrcFloatImage, zemtest::byHand);
  // -1 does not occur in the plane, whose values run from 0 to 23, so untouched planes can be told
  // apart.
  for (int i = 0; i < 36; ++i) map->ImageFloatImage[i] = -1.0f;
  TestImage plane(4, 3, 1, mrcShortImage, zemtest::byHand);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) mrcPixelDataSet(plane.get(), x, y, 0, x + 10 * y, mrcPixelRePart);
  mrcImageSectionSet(map.get(), plane.get(), 1.5f, 0);  // nearest plane: 2
  for (int z = 0; z < 3; ++z)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) {
        double v;
        mrcPixelDataGet(map.get(), x, y, z, &v, mrcPixelRePart, mrcPixelHowNearest);
        EXPECT_EQ(v, z == 2 ? x + 10 * y : -1.0) << x << y << z;
      }
  // Positions outside the map change nothing: 3.0 lies past the last plane, 2, and -0.6 rounds to
  // -1.
  std::vector<float> before(map->ImageFloatImage, map->ImageFloatImage + 36);
  mrcImageSectionSet(map.get(), plane.get(), 3.0f, 0);
  mrcImageSectionSet(map.get(), plane.get(), -0.6f, 0);
  EXPECT_EQ(0, std::memcmp(before.data(), map->ImageFloatImage, sizeof(float) * 36));

  // Complex Fourier halves copy both bands of every stored pixel.
  TestImage ft(6, 4, 2, mrcComplexFloatFT, zemtest::byHand);
  TestImage ft2(6, 4, 1, mrcComplexDoubleFT, zemtest::byHand);
  // A width of 6 stores the columns 0 to 3, so x = 3 is the last one; the row is given as a
  // negative index. 2.5 and -1.5 survive the conversion from double to float exactly, so equality
  // can be tested.
  mrcPixelDataSet(ft2.get(), 3, -1, 0, 2.5, mrcPixelRePart);
  mrcPixelDataSet(ft2.get(), 3, -1, 0, -1.5, mrcPixelImPart);
  mrcImageSectionSet(ft.get(), ft2.get(), 1, 0);
  double re, im;
  mrcPixelDataGet(ft.get(), 3, -1, 1, &re, mrcPixelRePart, mrcPixelHowNearest);
  mrcPixelDataGet(ft.get(), 3, -1, 1, &im, mrcPixelImPart, mrcPixelHowNearest);
  EXPECT_EQ(re, 2.5);
  EXPECT_EQ(im, -1.5);
}

TEST(InfoPrint, DescribesTheHeader) {
  TestImage img(64, 32, 1, mrcComplexFloatFT, zemtest::byHand);
  img->Header.Cont.Length.x = 2.5f;
  img->Header.Cont.MAPC = 1;
  img->Header.Cont.MAPR = 2;
  img->Header.Cont.MAPS = 3;
  // Two labels are declared, so the third one, filled below, must not be printed.
  img->Header.Cont.LabelN = 2;
  std::memcpy(img->Header.Cont.Label[0], "first label", 11);
  // The label fills its field entirely, so the printer has to stop at MRC_MAX_LABEL_LEN and not
  // look for an end mark.
  std::memset(img->Header.Cont.Label[1], 'x', MRC_MAX_LABEL_LEN);  // no terminating NUL
  std::memcpy(img->Header.Cont.Label[2], "unused", 6);
  img->numTailer = 4;
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  mrcInfoPrint(f, img.get(), 0);
  std::rewind(f);
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, f)) out += buf;
  std::fclose(f);
  for (const char* expected :
       {"Number of columns, rows, sections", "      64       32        1\n",
        "(complex, 2 x 32-bit float, Fourier half)", "Pixel length", "2.5",
        "       X        Y        Z\n", "Number of labels", "  first label\n",
        "Number of tailers", "       4\n", "CCP4 map mark ", "none\n", "Origin x, y"}) {
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
  }
  EXPECT_NE(out.find("  " + std::string(MRC_MAX_LABEL_LEN, 'x') + "\n"), std::string::npos);
  EXPECT_EQ(out.find("unused"), std::string::npos);

  // A CCP4 header shows its mark and machine stamp instead of the origin.
  std::memcpy(img->Header.ContCCP4.MAP, "MAP ", 4);
  img->Header.ContCCP4.MARCHST = 0x4441;
  f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  mrcInfoPrint(f, img.get(), 0);
  std::rewind(f);
  // The string is emptied because the loop below appends to it; text left from the first print-out
  // would make the Origin check fail.
  out.clear();
  while (std::fgets(buf, sizeof buf, f)) out += buf;
  std::fclose(f);
  EXPECT_NE(out.find(" MAP\n"), std::string::npos) << out;
  EXPECT_NE(out.find("0x00004441"), std::string::npos) << out;
  EXPECT_EQ(out.find("Origin"), std::string::npos) << out;
}
