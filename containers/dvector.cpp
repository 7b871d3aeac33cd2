#include "containers/dvector.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "base/bstring.h"
#include "base/bstring_vector.h"
#include "base/log.h"
#include "base/numeric_utils.h"
#include "base/rt_exception.h"
#include "base/service_thread_vector.h"
#include "containers/dvector_kernels.h"
#include "containers/real_vector_jobs.h"
#include "numerics/rantable.h"

using LD = long double;

namespace {

using namespace real_jobs;
using DVectorJob = real_jobs::Job<DVector, double, LD>;

// The two workers whose kernels are this family's own.
void zaxpy_norms_worker(void* data, int first, int last, int worker, int /*slot*/) {
  DVectorJob& j = *static_cast<DVectorJob*>(data);
  const int32_t n = span(first, last);
  LD sv = 0, say = 0;
  dvk_twosum_norms(at(*j.target, first, n), at(*j.x, first, n), j.c2, at(*j.y, first, n), n, sv,
                   say);
  j.partial_a[worker] = sv;
  j.partial_b[worker] = say;
}
// The partial is rounded to double; the caller sums them in extended
// precision.
void dot_worker(void* data, int first, int last, int worker, int /*slot*/) {
  DVectorJob& j = *static_cast<DVectorJob*>(data);
  const int32_t n = span(first, last);
  j.partial_a[worker] =
      static_cast<double>(dvk_dot(at(*j.target, first, n), at(*j.y, first, n), n));
}

}  // namespace

// ---- family hooks ----

void DVector::print_value(FILE* file, int digits, double value) {
  real_jobs::print_value(file, digits, value);
}

uint32_t DVector::hex_value(double value) {
  return real_jobs::hex_value(value);
}

int64_t DVector::abs_key(double value) {
  return real_jobs::abs_key(value);
}

DVector& DVector::byteswap_range(const DVector& x, int32_t from, int32_t to) {
  for (int32_t i = from; i <= to; ++i) data[i] = byteswapped(x.data[i]);
  return *this;
}

// ---- element-wise arithmetic ----

DVector& DVector::negate(ServiceThreadVector* pool) {
  if (!threaded(pool)) return negate_serial();
  DVectorJob job;
  job.target = this;
  return run(pool, negate_worker<DVectorJob>, job, "DVector::negate");
}

DVector& DVector::abs(ServiceThreadVector* pool) {
  if (!threaded(pool)) return abs_serial();
  DVectorJob job;
  job.target = this;
  return run(pool, abs_worker<DVectorJob>, job, "DVector::abs");
}

DVector& DVector::copy(const DVector& x, ServiceThreadVector* pool) {
  if (!threaded(pool)) return assign(x);
  if (len != x.len) resize(x.len, -1);
  DVectorJob job;
  job.target = this;
  job.x = &x;
  return run(pool, copy_worker<DVectorJob>, job, "DVector::copy");
}

