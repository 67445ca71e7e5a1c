// Scalar product of float vectors.
#include <gtest/gtest.h>

#include <vector>

#include "zemVector.h"

namespace {

// The record is returned by value while its array stays on the heap, so the caller must release it
// with floatVectorFree.
floatVector makeFloat(const std::vector<float>& values) {
  floatVector v;
  floatVectorInit(&v, values.size());
  for (size_t i = 0; i < values.size(); ++i) v.data[i] = values[i];
  return v;
}

TEST(ScalarProduct, ProductsInSinglePrecisionSummedInDouble) {
  const std::vector<float> x{0.1f, 1e8f, 3.0f, -1e8f};
  const std::vector<float> y{0.3f, 1.0f, 0.7f, 1.0f};
  double expected = 0.0;
  for (size_t i = 0; i < x.size(); ++i) {
    // Storing the product in a float rounds it before the double sum. Products and additions
    // follow the order of the elements, which the exact comparison below depends on.
    const float product = x[i] * y[i];
    expected += product;
  }
  floatVector a = makeFloat(x);
  floatVector b = makeFloat(y);
  EXPECT_EQ(floatVectorScalarProduct(&a, &b), expected);
  // The double sum keeps what a float sum would lose: 1e8 - 1e8 + 0.03 + 2.1.
  EXPECT_NEAR(floatVectorScalarProduct(&a, &b), 2.13, 1e-6);
  floatVectorFree(&a);
  floatVectorFree(&b);

  // An empty sum is 0.0, here with the same vector as both operands.
  floatVector e = makeFloat({});
  EXPECT_EQ(floatVectorScalarProduct(&e, &e), 0.0);
  floatVectorFree(&e);
}

TEST(ScalarProduct, NullOperandIsReportedAndGivesZero) {
  floatVector a = makeFloat({1, 2});
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(floatVectorScalarProduct(&a, nullptr), 0.0);
  EXPECT_EQ(floatVectorScalarProduct(nullptr, &a), 0.0);
  // Both calls fall into one capture, so the message must appear once for each null operand,
  // whichever side it is on.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "floatVector is NULL in floatVectorScalarProduct\n"
            "floatVector is NULL in floatVectorScalarProduct\n");
  floatVectorFree(&a);
}

TEST(ScalarProductDeath, DifferentSizesEndTheProcess) {
  floatVector a = makeFloat({1, 2, 3});
  floatVector b = makeFloat({1, 2, 3, 4});
  // The sizes appear in operand order, first 3 and then 4.
  EXPECT_EXIT(floatVectorScalarProduct(&a, &b), ::testing::ExitedWithCode(1),
              "^Two vectors have ifferent size in floatVectorScalarProduct : 3 != 4\n$");
  floatVectorFree(&a);
  floatVectorFree(&b);
}

}  // namespace
