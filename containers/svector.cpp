#include "containers/svector.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "base/bstring.h"
#include "base/numeric_utils.h"
#include "base/rt_exception.h"
#include "base/service_thread_vector.h"
#include "containers/dvector.h"
#include "containers/svector_kernels.h"
#include "containers/real_vector_jobs.h"

namespace {

using namespace real_jobs;
using SVectorJob = real_jobs::Job<SVector, float, double>;

// The two workers whose kernels are this family's own.
void zaxpy_norms_worker(void* data, int first, int last, int worker, int /*slot*/) {
  SVectorJob& j = *static_cast<SVectorJob*>(data);
  const int32_t n = span(first, last);
  double sv = 0;
  double say = 0;
  svk_twosum_norms(at(*j.target, first, n), at(*j.x, first, n), j.c2, at(*j.y, first, n), n, sv,
                   say);
  j.partial_a[worker] = sv;
  j.partial_b[worker] = say;
}
void dot_worker(void* data, int first, int last, int worker, int /*slot*/) {
  SVectorJob& j = *static_cast<SVectorJob*>(data);
  const int32_t n = span(first, last);
  j.partial_a[worker] = svk_dot(at(*j.target, first, n), at(*j.y, first, n), n);
}

}  // namespace

// ---- family hooks ----

void SVector::print_value(FILE* file, int digits, float value) {
  real_jobs::print_value(file, digits, value);
}

uint32_t SVector::hex_value(float value) {
  return real_jobs::hex_value(value);
}

int64_t SVector::abs_key(float value) {
  return real_jobs::abs_key(value);
}

SVector& SVector::byteswap_range(const SVector& x, int32_t from, int32_t to) {
  for (int32_t i = from; i <= to; ++i) data[i] = byteswapped(x.data[i]);
  return *this;
}

// ---- element-wise arithmetic ----

SVector& SVector::negate(ServiceThreadVector* pool) {
  if (!threaded(pool)) return negate_serial();
  SVectorJob job;
  job.target = this;
  return run(pool, negate_worker<SVectorJob>, job, "SVector::negate");
}

SVector& SVector::abs(ServiceThreadVector* pool) {
  if (!threaded(pool)) return abs_serial();
  SVectorJob job;
  job.target = this;
  return run(pool, abs_worker<SVectorJob>, job, "SVector::abs");
}

SVector& SVector::copy(const SVector& x, ServiceThreadVector* pool) {
  if (!threaded(pool)) return assign(x);
  if (len != x.len) resize(x.len, -1);
  SVectorJob job;
  job.target = this;
  job.x = &x;
  return run(pool, copy_worker<SVectorJob>, job, "SVector::copy");
}

