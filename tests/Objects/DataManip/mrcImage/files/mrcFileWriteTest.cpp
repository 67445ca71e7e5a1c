// Writing image files: layout, statistics, mode bits, in-place steps, and
// round trips of every mode through write and read.
#include <gtest/gtest.h>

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

// A new image of this extent and mode made the library's way, pixels filled
// with a byte pattern, and `tailers` tailers of the fixture's form.
mrcImage newImage(int nx, int ny, int nz, int mode, int tailers = 0) {
  mrcImage m = mrctest::dirtyRecord();
  mrcDefaultHeaderValueSet(&m);
  m.Header.Cont.N = {nx, ny, nz};
  m.Header.Cont.Mode = mode;
  mrcInit(&m, nullptr);
  const Bytes pixels = mrctest::pattern(static_cast<size_t>(m.BytePerImage), mode);
  std::memcpy(m.Image, pixels.data(), pixels.size());
  m.flagCCP4 = 0;
  m.flagByteSwap = 0;
  m.SymmetryOperator = nullptr;
  m.Tailer = nullptr;
  if (tailers > 0) {
    m.numTailer = tailers;
    mrcTailerInit(&m, 0);
    for (int t = 0; t < tailers; ++t) std::memcpy(m.Tailer[t].All, mrctest::tailer(t).data(), 1024);
  }
  return m;
}

// A float image whose pixel i holds `first` + i.
mrcImage floatRamp(int nx, int ny, float first) {
  mrcImage m = newImage(nx, ny, 1, mrcFloatImage);
  for (int i = 0; i < nx * ny; ++i) m.ImageFloatImage[i] = first + static_cast<float>(i);
  return m;
}

mrcStatusType writeQuietly(mrcImage* m, const char* name, long mode, std::string* out = nullptr,
                           std::string* err = nullptr) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const mrcStatusType status = mrcFileWrite(m, name, "in test", mode);
  const std::string o = testing::internal::GetCapturedStdout();
  const std::string e = testing::internal::GetCapturedStderr();
  if (out) *out = o;
  if (err) *err = e;
  return status;
}

TEST(MrcFileWrite, LayoutAndStatistics) {
  mrcImage m = floatRamp(16, 16, -10.0f);
  TempFile file("stats");
  ASSERT_EQ(0u, writeQuietly(&m, file.name(), 0));
  const Bytes bytes = file.read();
  ASSERT_EQ(1024u + 1024u, bytes.size());
  mrcImageHeader written;
  std::memcpy(written.All, bytes.data(), 1024);
  EXPECT_EQ(-10.0f, written.Cont.AMin);
  EXPECT_EQ(245.0f, written.Cont.AMax);
  EXPECT_NEAR(117.5, written.Cont.AMean, 1e-3);
  EXPECT_EQ(0, std::memcmp(m.Header.All, bytes.data(), 1024));  // the record was refreshed too
  EXPECT_EQ(0, std::memcmp(m.Image, bytes.data() + 1024, 1024));
  EXPECT_EQ(1024, m.ImageOffset);
  mrcImageFree(&m, "test");
}

TEST(MrcFileWrite, StatisticsKeptOnRequest) {
  mrcImage m = floatRamp(4, 4, 1.0f);
  m.Header.Cont.AMin = -7.0f;
  m.Header.Cont.AMax = 7.0f;
  m.Header.Cont.AMean = 0.5f;
  TempFile file("kept");
  ASSERT_EQ(0u, writeQuietly(&m, file.name(), mrcFileWriteNoStatistics));
  mrcImageHeader written;
  std::memcpy(written.All, file.read().data(), 1024);
  EXPECT_EQ(-7.0f, written.Cont.AMin);
  EXPECT_EQ(7.0f, written.Cont.AMax);
  EXPECT_EQ(0.5f, written.Cont.AMean);
  mrcImageFree(&m, "test");
}

TEST(MrcFileWrite, TailersFollowThePixelsAndNothingElse) {
  for (int tailers : {0, 3}) {
    mrcImage m = newImage(10, 10, 1, mrcFloatImage, tailers);
    TempFile file("tailers");
    // Writing over a longer file leaves none of its old bytes behind.
    file.write(mrctest::pattern(20000));
    ASSERT_EQ(0u, writeQuietly(&m, file.name(), mrcFileWriteNoStatistics));
    const Bytes bytes = file.read();
    ASSERT_EQ(1024u + 400u + 1024u * tailers, bytes.size());
    for (int t = 0; t < tailers; ++t) {
      EXPECT_EQ(0, std::memcmp(mrctest::tailer(t).data(), bytes.data() + 1424 + 1024 * t, 1024));
    }
    mrctest::releaseAll(&m);
  }
}

