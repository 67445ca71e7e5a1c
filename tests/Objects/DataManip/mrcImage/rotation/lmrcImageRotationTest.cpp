// Image rotation: the sense and centre of a turn, inverse turns, range test
// and periodic reads, planes beyond z = 0, the 3-D selectors of mode2, the
// Euler-angle forms, equality with the pixel services' definition for every
// mode and method (within a stated bound where float images are summed in
// single precision), the same bytes from every vector form, and
// bit-identical results for any number of threads.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <tuple>

#include "lmrcImageRotation.h"
#include "matrix3D.h"
#include "mrcImage.h"
#include "testImage.h"

namespace {

using Image = TestImage;

constexpr double kPi = 3.14159265358979323846;
const double kDegree = kPi / 180.0;

// The sizes are compared first, so memcmp stays within both buffers. The comparison is by bytes:
// 0.0 and -0.0 count as different although == calls them equal, and the headers are not looked at.
bool samePixels(const mrcImage* a, const mrcImage* b) {
  return a->BytePerImage == b->BytePerImage &&
         std::memcmp(a->Image, b->Image, static_cast<size_t>(a->BytePerImage)) == 0;
}

// A smooth blob with some structure, about 1 at its peak.
double blob(double x, double y, double z, double cx, double cy, double cz) {
  // The second bump, 5 pixels towards +x, breaks the half-turn symmetry that the main blob has
  // alone, so a wrong angle or sense changes the values. At the centre the sum is 1 + 0.3 *
  // exp(-25 / 8), about 1.013.
  const double dx = x - cx, dy = y - cy, dz = z - cz;
  return std::exp(-(dx * dx + 2 * dy * dy + 0.5 * dz * dz) / 40.0) + 0.3 * std::exp(-((dx - 5) * (dx - 5) + dy * dy) / 8.0);
}

// ---- The definition through the pixel services, written as it reads -------------

void referenceRotation2D(mrcImage* dst, mrcImage* src, double angle, mrcPixelDataHowToGet mode,
                         bool rangeTest) {
  // The header must be in place before mrcInit, which makes the pixel buffer for the size and mode
  // found there.
  std::memcpy(&dst->Header, &src->Header, sizeof(mrcImageHeader));
  mrcInit(dst, nullptr);
  const double c = std::cos(angle), s = std::sin(angle);
  for (float x = 0; x < dst->Header.Cont.N.x; x += 1.0f) {
    for (float y = 0; y < dst->Header.Cont.N.y; y += 1.0f) {
      const double X = x - (dst->Header.Cont.N.x - 1) * 0.5, Y = y - (dst->Header.Cont.N.y - 1) * 0.5;
      // Each output pixel is pulled from its source, so the turn is applied backwards. For 9 x 9
      // and 90 degrees, output (4, 6) has X = 0, Y = 2 and reads (2 + 4, 0 + 4) = (6, 4). The sum
      // is formed in double and rounded to float once; the bit-for-bit comparison depends on that
      // rounding.
      const float sx = static_cast<float>(c * X + s * Y + (src->Header.Cont.N.x - 1) * 0.5);
      const float sy = static_cast<float>(-s * X + c * Y + (src->Header.Cont.N.y - 1) * 0.5);
      double v = 0.0;
      // A position counts as inside up to half a pixel beyond the outer pixel centres, lower edge
      // included and upper edge excluded: for N = 8 that is -0.5 <= sx < 7.5. Elsewhere v keeps 0.
      // Without the range test the services get the position as it is and wrap it.
      if (!rangeTest || (-0.5 <= sx && sx < src->Header.Cont.N.x - 0.5 && -0.5 <= sy &&
                         sy < src->Header.Cont.N.y - 0.5)) {
        mrcPixelDataGet(src, sx, sy, 0.0f, &v, mrcPixelRePart, mode);
      }
      mrcPixelDataSet(dst, x, y, 0.0f, v, mrcPixelRePart);
    }
  }
}

// Serves the mode2 values 0x00, 0x01 and 0x10, which ThreeDimensional passes. mat is applied to
// the output position to find the source, so it must be the inverse of the turn wanted.
void referenceRotation3D(mrcImage* out, mrcImage* in, Matrix3D mat, mrcPixelDataHowToGet mode,
                         int mode2) {
  std::memcpy(&out->Header, &in->Header, sizeof(mrcImageHeader));
  mrcInit(out, nullptr);
  const auto& n = in->Header.Cont.N;
  const float gx = (n.x - 1) * 0.5f, gy = (n.y - 1) * 0.5f, gz = (n.z - 1) * 0.5f;
  // The low four bits choose the background: 1 takes the header's AMean as it stands, another
  // value gives 0.
  const double background = (mode2 & 0x0F) == 1 ? in->Header.Cont.AMean : 0.0;
  floatVector v;
  floatVectorInit(&v, 4);
  for (float z = 0; z < out->Header.Cont.N.z; z += 1.0f)
    for (float y = 0; y < out->Header.Cont.N.y; y += 1.0f)
      for (float x = 0; x < out->Header.Cont.N.x; x += 1.0f) {
        // The four components are set again for each voxel because matrix3DMultiplyVector
        // overwrites v with the product. The fourth, 1, is the homogeneous coordinate.
        v.data[0] = x - gx;
        v.data[1] = y - gy;
        v.data[2] = z - gz;
        v.data[3] = 1.0f;
        matrix3DMultiplyVector(&v, mat);
        const float vx = v.data[0], vy = v.data[1], vz = v.data[2];
        double value = background;
        // The test is made on the source position, with the surface included, and 0x10 in the high
        // bits skips it. The ratios need extents above 1: with a single plane gz is 0, and 0 / 0
        // gives NaN, which fails the comparison.
        if ((mode2 & 0xF0) == 0x10 ||
            (vx / gx) * (vx / gx) + (vy / gy) * (vy / gy) + (vz / gz) * (vz / gz) <= 1.0f) {
          mrcPixelDataGet(in, vx + gx, vy + gy, vz + gz, &value, mrcPixelRePart, mode);
        }
        mrcPixelDataSet(out, x, y, z, value, mrcPixelRePart);
      }
  floatVectorFree(&v);
}

// ---- 2-D ----------------------------------------------------------------------------

TEST(Rotation2D, AngleZeroWithNearestCopiesThePlane) {
  Image in(7, 6, 1, mrcFloatImage);
  in.fillWith([](long x, long y, long) { return x * 10.0 + y - 0.25; });
  for (auto rotate : {lmrcImageRotation2D, lmrcImageRotation2DPeriodicBoundary}) {
    Image out;
    rotate(out, in, 0.0, mrcPixelHowNearest);
    EXPECT_TRUE(samePixels(out, in));
  }
}

TEST(Rotation2D, PlusNinetyDegreesTurnsAMarkerCounterClockwise) {
  // Right of the centre (4, 4) goes above it, above goes to the left.
  Image in(9, 9, 1, mrcFloatImage);
  in.set(6, 4, 0, 1.0);
  in.set(4, 7, 0, 2.0);
  Image out;
  lmrcImageRotation2D(out, in, 90 * kDegree, mrcPixelHowLinear);
  EXPECT_NEAR(out.get(4, 6, 0), 1.0, 1e-6);
  EXPECT_NEAR(out.get(1, 4, 0), 2.0, 1e-6);
  EXPECT_NEAR(out.get(6, 4, 0), 0.0, 1e-6);
}

TEST(Rotation2D, TurnsAboutTheCentreOfEvenAndOddExtents) {
  // Half a turn maps (x, y) to (N - 1 - x, N - 1 - y) only about (N - 1) / 2.
  for (int n : {64, 65}) {
    Image in(n, n, 1, mrcFloatImage);
    in.fillWith([](long x, long y, long) { return x + 1000.0 * y; });
    Image out;
    lmrcImageRotation2D(out, in, kPi, mrcPixelHowNearest);
    for (long y = 0; y < n; y += 7)
      for (long x = 0; x < n; x += 5)
        ASSERT_EQ(out.get(x, y, 0), in.get(n - 1 - x, n - 1 - y, 0)) << n << ": " << x << "," << y;
  }
}

TEST(Rotation2D, TurningBackRestoresTheInterior) {
  const int n = 64;
  Image in(n, n, 1, mrcFloatImage);
  in.fillWith([](long x, long y, long) { return blob(x, y, 0, 31.5, 31.5, 0); });
  for (auto how : {mrcPixelHowLinear, mrcPixelHowCubicConv, mrcPixelHowPolySig}) {
    Image there, back;
    lmrcImageRotation2D(there, in, 30 * kDegree, how);
    lmrcImageRotation2D(back, there, -30 * kDegree, how);
    const double tolerance = how == mrcPixelHowLinear ? 0.05 : 0.006;
    double worst = 0;
    // Positions within 31.5 of the centre stay inside the plane at any angle; a radius of 24
    // leaves a margin of 7.5 pixels against the zeros brought in from beyond the edge.
    for (long y = 0; y < n; ++y)
      for (long x = 0; x < n; ++x)
        if (std::hypot(x - 31.5, y - 31.5) < 24) worst = std::max(worst, std::fabs(back.get(x, y, 0) - in.get(x, y, 0)));
    EXPECT_LT(worst, tolerance) << "method " << how;
    // Two calls that merely copied their input would give worst = 0 and pass the upper bound, so
    // the lower bound proves that a turn took place.
    EXPECT_GT(worst, 0.0) << "an interpolated turn is not exact";
  }
}

TEST(Rotation2D, RangeTestZeroesWhatPeriodicBoundaryReadsAcrossTheEdge) {
  // 8 x 4 turned by 90 degrees: output (x, y) reads (y + 2, 5 - x), beyond
  // the top row for x = 0 and x = 1.
  Image in(8, 4, 1, mrcFloatImage);
  // The smallest value is 1, so a zero in the clipped output can only come from the range test.
  in.fillWith([](long x, long y, long) { return 1 + x + 10.0 * y; });
  Image clipped, periodic;
  lmrcImageRotation2D(clipped, in, 90 * kDegree, mrcPixelHowNearest);
  lmrcImageRotation2DPeriodicBoundary(periodic, in, 90 * kDegree, mrcPixelHowNearest);
  for (long y = 0; y < 4; ++y)
    for (long x = 0; x < 8; ++x) {
      // sx runs from 2 to 5 and stays inside the width of 8; only sy leaves the plane. It is 5 and
      // 4 for x = 0 and 1, and -1 and -2 for x = 6 and 7.
      const long sx = y + 2, sy = 5 - x;
      const bool inside = sy >= 0 && sy < 4;
      EXPECT_EQ(clipped.get(x, y, 0), inside ? in.get(sx, sy, 0) : 0.0) << x << "," << y;
      // Adding 4 first keeps the C++ remainder from going negative: sy = -2 reads row 2, -1 row 3,
      // 4 row 0 and 5 row 1.
      EXPECT_EQ(periodic.get(x, y, 0), in.get(sx, (sy + 4) % 4, 0)) << x << "," << y;
    }
}

TEST(Rotation2D, OnlyPlaneZeroOfAMapIsTurned) {
  Image in(6, 6, 3, mrcFloatImage);
  in.fill(3.0);
  for (auto rotate : {lmrcImageRotation2D, lmrcImageRotation2DPeriodicBoundary}) {
    Image out;
    rotate(out, in, 0.4, mrcPixelHowCubicConv);
    EXPECT_NEAR(out.get(3, 3, 0), 3.0, 1e-6);
    for (long z = 1; z < 3; ++z)
      for (long y = 0; y < 6; ++y)
        for (long x = 0; x < 6; ++x) ASSERT_EQ(out.get(x, y, z), 0.0) << x << "," << y << "," << z;
  }
}

TEST(Rotation2D, OutputHasTheInputHeaderAndNoTailers) {
  Image in(5, 4, 1, mrcShortImage);
  in.m.Header.Cont.AMean = 17.5f;
  in.m.Header.Cont.Length = {2.0f, 3.0f, 4.0f};
  in.m.numTailer = 1;
  mrcTailerInit(in, 0);
  Image out;
  lmrcImageRotation2D(out, in, 0.3, mrcPixelHowLinear);
  EXPECT_EQ(out.m.Header.Cont.Mode, mrcShortImage);
  EXPECT_EQ(out.m.Header.Cont.N.x, 5);
  EXPECT_EQ(out.m.Header.Cont.AMean, 17.5f);
  EXPECT_EQ(out.m.Header.Cont.Length.y, 3.0f);
  EXPECT_EQ(out.m.numTailer, 0);
}

// ---- 3-D ----------------------------------------------------------------------------

TEST(Rotation3D, QuarterTurnAboutZMovesXToY) {
  Image in(8, 8, 3, mrcFloatImage);
  in.fillWith([](long x, long y, long z) { return x + 10.0 * y + 100.0 * z; });
  Image out;
  // mode2 0x10 turns clipping off, so the corners can be compared too. For x = 1, y = 0 the offset
  // from the centre is (-2.5, -3.5) and the source is (0, 6), as in.get(y, 7 - x, z) says.
  lmrcImageRotation3DFollowingEulerAngle(out, in, "ZONS", static_cast<float>(90 * kDegree), 0, 0,
                                         mrcPixelHowNearest, 0x10);
  for (long z = 0; z < 3; ++z)
    for (long y = 0; y < 8; ++y)
      for (long x = 0; x < 8; ++x) ASSERT_EQ(out.get(x, y, z), in.get(y, 7 - x, z)) << x << "," << y << "," << z;
}

TEST(Rotation3D, EulerAnglesGiveTheTurnOfTheExplicitMatrix) {
  const int n = 20;
  Image in(n, n, n, mrcFloatImage);
  in.fillWith([](long x, long y, long z) { return blob(x, y, z, 9.5, 9.5, 9.5); });
  const float a = 0.7f, b = -1.2f, c = 2.1f;
  // z-y'-z'': R = Rz(a) Ry(b) Rz(c); the resampler wants its transpose.
  const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b),
               cc = std::cos(c), sc = std::sin(c);
  const double r[3][3] = {{ca * cb * cc - sa * sc, -ca * cb * sc - sa * cc, ca * sb},
                          {sa * cb * cc + ca * sc, -sa * cb * sc + ca * cc, sa * sb},
                          {-sb * cc, sb * sc, cb}};
  Matrix3D mat = {};
  // The transpose of a rotation is its inverse, which takes an output voxel back to its source,
  // hence r[j][i]. The fourth row and column keep their zeros except for the homogeneous 1 set
  // below.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) mat[i][j] = static_cast<float>(r[j][i]);
  mat[3][3] = 1;
  Image byAngles, byMatrix;
  lmrcImageRotation3DFollowingEulerAngle(byAngles, in, "ZOYR", a, b, c, mrcPixelHowLinear, 0x00);
  lmrcImageRotation3DFollowingMatrix3D(byMatrix, in, mat, mrcPixelHowLinear, 0x00);
  double worst = 0;
  for (long z = 0; z < n; ++z)
    for (long y = 0; y < n; ++y)
      for (long x = 0; x < n; ++x)
        worst = std::max(worst, std::fabs(byAngles.get(x, y, z) - byMatrix.get(x, y, z)));
  EXPECT_LT(worst, 1e-5);
}

