// The zem tools run as real processes on small files made here: each tool's
// output header and a few values, its -h, and one bad-input path (exit 1, one
// line naming the file, no output and no temporary file left behind).
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "mrcFileMRC2014.h"
#include "mrcImage.h"
#include "run_program.h"

namespace {

using zemtest::readFile;
using zemtest::RunResult;
using zemtest::TempDir;
using zemtest::writeFile;

// Runs the tools as separate processes on small generated files and checks what they write.
// toolCases() holds a record per case, and the three Tools tests go through that table for good
// input, bad input and help; ToolRules holds single tests for behaviour shared between tools.
// imageWrite makes the inputs and Image reads results back, both through the mrc library. Each
// test has its own temporary folder, and a record's prepare step must run before the tool, its
// check after it.
std::string toolPath(const std::string& name) { return std::string(ZEM_TOOLS_DIR) + "/" + name; }

// A float image of n.x x n.y x n.z pixels valued f(x, y, z), with `tailers`
// tailers whose Rot1 is 0.1 * (index + 1).
void imageWrite(const std::string& path, int nx, int ny, int nz,
                const std::function<double(int, int, int)>& f, int tailers = 0) {
  mrcImage m;
  // Zeroing comes first because the pointers and counts of a local mrcImage would otherwise be
  // indeterminate.
  std::memset(&m, 0, sizeof m);
  mrcDefaultHeaderValueSet(&m);
  m.Header.Cont.N.x = nx;
  m.Header.Cont.N.y = ny;
  m.Header.Cont.N.z = nz;
  m.Header.Cont.Mode = mrcFloatImage;
  m.Header.Cont.Length.x = m.Header.Cont.Length.y = m.Header.Cont.Length.z = 2.0f;
  mrcInit(&m, nullptr);
  // f supplies the value of each pixel, x running fastest. The parenthesised name keeps a
  // function-like macro from being expanded, so the function itself is called.
  for (int z = 0; z < nz; ++z)
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx; ++x) (mrcPixelDataSet)(&m, x, y, z, f(x, y, z), mrcPixelRePart);
  // The count is set before mrcTailerInit, and the entries are filled after it and before the file
  // is written, so that they reach the file.
  if (tailers > 0) {
    m.numTailer = tailers;
    mrcTailerInit(&m, 0);
    for (int i = 0; i < tailers; ++i) {
      // Copies the four letters without a terminating zero, so code that reads the field back must
      // give the length 4 itself.
      std::memcpy(m.Tailer[i].Cont.EulerAngleMode, "ZONS", 4);
      // The angle is in radians: the tailer with index 1 gets 0.2, which zem-info is expected to
      // print as 11.4592 degrees.
      m.Tailer[i].Cont.Rot1 = 0.1f * static_cast<float>(i + 1);
    }
  }
  mrcFileWrite(&m, path.c_str(), "in toolsTest", 0);
  mrcImageFree(&m, "");
  // The tailers are released apart from the image. free accepts a null pointer, so an image
  // without tailers needs no test here.
  std::free(m.Tailer);
}

// An image file of either kind read back; Image null when it could not be
// read.
struct Image {
  // Open to the tests, which also change the header and write the image out again.
  mrcImage m;
  // The kind decides the reader, since both formats occur here: imageWrite uses the library's own
  // format, while the tools write MRC2014 unless told -f zem.
  explicit Image(const std::string& path) {
    std::memset(&m, 0, sizeof m);
    if (mrcFileKind(path.c_str()) == mrcFileKindMRC2014) {
      mrcFileReadMRC2014(&m, path.c_str(), "in toolsTest", 0);
    } else {
      mrcFileRead(&m, path.c_str(), "in toolsTest", 0);
    }
  }
  // The object owns the pixels, tailers and symmetry operators, so it must be the one place that
  // frees them. Whatever a test hangs on these pointers has to come from malloc or calloc.
  ~Image() {
    mrcImageFree(&m, "");
    std::free(m.Tailer);
    std::free(m.SymmetryOperator);
  }
  int nx() const { return m.Header.Cont.N.x; }
  int ny() const { return m.Header.Cont.N.y; }
  int nz() const { return m.Header.Cont.N.z; }
  // Reads the real part of the nearest pixel; z may be left out for a single section. The value is
  // taken from the return, so the result pointer is null. The parentheses again select the
  // function over a macro of the same name.
  double at(int x, int y, int z = 0) {
    return (mrcPixelDataGet)(&m, x, y, z, nullptr, mrcPixelRePart, mrcPixelHowNearest);
  }
};

