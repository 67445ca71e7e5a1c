// The MRC2014 exchange path against mrcfile, the field's reference reader
// and validator: files mrcfile writes are read with the right values, pixel
// length and origin; files Zem writes pass mrcfile.validate and read back in
// mrcfile with the same values, voxel size and origin. Raw-byte fixtures
// cover what mrcfile cannot write (modes 3 and 101, odd machine stamps,
// truncated files).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "exchangeTestSupport.h"
#include "mrcFileMRC2014.h"
#include "mrcImage.h"
#include "run_program.h"

using namespace exchangetest;

namespace {

const unsigned char kStampLittle[4] = {0x44, 0x44, 0, 0};
const unsigned char kStampBig[4] = {0x11, 0x11, 0, 0};
const unsigned char kStampOdd[4] = {0, 0, 0, 0};

double pixel(mrcImage* img, int x, int y, int z, mrcPixelDataType part = mrcPixelRePart) {
  double v = 0;
  mrcPixelDataGet(img, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), &v,
                  part, mrcPixelHowNearest);
  return v;
}

// Compares a record with the values of an .expect file (x fastest; for
// complex images the record's stored half lines are the file's lines).
void expectValues(mrcImage* img, const Expect& e) {
  ASSERT_EQ(static_cast<int>(e.values.size()), e.nx * e.ny * e.nz);
  for (int i = 0; i < static_cast<int>(e.values.size()); ++i) {
    const int x = i % e.nx, y = (i / e.nx) % e.ny, z = i / (e.nx * e.ny);
    ASSERT_EQ(pixel(img, x, y, z), e.values[i][0]) << "pixel " << i;
    if (e.values[i].size() > 1) {
      ASSERT_EQ(pixel(img, x, y, z, mrcPixelImPart), e.values[i][1]);
    }
  }
}

// ---- Files mrcfile writes --------------------------------------------------

struct PeerCase {
  const char* name;
  int ownMode;
  bool complex;
};

class PeerFiles : public testing::TestWithParam<PeerCase> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new zemtest::TempDir;
    ASSERT_STRNE(ZEM_PEER_PYTHON, "");
    const zemtest::RunResult r = peer({"write", dir_->path()}, dir_->path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static zemtest::TempDir* dir_;
};
zemtest::TempDir* PeerFiles::dir_ = nullptr;

TEST_P(PeerFiles, ReadWithValuesPixelLengthAndOrigin) {
  requirePeer();
  const PeerCase c = GetParam();
  const std::string file = dir_->file(std::string(c.name) + ".mrc");
  const Expect e = readExpect(dir_->file(std::string(c.name) + ".expect"));
  EXPECT_EQ(mrcFileKind(file.c_str()), mrcFileKindMRC2014);

  mrcImage img;
  ASSERT_EQ(mrcFileReadMRC2014(&img, file.c_str(), "in test", 0), 0u);
  EXPECT_EQ(img.Header.Cont.Mode, c.ownMode);
  EXPECT_EQ(img.Header.Cont.N.x, c.complex ? 2 * (e.nx - 1) : e.nx);
  EXPECT_EQ(img.Header.Cont.N.y, e.ny);
  EXPECT_EQ(img.Header.Cont.N.z, e.nz);
  for (int a = 0; a < 3; ++a) {
    EXPECT_FLOAT_EQ((&img.Header.Cont.Length.x)[a], static_cast<float>(e.voxel[a])) << a;
    EXPECT_EQ(img.Header.Real[49 + a], static_cast<float>(e.origin[a])) << a;
  }
  EXPECT_EQ(img.Header.Int[27], 0) << "NVERSION is cleared in the record";
  // mrcfile writes 8-bit data with the host's header: only the wider modes
  // come in the other byte order.
  const std::string name = c.name;
  const bool otherOrder = name.find("-be") != std::string::npos && name != "int8-be";
  EXPECT_EQ(img.flagByteSwap, otherOrder ? 1 : 0);
  expectValues(&img, e);

  if (name == "stack") {
    EXPECT_EQ(img.Header.Cont.ISPG, 0);
  }
  if (name == "float32-le") {
    EXPECT_EQ(img.Header.Cont.ISPG, 1);
  }
  if (name == "extended-be") {
    ASSERT_EQ(img.Header.Cont.NSYMBT, 512);
    ASSERT_NE(img.SymmetryOperator, nullptr);
    EXPECT_EQ(img.flagCCP4, 1);
    EXPECT_EQ(img.ImageOffset, 1024 + 512);
    EXPECT_EQ(std::memcmp(img.Header.All + 104, "MRCO", 4), 0);
    for (int i = 0; i < 512; ++i) {
      ASSERT_EQ(static_cast<unsigned char>(img.SymmetryOperator[i]), i % 256) << i;
    }
  }
  release(&img);
}