#define KX_SV_BINARY(OP, NAME)                                        \
  SVector& SVector::OP(const SVector& x, ServiceThreadVector* pool) { \
    if (!threaded(pool)) {                                            \
      svk_##OP(at(*this, 1, len), at(x, 1, len), len);                \
      return *this;                                                   \
    }                                                                 \
    if (len != x.len) resize(x.len, -1);                              \
    SVectorJob job;                                                   \
    job.target = this;                                                \
    job.x = &x;                                                       \
    return run(pool, OP##_worker<SVectorJob>, job, NAME);                         \
  }
KX_SV_BINARY(add, "SVector::add")
KX_SV_BINARY(sub, "SVector::sub")
KX_SV_BINARY(mul, "SVector::mul")
KX_SV_BINARY(div, "SVector::div")
#undef KX_SV_BINARY

#define KX_SV_WEIGHTED(OP, NAME)                                               \
  SVector& SVector::OP(const SVector& x, float w, ServiceThreadVector* pool) { \
    if (!threaded(pool)) {                                                     \
      svk_##OP(at(*this, 1, len), at(x, 1, len), w, len);                      \
      return *this;                                                            \
    }                                                                          \
    if (len != x.len) resize(x.len, -1);                                       \
    SVectorJob job;                                                            \
    job.target = this;                                                         \
    job.x = &x;                                                                \
    job.c1 = w;                                                                \
    return run(pool, OP##_worker<SVectorJob>, job, NAME);                                  \
  }
KX_SV_WEIGHTED(addw, "SVector::addw")
KX_SV_WEIGHTED(subw, "SVector::subw")
#undef KX_SV_WEIGHTED

#define KX_SV_CONSTANT(OP, NAME)                             \
  SVector& SVector::OP(float k, ServiceThreadVector* pool) { \
    if (!threaded(pool)) return OP##_serial(k);              \
    SVectorJob job;                                          \
    job.target = this;                                       \
    job.c1 = k;                                              \
    return run(pool, OP##_worker<SVectorJob>, job, NAME);                \
  }
KX_SV_CONSTANT(addc, "SVector::addc")
KX_SV_CONSTANT(subc, "SVector::subc")
KX_SV_CONSTANT(mulc, "SVector::mulc")
KX_SV_CONSTANT(divc, "SVector::divc")
#undef KX_SV_CONSTANT

#define KX_SV_PAIR(OP, NAME)                                                            \
  SVector& SVector::OP(const SVector& x, const SVector& y, ServiceThreadVector* pool) { \
    if (!threaded(pool)) return OP##_serial(x, y);                                      \
    if (len != x.len) resize(x.len, -1);                                                \
    SVectorJob job;                                                                     \
    job.target = this;                                                                  \
    job.x = &x;                                                                         \
    job.y = &y;                                                                         \
    return run(pool, OP##_worker<SVectorJob>, job, NAME);                                           \
  }
KX_SV_PAIR(sum, "SVector::sum")
KX_SV_PAIR(diff, "SVector::diff")
KX_SV_PAIR(prod, "SVector::prod")
KX_SV_PAIR(quot, "SVector::quot")
#undef KX_SV_PAIR

// ---- range forms ----

SVector& SVector::negate_range(int32_t from, int32_t to) {
  const int32_t n = span(from, to);
  svk_negate(at(*this, from, n), n);
  return *this;
}
SVector& SVector::abs_range(int32_t from, int32_t to) {
  const int32_t n = span(from, to);
  svk_abs(at(*this, from, n), n);
  return *this;
}
SVector& SVector::copy_range(const SVector& x, int32_t from, int32_t to) {
  const int32_t n = span(from, to);
  svk_copy(at(*this, from, n), at(x, from, n), n);
  return *this;
}

#define KX_SV_RANGE1(OP)                                                     \
  SVector& SVector::OP##_range(const SVector& x, int32_t from, int32_t to) { \
    const int32_t n = span(from, to);                                        \
    svk_##OP(at(*this, from, n), at(x, from, n), n);                         \
    return *this;                                                            \
  }
KX_SV_RANGE1(add)
KX_SV_RANGE1(sub)
KX_SV_RANGE1(mul)
KX_SV_RANGE1(div)
#undef KX_SV_RANGE1

#define KX_SV_RANGEW(OP)                                                              \
  SVector& SVector::OP##_range(const SVector& x, float w, int32_t from, int32_t to) { \
    const int32_t n = span(from, to);                                                 \
    svk_##OP(at(*this, from, n), at(x, from, n), w, n);                               \
    return *this;                                                                     \
  }
KX_SV_RANGEW(addw)
KX_SV_RANGEW(subw)
#undef KX_SV_RANGEW

#define KX_SV_RANGEC(OP)                                            \
  SVector& SVector::OP##_range(float k, int32_t from, int32_t to) { \
    const int32_t n = span(from, to);                               \
    svk_##OP(at(*this, from, n), k, n);                             \
    return *this;                                                   \
  }
KX_SV_RANGEC(addc)
KX_SV_RANGEC(subc)
KX_SV_RANGEC(mulc)
KX_SV_RANGEC(divc)
#undef KX_SV_RANGEC

#define KX_SV_RANGE2(OP)                                                                       \
  SVector& SVector::OP##_range(const SVector& x, const SVector& y, int32_t from, int32_t to) { \
    const int32_t n = span(from, to);                                                          \
    svk_##OP(at(*this, from, n), at(x, from, n), at(y, from, n), n);                           \
    return *this;                                                                              \
  }
