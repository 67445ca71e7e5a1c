// Stacks of projections with Euler angles: the stack's header, planes and
// placement, the angle list's words and separators, its rewinding, the
// tailers, and the refusals of short lists and non-positive counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "listFiles.h"
#include "lmrcImageFileListAndEulerAngleDataRead.h"
#include "mrcImage.h"
#include "testImage.h"

namespace {

::testing::Matcher<const std::string&> exactly(const std::string& text) {
  // A matcher built from a string value asks for equality, whereas a bare string given to
  // EXPECT_EXIT is searched for as a regular expression. So stray output before or after the
  // message fails the test too.
  return ::testing::Matcher<const std::string&>(text);
}

// The returned pointers point into the strings of `names`, so `names` must outlive the list and
// stay unchanged while it is in use. The parameter is not const because the reader takes plain
// char pointers.
std::vector<char*> namesOf(std::vector<std::string>& names) {
  std::vector<char*> list;
  for (std::string& n : names) list.push_back(n.data());
  return list;
}

TEST(AngleList, ThreeImagesMakeAStackWithOneTailerEach) {
  ListFiles files;
  const int modes[3] = {mrcShortImage, mrcFloatImage, mrcCharImage};
  const float lengths[3] = {2.0f, 1.5f, 3.0f};
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    TestImage img(64, 64, 1, modes[i]);
    // The largest value is 63 + 2 * 63 + 10 * 2 = 209, so the modulus does not act at this size;
    // the term 10 * i tells the planes apart.
    img.fillWith([i](long x, long y, long) { return (x + 2 * y + 10 * i) % 250; });
    // The x lengths run 2, 1.5, 3 and the y lengths 3, 1.5, 2. The expected 1.5 is thus the
    // smallest on both axes and comes from neither the first nor the last image, and the 9 must
    // not reach the stack, whose z length is 1.
    img->Header.Cont.Length = {lengths[i], lengths[2 - i], 9.0f};
    names.push_back(files.image("p" + std::to_string(i), img));
  }
  // The lines mix blanks, commas and a tab as separators. The first words differ from the image
  // names, so images and lines pair by position, and ZXZEXTRA must be cut to its first four
  // letters.
  FILE* angles = files.text(
      "first YOYS 10 20 30\n"
      "second,ZXZEXTRA,1.5,-2,3\n"
      "third , YOYS ,\t-90,  0 ,180\n"
      "fourth not read at all\n");
  std::vector<char*> list = namesOf(names);
  TestImage stack;  // released with its tailers
  lmrcImageFileListAndEulerAngleDataRead(stack, list.data(), 3, angles, 0);

  ASSERT_EQ(stack.n().x, 64);
  ASSERT_EQ(stack.n().y, 64);
  ASSERT_EQ(stack.n().z, 3);
  EXPECT_EQ(stack->Header.Cont.Mode, 6);
  EXPECT_EQ(stack->Header.Cont.Length.x, 1.5f);
  EXPECT_EQ(stack->Header.Cont.Length.y, 1.5f);
  EXPECT_EQ(stack->Header.Cont.Length.z, 1.0f);
  for (long z = 0; z < 3; ++z)
    for (long y = 0; y < 64; ++y)
      for (long x = 0; x < 64; ++x)
        ASSERT_EQ(stack.get(x, y, z), (x + 2 * y + 10 * z) % 250) << x << "," << y << "," << z;

  ASSERT_EQ(stack->numTailer, 3);
  const char* conventions[3] = {"YOYS", "ZXZE", "YOYS"};
  // The list gives degrees and the tailers hold radians: 10 becomes 10 * pi / 180 = 0.1745329.
  const float rot[3][3] = {{0.1745329f, 0.3490659f, 0.5235988f},
                           {0.0261799f, -0.0349066f, 0.0523599f},
                           {-1.5707963f, 0.0f, 3.1415927f}};
  for (int i = 0; i < 3; ++i) {
    const _mrcImageTailer& t = stack->Tailer[i].Cont;
    EXPECT_EQ(std::memcmp(t.EulerAngleMode, conventions[i], 4), 0) << i;
    EXPECT_NEAR(t.Rot1, rot[i][0], 1e-6) << i;
    EXPECT_NEAR(t.Rot2, rot[i][1], 1e-6) << i;
    EXPECT_NEAR(t.Rot3, rot[i][2], 1e-6) << i;
    EXPECT_EQ(t.Mode, 0);
    EXPECT_EQ(t.Mirror, 0);
    EXPECT_EQ(std::memcmp(t.Code, "\0\0\0\0", 4), 0);
    // The struct fills just the front of a tailer record; the rest, up to MRC_TAILER_BYTES, must
    // be zero.
    for (size_t b = sizeof(_mrcImageTailer); b < MRC_TAILER_BYTES; ++b)
      ASSERT_EQ(stack->Tailer[i].All[b], 0) << "tailer " << i << " byte " << b;
  }
  // Exact equality holds only if the product is formed in double and rounded to float once.
  EXPECT_EQ(stack->Tailer[0].Cont.Rot1, static_cast<float>(10 * 0.017453292519943295));