#define KX_DV_BINARY(OP, NAME)                                        \
  DVector& DVector::OP(const DVector& x, ServiceThreadVector* pool) { \
    if (!threaded(pool)) {                                            \
      dvk_##OP(at(*this, 1, len), at(x, 1, len), len);                \
      return *this;                                                   \
    }                                                                 \
    if (len != x.len) resize(x.len, -1);                              \
    DVectorJob job;                                                   \
    job.target = this;                                                \
    job.x = &x;                                                       \
    return run(pool, OP##_worker<DVectorJob>, job, NAME);                         \
  }
KX_DV_BINARY(add, "DVector::add")
KX_DV_BINARY(sub, "DVector::sub")
KX_DV_BINARY(mul, "DVector::mul")
KX_DV_BINARY(div, "DVector::div")
#undef KX_DV_BINARY

#define KX_DV_WEIGHTED(OP, NAME)                                                \
  DVector& DVector::OP(const DVector& x, double w, ServiceThreadVector* pool) { \
    if (!threaded(pool)) {                                                      \
      dvk_##OP(at(*this, 1, len), at(x, 1, len), w, len);                       \
      return *this;                                                             \
    }                                                                           \
    if (len != x.len) resize(x.len, -1);                                        \
    DVectorJob job;                                                             \
    job.target = this;                                                          \
    job.x = &x;                                                                 \
    job.c1 = w;                                                                 \
    return run(pool, OP##_worker<DVectorJob>, job, NAME);                                   \
  }
KX_DV_WEIGHTED(addw, "DVector::addw")
KX_DV_WEIGHTED(subw, "DVector::subw")
#undef KX_DV_WEIGHTED

#define KX_DV_CONSTANT(OP, NAME)                              \
  DVector& DVector::OP(double k, ServiceThreadVector* pool) { \
    if (!threaded(pool)) return OP##_serial(k);               \
    DVectorJob job;                                           \
    job.target = this;                                        \
    job.c1 = k;                                               \
    return run(pool, OP##_worker<DVectorJob>, job, NAME);                 \
  }
KX_DV_CONSTANT(addc, "DVector::addc")
KX_DV_CONSTANT(subc, "DVector::subc")
KX_DV_CONSTANT(mulc, "DVector::mulc")
KX_DV_CONSTANT(divc, "DVector::divc")
#undef KX_DV_CONSTANT

#define KX_DV_PAIR(OP, NAME)                                                            \
  DVector& DVector::OP(const DVector& x, const DVector& y, ServiceThreadVector* pool) { \
    if (!threaded(pool)) return OP##_serial(x, y);                                      \
    if (len != x.len) resize(x.len, -1);                                                \
    DVectorJob job;                                                                     \
    job.target = this;                                                                  \
    job.x = &x;                                                                         \
    job.y = &y;                                                                         \
    return run(pool, OP##_worker<DVectorJob>, job, NAME);                                           \
  }
KX_DV_PAIR(sum, "DVector::sum")
KX_DV_PAIR(diff, "DVector::diff")
KX_DV_PAIR(prod, "DVector::prod")
KX_DV_PAIR(quot, "DVector::quot")
#undef KX_DV_PAIR

// ---- range forms ----

DVector& DVector::negate_range(int32_t from, int32_t to) {
  const int32_t n = span(from, to);
  dvk_negate(at(*this, from, n), n);
  return *this;
}
DVector& DVector::abs_range(int32_t from, int32_t to) {
  const int32_t n = span(from, to);
  dvk_abs(at(*this, from, n), n);
  return *this;
}
DVector& DVector::copy_range(const DVector& x, int32_t from, int32_t to) {
  const int32_t n = span(from, to);
  dvk_copy(at(*this, from, n), at(x, from, n), n);
  return *this;
}

#define KX_DV_RANGE1(OP)                                                     \
  DVector& DVector::OP##_range(const DVector& x, int32_t from, int32_t to) { \
    const int32_t n = span(from, to);                                        \
    dvk_##OP(at(*this, from, n), at(x, from, n), n);                         \
    return *this;                                                            \
  }
KX_DV_RANGE1(add)
KX_DV_RANGE1(sub)
KX_DV_RANGE1(mul)
KX_DV_RANGE1(div)
#undef KX_DV_RANGE1

#define KX_DV_RANGEW(OP)                                                               \
  DVector& DVector::OP##_range(const DVector& x, double w, int32_t from, int32_t to) { \
    const int32_t n = span(from, to);                                                  \
    dvk_##OP(at(*this, from, n), at(x, from, n), w, n);                                \
    return *this;                                                                      \
  }
KX_DV_RANGEW(addw)
KX_DV_RANGEW(subw)
#undef KX_DV_RANGEW

#define KX_DV_RANGEC(OP)                                             \
  DVector& DVector::OP##_range(double k, int32_t from, int32_t to) { \
    const int32_t n = span(from, to);                                \
    dvk_##OP(at(*this, from, n), k, n);                              \
    return *this;                                                    \
  }
KX_DV_RANGEC(addc)
KX_DV_RANGEC(subc)
KX_DV_RANGEC(mulc)
KX_DV_RANGEC(divc)
#undef KX_DV_RANGEC

#define KX_DV_RANGE2(OP)                                                                       \
  DVector& DVector::OP##_range(const DVector& x, const DVector& y, int32_t from, int32_t to) { \
    const int32_t n = span(from, to);                                                          \
    dvk_##OP(at(*this, from, n), at(x, from, n), at(y, from, n), n);                           \
    return *this;                                                                              \
  }
