// zem-convert run as a process: both directions, either kind read, and the
// tool conventions (exit 1 with one line naming the file or value, nothing
// half-written left behind).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "exchangeTestSupport.h"
#include "mrcFileMRC2014.h"
#include "mrcImage.h"
#include "run_program.h"

using namespace exchangetest;

namespace {

// Runs ZEM_CONVERT_PATH with the temporary folder passed as the run's directory, so the tests give
// bare file names in args and can look for those same names in the error line.
zemtest::RunResult convert(const zemtest::TempDir& dir, const std::vector<std::string>& args) {
  return zemtest::runProgram(ZEM_CONVERT_PATH, args, "", dir.path());
}

// The names in the folder other than the invocation log.
std::vector<std::string> folder(const zemtest::TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name != ".ZemLog") names.push_back(name);
  }
  // directory_iterator returns entries in no fixed order. Sorting lets callers compare with a
  // literal list, which must itself be in sorted order.
  std::sort(names.begin(), names.end());
  return names;
}

// Follows one image through a chain of runs: in.zem becomes out.mrc, which peer checks against
// in.expect, and out.mrc then becomes back.zem, which is compared with the image still in memory.
// A loss in either direction therefore shows up at its own step.
TEST(ZemConvert, BothDirectionsKeepValuesPixelLengthAndTailers) {
  requirePeer();
  zemtest::TempDir dir;
  mrcImage img;
  makeImage(&img, 6, 5, 4, mrcFloatImage, 1.75f);
  img.Header.Cont.ISPG = 1;
  Expect e;
  e.nx = 6;
  e.ny = 5;
  e.nz = 4;
  e.voxel[0] = e.voxel[1] = e.voxel[2] = 1.75;
  // 6 x 5 x 4 gives 120 pixels with x running fastest: i = 37 lands on x = 1, y = 1, z = 1, and 1
  // + 1 * 6 + 1 * 30 is 37 again.
  for (int i = 0; i < 120; ++i) {
    // Rounded to float first, because the image stores floats: i * 0.3 - 7.0 as a double would
    // mostly differ from the stored pixel.
    const double v = static_cast<float>(i * 0.3 - 7.0);
    e.values.push_back({v});
    mrcPixelDataSet(&img, i % 6, (i / 6) % 5, i / 30, v, mrcPixelRePart);
  }
  img.numTailer = 1;
  mrcTailerInit(&img, 0);
  // 0.5 is exact in a float, so the tailer can be compared with EXPECT_EQ after the round trip.
  img.Tailer[0].Cont.Rot1 = 0.5f;
  ASSERT_EQ(mrcFileWrite(&img, dir.file("in.zem").c_str(), "in test", 0), 0u);
  writeExpect(dir.file("in.expect"), e);

  zemtest::RunResult r = convert(dir, {"-i", "in.zem", "-o", "out.mrc"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(mrcFileKind(dir.file("out.mrc").c_str()), mrcFileKindMRC2014);
  r = peer({"check", dir.file("out.mrc"), dir.file("in.expect")}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;

  r = convert(dir, {"-i", "out.mrc", "-o", "back.zem"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Going from MRC2014 to MRC2014 names the output kind with -f, and must reproduce the input byte
  // for byte.
  r = convert(dir, {"-i", "out.mrc", "-o", "again.mrc", "-f", "mrc2014"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(zemtest::readFile(dir.file("again.mrc")), zemtest::readFile(dir.file("out.mrc")));

  EXPECT_EQ(mrcFileKind(dir.file("back.zem").c_str()), mrcFileKindOwn);
  mrcImage back;
  std::memset(static_cast<void*>(&back), 0, sizeof back);
  mrcFileRead(&back, dir.file("back.zem").c_str(), "in test", 0);
  EXPECT_EQ(back.Header.Cont.Length.y, 1.75f);
  // Asserted, not just expected: with a smaller buffer the memcmp below would read past its end.
  // The tailer count is asserted before Tailer[0] is used for the same reason.
  ASSERT_EQ(back.BytePerImage, img.BytePerImage);
  EXPECT_EQ(std::memcmp(back.Image, img.Image, static_cast<size_t>(img.BytePerImage)), 0);
  ASSERT_EQ(back.numTailer, 1);
  EXPECT_EQ(back.Tailer[0].Cont.Rot1, 0.5f);
  // -kind zem reads the MRC2014 file as an own one: its cell lengths are
  // taken for pixel lengths.
  r = convert(dir, {"-i", "out.mrc", "-o", "forced.zem", "-f", "zem", "-kind", "zem"});
  ASSERT_EQ(r.status, 0) << r.err;
  mrcImage forced;
  std::memset(static_cast<void*>(&forced), 0, sizeof forced);
  mrcFileRead(&forced, dir.file("forced.zem").c_str(), "in test", 0);
  // The file holds the cell length, 5 pixels of 1.75, so y comes back as 8.75 instead of 1.75.
  EXPECT_EQ(forced.Header.Cont.Length.y, 1.75f * 5);
  release(&forced);
  EXPECT_EQ(folder(dir), (std::vector<std::string>{"again.mrc", "back.zem", "forced.zem",
                                                   "in.expect", "in.zem", "out.mrc"}));
  release(&back);
  release(&img);
}

TEST(ZemConvert, ErrorsExitOneWithOneLineAndLeaveNothingBehind) {
  zemtest::TempDir dir;
  mrcImage img;
  makeImage(&img, 4, 4, 1, mrcFloatImage);
  ASSERT_EQ(mrcFileWriteMRC2014(&img, dir.file("good.mrc").c_str(), "in test", 0), 0u);
  std::string cut = zemtest::readFile(dir.file("good.mrc"));
  // Eight bytes are two float pixels of the sixteen, so the header stays whole and the data ends
  // early.
  cut.resize(cut.size() - 8);
  zemtest::writeFile(dir.file("cut.mrc"), cut);
  release(&img);

  struct Case {
    std::vector<std::string> args;
    std::string named;  // what the line must name
  };
  const std::vector<Case> cases = {
      {{"-i", "missing.mrc", "-o", "out.mrc"}, "missing.mrc"},
      {{"-i", "cut.mrc", "-o", "out.mrc"}, "cut.mrc"},
      {{"-i", "good.mrc", "-o", "out.mrc", "-f", "tiff"}, "tiff"},
      {{"-i", "good.mrc", "-o", "out.mrc", "-kind", "ccp4"}, "ccp4"},
      {{"-i", "good.mrc", "-o", "nowhere/out.mrc"}, "nowhere/out.mrc"},
  };
  for (const Case& c : cases) {
    const zemtest::RunResult r = convert(dir, c.args);
    EXPECT_EQ(r.status, 1) << c.named;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    // Checked after each run, so a leftover output or temporary file is charged to the case that
    // made it.
    EXPECT_EQ(folder(dir), (std::vector<std::string>{"cut.mrc", "good.mrc"})) << c.named;
  }
}

}  // namespace
