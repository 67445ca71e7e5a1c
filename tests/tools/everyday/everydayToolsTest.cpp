// zem-resample, zem-filter, zem-fsc and zem-stackop run as processes on
// small files: a few values of each output, one-line refusals of bad files,
// bad values and options that do not go together (no output left behind),
// and -h.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mrcFileMRC2014.h"
#include "mrcImage.h"
#include "run_program.h"

namespace {

using zemtest::readFile;
using zemtest::RunResult;
using zemtest::TempDir;

// Runs the four tools on a small synthetic stack whose pixel values follow from a formula, so
// expected results can be worked out by hand. The table from cases() drives one parameterised
// test, which makes a good run, checks its output, then makes a bad run and a -h run in the same
// directory. A second test goes through further refusals in a plain loop. Inputs are written
// through the image library and outputs read back through it, while the tools themselves are seen
// only by their files, streams and exit status.
std::string toolPath(const std::string& name) { return std::string(ZEM_TOOLS_DIR) + "/" + name; }

// Writes f(x, y, z) as a float image with 2 Å pixels. The resolutions in the cases depend on that
// length: 16 pixels span 32 Å, and the finest period is 4 Å.
void imageWrite(const std::string& path, int nx, int ny, int nz, const std::function<double(int, int, int)>& f) {
  mrcImage m;
  std::memset(&m, 0, sizeof m);
  // Defaults go in first so that the size, mode and pixel length set next stand. mrcInit follows
  // them because it prepares the pixels for that size and mode.
  mrcDefaultHeaderValueSet(&m);
  m.Header.Cont.N = {nx, ny, nz};
  m.Header.Cont.Mode = mrcFloatImage;
  m.Header.Cont.Length = {2.0f, 2.0f, 2.0f};
  mrcInit(&m, nullptr);
  for (int z = 0; z < nz; ++z)
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx; ++x) mrcPixelDataSet(&m, x, y, z, f(x, y, z), mrcPixelRePart);
  mrcFileWrite(&m, path.c_str(), "in everydayToolsTest", 0);
  mrcImageFree(&m, "");
}

// Reads an image file on construction and owns the record until the end of the scope, so a check
// can open input and output side by side and compare pixels.
struct Image {
  mrcImage m;
  explicit Image(const std::string& path) {
    std::memset(&m, 0, sizeof m);
    // Outputs are MRC2014 unless -f zem asks for the own format.
    if (mrcFileKind(path.c_str()) == mrcFileKindMRC2014) {
      mrcFileReadMRC2014(&m, path.c_str(), "in everydayToolsTest", 0);
    } else {
      mrcFileRead(&m, path.c_str(), "in everydayToolsTest", 0);
    }
  }
  ~Image() {
    mrcImageFree(&m, "");
    std::free(m.Tailer);
    std::free(m.SymmetryOperator);
  }
  const mrcImageParaTypeIntegerCoord& n() const { return m.Header.Cont.N; }
  // Whole positions with the nearest-pixel method return stored values without interpolation,
  // which is what allows exact comparisons in the window, flip and shift cases.
  double at(int x, int y, int z = 0) {
    double v = 0;
    mrcPixelDataGet(&m, x, y, z, &v, mrcPixelRePart, mrcPixelHowNearest);
    return v;
  }
};

// 16 x 16 x 3: section z is the cosine of 2 periods along x times (z + 1),
// plus a cosine of 7 periods along y.
void stack(const TempDir& d) {
  imageWrite(d.file("in.mrc"), 16, 16, 3, [](int x, int y, int z) {
    return (z + 1) * std::cos(2 * M_PI * 2 * x / 16.0) + 0.5 * std::cos(2 * M_PI * 7 * y / 16.0);
  });
}

// One tool with a run that must succeed and one that must fail. check is called only after args
// has exited with status 0, and finds the outputs in the given directory.
struct ToolCase {
  std::string tool;
  std::vector<std::string> args;
  std::function<void(const TempDir&, const RunResult&)> check;
  std::vector<std::string> badArgs;  // fail with exactly the line badLine
  std::string badLine;
};

