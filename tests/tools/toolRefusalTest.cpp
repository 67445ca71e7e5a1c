// Bad invocations of the zem tools, one table over all of them: each must end
// with exit status 1 and exactly one line on standard error, write nothing on
// standard output, and leave no output file (nor a temporary one) behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "mrcImage.h"
#include "run_program.h"

namespace {

using zemtest::readFile;
using zemtest::RunResult;
using zemtest::TempDir;
using zemtest::writeFile;

// Builds a table of command lines that must be refused and runs each as a separate process in a
// fresh temporary folder. refusals() supplies the records before the tests run, and the
// parameterised test lays out one fixed set of inputs, starts the tool there and compares exit
// status, both streams and the folder with the record. File names in the records are relative, so
// they depend on the folder handed to runProgram. One separate test at the end covers an accepted
// command line whose file names contain blanks.
std::string toolPath(const std::string& name) { return std::string(ZEM_TOOLS_DIR) + "/" + name; }

// A 4 x 4 x 2 float image of the values x + y.
void rampWrite(const std::string& path) {
  mrcImage m;
  // Zeroing comes first because a local mrcImage would otherwise start with indeterminate pointers
  // and counts.
  std::memset(&m, 0, sizeof m);
  mrcDefaultHeaderValueSet(&m);
  m.Header.Cont.N.x = m.Header.Cont.N.y = 4;
  m.Header.Cont.N.z = 2;
  m.Header.Cont.Mode = mrcFloatImage;
  m.Header.Cont.Length.x = m.Header.Cont.Length.y = m.Header.Cont.Length.z = 1.0f;
  // Size, mode and pixel lengths are in the header before this call, so the image it prepares has
  // the 4 x 4 x 2 shape that the loops fill.
  mrcInit(&m, nullptr);
  // Both sections get the same values, from 0 at (0, 0) to 6 at (3, 3). The parentheses around
  // mrcPixelDataSet keep a function-like macro of that name from being expanded, so the function
  // is called.
  for (int z = 0; z < 2; ++z)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) (mrcPixelDataSet)(&m, x, y, z, x + y, mrcPixelRePart);
  mrcFileWrite(&m, path.c_str(), "in toolRefusalTest", 0);
  mrcImageFree(&m, "");
}

