// Counted vectors: creation and release, sum and difference, length.
// This file uses no scalar product, so it also runs against the object
// module that leaves the scalar product out.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "zemVector.h"

namespace {

// ---- Creation and release, the same for all three types -----------------

template <typename Vector>
struct Ops;
// The library has separately named functions for each vector type. These specialisations give them
// common names, so that one typed test body can serve all three; a further type needs its own
// specialisation and an entry in VectorTypes.
template <>
struct Ops<floatVector> {
  static floatVector* init(floatVector* v, unsigned long n) { return floatVectorInit(v, n); }
  static int release(floatVector* v) { return floatVectorFree(v); }
};
template <>
struct Ops<doubleVector> {
  static doubleVector* init(doubleVector* v, unsigned long n) { return doubleVectorInit(v, n); }
  static int release(doubleVector* v) { return doubleVectorFree(v); }
};
template <>
struct Ops<intVector> {
  static intVector* init(intVector* v, unsigned long n) { return intVectorInit(v, n); }
  static int release(intVector* v) { return intVectorFree(v); }
};

template <typename Vector>
class VectorRecord : public ::testing::Test {};
using VectorTypes = ::testing::Types<floatVector, doubleVector, intVector>;
// Each TYPED_TEST below is instantiated once for every type in the list, with TypeParam standing
// for that type.
TYPED_TEST_SUITE(VectorRecord, VectorTypes);

TYPED_TEST(VectorRecord, InitUsesTheCallersRecordAndGivesZeroedElements) {
  using O = Ops<TypeParam>;
  // The record's fields are indeterminate here, so init may use its address but must not rely on
  // its contents.
  TypeParam v;
  // The returned pointer must be the caller's own record. ASSERT stops the test here, because the
  // following lines would otherwise read an array that was never set up.
  ASSERT_EQ(O::init(&v, 1000), &v);
  ASSERT_EQ(v.size, 1000u);
  for (unsigned long i = 0; i < v.size; ++i) ASSERT_EQ(v.data[i], 0) << i;
  v.data[999] = 7;  // the whole array is writable
  EXPECT_EQ(O::release(&v), 0);
  // Release resets the size, so loops over a freed record run zero times.
  EXPECT_EQ(v.size, 0u);
  // Free twice, and Free of NULL, are harmless.
  EXPECT_EQ(O::release(&v), 0);
  EXPECT_EQ(O::release(nullptr), 0);
  // The freed record can be initialised again.
  ASSERT_EQ(O::init(&v, 4), &v);
  EXPECT_EQ(v.size, 4u);
  O::release(&v);
}

TYPED_TEST(VectorRecord, InitWithoutRecordCreatesOneTheCallerOwns) {
  using O = Ops<TypeParam>;
  TypeParam* v = O::init(nullptr, 3);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->size, 3u);
  EXPECT_EQ(v->data[2], 0);
  // Release gives back the array but not the record, which init allocated here because it was
  // passed NULL. The order matters: freeing the record first would lose the pointer to the array.
  O::release(v);
  std::free(v);
  // An empty vector still has an array that Free releases.
  TypeParam empty;
  ASSERT_EQ(O::init(&empty, 0), &empty);
  EXPECT_EQ(empty.size, 0u);
  // A size of zero must not be told from a null data pointer: init still sets data for an empty
  // vector.
  EXPECT_NE(empty.data, nullptr);
  O::release(&empty);
}

TEST(VectorRecordDeath, ElementCountBeyondMemoryIsReportedAsExhaustion) {
  // count * 4 bytes does not fit in size_t: reported, never a short block.
  floatVector v;
  // The pattern has no end anchor, so the number printed after "size " is not checked.
  EXPECT_EXIT(floatVectorInit(&v, ULONG_MAX / 2), ::testing::ExitedWithCode(1),
              "Memory Not Allocated in floatVectorInit : size ");
  doubleVector d;
  // Where unsigned long has 64 bits, ULONG_MAX / 4 is 2^62 - 1, and 8 bytes for each element make
  // 2^65 - 8, more than a 64-bit size_t can hold.
  EXPECT_EXIT(doubleVectorInit(&d, ULONG_MAX / 4), ::testing::ExitedWithCode(1),
              "Memory Not Allocated in doubleVectorInit : size ");
}