KX_SV_RANGE2(sum)
KX_SV_RANGE2(diff)
KX_SV_RANGE2(prod)
KX_SV_RANGE2(quot)
#undef KX_SV_RANGE2

SVector& SVector::abs_of_range(const SVector& x, int32_t from, int32_t to) {
  if (len != x.len) resize(x.len, -1);
  for (int32_t i = from; i <= to; ++i) data[i] = std::fabs(x.data[i]);
  return *this;
}

// ---- linear combinations ----

SVector& SVector::twosum(const SVector& x, float a, const SVector& y) {
  if (x.len != y.len) raise_length_error(x.len, y.len, "SVector::twosum");
  if (len != y.len) resize(y.len, std::min(x.capacity(), y.capacity()));
  svk_twosum(at(*this, 1, len), at(x, 1, len), a, at(y, 1, len), len);
  return *this;
}

SVector& SVector::twosum(const SVector& x, float a, const SVector& y, double& norm_v,
                         double& norm_ay) {
  if (x.len != y.len) raise_length_error(x.len, y.len, "SVector::twosum");
  if (len != y.len) resize(y.len, std::min(x.capacity(), y.capacity()));
  double sv = 0, say = 0;
  svk_twosum_norms(at(*this, 1, len), at(x, 1, len), a, at(y, 1, len), len, sv, say);
  norm_v = std::sqrt(sv);
  norm_ay = std::sqrt(say);
  return *this;
}

SVector& SVector::twosum(float a, const SVector& x, float b, const SVector& y) {
  if (x.len != y.len) raise_length_error(x.len, y.len, "SVector::twosum");
  if (len != y.len) resize(y.len, std::min(x.capacity(), y.capacity()));
  svk_twosum_ab(at(*this, 1, len), a, at(x, 1, len), b, at(y, 1, len), len);
  return *this;
}

SVector& SVector::threesum(const SVector& x, float a, const SVector& y, float b, const SVector& z) {
  if (x.len != y.len) raise_length_error(x.len, y.len, "SVector::threesum");
  if (y.len != z.len) raise_length_error(y.len, z.len, "SVector::threesum");
  if (len != y.len) resize(y.len, std::min(x.capacity(), y.capacity()));
  svk_threesum(at(*this, 1, len), at(x, 1, len), a, at(y, 1, len), b, at(z, 1, len), len);
  return *this;
}

SVector& SVector::threesum(float a, const SVector& x, float b, const SVector& y, float c,
                           const SVector& z) {
  if (x.len != y.len) raise_length_error(x.len, y.len, "SVector::threesum");
  if (y.len != z.len) raise_length_error(y.len, z.len, "SVector::threesum");
  if (len != y.len) resize(y.len, std::min(x.capacity(), y.capacity()));
  svk_threesum_abc(at(*this, 1, len), a, at(x, 1, len), b, at(y, 1, len), c, at(z, 1, len), len);
  return *this;
}

SVector& SVector::zaxpy(const SVector& x, float a, const SVector& y, ServiceThreadVector* pool) {
  if (!threaded(pool)) return twosum(x, a, y);
  SVectorJob job;
  job.target = this;
  job.x = &x;
  job.y = &y;
  job.c2 = a;
  return run(pool, zaxpy_worker<SVectorJob>, job, "SVector::zaxpy");
}