// Includes hidden names, .ZemLog among them, so callers filter those themselves. A folder that
// cannot be opened gives an empty list, and the order is whatever readdir yields.
std::vector<std::string> directoryEntries(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Width and height of a PNG from its IHDR chunk.
std::pair<uint32_t, uint32_t> pngSize(const std::string& bytes) {
  // PNG stores numbers with the high byte first: bytes 0, 0, 1, 2 give 258. The cast to uint8_t
  // comes before widening because a char may be signed, and a byte from 0x80 up would then spread
  // its sign over the higher bits.
  auto word = [&](size_t at) {
    return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
           (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
  };
  // The signature takes 8 bytes, the chunk length and type 4 each, so width lies at 16 and height
  // at 20. The length test must come first, as word() does not check its index; 0 x 0 matches none
  // of the expected sizes.
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
  return {word(16), word(20)};
}

// Shared by the zem-ctf cases. With AoverP = 0.1 the expected CTF at zero frequency is -0.1 /
// sqrt(1 + 0.1 * 0.1) = -0.0995037, a number used in two of their checks.
const char kCTF[] = "kV 200\ndefocus 20000\nCs 2.0\nAoverP 0.1\n";

// A plate file: header, then `lines` lines of 4000 pixels valued
// (line * 7 + column) mod 65536.
void plateWrite(const std::string& path, int lines) {
  // The header is 4096 filler bytes, and each line adds 8000 bytes, so three lines make a file of
  // 28096 bytes.
  std::string bytes(4096, 'h');
  for (int l = 0; l < lines; ++l) {
    for (int c = 0; c < 4000; ++c) {
      // Written low byte first. With the three lines used here the largest value is 2 * 7 + 3999 =
      // 4013, so the wrap at 65536 does not come into play.
      const uint16_t v = static_cast<uint16_t>(l * 7 + c);
      bytes.push_back(static_cast<char>(v & 0xff));
      bytes.push_back(static_cast<char>(v >> 8));
    }
  }
  writeFile(path, bytes);
}

// One tool: how to prepare its inputs, its arguments on good input, what
// its output must hold, and its arguments on a bad input file.
struct ToolCase {
  std::string tool;
  // Runs before both the good and the bad run, so a bad command line can mix valid inputs with the
  // broken one.
  std::function<void(const TempDir&)> prepare;
  std::vector<std::string> args;
  // Gets the folder for tools that write files and the captured run for those that answer on
  // standard output. It must return void for ASSERT macros to work, and a failed one leaves just
  // this function.
  std::function<void(const TempDir&, const RunResult&)> check;
  std::vector<std::string> badArgs;  // "bad.mrc" names a file that is no image
  std::string badName;               // the file the failure line must name
  std::string output;                // must not exist after the bad run
};

// Test names and failure reports show the tool, not the record's bytes.
void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.tool; }

// The value x + 4y + 12z numbers the 4 x 3 x 2 pixels from 0 to 23, so the mean is 11.5 and a
// misplaced pixel shows up. The two tailers, one per section, carry 0.1 and 0.2.
void ramp(const TempDir& d) {
  imageWrite(d.file("in.mrc"), 4, 3, 2, [](int x, int y, int z) { return x + 4 * y + 12 * z; }, 2);
}

// Set a: x, x + 2, x + 4 (mean x + 2, variance 4); set b: x + 10, x + 14,
// x + 18 (mean x + 14, variance 16); 3 x 2 images.
void twoSets(const TempDir& d) {
  // i is captured by value in both lambdas; it shifts the whole image by a constant, which gives
  // the same variance at each pixel.
  for (int i = 0; i < 3; ++i) {
    imageWrite(d.file("a" + std::to_string(i) + ".mrc"), 3, 2, 1,
               [i](int x, int, int) { return x + 2.0 * i; });
    imageWrite(d.file("b" + std::to_string(i) + ".mrc"), 3, 2, 1,
               [i](int x, int, int) { return x + 10.0 + 4.0 * i; });
  }
  writeFile(d.file("a.list"), "a0.mrc\na1.mrc\na2.mrc\n");
  writeFile(d.file("b.list"), "b0.mrc\nb1.mrc\nb2.mrc\n");
  // The good image comes first, so the tool meets the broken one after it has already accepted a
  // file.
  writeFile(d.file("bad.list"), "a0.mrc\nbad.mrc\n");
}

// A tool case for a significance map: statistic `value` at every pixel.
ToolCase significanceCase(const std::string& tool, double value) {
  // value is captured by copy because the record outlives this call. The lists come from twoSets,
  // so x cancels out of the statistic and one pixel, the last of the 3 x 2, can stand for the
  // rest.
  return {tool, twoSets, {"-i1", "a.list", "-i2", "b.list", "-o", "s.mrc", "-p", "p.mrc"},
          [value](const TempDir& d, const RunResult&) {
            Image s(d.file("s.mrc")), p(d.file("p.mrc"));
            EXPECT_EQ(s.nx(), 3);
            EXPECT_EQ(p.ny(), 2);
            EXPECT_NEAR(s.at(2, 1), value, 1e-4);
            // The probability map is checked for a finite number, not for a particular one.
            EXPECT_TRUE(std::isfinite(p.at(2, 1)));
          },
          {"-i1", "a.list", "-i2", "bad.list", "-o", "s.mrc"}, "bad.mrc", "s.mrc"};
}

// The table used by all three Tools tests. The position of a record goes into its test name, so an
// insertion renames the later ones. Bad runs may refer to bad.mrc, badlist and bad.ctf, which the
// test writes itself; other files have to come from prepare.
std::vector<ToolCase> toolCases() {
  return {
      {"zem-info", ramp, {"-i", "in.mrc"},
       [](const TempDir&, const RunResult& r) {
         EXPECT_TRUE(contains(r.out, "Pixel statistics (recomputed): min 0 max 23 mean 11.5")) << r.out;
         // This is the second tailer: 0.2 radians are 11.4592 degrees.
         EXPECT_TRUE(contains(r.out, "1: code ZEMT mode 0 Euler ZONS 11.4592")) << r.out;
       },
       {"-i", "bad.mrc"}, "bad.mrc", ""},
      {"zem-info", ramp, {"-i", "in.mrc", "-json"},
       [](const TempDir&, const RunResult& r) {
         EXPECT_TRUE(contains(r.out, "\"size\": [4, 3, 2],")) << r.out;
         EXPECT_TRUE(contains(r.out, "\"statistics\": {\"min\": 0, \"max\": 23, \"mean\": 11.5}")) << r.out;
         EXPECT_TRUE(contains(r.out, "\"eulerAngleMode\": \"ZONS\"")) << r.out;
       },
       {"-i", "missing.mrc", "-json"}, "missing.mrc", ""},
      {"zem-section", ramp, {"-i", "in.mrc", "-o", "out.mrc", "-z", "1"},
       [](const TempDir& d, const RunResult&) {
         Image out(d.file("out.mrc"));
         EXPECT_EQ(out.nx(), 4);
         EXPECT_EQ(out.nz(), 1);
         // The cut section keeps its place in the original stack as its start index.
         EXPECT_EQ(out.m.Header.Cont.StartN.z, 1);
         // The last pixel of section 1: 3 + 4 * 2 + 12 = 23.
         EXPECT_EQ(out.at(3, 2), 23);
         // ASSERT, because the next line indexes the first tailer. Its 0.2 shows that the tailer
         // of section 1 came along, not that of section 0.
         ASSERT_EQ(out.m.numTailer, 1);
         EXPECT_FLOAT_EQ(out.m.Tailer[0].Cont.Rot1, 0.2f);
       },
       {"-i", "bad.mrc", "-o", "out.mrc"}, "bad.mrc", "out.mrc"},
      {"zem-arith",
       [](const TempDir& d) {
         for (int i = 0; i < 3; ++i) {
           imageWrite(d.file("a" + std::to_string(i) + ".mrc"), 3, 2, 1,
                      [i](int x, int, int) { return x + 2.0 * i; });
         }
         // The comment line and the blank line must be skipped: the expected deviation holds for
         // exactly three images.
         writeFile(d.file("list"), "# three images\na0.mrc\n\na1.mrc\na2.mrc\n");
       },
       {"-i", "list", "-o", "out.mrc", "-type", "sd"},
       [](const TempDir& d, const RunResult&) {
         Image out(d.file("out.mrc"));
         EXPECT_EQ(out.nx(), 3);
         // The deviations from the mean are -2, 0 and 2, and their squares are divided by 3, not
         // by 2: sqrt(8 / 3) is about 1.633.
         EXPECT_NEAR(out.at(2, 1), std::sqrt(8.0 / 3.0), 1e-5);  // values x, x+2, x+4
       },
       {"-i", "badlist", "-o", "out.mrc"}, "bad.mrc", "out.mrc"},
      {"zem-arith",
       [](const TempDir& d) {
         ramp(d);
         // A kernel of one pixel with value 2 turns the convolution into a doubling, so the result
         // can be stated exactly.
         imageWrite(d.file("k.mrc"), 1, 1, 1, [](int, int, int) { return 2.0; });
       },
       {"-i", "in.mrc", "-k", "k.mrc", "-o", "out.mrc", "-type", "conv"},
       [](const TempDir& d, const RunResult&) {
         Image out(d.file("out.mrc"));
         EXPECT_EQ(out.nz(), 2);
         // The input pixel is 1 + 4 * 2 + 12 = 21, so 42 is expected.
         EXPECT_EQ(out.at(1, 2, 1), 2.0 * 21);
       },
       {"-i", "in.mrc", "-k", "bad.mrc", "-o", "out.mrc", "-type", "conv"}, "bad.mrc", "out.mrc"},
      {"zem-ctf", [](const TempDir& d) { writeFile(d.file("c.ctf"), kCTF); },
       {"-c", "c.ctf", "-mode", "weight", "-w", "1", "-n", "4", "-rmax", "0.2", "-o", "w.txt"},
       [](const TempDir& d, const RunResult&) {
         const std::string table = readFile(d.file("w.txt"));
         // Six line ends fit one heading and five rows: four steps up to 0.2 give R = 0, 0.05,
         // 0.1, 0.15 and 0.2.
         EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 6) << table;
         EXPECT_TRUE(contains(table, "# R[1/A] CTF weight(mode 1)\n0 -0.0995037 -1\n0.05 ")) << table;
       },
       {"-c", "bad.ctf", "-mode", "check", "-o", "w.txt"}, "bad.ctf", "w.txt"},
      {"zem-ctf", [](const TempDir& d) { writeFile(d.file("c.ctf"), kCTF); },
       {"-c", "c.ctf", "-mode", "check"},
       [](const TempDir&, const RunResult& r) {
         // The text stops before the position of the first zero, so that number is not pinned down
         // here.
         EXPECT_TRUE(contains(r.out, "c.ctf: ok; kV 200, defocus 20000 A, Cs 2 mm; first CTF zero at "))
             << r.out;
       },
       {"-c", "missing.ctf", "-o", "p.txt"}, "missing.ctf", "p.txt"},
      {"zem-contour",
       [](const TempDir& d) {
         // A round peak centred between pixels at (3.5, 3.5). It falls to 0.5 at a radius of
         // sqrt(4 ln 2), about 1.67, well inside the 8 x 8 image, so each section has a single
         // contour line.
         imageWrite(d.file("in.mrc"), 8, 8, 2, [](int x, int y, int) {
           return std::exp(-((x - 3.5) * (x - 3.5) + (y - 3.5) * (y - 3.5)) / 4.0);
         });
       },
       {"-i", "in.mrc", "-o", "c.txt", "-level", "0.5"},
       [](const TempDir& d, const RunResult&) {
         const std::string text = readFile(d.file("c.txt"));
         EXPECT_TRUE(contains(text, "# contours of in.mrc at level 0.5 across z\nslice 0 lines 1\n"))
             << text;
         EXPECT_TRUE(contains(text, "slice 1 lines 1\n")) << text;
       },
       {"-i", "bad.mrc", "-o", "c.svg"}, "bad.mrc", "c.svg"},
      {"zem-contour",
       [](const TempDir& d) {
         imageWrite(d.file("in.mrc"), 8, 8, 2, [](int x, int y, int) {
           return std::exp(-((x - 3.5) * (x - 3.5) + (y - 3.5) * (y - 3.5)) / 4.0);
         });
       },
       {"-i", "in.mrc", "-o", "c.svg", "-level", "0.5"},
       [](const TempDir& d, const RunResult&) {
         // For SVG the name c.svg is a pattern: each section gets its own file with a three-digit
         // number before the extension. The bad run of this case fails on an option value, so its
         // badName is the word "w" and not a file.
         for (const char* name : {"c-000.svg", "c-001.svg"}) {
           const std::string svg = readFile(d.file(name));
           EXPECT_TRUE(contains(svg, "<svg ") && contains(svg, "<polyline")) << name;
         }
       },
       {"-i", "in.mrc", "-o", "c.svg", "-axis", "w"}, "w", "c-000.svg"},
      {"zem-plate", [](const TempDir& d) { plateWrite(d.file("p.ip"), 3); },
       {"-i", "p.ip", "-o", "out.mrc", "-x0", "10", "-dx", "2", "-nx", "5", "-y0", "1", "-ny", "2"},
       [](const TempDir& d, const RunResult&) {
         Image out(d.file("out.mrc"));
         EXPECT_EQ(out.nx(), 5);
         EXPECT_EQ(out.ny(), 2);
         EXPECT_EQ(out.at(4, 1), 2 * 7 + 18);  // line 2, column 10 + 4 * 2
       },
       {"-i", "bad.mrc", "-o", "out.mrc", "-nx", "5", "-ny", "2"}, "bad.mrc", "out.mrc"},
      significanceCase("zem-ttest", -12.0 / std::sqrt(4.0 / 3 + 16.0 / 3)),
      significanceCase("zem-ftest", 16.0 / 4.0),
      // all six: variance 51.2 on 5 degrees; within: (2 * 4 + 2 * 16) / 4 / 4
      significanceCase("zem-varmap", (51.2 / 5) / (40.0 / 16)),
      {"zem-phantom", [](const TempDir&) {},
       {"-o", "p.mrc", "-kind", "map", "-n", "16", "-noise", "0.1", "-seed", "5", "-length", "3"},
       [](const TempDir& d, const RunResult&) {
         Image p(d.file("p.mrc"));
         EXPECT_EQ(p.nz(), 16);
         EXPECT_FLOAT_EQ(p.m.Header.Cont.Length.x, 3.0f);
         EXPECT_GT(p.at(8, 8, 8), 0.5);  // the body sits at the centre
         // The same seed gives the same file.
         const RunResult again = zemtest::runProgram(
             toolPath("zem-phantom"),
             {"-o", "q.mrc", "-kind", "map", "-n", "16", "-noise", "0.1", "-seed", "5", "-length", "3"},
             "", d.path());
         EXPECT_EQ(again.status, 0);
         // Whole files are compared, so the header must repeat as well as the noise.
         EXPECT_EQ(readFile(d.file("q.mrc")), readFile(d.file("p.mrc")));
       },
       {"-o", "p.mrc", "-kind", "bad.mrc"}, "bad.mrc", "p.mrc"},
      {"zem-montage", twoSets, {"-i", "a.list", "-o", "m.mrc", "-nx", "2", "-pad", "-1"},
       [](const TempDir& d, const RunResult&) {
         Image m(d.file("m.mrc"));
         // Two tiles of width 3 side by side. Three images at two per row need a second row, whose
         // free place shows the padding value -1.
         EXPECT_EQ(m.nx(), 6);
         EXPECT_EQ(m.ny(), 4);                 // two rows of two 3 x 2 tiles
         EXPECT_EQ(m.at(3 + 2, 1), 2 + 2.0);  // a1 (x + 2) at x = 2, row 0
         EXPECT_EQ(m.at(1, 3), 1 + 4.0);      // a2 at the start of row 1
         EXPECT_EQ(m.at(4, 3), -1.0);         // no fourth image: padding
       },
       {"-i", "bad.list", "-o", "m.mrc"}, "bad.mrc", "m.mrc"},
      {"zem-split", ramp, {"-i", "in.mrc", "-o", "tile", "-size", "2"},
       [](const TempDir& d, const RunResult&) {
         // The name carries the tile's x, y and z index. Tile 1-0-0 starts at input column 2, so
         // its pixel (0, 1, 1) is input pixel (2, 1, 1).
         Image t(d.file("tile.1-0-0.mrc"));
         EXPECT_EQ(t.nx(), 2);
         EXPECT_EQ(t.ny(), 2);
         EXPECT_EQ(t.nz(), 2);                 // z kept whole
         EXPECT_EQ(t.at(0, 1, 1), 2 + 4 + 12); // input pixel (2, 1, 1)
         EXPECT_EQ(readFile(d.file("tile.0-1-0.mrc")), "");  // 3 rows hold one tile of 2
       },
       {"-i", "bad.mrc", "-o", "tile", "-size", "2"}, "bad.mrc", "tile.0-0-0.mrc"},
      {"zem-stack",
       [](const TempDir& d) {
         twoSets(d);
         // One line per image of a.list, with a name, an Euler code and three angles in degrees;
         // the 90 in the second line is expected back as pi / 2 radians.
         writeFile(d.file("angles"), "p1 YOYS 10 20 30\np2 ZOYR 0 90 0\np3 ZOYR 0 0 45\n");
       },
       {"-i", "a.list", "-a", "angles", "-o", "s.mrc"},
       [](const TempDir& d, const RunResult&) {
         Image s(d.file("s.mrc"));
         EXPECT_EQ(s.nz(), 3);
         // Section 2 comes from the third image, x + 4, so the list order is the section order.
         EXPECT_EQ(s.at(2, 1, 2), 2 + 4.0);
         ASSERT_EQ(s.m.numTailer, 3);
         EXPECT_EQ(std::string(s.m.Tailer[1].Cont.EulerAngleMode, 4), "ZOYR");
         EXPECT_NEAR(s.m.Tailer[1].Cont.Rot2, M_PI / 2, 1e-6);
       },
       {"-i", "bad.list", "-a", "angles", "-o", "s.mrc"}, "bad.mrc", "s.mrc"},
      {"zem-smallmaps",
       [](const TempDir& d) {
         imageWrite(d.file("angular.mrc"), 360, 360, 1, [](int x, int y, int) { return x + y; });
         writeFile(d.file("maps"), "angular.mrc\n");
         writeFile(d.file("badmaps"), "bad.mrc\n");
       },
       {"-i", "maps", "-o", "small.mrc", "-ss", "10", "-sr", "0"},
       [](const TempDir& d, const RunResult&) {
         Image s(d.file("small.mrc"));
         EXPECT_EQ(s.nx(), 36);
         EXPECT_EQ(s.ny(), 18);
         // Blocks are 10 pixels wide, so block (3, 2) starts at (30, 20). As x + y grows both
         // ways, its minimum sits at that corner: 30 + 20 = 50.
         EXPECT_EQ(s.at(3, 2), 50.0);  // the minimum of block (3, 2)
       },
       {"-i", "badmaps", "-o", "small.mrc"}, "bad.mrc", "small.mrc"},
      {"zem-ctf",
       [](const TempDir& d) {
         writeFile(d.file("c.ctf"), kCTF);
         imageWrite(d.file("flat.mrc"), 8, 8, 1, [](int, int, int) { return 3.0; });
       },
       {"-c", "c.ctf", "-mode", "simulate", "-i", "flat.mrc", "-o", "obs.mrc"},
       [](const TempDir& d, const RunResult&) {
         Image obs(d.file("obs.mrc"));
         EXPECT_EQ(obs.nx(), 8);
         // Only the zero frequency is present: scaled by the CTF there.
         EXPECT_NEAR(obs.at(5, 2), 3.0 * -0.0995037, 1e-4);
       },
       {"-c", "c.ctf", "-mode", "simulate", "-i", "bad.mrc", "-o", "obs.mrc"}, "bad.mrc", "obs.mrc"},
      {"zem-rotate",
       [](const TempDir& d) {
         // The dot lies two pixels right of the centre (4, 4), so after a quarter turn it must be
         // two pixels above it. A single bright pixel makes both the centre and the sense of
         // rotation visible.
         imageWrite(d.file("dot.mrc"), 9, 9, 2, [](int x, int y, int) { return x == 6 && y == 4 ? 1.0 : 0.0; });
       },
       {"-i", "dot.mrc", "-o", "r.mrc", "-angle", "90", "-interp", "nearest"},
       [](const TempDir& d, const RunResult&) {
         Image r(d.file("r.mrc"));
         EXPECT_EQ(r.nz(), 2);
         // Right of the centre (4, 4) turns to above it, in every section.
         EXPECT_EQ(r.at(4, 6, 0), 1.0);
         EXPECT_EQ(r.at(4, 6, 1), 1.0);
         // The old place of the dot must be empty, which rules out an unrotated copy.
         EXPECT_EQ(r.at(6, 4, 1), 0.0);
       },
       {"-i", "bad.mrc", "-o", "r.mrc", "-angle", "10"}, "bad.mrc", "r.mrc"},
      {"zem-rotate",
       [](const TempDir& d) {
         // Each of the 125 voxels has its own value, so a shift or an exchange of axes could not
         // go unnoticed.
         imageWrite(d.file("map.mrc"), 5, 5, 5, [](int x, int y, int z) { return x + 5 * y + 25 * z; });
       },
       {"-i", "map.mrc", "-o", "r.mrc", "-euler", "ZOYR", "0", "0", "0", "-noclip", "-interp", "nearest"},
       [](const TempDir& d, const RunResult&) {
         Image r(d.file("r.mrc"));
         EXPECT_EQ(r.nz(), 5);
         EXPECT_EQ(r.at(1, 2, 3), 1 + 10 + 75.0);  // no rotation: the map itself
       },
       {"-i", "map.mrc", "-o", "r.mrc", "-euler", "ZOYR", "0", "x0", "0"}, "x0", "r.mrc"},
      {"zem-bilateral",
       [](const TempDir& d) {
         imageWrite(d.file("flat.mrc"), 6, 5, 1, [](int, int, int) { return 2.5; });
       },
       {"-i", "flat.mrc", "-o", "b.mrc", "-sigma-space", "1.5", "-sigma-density", "0.5"},
       [](const TempDir& d, const RunResult&) {
         Image b(d.file("b.mrc"));
         EXPECT_EQ(b.ny(), 5);
         EXPECT_FLOAT_EQ(b.at(0, 0), 2.5f);  // a constant stays constant, edges included
         EXPECT_FLOAT_EQ(b.at(3, 2), 2.5f);
       },
       {"-i", "bad.mrc", "-o", "b.mrc"}, "bad.mrc", "b.mrc"},
      {"zem-spectrum", ramp, {"-i", "in.mrc", "-o", "s.txt", "-plot", "s.svg", "-png", "s.png"},
       [](const TempDir& d, const RunResult&) {
         const std::string table = readFile(d.file("s.txt"));
         // rfind with start position 0 can match at the beginning alone, so this tests for a
         // prefix. The ring width that follows is left open.
         EXPECT_EQ(table.rfind("# radial magnitude spectrum of in.mrc: ring width ", 0), 0u) << table;
         EXPECT_TRUE(contains(readFile(d.file("s.svg")), "<polyline"));
         EXPECT_EQ(pngSize(readFile(d.file("s.png"))), std::make_pair(4u, 3u));
       },
       {"-i", "bad.mrc", "-o", "s.txt", "-plot", "s.svg"}, "bad.mrc", "s.svg"},
      {"zem-sinogram",
       [](const TempDir& d) {
         imageWrite(d.file("dot.mrc"), 9, 9, 1, [](int x, int y, int) { return x == 6 && y == 4 ? 1.0 : 0.0; });
       },
       {"-i", "dot.mrc", "-o", "s.mrc", "-dphi", "90"},
       [](const TempDir& d, const RunResult&) {
         Image s(d.file("s.mrc"));
         EXPECT_EQ(s.nx(), 9);
         EXPECT_EQ(s.ny(), 4);  // a full turn in steps of 90 degrees
         // In a sinogram the pixel length along y holds the angular step in degrees.
         EXPECT_FLOAT_EQ(s.m.Header.Cont.Length.y, 90.0f);
         // At angle 0 the dot in column 6 projects onto column 6 of row 0.
         EXPECT_NEAR(s.at(6, 0), 1.0, 1e-5);  // the projection at angle 0
       },
       {"-i", "bad.mrc", "-o", "s.mrc"}, "bad.mrc", "s.mrc"},
      {"zem-commonline",
       [](const TempDir& d) {
         // Two sinograms of 10-degree steps; row r of s2 is row r - 2 of s1.
         for (const int shift : {0, 2}) {
           const std::string name = d.file(shift ? "s2.mrc" : "s1.mrc");
           // Adding 36 before the remainder keeps the row index from going negative: row 0 with
           // shift 2 takes the phase of row 34.
           imageWrite(name, 16, 36, 1,
                      [shift](int x, int y, int) { return std::sin(x + 0.3 * ((y - shift + 36) % 36)); });
           // imageWrite gives pixel length 2, but a sinogram needs its angular step there, so the
           // file is read back, corrected to 10 degrees and written over itself.
           Image s(name);
           s.m.Header.Cont.Length.y = 10.0f;
           mrcFileWrite(&s.m, name.c_str(), "in toolsTest", 0);
         }
       },
       {"-i1", "s1.mrc", "-i2", "s1.mrc", "-a1", "30", "-a2", "30", "-o", "L.txt"},
       [](const TempDir& d, const RunResult&) {
         EXPECT_EQ(readFile(d.file("L.txt")), "L 0 a1 30 a2 30\n");  // a line against itself
         const RunResult scan = zemtest::runProgram(toolPath("zem-commonline"),
                                                    {"-i1", "s1.mrc", "-i2", "s2.mrc", "-mode", "0"}, "", d.path());
         // Row 2 of s2 equals row 0 of s1, and two rows of 10 degrees are 20, hence the distance 0
         // at angles 0 and 20.
         EXPECT_EQ(scan.out, "L 0 a1 0 a2 20\n") << scan.err;  // the common line found
       },
       {"-i1", "s1.mrc", "-i2", "bad.mrc", "-o", "L.txt"}, "bad.mrc", "L.txt"},
      {"zem-png", ramp, {"-i", "in.mrc", "-o", "g.png", "-z", "all", "-columns", "2"},
       [](const TempDir& d, const RunResult&) {
         // Two 4-pixel sections side by side with a gap of 2 give width 10; one row of tiles keeps
         // the height at 3.
         EXPECT_EQ(pngSize(readFile(d.file("g.png"))), std::make_pair(10u, 3u));  // 4 + 2 + 4
       },
       {"-i", "bad.mrc", "-o", "g.png"}, "bad.mrc", "g.png"},
  };
}