// Write then read for every mode, with and without tailers and with and
// without a CCP4 symmetry block: same header, pixels, tailers and block,
// and the file's size and offsets as laid out.
TEST(MrcFileWrite, RoundTripEveryMode) {
  for (const mrctest::ModeRow& row : mrctest::allModes()) {
    for (int tailers : {0, 2}) {
      for (int block : {0, 80}) {
        SCOPED_TRACE("mode " + std::to_string(row.mode) + " tailers " + std::to_string(tailers) +
                     " block " + std::to_string(block));
        mrcImage m = newImage(7, 4, 3, row.mode, tailers);
        const Bytes symmetry = mrctest::pattern(static_cast<size_t>(block), 5);
        if (block > 0) {
          std::memcpy(m.Header.All + 208, "MAP ", 4);
          m.Header.Cont.NSYMBT = block;
          m.flagCCP4 = 1;
          m.SymmetryOperator = static_cast<mrcImageSymmetryOperator*>(
              memoryAllocate(static_cast<size_t>(block), "test"));
          std::memcpy(m.SymmetryOperator, symmetry.data(), symmetry.size());
        }
        TempFile file("roundtrip");
        ASSERT_EQ(0u, writeQuietly(&m, file.name(), mrcFileWriteNoStatistics));

        const Bytes bytes = file.read();
        const size_t pixelStart = 1024u + block;
        const auto pixelCount = static_cast<size_t>(mrctest::pixelBytes(row, 7, 4, 3));
        ASSERT_EQ(pixelStart + pixelCount + 1024u * tailers, bytes.size());
        EXPECT_EQ(symmetry, Bytes(bytes.begin() + 1024, bytes.begin() + pixelStart));
        EXPECT_EQ(0, std::memcmp(m.Image, bytes.data() + pixelStart, pixelCount));

        mrcImage r = mrctest::dirtyRecord();
        testing::internal::CaptureStdout();
        EXPECT_EQ(0u, mrcFileRead(&r, file.name(), "in test", 0));
        EXPECT_EQ("", testing::internal::GetCapturedStdout());
        EXPECT_EQ(0, std::memcmp(m.Header.All, r.Header.All, 1024));
        EXPECT_EQ(mrctest::pixelsOf(m), mrctest::pixelsOf(r));
        EXPECT_EQ(static_cast<int>(pixelStart), r.ImageOffset);
        EXPECT_EQ(block > 0 ? 1 : 0, r.flagCCP4);
        if (block > 0) {
          EXPECT_EQ(0, std::memcmp(symmetry.data(), r.SymmetryOperator, symmetry.size()));
        }
        ASSERT_EQ(tailers, r.numTailer);
        for (int t = 0; t < tailers; ++t) {
          EXPECT_EQ(0, std::memcmp(m.Tailer[t].All, r.Tailer[t].All, 1024));
        }
        mrctest::releaseAll(&r);
        mrctest::releaseAll(&m);
      }
    }
  }
}

// The decision for a header without the CCP4 mark but with NSYMBT > 0: the
// writer puts the pixels after an unwritten block, and the reader looks for
// them there, so the pixels come back unchanged.
TEST(MrcFileWrite, PlainHeaderWithBlockLengthRoundTrips) {
  mrcImage m = newImage(5, 5, 2, mrcFloatImage, 1);
  m.Header.Cont.NSYMBT = 160;
  TempFile file("plainblock");
  ASSERT_EQ(0u, writeQuietly(&m, file.name(), mrcFileWriteNoStatistics));
  const Bytes bytes = file.read();
  ASSERT_EQ(1024u + 160u + 200u + 1024u, bytes.size());
  for (size_t i = 1024; i < 1184; ++i) EXPECT_EQ(0, bytes[i]) << i;

  mrcImage r = mrctest::dirtyRecord();
  EXPECT_EQ(0u, mrcFileRead(&r, file.name(), "in test", 0));
  EXPECT_EQ(1184, r.ImageOffset);
  EXPECT_EQ(mrctest::pixelsOf(m), mrctest::pixelsOf(r));
  EXPECT_EQ(1, r.numTailer);
  mrctest::releaseAll(&r);
  mrctest::releaseAll(&m);
}

TEST(MrcFileWrite, NegativeBlockLengthNeverOverwritesTheHeader) {
  mrcImage m = newImage(4, 4, 1, mrcFloatImage);
  m.Header.Cont.NSYMBT = -512;
  TempFile file("negative");
  ASSERT_EQ(0u, writeQuietly(&m, file.name(), mrcFileWriteNoStatistics));
  const Bytes bytes = file.read();
  ASSERT_EQ(1024u + 64u, bytes.size());
  EXPECT_EQ(0, std::memcmp(m.Header.All, bytes.data(), 1024));
  EXPECT_EQ(1024, m.ImageOffset);
  mrcImageFree(&m, "test");
}