TEST(Rotation3D, ZXYPassesTheCodeYOYSWithTheAnglesYXZ) {
  Image in(9, 8, 7, mrcFloatImage);
  in.fillWith([](long x, long y, long z) { return blob(x, y, z, 4, 3.5, 3); });
  Image viaZXY, viaEuler;
  lmrcImageRotation3DZXY(viaZXY, in, 0.1f, 0.5f, -0.9f, mrcPixelHowCubicConv, 0x01);
  lmrcImageRotation3DFollowingEulerAngle(viaEuler, in, "YOYS", 0.5f, 0.1f, -0.9f,
                                         mrcPixelHowCubicConv, 0x01);
  EXPECT_TRUE(samePixels(viaZXY, viaEuler));
}

// The selectors of mode2 on a 9 x 9 x 9 map of 5s whose header claims
// AMean 2.5, turned by the identity so that each voxel is its own source.
TEST(Rotation3D, Mode2SelectsClippingAndBackground) {
  Image in(9, 9, 9, mrcFloatImage);
  in.fill(5.0);
  in.m.Header.Cont.AMean = 2.5f;
  Matrix3D identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  // (x, y, z) and whether it lies in the inscribed ball of radius 4.
  const std::tuple<long, long, long, bool> voxels[] = {
      {4, 4, 4, true}, {0, 4, 4, true}, {4, 8, 4, true}, {1, 1, 4, false}, {0, 0, 0, false}, {8, 8, 8, false}};
  // The bits 0xF0 choose the region: 0x00 clips to the ball, 0x10 takes the whole map, and the
  // other values tested (0x20, 0xF1) leave 0 everywhere, even where the low bits ask for AMean.
  // 0x101 behaves as 0x01 because the higher bits are ignored.
  const struct {
    int mode2;
    double inside, outside;
  } cases[] = {{0x01, 5.0, 2.5}, {0x00, 5.0, 0.0}, {0x02, 5.0, 0.0}, {0x10, 5.0, 5.0},
               {0x11, 5.0, 5.0}, {0x20, 0.0, 0.0}, {0xF1, 0.0, 0.0}, {0x101, 5.0, 2.5}};
  for (const auto& c : cases) {
    Image out;
    lmrcImageRotation3DFollowingMatrix3D(out, in, identity, mrcPixelHowLinear, c.mode2);
    // (0, 4, 4) and (4, 8, 4) lie exactly on the surface and count as inside; (1, 1, 4) has 3 * 3
    // + 3 * 3 = 18, more than 4 * 4 = 16, and is outside.
    for (const auto& [x, y, z, inside] : voxels)
      EXPECT_EQ(out.get(x, y, z), inside ? c.inside : c.outside)
          << "mode2 0x" << std::hex << c.mode2 << std::dec << " at " << x << "," << y << "," << z;
    EXPECT_EQ(out.m.Header.Cont.AMean, 2.5f) << "statistics are not recomputed";
  }
}