KX_DV_RANGE2(sum)
KX_DV_RANGE2(diff)
KX_DV_RANGE2(prod)
KX_DV_RANGE2(quot)
#undef KX_DV_RANGE2

DVector& DVector::abs_of_range(const DVector& x, int32_t from, int32_t to) {
  if (len != x.len) resize(x.len, -1);
  for (int32_t i = from; i <= to; ++i) data[i] = std::fabs(x.data[i]);
  return *this;
}

// ---- linear combinations ----

DVector& DVector::twosum(const DVector& x, double a, const DVector& y) {
  if (x.len != y.len) raise_length_error(x.len, y.len, "DVector::twosum");
  if (len != y.len) resize(y.len, std::min(x.capacity(), y.capacity()));
  dvk_twosum(at(*this, 1, len), at(x, 1, len), a, at(y, 1, len), len);
  return *this;
}

DVector& DVector::twosum(const DVector& x, double a, const DVector& y, long double& norm_v,
                         long double& norm_ay) {
  if (x.len != y.len) raise_length_error(x.len, y.len, "DVector::twosum");
  if (len != y.len) resize(y.len, std::min(x.capacity(), y.capacity()));
  LD sv = 0, say = 0;
  dvk_twosum_norms(at(*this, 1, len), at(x, 1, len), a, at(y, 1, len), len, sv, say);
  norm_v = sqrtl(sv);
  norm_ay = sqrtl(say);
  return *this;
}

DVector& DVector::twosum(double a, const DVector& x, double b, const DVector& y) {
  if (x.len != y.len) raise_length_error(x.len, y.len, "DVector::twosum");
  if (len != y.len) resize(y.len, std::min(x.capacity(), y.capacity()));
  dvk_twosum_ab(at(*this, 1, len), a, at(x, 1, len), b, at(y, 1, len), len);
  return *this;
}

DVector& DVector::threesum(const DVector& x, double a, const DVector& y, double b,
                           const DVector& z) {
  if (x.len != y.len) raise_length_error(x.len, y.len, "DVector::threesum");
  if (y.len != z.len) raise_length_error(y.len, z.len, "DVector::threesum");
  if (len != y.len) resize(y.len, std::min(x.capacity(), y.capacity()));
  dvk_threesum(at(*this, 1, len), at(x, 1, len), a, at(y, 1, len), b, at(z, 1, len), len);
  return *this;
}

DVector& DVector::threesum(double a, const DVector& x, double b, const DVector& y, double c,
                           const DVector& z) {
  if (x.len != y.len) raise_length_error(x.len, y.len, "DVector::threesum");
  if (y.len != z.len) raise_length_error(y.len, z.len, "DVector::threesum");
  if (len != y.len) resize(y.len, std::min(x.capacity(), y.capacity()));
  dvk_threesum_abc(at(*this, 1, len), a, at(x, 1, len), b, at(y, 1, len), c, at(z, 1, len), len);
  return *this;
}

DVector& DVector::zaxpy(const DVector& x, double a, const DVector& y, ServiceThreadVector* pool) {
  if (!threaded(pool)) return twosum(x, a, y);
  DVectorJob job;
  job.target = this;
  job.x = &x;
  job.y = &y;
  job.c2 = a;
  return run(pool, zaxpy_worker<DVectorJob>, job, "DVector::zaxpy");
}