// ---- Sum and difference -------------------------------------------------

template <typename Vector, typename T>
Vector make(const std::vector<T>& values);

// Callers name the vector type and the element type is deduced from the argument. A bare braced
// list would not allow that deduction, which is why the calls spell out std::vector<float>. The
// caller owns the array of the result.
template <>
floatVector make(const std::vector<float>& values) {
  floatVector v;
  floatVectorInit(&v, values.size());
  for (size_t i = 0; i < values.size(); ++i) v.data[i] = values[i];
  return v;
}

template <>
doubleVector make(const std::vector<double>& values) {
  doubleVector v;
  doubleVectorInit(&v, values.size());
  for (size_t i = 0; i < values.size(); ++i) v.data[i] = values[i];
  return v;
}

template <typename Vector>
auto contents(const Vector& v) {
  // The element type is taken from the data pointer, so one function serves float and double. The
  // copy compares with == on both length and elements, and stays valid after the vector is freed.
  return std::vector<std::remove_pointer_t<decltype(v.data)>>(v.data, v.data + v.size);
}

TEST(VectorArithmetic, FloatSumAndDifferenceInSinglePrecision) {
  floatVector a = make<floatVector>(std::vector<float>{1.0f, 1e8f, -2.5f});
  floatVector b = make<floatVector>(std::vector<float>{0.5f, 1.0f, 2.5f});
  floatVector sum;
  floatVectorInit(&sum, 3);
  ASSERT_EQ(floatVectorAdd(&sum, &a, &b), &sum);
  // 1e8 + 1 is 1e8 in single precision.
  EXPECT_EQ(contents(sum), (std::vector<float>{1.5f, 1e8f, 0.0f}));

  // A null result makes the function create the record, which the test then has to release in two
  // steps, array and record.
  floatVector* difference = floatVectorMinus(nullptr, &a, &b);
  ASSERT_NE(difference, nullptr);
  // 1e8 - 1 also rounds back to 1e8, because neighbouring floats are 8 apart at that size.
  EXPECT_EQ(contents(*difference), (std::vector<float>{0.5f, 1e8f, -5.0f}));

  // In place: the result is one of the operands.
  ASSERT_EQ(floatVectorAdd(&a, &a, &b), &a);
  EXPECT_EQ(contents(a), (std::vector<float>{1.5f, 1e8f, 0.0f}));
  // Here a already holds the sum, so the result is 1.5 - 0.5 = 1, 1e8 - 1 rounded to 1e8, and 0 -
  // 2.5 = -2.5. Each element of b must be read before it is overwritten.
  ASSERT_EQ(floatVectorMinus(&b, &a, &b), &b);
  EXPECT_EQ(contents(b), (std::vector<float>{1.0f, 1e8f, -2.5f}));

  floatVectorFree(difference);
  std::free(difference);
  floatVectorFree(&a);
  floatVectorFree(&b);
  floatVectorFree(&sum);
}

TEST(VectorArithmetic, DoubleSumAndDifferenceInDoublePrecision) {
  doubleVector a = make<doubleVector>(std::vector<double>{1.0, 1e8, -2.5});
  doubleVector b = make<doubleVector>(std::vector<double>{0.5, 1.0, 2.5});
  doubleVector* sum = doubleVectorAdd(nullptr, &a, &b);
  ASSERT_NE(sum, nullptr);
  // Unlike in the float test, 1e8 + 1 is exact in double, so a detour through single precision
  // would show up in the middle element.
  EXPECT_EQ(contents(*sum), (std::vector<double>{1.5, 100000001.0, 0.0}));
  // The earlier sum is overwritten, not added to: 1 - 0.5 gives 0.5 whatever the record held
  // before.
  ASSERT_EQ(doubleVectorMinus(sum, &a, &b), sum);
  EXPECT_EQ(contents(*sum), (std::vector<double>{0.5, 99999999.0, -5.0}));
  ASSERT_EQ(doubleVectorMinus(&b, &a, &b), &b);
  EXPECT_EQ(contents(b), (std::vector<double>{0.5, 99999999.0, -5.0}));
  doubleVectorFree(sum);
  std::free(sum);
  doubleVectorFree(&a);
  doubleVectorFree(&b);
}

