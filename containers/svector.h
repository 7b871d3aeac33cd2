// SVector: the 1-based, growable vector of single-precision floats, for
// data kept at half the size of a DVector (float tables, export columns,
// plot coordinate arrays, the inner vectors of SVector2 and SVector3).
//
// The same operations as DVector under the same names (the shared ones are
// in containers/real_vector_ops.h), with float elements and float scalars.
// Single-element operations compute in float; linear combinations form
// each element in double and round it once to float;
// sums over elements accumulate in double (never in extended precision)
// and come back as doubles. Threaded forms take a worker pool and run
// threaded for two or more workers (see containers/dvector.h); a threaded
// call resizes its target in the calling thread before any worker starts.
// A vector is used by one thread at a time. There is no reference class.
#pragma once

#include <cstdint>
#include <cstdio>

#include "containers/ivector.h"
#include "containers/real_vector_ops.h"
#include "containers/vector_ops.h"

class ServiceThreadVector;
class DVector;

// The indexes and values of the smallest and largest elements.
struct SVectorMinMax {
  int32_t min_index;
  int32_t max_index;
  float min;
  float max;
};

class SVector : public RealVectorOps<SVector, float, double, SVectorMinMax> {
 public:
  static constexpr VectorTexts texts = KX_VECTOR_TEXTS(SVector);
  using RealVectorOps::RealVectorOps;

  // first, first + step, ... (each formed by a float addition to the one
  // before), closed by last; the count is computed in double.
  void fill_range(float first, float step, float last);

  // v = x converted to float element by element (1e40 becomes infinity).
  SVector& assign_from(const DVector& x);

 private:
  friend class RealVectorOps<SVector, float, double, SVectorMinMax>;
  // The loops whose rounding is this family's own (containers/svector_kernels.h).
  static void twosum_norms_kernel(float* v, const float* x, float a, const float* y, int32_t n,
                                  double& sum_v, double& sum_ay);
  static double dot_kernel(const float* x, const float* y, int32_t n);
};

extern template class RealVectorOps<SVector, float, double, SVectorMinMax>;
