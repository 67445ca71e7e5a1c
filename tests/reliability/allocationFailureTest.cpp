// Exhausted memory at every allocation of a file read and of one operation
// of each family: the allocation hook (zemInternal.h) refuses the Nth
// request of memoryAllocate or of the pixel allocation, for every N the
// operation makes. Each refusal must end the process with status 1 and the
// allocation report, never a crash or a sanitizer report; one past the last
// request the operation completes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "testImage.h"
#include "zem.h"

namespace {
long gRequests = 0;  // requests seen since the last reset
long gFailAt = 0;    // the request to refuse (from 1), 0 for none
}  // namespace

// Each call counts as a request even when none is to be refused, so a run with gFailAt at 0
// measures how many there are. Exactly one is refused: with gFailAt 3 the third call returns 1 and
// the fourth returns 0 again. gRequests has to be reset before each measured run. The C linkage
// lets the library find the function by its plain name.
extern "C" int zemTestAllocationFails(size_t) {
  ++gRequests;
  return gFailAt != 0 && gRequests == gFailAt;
}

namespace {

// Input files in the test's working directory, one set per case (the
// death tests' children write the same bytes again).
std::string scratch(const char* name) { return std::string("allocationFailure-") + name; }

void fillRamp(TestImage& img) {
  img.fillWith([](long x, long y, long z) { return 1.0 + x + 3.0 * y + 7.0 * z; });
}

// Creating and writing the image may itself make requests, so callers keep the returned name in a
// static and write only once per process.
std::string writtenImage(const char* name, int nx, int ny, long mode) {
  TestImage img(nx, ny, 1, mode);
  fillRamp(img);
  std::string file = scratch(name);
  EXPECT_EQ(mrcFileWrite(img, file.c_str(), "in test", 0), 0);
  return file;
}

// Tailer and SymmetryOperator are freed apart from the pixels. The record must have been zeroed
// before the read, so that a pointer the read left unset is null and free ignores it.
void releaseRecord(mrcImage& m) {
  mrcImageFree(&m, "in test");
  std::free(m.Tailer);
  std::free(m.SymmetryOperator);
}

// The temporary file disappears at fclose, which is up to the caller. Rewinding puts the reader at
// the start of the text.
FILE* textStream(const std::string& text) {
  FILE* f = std::tmpfile();
  std::fputs(text.c_str(), f);
  std::rewind(f);
  return f;
}

// run must be repeatable and, after its first call, make the same number of requests each time,
// since the tests measure one run and then refuse by position in later ones.
struct Case {
  const char* name;
  std::function<void()> run;
};

// The position in this list is the test parameter. The names become part of the test names and so
// must consist of letters, digits or underscores.
std::vector<Case> cases() {
  std::vector<Case> c;
  c.push_back({"mrcFileRead", [] {
                 // A static in the lambda is initialized on the first run only, so writing the
                 // file adds nothing to the count of later runs.
                 static const std::string file = writtenImage("read.mrc", 5, 4, mrcFloatImage);
                 mrcImage m;
                 std::memset(&m, 0, sizeof m);
                 mrcFileRead(&m, file.c_str(), "in test", 0);
                 releaseRecord(m);
               }});
  c.push_back({"mrcFileReadMRC2014", [] {
                 static const std::string file = [] {
                   TestImage img(4, 3, 2, mrcShortImage);
                   fillRamp(img);
                   std::string f = scratch("read2014.mrc");
                   mrcFileWriteMRC2014(img, f.c_str(), "in test", 0);
                   return f;
                 }();
                 mrcImage m;
                 std::memset(&m, 0, sizeof m);
                 mrcFileReadMRC2014(&m, file.c_str(), "in test", 0);
                 releaseRecord(m);
               }});
  c.push_back({"ctfInfoRead", [] {
                 // The second MET-nR changes the size from 2 to 3 after two table rows have been
                 // given.
                 FILE* f = textStream("kV 200\nCs 2\nflagMolecEnvTable 2\nMET-nR 2\n"
                                      "MET-Table 0 1\nMET-Table 0.1 0.5\nMET-nR 3\n");
                 ctfInfo ctf;
                 std::memset(&ctf, 0, sizeof ctf);
                 ctfInfoRead(f, &ctf, "", 0);
                 std::fclose(f);
                 std::free(ctf.MolecEnvTable.R);
                 std::free(ctf.MolecEnvTable.Envelope);
                 std::free(ctf.MolecEnvTable.filename);
               }});
  c.push_back({"angleList", [] {
                 static std::string a = writtenImage("p1.mrc", 4, 4, mrcFloatImage);
                 static std::string b = writtenImage("p2.mrc", 3, 2, mrcShortImage);
                 char* names[2] = {a.data(), b.data()};
                 FILE* f = textStream("p1 YOYS 10 20 30\np2 YOYS 1 2 3\n");
                 mrcImage out;
                 std::memset(&out, 0, sizeof out);
                 lmrcImageFileListAndEulerAngleDataRead(&out, names, 2, f, 0);
                 std::fclose(f);
                 releaseRecord(out);
               }});
  c.push_back({"smallMaps", [] {
                 static std::string a = writtenImage("map.mrc", 6, 6, mrcFloatImage);
                 FILE* f = textStream(a + "\n" + a + "\n");
                 mrcImage out;
                 std::memset(&out, 0, sizeof out);
                 lFETsmallMapSetCreate_forSimultaneousMinimization({f, &out, 90, 90, 0}, 0);
                 std::fclose(f);
                 releaseRecord(out);
               }});
  c.push_back({"rotation", [] {
                 TestImage in(6, 5, 1, mrcFloatImage), out;
                 fillRamp(in);
                 lmrcImageRotation2D(out, in, 0.3, mrcPixelHowLinear);
               }});
  c.push_back({"bilateral", [] {
                 TestImage in(6, 5, 1, mrcFloatImage), out;
                 fillRamp(in);
                 lmrcImageBilateralFilterInfo info;
                 std::memset(&info, 0, sizeof info);
                 info.flagKernelSize = 1;
                 info.KernelSize = {3, 3, 1};
                 info.SigmaSpace = {1.0f, 1.0f, 1.0f};
                 info.SigmaDensity = 2.0f;
                 lmrcImageBilateralFilter(out, in, info);
               }});
  c.push_back({"fft", [] {
                 TestImage in(8, 6, 1, mrcFloatImage), out;
                 fillRamp(in);
                 lmrcImageFFT(out, in, 0);
               }});
  c.push_back({"sinogram", [] {
                 TestImage in(5, 5, 1, mrcFloatImage), out;
                 fillRamp(in);
                 lmrcImageSinogramCreate0(out, in, 1.0471975511965976, 0);  // 60 degrees
               }});
  c.push_back({"statistics", [] {
                 TestImage a(4, 3, 1, mrcFloatImage), b(4, 3, 1, mrcFloatImage);
                 fillRamp(a);
                 b.fill(2.0);
                 // These are shallow copies: the pixels still belong to a and b, so set itself is
                 // not freed.
                 mrcImage set[2] = {*a.get(), *b.get()};
                 lmrcImagesStatDataGetInfo info;
                 std::memset(&info, 0, sizeof info);
                 info.flagAvg = info.flagVar = info.flagSD = 1;
                 lmrcImagesStatDataGet(&info, set, 2, 0);
                 mrcImageFree(&info.Avg, "in test");
                 mrcImageFree(&info.SQRAvg, "in test");
                 mrcImageFree(&info.Var, "in test");
                 mrcImageFree(&info.SD, "in test");
               }});
  return c;
}

class AllocationFailure : public ::testing::TestWithParam<size_t> {};

TEST_P(AllocationFailure, EveryRequestRefusedEndsWithTheReport) {
  // In this style the child starts the program afresh and repeats this test body up to the death
  // statement, rather than continuing as a fork of a process that may already have worker threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Copied, because the vector returned by cases() is gone after this statement.
  const Case c = cases()[GetParam()];
  SCOPED_TRACE(c.name);
  // The requests of one complete run (after a first one that writes the
  // case's input files).
  gFailAt = 0;
  c.run();
  gRequests = 0;
  c.run();
  const long requests = gRequests;
  // With no requests the loop below would be empty and nothing would be refused.
  EXPECT_GT(requests, 0) << "no request went through the hook";
  for (long n = 1; n <= requests; ++n) {
    SCOPED_TRACE("request " + std::to_string(n) + " of " + std::to_string(requests));
    // The counters are set in the child, so the parent's stay as they were. A run that survives
    // the refusal exits with 0 and fails the expected status.
    EXPECT_EXIT(
        {
          gRequests = 0;
          gFailAt = n;
          c.run();
          std::fprintf(stderr, "completed\n");
          std::exit(0);
        },
        ::testing::ExitedWithCode(1), "Memory ?Not ?Allocated");
  }
  // One past the last request: nothing is refused and the run completes.
  gRequests = 0;
  gFailAt = requests + 1;
  c.run();
  // An equal count shows that the numbering is repeatable, which the loop above depends on.
  EXPECT_EQ(gRequests, requests);
  gFailAt = 0;
}

std::vector<Case> parallelCases() {
  std::vector<Case> c;
  for (const Case& k : cases()) {
    const std::string name = k.name;
    // Selection is by name, so renaming one of these entries in cases() would silently drop it
    // here.
    if (name == "rotation" || name == "bilateral" || name == "fft" || name == "sinogram") c.push_back(k);
  }
  c.push_back({"convolution", [] {
                 TestImage in(40, 30, 2, mrcFloatImage), kernel(5, 5, 3, mrcFloatImage), out;
                 fillRamp(in);
                 kernel.fill(0.5);
                 lmrcImageConvolution(out, in, kernel);
               }});
  // Both operations belong to one run, so the refusals go through the binning first and then the
  // section statistics.
  c.push_back({"binning and section statistics", [] {
                 TestImage in(40, 30, 3, mrcFloatImage), binned, deviation;
                 fillRamp(in);
                 lmrcImageBin(binned, in, 2, 0);
                 lmrcImageSectionStatistics(deviation, in, lmrcImageSectionStdDev, 0);
               }});
  c.push_back({"CTF observation", [] {
                 TestImage in(16, 12, 1, mrcFloatImage), out;
                 fillRamp(in);
                 ctfInfo ctf;
                 std::memset(&ctf, 0, sizeof ctf);
                 ctf.kV = 300.0f;
                 ctf.defocus = 20000.0f;
                 ctf.flagAstigmatism = 1;
                 lmrcImageCTFObservation(out, in, &ctf, 0);
               }});
  return c;
}

// Leaves the library by unwinding instead of ending the process. The exception keeps its own copy
// of the message.
[[noreturn]] void throwingHandler(const char* message) { throw std::runtime_error(message); }

// Refusals happen in this one process, which has to go on working after each of them. An exception
// may not leave an OpenMP parallel region, so a refusal inside one arrives in the catch below only
// if the library hands it over to the calling thread.
TEST(AllocationFailureWithHandler, EveryRefusalOfAParallelOperationReachesTheHandler) {
  const int threadsBefore = zemThreads();
  zemSetThreads(2);
  const zemFatalHandler before = zemSetFatalHandler(throwingHandler);
  for (const Case& c : parallelCases()) {
    SCOPED_TRACE(c.name);
    gFailAt = 0;
    c.run();
    gRequests = 0;
    c.run();
    const long requests = gRequests;
    EXPECT_GT(requests, 0);
    for (long n = 1; n <= requests; ++n) {
      SCOPED_TRACE("request " + std::to_string(n) + " of " + std::to_string(requests));
      gRequests = 0;
      gFailAt = n;
      try {
        c.run();
        ADD_FAILURE() << "the refusal did not reach the handler";
      } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Allocated"), std::string::npos) << e.what();
      }
    }
    gFailAt = 0;
  }
  zemSetFatalHandler(before);
  zemSetThreads(threadsBefore);
}

// The range is half open and gives 0 to 9 for the ten cases. A further case is not tested until
// the upper bound is raised.
INSTANTIATE_TEST_SUITE_P(Families, AllocationFailure, ::testing::Range<size_t>(0, 10),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(cases()[info.param].name);
                         });

}  // namespace