INSTANTIATE_TEST_SUITE_P(
    EveryModeBothOrders, PeerFiles,
    testing::Values(PeerCase{"int8-le", mrcShortImage, false},
                    PeerCase{"int8-be", mrcShortImage, false},
                    PeerCase{"uint8-le", mrcCharImage, false},
                    PeerCase{"int16-le", mrcShortImage, false},
                    PeerCase{"int16-be", mrcShortImage, false},
                    PeerCase{"float32-le", mrcFloatImage, false},
                    PeerCase{"float32-be", mrcFloatImage, false},
                    PeerCase{"complex64-le", mrcComplexFloatFT, true},
                    PeerCase{"complex64-be", mrcComplexFloatFT, true},
                    PeerCase{"uint16-le", mrcFloatImage, false},
                    PeerCase{"uint16-be", mrcFloatImage, false},
                    PeerCase{"float16-le", mrcFloatImage, false},
                    PeerCase{"float16-be", mrcFloatImage, false},
                    PeerCase{"stack", mrcFloatImage, false},
                    PeerCase{"image", mrcShortImage, false},
                    PeerCase{"extended-be", mrcFloatImage, false}),
    [](const testing::TestParamInfo<PeerCase>& info) {
      std::string n = info.param.name;
      for (char& ch : n) {
        if (ch == '-') ch = '_';
      }
      return n;
    });

// ---- Files Zem writes ------------------------------------------------------

struct ZemCase {
  const char* name;
  int mode;
  int nx, ny, nz;
  int ispg;
  int readMode;  // the record's mode when the file is read back
};

// The value of stored band value i of a test image of `mode`.
std::vector<double> testValue(int mode, int i) {
  switch (mode) {
    case mrcCharImage: return {static_cast<double>(i * 7 % 256)};
    case mrcShortImage: return {static_cast<double>(i * 997 - 30000)};
    case mrcComplexShortFT: return {static_cast<double>(i - 20), static_cast<double>(-2 * i)};
    case mrcComplexFloatFT: return {i * 0.5, -static_cast<double>(i)};
    default: return {static_cast<double>(static_cast<float>(i * 0.37 - 5.5))};
  }
}

class ZemFiles : public testing::TestWithParam<ZemCase> {};

