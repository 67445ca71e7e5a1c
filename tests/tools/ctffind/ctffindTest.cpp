// zem-ctffind as a process: one micrograph to CTF text (read back by the
// parameter reader and by zem-ctf), table, JSON, picture and plot; a list
// of micrographs to one CTF text each and one table; refusals with one line.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "ctfInfo.h"
#include "ctfSimulation.h"
#include "mrcImage.h"
#include "run_program.h"

namespace {

using zemtest::readFile;
using zemtest::RunResult;
using zemtest::TempDir;
using zemtest::writeFile;

// Simulates micrographs with known CTF parameters, runs zem-ctffind on them as a separate process
// and compares its results with those parameters. Each test has its own temporary directory, which
// is also the tool's working directory, so both sides refer to the same files by bare names. Fits
// are held to within 1 % of the simulated defocus values. A refused run must exit with status 1
// and print one exact message, so rewording a message in the tool means changing the expected text
// here as well.
std::string tool(const std::string& name) { return std::string(ZEM_TOOLS_DIR) + "/" + name; }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The first two values are the image side in pixels and the pixel size in Å; the refusal test
// builds a case the same way and finds them again in the messages as 256 x 256 and 1.2 A.
const zemtest::CtfCase kFirst{1024, 1.2, 300, 15000, 1000, 40, 0.1, 3};
const zemtest::CtfCase kSecond{1024, 1.2, 300, 25000, 600, 120, 0.1, 4};

void micrographWrite(const std::string& path, const zemtest::CtfCase& c) {
  mrcImage m;
  zemtest::simulateMicrograph(&m, c);
  mrcFileWrite(&m, path.c_str(), "in ctffindTest", 0);
  mrcImageFree(&m, "");
}

// A final newline adds no empty element, so a header and one row count as exactly two lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Splits at tabs only. An empty field between two tabs is kept and holds its column, but nothing
// is returned for an empty field after a last tab.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, '\t');) out.push_back(f);
  return out;
}

// Looks for hidden files, the form a working file would have if a run left it behind. Ordinary
// output names are not reported, and a directory that cannot be opened counts as having none.
bool leftovers(const std::string& dir) {
  bool found = false;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      // The size test drops the entry "."; ".." and .ZemLog are excluded by name.
      found = found || (name.size() > 1 && name[0] == '.' && name != ".." && name != ".ZemLog");
    }
    closedir(d);
  }
  return found;
}

class Ctffind : public ::testing::Test {
 protected:
  // googletest builds a new fixture object for each test, so files never carry over from one test
  // to another, but all runs inside one test share this directory.
  TempDir dir;
  RunResult run(const std::string& program, const std::vector<std::string>& args) {
    return zemtest::runProgram(tool(program), args, "", dir.path());
  }
};