TEST(Rotation3D, ASinglePlaneIsClippedToItsInscribedEllipse) {
  Image in(9, 7, 1, mrcFloatImage);
  in.fill(1.0);
  Image out;
  lmrcImageRotation3DFollowingEulerAngle(out, in, "ZONS", static_cast<float>(kPi), 0, 0,
                                         mrcPixelHowNearest, 0x00);
  // With one plane only x and y decide, with semi-axes 4 and 3. (0, 3) and (4, 0) give a sum of
  // exactly 1 and are kept; the corners give 1 + 1 = 2 and are cleared.
  EXPECT_EQ(out.get(4, 3, 0), 1.0);
  EXPECT_EQ(out.get(0, 3, 0), 1.0);
  EXPECT_EQ(out.get(4, 0, 0), 1.0);
  EXPECT_EQ(out.get(0, 0, 0), 0.0);
  EXPECT_EQ(out.get(8, 6, 0), 0.0);
}

// ---- Same results as the services, any mode and method ----------------------------

using ModeMethod = std::tuple<int, mrcPixelDataHowToGet>;

class RotationLikeServices : public ::testing::TestWithParam<ModeMethod> {};

// The seed is fixed, so a failure can be repeated with the same pixels. The band size picks the
// stored type, and complex modes get random values in both bands.
void fillSigned(Image& img) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> value(-200.0, 300.0);
  const long bands = static_cast<long>(img.m.PixelPerImage) * img.m.BandPerPixel;
  for (long i = 0; i < bands; ++i) {
    const double v = value(random);
    switch (img.m.BytePerBand) {
      case 1: reinterpret_cast<unsigned char*>(img.m.Image)[i] = static_cast<unsigned char>(std::fabs(v)); break;
      case 2: reinterpret_cast<short*>(img.m.Image)[i] = static_cast<short>(v * 50); break;
      case 4: img.m.ImageFloatImage[i] = static_cast<float>(v); break;
      default: img.m.ImageDoubleImage[i] = v; break;
    }
  }
}

