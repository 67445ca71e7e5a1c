// Statistics and t maps of sets read from lists of files: the same bits as
// reading every file and working on the records, for any thread count, and
// exact messages for the files that cannot be used.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "imageSetFixture.h"
#include "lmrcImagesStatDataGet.h"
#include "lmrcImagesTTest.h"
#include "mrcImage.h"
#include "testImage.h"

namespace {

double wave(int k, long x, long y, long z) {
  return std::sin(0.41 * k + 0.013 * x + 1.7 * y + 2.3 * z) * (2 + k % 3) + 0.002 * x + 7.0;
}

// A set written to files (removed on scope exit): file k holds image k of
// `set`, written in the mode of that record.
class SetFiles {
 public:
  SetFiles(const std::string& tag, ImageSet& set) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    for (long k = 0; k < set.size(); ++k) {
      names_.push_back(std::string("tmp_") + info->test_suite_name() + "_" + info->name() + "_" + tag +
                       std::to_string(k) + ".mrc");
      if (mrcStatusIsError(mrcFileWrite(&set.m[static_cast<size_t>(k)], names_.back().c_str(), "test", 0)))
        ADD_FAILURE() << "cannot write " << names_.back();
    }
    for (std::string& name : names_) list_.push_back(&name[0]);
  }
  ~SetFiles() {
    for (const std::string& name : names_) std::remove(name.c_str());
  }
  SetFiles(const SetFiles&) = delete;
  SetFiles& operator=(const SetFiles&) = delete;

  char** list() { return list_.data(); }
  long size() const { return static_cast<long>(names_.size()); }
  const std::string& name(size_t k) const { return names_[k]; }

 private:
  std::vector<std::string> names_;
  std::vector<char*> list_;
};

// The set as mrcFileRead gives it back.
struct ReadBack {
  std::vector<mrcImage> m;
  explicit ReadBack(SetFiles& files) : m(static_cast<size_t>(files.size())) {
    for (size_t k = 0; k < m.size(); ++k) {
      std::memset(&m[k], 0, sizeof m[k]);
      EXPECT_FALSE(mrcStatusIsError(mrcFileRead(&m[k], files.list()[k], "test", 0)));
    }
  }
  ~ReadBack() {
    for (mrcImage& r : m) mrcImageRelease(&r);
  }
};

lmrcImagesStatDataGetInfo everything() {
  lmrcImagesStatDataGetInfo s;
  std::memset(&s, 0, sizeof s);
  s.flagAvg = s.flagSQRAvg = s.flagVar = s.flagSD = s.flagSN = s.flagSE = s.flagt = 1;
  return s;
}

std::vector<std::string> bytesOf(lmrcImagesStatDataGetInfo* s) {
  std::vector<std::string> out;
  for (mrcImage* m : {&s->Avg, &s->SQRAvg, &s->Var, &s->SD, &s->SN, &s->SE, &s->t}) {
    out.push_back(pixelBytes(*m));
    mrcImageFree(m, "");
  }
  return out;
}

// Sets of every kind the statistics take: lines longer than one piece of
// work, 3-D, integer and double modes, and modes that change within a set
// (so the one buffer has to grow, and shrink back to a smaller image).
TEST(ImageSetFiles, SameBitsAsReadingEveryFileFirst) {
  struct Case {
    const char* name;
    std::vector<long> modes;  // mode of each image
    int nx, ny, nz;
  };
  const std::vector<Case> cases = {
      {"float lines of 1500", {2, 2, 2, 2}, 1500, 3, 2},
      {"short", {1, 1, 1}, 17, 5, 3},
      {"modes change", {1, 2, 102, 0, 2}, 40, 6, 1},
  };
  for (const Case& c : cases) {
    ImageSet one(static_cast<int>(c.modes.size()), c.nx, c.ny, c.nz, c.modes[0], wave);
    for (size_t k = 1; k < c.modes.size(); ++k) {
      ImageSet other(static_cast<int>(c.modes.size()), c.nx, c.ny, c.nz, c.modes[k], wave);
      std::swap(one.m[k], other.m[k]);
    }
    SetFiles files("set", one);
    ReadBack records(files);
    lmrcImagesStatDataGetInfo fromRecords = everything();
    lmrcImagesStatDataGet(&fromRecords, records.m.data(), files.size(), 0);
    const std::vector<std::string> expected = bytesOf(&fromRecords);
    for (int threads : {1, 2}) {
      lmrcImagesStatDataGetInfo fromFiles = everything();
      withThreads(threads, [&] { lmrcImagesStatDataGetFromFiles(&fromFiles, files.list(), files.size(), 0); });
      EXPECT_EQ(files.size(), fromFiles.numImage) << c.name;
      EXPECT_EQ(records.m[0].Header.Cont.Mode == 102 ? 102 : 2, fromFiles.Avg.Header.Cont.Mode) << c.name;
      EXPECT_TRUE(expected == bytesOf(&fromFiles)) << c.name << ", " << threads << " thread(s)";
    }
  }
}

