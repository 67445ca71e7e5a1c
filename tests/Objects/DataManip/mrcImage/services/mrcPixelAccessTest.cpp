// Pixel access: set/get round trips in every mode, band conversion, the
// Fourier-half layout, periodic reads, ignored writes, interpolation, parts,
// and the typed views against the public functions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "mrcImage.h"
#include "mrcPixelAccess.h"
#include "testImage.h"

namespace {

// The band type, complex or not, and whole line or Fourier half all depend on the mode, so the two
// sweeps over this list reach each combination in it. A mode listed here must have an entry in the
// mode table: the round-trip sweep dereferences modeInfo(mode) without a null check. Mode 8 is
// absent because the typed-view tests use it as the unsupported one.
const long kAllModes[] = {0, 1, 2, 3, 4, 5, 6, 7, 101, 102, 103, 104, 1003, 1004, 1103, 1104};

// Reads one part of one pixel and checks that both ways of handing back the result agree. By
// default it reads the real part of the nearest pixel.
double get(mrcImage* m, float x, float y, float z, mrcPixelDataType part = mrcPixelRePart,
           mrcPixelDataHowToGet how = mrcPixelHowNearest) {
  // A value no test stores, so a call that returns a result but forgets to write it through the
  // pointer fails the comparison below.
  double v = -12345.0;
  const double r = mrcPixelDataGet(m, x, y, z, &v, part, how);
  // Comparing bytes rather than using == lets a NaN match itself and tells -0.0 from 0.0.
  EXPECT_EQ(std::memcmp(&r, &v, sizeof r), 0) << "returned and stored values differ";
  return v;
}

// Fills a real image with f(x, y, z).
template <class F>
void fill(TestImage& img, F f) {
  // Writes only the real part, at whole positions inside the image, so in a real image each pixel
  // is set exactly once.
  for (int z = 0; z < img->Header.Cont.N.z; ++z)
    for (int y = 0; y < img->Header.Cont.N.y; ++y)
      for (int x = 0; x < img->Header.Cont.N.x; ++x) mrcPixelDataSet(img.get(), x, y, z, f(x, y, z), mrcPixelRePart);
}

}  // namespace

TEST(PixelRoundTrip, EveryModeKeepsAValueItsBandCanHold) {
  for (long mode : kAllModes) {
    SCOPED_TRACE(mode);
    // Three different axis lengths, so an offset computed with swapped axes lands on another byte
    // and is caught below.
    TestImage img(6, 4, 3, mode, zemtest::byHand);
    const bool complex = img->BandPerPixel == 2;
    // A value every band type holds exactly, at a position inside the
    // stored part of both layouts.
    EXPECT_EQ(mrcPixelDataSet(img.get(), 2, 3, 1, 100.0, mrcPixelRePart), 100.0);
    EXPECT_EQ(get(img.get(), 2, 3, 1), 100.0);
    if (complex) {
      EXPECT_EQ(mrcPixelDataSet(img.get(), 2, 3, 1, 7.0, mrcPixelImPart), 7.0);
      EXPECT_EQ(get(img.get(), 2, 3, 1, mrcPixelImPart), 7.0);
      // Reading the real part again shows that writing the imaginary band did not spill into its
      // neighbour.
      EXPECT_EQ(get(img.get(), 2, 3, 1), 100.0);
    } else {
      // A real pixel has no imaginary band: the write is dropped and reports 0, and the read gives
      // 0 instead of failing.
      EXPECT_EQ(mrcPixelDataSet(img.get(), 2, 3, 1, 7.0, mrcPixelImPart), 0.0);
      EXPECT_EQ(get(img.get(), 2, 3, 1, mrcPixelImPart), 0.0);
    }
    // Exactly one pixel changed: every other byte stays 0.
    const int64_t line = zem::modeInfo(mode)->fourierHalf ? 4 : 6;
    // Byte offset of pixel (2, 3, 1), with x running fastest. A whole line of 6 in mode 2 gives
    // pixel 7 * 6 + 2 = 44, so byte 176; a half line of 4 in mode 4 gives pixel 7 * 4 + 2 = 30, so
    // byte 240 with two 4-byte bands.
    const int64_t at = ((1 * 4 + 3) * line + 2) * img->BandPerPixel * img->BytePerBand;
    for (int64_t b = 0; b < img->BytePerImage; ++b) {
      // The written pixel is skipped whole, both bands when complex, since its values were checked
      // above.
      if (b >= at && b < at + img->BandPerPixel * img->BytePerBand) continue;
      ASSERT_EQ(img->Image[b], 0) << "byte " << b;
    }
  }
}