// Float images by linear and cubic interpolation are summed in single
// precision: each pixel lies within 2^-18 of the largest magnitude among the
// pixels it reads (the 2 x 2 or 4 x 4 around its source, periodic) of the
// services' double-precision sum; the rest match the services bit for bit.
bool singlePrecisionSums(int mode, mrcPixelDataHowToGet how) {
  return mode == mrcFloatImage && (how == mrcPixelHowLinear || how == mrcPixelHowCubicConv);
}

// The largest deviation of `fast` from `reference` in the plane z = 0, in
// units of the largest magnitude among the pixels each one reads; -1 when
// the pixels outside that plane differ.
double worstSinglePrecisionError(mrcImage* fast, mrcImage* reference, mrcImage* in, double angle,
                                 mrcPixelDataHowToGet how) {
  const auto& n = in->Header.Cont.N;
  const float* a = fast->ImageFloatImage;
  const float* b = reference->ImageFloatImage;
  const long plane = static_cast<long>(n.x) * n.y;
  // The planes after z = 0 must match byte for byte. For a single plane the length is 0 and memcmp
  // reports equality.
  if (std::memcmp(a + plane, b + plane, static_cast<size_t>(fast->BytePerImage) - plane * sizeof(float)) != 0) return -1;
  const double c = std::cos(angle), s = std::sin(angle);
  // Linear reads floor and floor + 1, cubic floor - 1 to floor + 2: for sx = 5.3 that is 5 and 6,
  // or 4 to 7.
  const int taps = how == mrcPixelHowLinear ? 2 : 4, first = how == mrcPixelHowLinear ? 0 : -1;
  double worst = 0;
  for (long y = 0; y < n.y; ++y)
    for (long x = 0; x < n.x; ++x) {
      const double X = x - (n.x - 1) * 0.5, Y = y - (n.y - 1) * 0.5;
      const float sx = static_cast<float>(c * X + s * Y + (n.x - 1) * 0.5);
      const float sy = static_cast<float>(-s * X + c * Y + (n.y - 1) * 0.5);
      double largest = 0;
      for (int j = 0; j < taps; ++j)
        for (int k = 0; k < taps; ++k) {
          // The remainder of a negative number is negative or zero in C++, so n is added and the
          // remainder taken again: for n.x = 17, -1 gives 16 and 17 gives 0.
          const long px = ((static_cast<long>(std::floor(sx)) + first + k) % n.x + n.x) % n.x;
          const long py = ((static_cast<long>(std::floor(sy)) + first + j) % n.y + n.y) % n.y;
          largest = std::max(largest, static_cast<double>(std::fabs(in->ImageFloatImage[py * n.x + px])));
        }
      const double d = std::fabs(static_cast<double>(a[y * n.x + x]) - b[y * n.x + x]);
      // If the pixels read are all 0, the result must be 0 as well; a deviation then becomes
      // INFINITY, which breaks the bound, and no division by 0 occurs.
      if (d != 0) worst = std::max(worst, largest > 0 ? d / largest : INFINITY);
    }
  return worst;
}