// One bad command line and what must come of it. The table fills the fields by position, and three
// of them are strings, so exchanging two of those would still compile but check the wrong thing.
struct Refusal {
  // Full name with its "zem-" prefix: toolPath appends it to the tools folder, and refusalName
  // cuts off the first four characters.
  std::string tool;
  std::vector<std::string> args;
  std::string line;    // the whole of standard error
  std::string output;  // a file that must not exist afterwards ("" none)
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Refusal. The quotes make an empty argument visible as ''.
void PrintTo(const Refusal& r, std::ostream* os) {
  *os << r.tool;
  for (const std::string& a : r.args) *os << " '" << a << "'";
}

// Ending of the refusals that point to the help. It brings the line end with it, while the
// messages about unusable files are written in the table with their own newline.
std::string see(const std::string& tool) { return " (see " + tool + " -h)\n"; }

std::vector<Refusal> refusals() {
  const std::vector<std::string> rot = {"-i", "in.mrc", "-o", "r.mrc"};
  // Takes the base by value, so the words are appended to a copy and rot stays the same for the
  // next row.
  auto with = [](std::vector<std::string> base, const std::vector<std::string>& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
  };
  // Expected lines are compared whole, so they quote the word as typed: 1e9 stays "1e9". In the
  // row "-o", "-z", "0" the word after -o looks like an option and must not be taken as a name,
  // hence "-z" as the file that must be absent. Rows whose output names an input leave that field
  // empty, because the file does exist.
  return {
      // Numbers: the whole word, in the row's range.
      {"zem-rotate", with(rot, {"-angle", "abc"}),
       "zem-rotate: -angle must be a number, not 'abc'" + see("zem-rotate"), "r.mrc"},
      {"zem-rotate", with(rot, {"-angle", "30x"}),
       "zem-rotate: -angle must be a number, not '30x'" + see("zem-rotate"), "r.mrc"},
      {"zem-rotate", with(rot, {"-angle", "nan"}),
       "zem-rotate: -angle must be a number, not 'nan'" + see("zem-rotate"), "r.mrc"},
      {"zem-bilateral", {"-i", "in.mrc", "-o", "b.mrc", "-sigma-density", "abc"},
       "zem-bilateral: -sigma-density must be a number, not 'abc'" + see("zem-bilateral"), "b.mrc"},
      {"zem-bilateral", {"-i", "in.mrc", "-o", "b.mrc", "-sigma-density", "0"},
       "zem-bilateral: -sigma-density must be above 0, not 0" + see("zem-bilateral"), "b.mrc"},
      {"zem-bilateral", {"-i", "in.mrc", "-o", "b.mrc", "-size", "1001"},
       "zem-bilateral: -size must be from 1 to 1000, not 1001" + see("zem-bilateral"), "b.mrc"},
      {"zem-spectrum", {"-i", "in.mrc", "-o", "s.txt", "-width", "1e9"},
       "zem-spectrum: -width must be above 0 and at most 1e6, not 1e9" + see("zem-spectrum"), "s.txt"},
      {"zem-phantom", {"-o", "p.mrc", "-n", "2.5"},
       "zem-phantom: -n must be a whole number, not '2.5'" + see("zem-phantom"), "p.mrc"},
      {"zem-phantom", {"-o", "p.mrc", "-n", "99999999999999999999"},
       "zem-phantom: -n must be a whole number, not '99999999999999999999'" + see("zem-phantom"),
       "p.mrc"},
      {"zem-png", {"-i", "in.mrc", "-o", "g.png", "-columns", "0"},
       "zem-png: -columns must be from 1 to 10000, not 0" + see("zem-png"), "g.png"},
      // Words from a list of choices; Euler codes by their pattern.
      {"zem-rotate", with(rot, {"-angle", "3", "-interp", "spline"}),
       "zem-rotate: -interp must be one of nearest|linear|cubic|polysig, not 'spline'" +
           see("zem-rotate"),
       "r.mrc"},
      {"zem-rotate", with(rot, {"-euler", "QQQQ", "30", "60", "0"}),
       "zem-rotate: -euler code must match [XYZ][EO][YN][SR], not 'QQQQ'" + see("zem-rotate"),
       "r.mrc"},
      // Missing values, stray words, unknown options.
      {"zem-rotate", with(rot, {"-euler", "ZOYR", "30", "60"}),
       "zem-rotate: -euler needs 4 values (CODE a b c)" + see("zem-rotate"), "r.mrc"},
      {"zem-section", {"-i", "in.mrc", "-o"},
       "zem-section: -o needs a value (Out)" + see("zem-section"), ""},
      {"zem-section", {"-i", "in.mrc", "-o", "-z", "0"},
       "zem-section: -o needs a value (Out)" + see("zem-section"), "-z"},
      {"zem-section", {"-i", "in.mrc", "-o", ""},
       "zem-section: -o needs a value (Out)" + see("zem-section"), ""},
      {"zem-info", {"-i", "in.mrc", "-json", "extra"},
       "zem-info: unexpected word 'extra'" + see("zem-info"), ""},
      {"zem-info", {"-i", "in.mrc", "-"}, "zem-info: unexpected word '-'" + see("zem-info"), ""},
      {"zem-rotate", with(rot, {"--angle", "3"}),
       "zem-rotate: unknown option --angle" + see("zem-rotate"), "r.mrc"},
      // Options that do not apply to the chosen mode.
      {"zem-rotate", with(rot, {"-angle", "30", "-noclip"}),
       "zem-rotate: -noclip applies only with -euler" + see("zem-rotate"), "r.mrc"},
      {"zem-rotate", with(rot, {"-euler", "ZOYR", "0", "0", "0", "-periodic"}),
       "zem-rotate: -periodic applies only with -angle" + see("zem-rotate"), "r.mrc"},
      {"zem-rotate", with(rot, {"-angle", "30", "-euler", "ZOYR", "0", "0", "0"}),
       "zem-rotate: give -angle or -euler, not both" + see("zem-rotate"), "r.mrc"},
      {"zem-ctf", {"-c", "c.ctf", "-n", "5", "-o", "w.txt"},
       "zem-ctf: -n applies only with -mode weight" + see("zem-ctf"), "w.txt"},
      {"zem-arith", {"-i", "list", "-o", "a.mrc", "-k", "in.mrc"},
       "zem-arith: -k applies only with -type conv" + see("zem-arith"), "a.mrc"},
      // Files that are no images.
      {"zem-png", {"-i", "zero.mrc", "-o", "g.png"},
       "zem-png: zero.mrc is not an image file: its header gives 0 x 0 x 0 pixels\n", "g.png"},
      {"zem-info", {"-i", "folder"}, "zem-info: folder is a folder, not an image file\n", ""},
      {"zem-info", {"-i", "fifo"},
       "zem-info: fifo is not a regular file (a pipe or a device); save it to a file first\n", ""},
      {"zem-info", {"-i", "missing.mrc"},
       "zem-info: cannot open image file missing.mrc: No such file or directory\n", ""},
      {"zem-section", {"-i", "huge.mrc", "-o", "s.mrc"},
       "zem-section: huge.mrc is not an image file of a known pixel mode and size "
       "(mode 2, 65535 x 65535 x 65535)\n",
       "s.mrc"},
      // An output that names an input.
      {"zem-rotate", {"-i", "in.mrc", "-o", "./in.mrc", "-angle", "3"},
       "zem-rotate: output ./in.mrc is also an input; choose another name\n", ""},
      {"zem-convert", {"-i", "in.mrc", "-o", "./in.mrc"},
       "zem-convert: output ./in.mrc is also an input; choose another name\n", ""},
      {"zem-convert", {"-i", "fifo", "-o", "c.mrc"},
       "zem-convert: fifo is not a regular file (a pipe or a device); save it to a file first\n",
       "c.mrc"},
      // The resampling, filter, shell-correlation, stack and CTF-fit tools.
      {"zem-resample", {"-i", "in.mrc", "-o", "r.mrc", "-box", "abc"},
       "zem-resample: -box must be a whole number, not 'abc'" + see("zem-resample"), "r.mrc"},
      {"zem-resample", {"-i", "in.mrc", "-o", "r.mrc", "-box", "2", "-cx", "1"},
       "zem-resample: -cx applies only with -window" + see("zem-resample"), "r.mrc"},
      {"zem-filter", {"-i", "in.mrc", "-o", "f.mrc", "-bfactor", "nan"},
       "zem-filter: -bfactor must be a number, not 'nan'" + see("zem-filter"), "f.mrc"},
      {"zem-filter", {"-i", "fifo", "-o", "f.mrc", "-lowpass", "8"},
       "zem-filter: fifo is not a regular file (a pipe or a device); save it to a file first\n",
       "f.mrc"},
      {"zem-fsc", {"-i", "folder", "-i2", "in.mrc"},
       "zem-fsc: folder is a folder, not an image file\n", ""},
      {"zem-fsc", {"-i", "in.mrc", "-i2", "in.mrc", "-json", "./in.mrc"},
       "zem-fsc: output ./in.mrc is also an input; choose another name\n", ""},
      {"zem-stackop", {"-i", "in.mrc", "-o", "s.mrc", "-op", "shift", "-dz"},
       "zem-stackop: -dz needs a value (Dz)" + see("zem-stackop"), "s.mrc"},
      {"zem-stackop", {"-i", "in.mrc", "-o", "s.mrc", "-op", "mean", "-axes", "x"},
       "zem-stackop: -axes applies only with -op flip" + see("zem-stackop"), "s.mrc"},
      {"zem-ctffind", {"-i", "in.mrc", "-o", "c.txt", "-kV", "300x"},
       "zem-ctffind: -kV must be a number, not '300x'" + see("zem-ctffind"), "c.txt"},
      {"zem-ctffind", {"-i", "huge.mrc", "-o", "c.txt"},
       "zem-ctffind: huge.mrc is not an image file of a known pixel mode and size "
       "(mode 2, 65535 x 65535 x 65535)\n",
       "c.txt"},
  };
}

class Refusals : public ::testing::TestWithParam<Refusal> {
 protected:
  // Belongs to the fixture object, which GoogleTest creates anew for each row, so rows do not see
  // one another's files.
  TempDir dir;
};

// Writes the whole set of inputs whether or not the row uses them; a row then differs from the
// others just in its command line and expected result.
TEST_P(Refusals, OneLineExitOneNothingWritten) {
  const Refusal& c = GetParam();
  rampWrite(dir.file("in.mrc"));
  // Kept to show after the run that the input is byte for byte the same, which matters for the
  // rows that give ./in.mrc as output.
  const std::string before = readFile(dir.file("in.mrc"));
  // With zero bytes throughout, the three size fields read as 0, which the zem-png row expects to
  // see reported as 0 x 0 x 0.
  writeFile(dir.file("zero.mrc"), std::string(2048, '\0'));
  writeFile(dir.file("c.ctf"), "kV 200\ndefocus 20000\nCs 2.0\n");
  writeFile(dir.file("list"), "in.mrc\nin.mrc\n");
  // A header announcing 65535 x 65535 x 65535 float pixels, then 16 bytes.
  std::string huge = readFile(dir.file("in.mrc")).substr(0, 1040);
  // The sizes along x, y and z are the first three 4-byte words, at offsets 0, 4 and 8. The mode
  // word after them is left alone, so the refusal still reports mode 2. Float pixels of this size
  // would take about 1.1e15 bytes.
  for (int axis = 0; axis < 3; ++axis) {
    const int32_t n = 65535;
    // Copied bytewise because the characters of a string need not be aligned for an int32_t.
    std::memcpy(&huge[4 * axis], &n, 4);
  }
  writeFile(dir.file("huge.mrc"), huge);
  ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
  // The pipe has no writer, so a plain blocking open for reading would wait on it; the tool has to
  // look at the file type first.
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);