  // The list is left after line 3.
  char line[ZEM_LINE_MAX];
  ASSERT_NE(stringGetFromFile(line, "", angles, stdout, 3), nullptr);
  EXPECT_STREQ(line, "fourth not read at all");
}

TEST(AngleList, ListIsReadFromItsStartWhereverTheStreamStands) {
  ListFiles files;
  TestImage img(2, 2, 1, mrcFloatImage);
  std::vector<std::string> names = {files.image("p", img)};
  FILE* angles = files.text("p YOYS 10 20 30\nq ZXYZ 40 50 60\n");
  // After this rewind and one line read, the stream stands at the line of q. Reading on from there
  // would give ZXYZ and 60 degrees instead of YOYS and 30 degrees, which is 0.5235988.
  std::fseek(angles, 0, SEEK_SET);
  char line[ZEM_LINE_MAX];
  stringGetFromFile(line, "", angles, stdout, 3);  // the caller has read a line already
  std::vector<char*> list = namesOf(names);
  TestImage stack;  // released with its tailers
  lmrcImageFileListAndEulerAngleDataRead(stack, list.data(), 1, angles, 0);
  EXPECT_EQ(std::memcmp(stack->Tailer[0].Cont.EulerAngleMode, "YOYS", 4), 0);
  EXPECT_NEAR(stack->Tailer[0].Cont.Rot3, 0.5235988, 1e-6);
}

// Images of different sizes are each centred in the largest size; a
// remainder of one pixel puts the image nearer the origin.
TEST(AngleList, ImagesOfMixedSizesAreCentredInTheLargest) {
  ListFiles files;
  // The margins cover the odd, even and zero cases: small leaves 5 - 2 = 3 and 4 - 1 = 3, tall
  // leaves 5 - 3 = 2 and 4 - 4 = 0.
  TestImage large(5, 4, 1, mrcFloatImage), small(2, 1, 1, mrcFloatImage), tall(3, 4, 1, mrcFloatImage);
  large.fill(1);
  small.fillWith([](long x, long, long) { return 20 + x; });
  tall.fillWith([](long x, long y, long) { return 30 + x + 10 * y; });
  std::vector<std::string> names = {files.image("large", large), files.image("small", small),
                                    files.image("tall", tall)};
  // Only placement is checked here, so short words and zero angles are enough to make up the five
  // words of a line.
  FILE* angles = files.text("a A 0 0 0\nb B 0 0 0\nc C 0 0 0\n");
  std::vector<char*> list = namesOf(names);
  TestImage stack;  // released with its tailers
  lmrcImageFileListAndEulerAngleDataRead(stack, list.data(), 3, angles, 0);
  ASSERT_EQ(stack.n().x, 5);
  ASSERT_EQ(stack.n().y, 4);
  for (long y = 0; y < 4; ++y)
    for (long x = 0; x < 5; ++x) {
      EXPECT_EQ(stack.get(x, y, 0), 1);
      // small from (1, 1): floor(3 / 2), floor(3 / 2); tall from (1, 0).
      EXPECT_EQ(stack.get(x, y, 1), (y == 1 && x >= 1 && x < 3) ? 20 + (x - 1) : 0) << x << "," << y;
      EXPECT_EQ(stack.get(x, y, 2), (x >= 1 && x < 4) ? 30 + (x - 1) + 10 * y : 0) << x << "," << y;
    }
}

TEST(AngleListDeathTest, ListsThatCannotServeEveryImageAreRefusedFirst) {
  ListFiles files;
  // The images are never read: a missing file would be reported first.
  std::vector<std::string> names = {"/nonexistent/a.mrc", "/nonexistent/b.mrc", "/nonexistent/c.mrc"};
  std::vector<char*> list = namesOf(names);
  // In the last case "b,YOYS,,1 2" must count as four words: neighbouring commas act as one
  // separator, since an empty word between them would make five and let the line pass.
  struct Case {
    const char* text;
    int number;
    std::string message;
  } cases[] = {
      {"a YOYS 1 2 3\n", 0,
       "Not supported number of images in lmrcImageFileListAndEulerAngleDataRead: 0\n"},
      {"a YOYS 1 2 3\n", -2,
       "Not supported number of images in lmrcImageFileListAndEulerAngleDataRead: -2\n"},
      {"a YOYS 1 2 3\nb YOYS 1 2 3\n", 3,
       "Angle list ends before line 3 of 3 in lmrcImageFileListAndEulerAngleDataRead\n"},
      {"", 1, "Angle list ends before line 1 of 1 in lmrcImageFileListAndEulerAngleDataRead\n"},
      {"a YOYS 1 2 3\nb,YOYS,,1 2\nc YOYS 1 2 3\n", 3,
       "Angle list line 2 has fewer than five words in lmrcImageFileListAndEulerAngleDataRead: "
       "b,YOYS,,1 2\n"},
  };
  for (const Case& c : cases) {
    FILE* angles = files.text(c.text);
    // The statement runs in a child process, so its exit with code 1 leaves this loop running for
    // the next case.
    EXPECT_EXIT(
        {
          TestImage stack;  // released with its tailers
          lmrcImageFileListAndEulerAngleDataRead(stack, list.data(), c.number, angles, 0);
        },
        ::testing::ExitedWithCode(1), exactly(c.message))
        << c.text;
  }
}

}  // namespace