TEST_P(RotationLikeServices, TwoDimensional) {
  const auto [mode, how] = GetParam();
  // A single plane is made without zeroing: every pixel must be written.
  const int sizes[][3] = {{17, 12, 2}, {10, 10, 2}, {150, 70, 2}, {33, 9, 1}};
  for (const auto& size : sizes) {
    Image in(size[0], size[1], size[2], mode);
    fillSigned(in);
    // For 17 x 12 a turn of -90 degrees lands halfway between pixels, as the centre (8, 5.5) has
    // one whole and one half coordinate; for 10 x 10 it lands on pixels. 1e6 is in radians, about
    // 159155 full turns.
    for (double angle : {0.0, 30 * kDegree, -90 * kDegree, 2.5, 1e6}) {
      for (bool rangeTest : {true, false}) {
        Image fast, reference;
        (rangeTest ? lmrcImageRotation2D : lmrcImageRotation2DPeriodicBoundary)(fast, in, angle, how);
        referenceRotation2D(reference, in, angle, how, rangeTest);
        if (singlePrecisionSums(mode, how)) {
          const double worst = worstSinglePrecisionError(fast, reference, in, angle, how);
          // The value -1 reports a difference in the other planes. It needs its own check because
          // it would pass the upper bound.
          EXPECT_GE(worst, 0.0) << "planes beyond z = 0";
          EXPECT_LE(worst, std::ldexp(1.0, -18))
              << size[0] << "x" << size[1] << "x" << size[2] << " angle " << angle << " range test " << rangeTest;
          continue;
        }
        ASSERT_TRUE(samePixels(fast, reference))
            << size[0] << "x" << size[1] << "x" << size[2] << " angle " << angle << " range test "
            << rangeTest;
      }
    }
  }
}