class Tools : public ::testing::TestWithParam<ToolCase> {
 protected:
  TempDir dir;
  // Starts the tool inside the test's folder, which is what makes the relative names in the
  // records work.
  RunResult run(const std::string& tool, const std::vector<std::string>& args) {
    return zemtest::runProgram(toolPath(tool), args, "", dir.path());
  }
};

TEST_P(Tools, GoodInputGivesItsOutput) {
  const ToolCase& c = GetParam();
  c.prepare(dir);
  const RunResult r = run(c.tool, c.args);
  // Stops here on failure, since check would otherwise report on outputs that were not made.
  ASSERT_EQ(r.status, 0) << r.err;
  c.check(dir, r);
  for (const std::string& name : directoryEntries(dir.path())) {
    // The condition compared with true describes a hidden file other than the log, that is, a
    // temporary one the tool should have renamed or removed.
    EXPECT_NE(name[0] == '.' && name != ".ZemLog", true) << "left behind: " << name;
  }
}

TEST_P(Tools, BadInputFailsWithOneLineAndLeavesNoOutput) {
  const ToolCase& c = GetParam();
  c.prepare(dir);
  // Written after prepare so that a file of the same name made there would be replaced by the
  // broken one.
  writeFile(dir.file("bad.mrc"), "not an image\n");
  writeFile(dir.file("badlist"), "a0.mrc\nbad.mrc\n");
  writeFile(dir.file("bad.ctf"), "kV -5\n");
  const RunResult r = run(c.tool, c.badArgs);
  EXPECT_EQ(r.status, 1);
  // Takes the last line, because other output may precede the refusal. The search starts before
  // the closing newline: "a\nb\n" has size 4, the newline at 1 is found, and "b\n" remains. With
  // one line rfind gives npos, and npos + 1 is 0, so the whole text is kept.
  const std::string last = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
  EXPECT_EQ(last.rfind(c.tool + ": ", 0), 0u) << r.err;
  EXPECT_TRUE(contains(last, c.badName)) << r.err;
  if (!c.output.empty()) {
    EXPECT_EQ(readFile(dir.file(c.output)), "");
  }
  for (const std::string& name : directoryEntries(dir.path())) {
    EXPECT_NE(name[0] == '.' && name != ".ZemLog", true) << "left behind: " << name;
  }
}

