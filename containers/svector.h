// SVector: the 1-based, growable vector of single-precision floats, for
// data kept at half the size of a DVector (float tables, export columns,
// plot coordinate arrays, the inner vectors of SVector2 and SVector3).
//
// The same operations as DVector under the same names, with float elements
// and float scalars. Single-element operations compute in float; linear
// combinations form each element in double and round it once to float;
// sums over elements accumulate in double (never in extended precision)
// and come back as doubles. Threaded forms take a worker pool and run
// threaded for two or more workers (see containers/dvector.h); a threaded
// call resizes its target in the calling thread before any worker starts.
// A vector is used by one thread at a time. There is no reference class.
#pragma once

#include <cstdint>
#include <cstdio>

#include "containers/ivector.h"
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

class SVector : public VectorOps<SVector, float, LVector> {
 public:
  static constexpr VectorTexts texts = KX_VECTOR_TEXTS(SVector);
  using VectorOps::VectorOps;

  // Family hooks of the shared operation set: the value widened to double
  // and written as " %s" with BString::format_double.
  static void print_value(FILE* file, int digits, float value);
  // Truncated toward zero to 64 bits; its low 32 bits.
  static uint32_t hex_value(float value);
  // |value| after truncation toward zero to a signed 32-bit integer.
  static int64_t abs_key(float value);

  // v[i] = x[i] with its four bytes reversed, i = from..to.
  SVector& byteswap_range(const SVector& x, int32_t from, int32_t to);

  // first, first + step, ... (each formed by a float addition to the one
  // before), closed by last; the count is computed in double.
  void fill_range(float first, float step, float last);

  // v = x converted to float element by element (1e40 becomes infinity).
  SVector& assign_from(const DVector& x);

  // ---- element-wise arithmetic: threaded, and range forms ----
  // copy .. quot resize v to length(x) first when the lengths differ; the
  // other threaded forms work over v's current length.

  SVector& negate(ServiceThreadVector* pool);
  SVector& abs(ServiceThreadVector* pool);
  SVector& copy(const SVector& x, ServiceThreadVector* pool);
  SVector& add(const SVector& x, ServiceThreadVector* pool);
  SVector& sub(const SVector& x, ServiceThreadVector* pool);
  SVector& mul(const SVector& x, ServiceThreadVector* pool);
  SVector& div(const SVector& x, ServiceThreadVector* pool);
  // v[i] = x[i] * w + v[i] (product rounded to float); v[i] - x[i] * w.
  SVector& addw(const SVector& x, float w, ServiceThreadVector* pool);
  SVector& subw(const SVector& x, float w, ServiceThreadVector* pool);
  SVector& addc(float k, ServiceThreadVector* pool);
  SVector& subc(float k, ServiceThreadVector* pool);
  SVector& mulc(float k, ServiceThreadVector* pool);
  SVector& divc(float k, ServiceThreadVector* pool);
  SVector& sum(const SVector& x, const SVector& y, ServiceThreadVector* pool);
  SVector& diff(const SVector& x, const SVector& y, ServiceThreadVector* pool);
  SVector& prod(const SVector& x, const SVector& y, ServiceThreadVector* pool);
  SVector& quot(const SVector& x, const SVector& y, ServiceThreadVector* pool);

  SVector& negate_range(int32_t from, int32_t to);
  SVector& abs_range(int32_t from, int32_t to);
  SVector& copy_range(const SVector& x, int32_t from, int32_t to);
  SVector& add_range(const SVector& x, int32_t from, int32_t to);
  SVector& sub_range(const SVector& x, int32_t from, int32_t to);
  SVector& mul_range(const SVector& x, int32_t from, int32_t to);
  SVector& div_range(const SVector& x, int32_t from, int32_t to);
  SVector& addw_range(const SVector& x, float w, int32_t from, int32_t to);
  SVector& subw_range(const SVector& x, float w, int32_t from, int32_t to);
  SVector& addc_range(float k, int32_t from, int32_t to);
  SVector& subc_range(float k, int32_t from, int32_t to);
  SVector& mulc_range(float k, int32_t from, int32_t to);
  SVector& divc_range(float k, int32_t from, int32_t to);
  SVector& sum_range(const SVector& x, const SVector& y, int32_t from, int32_t to);
  SVector& diff_range(const SVector& x, const SVector& y, int32_t from, int32_t to);
  SVector& prod_range(const SVector& x, const SVector& y, int32_t from, int32_t to);
  SVector& quot_range(const SVector& x, const SVector& y, int32_t from, int32_t to);
  // Resizes v to length(x) first when the lengths differ.
  SVector& abs_of_range(const SVector& x, int32_t from, int32_t to);

