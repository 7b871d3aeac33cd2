/*
 * Instantiates the shared vector operations for floats, supplies the two kernels they call back
 * through Derived, and adds the stepped fill and the narrowing copy from a DVector.
 */
#include "containers/svector.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "base/bstring.h"
#include "base/numeric_utils.h"
#include "base/rt_exception.h"
#include "base/service_thread_vector.h"
#include "containers/dvector.h"
#include "containers/real_vector_ops_impl.h"
#include "containers/svector_kernels.h"

// The operations shared with DVector, instantiated once for this family.
template class RealVectorOps<SVector, float, double, SVectorMinMax>;

// ---- the family's own kernels ----

void SVector::twosum_norms_kernel(float* v, const float* x, float a, const float* y, int32_t n,
                                  double& sum_v, double& sum_ay) {
  svk_twosum_norms(v, x, a, y, n, sum_v, sum_ay);
}

double SVector::dot_kernel(const float* x, const float* y, int32_t n) {
  return svk_dot(x, y, n);
}

// ---- own operations ----

void SVector::fill_range(float first, float step, float last) {
  // Adding 1.99999 before truncating counts a partial last step as a full one and includes the
  // closing value. From 0 by 1 to 2.5 gives 4.49999, so 4 elements: 0, 1, 2 and 2.5.
  const double c =
      (static_cast<double>(last) - static_cast<double>(first)) / static_cast<double>(step) +
      1.99999;
  const int32_t count = static_cast<int32_t>(c);
  if (len != 0 || capacity() < count) resize(0, count);
  float value = first;
  for (int32_t k = 0; k < count - 1; ++k) {
    push(value);
    value = value + step;
  }
  // last is pushed as given, so rounding built up in value cannot shift the end point.
  push(last);
}

SVector& SVector::assign_from(const DVector& x) {
  if (capacity() < x.len && (len != x.len || capacity() < x.capacity()))
    resize(x.len, x.capacity());
  len = x.len;
  for (int32_t i = 1; i <= len; ++i) data[i] = static_cast<float>(x.data[i]);
  return *this;
}
