// The threaded machinery shared by the double and float vectors (DVector,
// SVector): the job record, the element-wise workers, the run helper and
// the family hooks both families define alike. Included only by
// dvector.cpp and svector.cpp. V is the vector, T its element, W the wide
// type its linear combinations and sums are formed in (long double for
// DVector, double for SVector); the workers run the shared kernels, so a
// threaded chunk rounds exactly as the serial call does.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/bstring.h"
#include "base/rt_exception.h"
#include "base/service_thread_vector.h"
#include "containers/real_vector_kernels.h"

namespace real_jobs {

// Pointer to element `first` of a vector for a kernel call of `count`
// elements; null for an empty call, so that no offset is applied to a null
// data pointer.
template <class V>
inline auto* at(V& v, int32_t first, int32_t count) {
  return count > 0 ? v.data + first : nullptr;
}
inline int32_t span(int32_t from, int32_t to) {
  return to >= from ? to - from + 1 : 0;
}

// The job record of a threaded operation: filled by the calling thread on
// its stack, read by the workers, read back after parallel_service returns.
// Worker k writes only its chunk of the target and its partial slots.
constexpr int kMaxWorkers = 128;
template <class V, class T, class W>
struct Job {
  using Vector = V;
  using Element = T;
  using Wide = W;
  V* target = nullptr;
  const V* x = nullptr;
  const V* y = nullptr;
  const V* z = nullptr;
  W partial_a[kMaxWorkers + 1];
  W partial_b[kMaxWorkers + 1];
  T c1 = T(0);
  T c2 = T(0);
  T c3 = T(0);
};

inline bool threaded(const ServiceThreadVector* pool) {
  return pool != nullptr && pool->count() >= 2;
}

// The partial slots hold 128 workers; a larger pool would write past them.
inline void check_partial_slots(const ServiceThreadVector* pool, const char* job_name) {
  if (pool->count() > kMaxWorkers) {
    char text[160];
    std::snprintf(text, sizeof text, "%s: pool of %d workers; threaded sums hold at most %d",
                  job_name, pool->count(), kMaxWorkers);
    UNCLE(text);
  }
}

// The partials of workers 1..count added in worker order, in W.
template <class W>
W sum_partials(const W* partial, int count) {
  W total = 0;
  for (int k = 1; k <= count; ++k) total += partial[k];
  return total;
}

// A worker: the job record, the chunk first..last (n elements) and the
// worker number for the partial slots.
#define KX_REAL_WORKER(NAME, ...)                                        \
  template <class J>                                                     \
  void NAME(void* data, int first, int last, int worker, int /*slot*/) { \
    J& j = *static_cast<J*>(data);                                       \
    const int32_t n = span(first, last);                                 \
    (void)worker;                                                        \
    __VA_ARGS__;                                                         \
  }

namespace rk = real_kernels;
KX_REAL_WORKER(negate_worker, rk::negate(at(*j.target, first, n), n))
KX_REAL_WORKER(abs_worker, rk::abs(at(*j.target, first, n), n))
KX_REAL_WORKER(copy_worker, rk::copy(at(*j.target, first, n), at(*j.x, first, n), n))
KX_REAL_WORKER(add_worker, rk::add(at(*j.target, first, n), at(*j.x, first, n), n))
KX_REAL_WORKER(sub_worker, rk::sub(at(*j.target, first, n), at(*j.x, first, n), n))
KX_REAL_WORKER(mul_worker, rk::mul(at(*j.target, first, n), at(*j.x, first, n), n))
KX_REAL_WORKER(div_worker, rk::div(at(*j.target, first, n), at(*j.x, first, n), n))
KX_REAL_WORKER(addw_worker, rk::addw(at(*j.target, first, n), at(*j.x, first, n), j.c1, n))
KX_REAL_WORKER(subw_worker, rk::subw(at(*j.target, first, n), at(*j.x, first, n), j.c1, n))
KX_REAL_WORKER(addc_worker, rk::addc(at(*j.target, first, n), j.c1, n))
KX_REAL_WORKER(subc_worker, rk::subc(at(*j.target, first, n), j.c1, n))
KX_REAL_WORKER(mulc_worker, rk::mulc(at(*j.target, first, n), j.c1, n))
KX_REAL_WORKER(divc_worker, rk::divc(at(*j.target, first, n), j.c1, n))
KX_REAL_WORKER(sum_worker,
               rk::sum(at(*j.target, first, n), at(*j.x, first, n), at(*j.y, first, n), n))
KX_REAL_WORKER(diff_worker,
               rk::diff(at(*j.target, first, n), at(*j.x, first, n), at(*j.y, first, n), n))
KX_REAL_WORKER(prod_worker,
               rk::prod(at(*j.target, first, n), at(*j.x, first, n), at(*j.y, first, n), n))
KX_REAL_WORKER(quot_worker,
               rk::quot(at(*j.target, first, n), at(*j.x, first, n), at(*j.y, first, n), n))
KX_REAL_WORKER(zaxpy_worker,
               rk::twosum<typename J::Wide>(at(*j.target, first, n), at(*j.x, first, n), j.c2,
                                            at(*j.y, first, n), n))
KX_REAL_WORKER(twosum_ab_worker,
               rk::twosum_ab<typename J::Wide>(at(*j.target, first, n), j.c1, at(*j.x, first, n),
                                               j.c2, at(*j.y, first, n), n))
KX_REAL_WORKER(threesum_worker,
               rk::threesum<typename J::Wide>(at(*j.target, first, n), at(*j.x, first, n), j.c2,
                                              at(*j.y, first, n), j.c3, at(*j.z, first, n), n))
KX_REAL_WORKER(threesum_abc_worker,
               rk::threesum_abc<typename J::Wide>(at(*j.target, first, n), j.c1, at(*j.x, first, n),
                                                  j.c2, at(*j.y, first, n), j.c3,
                                                  at(*j.z, first, n), n))
// A worker's partial is rounded to double (no rounding for the float
// family, whose sums are double already); the caller sums them in W.
KX_REAL_WORKER(selfdot_worker,
               j.partial_a[worker] = static_cast<double>(
                   rk::selfdot_narrow_terms<typename J::Wide>(at(*j.target, first, n), n)))

#undef KX_REAL_WORKER

// Threaded element-wise operation: hand out the chunks of the filled record.
template <class J>
typename J::Vector& run(ServiceThreadVector* pool, ServiceFunction worker, J& job,
                        const char* job_name) {
  pool->parallel_service(worker, &job, job.target->len, job_name, job.target->len);
  return *job.target;
}

// Truncation toward zero; NaN and values out of range give the lowest
// value, as the processor's conversion does.
inline int64_t trunc64(double value) {
  if (!(value > -9223372036854775808.0 && value < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<int64_t>(value);
}
inline int32_t trunc32(double value) {
  if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// The family hooks of the operation set, alike for both element types.
inline void print_value(FILE* file, int digits, double value) {
  BString text;
  text.format_double(value, digits, false, false);
  std::fprintf(file, " %s", text.c_str());
}
inline uint32_t hex_value(double value) {
  return static_cast<uint32_t>(static_cast<uint64_t>(trunc64(value)));
}
inline int64_t abs_key(double value) {
  return std::llabs(int64_t(trunc32(value)));
}

}  // namespace real_jobs
