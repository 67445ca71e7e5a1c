// Output records own what they point to: every reader and operation handed
// a record full of garbage (an uninitialised local) leaves its Tailer and
// SymmetryOperator owned or null, so one mrcImageRelease frees the record;
// mrcImageRelease leaves a record that may be released again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "zem.h"
#include "testImage.h"

namespace {

// An input with values everywhere, as the library makes it.
void fill(TestImage& img) {
  for (int y = 0; y < img.m.Header.Cont.N.y; ++y)
    for (int x = 0; x < img.m.Header.Cont.N.x; ++x) img.set(x, y, 0, 1.0 + x + 3.0 * y);
}

using Operation = std::function<void(mrcImage* out, mrcImage* in)>;

struct Case {
  const char* name;
  Operation run;
};

std::string tempFile() {
  char name[] = "/tmp/zem-release-XXXXXX";
  const int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  return name;
}

TEST(OutputRecords, HoldOwnedOrNullBlocksWhateverTheRecordHeld) {
  const std::vector<Case> cases = {
      {"rotation 2-D", [](mrcImage* o, mrcImage* i) { lmrcImageRotation2D(o, i, 0.5, mrcPixelHowLinear); }},
      {"rotation 3-D",
       [](mrcImage* o, mrcImage* i) {
         lmrcImageRotation3DFollowingEulerAngle(o, i, "ZOYS", 0.5f, 0.0f, 0.0f, mrcPixelHowNearest, 0);
       }},
      {"bilateral filter",
       [](mrcImage* o, mrcImage* i) {
         lmrcImageBilateralFilterInfo info{};
         info.SigmaSpace = {1.0f, 1.0f, 1.0f};
         info.SigmaDensity = 1.0f;
         lmrcImageBilateralFilter(o, i, info);
       }},
      {"transform", [](mrcImage* o, mrcImage* i) { lmrcImageFFT(o, i, 0); }},
      {"CTF observation",
       [](mrcImage* o, mrcImage* i) {
         ctfInfo ctf{};
         ctf.kV = 300.0f;
         ctf.defocus = 10000.0f;
         lmrcImageCTFObservation(o, i, &ctf, 0);
       }},
      {"sinogram", [](mrcImage* o, mrcImage* i) { lmrcImageSinogramCreate0(o, i, 0.5, 0); }},
      {"projection", [](mrcImage* o, mrcImage* i) { lmrcImageXProjection(o, i); }},
      {"absolute value", [](mrcImage* o, mrcImage* i) { lmrcImageAbs(o, i); }},
      {"accumulation",
       [](mrcImage* o, mrcImage* i) {
         long counter = 0;
         lmrcImageAdd(o, i, &counter);
       }},
      {"section", [](mrcImage* o, mrcImage* i) { mrcImageSectionGet(o, i, 0.0f, 0); }},
      {"file reader",
       [](mrcImage* o, mrcImage* i) {
         const std::string path = tempFile();
         mrcFileWrite(i, path.c_str(), "in the release test", 0);
         mrcFileRead(o, path.c_str(), "in the release test", 0);
         std::remove(path.c_str());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestImage in(8, 8, 1, mrcFloatImage);
    fill(in);
    mrcImage out;
    std::memset(&out, 0xab, sizeof out);  // what an uninitialised local may hold
    c.run(&out, in);
    EXPECT_NE(out.Image, nullptr);
    EXPECT_EQ(out.Tailer, nullptr);
    EXPECT_EQ(out.numTailer, 0);
    EXPECT_EQ(out.SymmetryOperator, nullptr);
    mrcImageRelease(&out);
  }
}

TEST(MrcImageRelease, FreesEveryBlockAndMayBeRepeated) {
  TestImage img(4, 4, 1, mrcFloatImage);
  img.m.numTailer = 2;
  mrcTailerInit(img, 0);
  img.m.SymmetryOperator = static_cast<char*>(memoryAllocate(80, "symmetry block"));
  ASSERT_NE(img.m.Tailer, nullptr);

  mrcImageRelease(img);
  EXPECT_EQ(img.m.Image, nullptr);
  EXPECT_EQ(img.m.ImageFloatImage, nullptr);
  EXPECT_EQ(img.m.Tailer, nullptr);
  EXPECT_EQ(img.m.numTailer, 0);
  EXPECT_EQ(img.m.SymmetryOperator, nullptr);
  EXPECT_EQ(img.m.BytePerImage, 0);
  EXPECT_EQ(img.m.Header.Cont.N.x, 4);  // the header stays

  mrcImageRelease(img);  // a second release does nothing
  mrcImageRelease(nullptr);
  EXPECT_EQ(img.m.Image, nullptr);
}

}  // namespace