TEST_F(Ctffind, OneMicrographGivesEveryOutput) {
  micrographWrite(dir.file("m1.mrc"), kFirst);
  const RunResult r = run("zem-ctffind", {"-i", "m1.mrc", "-o", "m1.ctf", "-tsv", "t.tsv", "-json", "t.json",
                                          "-png", "m1.png", "-svg", "m1.svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(leftovers(dir.path()));

  // The CTF text, as the parameter reader and zem-ctf read it.
  ctfInfo ctf;
  // Starts from zeros, so a value the reader does not set cannot pass by chance with what was on
  // the stack.
  std::memset(&ctf, 0, sizeof ctf);
  FILE* in = std::fopen(dir.file("m1.ctf").c_str(), "r");
  ASSERT_NE(in, nullptr);
  ctfInfoRead(in, &ctf, "", 0);
  std::fclose(in);
  EXPECT_NEAR(ctf.defocus2D[0], kFirst.defocus1(), 0.01 * kFirst.defocus1());
  EXPECT_NEAR(ctf.defocus2D[1], kFirst.defocus2(), 0.01 * kFirst.defocus2());
  EXPECT_NEAR(ctf.defocus0axis, kFirst.angle, 3.0);
  // The command line sets neither voltage nor Cs, so these values have to reach the text without
  // any option.
  EXPECT_FLOAT_EQ(ctf.kV, 300.0f);
  EXPECT_FLOAT_EQ(ctf.Cs, 2.7f);
  EXPECT_EQ(ctf.flagAstigmatism, 1);
  const RunResult check = run("zem-ctf", {"-c", "m1.ctf", "-mode", "check"});
  EXPECT_EQ(check.status, 0) << check.err;

  // The table: header and one line whose values agree with the text.
  const std::vector<std::string> table = lines(readFile(dir.file("t.tsv")));
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0],
            "micrograph\tdefocus1\tdefocus2\tangle\tphase_shift\tscore\tresolution\tkV\tCs\t"
            "amplitude_contrast\tpixel_size\tbox\ttiles");
  const std::vector<std::string> row = fields(table[1]);
  ASSERT_EQ(row.size(), 13u);
  EXPECT_EQ(row[0], "m1.mrc");
  // Text and table report the same fit, so they are compared with each other to 1.0, much tighter
  // than the 1 % allowed against the simulation.
  EXPECT_NEAR(std::stod(row[1]), ctf.defocus2D[0], 1.0);
  EXPECT_EQ(row[11], "512");
  // A 1024-pixel side holds only 2 x 2 separate boxes of 512, so nine tiles also show that the
  // boxes overlap.
  EXPECT_EQ(row[12], "9");
  const std::string json = readFile(dir.file("t.json"));
  // rfind with position 0 is a prefix test. Together with the ending checked next, it pins an
  // array that starts with this micrograph and closes after the tile count.
  EXPECT_EQ(json.rfind("[\n  {\"micrograph\": \"m1.mrc\", \"defocus1\": ", 0), 0u) << json;
  EXPECT_TRUE(contains(json, "\"box\": 512, \"tiles\": 9}\n]\n")) << json;

  // The picture is the box's size; the plot an SVG document with three curves.
  const std::string png = readFile(dir.file("m1.png"));
  // The header words read below reach up to byte 23, so a shorter file has to stop the test here.
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // Reads four bytes as a big-endian number, the order PNG uses; width starts at byte 16 and
  // height at 20. The cast to uint8_t keeps a byte above 127 from being sign-extended. For 512 the
  // bytes are 0, 0, 2, 0, giving 2 << 8.
  const auto word = [&](size_t at) {
    return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
           (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
  };
  EXPECT_EQ(word(16), 512u);
  EXPECT_EQ(word(20), 512u);
  const std::string svg = readFile(dir.file("m1.svg"));
  EXPECT_TRUE(contains(svg, "<svg")) << svg.substr(0, 200);
  size_t curves = 0;
  // Restarting one character after each match moves the search on, so each polyline is counted
  // once.
  for (size_t at = svg.find("<polyline"); at != std::string::npos; at = svg.find("<polyline", at + 1)) ++curves;
  EXPECT_GE(curves, 3u);
  EXPECT_TRUE(contains(svg, "</svg>\n"));
}

TEST_F(Ctffind, AListGivesOneTextEachAndOneTable) {
  micrographWrite(dir.file("m1.mrc"), kFirst);
  micrographWrite(dir.file("m2.mrc"), kSecond);
  writeFile(dir.file("list"), "m1.mrc\nm2.mrc\n");
  // The folder given to -ctfdir is made before the run; the test does not ask the tool to create
  // it.
  ASSERT_EQ(0, std::system(("mkdir " + dir.file("fits")).c_str()));
  const RunResult r = run("zem-ctffind", {"-l", "list", "-ctfdir", "fits", "-tsv", "all.tsv"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> table = lines(readFile(dir.file("all.tsv")));
  ASSERT_EQ(table.size(), 3u);
  // Same order as the lines of the list file: table row i + 1, after the header, must belong to
  // truth[i].
  const zemtest::CtfCase* truth[] = {&kFirst, &kSecond};
  for (int i = 0; i < 2; ++i) {
    const std::vector<std::string> row = fields(table[i + 1]);
    ASSERT_EQ(row.size(), 13u);
    EXPECT_EQ(row[0], "m" + std::to_string(i + 1) + ".mrc");
    EXPECT_NEAR(std::stod(row[1]), truth[i]->defocus1(), 0.01 * truth[i]->defocus1());
    EXPECT_NEAR(std::stod(row[2]), truth[i]->defocus2(), 0.01 * truth[i]->defocus2());
    // Each text takes its micrograph's name with .mrc replaced by .ctf, inside the -ctfdir folder.
    EXPECT_TRUE(contains(readFile(dir.file("fits/m" + std::to_string(i + 1) + ".ctf")), "defocus2D0:"));
  }
  // Without an output option the table goes to standard output.
  const RunResult plain = run("zem-ctffind", {"-i", "m2.mrc", "-box", "256"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  // Standard output must hold the table alone, header and one row, so any extra message printed
  // there fails the count.
  EXPECT_EQ(lines(plain.out).size(), 2u);
  EXPECT_EQ(fields(lines(plain.out)[1])[11], "256");
}

struct Refusal {
  std::vector<std::string> args;
  std::string line;  // the whole of standard error
};

std::string see() { return " (see zem-ctffind -h)\n"; }

TEST_F(Ctffind, RefusesWithOneLineAndLeavesNoOutput) {
  // At 256 pixels this image is smaller than the default box of 512, which one refusal below
  // relies on; the others avoid that by passing -box 128 or fail for another reason.
  micrographWrite(dir.file("m1.mrc"), zemtest::CtfCase{256, 1.2, 300, 15000, 0, 0, 0.1, 5});
  writeFile(dir.file("bad.mrc"), "not an image\n");
  writeFile(dir.file("list"), "bad.mrc\nm1.mrc\n");
  // The 13 bytes are the 12 characters of "not an image" and its newline; changing the content of
  // bad.mrc changes this number.
  const std::string badFile = "zem-ctffind: bad.mrc is not an image file: 13 bytes, shorter than a header\n";
  // Arguments that fit the small image, so that what with() appends is the reason for the refusal.
  const std::vector<std::string> one = {"-i", "m1.mrc", "-o", "out.ctf", "-box", "128"};
  auto with = [&one](const std::vector<std::string>& more) {
    std::vector<std::string> args = one;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  // Messages about usage end with see(), those about the files or the image do not. The pair
  // -lowres 2, -highres 1 is in the right order, so it passes the rule tested by -highres 40 and
  // reaches the check against the band's end of 2.64 A.
  const Refusal refusals[] = {
      // Files.
      {{"-i", "bad.mrc", "-o", "out.ctf"}, badFile},
      {{"-l", "list", "-tsv", "out.tsv"}, badFile},
      {{"-i", "m1.mrc", "-o", "out.ctf"}, "zem-ctffind: m1.mrc (256 x 256) is smaller than the 512-pixel box (-box)\n"},
      {with({"-lowres", "2", "-highres", "1"}),
       "zem-ctffind: -lowres 2 A is not above the band's end (2.64 A at 1.2 A per pixel)\n"},
      // Values out of their range.
      {with({"-kV", "-3"}), "zem-ctffind: -kV must be above 0 and at most 10000, not -3" + see()},
      {with({"-ac", "1"}), "zem-ctffind: -ac must be at least 0 and below 1, not 1" + see()},
      {with({"-threshold", "1"}), "zem-ctffind: -threshold must be above -1 and below 1, not 1" + see()},
      {{"-i", "m1.mrc", "-o", "out.ctf", "-box", "8192"}, "zem-ctffind: -box must be from 64 to 4096, not 8192" + see()},
      {{"-i", "m1.mrc", "-o", "out.ctf", "-box", "101"}, "zem-ctffind: -box must be even, not 101" + see()},
      {with({"-highres", "40"}), "zem-ctffind: -highres must be below -lowres (30 A), not 40" + see()},
      {with({"-dfmin", "6000", "-dfmax", "5000"}), "zem-ctffind: -dfmax must be above -dfmin (6000 A), not 5000" + see()},
      // Inputs and outputs that do not go together.
      {{"-o", "out.ctf"}, "zem-ctffind: give one of -i (a micrograph) and -l (a list)" + see()},
      {{"-i", "m1.mrc", "-l", "list", "-tsv", "out.tsv"},
       "zem-ctffind: give one of -i (a micrograph) and -l (a list)" + see()},
      {{"-l", "list", "-png", "out.png"},
       "zem-ctffind: -o, -png and -svg take one micrograph (-i); with -l use -ctfdir, -tsv and -json" + see()},
      {with({"-ctfdir", "fits"}), "zem-ctffind: -ctfdir applies only with -l" + see()},
  };
  for (const Refusal& f : refusals) {
    std::string shown;
    for (const std::string& a : f.args) shown += " " + a;
    // Adds the arguments to any failure message, since all cases share the same assertions.
    SCOPED_TRACE(shown);
    const RunResult r = run("zem-ctffind", f.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, f.line);
    EXPECT_EQ(r.out, "");
    // Outputs are not removed between cases, so a file written by one refusal also makes the later
    // ones fail.
    EXPECT_EQ(readFile(dir.file("out.ctf")), "");
    EXPECT_EQ(readFile(dir.file("out.tsv")), "");
    EXPECT_FALSE(leftovers(dir.path()));
  }
}

}  // namespace