// Needs no prepared input: help has to work in an empty folder. The usage line repeats the path by
// which the tool was started, and nothing may appear on standard error.
TEST_P(Tools, UsageOnStandardOutputForHelp) {
  for (const char* help : {"-h", "--help"}) {
    const RunResult r = run(GetParam().tool, {help});
    EXPECT_EQ(r.status, 0) << help;
    EXPECT_EQ(r.out.rfind("Usage: " + toolPath(GetParam().tool) + "\nOptions:\n", 0), 0u) << r.out;
    EXPECT_TRUE(contains(r.out, "----- Additional Usage -----\n")) << help;
    EXPECT_EQ(r.err, "") << help;
  }
}

// Cuts "zem-" and appends the position in the table, so the two zem-info records become "info0"
// and "info1". GoogleTest demands unique names of letters, digits and underscores, so a tool name
// with a second hyphen would need replacing first.
std::string caseName(const ::testing::TestParamInfo<ToolCase>& info) {
  std::string name = info.param.tool.substr(4) + std::to_string(info.index);
  return name;
}

INSTANTIATE_TEST_SUITE_P(EachTool, Tools, ::testing::ValuesIn(toolCases()), caseName);

// Fixture for the tests that do not fit the table; each gets its own empty folder. Its run can
// also pass text as the program's input.
class ToolRules : public ::testing::Test {
 protected:
  TempDir dir;
  RunResult run(const std::string& tool, const std::vector<std::string>& args,
                const std::string& input = "") {
    return zemtest::runProgram(toolPath(tool), args, input, dir.path());
  }
};