TEST(ImageSetFiles, TTestMapsAreThoseOfTheRecords) {
  ImageSet first(5, 1100, 4, 1, mrcFloatImage, wave);
  ImageSet second(4, 1100, 4, 1, mrcFloatImage, [](int k, long x, long y, long z) {
    return wave(k + 7, x, y, z) + 0.3;
  });
  SetFiles files1("a", first), files2("b", second);
  for (long mode : {0L, 1L}) {
    TestImage prob, t;
    lmrcImagesTTest(prob, t, first.data(), first.size(), second.data(), second.size(), mode);
    for (int threads : {1, 2}) {
      TestImage fileProb, fileT;
      withThreads(threads, [&] {
        lmrcImagesTTestFromFiles(fileProb, fileT, files1.list(), files1.size(), files2.list(), files2.size(),
                                 mode);
      });
      EXPECT_TRUE(pixelBytes(prob.m) == pixelBytes(fileProb.m)) << "mode " << mode << ", " << threads;
      EXPECT_TRUE(pixelBytes(t.m) == pixelBytes(fileT.m)) << "mode " << mode << ", " << threads;
    }
  }
}

// ---- Files that cannot be used -------------------------------------------------------

void statsOfFiles(std::vector<char*> names) {
  lmrcImagesStatDataGetInfo info;
  std::memset(&info, 0, sizeof info);
  info.flagAvg = 1;
  lmrcImagesStatDataGetFromFiles(&info, names.data(), static_cast<long>(names.size()), 0);
}

TEST(ImageSetFiles, FilesThatCannotBeUsedEndWithTheirMessage) {
  useThreadsafeDeathTests();
  ImageSet floats(2, 6, 5, 1, mrcFloatImage, wave), wider(1, 7, 5, 1, mrcFloatImage, wave),
      complexes(1, 6, 5, 1, mrcComplexFloatFT, wave);
  SetFiles good("good", floats), wide("wide", wider), complex("complex", complexes);
  // A copy of the first file cut inside its pixels.
  std::string cut = "tmp_ImageSetFiles_cut.mrc";
  {
    std::ifstream in(good.name(0), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(cut, std::ios::binary).write(bytes.data(), 1024 + 50);
  }
  char missing[] = "tmp_ImageSetFiles_missing.mrc";
  char* g0 = good.list()[0];
  char* g1 = good.list()[1];
  const std::string where = "lmrcImagesStatDataGetFromFiles";
  struct Case {
    const char* name;
    std::vector<char*> names;
    std::string endsWith;
  };
  const std::vector<Case> cases = {
      {"one file", {g0}, "Image number is too small in " + where + " : 1 (at least 2)\n"},
      {"no file", {}, "Image number is too small in " + where + " : 0 (at least 2)\n"},
      {"missing file", {g0, g1, missing}, "File not read in " + where + " : image 2, " + missing + "\n"},
      {"pixels cut short", {g0, &cut[0]},
       "File not read in " + where + " : image 1, " + cut + "\n"},
      {"no file name", {g0, nullptr}, "File not read in " + where + " : image 1 has no file name\n"},
      {"complex mode", {g0, complex.list()[0]}, "Not supported in " + where + " : mode 4 of image 1\n"},
      {"sizes differ", {g0, g1, wide.list()[0]},
       "Image size is different in " + where + " : image 2 is 7x5x1, image 0 is 6x5x1\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(statsOfFiles(c.names), ::testing::ExitedWithCode(1), ::testing::EndsWith(c.endsWith))
        << c.name;
  }
  // Nothing of a set is opened before its count is checked: no report of
  // the missing file comes before the message.
  EXPECT_EXIT(statsOfFiles({missing}), ::testing::ExitedWithCode(1),
              exactly("Image number is too small in " + where + " : 1 (at least 2)\n"));
  std::remove(cut.c_str());
}

TEST(ImageSetFiles, TTestChecksTheCountsBeforeAnyFile) {
  useThreadsafeDeathTests();
  char missing[] = "tmp_ImageSetFiles_missing.mrc";
  char* names[] = {missing, missing, missing};
  TestImage prob, t;
  EXPECT_EXIT(lmrcImagesTTestFromFiles(prob, t, names, 3, names, 1, 0), ::testing::ExitedWithCode(1),
              exactly("Image Number is too small\n"));
}

}  // namespace