DVector& DVector::zaxpy(const DVector& x, double a, const DVector& y, long double& norm_v,
                        long double& norm_ay, ServiceThreadVector* pool) {
  if (!threaded(pool)) return twosum(x, a, y, norm_v, norm_ay);
  check_partial_slots(pool, "DVector::zaxpy");
  DVectorJob job;
  job.target = this;
  job.x = &x;
  job.y = &y;
  job.c2 = a;
  run(pool, zaxpy_norms_worker, job, "DVector::zaxpy");
  norm_v = sqrtl(sum_partials(job.partial_a, pool->count()));
  norm_ay = sqrtl(sum_partials(job.partial_b, pool->count()));
  return *this;
}

DVector& DVector::twosum(double a, const DVector& x, double b, const DVector& y,
                         ServiceThreadVector* pool) {
  if (!threaded(pool)) return twosum(a, x, b, y);
  DVectorJob job;
  job.target = this;
  job.x = &x;
  job.y = &y;
  job.c1 = a;
  job.c2 = b;
  return run(pool, twosum_ab_worker<DVectorJob>, job, "DVector::twosum");
}

DVector& DVector::threesum(const DVector& x, double a, const DVector& y, double b, const DVector& z,
                           ServiceThreadVector* pool) {
  if (!threaded(pool)) return threesum(x, a, y, b, z);
  DVectorJob job;
  job.target = this;
  job.x = &x;
  job.y = &y;
  job.z = &z;
  job.c2 = a;
  job.c3 = b;
  return run(pool, threesum_worker<DVectorJob>, job, "DVector::threesum");
}

DVector& DVector::threesum(double a, const DVector& x, double b, const DVector& y, double c,
                           const DVector& z, ServiceThreadVector* pool) {
  if (!threaded(pool)) return threesum(a, x, b, y, c, z);
  DVectorJob job;
  job.target = this;
  job.x = &x;
  job.y = &y;
  job.z = &z;
  job.c1 = a;
  job.c2 = b;
  job.c3 = c;
  return run(pool, threesum_abc_worker<DVectorJob>, job, "DVector::threesum");
}

DVector& DVector::twosum_range(const DVector& x, double a, const DVector& y, int32_t from,
                               int32_t to) {
  const int32_t n = span(from, to);
  dvk_twosum(at(*this, from, n), at(x, from, n), a, at(y, from, n), n);
  return *this;
}

DVector& DVector::twosum_norms_range(const DVector& x, double a, const DVector& y, int32_t from,
                                     int32_t to, long double& sum_v, long double& sum_ay) {
  const int32_t n = span(from, to);
  LD sv = 0, say = 0;
  dvk_twosum_norms(at(*this, from, n), at(x, from, n), a, at(y, from, n), n, sv, say);
  sum_v = sv;
  sum_ay = say;
  return *this;
}

DVector& DVector::twosum_ab_range(double a, const DVector& x, double b, const DVector& y,
                                  int32_t from, int32_t to) {
  const int32_t n = span(from, to);
  dvk_twosum_ab(at(*this, from, n), a, at(x, from, n), b, at(y, from, n), n);
  return *this;
}

DVector& DVector::threesum_range(const DVector& x, double a, const DVector& y, double b,
                                 const DVector& z, int32_t from, int32_t to) {
  const int32_t n = span(from, to);
  dvk_threesum(at(*this, from, n), at(x, from, n), a, at(y, from, n), b, at(z, from, n), n);
  return *this;
}

DVector& DVector::threesum_abc_range(double a, const DVector& x, double b, const DVector& y,
                                     double c, const DVector& z, int32_t from, int32_t to) {
  const int32_t n = span(from, to);
  dvk_threesum_abc(at(*this, from, n), a, at(x, from, n), b, at(y, from, n), c, at(z, from, n), n);
  return *this;
}

// ---- reductions ----