std::string see(const std::string& tool) { return " (see " + tool + " -h)\n"; }
// Has no tool name, because each tool puts its own in front. The 13 bytes are the length of the
// text written to bad.mrc, newline included.
const std::string kBadFile = "bad.mrc is not an image file: 13 bytes, shorter than a header\n";

// Each entry pairs a good command with a bad one for the same tool. A bad command may name
// bad.mrc, give a value out of range or combine options wrongly. Radius 40 fails because the
// corner of a 16 x 16 section is only about 11 pixels from its centre, leaving no background
// beyond it.
std::vector<ToolCase> cases() {
  return {
      {"zem-resample", {"-i", "in.mrc", "-o", "out.mrc", "-box", "8", "-stack"},
       [](const TempDir& d, const RunResult&) {
         EXPECT_EQ(mrcFileKind(d.file("out.mrc").c_str()), mrcFileKindMRC2014);
         Image o(d.file("out.mrc"));
         EXPECT_EQ(o.n().x, 8);
         EXPECT_EQ(o.n().z, 3);
         // The field of view is kept: 16 pixels of 2 Å and 8 pixels of 4 Å both span 32 Å.
         EXPECT_FLOAT_EQ(o.m.Header.Cont.Length.x, 4.0f);
         // 7 periods along y are beyond the new Nyquist frequency (4): gone.
         EXPECT_NEAR(o.at(2, 1, 2), 3 * std::cos(2 * M_PI * 2 * 2 / 8.0), 1e-5);
       },
       {"-i", "bad.mrc", "-o", "out.mrc", "-box", "8"}, "zem-resample: " + kBadFile},
      {"zem-resample", {"-i", "in.mrc", "-o", "out.mrc", "-bin", "2", "-stack"},
       [](const TempDir& d, const RunResult&) {
         Image o(d.file("out.mrc"));
         EXPECT_EQ(o.n().x, 8);
         EXPECT_EQ(o.n().z, 3);
         Image in(d.file("in.mrc"));
         // With -bin 2, output pixel (1, 3) is the mean of columns 2 and 3 in rows 6 and 7. The
         // section index is the same on both sides, as -stack leaves z unbinned.
         EXPECT_NEAR(o.at(1, 3, 1), (in.at(2, 6, 1) + in.at(3, 6, 1) + in.at(2, 7, 1) + in.at(3, 7, 1)) / 4, 1e-6);
       },
       {"-i", "in.mrc", "-o", "out.mrc", "-bin", "0"},
       "zem-resample: -bin must be from 1 to 65536, not 0" + see("zem-resample")},
      {"zem-resample", {"-i", "in.mrc", "-o", "out.mrc", "-window", "20", "-fill", "-3", "-stack"},
       [](const TempDir& d, const RunResult&) {
         // Going from 16 to 20 pixels adds a margin of 2 on each side, so output (2, 2) is input
         // (0, 0) and output (0, 0) lies in the fill. Section 1 stays between -2.5 and 2.5, so -3
         // cannot come from the image. It also shows that a negative number is taken as the
         // option's value.
         Image o(d.file("out.mrc")), in(d.file("in.mrc"));
         EXPECT_EQ(o.n().x, 20);
         EXPECT_EQ(o.at(0, 0, 1), -3.0);
         EXPECT_EQ(o.at(2, 2, 1), in.at(0, 0, 1));
       },
       {"-i", "in.mrc", "-o", "out.mrc", "-window", "8", "-bin", "2"},
       "zem-resample: give exactly one of -box, -angpix, -bin, -window" + see("zem-resample")},
      {"zem-filter", {"-i", "in.mrc", "-o", "out.mrc", "-lowpass", "8", "-stack"},
       [](const TempDir& d, const RunResult&) {
         // 2 periods over 32 Å (1/16 Å⁻¹) pass a low pass at 8 Å; 7 (7/32) do not.
         Image o(d.file("out.mrc"));
         // The input here is 2 + 0.5 = 2.5, and the filter must take away the 0.5. The second
         // pixel, at y = 5, would differ from the first if any of the cosine along y were left.
         EXPECT_NEAR(o.at(0, 0, 1), 2.0, 1e-5);
         EXPECT_NEAR(o.at(0, 5, 1), 2.0, 1e-5);
       },
       {"-i", "in.mrc", "-o", "out.mrc", "-lowpass", "-4"},
       "zem-filter: -lowpass must be above 0, not -4" + see("zem-filter")},
      {"zem-filter", {"-i", "in.mrc", "-o", "out.mrc", "-highpass", "8", "-edge", "0", "-stack"},
       [](const TempDir& d, const RunResult&) {
         // The input at (0, 0, 2) is 3 + 0.5 = 3.5. The 2-period cosine, at 16 Å, is coarser than
         // the 8 Å limit and must go.
         Image o(d.file("out.mrc"));
         EXPECT_NEAR(o.at(0, 0, 2), 0.5, 1e-5);  // only the 7-period cosine is left
       },
       {"-i", "bad.mrc", "-o", "out.mrc", "-highpass", "8"}, "zem-filter: " + kBadFile},
      {"zem-fsc", {"-i", "in.mrc", "-i2", "in.mrc", "-o", "f.txt", "-plot", "f.svg", "-json", "f.json"},
       [](const TempDir& d, const RunResult& r) {
         // A map compared with itself correlates fully at all frequencies, so the curve never
         // falls to either threshold and both resolutions are the finest possible, twice the 2 Å
         // pixel.
         EXPECT_EQ(r.out, "FSC in.mrc in.mrc: 0.143 at 4 A, 0.5 at 4 A\n");
         const std::string table = readFile(d.file("f.txt"));
         EXPECT_EQ(table.rfind("# FSC of in.mrc and in.mrc: 0.143 at 4 A", 0), 0u) << table;
         EXPECT_NE(readFile(d.file("f.svg")).find("<polyline"), std::string::npos);
         const std::string json = readFile(d.file("f.json"));
         EXPECT_NE(json.find("\"resolution_0143\": 4"), std::string::npos) << json;
         EXPECT_NE(json.find("\"box\": [16, 16, 3]"), std::string::npos) << json;
       },
       {"-i", "in.mrc", "-i2", "bad.mrc", "-o", "f.txt"}, "zem-fsc: " + kBadFile},
      {"zem-stackop", {"-i", "in.mrc", "-o", "out.mrc", "-op", "mean", "-kind", "zem", "-f", "zem"},
       [](const TempDir& d, const RunResult&) {
         // -f zem asks for the library's own format instead of MRC2014, so this also covers the
         // other branch of Image's constructor.
         EXPECT_EQ(mrcFileKind(d.file("out.mrc").c_str()), mrcFileKindOwn);
         Image o(d.file("out.mrc")), in(d.file("in.mrc"));
         EXPECT_EQ(o.n().z, 1);
         // The sections carry the x cosine with weights 1, 2 and 3, so their mean has weight 2. At
         // (3, 4) the y cosine is zero and the mean is 2 cos(135°), about -1.41.
         EXPECT_NEAR(o.at(3, 4), (in.at(3, 4, 0) + in.at(3, 4, 1) + in.at(3, 4, 2)) / 3, 1e-6);
       },
       {"-i", "in.mrc", "-o", "out.mrc", "-op", "median"},
       "zem-stackop: -op must be one of mean|sum|sd|normalise|flip|shift, not 'median'" + see("zem-stackop")},
      {"zem-stackop", {"-i", "in.mrc", "-o", "out.mrc", "-op", "flip", "-axes", "xz"},
       [](const TempDir& d, const RunResult&) {
         Image o(d.file("out.mrc")), in(d.file("in.mrc"));
         // A flip maps index i to size - 1 - i on the named axes: x 1 comes from 14, z 0 from 2,
         // and y stays 4.
         EXPECT_EQ(o.at(1, 4, 0), in.at(14, 4, 2));
       },
       {"-i", "in.mrc", "-o", "out.mrc", "-op", "flip", "-axes", "xw"},
       "zem-stackop: -axes must be letters x, y, z, each at most once, not 'xw'" + see("zem-stackop")},
      {"zem-stackop", {"-i", "in.mrc", "-o", "out.mrc", "-op", "shift", "-dx", "3", "-dy", "-1", "-stack"},
       [](const TempDir& d, const RunResult&) {
         Image o(d.file("out.mrc")), in(d.file("in.mrc"));
         // The content moves by (+3, -1), so output (3, 4) comes from input (3 - 3, 4 + 1) = (0,
         // 5).
         EXPECT_EQ(o.at(3, 4, 2), in.at(0, 5, 2));
       },
       {"-i", "bad.mrc", "-o", "out.mrc", "-op", "shift", "-dx", "1"}, "zem-stackop: " + kBadFile},
      {"zem-stackop", {"-i", "in.mrc", "-o", "out.mrc", "-op", "normalise", "-radius", "4", "-stack"},
       [](const TempDir& d, const RunResult&) { EXPECT_EQ(Image(d.file("out.mrc")).n().z, 3); },
       {"-i", "in.mrc", "-o", "out.mrc", "-op", "normalise", "-radius", "40"},
       "zem-stackop: lmrcImageNormaliseBackground: no background pixel beyond radius 40\n"},
  };
}

