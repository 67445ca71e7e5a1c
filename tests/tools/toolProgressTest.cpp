// Progress of a long step, seen on a terminal: the tool runs on a pseudo
// terminal and its progress line counts up there; the file it writes is the
// one it writes off a terminal (where it shows nothing), bit for bit.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "mrcImage.h"
#include "run_program.h"

namespace {

using zemtest::readFile;
using zemtest::RunResult;
using zemtest::TempDir;

std::string toolPath(const std::string& name) { return std::string(ZEM_TOOLS_DIR) + "/" + name; }

// Runs `program args` in `directory` on a new pseudo terminal, typing
// `typed` there; returns what it wrote there (the typing echoed), *status
// its exit status.
std::string runOnTerminal(const std::string& program, const std::vector<std::string>& args,
                          const std::string& directory, int* status,
                          const std::string& typed = "") {
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (chdir(directory.c_str()) != 0) _exit(127);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  std::string text;
  if (pid < 0) return text;
  if (!typed.empty() && write(master, typed.data(), typed.size()) < 0) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the tool has ended and closed the terminal
    }
  }
  close(master);
  int raw = 0;
  waitpid(pid, &raw, 0);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return text;
}

// A 16 x 16 x 40 float map of smooth values with steps, so that the filter
// changes every plane.
void mapWrite(const std::string& path) {
  mrcImage m;
  std::memset(&m, 0, sizeof m);
  mrcDefaultHeaderValueSet(&m);
  m.Header.Cont.N.x = m.Header.Cont.N.y = 16;
  m.Header.Cont.N.z = 40;
  m.Header.Cont.Mode = mrcFloatImage;
  m.Header.Cont.Length.x = m.Header.Cont.Length.y = m.Header.Cont.Length.z = 1.0f;
  mrcInit(&m, nullptr);
  for (int z = 0; z < 40; ++z)
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const double v = std::sin(0.7 * x + 0.3 * y * z) + (z % 7 < 3 ? 2.0 : 0.0);
        (mrcPixelDataSet)(&m, x, y, z, v, mrcPixelRePart);
      }
  mrcFileWrite(&m, path.c_str(), "in toolProgressTest", 0);
  mrcImageFree(&m, "");
}

TEST(ToolProgress, BilateralOfAMapCountsItsSlabsOnATerminalAndKeepsTheResult) {
  TempDir dir;
  mapWrite(dir.file("map.mrc"));
  const std::vector<std::string> common = {"-i", "map.mrc", "-sigma-space", "1",
                                           "-sigma-density", "0.8"};
  std::vector<std::string> onTerminal = common, offTerminal = common;
  onTerminal.insert(onTerminal.end(), {"-o", "tty.mrc"});
  offTerminal.insert(offTerminal.end(), {"-o", "plain.mrc"});

  int status = -1;
  const std::string screen = runOnTerminal(toolPath("zem-bilateral"), onTerminal, dir.path(), &status);
  EXPECT_EQ(status, 0) << screen;
  // Sigma 1 gives a window of 6 planes (3 each way): slabs of 12 planes.
  EXPECT_NE(screen.find("\rfiltering slabs 1/4"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\rfiltering slabs 4/4"), std::string::npos) << screen;
  EXPECT_EQ(screen.back(), '\n') << screen;  // the line is ended

  const RunResult plain = zemtest::runProgram(toolPath("zem-bilateral"), offTerminal, "", dir.path());
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err, "");
  const std::string a = readFile(dir.file("tty.mrc")), b = readFile(dir.file("plain.mrc"));
  ASSERT_FALSE(a.empty());
  EXPECT_TRUE(a == b) << "the slab-wise result differs from the whole map's";
}

// A single library call counts its steps through the library's progress
// hook: the sections of a 3-D rotation, the rows of a map's spectrum.
TEST(ToolProgress, LongLibraryCallsCountTheirStepsOnATerminalAndKeepTheResult) {
  struct Case {
    std::string tool;
    std::vector<std::string> args;  // reading map.mrc, written to the output name given last
    std::string line;               // the last count shown
  };
  const std::vector<Case> cases = {
      {"zem-rotate", {"-euler", "ZOYS", "30", "20", "10", "-o"}, "\rrotating sections 40/40"},
      {"zem-spectrum", {"-o"}, "\rspectrum rows 640/640"},
  };
  TempDir dir;
  mapWrite(dir.file("map.mrc"));
  for (const Case& c : cases) {
    std::vector<std::string> onTerminal = {"-i", "map.mrc"}, offTerminal = {"-i", "map.mrc"};
    onTerminal.insert(onTerminal.end(), c.args.begin(), c.args.end());
    offTerminal.insert(offTerminal.end(), c.args.begin(), c.args.end());
    onTerminal.push_back("tty.out");
    offTerminal.push_back("plain.out");
    int status = -1;
    const std::string screen = runOnTerminal(toolPath(c.tool), onTerminal, dir.path(), &status);
    EXPECT_EQ(status, 0) << c.tool << ": " << screen;
    EXPECT_NE(screen.find(c.line), std::string::npos) << c.tool << ": " << screen;
    EXPECT_EQ(screen.back(), '\n') << c.tool << ": " << screen;

    const RunResult plain = zemtest::runProgram(toolPath(c.tool), offTerminal, "", dir.path());
    EXPECT_EQ(plain.status, 0) << c.tool << ": " << plain.err;
    EXPECT_EQ(plain.err, "") << c.tool;
    const std::string a = readFile(dir.file("tty.out")), b = readFile(dir.file("plain.out"));
    EXPECT_FALSE(a.empty()) << c.tool;
    EXPECT_TRUE(a == b) << c.tool << ": the output differs on a terminal";
  }
}

// A name asked for on a terminal is checked as on the command line: a word
// that is not one of the option's choices, or no word at all, is refused
// with the tool's own one line, and nothing is written.
TEST(ToolPrompts, AnAnswerAtThePromptIsCheckedLikeTheCommandLine) {
  struct Case {
    std::vector<std::string> args;
    std::string typed;
    std::string line;  // the refusal, as the tool writes it
  };
  const std::string see = " (see zem-stackop -h)";
  const std::vector<Case> cases = {
      {{"-i", "map.mrc", "-o", "out.mrc"},
       "average\n",
       "zem-stackop: -op must be one of mean|sum|sd|normalise|flip|shift, not 'average'" + see},
      {{"-i", "map.mrc", "-o", "out.mrc"}, "\n", "zem-stackop: option -op is required (Operation)" + see},
      {{"-i", "map.mrc", "-o", "out.mrc", "-radius", "3"},
       "mean\ny\n",
       "zem-stackop: -radius applies only with -op normalise" + see},
  };
  TempDir dir;
  mapWrite(dir.file("map.mrc"));
  for (const Case& c : cases) {
    int status = -1;
    // Under timeout: a tool that waited for more typing would never end.
    std::vector<std::string> args = {"--foreground", "20", toolPath("zem-stackop")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::string screen = runOnTerminal("/usr/bin/timeout", args, dir.path(), &status, c.typed);
    EXPECT_EQ(status, 1) << screen;
    EXPECT_NE(screen.find(c.line + "\r\n"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("No name"), std::string::npos) << screen;
    EXPECT_NE(access(dir.file("out.mrc").c_str(), F_OK), 0) << c.typed;
  }
  // Off a terminal nothing is asked: the missing name is refused at once.
  const RunResult r = zemtest::runProgram(toolPath("zem-stackop"), {"-i", "map.mrc", "-o", "out.mrc"},
                                          "mean\n", dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zem-stackop: option -op is required (Operation)" + see + "\n");
}

}  // namespace
