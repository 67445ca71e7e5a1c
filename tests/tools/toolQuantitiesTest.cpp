// What the spectrum and thumbnail options compute, on images whose answers
// are known exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "mrcImage.h"
#include "run_program.h"

namespace {

using zemtest::readFile;
using zemtest::RunResult;
using zemtest::TempDir;

std::string toolPath(const std::string& name) { return std::string(ZEM_TOOLS_DIR) + "/" + name; }

// A float image of nx x ny x values.size() pixels, 0 except pixel (0, 0) of
// section z, which holds values[z]; pixel length 2.
void deltasWrite(const std::string& path, int nx, int ny, const std::vector<double>& values) {
  mrcImage m;
  std::memset(&m, 0, sizeof m);
  mrcDefaultHeaderValueSet(&m);
  m.Header.Cont.N.x = nx;
  m.Header.Cont.N.y = ny;
  m.Header.Cont.N.z = static_cast<int>(values.size());
  m.Header.Cont.Mode = mrcFloatImage;
  m.Header.Cont.Length.x = m.Header.Cont.Length.y = m.Header.Cont.Length.z = 2.0f;
  mrcInit(&m, nullptr);
  for (size_t z = 0; z < values.size(); ++z) {
    (mrcPixelDataSet)(&m, 0, 0, static_cast<double>(z), values[z], mrcPixelRePart);
  }
  mrcFileWrite(&m, path.c_str(), "in toolQuantitiesTest", 0);
  mrcImageFree(&m, "");
}

// The (R, value) lines of a spectrum table.
std::vector<std::pair<double, double>> rows(const std::string& table) {
  std::vector<std::pair<double, double>> out;
  std::istringstream in(table);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    double r = 0, v = 0;
    words >> r >> v;
    out.emplace_back(r, v);
  }
  return out;
}

// A delta has |F|^2 = 1 at every frequency: the power of every ring is
// 1 / (Nx Ny), and rings end at Nyquist (1 / (2 x 2) = 0.25 here).
TEST(SpectrumPower, ADeltaIsFlatAndStopsAtNyquist) {
  TempDir dir;
  deltasWrite(dir.file("d.mrc"), 32, 16, {1.0});
  const RunResult r = zemtest::runProgram(toolPath("zem-spectrum"),
                                          {"-i", "d.mrc", "-o", "p.txt", "-quantity", "power"}, "",
                                          dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string table = readFile(dir.file("p.txt"));
  EXPECT_NE(table.find("Nyquist 0.25 1/Length"), std::string::npos) << table;
  const auto lines = rows(table);
  ASSERT_EQ(lines.size(), 16u) << table;  // ring width 1 / (32 x 2), up to 0.25
  for (const auto& [ring, value] : lines) {
    EXPECT_LT(ring, 0.25);
    EXPECT_NEAR(value, 1.0 / (32 * 16), 1e-5 / (32 * 16)) << ring;  // 6 digits written
  }
}

// -stack averages the sections' own 2-D spectra: deltas of 1 and 3 give
// (1 + 9) / 2 / (Nx Ny); the same for the magnitude, (1 + 3) / 2 times
// the magnitude spectrum of a unit delta.
TEST(SpectrumPower, StackAveragesTheSectionsSpectra) {
  TempDir dir;
  deltasWrite(dir.file("s.mrc"), 16, 16, {1.0, 3.0});
  deltasWrite(dir.file("one.mrc"), 16, 16, {1.0});
  RunResult r = zemtest::runProgram(
      toolPath("zem-spectrum"), {"-i", "s.mrc", "-o", "p.txt", "-quantity", "power", "-stack"}, "",
      dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& line : rows(readFile(dir.file("p.txt")))) {
    EXPECT_NEAR(line.second, 5.0 / 256, 1e-5 * 5.0 / 256);
  }
  r = zemtest::runProgram(toolPath("zem-spectrum"), {"-i", "s.mrc", "-o", "m.txt", "-stack"}, "",
                          dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  r = zemtest::runProgram(toolPath("zem-spectrum"), {"-i", "one.mrc", "-o", "u.txt"}, "",
                          dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const auto stack = rows(readFile(dir.file("m.txt"))), unit = rows(readFile(dir.file("u.txt")));
  ASSERT_EQ(stack.size(), unit.size());
  for (size_t k = 0; k < stack.size(); ++k) {
    EXPECT_NEAR(stack[k].second, 2.0 * unit[k].second, 1e-6 * unit[k].second) << k;
  }
}

// Width and height of a PNG from its IHDR chunk, and its first pixel row.
std::pair<uint32_t, uint32_t> pngSize(const std::string& bytes) {
  auto word = [&](size_t at) {
    return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
           (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
  };
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
  return {word(16), word(20)};
}

TEST(PngThumbnails, SizeAndBinGiveTheTileSize) {
  TempDir dir;
  deltasWrite(dir.file("d.mrc"), 100, 40, {1.0, 2.0});
  struct Case {
    std::vector<std::string> args;
    uint32_t width, height;
  };
  const std::vector<Case> cases = {
      {{"-bin", "8"}, 13, 5},                    // 100 / 8 and 40 / 8, edge blocks kept
      {{"-size", "25"}, 25, 10},                 // bin 4
      {{"-size", "30"}, 25, 10},                 // bin 4: the smallest that fits 30
      {{"-size", "25", "-z", "all"}, 52, 10},    // a gallery of two 25-pixel tiles and a gap
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-i", "d.mrc", "-o", "t.png"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = zemtest::runProgram(toolPath("zem-png"), args, "", dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(pngSize(readFile(dir.file("t.png"))), std::make_pair(c.width, c.height)) << c.args[1];
  }
  const RunResult both = zemtest::runProgram(
      toolPath("zem-png"), {"-i", "d.mrc", "-o", "u.png", "-size", "8", "-bin", "2"}, "", dir.path());
  EXPECT_EQ(both.status, 1);
  EXPECT_EQ(both.err, "zem-png: give -size or -bin, not both (see zem-png -h)\n");
}

}  // namespace