SVector& SVector::zaxpy(const SVector& x, float a, const SVector& y, double& norm_v,
                        double& norm_ay, ServiceThreadVector* pool) {
  if (!threaded(pool)) return twosum(x, a, y, norm_v, norm_ay);
  check_partial_slots(pool, "SVector::zaxpy");
  SVectorJob job;
  job.target = this;
  job.x = &x;
  job.y = &y;
  job.c2 = a;
  run(pool, zaxpy_norms_worker, job, "SVector::zaxpy");
  norm_v = std::sqrt(sum_partials(job.partial_a, pool->count()));
  norm_ay = std::sqrt(sum_partials(job.partial_b, pool->count()));
  return *this;
}

SVector& SVector::twosum(float a, const SVector& x, float b, const SVector& y,
                         ServiceThreadVector* pool) {
  if (!threaded(pool)) return twosum(a, x, b, y);
  SVectorJob job;
  job.target = this;
  job.x = &x;
  job.y = &y;
  job.c1 = a;
  job.c2 = b;
  return run(pool, twosum_ab_worker<SVectorJob>, job, "SVector::twosum");
}

SVector& SVector::threesum(const SVector& x, float a, const SVector& y, float b, const SVector& z,
                           ServiceThreadVector* pool) {
  if (!threaded(pool)) return threesum(x, a, y, b, z);
  SVectorJob job;
  job.target = this;
  job.x = &x;
  job.y = &y;
  job.z = &z;
  job.c2 = a;
  job.c3 = b;
  return run(pool, threesum_worker<SVectorJob>, job, "SVector::threesum");
}

SVector& SVector::threesum(float a, const SVector& x, float b, const SVector& y, float c,
                           const SVector& z, ServiceThreadVector* pool) {
  if (!threaded(pool)) return threesum(a, x, b, y, c, z);
  SVectorJob job;
  job.target = this;
  job.x = &x;
  job.y = &y;
  job.z = &z;
  job.c1 = a;
  job.c2 = b;
  job.c3 = c;
  return run(pool, threesum_abc_worker<SVectorJob>, job, "SVector::threesum");
}

SVector& SVector::twosum_range(const SVector& x, float a, const SVector& y, int32_t from,
                               int32_t to) {
  const int32_t n = span(from, to);
  svk_twosum(at(*this, from, n), at(x, from, n), a, at(y, from, n), n);
  return *this;
}

SVector& SVector::twosum_norms_range(const SVector& x, float a, const SVector& y, int32_t from,
                                     int32_t to, double& sum_v, double& sum_ay) {
  const int32_t n = span(from, to);
  double sv = 0, say = 0;
  svk_twosum_norms(at(*this, from, n), at(x, from, n), a, at(y, from, n), n, sv, say);
  sum_v = sv;
  sum_ay = say;
  return *this;
}

SVector& SVector::twosum_ab_range(float a, const SVector& x, float b, const SVector& y,
                                  int32_t from, int32_t to) {
  const int32_t n = span(from, to);
  svk_twosum_ab(at(*this, from, n), a, at(x, from, n), b, at(y, from, n), n);
  return *this;
}

SVector& SVector::threesum_range(const SVector& x, float a, const SVector& y, float b,
                                 const SVector& z, int32_t from, int32_t to) {
  const int32_t n = span(from, to);
  svk_threesum(at(*this, from, n), at(x, from, n), a, at(y, from, n), b, at(z, from, n), n);
  return *this;
}

SVector& SVector::threesum_abc_range(float a, const SVector& x, float b, const SVector& y, float c,
                                     const SVector& z, int32_t from, int32_t to) {
  const int32_t n = span(from, to);
  svk_threesum_abc(at(*this, from, n), a, at(x, from, n), b, at(y, from, n), c, at(z, from, n), n);
  return *this;
}

// ---- reductions ----

double SVector::selfdot(int32_t count, ServiceThreadVector* pool) const {
  if (!threaded(pool)) return selfdot_serial(count);
  check_partial_slots(pool, "SVector::selfdot");
  const int32_t n = count != 0 ? count : len;
  SVectorJob job;
  job.target = const_cast<SVector*>(this);  // read only: the workers sum it
  pool->parallel_service(selfdot_worker<SVectorJob>, &job, n, "SVector::selfdot");
  return static_cast<double>(sum_partials(job.partial_a, pool->count()));
}