TEST(PixelRoundTrip, BandConversionRoundsAndClamps) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    long mode;
    double in, out;
  };
  // Integer bands round halves away from zero (2.5 to 3, -2.5 to -3), then clamp to the band's
  // range, and NaN becomes 0. Float bands keep infinity and lose only precision, so 0.1 is
  // expected back as 0.1f widened to double.
  const Case cases[] = {
      {0, 12.4, 12},       {0, 12.5, 13},         {0, -3, 0},         {0, 255.4, 255},
      {0, 300, 255},       {0, nan, 0},           {0, -inf, 0},       {1, 2.5, 3},
      {1, -2.5, -3},       {1, -2.4, -2},         {1, 40000, 32767},  {1, -40000, -32768},
      {1, inf, 32767},     {1, nan, 0},           {3, -7.6, -8},      {1003, 32767.6, 32767},
      {2, 0.1, 0.1f},      {6, 1e10, 1e10f},      {101, -0.3, -0.3f}, {1004, 1.0 / 3, 1.0f / 3},
      {102, 0.1, 0.1},     {104, 1.0 / 3, 1.0 / 3}, {2, inf, inf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " value " << c.in);
    TestImage img(4, 4, 1, c.mode, zemtest::byHand);
    // The setter returns the value as stored after conversion, not the one passed in: 300 in mode
    // 0 returns 255.
    EXPECT_EQ(mrcPixelDataSet(img.get(), 1, 1, 0, c.in, mrcPixelRePart), c.out);
    EXPECT_EQ(get(img.get(), 1, 1, 0), c.out);
  }
  // 8-bit bands are unsigned bytes; 16-bit bands are signed.
  TestImage bytes(4, 1, 1, 0, zemtest::byHand);
  mrcPixelDataSet(bytes.get(), 0, 0, 0, 200, mrcPixelRePart);
  EXPECT_EQ(bytes->ImageCharImage[0], 200);
  TestImage shorts(4, 1, 1, 1, zemtest::byHand);
  mrcPixelDataSet(shorts.get(), 1, 0, 0, -5, mrcPixelRePart);
  int16_t s;
  // Pixel 1 starts at byte 2. Copying the bytes into an int16_t reads them as signed; taken as
  // unsigned, the same bits would be 65531.
  std::memcpy(&s, shorts->Image + 2, 2);
  EXPECT_EQ(s, -5);
}

TEST(FourierHalf, NegativeFrequenciesLiveAtTheEndOfTheirAxis) {
  TestImage img(8, 6, 4, mrcComplexFloatFT, zemtest::byHand);  // lines of 5 pixels
  ASSERT_EQ(img->PixelPerImage, 5 * 6 * 4);
  // Negative y and z count back from the end of their axis: y = -1 is row 5 of 6 and z = -2 is
  // section 2 of 4.
  mrcPixelDataSet(img.get(), 1, -1, -2, 3.0, mrcPixelRePart);
  mrcPixelDataSet(img.get(), 1, -1, -2, 4.0, mrcPixelImPart);
  const float* f = img->ImageFloatImage;
  // Comes to (2 * 6 + 5) * 5 + 1 = 86, so the real part is float 172 and the imaginary part float
  // 173.
  const int at = ((4 - 2) * 6 + (6 - 1)) * 5 + 1;  // section N.z - 2, row N.y - 1
  EXPECT_EQ(f[2 * at], 3.0f);
  EXPECT_EQ(f[2 * at + 1], 4.0f);
  // The same pixel by its stored row and section, and by any period.
  EXPECT_EQ(get(img.get(), 1, 5, 2, mrcPixelImPart), 4.0);
  // -7 + 2 * 6 = 5 and 6 - 4 = 2, so this is the same row and section again.
  EXPECT_EQ(get(img.get(), 1, -7, 6, mrcPixelImPart), 4.0);
  // A write at y = 11 lands on row 5 as well.
  mrcPixelDataSet(img.get(), 1, 11, 2, 9.0, mrcPixelRePart);
  EXPECT_EQ(f[2 * at], 9.0f);
}