  // Under timeout: a tool that waited on the pipe would never end.
  std::vector<std::string> args = {"20", toolPath(c.tool)};
  args.insert(args.end(), c.args.begin(), c.args.end());
  // timeout exits with 124 when the 20 seconds run out, so a tool that hangs fails the status
  // check below instead of stalling the test run.
  const RunResult r = zemtest::runProgram("/usr/bin/timeout", args, "", dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, c.line);
  EXPECT_EQ(r.out, "");
  if (!c.output.empty()) {
    EXPECT_NE(access(dir.file(c.output).c_str(), F_OK), 0) << c.output;
  }
  // Holds for each row, and is the main file check for those that leave output empty because they
  // name the input.
  EXPECT_EQ(readFile(dir.file("in.mrc")), before);
  if (DIR* d = opendir(dir.path().c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      // A leading dot marks a leftover temporary file; the two folder entries and the invocation
      // log are exempt.
      EXPECT_FALSE(name[0] == '.' && name != "." && name != ".." && name != ".ZemLog")
          << "left behind: " << name;
    }
    closedir(d);
  }
}

// Makes a test name from tool and row number: zem-rotate in row 0 becomes "rotate0". The number
// keeps names unique where a tool has several rows, so inserting a row renames those after it.
std::string refusalName(const ::testing::TestParamInfo<Refusal>& info) {
  std::string name = info.param.tool.substr(4) + std::to_string(info.index);
  for (char& c : name) {
    // GoogleTest accepts letters, digits and underscores in such names. The cast matters because
    // isalnum is undefined for negative char values.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(AllTools, Refusals, ::testing::ValuesIn(refusals()), refusalName);

// A value is taken whole: blanks included, never cut at the first word.
TEST(ToolValues, ANameWithBlanksIsTakenWhole) {
  TempDir dir;
  rampWrite(dir.file("in put.mrc"));
  const RunResult r = zemtest::runProgram(
      toolPath("zem-section"), {"-i", "in put.mrc", "-o", "o x.mrc", "-z", "1"}, "", dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(readFile(dir.file("o x.mrc")), "");
  // "o" is the name that would result if "o x.mrc" were cut at its blank.
  EXPECT_NE(access(dir.file("o").c_str(), F_OK), 0);
}

}  // namespace