double SVector::selfdot_serial(int32_t count) const {
  const int32_t n = count != 0 ? count : len;
  return static_cast<double>(svk_selfdot_dterms(at(*this, 1, n), n));
}

double SVector::selfdot_range(int32_t from, int32_t to) const {
  const int32_t n = span(from, to);
  return static_cast<double>(svk_selfdot_fterms(at(*this, from, n), n));
}

double SVector::dot(const SVector& y, int32_t count, ServiceThreadVector* pool) const {
  if (!threaded(pool)) return dot_serial(y, count);
  check_partial_slots(pool, "SVector::dot");
  const int32_t n = count != 0 ? count : len;
  SVectorJob job;
  job.target = const_cast<SVector*>(this);  // read only
  job.y = &y;
  pool->parallel_service(dot_worker, &job, n, "SVector::dot");
  return static_cast<double>(sum_partials(job.partial_a, pool->count()));
}

double SVector::dot_serial(const SVector& y, int32_t count) const {
  const int32_t n = count != 0 ? count : len;
  return static_cast<double>(svk_dot(at(*this, 1, n), at(y, 1, n), n));
}

double SVector::dot_range(const SVector& x, const SVector& y, int32_t from, int32_t to) {
  const int32_t n = span(from, to);
  return static_cast<double>(svk_dot(at(x, from, n), at(y, from, n), n));
}

double SVector::total() const {
  double s = 0;
  for (int32_t i = 1; i <= len; ++i) s += data[i];
  return static_cast<double>(s);
}

double SVector::maxabs(int32_t count) const {
  const int32_t n = count != 0 ? count : len;
  double m = 0.0;
  for (int32_t i = 1; i <= n; ++i) {
    const double a = std::fabs(data[i]);
    if (a > m) m = a;
  }
  return m;
}

double SVector::meanabs(int32_t count) const {
  const int32_t n = count != 0 ? count : len;
  if (n == 0) return 0.0;
  double s = 0;
  for (int32_t i = 1; i <= n; ++i) s += std::fabs(data[i]);
  return static_cast<double>(s / n);
}

double SVector::rms(int32_t count) const {
  const int32_t n = count != 0 ? count : len;
  if (n == 0) return 0.0;
  return static_cast<double>(std::sqrt(svk_selfdot_dterms(data + 1, n) / n));
}

double SVector::norm(int selector, int32_t count) const {
  const int32_t n = count != 0 ? count : len;
  if (n == 0) return 0.0;
  if (selector == 1) return meanabs(n);
  if (selector == 2) return rms(n);
  if (selector == 4 || selector == 8) {
    double s = 0;
    for (int32_t i = 1; i <= n; ++i) {
      const double sq = double(data[i]) * data[i];
      const double q = sq * sq;
      s += selector == 4 ? q : q * q;
    }
    double r = std::sqrt(std::sqrt(s / n));
    if (selector == 8) r = std::sqrt(r);
    return static_cast<double>(r);
  }
  if (selector > 8) return maxabs(n);
  double s = 0;
  for (int32_t i = 1; i <= n; ++i) s += int_power(selector, data[i]);
  const double total_p = static_cast<double>(s);
  return std::exp(std::log(total_p / n) / selector);
}

void SVector::minmax_index(SVectorMinMax& record, bool continue_search) const {
  if (!continue_search) {
    record.min_index = 0;
    record.max_index = 0;
    record.min = FLT_MAX;
    record.max = -FLT_MAX;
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

// ---- own operations ----

void SVector::fill_range(float first, float step, float last) {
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
  push(last);
}

SVector& SVector::assign_from(const DVector& x) {
  if (capacity() < x.len && (len != x.len || capacity() < x.capacity()))
    resize(x.len, x.capacity());
  len = x.len;
  for (int32_t i = 1; i <= len; ++i) data[i] = static_cast<float>(x.data[i]);
  return *this;
}