TEST(FourierHalf, TheRedundantHalfReadsAsTheConjugate) {
  // An even and an odd width: 8 stores columns 0 to 4, the last being its own mirror, while 7
  // stores 0 to 3 and has no such column.
  for (int nx : {8, 7}) {
    SCOPED_TRACE(nx);
    TestImage img(nx, 6, 4, mrcComplexDoubleFT, zemtest::byHand);
    const int line = nx / 2 + 1;
    for (int z = 0; z < 4; ++z)
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < line; ++x) {
          // The real part spells out the stored position, so a wrong read shows which pixel was
          // used. The data is deliberately not Hermitian, which reveals whether a value came from
          // the stored pixel or from its mirror.
          mrcPixelDataSet(img.get(), x, y, z, x + 10 * y + 100 * z, mrcPixelRePart);
          mrcPixelDataSet(img.get(), x, y, z, 1 + x - y + z, mrcPixelImPart);
        }
    for (int x = -nx + 1; x < 2 * nx; ++x)
      for (int y = -6; y < 6; ++y)
        for (int z = -4; z < 4; ++z) {
          // The % operator keeps the sign of a negative operand, so the width is added before the
          // second %.
          int fx = ((x % nx) + nx) % nx;
          int fy = y, fz = z;
          double sign = 1.0;
          // For nx = 8, reading (6, 1, 0) goes to column 2, row -1 = 5, section 0: real part 52,
          // imaginary part -(1 + 2 - 5 + 0) = 2. Stored columns, x = -4 included since it wraps to
          // 4, are read without conjugation.
          if (fx >= line) {  // redundant half: conjugate of (-x, -y, -z)
            fx = nx - fx;
            fy = -y;
            fz = -z;
            sign = -1.0;
          }
          const int ry = ((fy % 6) + 6) % 6, rz = ((fz % 4) + 4) % 4;
          ASSERT_EQ(get(img.get(), x, y, z), fx + 10 * ry + 100 * rz) << x << " " << y << " " << z;
          ASSERT_EQ(get(img.get(), x, y, z, mrcPixelImPart), sign * (1 + fx - ry + rz));
        }
  }
}

TEST(FourierHalf, WritesOutsideTheStoredHalfAreIgnored) {
  TestImage img(8, 4, 1, mrcComplexFloatFT, zemtest::byHand);
  std::vector<char> before(img->Image, img->Image + img->BytePerImage);
  // Writes do not wrap in x, unlike y and z. -0.6 rounds to -1, and 4.5 rounds up to 5, one past
  // the last stored column.
  for (float x : {-1.0f, 5.0f, -0.6f, 4.5f}) {
    EXPECT_EQ(mrcPixelDataSet(img.get(), x, 0, 0, 1.0, mrcPixelRePart), 0.0) << x;
  }
  // The byte comparison also proves that a rejected write at x = -1 was not redirected to its
  // conjugate partner at x = 1.
  EXPECT_EQ(0, std::memcmp(before.data(), img->Image, before.size()));
  EXPECT_EQ(mrcPixelDataSet(img.get(), 4, 0, 0, 1.0, mrcPixelRePart), 1.0);  // Nyquist is stored
}