// Runs the tool named by the current parameter inside the fixture's own directory, so cases do not
// see each other's files.
class EverydayTools : public ::testing::TestWithParam<ToolCase> {
 protected:
  TempDir dir;
  RunResult run(const std::vector<std::string>& args) {
    return zemtest::runProgram(toolPath(GetParam().tool), args, "", dir.path());
  }
};

TEST_P(EverydayTools, GoodInputBadInputAndUsage) {
  const ToolCase& c = GetParam();
  stack(dir);
  zemtest::writeFile(dir.file("bad.mrc"), "not an image\n");
  RunResult r = run(c.args);
  ASSERT_EQ(r.status, 0) << r.err;
  c.check(dir, r);
  // The good run may have written these same names. Without removing them, the checks after the
  // bad run would find old files and could not tell whether the refusal wrote anything.
  std::remove(dir.file("out.mrc").c_str());
  std::remove(dir.file("f.txt").c_str());
  r = run(c.badArgs);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, c.badLine);
  EXPECT_FALSE(std::ifstream(dir.file("out.mrc")).good());
  EXPECT_FALSE(std::ifstream(dir.file("f.txt")).good());
  r = run({"-h"});
  EXPECT_EQ(r.status, 0);
  // The usage text repeats the full path the tool was started with, whereas the error lines begin
  // with the bare tool name. Only the beginning is compared, so the list of options may grow
  // freely.
  EXPECT_EQ(r.out.rfind("Usage: " + toolPath(c.tool) + "\nOptions:\n", 0), 0u) << r.out;
  EXPECT_EQ(r.err, "");
}