double DVector::selfdot(int32_t count, ServiceThreadVector* pool) const {
  if (!threaded(pool)) return selfdot_serial(count);
  check_partial_slots(pool, "DVector::selfdot");
  const int32_t n = count != 0 ? count : len;
  DVectorJob job;
  job.target = const_cast<DVector*>(this);  // read only: the workers sum it
  pool->parallel_service(selfdot_worker<DVectorJob>, &job, n, "DVector::selfdot");
  return static_cast<double>(sum_partials(job.partial_a, pool->count()));
}

double DVector::selfdot_serial(int32_t count) const {
  const int32_t n = count != 0 ? count : len;
  return static_cast<double>(dvk_selfdot_ext(at(*this, 1, n), n));
}

double DVector::selfdot_range(int32_t from, int32_t to) const {
  const int32_t n = span(from, to);
  return static_cast<double>(dvk_selfdot_dterms(at(*this, from, n), n));
}

double DVector::dot(const DVector& y, int32_t count, ServiceThreadVector* pool) const {
  if (!threaded(pool)) return dot_serial(y, count);
  check_partial_slots(pool, "DVector::dot");
  const int32_t n = count != 0 ? count : len;
  DVectorJob job;
  job.target = const_cast<DVector*>(this);  // read only
  job.y = &y;
  pool->parallel_service(dot_worker, &job, n, "DVector::dot");
  return static_cast<double>(sum_partials(job.partial_a, pool->count()));
}

double DVector::dot_serial(const DVector& y, int32_t count) const {
  const int32_t n = count != 0 ? count : len;
  return static_cast<double>(dvk_dot(at(*this, 1, n), at(y, 1, n), n));
}

double DVector::dot_range(const DVector& x, const DVector& y, int32_t from, int32_t to) {
  const int32_t n = span(from, to);
  return static_cast<double>(dvk_dot(at(x, from, n), at(y, from, n), n));
}

double DVector::total() const {
  LD s = 0;
  for (int32_t i = 1; i <= len; ++i) s += data[i];
  return static_cast<double>(s);
}

double DVector::maxabs(int32_t count) const {
  const int32_t n = count != 0 ? count : len;
  double m = 0.0;
  for (int32_t i = 1; i <= n; ++i) {
    const double a = std::fabs(data[i]);
    if (a > m) m = a;
  }
  return m;
}

double DVector::meanabs(int32_t count) const {
  const int32_t n = count != 0 ? count : len;
  if (n == 0) return 0.0;
  LD s = 0;
  for (int32_t i = 1; i <= n; ++i) s += std::fabs(data[i]);
  return static_cast<double>(s / n);
}

double DVector::rms(int32_t count) const {
  const int32_t n = count != 0 ? count : len;
  if (n == 0) return 0.0;
  return static_cast<double>(sqrtl(dvk_selfdot_ext(data + 1, n) / n));
}

double DVector::norm(int selector, int32_t count) const {
  const int32_t n = count != 0 ? count : len;
  if (n == 0) return 0.0;
  if (selector == 1) return meanabs(n);
  if (selector == 2) return rms(n);
  if (selector == 4 || selector == 8) {
    LD s = 0;
    for (int32_t i = 1; i <= n; ++i) {
      const LD sq = LD(data[i]) * data[i];
      const LD q = sq * sq;
      s += selector == 4 ? q : q * q;
    }
    LD r = sqrtl(sqrtl(s / n));
    if (selector == 8) r = sqrtl(r);
    return static_cast<double>(r);
  }
  if (selector > 8) return maxabs(n);
  LD s = 0;
  for (int32_t i = 1; i <= n; ++i) s += int_power(selector, data[i]);
  const double total_p = static_cast<double>(s);
  return std::exp(std::log(total_p / n) / selector);
}

void DVector::minmax(double out[2]) const {
  out[0] = DBL_MAX;
  out[1] = -DBL_MAX;
  for (int32_t i = 1; i <= len; ++i) {
    if (data[i] < out[0]) out[0] = data[i];
    if (data[i] > out[1]) out[1] = data[i];
  }
}