TEST(MrcFileWrite, ModeBits) {
  mrcImage m = newImage(4, 4, 1, mrcFloatImage);
  TempFile file("modes");
  ASSERT_EQ(0u, writeQuietly(&m, file.name(), 0));  // statistics now in the header
  testing::internal::CaptureStdout();
  mrcInfoPrint(stdout, &m, 0);
  const std::string info = testing::internal::GetCapturedStdout();
  ASSERT_FALSE(info.empty());

  std::string out, err;
  EXPECT_EQ(0u, writeQuietly(&m, file.name(), 0, &out));
  EXPECT_EQ("", out);
  EXPECT_EQ(0u, writeQuietly(&m, file.name(), 1, &out));
  EXPECT_EQ(info, out);
  EXPECT_EQ(0u, writeQuietly(&m, file.name(), mrcFileWriteInfoPrintBefore | 0x10 | 1, &out));
  EXPECT_EQ(info + info, out);

  EXPECT_EQ(mrcStatusFileModeNotSupported, writeQuietly(&m, file.name(), 3, &out, &err));
  EXPECT_NE(std::string::npos, err.find("mrcFileWrite: mrcReadFile Mode"));
  EXPECT_EQ(1024u + 64u, file.read().size());  // written completely first
  mrcImageFree(&m, "test");
}

// Each step alone updates its part of an existing file and keeps the rest.
TEST(MrcFileWrite, StepsUpdateAnExistingFileInPlace) {
  mrcImage m = newImage(4, 4, 1, mrcFloatImage, 2);
  TempFile file("inplace");
  ASSERT_EQ(0u, writeQuietly(&m, file.name(), mrcFileWriteNoStatistics));
  const Bytes before = file.read();

  for (int i = 0; i < 16; ++i) m.ImageFloatImage[i] = 42.0f;
  m.Header.Cont.AMax = 42.0f;
  std::memset(m.Tailer[1].All, 0x11, 1024);
  EXPECT_EQ(0u, mrcImageWrite(&m, file.name(), "in test", 0));
  Bytes expected = before;
  std::memcpy(expected.data() + 1024, m.Image, 64);
  EXPECT_EQ(expected, file.read());  // header and tailers untouched

  EXPECT_EQ(0u, mrcTailerWrite(&m, file.name(), "in test", 0));
  std::memcpy(expected.data() + 1024 + 64 + 1024, m.Tailer[1].All, 1024);
  EXPECT_EQ(expected, file.read());

  EXPECT_EQ(0u, mrcHeaderWrite(&m, file.name(), "in test", 0));
  std::memcpy(expected.data(), m.Header.All, 1024);
  EXPECT_EQ(expected, file.read());
  mrctest::releaseAll(&m);
}

TEST(MrcFileWrite, StepsReportWhatTheyCannotOpen) {
  mrcImage m = newImage(2, 2, 1, mrcFloatImage);
  const char* missing = "no such directory/out.mrc";
  testing::internal::CaptureStderr();
  EXPECT_EQ(mrcStatusFileOpenFailed, mrcHeaderWrite(&m, missing, "in test", 0));
  EXPECT_EQ(mrcStatusFileOpenFailed, mrcImageWrite(&m, missing, "in test", 0));
  EXPECT_EQ(mrcStatusFileOpenFailed, mrcTailerWrite(&m, missing, "in test", 0));
  const std::string err = testing::internal::GetCapturedStderr();
  for (const char* step : {"mrcHeaderWrite", "mrcImageWrite", "mrcTailerWrite"}) {
    EXPECT_NE(std::string::npos, err.find(step)) << step;
  }
  // The header step creates a file that does not exist yet.
  TempFile file("created");
  EXPECT_EQ(0u, mrcHeaderWrite(&m, file.name(), "in test", 0));
  EXPECT_EQ(1024u, file.read().size());
  mrcImageFree(&m, "test");
}

TEST(MrcFileWriteDeath, FileThatCannotBeCreatedEnds) {
  EXPECT_EXIT(
      {
        mrcImage m = newImage(2, 2, 1, mrcFloatImage);
        mrcFileWrite(&m, "no such directory/out.mrc", "in test", 0);
      },
      testing::ExitedWithCode(1), "^File not Opened : no such directory/out.mrc mode w\n$");
}

// An image left without pixels by a bad header can still be written: its
// header and tailers, and no pixel bytes.
TEST(MrcFileWrite, ImageWithoutPixelsWritesHeaderAndTailers) {
  mrcImage m = newImage(4, 4, 1, mrcFloatImage, 1);
  mrcImageFree(&m, "test");
  m.Header.Cont.N.x = -4;
  TempFile file("empty");
  std::string err;
  EXPECT_EQ(mrcStatusImageSizeInvalid, writeQuietly(&m, file.name(), 0, nullptr, &err));
  EXPECT_EQ(mrcStatusImageSizeInvalid, m.status);
  EXPECT_NE(std::string::npos, err.find("mrcHiddenDataSet"));
  EXPECT_EQ(0, m.BytePerImage);
  EXPECT_EQ(1024u + 1024u, file.read().size());

  // Sizes that claim pixels the record does not have: reported, not read.
  m.Header.Cont.N.x = 4;
  EXPECT_EQ(mrcStatusImageWriteShort,
            writeQuietly(&m, file.name(), mrcFileWriteNoStatistics, nullptr, &err));
  EXPECT_NE(std::string::npos, err.find("mrc->Image"));
  mrctest::releaseAll(&m);
}

}  // namespace
