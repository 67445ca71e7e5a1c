// betai.cpp — the regularised incomplete beta function I_x(a, b) (see
// betai.h), a thin C entry point over Boost.Math's ibeta.
//
// Boost reports a bad argument through its error policy; the policy here
// turns every such report into a quiet not-a-number, and the domain is
// checked first anyway, so nothing is thrown across the C interface. The
// evaluation stays in double (no promotion to long double): the callers
// narrow their arguments to float, so a long double evaluation would buy
// nothing but time.
#include "betai.h"

#include <boost/math/special_functions/beta.hpp>

#include <cmath>
#include <limits>

namespace {

using QuietDoublePolicy = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::pole_error<boost::math::policies::ignore_error>,
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::underflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>,
    boost::math::policies::rounding_error<boost::math::policies::ignore_error>,
    boost::math::policies::promote_float<false>, boost::math::policies::promote_double<false>>;

bool inDomain(double a, double b, double x) {
  return std::isfinite(a) && std::isfinite(b) && a > 0.0 && b > 0.0 && x >= 0.0 && x <= 1.0;
}

}  // namespace

extern "C" double betai(float a, float b, float x) {
  const double da = a, db = b, dx = x;
  if (!inDomain(da, db, dx)) return std::numeric_limits<double>::quiet_NaN();
  try {
    return boost::math::ibeta(da, db, dx, QuietDoublePolicy());
  } catch (...) {
    return std::numeric_limits<double>::quiet_NaN();
  }
}