TEST_P(ZemFiles, PassValidationAndReadBackInMrcfile) {
  requirePeer();
  const ZemCase c = GetParam();
  zemtest::TempDir dir;
  mrcImage img;
  makeImage(&img, c.nx, c.ny, c.nz, c.mode, 1.25f);
  img.Header.Cont.ISPG = c.ispg;
  img.Header.Real[49] = 4.0f;
  img.Header.Real[50] = -5.0f;
  img.Header.Real[51] = 6.5f;
  img.Header.Cont.LabelN = 3;  // label 1 blank: written as two labels
  std::strcpy(img.Header.Cont.Label[0], "first");
  std::strcpy(img.Header.Cont.Label[2], "third");

  const bool complex = c.mode == mrcComplexShortFT || c.mode == mrcComplexFloatFT;
  Expect e;
  e.nx = complex ? c.nx / 2 + 1 : c.nx;
  e.ny = c.ny;
  e.nz = c.nz;
  e.voxel[0] = e.voxel[1] = e.voxel[2] = 1.25;
  e.origin[0] = 4.0;
  e.origin[1] = -5.0;
  e.origin[2] = 6.5;
  for (int i = 0; i < e.nx * e.ny * e.nz; ++i) {
    const int x = i % e.nx, y = (i / e.nx) % e.ny, z = i / (e.nx * e.ny);
    e.values.push_back(testValue(c.mode, i));
    mrcPixelDataSet(&img, x, y, z, e.values.back()[0], mrcPixelRePart);
    if (complex) mrcPixelDataSet(&img, x, y, z, e.values.back()[1], mrcPixelImPart);
  }
  const std::string file = dir.file("zem.mrc"), expect = dir.file("zem.expect");
  writeExpect(expect, e);
  ASSERT_EQ(mrcFileWriteMRC2014(&img, file.c_str(), "in test", 0), 0u);
  EXPECT_EQ(mrcFileKind(file.c_str()), mrcFileKindMRC2014);

  const zemtest::RunResult r = peer({"check", file, expect}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;

  mrcImage back;
  ASSERT_EQ(mrcFileReadMRC2014(&back, file.c_str(), "in test", 0), 0u);
  EXPECT_EQ(back.Header.Cont.Mode, c.readMode);
  EXPECT_FLOAT_EQ(back.Header.Cont.Length.z, 1.25f);
  EXPECT_EQ(back.Header.Cont.ISPG, c.ispg);
  EXPECT_EQ(back.Header.Cont.LabelN, 2);
  EXPECT_STREQ(back.Header.Cont.Label[1], "third");
  expectValues(&back, e);
  release(&back);
  release(&img);
}

INSTANTIATE_TEST_SUITE_P(
    EveryWritableMode, ZemFiles,
    testing::Values(ZemCase{"unsigned8", mrcCharImage, 5, 4, 3, 1, mrcFloatImage},
                    ZemCase{"short", mrcShortImage, 5, 4, 1, 0, mrcShortImage},
                    ZemCase{"floatMap", mrcFloatImage, 6, 5, 4, 1, mrcFloatImage},
                    ZemCase{"floatStack", mrcFloatImage, 6, 5, 4, 0, mrcFloatImage},
                    ZemCase{"float6", mrcFloatImageMode6, 3, 3, 2, 1, mrcFloatImage},
                    ZemCase{"float101", mrcFloatImage101, 3, 3, 2, 1, mrcFloatImage},
                    ZemCase{"complexShortHalf", mrcComplexShortFT, 8, 4, 1, 0, mrcComplexFloatFT},
                    ZemCase{"complexFloatHalf", mrcComplexFloatFT, 9, 4, 2, 1, mrcComplexFloatFT}),
    [](const testing::TestParamInfo<ZemCase>& info) { return std::string(info.param.name); });

// Tailers travel as an "MRCO" extended header: the file validates, has
// nothing behind the pixels, and reads back with its tailers.
TEST(MrcFileWriteMRC2014, TailersBecomeAnMrcoExtendedHeader) {
  requirePeer();
  zemtest::TempDir dir;
  mrcImage img;
  makeImage(&img, 4, 4, 1, mrcFloatImage);
  img.numTailer = 2;
  mrcTailerInit(&img, 0);
  std::memcpy(img.Tailer[1].Cont.EulerAngleMode, "ZONS", 4);
  img.Tailer[1].Cont.Rot2 = 0.75f;
  std::memset(img.Tailer[0].Cont.Code, 0, 4);  // as tailers built from angle lists
  const std::string file = dir.file("t.mrc");
  ASSERT_EQ(mrcFileWriteMRC2014(&img, file.c_str(), "in test", 0), 0u);
  EXPECT_EQ(std::filesystem::file_size(file), 1024u + 2048u + 64u);
  const zemtest::RunResult r = zemtest::runProgram(
      ZEM_PEER_PYTHON, {"-c", "import mrcfile,sys; sys.exit(0 if mrcfile.validate(sys.argv[1]) else 1)", file},
      "", dir.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;

  mrcImage back;
  ASSERT_EQ(mrcFileReadMRC2014(&back, file.c_str(), "in test", 0), 0u);
  ASSERT_EQ(back.numTailer, 2);
  EXPECT_EQ(back.Header.Cont.NSYMBT, 0);
  EXPECT_EQ(back.SymmetryOperator, nullptr);
  EXPECT_EQ(std::memcmp(back.Tailer[1].Cont.EulerAngleMode, "ZONS", 4), 0);
  EXPECT_EQ(back.Tailer[1].Cont.Rot2, 0.75f);
  EXPECT_EQ(std::memcmp(back.Tailer[0].Cont.Code, "\0\0\0\0", 4), 0);
  release(&back);
  release(&img);
}

// Modes without a lossless MRC2014 form are refused, and no file is made;
// so is a record that cannot be addressed.
TEST(MrcFileWriteMRC2014, RefusesModesItCannotWriteExactly) {
  zemtest::TempDir dir;
  for (int mode : {102, 104, 1003, 5}) {
    mrcImage img;
    makeImage(&img, 4, 4, 1, mode);
    const std::string file = dir.file("x.mrc");
    testing::internal::CaptureStderr();
    EXPECT_EQ(mrcFileWriteMRC2014(&img, file.c_str(), "in test", 0),
              mrcStatusImageModeNotSupported);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "in test: mrcFileWriteMRC2014: " + file + ": ImageMode " + std::to_string(mode) +
                  ": mrcStatusImageModeNotSupported (0x80040000)\n");
    EXPECT_FALSE(std::filesystem::exists(file));
    release(&img);
  }
  // A record whose buffer is smaller than its N says is never read past.
  mrcImage img;
  makeImage(&img, 4, 4, 1, mrcFloatImage);
  img.Header.Cont.N.z = 2;
  const std::string file = dir.file("y.mrc");
  testing::internal::CaptureStderr();
  EXPECT_EQ(mrcFileWriteMRC2014(&img, file.c_str(), "in test", 0), mrcStatusImageSizeInvalid);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "in test: mrcFileWriteMRC2014: " + file +
                ": N, Mode and the derived sizes disagree: mrcStatusImageSizeInvalid (0x80080001)\n");
  EXPECT_FALSE(std::filesystem::exists(file));
  release(&img);
}