// The output is spelled ./in.mrc on purpose: it differs from in.mrc as text yet is the same file,
// so comparing the two strings would not be enough.
TEST_F(ToolRules, AnInputIsNeverOverwritten) {
  ramp(dir);
  const std::string before = readFile(dir.file("in.mrc"));
  const RunResult r = run("zem-section", {"-i", "in.mrc", "-o", "./in.mrc"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zem-section: output ./in.mrc is also an input; choose another name\n");
  EXPECT_EQ(readFile(dir.file("in.mrc")), before);
}

TEST_F(ToolRules, MissingEssentialNameWithoutInputFails) {
  const RunResult r = run("zem-section", {"-o", "out.mrc"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zem-section: option -i is required (In) (see zem-section -h)\n");
}

TEST_F(ToolRules, ProgressStaysSilentWithoutATerminal) {
  ramp(dir);
  // The range 0:1 includes both ends, so both sections and both tailers are expected in the
  // output.
  const RunResult r = run("zem-section", {"-i", "in.mrc", "-o", "out.mrc", "-z", "0:1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  Image out(dir.file("out.mrc"));
  EXPECT_EQ(out.nz(), 2);
  EXPECT_EQ(out.m.numTailer, 2);
}

TEST_F(ToolRules, JsonStaysCleanForAFileOfTheOtherByteOrder) {
  ramp(dir);
  // Every part of a float image with tailers is made of 4-byte words.
  std::string bytes = readFile(dir.file("in.mrc"));
  // Reverses each 4-byte word by exchanging its outer and its inner bytes: 1 2 3 4 becomes 4 3 2
  // 1.
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    std::swap(bytes[i], bytes[i + 3]);
    std::swap(bytes[i + 1], bytes[i + 2]);
  }
  writeFile(dir.file("swapped.mrc"), bytes);
  const RunResult r = run("zem-info", {"-i", "swapped.mrc", "-json"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The JSON must open the output, so that a message in front of it would fail the test.
  EXPECT_EQ(r.out.rfind("{\n", 0), 0u) << r.out;
  EXPECT_TRUE(contains(r.out, "\"byteSwapped\": true")) << r.out;
  EXPECT_TRUE(contains(r.out, "\"statistics\": {\"min\": 0, \"max\": 23, \"mean\": 11.5}")) << r.out;
  EXPECT_TRUE(contains(r.err, "BYTESWAP\n")) << r.err;  // the library's line, kept off the JSON
}

TEST_F(ToolRules, AnMRC2014InputIsRecognised) {
  ramp(dir);
  Image own(dir.file("in.mrc"));
  // The same image in the exchange format; the writer returns 0 on success, and the remaining
  // checks would mean nothing without this file.
  ASSERT_EQ(mrcFileWriteMRC2014(&own.m, dir.file("exchange.mrc").c_str(), "in toolsTest", 0), 0u);
  RunResult r = run("zem-info", {"-i", "exchange.mrc", "-json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "\"length\": [2, 2, 2],")) << r.out;  // cell / M, not the cell
  EXPECT_TRUE(contains(r.out, "\"statistics\": {\"min\": 0, \"max\": 23, \"mean\": 11.5}")) << r.out;
  // Outputs are MRC2014 unless -f zem asks for the own format.
  for (const bool own : {false, true}) {
    std::vector<std::string> args{"-i", "exchange.mrc", "-o", "out.mrc", "-z", "1"};
    if (own) args.insert(args.end(), {"-f", "zem"});
    r = run("zem-section", args);
    EXPECT_EQ(r.status, 0) << r.err;
    // The kind is checked on the file itself, since Image reads either format and would hide a
    // wrong one.
    EXPECT_EQ(mrcFileKind(dir.file("out.mrc").c_str()), own ? mrcFileKindOwn : mrcFileKindMRC2014);
    Image out(dir.file("out.mrc"));
    EXPECT_EQ(out.at(3, 2), 23);
    EXPECT_FLOAT_EQ(out.m.Header.Cont.Length.x, 2.0f);
  }
  // -kind forces how an input is read: as an own file, the cell lengths
  // of the MRC2014 header are taken for pixel lengths.
  r = run("zem-info", {"-i", "exchange.mrc", "-json", "-kind", "zem"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The cell lengths are pixels times pixel length: 4 * 2, 3 * 2 and 2 * 2.
  EXPECT_TRUE(contains(r.out, "\"length\": [8, 6, 4],")) << r.out;
  r = run("zem-info", {"-i", "exchange.mrc", "-kind", "ccp4"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zem-info: -kind must be one of mrc2014|zem, not 'ccp4' (see zem-info -h)\n");
}

// What an input carries beside its pixels reaches the output: pixel
// lengths, NSTART, the origin and the extended header (as many sections);
// every header written holds the statistics of its pixels, the RMS of an
// own CCP4 header included.
TEST_F(ToolRules, HeaderContentTravelsAndStatisticsAreFresh) {
  imageWrite(dir.file("own.mrc"), 6, 5, 2, [](int x, int y, int z) { return x * y - 3.0 * z; });
  Image own(dir.file("own.mrc"));
  // An alias, not a copy: own still frees the buffer attached to m below.
  mrcImage& m = own.m;
  m.Header.Cont.StartN.x = 3;
  m.Header.Cont.StartN.y = -4;
  m.Header.Real[49] = 11.5f;  // origin x, y, z of the exchange header
  m.Header.Real[50] = -2.0f;
  m.Header.Real[51] = 7.25f;
  // Bytes 104 to 107 hold the type of the extended header in MRC2014.
  std::memcpy(m.Header.All + 104, "FEI1", 4);
  m.Header.Cont.NSYMBT = 192;
  m.flagCCP4 = 1;
  // Allocated with calloc because the destructor of own releases it with free.
  m.SymmetryOperator = static_cast<mrcImageSymmetryOperator*>(std::calloc(192, 1));
  // The running numbers 0 to 191 make a lost or shifted byte of the extended header show in the
  // comparison.
  for (int i = 0; i < 192; ++i) m.SymmetryOperator[i] = static_cast<mrcImageSymmetryOperator>(i);
  ASSERT_EQ(mrcFileWriteMRC2014(&m, dir.file("fei.mrc").c_str(), "in toolsTest", 0), 0u);

  RunResult r = run("zem-rotate", {"-i", "fei.mrc", "-o", "r.mrc", "-angle", "90"});
  ASSERT_EQ(r.status, 0) << r.err;
  Image out(dir.file("r.mrc"));
  const _mrcImageHeader& h = out.m.Header.Cont;
  EXPECT_FLOAT_EQ(h.Length.x, 2.0f);
  EXPECT_EQ(h.StartN.x, 3);
  EXPECT_EQ(h.StartN.y, -4);
  EXPECT_EQ(out.m.Header.Real[49], 11.5f);
  EXPECT_EQ(out.m.Header.Real[51], 7.25f);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.m.Header.All + 104), 4), "FEI1");
  // Must hold before the comparison below, which reads 192 bytes from the output's buffer.
  ASSERT_EQ(h.NSYMBT, 192);
  EXPECT_EQ(std::memcmp(out.m.SymmetryOperator, m.SymmetryOperator, 192), 0);
  // Header statistics against the pixels written.
  double lo = 1e30, hi = -1e30, sum = 0, sum2 = 0;
  // Sums over the output as read back, not over the input, because the header has to describe the
  // rotated pixels.
  for (int z = 0; z < 2; ++z)
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) {
        const double v = out.at(x, y, z);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        sum += v;
        sum2 += v * v;
      }
  // 6 * 5 * 2 = 60 pixels. The RMS is the deviation from the mean, computed as the root of the
  // mean square less the squared mean.
  const double mean = sum / 60, rms = std::sqrt(sum2 / 60 - mean * mean);
  EXPECT_FLOAT_EQ(h.AMin, static_cast<float>(lo));
  EXPECT_FLOAT_EQ(h.AMax, static_cast<float>(hi));
  EXPECT_NEAR(h.AMean, mean, 1e-5);
  EXPECT_NEAR(out.m.Header.Real[54], rms, 1e-5);

  // The own format: mrcFileWrite refreshes min, max and mean; a CCP4
  // header ("MAP ", here from the MRC2014 input) gets its RMS too.
  r = run("zem-rotate", {"-i", "fei.mrc", "-o", "own-r.mrc", "-angle", "90", "-f", "zem"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(mrcFileKind(dir.file("own-r.mrc").c_str()), mrcFileKindOwn);
  Image ownOut(dir.file("own-r.mrc"));
  EXPECT_FLOAT_EQ(ownOut.m.Header.Cont.AMax, static_cast<float>(hi));
  EXPECT_NEAR(ownOut.m.Header.Real[54], rms, 1e-5);
  // Both runs do the same rotation, so the two formats must hold the same pixel.
  EXPECT_NEAR(ownOut.at(2, 3, 1), out.at(2, 3, 1), 1e-6);
  ASSERT_EQ(ownOut.m.Header.Cont.NSYMBT, 192);
  EXPECT_EQ(std::memcmp(ownOut.m.SymmetryOperator, m.SymmetryOperator, 192), 0);

  // Tailers of an input reach an output of as many sections whose
  // operation made none (in an MRC2014 file, as an "MRCO" extended header).
  ramp(dir);
  r = run("zem-bilateral", {"-i", "in.mrc", "-o", "b.mrc"});
  ASSERT_EQ(r.status, 0) << r.err;
  Image filtered(dir.file("b.mrc"));
  // ASSERT guards the indexing of the second tailer below.
  ASSERT_EQ(filtered.m.numTailer, 2);
  EXPECT_FLOAT_EQ(filtered.m.Tailer[1].Cont.Rot1, 0.2f);
  EXPECT_EQ(std::string(filtered.m.Tailer[0].Cont.EulerAngleMode, 4), "ZONS");
}

// Library routines that read the files of a list themselves (stacks, small
// map sets) take MRC2014 files as well, through own copies that do not
// outlive the run.
TEST_F(ToolRules, ListedMRC2014FilesReachTheLibraryReaders) {
  imageWrite(dir.file("angular.mrc"), 360, 360, 1, [](int x, int y, int) { return x + y; });
  // Read back so that the same pixels can be written again as MRC2014; the two lists then differ
  // in nothing but the format of the file they name.
  Image angular(dir.file("angular.mrc"));
  ASSERT_EQ(mrcFileWriteMRC2014(&angular.m, dir.file("angular2014.mrc").c_str(), "in toolsTest", 0),
            0u);
  writeFile(dir.file("maps"), "angular.mrc\n");
  writeFile(dir.file("maps2014"), "angular2014.mrc\n");
  // One line is enough, as each list names one image.
  writeFile(dir.file("angles"), "p1 ZOYR 0 90 0\n");
  for (const char* list : {"maps", "maps2014"}) {
    const std::string suffix = list;
    RunResult r = run("zem-smallmaps", {"-i", list, "-o", "small-" + suffix + ".mrc", "-ss", "10"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = run("zem-stack", {"-i", list, "-a", "angles", "-o", "stack-" + suffix + ".mrc"});
    EXPECT_EQ(r.status, 0) << r.err;
  }
  for (const char* made : {"small", "stack"}) {
    Image a(dir.file(std::string(made) + "-maps.mrc"));
    Image b(dir.file(std::string(made) + "-maps2014.mrc"));
    // Equal sizes are required first, since memcmp below reads that many bytes from both images.
    ASSERT_EQ(a.m.BytePerImage, b.m.BytePerImage) << made;
    EXPECT_EQ(std::memcmp(a.m.Image, b.m.Image, static_cast<size_t>(a.m.BytePerImage)), 0) << made;
  }
}

TEST_F(ToolRules, FrontListsAndRunsTools) {
  ramp(dir);
  RunResult r = run("zem", {});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.out, "  info         header print-out")) << r.out;
  EXPECT_TRUE(contains(r.out, "  convert      converts an image file")) << r.out;
  // Each line is the tool's own summary; asking for it leaves no log line.
  const std::string logBefore = readFile(dir.file(".ZemLog"));
  const RunResult own = run("zem-ttest", {"--summary"});
  EXPECT_EQ(own.status, 0);
  // own.out ends with its own newline, so the listed line must match the tool's summary to its
  // end.
  EXPECT_TRUE(contains(r.out, "  ttest        " + own.out)) << own.out;
  EXPECT_EQ(readFile(dir.file(".ZemLog")), logBefore);
  // The front program takes the name without "zem-" and hands the remaining words to that tool.
  r = run("zem", {"info", "-i", "in.mrc", "-json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "\"size\": [4, 3, 2]")) << r.out;
  r = run("zem", {"nosuch"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zem: no tool named nosuch (zem -h lists them)\n");
}

}  // namespace