// googletest allows no hyphen in a test name, so "zem-" is cut off. Several entries share a tool,
// and the index keeps their names unique: the first three become resample0, resample1 and
// resample2.
INSTANTIATE_TEST_SUITE_P(EachTool, EverydayTools, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.tool.substr(4) + std::to_string(info.index); });

// Options that do not go together, and inputs that do not fit each other:
// one exact line each, status 1, nothing written.
struct Refusal {
  std::string tool;
  std::vector<std::string> args;
  std::string line;
};

TEST(EverydayToolRefusals, OneExactLineAndNoOutput) {
  TempDir dir;
  stack(dir);
  // Smaller in x and y than in.mrc, for the zem-fsc cases where the second map or the mask does
  // not match.
  imageWrite(dir.file("small.mrc"), 8, 8, 3, [](int x, int, int) { return x; });
  // Complete apart from the operation: used alone it tests the message for a missing choice, and
  // through with() it is the base for wrong combinations.
  const std::vector<std::string> io = {"-i", "in.mrc", "-o", "out.mrc"};
  auto with = [&io](const std::vector<std::string>& more) {
    std::vector<std::string> args = io;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  // Lines ending in see() concern the options; those without it depend on the images. With 2 Å
  // pixels, -gauss 1e6 is 500000 pixels, above the limit of 100000. The band pass case gives 8 A
  // twice, which shows that equal limits are refused too.
  const Refusal refusals[] = {
      {"zem-resample", io, "zem-resample: give exactly one of -box, -angpix, -bin, -window" + see("zem-resample")},
      {"zem-resample", with({"-bin", "2", "-sphere"}),
       "zem-resample: -sphere applies only with -box or -angpix" + see("zem-resample")},
      {"zem-resample", with({"-box", "8", "-fill", "1"}),
       "zem-resample: -fill applies only with -window" + see("zem-resample")},
      {"zem-resample", with({"-angpix", "0"}), "zem-resample: -angpix must be above 0, not 0" + see("zem-resample")},
      {"zem-filter", io, "zem-filter: give -lowpass, -highpass, -bfactor or -gauss" + see("zem-filter")},
      {"zem-filter", with({"-gauss", "2", "-gauss-px", "1"}),
       "zem-filter: give -gauss or -gauss-px, not both" + see("zem-filter")},
      {"zem-filter", with({"-gauss", "2", "-edge", "1"}),
       "zem-filter: -edge applies only with -lowpass or -highpass" + see("zem-filter")},
      {"zem-filter", with({"-lowpass", "8", "-highpass", "8"}),
       "zem-filter: a band pass needs -highpass (8 A) coarser than -lowpass (8 A)" + see("zem-filter")},
      {"zem-filter", with({"-gauss", "1e6"}), "zem-filter: -gauss 1e+06 A is over 100000 pixels of in.mrc\n"},
      {"zem-stackop", with({"-op", "flip"}), "zem-stackop: -op flip needs -axes (x, y, z or several)" + see("zem-stackop")},
      {"zem-stackop", with({"-op", "mean", "-stack"}),
       "zem-stackop: -stack applies only with -op normalise or -op shift" + see("zem-stackop")},
      {"zem-stackop", with({"-op", "normalise", "-dx", "1"}),
       "zem-stackop: -dx applies only with -op shift" + see("zem-stackop")},
      {"zem-stackop", with({"-op", "shift", "-dy", "2e9"}),
       "zem-stackop: -dy must be from -1e9 to 1e9, not 2e9" + see("zem-stackop")},
      {"zem-stackop", {"-i", "in.mrc", "-o", "out.mrc"}, "zem-stackop: option -op is required (Operation)" + see("zem-stackop")},
      {"zem-fsc", {"-i", "in.mrc", "-i2", "small.mrc", "-o", "out.mrc"}, "zem-fsc: in.mrc and small.mrc differ in size\n"},
      {"zem-fsc", {"-i", "in.mrc", "-i2", "in.mrc", "-mask", "small.mrc", "-o", "out.mrc"},
       "zem-fsc: small.mrc is not a real-space image of the maps' size\n"},
      {"zem-fsc", {"-i", "in.mrc", "-i2", "in.mrc", "-kind", "ccp4", "-o", "out.mrc"},
       "zem-fsc: -kind must be one of mrc2014|zem, not 'ccp4'" + see("zem-fsc")},
  };
  for (const Refusal& f : refusals) {
    std::string shown = f.tool;
    for (const std::string& a : f.args) shown += " " + a;
    SCOPED_TRACE(shown);
    const RunResult r = zemtest::runProgram(toolPath(f.tool), f.args, "", dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, f.line);
    EXPECT_EQ(r.out, "");
    // The zem-fsc cases also name out.mrc as their output, though it would hold a table, so this
    // one check serves all the tools.
    EXPECT_FALSE(std::ifstream(dir.file("out.mrc")).good());
  }
}

}  // namespace