// ---- Raw-byte fixtures -----------------------------------------------------

std::string writeRaw(const zemtest::TempDir& dir, const std::string& name, const RawHeader& h,
                     const std::vector<unsigned char>& data) {
  std::string bytes(h.bytes.begin(), h.bytes.end());
  bytes.append(data.begin(), data.end());
  const std::string path = dir.file(name);
  zemtest::writeFile(path, bytes);
  return path;
}

// Without a usable machine stamp the byte order comes from the file itself.
TEST(MrcFileReadMRC2014, OddStampsTakeTheByteOrderFromTheModeWord) {
  zemtest::TempDir dir;
  for (bool big : {false, true}) {
    RawHeader h = rawHeader(3, 2, 1, 1, big, kStampOdd);
    std::vector<unsigned char> data;
    for (int16_t v : {-2, 1, 300, -300, 7, 32767}) {
      const auto u = static_cast<uint16_t>(v);
      data.push_back(static_cast<unsigned char>(big ? u >> 8 : u & 0xFF));
      data.push_back(static_cast<unsigned char>(big ? u & 0xFF : u >> 8));
    }
    const std::string file = writeRaw(dir, big ? "big.mrc" : "little.mrc", h, data);
    EXPECT_EQ(mrcFileKind(file.c_str()), mrcFileKindMRC2014) << "NVERSION without a stamp";
    mrcImage img;
    ASSERT_EQ(mrcFileReadMRC2014(&img, file.c_str(), "in test", 0), 0u) << big;
    EXPECT_EQ(img.flagByteSwap, big ? 1 : 0);
    EXPECT_EQ(pixel(&img, 2, 0, 0), 300.0);
    EXPECT_EQ(pixel(&img, 2, 1, 0), 32767.0);
    release(&img);
  }
}