void DVector::minmax_index(DVectorMinMax& record, bool continue_search) const {
  if (!continue_search) {
    record.min_index = 0;
    record.max_index = 0;
    record.min = DBL_MAX;
    record.max = -DBL_MAX;
  }
  for (int32_t i = 1; i <= len; ++i) {
    if (data[i] < record.min) {
      record.min = data[i];
      record.min_index = i;
    }
    if (data[i] > record.max) {
      record.max = data[i];
      record.max_index = i;
    }
  }
}

// ---- other numerical operations ----

DVector& DVector::assign_scaled(const DVector& x, double k) {
  if (&x == this) return *this;
  if (capacity() < x.len) resize(x.len, x.capacity());
  for (int32_t i = 1; i <= x.len; ++i) data[i] = x.data[i] * k;
  len = x.len;
  return *this;
}

DVector& DVector::reciprocal_of(const DVector& x) {
  if (!(len == x.len && capacity() >= x.capacity())) resize(x.len, x.capacity());
  for (int32_t i = 1; i <= len; ++i) data[i] = x.data[i] == 0.0 ? 1e300 : 1.0 / x.data[i];
  return *this;
}

DVector& DVector::vsqrt() {
  for (int32_t i = 1; i <= len; ++i) {
    if (!(data[i] >= 0.0)) TRAP("Negative Square Root");
    data[i] = std::sqrt(data[i]);
  }
  return *this;
}

DVector& DVector::vsqrt_abs() {
  for (int32_t i = 1; i <= len; ++i) data[i] = std::sqrt(std::fabs(data[i]));
  return *this;
}

DVector& DVector::vsqrt_of(const DVector& x) {
  if (!(len == x.len && capacity() >= x.capacity())) resize(x.len, x.capacity());
  for (int32_t i = 1; i <= len; ++i) {
    if (!(x.data[i] >= 0.0)) TRAP("Negative Square Root");
    data[i] = std::sqrt(x.data[i]);
  }
  return *this;
}

DVector& DVector::vsqrt_abs_of(const DVector& x) {
  if (!(len == x.len && capacity() >= x.capacity())) resize(x.len, x.capacity());
  for (int32_t i = 1; i <= len; ++i) data[i] = std::sqrt(std::fabs(x.data[i]));
  return *this;
}

// r in [0, 1): r (b - a) + a when a != 0; otherwise r b when b != 1;
// otherwise r.
DVector& DVector::fill_random(RANTABLE& table, double a, double b) {
  for (int32_t i = 1; i <= len; ++i) {
    const double r = table.next();
    if (a != 0.0)
      data[i] = r * (b - a) + a;
    else if (b != 1.0)
      data[i] = r * b;
    else
      data[i] = r;
  }
  return *this;
}

DVector& DVector::put_subvector(const DVector& s, int32_t index) {
  if (int64_t(index) + s.len > int64_t(len) + 1) UNCLE("Subvector overrun");
  for (int32_t i = 1; i <= s.len; ++i) data[index + i - 1] = s.data[i];
  return *this;
}

DVector& DVector::add_subvector(const DVector& s, int32_t index) {
  if (int64_t(index) + s.len > int64_t(len) + 1) UNCLE("Subvector overrun");
  for (int32_t i = 1; i <= s.len; ++i) data[index + i - 1] += s.data[i];
  return *this;
}

double DVector::integrate(const DVector& x) const {
  const int32_t n = len;
  const double* v = data;
  LD s = LD((x.data[2] - x.data[1]) * v[1]) + (x.data[n] - x.data[n - 1]) * v[n];
  for (int32_t i = 2; i <= n - 1; ++i) s += (x.data[i + 1] - x.data[i - 1]) * v[i];
  return static_cast<double>(0.5L * s);
}

