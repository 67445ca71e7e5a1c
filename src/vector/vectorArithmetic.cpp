// Element-wise sum and difference and the Euclidean length of float and
// double vectors. Each operation is one pass by index over the elements;
// the element type fixes the precision of the arithmetic.
#include "zemVector.h"

#include <cmath>
#include <cstdio>

namespace {

// What differs between the float and the double family: the type names in
// the diagnostics and the Init that creates a missing result.
template <typename Vector>
struct VectorKind;

template <>
struct VectorKind<floatVector> {
  static constexpr const char* name = "floatVector";
  static floatVector* init(unsigned long size) { return floatVectorInit(nullptr, size); }
};

template <>
struct VectorKind<doubleVector> {
  static constexpr const char* name = "doubleVector";
  static doubleVector* init(unsigned long size) { return doubleVectorInit(nullptr, size); }
};

// Sum or difference: operands are checked before anything is created or
// written, so an error leaves every argument as it was.
template <typename Vector, typename Operation>
Vector* elementWise(Vector* result, const Vector* a, const Vector* b, const char* operation,
                    Operation op) {
  using Kind = VectorKind<Vector>;
  if (a == nullptr || b == nullptr) {
    std::fprintf(stderr, "%s is NULL in %s\n", Kind::name, operation);
    return nullptr;
  }
  if (a->size != b->size || (result != nullptr && result->size != a->size)) {
    std::fprintf(stderr, "%ss have different size.\n", Kind::name);
    return nullptr;
  }
  if (result == nullptr) result = Kind::init(a->size);
  // Index i of the result depends only on index i of the operands, so the
  // result may be one of them.
  for (unsigned long i = 0; i < a->size; ++i) result->data[i] = op(a->data[i], b->data[i]);
  return result;
}

// Each square is formed in the element type (single precision for floats)
// and widened before it joins the double accumulator.
template <typename Vector>
double euclideanLength(const Vector* v, const char* operation) {
  if (v == nullptr) {
    std::fprintf(stderr, "%s is NULL in %s\n", VectorKind<Vector>::name, operation);
    return 0.0;
  }
  double sum = 0.0;
  for (unsigned long i = 0; i < v->size; ++i) {
    const auto square = v->data[i] * v->data[i];
    sum += static_cast<double>(square);
  }
  return std::sqrt(sum);
}

template <typename T>
T plus(T x, T y) {
  return x + y;
}

template <typename T>
T minus(T x, T y) {
  return x - y;
}

}  // namespace

extern "C" floatVector* floatVectorAdd(floatVector* result, const floatVector* a,
                                       const floatVector* b) {
  return elementWise(result, a, b, "floatVectorAdd", plus<float>);
}

extern "C" floatVector* floatVectorMinus(floatVector* result, const floatVector* a,
                                         const floatVector* b) {
  return elementWise(result, a, b, "floatVectorMinus", minus<float>);
}

extern "C" doubleVector* doubleVectorAdd(doubleVector* result, const doubleVector* a,
                                         const doubleVector* b) {
  return elementWise(result, a, b, "doubleVectorAdd", plus<double>);
}

extern "C" doubleVector* doubleVectorMinus(doubleVector* result, const doubleVector* a,
                                           const doubleVector* b) {
  return elementWise(result, a, b, "doubleVectorMinus", minus<double>);
}

extern "C" double lfloatVectorLength(const floatVector* v) {
  return euclideanLength(v, "floatVectorLength");
}

extern "C" double ldoubleVectorLength(const doubleVector* v) {
  return euclideanLength(v, "doubleVectorLength");
}