  // ---- linear combinations (each element in double, rounded once) ----
  // The serial forms raise "Length Error %d:%d in %s" when the operands
  // differ in length, and size v to length(y).

  // v = x + a y.
  SVector& twosum(const SVector& x, float a, const SVector& y);
  // The same, with the 2-norms of the new v and of a y.
  SVector& twosum(const SVector& x, float a, const SVector& y, double& norm_v, double& norm_ay);
  // v = a x + b y.
  SVector& twosum(float a, const SVector& x, float b, const SVector& y);
  // v = x + a y + b z.
  SVector& threesum(const SVector& x, float a, const SVector& y, float b, const SVector& z);
  // v = a x + b y + c z.
  SVector& threesum(float a, const SVector& x, float b, const SVector& y, float c,
                    const SVector& z);

  // Threaded forms over v's own length (v already sized).
  SVector& zaxpy(const SVector& x, float a, const SVector& y, ServiceThreadVector* pool);
  SVector& zaxpy(const SVector& x, float a, const SVector& y, double& norm_v, double& norm_ay,
                 ServiceThreadVector* pool);
  SVector& twosum(float a, const SVector& x, float b, const SVector& y, ServiceThreadVector* pool);
  SVector& threesum(const SVector& x, float a, const SVector& y, float b, const SVector& z,
                    ServiceThreadVector* pool);
  SVector& threesum(float a, const SVector& x, float b, const SVector& y, float c, const SVector& z,
                    ServiceThreadVector* pool);

  SVector& twosum_range(const SVector& x, float a, const SVector& y, int32_t from, int32_t to);
  // Stores the two sums of squares (not their roots); 0 for an empty range.
  SVector& twosum_norms_range(const SVector& x, float a, const SVector& y, int32_t from, int32_t to,
                              double& sum_v, double& sum_ay);
  SVector& twosum_ab_range(float a, const SVector& x, float b, const SVector& y, int32_t from,
                           int32_t to);
  SVector& threesum_range(const SVector& x, float a, const SVector& y, float b, const SVector& z,
                          int32_t from, int32_t to);
  SVector& threesum_abc_range(float a, const SVector& x, float b, const SVector& y, float c,
                              const SVector& z, int32_t from, int32_t to);

  // ---- reductions and norms (a count of 0 stands for v's length) ----

  double selfdot(int32_t count, ServiceThreadVector* pool) const;
  double selfdot_serial(int32_t count) const;
  double selfdot_range(int32_t from, int32_t to) const;
  double dot(const SVector& y, int32_t count, ServiceThreadVector* pool) const;
  double dot_serial(const SVector& y, int32_t count) const;
  static double dot_range(const SVector& x, const SVector& y, int32_t from, int32_t to);
  double total() const;
  double maxabs(int32_t count) const;
  double meanabs(int32_t count) const;
  double rms(int32_t count) const;
  // Selector 1: mean |v|; 2, 4, 8: the mean 2-, 4-, 8-norms; above 8: the
  // maximum norm; any other p: (sum v^p / N)^(1/p) with the integer power.
  double norm(int selector, int32_t count) const;
  // Unless continue_search is set the record starts at indexes 0 and the
  // extremes (largest float, its negative).
  void minmax_index(SVectorMinMax& record, bool continue_search) const;
};