TEST(VectorArithmetic, EmptyOperandsGiveTheResultUntouched) {
  floatVector a, b, r;
  floatVectorInit(&a, 0);
  floatVectorInit(&b, 0);
  floatVectorInit(&r, 0);
  EXPECT_EQ(floatVectorAdd(&r, &a, &b), &r);
  // Even with nothing to compute, a null result yields a record of size 0 and not NULL, so callers
  // can tell an empty result from a rejected call. It is released like any other created result.
  floatVector* created = floatVectorMinus(nullptr, &a, &b);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->size, 0u);
  floatVectorFree(created);
  std::free(created);
  doubleVector da, db;
  doubleVectorInit(&da, 0);
  doubleVectorInit(&db, 0);
  doubleVector* dcreated = doubleVectorAdd(nullptr, &da, &db);
  ASSERT_NE(dcreated, nullptr);
  EXPECT_EQ(dcreated->size, 0u);
  doubleVectorFree(dcreated);
  std::free(dcreated);
  for (floatVector* v : {&a, &b, &r}) floatVectorFree(v);
  doubleVectorFree(&da);
  doubleVectorFree(&db);
}

// Every rejected call: its exact message, NULL, and no argument changed.
// (A result created before the rejection would show up as a leak.)
TEST(VectorArithmetic, RejectedCallsReportAndChangeNothing) {
  // The digit in each name is the element count. The vectors of two fit each other, while f3 and
  // d3 supply the wrong size, as operand or as result.
  floatVector f2 = make<floatVector>(std::vector<float>{1, 2});
  floatVector g2 = make<floatVector>(std::vector<float>{3, 4});
  floatVector f3 = make<floatVector>(std::vector<float>{5, 6, 7});
  doubleVector d2 = make<doubleVector>(std::vector<double>{1, 2});
  doubleVector e2 = make<doubleVector>(std::vector<double>{3, 4});
  doubleVector d3 = make<doubleVector>(std::vector<double>{5, 6, 7});

  struct Case {
    const char* what;
    // Both floatVector* and doubleVector* convert to const void*, so calls of either type fit one
    // table. The lambdas capture by reference and run only in the loop below, so the vectors must
    // outlive it.
    std::function<const void*()> call;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"float add, a NULL", [&] { return floatVectorAdd(&g2, nullptr, &f2); },
       "floatVector is NULL in floatVectorAdd\n"},
      {"float add, b NULL", [&] { return floatVectorAdd(nullptr, &f2, nullptr); },
       "floatVector is NULL in floatVectorAdd\n"},
      {"float minus, a NULL", [&] { return floatVectorMinus(&g2, nullptr, &f2); },
       "floatVector is NULL in floatVectorMinus\n"},
      {"double add, b NULL", [&] { return doubleVectorAdd(&e2, &d2, nullptr); },
       "doubleVector is NULL in doubleVectorAdd\n"},
      {"double minus, a NULL", [&] { return doubleVectorMinus(&e2, nullptr, &d2); },
       "doubleVector is NULL in doubleVectorMinus\n"},
      {"float add, operands differ", [&] { return floatVectorAdd(nullptr, &f2, &f3); },
       "floatVectors have different size.\n"},
      {"float minus, result differs", [&] { return floatVectorMinus(&f3, &f2, &g2); },
       "floatVectors have different size.\n"},
      {"double add, result differs", [&] { return doubleVectorAdd(&d3, &d2, &e2); },
       "doubleVectors have different size.\n"},
      {"double minus, operands differ", [&] { return doubleVectorMinus(nullptr, &d3, &d2); },
       "doubleVectors have different size.\n"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    // The call has to run between starting the capture and reading it, so that each case sees its
    // own message alone.
    const void* result = c.call();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message) << c.what;
    EXPECT_EQ(result, nullptr) << c.what;
  }
  // The contents are compared once, after all the cases. g2, e2, f3 and d3 matter most, since they
  // were passed as results and a call that wrote before checking its arguments would have changed
  // them.
  EXPECT_EQ(contents(f2), (std::vector<float>{1, 2}));
  EXPECT_EQ(contents(g2), (std::vector<float>{3, 4}));
  EXPECT_EQ(contents(f3), (std::vector<float>{5, 6, 7}));
  EXPECT_EQ(contents(d2), (std::vector<double>{1, 2}));
  EXPECT_EQ(contents(e2), (std::vector<double>{3, 4}));
  EXPECT_EQ(contents(d3), (std::vector<double>{5, 6, 7}));
  for (floatVector* v : {&f2, &g2, &f3}) floatVectorFree(v);
  for (doubleVector* v : {&d2, &e2, &d3}) doubleVectorFree(v);
}