TEST_P(RotationLikeServices, ThreeDimensional) {
  const auto [mode, how] = GetParam();
  Image in(9, 8, 6, mode);
  fillSigned(in);
  // A background that is negative and not whole makes the integer modes convert it, which the
  // reference does through mrcPixelDataSet.
  in.m.Header.Cont.AMean = -3.75f;
  Matrix3D mat;
  matrix3DRotationAntiSetFollowingEulerAngle(mat, "ZOYR", 0.4f, 1.0f, -2.0f, 1);
  for (int mode2 : {0x00, 0x01, 0x10}) {
    Image fast, reference;
    lmrcImageRotation3DFollowingMatrix3D(fast, in, mat, how, mode2);
    referenceRotation3D(reference, in, mat, how, mode2);
    // Float images are held to the exact bytes here too: the 2^-18 allowance belongs to the 2-D
    // test alone.
    ASSERT_TRUE(samePixels(fast, reference)) << "mode2 " << mode2;
  }
}

INSTANTIATE_TEST_SUITE_P(
    ModesAndMethods, RotationLikeServices,
    ::testing::Combine(::testing::Values(mrcCharImage, mrcShortImage, mrcFloatImage, mrcDoubleImage,
                                         mrcComplexFloatFT),
                       ::testing::Values(mrcPixelHowNearest, mrcPixelHowLinear, mrcPixelHowCubicConv,
                                         mrcPixelHowPolySig)));