// mrcfile cannot write modes 3 and 101: raw files of both.
TEST(MrcFileReadMRC2014, ComplexShortAndFourBitModes) {
  zemtest::TempDir dir;
  {
    RawHeader h = rawHeader(3, 2, 1, 3, true, kStampBig);
    std::vector<unsigned char> data;
    for (int i = 0; i < 12; ++i) {  // re, im of 6 values: i - 6
      const auto u = static_cast<uint16_t>(static_cast<int16_t>(i - 6));
      data.push_back(static_cast<unsigned char>(u >> 8));
      data.push_back(static_cast<unsigned char>(u & 0xFF));
    }
    const std::string file = writeRaw(dir, "c.mrc", h, data);
    mrcImage img;
    ASSERT_EQ(mrcFileReadMRC2014(&img, file.c_str(), "in test", 0), 0u);
    EXPECT_EQ(img.Header.Cont.Mode, mrcComplexShortFT);
    EXPECT_EQ(img.Header.Cont.N.x, 4);
    EXPECT_EQ(pixel(&img, 2, 1, 0), 10 - 6.0);
    EXPECT_EQ(pixel(&img, 2, 1, 0, mrcPixelImPart), 11 - 6.0);
    release(&img);
  }
  {
    RawHeader h = rawHeader(5, 2, 1, 101, false, kStampLittle);
    // Lines of 3 bytes, the first pixel in the low four bits.
    const std::vector<unsigned char> data = {0x21, 0x43, 0x05, 0xBA, 0xDC, 0xFE};
    const std::string file = writeRaw(dir, "n.mrc", h, data);
    mrcImage img;
    ASSERT_EQ(mrcFileReadMRC2014(&img, file.c_str(), "in test", 0), 0u);
    EXPECT_EQ(img.Header.Cont.Mode, mrcFloatImage);
    const double expected[2][5] = {{1, 2, 3, 4, 5}, {10, 11, 12, 13, 14}};
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 5; ++x) EXPECT_EQ(pixel(&img, x, y, 0), expected[y][x]) << x << y;
    }
    release(&img);
  }
}

// Every bad file is a clear report naming the file; nothing is read
// beyond the file, nothing is allocated from the header, the record is
// left empty.
TEST(MrcFileReadMRC2014, BadFilesAreReportedAndLeaveTheRecordEmpty) {
  zemtest::TempDir dir;
  struct Case {
    const char* name;
    RawHeader header;
    size_t dataBytes;
    size_t headerBytes;
    std::string detail;
    mrcStatusType status;
  };
  RawHeader hugeExt = rawHeader(4, 4, 1, 2, false, kStampLittle);
  hugeExt.word(23, 1000000);
  RawHeader negExt = rawHeader(4, 4, 1, 2, false, kStampLittle);
  negExt.word(23, static_cast<uint32_t>(-4));
  const std::vector<Case> cases = {
      {"truncated.mrc", rawHeader(4, 4, 1, 2, false, kStampLittle), 60, 1024,
       "1088 bytes of header, extended header and pixels expected, 1084 in file",
       mrcStatusImageReadShort},
      {"ext.mrc", hugeExt, 64, 1024,
       "1001088 bytes of header, extended header and pixels expected, 1088 in file",
       mrcStatusImageReadShort},
      {"negative.mrc", negExt, 64, 1024, "NSYMBT below 0", mrcStatusImageSizeInvalid},
      {"huge.mrc", rawHeader(1 << 20, 1 << 20, 1 << 20, 2, true, kStampBig), 64, 1024,
       "too many pixels for one image", mrcStatusImageSizeInvalid},
      {"zero.mrc", rawHeader(0, 4, 1, 2, false, kStampLittle), 64, 1024, "N below 1",
       mrcStatusImageSizeInvalid},
      {"mode.mrc", rawHeader(4, 4, 1, 7, false, kStampLittle), 64, 1024, "MRC2014 mode 7",
       mrcStatusImageModeNotSupported},
      {"short.mrc", rawHeader(4, 4, 1, 2, false, kStampLittle), 0, 100, "header",
       mrcStatusFileReadShort},
  };
  for (const Case& c : cases) {
    std::string bytes(c.header.bytes.begin(), c.header.bytes.begin() + c.headerBytes);
    bytes.append(c.dataBytes, '\0');
    const std::string file = dir.file(c.name);
    zemtest::writeFile(file, bytes);
    mrcImage img;
    std::memset(static_cast<void*>(&img), 0x5A, sizeof img);
    testing::internal::CaptureStderr();
    EXPECT_EQ(mrcFileReadMRC2014(&img, file.c_str(), "in test", 0), c.status) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "in test: mrcFileReadMRC2014: " + file + ": " + c.detail + ": " +
                  mrcStatusName(c.status) + " (0x" +
                  [&] {
                    char hex[16];
                    std::snprintf(hex, sizeof hex, "%08x", c.status);
                    return std::string(hex);
                  }() +
                  ")\n")
        << c.name;
    EXPECT_EQ(img.Image, nullptr);
    EXPECT_EQ(img.Tailer, nullptr);
    EXPECT_EQ(img.SymmetryOperator, nullptr);
    EXPECT_EQ(img.BytePerImage, 0);
    mrcImageFree(&img, nullptr);
  }
  mrcImage img;
  testing::internal::CaptureStderr();
  const std::string missing = dir.file("missing.mrc");
  EXPECT_EQ(mrcFileReadMRC2014(&img, missing.c_str(), "in test", 0), mrcStatusFileOpenFailed);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "in test: mrcFileReadMRC2014: " + missing +
                ": mrcStatusFileOpenFailed (0x80010000)\n");
}

