// The program skeleton driven as a real process: options, usage, prompts,
// file opening, the invocation log and exit statuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"

namespace {

using zemtest::readFile;
using zemtest::RunResult;
using zemtest::TempDir;
using zemtest::writeFile;

// The path is both what gets executed and the argv[0] handed to it, so the expected usage text and
// log lines repeat this exact string.
const std::string kProgram = CLI_SKELETON_PATH;

std::string usageText() {
  return "Usage: " + kProgram + "\n" +
         "Options:\n"
         "    [-i[nput]            In                  (NULL      )] :Essential :InputDataFile\n"
         "    [-o[utput]           Out                 (NULL      )] :Essential :OutputDataFile\n"
         "    [-c[onfig]           configFile          (NULL      )] :Optional  :ConfigurationFile\n"
         "    [-m[ode]             mode                (0         )] :Optional  :Mode\n"
         "----- Additional Usage -----\n";
}

// Each test gets its own fresh directory, which is also the working directory of the programs it
// starts. Relative names such as in.mrc resolve there, and nothing carries over between tests.
class Skeleton : public ::testing::Test {
 protected:
  TempDir dir;
  // Without input the program's stdin is an empty file, so an unexpected prompt meets end of input
  // at once instead of waiting.
  RunResult run(const std::vector<std::string>& args, const std::string& input = "") {
    return zemtest::runProgram(kProgram, args, input, dir.path());
  }
};

// No file called a exists, so trying to open it would add a report and break the exact match on
// stderr. A value option in last place, like -i or -m here, gives the usage with status 1, while
// -h gives the same text with 0.
TEST_F(Skeleton, EndingsWithoutOpeningFiles) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"-h"}, 0, usageText()},
      {{"-i", "a", "-h", "-o"}, 0, usageText()},  // -h ends the run before the last -o
      {{"-"}, 1, "SSWITCH Error\n"},
      {{"-input", "a"}, 1, "Not Supported Options: :-input\n" + usageText()},
      {{"-H"}, 1, "Not Supported Options: :-H\n" + usageText()},
      {{"-x", "-h"}, 1, "Not Supported Options: :-x\n" + usageText()},
      {{"-o", "out", "-i"}, 1, usageText()},
      {{"-m"}, 1, usageText()},
  };
  for (const Case& c : cases) {
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
  }
}

TEST_F(Skeleton, HtmlUsage) {
  const RunResult r = run({"-html"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "<HTML>\n<HEAD>\n<TITLE>" + kProgram + "</TITLE>\n</HEAD>\n<BODY>\n<H1>" +
                       kProgram + "</H1>\n<H2>Usage</H2>\n<PRE>\n" + usageText() +
                       "</PRE>\n</BODY>\n</HTML>\n");
}

TEST_F(Skeleton, NormalRunOpensFilesAndEmptiesOutput) {
  writeFile(dir.file("in.mrc"), "data");
  writeFile(dir.file("out.mrc"), "old contents");
  writeFile(dir.file("conf"), "");
  // Only in.mrc exists: b.mrc after the comma, the second number of -m and the trailing word rest
  // must all be accepted without an error.
  const RunResult r = run({"-i", "in.mrc,b.mrc", "-o", "out.mrc", "-c", "conf", "-m", "3,4", "rest"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Program Start\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(readFile(dir.file("out.mrc")), "");
}

TEST_F(Skeleton, LastOccurrenceWinsAndValuesMayStartWithDash) {
  writeFile(dir.file("-h"), "data");
  // The second -i takes -h as its value, so no usage appears, and missing.mrc is dropped without
  // being opened.
  const RunResult r = run({"-i", "missing.mrc", "-i", "-h", "-o", "out"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Program Start\n");
}

TEST_F(Skeleton, PromptsWithConfirmationInOrder) {
  writeFile(dir.file("in.mrc"), "data");
  // Reply n asks for In again, y accepts it, and the empty line after out.mrc also counts as yes.
  // Replies come from a file and are not echoed, so the prompts join up in stdout without line
  // breaks.
  const RunResult r = run({}, "in.mrc\nn\nin.mrc\ny\nout.mrc\n\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "In :In is in.mrc. OK? (y/n)In :In is in.mrc. OK? (y/n)"
            "Out :Out is out.mrc. OK? (y/n)");
  EXPECT_EQ(r.err, "Program Start\n");
  EXPECT_EQ(readFile(dir.file("out.mrc")), "");
}

TEST_F(Skeleton, MissingInputEndsBeforeOutputIsAskedFor) {
  RunResult r = run({}, "nope.mrc\ny\nout.mrc\ny\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "In :In is nope.mrc. OK? (y/n)");
  EXPECT_EQ(r.err, "File not Opened : nope.mrc mode r\n");

  r = run({"-i", "nope.mrc", "-o", "out.mrc"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "File not Opened : nope.mrc mode r\n");
  EXPECT_EQ(readFile(dir.file("out.mrc")), "");  // never created
}

TEST_F(Skeleton, MissingConfigurationFile) {
  writeFile(dir.file("in.mrc"), "data");
  const RunResult r = run({"-i", "in.mrc", "-o", "out.mrc", "-c", "none.conf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "File not Opened : none.conf mode r\n");
}

TEST_F(Skeleton, NoNameAtThePrompt) {
  writeFile(dir.file("in.mrc"), "data");
  // in.mrc has to exist for the third case, because In is opened before Out is prompted for.
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string err;
  } cases[] = {
      {{}, "", "No name given for In\n"},                 // input ends at once
      {{}, " , \ny\n", "No name given for In\n"},         // accepted reply with no word
      {{"-i", "in.mrc"}, "", "No name given for Out\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = run(c.args, c.input);
    EXPECT_EQ(r.status, 1) << c.input;
    EXPECT_EQ(r.err, c.err) << c.input;
  }
}

TEST_F(Skeleton, InvocationLogGainsOneLinePerRun) {
  writeFile(dir.file("in.mrc"), "data");
  run({"-h"});
  run({"-"});
  run({"-i", "in.mrc", "-o", "out.mrc"});
  // Every argument is followed by a space, hence the one before each newline, and the help and
  // error runs are logged too.
  EXPECT_EQ(readFile(dir.file(".ZemLog")), kProgram + " -h \n" + kProgram + " - \n" + kProgram +
                                               " -i in.mrc -o out.mrc \n");
}

}  // namespace