TEST(RealSpace, ReadsOutsideTheImageWrapAround) {
  TestImage img(4, 3, 2, mrcFloatImage, zemtest::byHand);
  fill(img, [](int x, int y, int z) { return x + 10 * y + 100 * z; });
  struct Case {
    float x, y, z;
    double v;
  };
  // Positions round to the nearest pixel with halves up, then wrap: -0.6 becomes -1 and reads
  // column 3, while -0.5 becomes 0. (-5, -4, -3) wraps to (3, 2, 1), which holds 123. 4e9 does not
  // fit a signed 32-bit index and 1e20 not even a 64-bit one; both are multiples of 4 as floats,
  // so they wrap to column 0.
  const Case cases[] = {
      {-1, 0, 0, 3},          {4, 3, 2, 0},           {-5, -4, -3, 3 + 20 + 100},
      {0.5f, 0, 0, 1},        {-0.5f, 0, 0, 0},       {-0.6f, 0, 0, 3},
      {1.49f, 1.5f, 0.5f, 1 + 20 + 100}, {4e9f, 0, 0, 0}, {1e20f, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(get(img.get(), c.x, c.y, c.z), c.v) << c.x << " " << c.y << " " << c.z;
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN and infinity have no place in the period, so the read gives 0, in the interpolating path
  // too, where NaN weights could otherwise leak into the result.
  EXPECT_EQ(get(img.get(), nan, 0, 0), 0.0);
  EXPECT_EQ(get(img.get(), 0, std::numeric_limits<float>::infinity(), 0, mrcPixelRePart, mrcPixelHowLinear), 0.0);
}

TEST(RealSpace, WritesOutsideTheImageTouchNothing) {
  TestImage img(4, 3, 2, mrcShortImage, zemtest::byHand);
  fill(img, [](int x, int y, int z) { return x + 10 * y + 100 * z; });
  std::vector<char> before(img->Image, img->Image + img->BytePerImage);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Real images wrap reads but not writes, on any axis. The list mixes whole positions just
  // outside, fractions that round outside (3.5 to 4, -0.6 to -1), NaN, and values beyond the
  // integer range.
  const float bad[][3] = {{-1, 0, 0}, {4, 0, 0}, {0, 3, 0},   {0, 0, 2},   {3.5f, 0, 0},
                          {0, -0.6f, 0}, {nan, 0, 0}, {0, 0, 1e20f}, {-4e9f, 0, 0}};
  for (const auto& p : bad) {
    EXPECT_EQ(mrcPixelDataSet(img.get(), p[0], p[1], p[2], 77.0, mrcPixelRePart), 0.0);
  }
  EXPECT_EQ(0, std::memcmp(before.data(), img->Image, before.size()));
  // Halves round up: -0.5 is pixel 0, 3.49 is pixel 3.
  mrcPixelDataSet(img.get(), -0.5f, 0, 0, 5.0, mrcPixelRePart);
  mrcPixelDataSet(img.get(), 3.49f, 0, 0, 6.0, mrcPixelRePart);
  EXPECT_EQ(get(img.get(), 0, 0, 0), 5.0);
  EXPECT_EQ(get(img.get(), 3, 0, 0), 6.0);
}

TEST(RealSpace, RecordsThatCannotBeAddressedReadZeroAndIgnoreWrites) {
  TestImage img(4, 4, 1, mrcFloatImage, zemtest::byHand);
  mrcPixelDataSet(img.get(), 1, 1, 0, 5.0, mrcPixelRePart);
  // The mode now claims 8-byte bands while the buffer and BytePerBand still describe 4-byte ones.
  // Pixel (3, 3, 0) would start at byte 120 of a 64-byte buffer.
  img->Header.Cont.Mode = mrcDoubleImage;  // changed without new derived sizes
  EXPECT_EQ(get(img.get(), 1, 1, 0), 0.0);
  EXPECT_EQ(mrcPixelDataSet(img.get(), 3, 3, 0, 1.0, mrcPixelRePart), 0.0);
  img->Header.Cont.Mode = mrcFloatImage;
  // 20 pixels claimed, 16 held. Pixel (1, 1, 0) still lies inside the buffer yet reads 0, so the
  // record is refused as a whole, not pixel by pixel.
  img->Header.Cont.N.y = 5;  // grown without a new buffer
  EXPECT_EQ(get(img.get(), 1, 1, 0), 0.0);
  EXPECT_EQ(mrcPixelDataSet(img.get(), 3, 4, 0, 1.0, mrcPixelRePart), 0.0);
  img->Header.Cont.N.y = 4;
  // With the header put back, access works again: the refusal depends on the current fields and
  // leaves no lasting mark.
  EXPECT_EQ(get(img.get(), 1, 1, 0), 5.0);
  // Pixel 5 is (1, 1, 0), from 1 * 4 + 1. The others must still be 0, which shows that neither
  // refused write landed.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(img->ImageFloatImage[i], i == 5 ? 5.0f : 0.0f);

  mrcImage empty;
  std::memset(&empty, 0, sizeof empty);
  // A header that claims one pixel, with a null buffer and zero sizes.
  empty.Header.Cont.N.x = empty.Header.Cont.N.y = empty.Header.Cont.N.z = 1;
  EXPECT_EQ(get(&empty, 0, 0, 0), 0.0);
  EXPECT_EQ(mrcPixelDataSet(&empty, 0, 0, 0, 1.0, mrcPixelRePart), 0.0);
  // A null result pointer must not be written through; the call returns 0.
  EXPECT_EQ(mrcPixelDataGet(img.get(), 0, 0, 0, nullptr, mrcPixelRePart, mrcPixelHowNearest), 0.0);
}

TEST(Interpolation, WholePositionsReturnThePixelItself) {
  const float inf = std::numeric_limits<float>::infinity();
  for (long mode : {mrcFloatImage, mrcShortImage, mrcComplexFloatFT}) {
    TestImage img(8, 8, 8, mode, zemtest::byHand);
    // The diagonal puts infinities next to (3, 2, 1), such as (2, 2, 2). A zero weight times
    // infinity is NaN, so a method that still summed its zero-weighted neighbours would fail here.
    // In the short image they clamp to 32767, and in the Fourier half the writes at x = 5 to 7 are
    // ignored.
    for (int i = 0; i < 8; ++i) mrcPixelDataSet(img.get(), i, i, i, inf, mrcPixelRePart);
    mrcPixelDataSet(img.get(), 3, 2, 1, 17, mrcPixelRePart);
    for (auto how : {mrcPixelHowNearest, mrcPixelHowLinear, mrcPixelHowCubicConv, mrcPixelHowPolySig}) {
      EXPECT_EQ(get(img.get(), 3, 2, 1, mrcPixelRePart, how), 17.0) << mode << " " << how;
    }
  }
}

TEST(Interpolation, LinearReproducesARamp) {
  // Linear in each axis, so linear interpolation must return it exactly apart from rounding.
  auto ramp = [](double x, double y, double z) { return 2 + 3 * x - 1.5 * y + 0.5 * z; };
  TestImage map(8, 8, 8, mrcFloatImage, zemtest::byHand);
  fill(map, ramp);
  TestImage plane(8, 8, 1, mrcDoubleImage, zemtest::byHand);
  fill(plane, ramp);
  // Positions stay below 7, so the cell's upper corner is at most pixel 7 and no read wraps; a
  // wrapped neighbour would break the ramp.
  for (float x : {0.0f, 0.25f, 2.5f, 6.75f})
    for (float y : {0.1f, 3.0f, 6.9f})
      for (float z : {0.0f, 1.3f, 6.5f}) {
        EXPECT_NEAR(get(map.get(), x, y, z, mrcPixelRePart, mrcPixelHowLinear), ramp(x, y, z), 1e-5);
        // The plane has one section, so z has no effect and the expected value is the ramp at z =
        // 0.
        EXPECT_NEAR(get(plane.get(), x, y, z, mrcPixelRePart, mrcPixelHowLinear), ramp(x, y, 0), 1e-12);
      }
  // Bilinear in a 2 x 2 cell, and periodic across the last column.
  TestImage cell(2, 2, 1, mrcFloatImage, zemtest::byHand);
  // The pixels are 0, 1, 10 and 111, so the centre of the cell is 122 / 4 = 30.5. At x = 1.5 the
  // neighbours are column 1 and, wrapped, column 0: (1 + 0) / 2 = 0.5.
  fill(cell, [](int x, int y, int) { return (x ? 1 : 0) + (y ? 10 : 0) + x * y * 100; });
  EXPECT_DOUBLE_EQ(get(cell.get(), 0.5f, 0.5f, 0, mrcPixelRePart, mrcPixelHowLinear), 122.0 / 4);
  EXPECT_DOUBLE_EQ(get(cell.get(), 1.5f, 0, 0, mrcPixelRePart, mrcPixelHowLinear), 0.5);
}

TEST(Interpolation, CubicConvolutionReproducesAQuadratic) {
  // Cross terms such as x * y and y * z make sure the axes are combined, not merely interpolated
  // one by one along the grid lines.
  auto quad = [](double x, double y, double z) { return x * x - 2 * x * y + 3 * y * y + x - z * z + y * z; };
  TestImage plane(10, 10, 1, mrcDoubleImage, zemtest::byHand);
  fill(plane, quad);
  TestImage map(8, 8, 8, mrcDoubleImage, zemtest::byHand);
  fill(map, quad);
  // Cubic convolution takes four samples per axis, from one below the cell to two above its lower
  // corner. At 5.9 these are pixels 4 to 7, the last of the 8-pixel map, so larger positions would
  // wrap and no longer match the polynomial.
  for (float x : {1.0f, 1.25f, 3.5f, 5.9f})
    for (float y : {1.75f, 4.0f, 5.5f}) {
      EXPECT_NEAR(get(plane.get(), x, y, 0, mrcPixelRePart, mrcPixelHowCubicConv), quad(x, y, 0), 1e-9);
      for (float z : {1.5f, 4.2f})
        EXPECT_NEAR(get(map.get(), x, y, z, mrcPixelRePart, mrcPixelHowCubicConv), quad(x, y, z), 1e-9);
    }
}

TEST(Interpolation, PolySigReproducesAQuintic) {
  // Degree 5 in x needs six samples to be fixed. Positions from 2 to 8.5 on a 12-pixel axis leave
  // room for two below and three above (6 to 11 at 8.5), so the period does not come into play.
  auto poly = [](double x, double y, double) { return std::pow(x, 5) / 100 - x * x * y + std::pow(y, 3); };
  TestImage plane(12, 12, 1, mrcDoubleImage, zemtest::byHand);
  fill(plane, poly);
  for (float x : {2.0f, 2.5f, 5.25f, 7.9f})
    for (float y : {2.1f, 6.0f, 8.5f})
      EXPECT_NEAR(get(plane.get(), x, y, 0, mrcPixelRePart, mrcPixelHowPolySig), poly(x, y, 0), 1e-8);
}

TEST(Interpolation, ComplexReadsAcrossTheStoredHalfStayHermitian) {
  TestImage img(8, 6, 1, mrcComplexFloatFT, zemtest::byHand);
  // Hermitian data: the columns x = 0 and x = N.x / 2 hold F(-y) = conj F(y).
  for (int y = -3; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      // These two columns hold both a frequency and its mirror, so the data itself must be
      // symmetric: the real part is even in y and the imaginary part is 0. The other columns need
      // no such care, since their mirrors are derived on reading.
      const bool selfConjugate = x == 0 || x == 4;
      mrcPixelDataSet(img.get(), x, y, 0, 1 + x * x + y * y, mrcPixelRePart);
      mrcPixelDataSet(img.get(), x, y, 0, selfConjugate ? 0.0 : x - 2.0 * y, mrcPixelImPart);
    }
  for (auto how : {mrcPixelHowLinear, mrcPixelHowCubicConv, mrcPixelHowPolySig})
    for (float x : {-0.5f, 0.3f, 3.7f})
      for (float y : {-1.25f, 0.5f, 2.0f}) {
        SCOPED_TRACE(::testing::Message() << how << " " << x << " " << y);
        EXPECT_NEAR(get(img.get(), x, y, 0, mrcPixelRePart, how), get(img.get(), -x, -y, 0, mrcPixelRePart, how), 1e-5);
        EXPECT_NEAR(get(img.get(), x, y, 0, mrcPixelImPart, how), -get(img.get(), -x, -y, 0, mrcPixelImPart, how), 1e-5);
      }
}

TEST(Parts, ReadAndWriteEveryPart) {
  TestImage c(4, 4, 1, mrcComplexDoubleFT, zemtest::byHand);
  mrcPixelDataSet(c.get(), 1, 1, 0, 3, mrcPixelRePart);
  mrcPixelDataSet(c.get(), 1, 1, 0, 4, mrcPixelImPart);
  TestImage r(4, 4, 1, mrcDoubleImage, zemtest::byHand);
  mrcPixelDataSet(r.get(), 1, 1, 0, -2, mrcPixelRePart);
  const double pi = std::acos(-1.0);
  struct Case {
    mrcPixelDataType part;
    double complexValue, realValue;
  };
  // The complex pixel is (3, 4), so magnitude 5 and power 25; logarithms are natural. The real
  // pixel -2 behaves as a complex value without imaginary part: magnitude 2 and phase pi.
  const Case reads[] = {
      {mrcPixelRePart, 3, -2},          {mrcPixelImPart, 4, 0},
      {mrcPixelMag, 5, 2},              {mrcPixelPow, 25, 4},
      {mrcPixelLogMag, std::log(5.0), std::log(2.0)}, {mrcPixelLogPow, std::log(25.0), std::log(4.0)},
      {mrcPixelPhase, std::atan2(4.0, 3.0), pi},
  };
  for (const Case& k : reads) {
    EXPECT_DOUBLE_EQ(get(c.get(), 1, 1, 0, k.part), k.complexValue) << k.part;
    EXPECT_DOUBLE_EQ(get(r.get(), 1, 1, 0, k.part), k.realValue) << k.part;
  }
  struct Write {
    mrcPixelDataType part;
    double value, re, im, realAfter;  // complex (3, 4) and real -2 after the write
  };
  // Magnitude-like writes keep the phase: 10 scales (3, 4) to (6, 8), and the real -2 keeps its
  // sign as -10. A phase write keeps the magnitude: (3, 4) turns to (0, 5), while the real pixel
  // can hold only 2 * cos(pi / 2) = 0.
  const Write writes[] = {
      {mrcPixelMag, 10, 6, 8, -10},
      {mrcPixelPow, 100, 6, 8, -10},
      {mrcPixelLogMag, std::log(10.0), 6, 8, -10},
      {mrcPixelLogPow, std::log(100.0), 6, 8, -10},
      {mrcPixelPhase, pi / 2, 0, 5, 0},
  };
  for (const Write& w : writes) {
    SCOPED_TRACE(w.part);
    // Each write starts from the old phase or magnitude, so both pixels are reset before every
    // case.
    mrcPixelDataSet(c.get(), 1, 1, 0, 3, mrcPixelRePart);
    mrcPixelDataSet(c.get(), 1, 1, 0, 4, mrcPixelImPart);
    mrcPixelDataSet(r.get(), 1, 1, 0, -2, mrcPixelRePart);
    EXPECT_NEAR(mrcPixelDataSet(c.get(), 1, 1, 0, w.value, w.part), w.value, 1e-12);
    EXPECT_NEAR(get(c.get(), 1, 1, 0, mrcPixelRePart), w.re, 1e-12);
    EXPECT_NEAR(get(c.get(), 1, 1, 0, mrcPixelImPart), w.im, 1e-12);
    mrcPixelDataSet(r.get(), 1, 1, 0, w.value, w.part);
    EXPECT_NEAR(get(r.get(), 1, 1, 0), w.realAfter, 1e-12);
  }
  // A zero pixel given a magnitude takes phase 0.
  mrcPixelDataSet(c.get(), 2, 2, 0, 7, mrcPixelMag);
  EXPECT_EQ(get(c.get(), 2, 2, 0), 7.0);
  EXPECT_EQ(get(c.get(), 2, 2, 0, mrcPixelImPart), 0.0);
}

TEST(TypedViews, WholePositionShortcutsAgreeWithThePublicServices) {
  for (long mode : kAllModes) {
    SCOPED_TRACE(mode);
    TestImage img(5, 4, 3, mode, zemtest::byHand);
    int n = 0;
    for (int z = 0; z < 3; ++z)
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
          // n runs from 1 to 60, which even 8-bit bands hold exactly. In the Fourier-half modes
          // lines hold 3 pixels, so the writes at x = 3 and 4 are ignored.
          mrcPixelDataSet(img.get(), x, y, z, ++n % 200, mrcPixelRePart);
          mrcPixelDataSet(img.get(), x, y, z, n % 7, mrcPixelImPart);
        }
    // The callable receives a view typed for the image's mode, so the generic lambda is compiled
    // for each view type. It must return void, because ASSERT_EQ leaves through a plain return;
    // the result is then a bool telling whether it ran.
    bool called = zem::withPixelView(img.get(), [&](auto view) {
      // One period below to one period above on each axis, so wrapped and conjugate reads through
      // the view are compared as well.
      for (int z = -3; z < 6; ++z)
        for (int y = -4; y < 8; ++y)
          for (int x = -5; x < 10; ++x)
            for (auto part : {mrcPixelRePart, mrcPixelImPart, mrcPixelMag}) {
              ASSERT_EQ(view.getAt(x, y, z, part), get(img.get(), x, y, z, part)) << x << " " << y << " " << z;
            }
      EXPECT_EQ(view.setAt(-1, 0, 0, 3.0, mrcPixelRePart), 0.0);
      EXPECT_EQ(view.setAt(1, 1, 1, 3.0, mrcPixelRePart), 3.0);
    });
    EXPECT_TRUE(called);
    // The view was passed by value, yet its write shows up here: it refers to the image's own
    // pixels.
    EXPECT_EQ(get(img.get(), 1, 1, 1), 3.0);
  }
  TestImage bad(4, 4, 1, 8, zemtest::byHand);
  // The callable fails the test if it is ever run for an unsupported mode.
  EXPECT_FALSE(zem::withPixelView(bad.get(), [](auto) { FAIL(); }));
}

TEST(TypedViews, WithPixelViewReturnsTheCallablesResult) {
  TestImage img(3, 2, 1, mrcShortImage, zemtest::byHand);
  fill(img, [](int x, int y, int) { return x + 10 * y; });
  // A callable that returns a value yields an optional, empty when the mode is unsupported, so a
  // missing view cannot be mistaken for a sum of 0.
  const auto sum = zem::withPixelView(img.get(), [](auto view) {
    double total = 0;
    // stored(i) walks the pixels in buffer order; the six values here add up to 36.
    for (int64_t i = 0; i < view.storedCount(); ++i) total += view.stored(i).re;
    return total;
  });
  ASSERT_TRUE(sum.has_value());
  EXPECT_EQ(*sum, 0 + 1 + 2 + 10 + 11 + 12);
  TestImage bad(4, 4, 1, 8, zemtest::byHand);
  EXPECT_FALSE(zem::withPixelView(bad.get(), [](auto) { return 1.0; }).has_value());
}

TEST(TypedViews, FloatFastPathAgreesWithTheGeneralPath) {
  // Mode 2 takes the short path for nearest real-part access; mode 102
  // holds the same values and always takes the general one.
  TestImage f(5, 4, 3, mrcFloatImage, zemtest::byHand);
  TestImage d(5, 4, 3, mrcDoubleImage, zemtest::byHand);
  // Small whole numbers, and the 0.5 written later, are exact in float and double alike, so the
  // two images can be compared with == rather than a tolerance.
  fill(f, [](int x, int y, int z) { return x + 8 * y + 64 * z; });
  fill(d, [](int x, int y, int z) { return x + 8 * y + 64 * z; });
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float coords[] = {-6.5f, -1.0f, -0.5f, -0.49f, 0.0f, 0.5f, 2.49999f, 3.5f, 4.5f, 5.0f, 1e10f, nan};
  for (float x : coords)
    for (float y : coords)
      for (float z : {-0.5f, 0.0f, 2.5f, 3.0f, nan}) {
        ASSERT_EQ(get(f.get(), x, y, z), get(d.get(), x, y, z)) << x << " " << y << " " << z;
        // Writes are mixed with the reads, so later reads see pixels already set to 0.5. Both
        // images change in step, and a write accepted by only one path shows up at once.
        ASSERT_EQ(mrcPixelDataSet(f.get(), x, y, z, 0.5, mrcPixelRePart),
                  mrcPixelDataSet(d.get(), x, y, z, 0.5, mrcPixelRePart));
      }
  for (int i = 0; i < 60; ++i) EXPECT_EQ(f->ImageFloatImage[i], d->ImageDoubleImage[i]) << i;
}

TEST(TypedViews, InlineMacrosAgreeWithTheFunctions) {
  // The header's in-line path against the library functions themselves,
  // for every real float mode and for a record whose sizes no longer
  // cover its buffer.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 0.49999997f + 0.5f rounds to 1 in float arithmetic, which would pick pixel 1 where the true
  // nearest is 0. The list also has exact halves, a value far beyond the integer range, and NaN.
  const float coords[] = {-0.5f, -0.49999997f, 0.0f, 0.49999997f, 0.5f, 2.5f, 3.49f, 3.5f, 1e30f, nan};
  for (long mode : {2L, 6L, 101L}) {
    TestImage a(4, 4, 2, mode, zemtest::byHand), b(4, 4, 2, mode, zemtest::byHand);
    fill(a, [](int x, int y, int z) { return x + 4 * y + 16 * z + 0.25; });
    fill(b, [](int x, int y, int z) { return x + 4 * y + 16 * z + 0.25; });
    for (int grow = 0; grow < 2; ++grow) {
      // The second pass enlarges only the header, so the in-line path must notice the mismatch
      // just as the library does, even for positions in the two sections that exist.
      a->Header.Cont.N.z = b->Header.Cont.N.z = 2 + grow;  // 3 sections claimed, 2 held
      for (float x : coords)
        for (float y : coords)
          for (float z : {0.0f, 1.4f, 2.0f}) {
            // The start values differ, so if neither path stored a result the comparison would
            // still fail.
            double viaMacro = -1, viaFunction = -2;
            // Written plainly, the name may expand as a function-like macro; the parentheses
            // around it in the next call stop that and reach the library function.
            mrcPixelDataGet(a.get(), x, y, z, &viaMacro, mrcPixelRePart, mrcPixelHowNearest);
            (mrcPixelDataGet)(b.get(), x, y, z, &viaFunction, mrcPixelRePart, mrcPixelHowNearest);
            ASSERT_EQ(viaMacro, viaFunction) << mode << ": " << x << " " << y << " " << z;
            // NaN is never stored, because the value is NaN only when x is, and such a write is
            // ignored. That keeps the == comparison usable.
            ASSERT_EQ(mrcPixelDataSet(a.get(), x, y, z, x * 0.5, mrcPixelRePart),
                      (mrcPixelDataSet)(b.get(), x, y, z, x * 0.5, mrcPixelRePart));
          }
    }
    // BytePerImage was not changed with N.z, so this covers exactly the two sections held.
    EXPECT_EQ(std::memcmp(a->Image, b->Image, static_cast<size_t>(a->BytePerImage)), 0) << mode;
  }
}