// A 4 x 4 float file with a 32-byte extended header, cut at every 4-byte
// word: a short header, then short pixels (the extended header included),
// always reported with the record left empty; only the whole file reads.
// Cell lengths that are not finite read as not-finite pixel lengths.
TEST(MrcFileReadMRC2014, FileCutAtEveryWordBoundaryAndOddCells) {
  zemtest::TempDir dir;
  RawHeader h = rawHeader(4, 4, 1, 2, false, kStampLittle);
  h.word(23, 32);
  std::string whole(h.bytes.begin(), h.bytes.end());
  whole.append(32 + 64, '\1');
  const std::string file = dir.file("cut.mrc");
  for (size_t cut = 0; cut <= whole.size(); cut += 4) {
    SCOPED_TRACE(cut);
    zemtest::writeFile(file, whole.substr(0, cut));
    mrcImage img;
    std::memset(static_cast<void*>(&img), 0x5A, sizeof img);
    testing::internal::CaptureStderr();
    const mrcStatusType status = mrcFileReadMRC2014(&img, file.c_str(), "in test", 0);
    testing::internal::GetCapturedStderr();
    if (cut == whole.size()) {
      EXPECT_EQ(status, 0u);
      EXPECT_EQ(img.BytePerImage, 64);
      release(&img);
      continue;
    }
    EXPECT_EQ(status, cut < 1024 ? mrcStatusFileReadShort : mrcStatusImageReadShort);
    EXPECT_EQ(img.Image, nullptr);
    EXPECT_EQ(img.SymmetryOperator, nullptr);
    EXPECT_EQ(img.Tailer, nullptr);
    mrcImageFree(&img, nullptr);
  }
  for (float cell : {std::nanf(""), HUGE_VALF, -HUGE_VALF}) {
    SCOPED_TRACE(cell);
    RawHeader odd = rawHeader(4, 4, 1, 2, false, kStampLittle);
    for (int i = 0; i < 3; ++i) odd.real(10 + i, cell);
    std::string bytes(odd.bytes.begin(), odd.bytes.end());
    bytes.append(64, '\0');
    zemtest::writeFile(file, bytes);
    mrcImage img;
    std::memset(static_cast<void*>(&img), 0, sizeof img);
    EXPECT_EQ(mrcFileReadMRC2014(&img, file.c_str(), "in test", 0), 0u);
    EXPECT_FALSE(std::isfinite(img.Header.Cont.Length.x));
    EXPECT_EQ(std::isnan(img.Header.Cont.Length.z), std::isnan(cell));
    release(&img);
  }
}

