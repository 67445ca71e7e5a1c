// Tools under faults made by a preloaded shim (faultShim.c): a disk that
// fills up while an output is written, and an input replaced by another
// file right after the tool first opened it.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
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

std::string toolPath(const std::string& name) { return std::string(ZEM_TOOLS_DIR) + "/" + name; }

// An n x n float image of the values x + 2y + offset, and a scatter that
// keeps its picture from compressing to almost nothing when `rough`.
void imageWrite(const std::string& path, int n, double offset, bool rough = false) {
  mrcImage m;
  std::memset(&m, 0, sizeof m);
  mrcDefaultHeaderValueSet(&m);
  m.Header.Cont.N.x = m.Header.Cont.N.y = n;
  m.Header.Cont.N.z = 1;
  m.Header.Cont.Mode = mrcFloatImage;
  m.Header.Cont.Length.x = m.Header.Cont.Length.y = m.Header.Cont.Length.z = 1.0f;
  mrcInit(&m, nullptr);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) (mrcPixelDataSet)(&m, x, y, 0, x + 2.0 * y + offset + (rough ? (x * 7919 + y * 104729) % 251 : 0),
                        mrcPixelRePart);
  mrcFileWrite(&m, path.c_str(), "in toolFaultTest", 0);
  mrcImageFree(&m, "");
}

// Runs a tool with the shim preloaded and the given variables set.
RunResult runWithShim(const std::string& tool, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& variables,
                      const std::string& directory) {
  std::vector<std::string> command = {"-i", "LD_PRELOAD=" + std::string(ZEM_FAULT_SHIM),
                                      "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
  for (const auto& v : variables) command.push_back(v.first + "=" + v.second);
  command.push_back(toolPath(tool));
  command.insert(command.end(), args.begin(), args.end());
  return zemtest::runProgram("/usr/bin/env", command, "", directory);
}

// The names in a folder other than ".", ".." and the invocation log.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != ".." && name != ".ZemLog") names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

struct FullDisk {
  std::string tool;
  std::vector<std::string> args;  // reading in.mrc, writing `output`
  std::string output;
};

void PrintTo(const FullDisk& c, std::ostream* os) {
  *os << c.tool;
  for (const std::string& a : c.args) *os << " '" << a << "'";
}

class FullDisks : public ::testing::TestWithParam<FullDisk> {};

// The disk fills after 300 bytes (the invocation log's line among them): one line naming the output
// and the cause, exit 1, the old output as it was and no temporary left.
TEST_P(FullDisks, NameTheFileAndTheCauseAndKeepTheOldOutput) {
  const FullDisk& c = GetParam();
  TempDir dir;
  const std::string in = dir.file("in"), out = dir.file("out");
  ASSERT_EQ(mkdir(in.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
  imageWrite(in + "/in.mrc", 64, 0.0, true);
  writeFile(out + "/" + c.output, "old output");
  std::vector<std::string> args = c.args;
  for (std::string& a : args) {
    if (a == "in.mrc") a = "../in/in.mrc";
  }
  const RunResult r =
      runWithShim(c.tool, args, {{"ZEM_SHIM_FULL_DIR", out}, {"ZEM_SHIM_FULL_AFTER", "300"}}, out);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_NE(r.err.find(c.tool + ": "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(c.output), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(out + "/" + c.output), "old output");
  EXPECT_EQ(namesIn(out), std::vector<std::string>{c.output});
}

INSTANTIATE_TEST_SUITE_P(
    WritingTools, FullDisks,
    ::testing::Values(
        FullDisk{"zem-convert", {"-i", "in.mrc", "-o", "o.mrc"}, "o.mrc"},
        FullDisk{"zem-convert", {"-i", "in.mrc", "-o", "o.mrc", "-f", "zem"}, "o.mrc"},
        FullDisk{"zem-rotate", {"-i", "in.mrc", "-o", "r.mrc", "-angle", "30"}, "r.mrc"},
        FullDisk{"zem-rotate", {"-i", "in.mrc", "-o", "r.mrc", "-angle", "30", "-f", "zem"},
                 "r.mrc"},
        FullDisk{"zem-png", {"-i", "in.mrc", "-o", "p.png"}, "p.png"}));

// An input replaced right after the tool first opened it: everything the
// tool reads comes from the file it opened, never from the newcomer.
TEST(ToolInputs, AFileReplacedAfterTheFirstOpenIsNotMixedIn) {
  struct Case {
    std::string tool;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"zem-convert", {"-i", "a.mrc", "-o", "o.mrc", "-f", "zem"}},
      {"zem-section", {"-i", "a.mrc", "-o", "o.mrc", "-f", "zem"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    imageWrite(dir.file("a.mrc"), 8, 0.0);
    imageWrite(dir.file("b.mrc"), 16, 100.0);
    const std::string original = readFile(dir.file("a.mrc"));
    const RunResult r = runWithShim(
        c.tool, c.args, {{"ZEM_SHIM_SWAP", "a.mrc"}, {"ZEM_SHIM_SWAP_WITH", "b.mrc"}}, dir.path());
    ASSERT_EQ(r.status, 0) << c.tool << ": " << r.err;
    // The swap took place, and the output is the first file's image.
    EXPECT_NE(access(dir.file("b.mrc").c_str(), F_OK), 0) << c.tool;
    mrcImage o;
    std::memset(&o, 0, sizeof o);
    ASSERT_FALSE(mrcStatusIsError(mrcFileRead(&o, dir.file("o.mrc").c_str(), "in toolFaultTest", 0)))
        << c.tool;
    EXPECT_EQ(o.Header.Cont.N.x, 8) << c.tool;
    EXPECT_EQ(o.Header.Cont.N.y, 8) << c.tool;
    double value = 0.0;
    mrcPixelDataGet(&o, 7, 7, 0, &value, mrcPixelRePart, mrcPixelHowNearest);
    EXPECT_EQ(value, 21.0) << c.tool;
    mrcImageFree(&o, "");
  }
}

}  // namespace