DVector& DVector::integral_of(const DVector& y, const DVector& x) {
  if (len != x.len) resize(x.len, -1);
  if (len < 1) return *this;
  data[1] = 0.0;
  for (int32_t i = 2; i <= len; ++i)
    data[i] = static_cast<double>(LD(data[i - 1]) + 0.5L * (LD(y.data[i]) + y.data[i - 1]) *
                                                        (LD(x.data[i]) - x.data[i - 1]));
  return *this;
}

void DVector::quadratic_coeff(DVector& slope, DVector& curvature, const DVector& x) const {
  write_log("quadratic_coeff(%d)", x.len);
  if (slope.len != x.len) slope.resize(x.len, -1);
  if (curvature.len != x.len) curvature.resize(x.len, -1);
  const int32_t n = len;
  if (n < 1) return;
  slope[1] = curvature[1] = 0.0;
  slope[n] = curvature[n] = 0.0;
  const double* v = data;
  for (int32_t i = 2; i <= n - 1; ++i) {
    const double h1 = x[i] - x[i - 1];
    const double h2 = x[i + 1] - x[i];
    if (h1 * h2 == 0.0) continue;
    const double d1 = v[i] - v[i - 1];
    const double d2 = v[i + 1] - v[i];
    slope[i] = (d2 * h1 * h1 + h2 * (h2 * d1)) / ((x[i + 1] - x[i - 1]) * (h1 * h2));
    curvature[i] = (slope[i] - d1 / h1) / h1;
  }
}

double DVector::quadratic_interp(const DVector& curvature, const DVector& slope, const DVector& x,
                                 int32_t* hint, double value) const {
  const int32_t n = len;
  const double* v = data;
  if (value < x[1]) return v[1];
  if (value > x[n]) return v[n];
  const int32_t k = x.locate_hint(value, hint);
  auto parabola = [&](int32_t i) {
    const double t = value - x[i];
    return (curvature[i] * t + slope[i]) * t + v[i];
  };
  if (k == 1) {
    // Only the parabola of point 2 exists on the first interval: it passes
    // through points 1, 2 and 3, so it meets both ends exactly. With just
    // two points there is no parabola: the chord.
    if (n == 2) return linear_interp(x, nullptr, value);
    return parabola(2);
  }
  const double t1 = value - x[k];
  const double p1 = parabola(k);
  if (k + 1 == n) return p1;
  const double t2 = value - x[k + 1];
  const double p2 = parabola(k + 1);
  return (p2 * t1 - p1 * t2) / (t1 - t2);
}

double DVector::linear_interp(const DVector& x, int32_t* hint, double value) const {
  const int32_t n = len;
  const double* v = data;
  if (value < x[1]) return v[1];
  if (value > x[n]) return v[n];
  const int32_t k = x.locate_hint(value, hint);
  const double t = (value - x[k]) / (x[k + 1] - x[k]);
  return t * v[k + 1] + (1.0 - t) * v[k];
}

double DVector::linear_interp_values(const DVector& y, const DVector& x, int32_t* hint,
                                     double value) const {
  const int32_t k = x.locate_hint(value, hint);
  const double h = x[k + 1] - x[k];
  return (value - x[k]) / h * y[k + 1] + (x[k + 1] - value) / h * y[k];
}

void DVector::spline_coeff(DVector& y2, const DVector& x) const {
  const int32_t n = x.len;
  if (y2.len != n) y2.resize(n, -1);
  const double* v = data;
  DVector u(n);
  y2[1] = u[1] = 0.0;
  double dprev = (v[2] - v[1]) / (x[2] - x[1]);
  for (int32_t i = 2; i <= n - 1; ++i) {
    const double r = static_cast<double>(1.0L / (LD(x[i + 1]) - x[i - 1]));
    const double sig = (x[i] - x[i - 1]) * r;
    const double p = static_cast<double>(LD(sig) * y2[i - 1] + 2.0L);
    y2[i] = static_cast<double>((LD(sig) - 1.0L) / p);
    const double d = static_cast<double>((LD(v[i + 1]) - v[i]) / (LD(x[i + 1]) - x[i]));
    u[i] = static_cast<double>((6.0L * (LD(d) - dprev) * r - LD(sig) * u[i - 1]) / p);
    dprev = d;
  }
  y2[n] = 0.0;
  for (int32_t k = n - 1; k >= 2; --k) y2[k] = y2[k] * y2[k + 1] + u[k];
  u.release();
}