// An extended header read from a file is written back byte for byte with
// its type; a block of unknown type (an own CCP4 symmetry block) goes out as
// "CCP4"; either way mrcfile accepts the file.
TEST(MrcFileWriteMRC2014, ExtendedHeaderKeepsItsBytesAndType) {
  requirePeer();
  zemtest::TempDir dir;
  for (const char* type : {"AGAR", "ZZZZ"}) {
    RawHeader h = rawHeader(2, 2, 1, 2, false, kStampLittle);
    h.word(23, 160);
    std::memcpy(h.bytes.data() + 104, type, 4);
    std::vector<unsigned char> data(160 + 16);
    for (size_t i = 0; i < 160; ++i) data[i] = static_cast<unsigned char>(i * 3);
    const std::string in = writeRaw(dir, "in.mrc", h, data);
    mrcImage img;
    ASSERT_EQ(mrcFileReadMRC2014(&img, in.c_str(), "in test", 0), 0u);
    const std::string out = dir.file("out.mrc");
    ASSERT_EQ(mrcFileWriteMRC2014(&img, out.c_str(), "in test", 0), 0u);
    const std::string bytes = zemtest::readFile(out);
    ASSERT_EQ(bytes.size(), 1024u + 160u + 16u);
    EXPECT_EQ(bytes.substr(104, 4), std::string(type) == "AGAR" ? "AGAR" : "CCP4");
    EXPECT_EQ(bytes.substr(1024, 160), std::string(data.begin(), data.begin() + 160));
    const zemtest::RunResult r = zemtest::runProgram(
        ZEM_PEER_PYTHON,
        {"-c", "import mrcfile,sys; sys.exit(0 if mrcfile.validate(sys.argv[1]) else 1)", out}, "",
        dir.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    release(&img);
  }
}

// ---- Telling the kinds apart -------------------------------------------------

TEST(MrcFileKind, TellsOwnFilesFromMRC2014) {
  zemtest::TempDir dir;
  EXPECT_EQ(mrcFileKind(dir.file("missing").c_str()), mrcFileKindNone);
  zemtest::writeFile(dir.file("short"), std::string(1023, '\0'));
  EXPECT_EQ(mrcFileKind(dir.file("short").c_str()), mrcFileKindNone);

  mrcImage own;
  makeImage(&own, 4, 4, 1, mrcFloatImage, 2.0f);
  ASSERT_EQ(mrcFileWrite(&own, dir.file("own").c_str(), "in test", 0), 0u);
  EXPECT_EQ(mrcFileKind(dir.file("own").c_str()), mrcFileKindOwn);
  // An own CCP4 map with "MAP " and a stamp but no NVERSION stays own.
  std::memcpy(own.Header.All + 208, "MAP ", 4);
  std::memcpy(own.Header.All + 212, kStampLittle, 4);
  ASSERT_EQ(mrcFileWrite(&own, dir.file("ccp4").c_str(), "in test", 0), 0u);
  EXPECT_EQ(mrcFileKind(dir.file("ccp4").c_str()), mrcFileKindOwn);

  ASSERT_EQ(mrcFileWriteMRC2014(&own, dir.file("x.mrc").c_str(), "in test", 0), 0u);
  EXPECT_EQ(mrcFileKind(dir.file("x.mrc").c_str()), mrcFileKindMRC2014);
  for (int version : {20141, 20149}) {
    RawHeader big = rawHeader(2, 2, 1, 2, true, kStampBig);
    big.word(27, version);
    EXPECT_EQ(mrcFileKind(writeRaw(dir, "big.mrc", big, std::vector<unsigned char>(16)).c_str()),
              mrcFileKindMRC2014);
  }
  // A later NVERSION with M the sampling: an exchange file all the same.
  RawHeader later = rawHeader(2, 2, 1, 2, false, kStampLittle);
  later.word(27, 20150);
  EXPECT_EQ(mrcFileKind(writeRaw(dir, "later.mrc", later, std::vector<unsigned char>(16)).c_str()),
            mrcFileKindMRC2014);

  // A record read from MRC2014 holds pixel lengths; the own writer makes an
  // own file of it, which the own reader reads with the same pixel length.
  mrcImage read;
  ASSERT_EQ(mrcFileReadMRC2014(&read, dir.file("x.mrc").c_str(), "in test", 0), 0u);
  EXPECT_EQ(read.Header.Cont.Length.x, 2.0f);
  ASSERT_EQ(mrcFileWrite(&read, dir.file("back").c_str(), "in test", 0), 0u);
  EXPECT_EQ(mrcFileKind(dir.file("back").c_str()), mrcFileKindOwn);
  mrcImage again;
  std::memset(static_cast<void*>(&again), 0, sizeof again);
  mrcFileRead(&again, dir.file("back").c_str(), "in test", 0);
  EXPECT_EQ(again.Header.Cont.Length.x, 2.0f);
  release(&again);
  release(&read);
  release(&own);
}

// ---- The kind of every producer's files -----------------------------------

struct KindCase {
  std::string name;
  mrcFileKindType kind;
  double pixel;  // the pixel length along x the kind's reader must give
};

// Reads `path` as `kind` and returns its pixel length along x (-1 when it
// cannot be read).
double pixelLengthAs(const std::string& path, mrcFileKindType kind) {
  mrcImage img;
  std::memset(static_cast<void*>(&img), 0, sizeof img);
  const mrcStatusType status = kind == mrcFileKindMRC2014
                                   ? mrcFileReadMRC2014(&img, path.c_str(), "in test", 0)
                                   : mrcFileRead(&img, path.c_str(), "in test", 0);
  const double length = mrcStatusIsError(status) ? -1.0 : img.Header.Cont.Length.x;
  release(&img);
  return length;
}

// Files of RELION 3.1, mrcfile and gemmi (made now by those programs),
// old-style exchange files, and Zem's own files: fresh ones, CCP4-marked
// ones, ones written from a record read from each producer's file, and the
// ones earlier versions wrote from such records (M = N kept).
TEST(MrcFileKind, EveryProducerOfTheTable) {
  requirePeer();
  zemtest::TempDir dir;
  const zemtest::RunResult made =
      zemtest::runProgram(ZEM_PEER_PYTHON, {ZEM_KIND_PRODUCERS, dir.path()}, "", dir.path());
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  std::vector<KindCase> cases;
  std::istringstream listing(made.out);
  std::string name;
  double voxel = 0;
  while (listing >> name >> voxel) cases.push_back({name, mrcFileKindMRC2014, voxel});
  ASSERT_EQ(cases.size(), 14u) << made.out;

  // Zem's own files written from the record read from each of them.
  const size_t producers = cases.size();
  for (size_t i = 0; i < producers; ++i) {
    mrcImage img;
    ASSERT_EQ(mrcFileReadMRC2014(&img, dir.file(cases[i].name).c_str(), "in test", 0), 0u)
        << cases[i].name;
    const std::string own = "own-from-" + cases[i].name;
    ASSERT_EQ(mrcFileWrite(&img, dir.file(own).c_str(), "in test", 0), 0u);
    cases.push_back({own, mrcFileKindOwn, cases[i].pixel});
    release(&img);
  }

  // Fresh own files: made by mrcInit (M = 1), with and without the CCP4
  // mark and stamp that own maps copy from their inputs.
  for (bool marked : {false, true}) {
    mrcImage own;
    makeImage(&own, 6, 4, 3, mrcFloatImage, 3.5f);
    if (marked) {
      std::memcpy(own.Header.All + 208, "MAP ", 4);
      std::memcpy(own.Header.All + 212, kStampLittle, 4);
    }
    const std::string file = marked ? "own-ccp4.mrc" : "own.mrc";
    ASSERT_EQ(mrcFileWrite(&own, dir.file(file).c_str(), "in test", 0), 0u);
    cases.push_back({file, mrcFileKindOwn, 3.5});
    release(&own);
  }

  // Raw headers: an old-style exchange file (no "MAP ", no stamp, M = N,
  // cell N x 1.5), and what earlier versions of Zem wrote from a record
  // read from MRC2014 ("MAP ", stamp, NVERSION 0, M = N, pixel lengths):
  // an image and a stack are own files; a cube cannot be told from RELION.
  struct Raw {
    const char* name;
    int nx, ny, nz;
    bool old;
    mrcFileKindType kind;
    double pixel;
  };
  for (const Raw& raw : {Raw{"pre2000.mrc", 6, 4, 2, true, mrcFileKindMRC2014, 1.5},
                         Raw{"older-own-image.mrc", 6, 4, 1, false, mrcFileKindOwn, 1.5},
                         Raw{"older-own-stack.mrc", 6, 6, 3, false, mrcFileKindOwn, 1.5},
                         Raw{"older-own-cube.mrc", 4, 4, 4, false, mrcFileKindMRC2014, 1.5 / 4}}) {
    RawHeader h = rawHeader(raw.nx, raw.ny, raw.nz, 2, false, kStampLittle);
    h.word(27, 0);
    if (raw.old) {
      std::memset(h.bytes.data() + 208, 0, 8);
      for (int a = 0; a < 3; ++a) h.real(10 + a, 1.5f * (a == 0 ? raw.nx : a == 1 ? raw.ny : raw.nz));
    } else {
      for (int a = 0; a < 3; ++a) h.real(10 + a, 1.5f);
    }
    writeRaw(dir, raw.name, h, std::vector<unsigned char>(4u * raw.nx * raw.ny * raw.nz));
    cases.push_back({raw.name, raw.kind, raw.pixel});
  }

  for (const KindCase& c : cases) {
    const std::string path = dir.file(c.name);
    EXPECT_EQ(mrcFileKind(path.c_str()), c.kind) << c.name;
    EXPECT_NEAR(pixelLengthAs(path, c.kind), c.pixel, 1e-5 * c.pixel) << c.name;
  }
}

}  // namespace