// ---- Length -------------------------------------------------------------

TEST(VectorLength, EuclideanLengthOfFloatAndDoubleVectors) {
  floatVector f = make<floatVector>(std::vector<float>{3, 4});
  doubleVector d = make<doubleVector>(std::vector<double>{3, 4});
  // 9 + 16 = 25 and its root are exact in both precisions, so plain equality is enough.
  EXPECT_EQ(lfloatVectorLength(&f), 5.0);
  EXPECT_EQ(ldoubleVectorLength(&d), 5.0);
  floatVectorFree(&f);
  doubleVectorFree(&d);

  floatVector empty;
  floatVectorInit(&empty, 0);
  EXPECT_EQ(lfloatVectorLength(&empty), 0.0);
  floatVectorFree(&empty);
}

TEST(VectorLength, FloatSquaresAreFormedInSinglePrecision) {
  const std::vector<float> values{0.1f, 0.7f, 1.3f, 2.9f};
  double singleSquares = 0.0;
  double doubleSquares = 0.0;
  for (float e : values) {
    // The assignment rounds the square to float before it joins the double sum; the next sum but
    // one squares in double instead.
    const float square = e * e;
    singleSquares += square;
    doubleSquares += static_cast<double>(e) * e;
  }
  ASSERT_NE(singleSquares, doubleSquares);  // the case tells the two apart
  floatVector f = make<floatVector>(values);
  // Exact equality holds only if the library adds the squares in element order, as the loop above
  // does.
  EXPECT_EQ(lfloatVectorLength(&f), std::sqrt(singleSquares));
  floatVectorFree(&f);

  // Squares of 1e20 overflow single precision before they are widened...
  floatVector big = make<floatVector>(std::vector<float>{1e20f, 1e20f});
  // The square would be 1e40, above the largest float of about 3.4e38, so it becomes infinity and
  // stays so through the sum and the root.
  EXPECT_EQ(lfloatVectorLength(&big), HUGE_VAL);
  floatVectorFree(&big);
  // ...but not double precision.
  doubleVector dbig = make<doubleVector>(std::vector<double>{1e20, 1e20});
  // 1e40 is well within the range of double. The comparison permits a few units in the last place,
  // because the expected product is itself rounded.
  EXPECT_DOUBLE_EQ(ldoubleVectorLength(&dbig), std::sqrt(2.0) * 1e20);
  doubleVectorFree(&dbig);
}

TEST(VectorLength, NullVectorIsReportedAndMeasuresZero) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(lfloatVectorLength(nullptr), 0.0);
  // The message names the function without its leading l, so the expected text cannot be taken
  // from the name of the function called.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "floatVector is NULL in floatVectorLength\n");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ldoubleVectorLength(nullptr), 0.0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "doubleVector is NULL in doubleVectorLength\n");
}

}  // namespace
