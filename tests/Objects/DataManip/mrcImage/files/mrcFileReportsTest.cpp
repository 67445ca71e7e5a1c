// The reports of creation, reading and writing, byte for byte: the caller's
// message, the reporting operation and the detail each path hands to
// mrcError, in mrcError's one-line form.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include "mrcImage.h"
#include "mrcTestFiles.h"

namespace {

using mrctest::Bytes;
using mrctest::TempFile;

// Builds a record with a size and mode but without calling mrcHiddenDataSet or mrcInit; the cases
// do that themselves. The defaults go in first, since setting them later could overwrite N and
// Mode.
mrcImage headerOnly(int nx, int ny, int nz, int mode) {
  mrcImage m = mrctest::dirtyRecord();
  mrcDefaultHeaderValueSet(&m);
  m.Header.Cont.N = {nx, ny, nz};
  m.Header.Cont.Mode = mode;
  return m;
}

// Returns what the action wrote to stderr; stdout is captured too and dropped. The action must not
// capture either stream itself, as googletest allows one capture per stream at a time.
std::string stderrOf(const std::function<void()>& action) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  action();
  testing::internal::GetCapturedStdout();
  return testing::internal::GetCapturedStderr();
}

// Each case pairs an action with the whole stderr text it must produce, so an additional report, a
// missing one or a changed order fails as well as a changed word. The files made first are shared
// by reference with the actions, which run in the loop at the end.
TEST(MrcFileReports, ExactTexts) {
  TempFile shortFile("short");
  Bytes cut = mrctest::header(4, 4, 1, mrcFloatImage);
  // 4 x 4 floats need 64 bytes and the file holds 10, so the read stops inside the pixels.
  mrctest::append(cut, mrctest::pattern(10));
  shortFile.write(cut);
  TempFile goodFile("good");
  Bytes good = mrctest::header(2, 2, 1, mrcFloatImage);
  // 16 bytes are exactly the 2 x 2 floats, which leaves the unsupported mode as the one thing to
  // report.
  mrctest::append(good, mrctest::pattern(16));
  goodFile.write(good);
  const std::string missing = "no such directory/in.mrc";

  struct Case {
    const char* what;
    std::function<void()> action;
    std::string expected;
  };
  const Case cases[] = {
      {"mode not in the table",
       [] {
         mrcImage m = headerOnly(4, 4, 1, 8);
         mrcHiddenDataSet(&m, 0);
       },
       "mrcHiddenDataSet: ImageMode 8: mrcStatusImageModeNotSupported (0x80040000)\n"},
      {"mode text cut to 20 bytes",
       [] {
         // INT_MIN prints as -2147483648. "ImageMode " takes 10 characters, so 20 bytes with the
         // closing null leave room for 9 more: -21474836.
         mrcImage m = headerOnly(4, 4, 1, INT_MIN);
         mrcHiddenDataSet(&m, 0);
       },
       "mrcHiddenDataSet: ImageMode -21474836: mrcStatusImageModeNotSupported (0x80040000)\n"},
      {"zero dimensions",
       [] {
         // Zeros are reported from z to x, and y = 5 gives no line.
         mrcImage m = headerOnly(0, 5, 0, mrcFloatImage);
         mrcHiddenDataSet(&m, 0);
       },
       "mrcHiddenDataSet: z element: mrcStatusSizeZeroReplaced (0x00080000)\n"
       "mrcHiddenDataSet: x element: mrcStatusSizeZeroReplaced (0x00080000)\n"},
      {"size that does not fit",
       [] {
         // Unlike a zero, a negative size is not replaced: one report gives all three dimensions.
         mrcImage m = headerOnly(-4, 4, 1, mrcFloatImage);
         mrcHiddenDataSet(&m, 0);
       },
       "mrcHiddenDataSet: ImageSize -4 x 4 x 1: mrcStatusImageSizeInvalid (0x80080001)\n"},
      {"missing file, every step",
       [&] {
         mrcImage m = mrctest::dirtyRecord();
         // A failed header read does not stop the later steps: the zero sizes are replaced, then
         // the pixel and tailer reads fail to open the file too.
         mrcFileRead(&m, missing.c_str(), "in test", 0);
         mrcImageFree(&m, "test");
       },
       "in mrcInit: mrcHeaderRead: " + missing + ": mrcStatusFileOpenFailed (0x80010000)\n" +
           "mrcHiddenDataSet: z element: mrcStatusSizeZeroReplaced (0x00080000)\n" +
           "mrcHiddenDataSet: y element: mrcStatusSizeZeroReplaced (0x00080000)\n" +
           "mrcHiddenDataSet: x element: mrcStatusSizeZeroReplaced (0x00080000)\n" +
           "in mrcReadFile: mrcImageRead: " + missing + ": mrcStatusFileOpenFailed (0x80010000)\n" +
           "in mrcReadFile: mrcTailerRead: " + missing + ": mrcStatusFileOpenFailed (0x80010000)\n"},
      {"pixels cut short",
       [&] {
         mrcImage m = mrctest::dirtyRecord();
         mrcFileRead(&m, shortFile.name(), "in test", 0);
         mrcImageFree(&m, "test");
       },
       "in mrcReadFile: mrcImageRead: mrc->Image: mrcStatusImageReadShort (0x80010002)\n"},
      {"symmetry block beyond the file",
       [&] {
         Bytes lying = mrctest::header(2, 2, 1, mrcFloatImage, true, 4096);
         // The header claims a 4096-byte block and nothing follows it. The expected text contains
         // the file name, built from the suite, the test and this tag, so renaming one of them
         // changes the text.
         TempFile file("lying");
         file.write(lying);
         mrcImage m = mrctest::dirtyRecord();
         // Called directly, so the report carries "in test"; through mrcFileRead the same step
         // reports "in mrcInit".
         mrcHeaderRead(&m, file.name(), "in test", 0);
       },
       "in test: mrcHeaderRead: tmp_MrcFileReports_ExactTexts_lying.mrc: mrcStatusFileReadShort "
       "(0x80010001)\n"},
      {"read mode",
       [&] {
         mrcImage m = mrctest::dirtyRecord();
         mrcFileRead(&m, goodFile.name(), "in test", 2);
         mrcImageFree(&m, "test");
       },
       "in test: mrcFileRead: mrcReadFile Mode: mrcStatusFileModeNotSupported (0x80000000)\n"},
      {"write mode",
       [] {
         TempFile file("out");
         mrcImage m = headerOnly(2, 2, 1, mrcFloatImage);
         mrcInit(&m, nullptr);
         m.Tailer = nullptr;
         mrcFileWrite(&m, file.name(), "in test", 3);
         mrcImageFree(&m, "test");
       },
       "in test: mrcFileWrite: mrcReadFile Mode: mrcStatusFileModeNotSupported (0x80000000)\n"},
      {"pixels without a buffer",
       [] {
         TempFile file("nobuffer");
         mrcImage m = headerOnly(2, 2, 1, mrcFloatImage);
         mrcInit(&m, nullptr);
         // Drops the pixel buffer while the header still describes 2 x 2 floats, so the write
         // reaches the pixels with nothing to write.
         mrcImageFree(&m, "test");
         m.Tailer = nullptr;
         mrcFileWrite(&m, file.name(), "in test", 0);
       },
       "in mrcWriteFile: mrcImageWrite: mrc->Image: mrcStatusImageWriteShort (0x80010004)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, stderrOf(c.action));
  }
}

}  // namespace
