// Reading image files built from raw bytes: both byte orders, the CCP4
// symmetry block, tailers, every mode, and files that lie about themselves.
#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mrcImage.h"
#include "mrcTestFiles.h"
#include "zemUtil.h"

namespace {

using mrctest::Bytes;
using mrctest::TempFile;

// A 4 x 3 x 2 mode-2 map with "MAP " and a machine stamp; pixel i holds
// i * 0.5 - 3.
Bytes floatMap(bool ccp4, int nsymbt = 0, const Bytes& block = {}) {
  Bytes file = mrctest::header(4, 3, 2, mrcFloatImage, ccp4, nsymbt);
  mrctest::append(file, block);
  for (int i = 0; i < 24; ++i) {
    Bytes word(4);
    mrctest::putReal(word, 0, i * 0.5f - 3.0f);
    mrctest::append(file, word);
  }
  return file;
}

void expectFloatMapPixels(const mrcImage& m) {
  ASSERT_EQ(96, m.BytePerImage);
  ASSERT_NE(nullptr, m.ImageFloatImage);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(i * 0.5f - 3.0f, m.ImageFloatImage[i]) << i;
}

struct ReadOutput {
  mrcStatusType status;
  std::string out;
  std::string err;
};

ReadOutput readFile(mrcImage* m, const char* name, long mode = 0) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ReadOutput r;
  r.status = mrcFileRead(m, name, "in test", mode);
  r.out = testing::internal::GetCapturedStdout();
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

TEST(MrcFileRead, LittleEndianCCP4Map) {
  TempFile file("map");
  file.write(floatMap(true));
  mrcImage m = mrctest::dirtyRecord();
  const ReadOutput r = readFile(&m, file.name());
  EXPECT_EQ(0u, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("", r.err);
  EXPECT_EQ(4, m.Header.Cont.N.x);
  EXPECT_EQ(3, m.Header.Cont.N.y);
  EXPECT_EQ(2, m.Header.Cont.N.z);
  EXPECT_EQ(1.5f, m.Header.Cont.Length.x);
  EXPECT_STREQ("made from raw bytes", m.Header.Cont.Label[0]);
  EXPECT_EQ(1, m.flagCCP4);
  EXPECT_EQ(0, m.flagByteSwap);
  EXPECT_EQ(1024, m.ImageOffset);
  EXPECT_EQ(0, m.numTailer);
  EXPECT_EQ(0u, m.status);
  EXPECT_EQ(nullptr, m.SymmetryOperator);  // a CCP4 header with no block keeps none
  expectFloatMapPixels(m);
  mrctest::releaseAll(&m);
}

TEST(MrcFileRead, OtherByteOrderIsDetectedAndReversed) {
  Bytes native = floatMap(true);
  for (int t = 0; t < 2; ++t) mrctest::append(native, mrctest::tailer(t));
  TempFile file("swapped");
  file.write(mrctest::otherOrder(native, 0, 96, 4));

  mrcImage m = mrctest::dirtyRecord();
  const ReadOutput r = readFile(&m, file.name());
  EXPECT_EQ(0u, r.status);
  EXPECT_EQ("BYTESWAP\n", r.out);  // once, although three steps open the file
  EXPECT_EQ(1, m.flagByteSwap);
  EXPECT_EQ(1, m.flagCCP4);  // the mark is tested on the bytes as read
  EXPECT_EQ(mrcFloatImage, m.Header.Cont.Mode);
  EXPECT_EQ(4, m.Header.Cont.N.x);
  EXPECT_EQ(1.5f, m.Header.Cont.Length.z);
  // Characters are kept as written: the mark, the stamp's bytes reversed
  // as the number it is, the labels.
  EXPECT_EQ(0, std::memcmp("MAP ", m.Header.ContCCP4.MAP, 4));
  EXPECT_EQ(0x00004444, m.Header.ContCCP4.MARCHST);
  EXPECT_STREQ("made from raw bytes", m.Header.Cont.Label[0]);
  expectFloatMapPixels(m);
  ASSERT_EQ(2, m.numTailer);
  for (int t = 0; t < 2; ++t) {
    // The whole tailer came back, numbers reversed, characters as written.
    EXPECT_EQ(0, std::memcmp("ROT4", m.Tailer[t].Cont.Code, 4));
    EXPECT_EQ(0, std::memcmp("ZXYs", m.Tailer[t].Cont.EulerAngleMode, 4));
    EXPECT_EQ(t, m.Tailer[t].Cont.Mode);
    EXPECT_EQ(0.3f * t, m.Tailer[t].Cont.Rot3);
    EXPECT_EQ(1000 + t, m.Tailer[t].Int[255]);
  }
  mrctest::releaseAll(&m);
}

TEST(MrcFileRead, ModeWordDecidesByteOrder) {
  // Mode word 0x00000002 as read: host order.
  TempFile plain("plain");
  Bytes native = floatMap(false);
  mrctest::putReal(native, 208, 2.5f);  // a number where CCP4 has its mark
  plain.write(native);
  mrcImage m = mrctest::dirtyRecord();
  EXPECT_EQ("", readFile(&m, plain.name()).out);
  EXPECT_EQ(0, m.flagByteSwap);
  EXPECT_EQ(0, m.flagCCP4);
  mrctest::releaseAll(&m);

  // Mode word 0x02000000 as read: the other order, header words reversed.
  TempFile swapped("swapped");
  swapped.write(mrctest::otherOrder(native, 0, 96, 4));
  mrcImage s = mrctest::dirtyRecord();
  EXPECT_EQ("BYTESWAP\n", readFile(&s, swapped.name()).out);
  EXPECT_EQ(1, s.flagByteSwap);
  EXPECT_EQ(0, s.flagCCP4);
  EXPECT_EQ(2.5f, s.Header.Cont.EXTRA[28]);
  EXPECT_EQ(0, std::memcmp(native.data(), s.Header.All, 1024));
  expectFloatMapPixels(s);
  mrctest::releaseAll(&s);
}

TEST(MrcFileRead, CCP4SymmetryBlockIsKeptAndSkipped) {
  for (int length : {80, 160}) {
    SCOPED_TRACE(length);
    const Bytes block = mrctest::pattern(length, 3);
    TempFile file("ccp4");
    file.write(floatMap(true, length, block));
    mrcImage m = mrctest::dirtyRecord();
    EXPECT_EQ(0u, readFile(&m, file.name()).status);
    EXPECT_EQ(1024 + length, m.ImageOffset);
    ASSERT_NE(nullptr, m.SymmetryOperator);
    EXPECT_EQ(0, std::memcmp(block.data(), m.SymmetryOperator, length));
    expectFloatMapPixels(m);
    mrctest::releaseAll(&m);
  }
}

// A header without the CCP4 mark but with NSYMBT > 0: its pixels are taken
// after the block (where the writer puts them); the block is not kept.
TEST(MrcFileRead, PlainHeaderWithBlockLengthSkipsTheBlock) {
  TempFile file("plainblock");
  file.write(floatMap(false, 80, mrctest::pattern(80)));
  mrcImage m = mrctest::dirtyRecord();
  m.SymmetryOperator = nullptr;
  EXPECT_EQ(0u, readFile(&m, file.name()).status);
  EXPECT_EQ(0, m.flagCCP4);
  EXPECT_EQ(1104, m.ImageOffset);
  EXPECT_EQ(nullptr, m.SymmetryOperator);
  expectFloatMapPixels(m);
  mrctest::releaseAll(&m);
}

TEST(MrcFileRead, TailersAreCountedInWholeBlocks) {
  struct Case {
    size_t tailerBytes;
    int numTailer;
    mrcStatusType tailerStatus;
  };
  // 10 x 10 x 1 mode 2: 400 pixel bytes.
  const Case cases[] = {{0, 0, 1}, {476, 0, 1}, {1500, 1, 0}, {2048, 2, 0}, {3072 + 1023, 3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tailerBytes);
    Bytes bytes = mrctest::header(10, 10, 1, mrcFloatImage);
    mrctest::append(bytes, mrctest::pattern(400));
    Bytes tail;
    for (size_t t = 0; t * 1024 < c.tailerBytes; ++t) mrctest::append(tail, mrctest::tailer(int(t)));
    tail.resize(c.tailerBytes);
    mrctest::append(bytes, tail);
    TempFile file("tailers");
    file.write(bytes);

    mrcImage m = mrctest::dirtyRecord();
    EXPECT_EQ(0u, readFile(&m, file.name()).status);
    ASSERT_EQ(c.numTailer, m.numTailer);
    for (int t = 0; t < c.numTailer; ++t) {
      EXPECT_EQ(0, std::memcmp(mrctest::tailer(t).data(), m.Tailer[t].All, 1024));
    }
    mrctest::releaseAll(&m);
    EXPECT_EQ(c.tailerStatus, mrcTailerRead(&m, file.name(), "in test", 0));
    EXPECT_EQ(c.numTailer, m.numTailer);
    mrctest::releaseAll(&m);
  }
}

// Every supported mode read in host order gives the file's bytes; in the
// other byte order it gives the same bytes when the mode has a swap unit.
TEST(MrcFileRead, EveryModeInBothByteOrders) {
  for (const mrctest::ModeRow& row : mrctest::allModes()) {
    SCOPED_TRACE("mode " + std::to_string(row.mode));
    const auto bytes = static_cast<size_t>(mrctest::pixelBytes(row, 5, 4, 2));
    const Bytes pixels = mrctest::pattern(bytes, row.mode);
    Bytes native = mrctest::header(5, 4, 2, row.mode);
    mrctest::append(native, pixels);
    mrctest::append(native, mrctest::tailer(7));

    TempFile file("native");
    file.write(native);
    mrcImage m = mrctest::dirtyRecord();
    EXPECT_EQ(0u, readFile(&m, file.name()).status);
    EXPECT_EQ(pixels, mrctest::pixelsOf(m));
    EXPECT_EQ(1, m.numTailer);
    mrctest::releaseAll(&m);

    if (row.swapUnit == 0 || row.mode == 0) continue;  // mode 0 cannot be told apart
    TempFile swapped("swapped");
    swapped.write(mrctest::otherOrder(native, 0, bytes, row.swapUnit));
    mrcImage s = mrctest::dirtyRecord();
    const ReadOutput r = readFile(&s, swapped.name());
    EXPECT_EQ("BYTESWAP\n", r.out);
    EXPECT_EQ(pixels, mrctest::pixelsOf(s));
    EXPECT_EQ(0, std::memcmp(mrctest::tailer(7).data(), s.Tailer[0].All, 1024));
    mrctest::releaseAll(&s);
  }
}

TEST(MrcFileReadDeath, SwappedModeWithoutSwapUnitEnds) {
  Bytes native = mrctest::header(4, 4, 1, mrcComplexShortFFT);
  mrctest::append(native, mrctest::pattern(3 * 4 * 2 * 2));
  TempFile file("swapped1003");
  file.write(mrctest::otherOrder(native, 0, 0, 4));
  EXPECT_EXIT(
      {
        mrcImage m = mrctest::dirtyRecord();
        mrcFileRead(&m, file.name(), "in test", 0);
      },
      testing::ExitedWithCode(1), "^Not supported mode\n$");

  // Cut short inside the pixels: the short read is reported, then the
  // process ends just the same.
  Bytes cut = mrctest::otherOrder(native, 0, 0, 4);
  cut.resize(1024 + 10);
  TempFile cutFile("swapped1003cut");
  cutFile.write(cut);
  EXPECT_EXIT(
      {
        mrcImage m = mrctest::dirtyRecord();
        mrcFileRead(&m, cutFile.name(), "in test", 0);
      },
      testing::ExitedWithCode(1), "^in mrcReadFile: mrcImageRead: mrc->Image: "
                                  "mrcStatusImageReadShort \\(0x80010002\\)\nNot supported mode\n$");
}

TEST(MrcFileRead, ModeBitsOfTheWholeRead) {
  TempFile file("modes");
  file.write(floatMap(false));

  mrcImage shown = mrctest::dirtyRecord();
  const ReadOutput silent = readFile(&shown, file.name(), 0);
  EXPECT_EQ("", silent.out);
  testing::internal::CaptureStdout();
  mrcInfoPrint(stdout, &shown, 0);
  const std::string info = testing::internal::GetCapturedStdout();
  ASSERT_FALSE(info.empty());
  mrctest::releaseAll(&shown);

  for (long mode : {1L, 0x11L}) {
    mrcImage m = mrctest::dirtyRecord();
    const ReadOutput r = readFile(&m, file.name(), mode);
    EXPECT_EQ(0u, r.status);
    EXPECT_EQ(info, r.out);
    mrctest::releaseAll(&m);
  }

  mrcImage m = mrctest::dirtyRecord();
  const ReadOutput r = readFile(&m, file.name(), 2);
  EXPECT_EQ(mrcStatusFileModeNotSupported, r.status);
  EXPECT_NE(std::string::npos, r.err.find("mrcReadFile Mode"));
  expectFloatMapPixels(m);  // read completely before the report
  mrctest::releaseAll(&m);
}

TEST(MrcFileRead, FileCutShortInsideThePixels) {
  Bytes bytes = floatMap(true);
  bytes.resize(1024 + 40);  // 10 of 24 pixels
  TempFile file("short");
  file.write(bytes);
  mrcImage m = mrctest::dirtyRecord();
  const ReadOutput r = readFile(&m, file.name());
  EXPECT_EQ(mrcStatusImageReadShort, r.status);
  EXPECT_NE(std::string::npos, r.err.find("mrc->Image"));
  ASSERT_EQ(96, m.BytePerImage);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(i < 10 ? i * 0.5f - 3.0f : 0.0f, m.ImageFloatImage[i]) << i;
  EXPECT_EQ(0, m.numTailer);
  EXPECT_EQ(mrcStatusImageReadShort, mrcImageRead(&m, file.name(), "in test", 0));
  mrctest::releaseAll(&m);
}

// Maps small and large (huge-page buffers, not zeroed before the read) cut
// inside their pixels: what the file holds is read, every later byte is 0,
// however the memory was used before, and a whole file reads whole.
TEST(MrcFileRead, PixelsTheFileDoesNotHoldAreZeroAtEverySize) {
  struct Case {
    int nx, ny, nz;
    size_t keptPixels;  // pixels left in the file; all of them: not cut
  };
  const Case cases[] = {{4, 3, 2, 10}, {512, 512, 5, 600000}, {512, 512, 5, 512 * 512 * 5},
                        {1024, 1024, 2, 1}};
  for (const Case& c : cases) {
    const size_t pixels = static_cast<size_t>(c.nx) * c.ny * c.nz;
    Bytes bytes = mrctest::header(c.nx, c.ny, c.nz, mrcFloatImage);
    bytes.resize(1024 + 4 * pixels);
    for (size_t i = 0; i < c.keptPixels; ++i) mrctest::putReal(bytes, 1024 + 4 * i, 1.0f + static_cast<float>(i % 1000));
    bytes.resize(1024 + 4 * c.keptPixels);
    TempFile file("cut");
    file.write(bytes);
    // Memory of this size used and given back, so that a buffer that was not
    // cleared would show it.
    void* used = std::malloc(4 * pixels);
    ASSERT_NE(nullptr, used);
    std::memset(used, 0x5A, 4 * pixels);
    std::free(used);
    mrcImage m = mrctest::dirtyRecord();
    const ReadOutput r = readFile(&m, file.name());
    EXPECT_EQ(c.keptPixels < pixels ? mrcStatusImageReadShort : 0, r.status) << c.nx;
    ASSERT_EQ(static_cast<int>(4 * pixels), m.BytePerImage);
    size_t wrong = 0;
    for (size_t i = 0; i < pixels; ++i) {
      const float expected = i < c.keptPixels ? 1.0f + static_cast<float>(i % 1000) : 0.0f;
      wrong += m.ImageFloatImage[i] != expected;
    }
    EXPECT_EQ(0u, wrong) << c.nx << "x" << c.ny << "x" << c.nz << ", " << c.keptPixels;
    mrctest::releaseAll(&m);
  }
}

// Release exactly as mrcImage.h tells a caller to after mrcFileRead.
void releaseAsDocumented(mrcImage* m) {
  mrcImageFree(m, "test");
  std::free(m->Tailer);
  std::free(m->SymmetryOperator);
}

// Every file that cannot be read as it claims: the status returned, the
// record's status, the exact reports ("@" stands for the file name), what
// the record holds afterwards, and nothing read or allocated beyond what the
// file holds. The sanitizers check that releasing as documented leaves no
// leak behind.
TEST(MrcFileRead, BadFilesGiveAClearStatusAndASafeImage) {
  struct Case {
    const char* what;
    Bytes file;
    bool missing;            // read a name that does not exist instead
    mrcStatusType returned;  // by mrcFileRead, also left in the record's status
    std::string err;         // the reports, "@" for the file name
    std::string out;
    int bytePerImage;        // 0: no pixel buffer
    int imageOffset;
    int floatsRead;          // of floatMap's pixels, the rest 0; -1 not checked
  };
  // 2048 bytes behind each refused header: read as tailers, they would give 2.
  Bytes negativeDims = mrctest::header(-5, 4, 1, mrcFloatImage);
  mrctest::append(negativeDims, mrctest::pattern(2048));
  Bytes hugeDims = mrctest::header(100000, 100000, 100000, mrcFloatImage);
  mrctest::append(hugeDims, mrctest::pattern(2048));
  Bytes unknownMode = mrctest::header(4, 4, 1, 9);
  mrctest::append(unknownMode, mrctest::pattern(2048));
  const Bytes ccp4Map = floatMap(true);
  const Bytes cutPixels(ccp4Map.begin(), ccp4Map.begin() + 1024 + 40);  // 10 of 24 pixels
  Bytes swappedCut = mrctest::otherOrder(floatMap(true), 0, 96, 4);
  swappedCut.resize(1024 + 40);
  // A 4-byte file: N.x 2^31 - 1, the rest of the header missing.
  Bytes fourBytes(4);
  mrctest::putInt(fourBytes, 0, INT_MAX);

  const std::string headerShort =
      "in mrcInit: mrcHeaderRead: @: mrcStatusFileReadShort (0x80010001)\n";
  const std::string pixelsShort =
      "in mrcReadFile: mrcImageRead: mrc->Image: mrcStatusImageReadShort (0x80010002)\n";
  const std::string missingName = "no such directory/no such file.mrc";
  const Case cases[] = {
      {"missing file", {}, true, mrcStatusFileOpenFailed,
       "in mrcInit: mrcHeaderRead: @: mrcStatusFileOpenFailed (0x80010000)\n"
       "mrcHiddenDataSet: z element: mrcStatusSizeZeroReplaced (0x00080000)\n"
       "mrcHiddenDataSet: y element: mrcStatusSizeZeroReplaced (0x00080000)\n"
       "mrcHiddenDataSet: x element: mrcStatusSizeZeroReplaced (0x00080000)\n"
       "in mrcReadFile: mrcImageRead: @: mrcStatusFileOpenFailed (0x80010000)\n"
       "in mrcReadFile: mrcTailerRead: @: mrcStatusFileOpenFailed (0x80010000)\n",
       "", 1, 1024, -1},
      {"empty file", Bytes(), false, mrcStatusFileReadShort, headerShort, "", 0, 1024, -1},
      {"header cut short", Bytes(ccp4Map.begin(), ccp4Map.begin() + 100), false,
       mrcStatusFileReadShort, headerShort, "", 0, 1024, -1},
      {"4-byte file", fourBytes, false, mrcStatusFileReadShort, headerShort, "", 0, 1024, -1},
      {"negative NSYMBT", floatMap(true, -80), false, mrcStatusFileReadShort, headerShort, "", 96,
       1024, -1},
      {"symmetry block cut short", floatMap(true, 5000, mrctest::pattern(40)), false,
       mrcStatusFileReadShort, headerShort + pixelsShort, "", 96, 1024 + 5000, 0},
      {"NSYMBT beyond 2 GiB", floatMap(true, INT_MAX), false, mrcStatusFileReadShort,
       headerShort + pixelsShort, "", 96, INT_MAX, 0},
      {"plain header, NSYMBT beyond the file", floatMap(false, 1 << 30), false,
       mrcStatusFileReadShort, headerShort + pixelsShort, "", 96, 1024 + (1 << 30), 0},
      {"pixels cut short", cutPixels, false, mrcStatusImageReadShort, pixelsShort, "", 96, 1024,
       10},
      {"negative dimension", negativeDims, false, mrcStatusImageSizeInvalid,
       "mrcHiddenDataSet: ImageSize -5 x 4 x 1: mrcStatusImageSizeInvalid (0x80080001)\n", "", 0,
       1024, -1},
      {"dimensions past 2 GiB", hugeDims, false, mrcStatusImageSizeInvalid,
       "mrcHiddenDataSet: ImageSize 100000 x 100000 x 100000: mrcStatusImageSizeInvalid "
       "(0x80080001)\n",
       "", 0, 1024, -1},
      {"mode not in the table", unknownMode, false, mrcStatusImageModeNotSupported,
       "mrcHiddenDataSet: ImageMode 9: mrcStatusImageModeNotSupported (0x80040000)\n", "", 0,
       1024, -1},
      {"other byte order, pixels cut short", swappedCut, false, mrcStatusImageReadShort,
       pixelsShort, "BYTESWAP\n", 96, 1024, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFile file("bad");
    if (!c.missing) file.write(c.file);
    const std::string name = c.missing ? missingName : std::string(file.name());
    std::string expectedErr = c.err;
    for (size_t at; (at = expectedErr.find('@')) != std::string::npos;) {
      expectedErr.replace(at, 1, name);
    }

    mrcImage m = mrctest::dirtyRecord();
    const ReadOutput r = readFile(&m, name.c_str());
    EXPECT_EQ(c.returned, r.status);
    EXPECT_EQ(c.returned, m.status);
    EXPECT_EQ(expectedErr, r.err);
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ(c.bytePerImage, m.BytePerImage);
    EXPECT_EQ(c.bytePerImage == 0, m.Image == nullptr);
    EXPECT_EQ(c.imageOffset, m.ImageOffset);
    EXPECT_EQ(0, m.numTailer);
    EXPECT_EQ(nullptr, m.Tailer);
    EXPECT_EQ(nullptr, m.SymmetryOperator);
    if (c.floatsRead >= 0) {
      ASSERT_EQ(96, m.BytePerImage);
      for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(i < c.floatsRead ? i * 0.5f - 3.0f : 0.0f, m.ImageFloatImage[i]) << i;
      }
    }
    releaseAsDocumented(&m);
  }
}

// A tailer block read short cannot come from a regular file that stays as
// it is (tailers are counted in whole blocks of its size). A sysfs
// attribute claims a size of one page and holds a few bytes: the counted
// blocks then read short, as they would from a file cut while being read.
TEST(MrcFileRead, TailerReadShortIsReportedAndLeavesTheCountedTailers) {
  const char* attribute = "/sys/devices/system/cpu/online";
  std::FILE* probe = std::fopen(attribute, "rb");
  if (probe == nullptr) GTEST_SKIP() << attribute << " is not there";
  const bool claimsAPage = std::fseek(probe, 0, SEEK_END) == 0 && std::ftell(probe) >= 3072;
  std::fclose(probe);
  if (!claimsAPage) GTEST_SKIP() << attribute << " does not claim a page";

  mrcImage m = mrctest::dirtyRecord();
  m.ImageOffset = 1024;
  m.BytePerImage = 1;
  m.flagByteSwap = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(mrcStatusFileReadShort, mrcTailerRead(&m, attribute, "in test", 0));
  EXPECT_EQ("in test: mrcTailerRead: " + std::string(attribute) +
                ": mrcStatusFileReadShort (0x80010001)\n",
            testing::internal::GetCapturedStderr());
  ASSERT_GE(m.numTailer, 2);  // counted from the size the file claims
  for (int t = 0; t < m.numTailer; ++t) {
    EXPECT_EQ(0, std::memcmp(MRC_TAILER_CODE, m.Tailer[t].Cont.Code, 4)) << t;
  }
  std::free(m.Tailer);
}

TEST(MrcFileRead, ShortHeaderKeepsTheBytesReadAndZeroesTheRest) {
  const Bytes full = floatMap(true);
  TempFile file("short");
  file.write(Bytes(full.begin(), full.begin() + 100));
  mrcImage m = mrctest::dirtyRecord();
  testing::internal::CaptureStderr();
  EXPECT_EQ(mrcStatusFileReadShort, mrcHeaderRead(&m, file.name(), "in test", 0));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(0, std::memcmp(full.data(), m.Header.All, 100));
  for (int i = 100; i < 1024; ++i) EXPECT_EQ(0, m.Header.All[i]) << i;
}

TEST(MrcFileRead, MissingFileIsReportedByEveryStep) {
  mrcImage m = mrctest::dirtyRecord();
  const ReadOutput r = readFile(&m, "no such directory/no such file.mrc");
  EXPECT_EQ(mrcStatusFileOpenFailed, r.status);
  EXPECT_EQ(mrcStatusFileOpenFailed, m.status);
  for (const char* step : {"mrcHeaderRead", "mrcImageRead", "mrcTailerRead"}) {
    EXPECT_NE(std::string::npos, r.err.find(step)) << step;
  }
  EXPECT_EQ(0, m.numTailer);
  EXPECT_EQ(0, m.flagByteSwap);
  EXPECT_EQ(0, m.flagCCP4);
  testing::internal::CaptureStderr();
  EXPECT_EQ(mrcStatusFileOpenFailed,
            mrcImageRead(&m, "no such directory/no such file.mrc", "in test", 0));
  testing::internal::GetCapturedStderr();
  mrctest::releaseAll(&m);
}

}  // namespace

namespace {

// The outcome of a CCP4 float map with a 40-byte symmetry block and one
// tailer, cut after `cut` bytes: the header and the block read short before
// 1064, the pixels short before 1160, and the tailer, a whole block or
// nothing, from 2184 on. Every cut, at every 4-byte word of the header and
// of what follows, gives that status and never reads past the bytes there.
TEST(MrcFileRead, FileCutAtEveryWordBoundary) {
  Bytes whole = floatMap(true, 40, mrctest::pattern(40));
  mrctest::append(whole, mrctest::tailer(0));
  ASSERT_EQ(1024u + 40 + 96 + 1024, whole.size());
  for (size_t cut = 0; cut <= whole.size(); cut += 4) {
    SCOPED_TRACE(cut);
    TempFile file("cut");
    file.write(Bytes(whole.begin(), whole.begin() + long(cut)));
    mrcImage m = mrctest::dirtyRecord();
    const ReadOutput r = readFile(&m, file.name());
    if (cut < 1024) {
      EXPECT_EQ(mrcStatusFileReadShort, r.status);
      EXPECT_EQ(nullptr, m.Image);  // no image from a partial header
    } else if (cut < 1064) {
      EXPECT_EQ(mrcStatusFileReadShort, r.status);  // the symmetry block
      EXPECT_EQ(nullptr, m.SymmetryOperator);
      EXPECT_EQ(96, m.BytePerImage);
    } else if (cut < 1160) {
      EXPECT_EQ(mrcStatusImageReadShort, r.status);
      ASSERT_EQ(96, m.BytePerImage);
      const size_t floats = (cut - 1064) / 4;
      for (size_t i = 0; i < 24; ++i) {
        EXPECT_EQ(i < floats ? i * 0.5f - 3.0f : 0.0f, m.ImageFloatImage[i]) << i;
      }
    } else {
      EXPECT_EQ(0u, r.status);
      expectFloatMapPixels(m);
      EXPECT_EQ(cut == whole.size() ? 1 : 0, m.numTailer);
    }
    mrctest::releaseAll(&m);
  }
}

// Pixel lengths that are not finite are header values like any other: the
// read succeeds and keeps them bit for bit (nothing divides by them).
TEST(MrcFileRead, NotFiniteLengthsAreKept) {
  const float values[] = {std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 0.0f, -1.0f};
  for (float v : values) {
    SCOPED_TRACE(v);
    Bytes bytes = floatMap(true);
    for (size_t at = 40; at < 52; at += 4) mrctest::putReal(bytes, at, v);
    TempFile file("length");
    file.write(bytes);
    mrcImage m = mrctest::dirtyRecord();
    EXPECT_EQ(0u, readFile(&m, file.name()).status);
    expectFloatMapPixels(m);
    EXPECT_EQ(0, std::memcmp(&bytes[40], &m.Header.Cont.Length, 12));
    mrctest::releaseAll(&m);
  }
}

// Large maps are read by several threads at once, each its own slice: the
// pixels (and their byte order) are those of the file for any thread count,
// slices that do not divide the pixels evenly included, and images just
// above the size that is shared (the buffer then need not start on a page).
TEST(MrcFileRead, LargeMapsReadTheSameWithAnyThreadCount) {
  struct Case {
    int nx, ny, nz, mode, unit;
  };
  // 8.4 MB of doubles, 4.2 MB of shorts; 0.6 MB of floats and of shorts.
  for (const Case c : {Case{1031, 1024, 2, mrcFloatImage, 4}, Case{1031, 1024, 2, mrcDoubleImage, 8},
                       Case{1031, 1024, 2, mrcShortImage, 2}, Case{301, 513, 1, mrcFloatImage, 4},
                       Case{523, 517, 1, mrcShortImage, 2}}) {
    const int nx = c.nx, ny = c.ny, nz = c.nz;
    const size_t pixels = static_cast<size_t>(nx) * ny * nz;
    Bytes native = mrctest::header(nx, ny, nz, c.mode);
    native.resize(MRC_HEADER_BYTES + pixels * c.unit);
    for (size_t i = MRC_HEADER_BYTES; i < native.size(); ++i)
      native[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
    const Bytes swapped = mrctest::otherOrder(native, 0, pixels * c.unit, c.unit);
    const Bytes* const files[] = {&native, &swapped};
    for (const Bytes* bytes : files) {
      TempFile file(bytes == &native ? "native" : "swapped");
      file.write(*bytes);
      for (int threads : {1, 2, 3}) {
        zemSetThreads(threads);
        mrcImage m = mrctest::dirtyRecord();
        const ReadOutput r = readFile(&m, file.name());
        zemSetThreads(0);
        EXPECT_EQ(0u, r.status);
        ASSERT_EQ(static_cast<int>(pixels * c.unit), m.BytePerImage);
        EXPECT_EQ(0, std::memcmp(native.data() + MRC_HEADER_BYTES, m.Image, pixels * c.unit))
            << "mode " << c.mode << (bytes == &native ? ", native, " : ", swapped, ") << threads;
        mrctest::releaseAll(&m);
      }
    }
  }
}

}  // namespace