double DVector::spline_interp(const DVector& y2, const DVector& x, int32_t* hint,
                              double value) const {
  const int32_t n = len;
  const double* v = data;
  if (value < x[1]) return v[1];
  if (value > x[n]) return v[n];
  const int32_t k = x.locate_hint(value, hint);
  const double h = x[k + 1] - x[k];
  const double a = (x[k + 1] - value) / h;
  const double b = (value - x[k]) / h;
  const LD bracket = (LD(a) * a * a - a) * y2[k] + (LD(b) * b * b - b) * y2[k + 1];
  return static_cast<double>(a * v[k] + b * v[k + 1] + bracket * h * (h * (1.0 / 6)));
}

double DVector::spline_deriv(const DVector& y2, const DVector& x, int32_t* hint,
                             double value) const {
  const double* v = data;
  const int32_t k = x.locate_hint(value, hint);
  const double h = x[k + 1] - x[k];
  const double a = (x[k + 1] - value) / h;
  const double b = (value - x[k]) / h;
  return (v[k + 1] - v[k]) / h -
         ((3 * a * a - 1) * y2[k] - (3 * b * b - 1) * y2[k + 1]) * h * (1.0 / 6);
}

// ---- prints ----

void DVector::print_named(FILE* file, int32_t from, int32_t to, const NVector& variables,
                          const LVector& nodes, const BStringVector& names,
                          const char* caption) const {
  std::fprintf(file, "%s\n", caption ? caption : "");
  const int32_t last = to == 0 ? len : std::min(to, len);
  BString number;
  for (int32_t i = std::max(from, int32_t(1)); i <= last; ++i) {
    const int var = variables.data[i];
    const char* text = "";
    if (var >= 1 && var <= names.length() && names[var].c_str() != nullptr)
      text = names[var].c_str();
    number.set_double(data[i]);
    std::fprintf(file, "(%s.%d) %8s\n", text, nodes.data[i], number.c_str() ? number.c_str() : "");
  }
}

void DVector::print_indexed(FILE* file, int32_t from, int32_t to, const char* prefix,
                            const char* caption) const {
  std::fprintf(file, "%s\n", caption ? caption : "");
  const int32_t last = to == 0 ? len : std::min(to, len);
  BString number;
  int line = 0;
  for (int32_t i = std::max(from, int32_t(1)); i <= last; ++i) {
    number.set_double(data[i]);
    std::fprintf(file, "(%s%d) %8s\n", prefix ? prefix : "", ++line,
                 number.c_str() ? number.c_str() : "");
  }
}

// ---- DVectorRef ----

void DVectorRef::create(int32_t length, int32_t limit) {
  char text[127];
  std::snprintf(text, sizeof text, "CREATE DVECTORREF(%d,%d) was(%d,%d,%p)", length, limit, len,
                capacity(), static_cast<void*>(data));
  TRAP(text);
}

void DVectorRef::resize(int32_t length, int32_t limit) {
  char text[127];
  std::snprintf(text, sizeof text, "RESIZE DVECTORREF(%d,%d) was(%d,%d,%p)", length, limit, len,
                capacity(), static_cast<void*>(data));
  TRAP(text);
}

void DVectorRef::release() {
  char text[127];
  std::snprintf(text, sizeof text, "RELEASE DVECTORREF was(%d,%d,%p)", len, capacity(),
                static_cast<void*>(data));
  TRAP(text);
}