// The widest form the float rows may use (see the library's hook):
// 0 one pixel at a time, 1 AVX2, 2 AVX-512 (where the processor has them).
static int widestRotationForm = 2;
// Returns the static as it is at the time of the call, so a test picks the form by assigning
// widestRotationForm beforehand. C linkage keeps the name unmangled.
extern "C" int zemTestRotationWidest(void) { return widestRotationForm; }

TEST(RotationForms, EveryFormOfTheFloatRowsGivesTheSameBytes) {
  // Widths with and without a partial vector, inputs too small for the
  // vector forms, angles with whole positions (one tap) and wrapped reads.
  const int sizes[][2] = {{150, 70}, {67, 45}, {33, 9}, {16, 16}, {3, 5}};
  for (const auto& size : sizes) {
    Image in(size[0], size[1], 1, mrcFloatImage);
    fillSigned(in);
    // A negative zero checks the sign of zero too, since samePixels compares bytes.
    in.m.ImageFloatImage[5] = -0.0f;
    for (auto how : {mrcPixelHowLinear, mrcPixelHowCubicConv})
      for (double angle : {0.0, 30 * kDegree, -90 * kDegree, 2.5, 1e6})
        for (bool rangeTest : {true, false}) {
          Image outs[3];
          // Form 0, one pixel at a time, is the yardstick for the other two. The static must be
          // set before the call it is meant for.
          for (int widest = 0; widest < 3; ++widest) {
            widestRotationForm = widest;
            (rangeTest ? lmrcImageRotation2D : lmrcImageRotation2DPeriodicBoundary)(outs[widest], in, angle, how);
          }
          widestRotationForm = 2;
          for (int widest = 1; widest < 3; ++widest)
            ASSERT_TRUE(samePixels(outs[0], outs[widest]))
                << size[0] << "x" << size[1] << " method " << how << " angle " << angle << " range test "
                << rangeTest << " form " << widest;
        }
  }
}

TEST(RotationThreads, OneThreadAndTwoGiveTheSamePixels) {
  Image in(67, 45, 4, mrcFloatImage);
  fillSigned(in);
  // The thread count outlives the test, so it is saved here and put back before the checks.
  const int before = omp_get_max_threads();
  Image one2D, two2D, oneLinear, twoLinear, one3D, two3D;
  omp_set_num_threads(1);
  lmrcImageRotation2D(one2D, in, 0.3, mrcPixelHowCubicConv);
  lmrcImageRotation2DPeriodicBoundary(oneLinear, in, 0.3, mrcPixelHowLinear);
  lmrcImageRotation3DZXY(one3D, in, 0.2f, 0.3f, 0.4f, mrcPixelHowLinear, 0x10);
  omp_set_num_threads(2);
  lmrcImageRotation2D(two2D, in, 0.3, mrcPixelHowCubicConv);
  lmrcImageRotation2DPeriodicBoundary(twoLinear, in, 0.3, mrcPixelHowLinear);
  lmrcImageRotation3DZXY(two3D, in, 0.2f, 0.3f, 0.4f, mrcPixelHowLinear, 0x10);
  omp_set_num_threads(before);
  EXPECT_TRUE(samePixels(one2D, two2D));
  EXPECT_TRUE(samePixels(oneLinear, twoLinear));
  EXPECT_TRUE(samePixels(one3D, two3D));
}

}  // namespace
