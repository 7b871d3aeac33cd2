// The definitions of RealVectorOps (containers/real_vector_ops.h). Included
// only by dvector.cpp and svector.cpp, each of which instantiates the class
// once for its family. The serial forms run the shared loops
// (containers/real_vector_kernels.h), the threaded forms the shared workers
// (containers/real_vector_jobs.h), so a threaded chunk rounds exactly as
// the serial call does.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "base/numeric_utils.h"
#include "base/rt_exception.h"
#include "base/service_thread_vector.h"
#include "containers/real_vector_jobs.h"
#include "containers/real_vector_kernels.h"
#include "containers/real_vector_ops.h"

namespace real_ops {

// Lets a string literal serve as a template argument. The constructor is implicit and N is deduced
// from the literal, so "negate" gives N = 7, terminator included. text must stay public, because a
// class type used as a template parameter may not have private members.
template <std::size_t N>
struct OpName {
  char text[N];
  constexpr OpName(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
};

// "<family>::<operation>", formed at compile time: the pool keeps the job
// name's pointer after the call, so it needs static storage.
template <class V, OpName Op>
constexpr std::array<char, 64> qualify() {
  // Starts as all zeros, so the bytes after the copied text already end the string and no
  // terminator is written. Family, colons and operation must therefore fit in 63 characters: a
  // 7-character family with "negate" takes 7 + 2 + 6 = 15.
  std::array<char, 64> out{};
  std::size_t k = 0;
  for (const char* p = V::texts.family; *p != '\0'; ++p) out[k++] = *p;
  out[k++] = ':';
  out[k++] = ':';
  for (std::size_t i = 0; Op.text[i] != '\0'; ++i) out[k++] = Op.text[i];
  return out;
}
// One array for each family and operation. It has static storage, so the pointer that name() takes
// from it stays valid after the operation that passed it to the pool has returned.
template <class V, OpName Op>
inline constexpr std::array<char, 64> qualified = qualify<V, Op>();

template <class V, OpName Op>
constexpr const char* name() {
  return qualified<V, Op>.data();
}

}  // namespace real_ops

// Shorthand for the head of each out-of-class member definition. Both macros are undefined at the
// end, so they do not leak into the .cpp file that includes these definitions.
#define KX_RVO_TEMPLATE template <class Derived, class T, class W, class MinMax>
#define KX_RVO RealVectorOps<Derived, T, W, MinMax>

// ---- the two workers whose kernels are the family's own ----

KX_RVO_TEMPLATE
void KX_RVO::twosum_norms_worker(void* data, int first, int last, int worker, int /*slot*/) {
  // data is the address of the Job that the calling operation filled in; the cast must match the
  // type passed there. c2 is the coefficient slot read here, so the caller has to store its factor
  // in c2, not c1.
  Job& j = *static_cast<Job*>(data);
  const int32_t n = real_jobs::span(first, last);
  W sv = 0, say = 0;
  Derived::twosum_norms_kernel(real_jobs::at(*j.target, first, n), real_jobs::at(*j.x, first, n),
                               j.c2, real_jobs::at(*j.y, first, n), n, sv, say);
  // The sums gather in locals and are stored once, in entries picked by the worker index, so two
  // workers do not write the same entry. These are plain assignments: a worker given a second
  // chunk of the same job would replace its first sum, so one chunk per worker is assumed.
  j.partial_a[worker] = sv;
  j.partial_b[worker] = say;
}

// The partial is rounded to double (a no-op for the float family, whose
// sums are double already); the caller sums them in W.
KX_RVO_TEMPLATE
void KX_RVO::dot_worker(void* data, int first, int last, int worker, int /*slot*/) {
  // The left operand arrives as target although it is only read; dot() sets up the Job to match.
  // The partial is assigned, not added, under the same rule of one chunk per worker as in
  // twosum_norms_worker.
  Job& j = *static_cast<Job*>(data);
  const int32_t n = real_jobs::span(first, last);
  j.partial_a[worker] = static_cast<double>(
      Derived::dot_kernel(real_jobs::at(*j.target, first, n), real_jobs::at(*j.y, first, n), n));
}

// ---- family hooks ----

KX_RVO_TEMPLATE
void KX_RVO::print_value(FILE* file, int digits, T value) {
  real_jobs::print_value(file, digits, value);
}

KX_RVO_TEMPLATE
uint32_t KX_RVO::hex_value(T value) {
  return real_jobs::hex_value(value);
}

KX_RVO_TEMPLATE
int64_t KX_RVO::abs_key(T value) {
  return real_jobs::abs_key(value);
}

// Both bounds are inclusive and from > to does nothing. The target is not resized, so it must
// already hold elements from to to. Each element is read before its own slot is written, so x may
// be this vector.
KX_RVO_TEMPLATE
Derived& KX_RVO::byteswap_range(const Derived& x, int32_t from, int32_t to) {
  for (int32_t i = from; i <= to; ++i) this->data[i] = Base::byteswapped(x.data[i]);
  return this->self();
}

// ---- element-wise arithmetic ----

KX_RVO_TEMPLATE
Derived& KX_RVO::negate(ServiceThreadVector* pool) {
  // Without a threaded pool the work runs in the calling thread and no Job is built. Otherwise the
  // Job lives in this stack frame and the workers reach it by pointer, so run may return only when
  // they are done with it. The pooled operations below follow the same pattern.
  if (!real_jobs::threaded(pool)) return this->negate_serial();
  Job job;
  job.target = &this->self();
  return real_jobs::run(pool, real_jobs::negate_worker<Job>, job,
                        real_ops::name<Derived, "negate">());
}

KX_RVO_TEMPLATE
Derived& KX_RVO::abs(ServiceThreadVector* pool) {
  if (!real_jobs::threaded(pool)) return this->abs_serial();
  Job job;
  job.target = &this->self();
  return real_jobs::run(pool, real_jobs::abs_worker<Job>, job, real_ops::name<Derived, "abs">());
}

KX_RVO_TEMPLATE
Derived& KX_RVO::copy(const Derived& x, ServiceThreadVector* pool) {
  if (!real_jobs::threaded(pool)) return this->assign(x);
  // The resize must come before the workers start. They write separate chunks of one shared
  // buffer, and its length and address may not change under them.
  if (this->len != x.len) this->resize(x.len, -1);
  Job job;
  job.target = &this->self();
  job.x = &x;
  return real_jobs::run(pool, real_jobs::copy_worker<Job>, job, real_ops::name<Derived, "copy">());
}

// OP is used three ways: as the kernel's name, pasted into OP_worker, and turned into a string for
// the job name. A new operation therefore needs a kernel and a worker with matching names. The
// weighted and constant macros below also put their scalar in c1, and the pair macro passes its
// second operand as y.
#define KX_RVO_BINARY(OP)                                                                    \
  KX_RVO_TEMPLATE                                                                            \
  Derived& KX_RVO::OP(const Derived& x, ServiceThreadVector* pool) {                         \
    if (!real_jobs::threaded(pool)) {                                                        \
      real_kernels::OP(real_jobs::at(*this, 1, this->len), real_jobs::at(x, 1, this->len),   \
                       this->len);                                                           \
      return this->self();                                                                   \
    }                                                                                        \
    if (this->len != x.len) this->resize(x.len, -1);                                         \
    Job job;                                                                                 \
    job.target = &this->self();                                                              \
    job.x = &x;                                                                              \
    return real_jobs::run(pool, real_jobs::OP##_worker<Job>, job, real_ops::name<Derived, #OP>()); \
  }
// Expands to a member add that calls real_kernels::add in the calling thread or
// real_jobs::add_worker on the pool, under a job name ending in "::add".
KX_RVO_BINARY(add)
KX_RVO_BINARY(sub)
KX_RVO_BINARY(mul)
KX_RVO_BINARY(div)
#undef KX_RVO_BINARY

#define KX_RVO_WEIGHTED(OP)                                                                  \
  KX_RVO_TEMPLATE                                                                            \
  Derived& KX_RVO::OP(const Derived& x, T w, ServiceThreadVector* pool) {                    \
    if (!real_jobs::threaded(pool)) {                                                        \
      real_kernels::OP(real_jobs::at(*this, 1, this->len), real_jobs::at(x, 1, this->len), w, \
                       this->len);                                                           \
      return this->self();                                                                   \
    }                                                                                        \
    if (this->len != x.len) this->resize(x.len, -1);                                         \
    Job job;                                                                                 \
    job.target = &this->self();                                                              \
    job.x = &x;                                                                              \
    job.c1 = w;                                                                              \
    return real_jobs::run(pool, real_jobs::OP##_worker<Job>, job, real_ops::name<Derived, #OP>()); \
  }
KX_RVO_WEIGHTED(addw)
KX_RVO_WEIGHTED(subw)
#undef KX_RVO_WEIGHTED

#define KX_RVO_CONSTANT(OP)                                                                  \
  KX_RVO_TEMPLATE                                                                            \
  Derived& KX_RVO::OP(T k, ServiceThreadVector* pool) {                                      \
    if (!real_jobs::threaded(pool)) return this->OP##_serial(k);                             \
    Job job;                                                                                 \
    job.target = &this->self();                                                              \
    job.c1 = k;                                                                              \
    return real_jobs::run(pool, real_jobs::OP##_worker<Job>, job, real_ops::name<Derived, #OP>()); \
  }
KX_RVO_CONSTANT(addc)
KX_RVO_CONSTANT(subc)
KX_RVO_CONSTANT(mulc)
KX_RVO_CONSTANT(divc)
#undef KX_RVO_CONSTANT

#define KX_RVO_PAIR(OP)                                                                      \
  KX_RVO_TEMPLATE                                                                            \
  Derived& KX_RVO::OP(const Derived& x, const Derived& y, ServiceThreadVector* pool) {       \
    if (!real_jobs::threaded(pool)) return this->OP##_serial(x, y);                          \
    if (this->len != x.len) this->resize(x.len, -1);                                         \
    Job job;                                                                                 \
    job.target = &this->self();                                                              \
    job.x = &x;                                                                              \
    job.y = &y;                                                                              \
    return real_jobs::run(pool, real_jobs::OP##_worker<Job>, job, real_ops::name<Derived, #OP>()); \
  }
KX_RVO_PAIR(sum)
KX_RVO_PAIR(diff)
KX_RVO_PAIR(prod)
KX_RVO_PAIR(quot)
#undef KX_RVO_PAIR

// ---- range forms ----

KX_RVO_TEMPLATE
Derived& KX_RVO::negate_range(int32_t from, int32_t to) {
  // This form takes no pool and does not resize, so the elements from to to must already exist.
  // That suits a caller that has split a vector itself and handles one part per call. The kernel
  // gets a pointer to element from and a count, not the bounds.
  const int32_t n = real_jobs::span(from, to);
  real_kernels::negate(real_jobs::at(*this, from, n), n);
  return this->self();
}

KX_RVO_TEMPLATE
Derived& KX_RVO::abs_range(int32_t from, int32_t to) {
  const int32_t n = real_jobs::span(from, to);
  real_kernels::abs(real_jobs::at(*this, from, n), n);
  return this->self();
}

KX_RVO_TEMPLATE
Derived& KX_RVO::copy_range(const Derived& x, int32_t from, int32_t to) {
  const int32_t n = real_jobs::span(from, to);
  // The same index range is used on both sides: elements from to to of x land at the same
  // positions here. There is no offset between source and target, and both vectors must cover the
  // range.
  real_kernels::copy(real_jobs::at(*this, from, n), real_jobs::at(x, from, n), n);
  return this->self();
}

// The range counterparts of the four binary operations. They run the same kernels as the
// whole-vector serial forms, only from a different first element and with a different count. The
// macros after this one do the same for a weight, a constant and two operands.
#define KX_RVO_RANGE1(OP)                                                                \
  KX_RVO_TEMPLATE                                                                        \
  Derived& KX_RVO::OP##_range(const Derived& x, int32_t from, int32_t to) {              \
    const int32_t n = real_jobs::span(from, to);                                         \
    real_kernels::OP(real_jobs::at(*this, from, n), real_jobs::at(x, from, n), n);       \
    return this->self();                                                                 \
  }
KX_RVO_RANGE1(add)
KX_RVO_RANGE1(sub)
KX_RVO_RANGE1(mul)
KX_RVO_RANGE1(div)
#undef KX_RVO_RANGE1

#define KX_RVO_RANGEW(OP)                                                                \
  KX_RVO_TEMPLATE                                                                        \
  Derived& KX_RVO::OP##_range(const Derived& x, T w, int32_t from, int32_t to) {         \
    const int32_t n = real_jobs::span(from, to);                                         \
    real_kernels::OP(real_jobs::at(*this, from, n), real_jobs::at(x, from, n), w, n);    \
    return this->self();                                                                 \
  }
KX_RVO_RANGEW(addw)
KX_RVO_RANGEW(subw)
#undef KX_RVO_RANGEW

#define KX_RVO_RANGEC(OP)                                                                \
  KX_RVO_TEMPLATE                                                                        \
  Derived& KX_RVO::OP##_range(T k, int32_t from, int32_t to) {                           \
    const int32_t n = real_jobs::span(from, to);                                         \
    real_kernels::OP(real_jobs::at(*this, from, n), k, n);                               \
    return this->self();                                                                 \
  }
KX_RVO_RANGEC(addc)
KX_RVO_RANGEC(subc)
KX_RVO_RANGEC(mulc)
KX_RVO_RANGEC(divc)
#undef KX_RVO_RANGEC

#define KX_RVO_RANGE2(OP)                                                                \
  KX_RVO_TEMPLATE                                                                        \
  Derived& KX_RVO::OP##_range(const Derived& x, const Derived& y, int32_t from,          \
                              int32_t to) {                                              \
    const int32_t n = real_jobs::span(from, to);                                         \
    real_kernels::OP(real_jobs::at(*this, from, n), real_jobs::at(x, from, n),           \
                     real_jobs::at(y, from, n), n);                                      \
    return this->self();                                                                 \
  }
KX_RVO_RANGE2(sum)
KX_RVO_RANGE2(diff)
KX_RVO_RANGE2(prod)
KX_RVO_RANGE2(quot)
#undef KX_RVO_RANGE2

KX_RVO_TEMPLATE
Derived& KX_RVO::abs_of_range(const Derived& x, int32_t from, int32_t to) {
  // Unlike the other range forms, this one fits the target to the whole length of x, not to the
  // range. Elements outside from to to are not computed here. Callers that work on several parts
  // at once must make the lengths equal first, so that no call resizes while another writes.
  if (this->len != x.len) this->resize(x.len, -1);
  for (int32_t i = from; i <= to; ++i) this->data[i] = std::fabs(x.data[i]);
  return this->self();
}

// ---- linear combinations ----

KX_RVO_TEMPLATE
Derived& KX_RVO::twosum(const Derived& x, T a, const Derived& y) {
  // The operands are compared before the target is touched. The target may itself be x or y: its
  // length then already equals y.len, so the resize is skipped and the operand's data is still in
  // place when the kernel reads it.
  if (x.len != y.len) raise_length_error(x.len, y.len, real_ops::name<Derived, "twosum">());
  if (this->len != y.len) this->resize(y.len, std::min(x.capacity(), y.capacity()));
  const int32_t n = this->len;
  // W is named explicitly as the type the kernel computes in. For SVector it is double, so an
  // element is formed in double and rounded once to float.
  real_kernels::twosum<W>(real_jobs::at(*this, 1, n), real_jobs::at(x, 1, n), a,
                          real_jobs::at(y, 1, n), n);
  return this->self();
}

KX_RVO_TEMPLATE
Derived& KX_RVO::twosum(const Derived& x, T a, const Derived& y, W& norm_v, W& norm_ay) {
  if (x.len != y.len) raise_length_error(x.len, y.len, real_ops::name<Derived, "twosum">());
  if (this->len != y.len) this->resize(y.len, std::min(x.capacity(), y.capacity()));
  const int32_t n = this->len;
  // The kernel hands back sums of squares, and the roots are taken here. They are Euclidean norms,
  // not divided by the length as rms is: a result of (3, 4) gives a sum of 25 and norm_v = 5. Both
  // sums start at zero, so empty vectors give zero norms.
  W sv = 0, say = 0;
  Derived::twosum_norms_kernel(real_jobs::at(*this, 1, n), real_jobs::at(x, 1, n), a,
                               real_jobs::at(y, 1, n), n, sv, say);
  norm_v = std::sqrt(sv);
  norm_ay = std::sqrt(say);
  return this->self();
}

KX_RVO_TEMPLATE
Derived& KX_RVO::twosum(T a, const Derived& x, T b, const Derived& y) {
  // Here both operands carry a coefficient; the argument order tells this overload from the one
  // above. The length rule and the use of x or y as target are the same.
  if (x.len != y.len) raise_length_error(x.len, y.len, real_ops::name<Derived, "twosum">());
  if (this->len != y.len) this->resize(y.len, std::min(x.capacity(), y.capacity()));
  const int32_t n = this->len;
  real_kernels::twosum_ab<W>(real_jobs::at(*this, 1, n), a, real_jobs::at(x, 1, n), b,
                             real_jobs::at(y, 1, n), n);
  return this->self();
}

KX_RVO_TEMPLATE
Derived& KX_RVO::threesum(const Derived& x, T a, const Derived& y, T b, const Derived& z) {
  // Two comparisons are enough: x equal to y and y equal to z makes all three lengths equal. The
  // error reports the pair that differs. Only x and y take part in choosing the capacity.
  if (x.len != y.len) raise_length_error(x.len, y.len, real_ops::name<Derived, "threesum">());
  if (y.len != z.len) raise_length_error(y.len, z.len, real_ops::name<Derived, "threesum">());
  if (this->len != y.len) this->resize(y.len, std::min(x.capacity(), y.capacity()));
  const int32_t n = this->len;
  real_kernels::threesum<W>(real_jobs::at(*this, 1, n), real_jobs::at(x, 1, n), a,
                            real_jobs::at(y, 1, n), b, real_jobs::at(z, 1, n), n);
  return this->self();
}

KX_RVO_TEMPLATE
Derived& KX_RVO::threesum(T a, const Derived& x, T b, const Derived& y, T c, const Derived& z) {
  if (x.len != y.len) raise_length_error(x.len, y.len, real_ops::name<Derived, "threesum">());
  if (y.len != z.len) raise_length_error(y.len, z.len, real_ops::name<Derived, "threesum">());
  if (this->len != y.len) this->resize(y.len, std::min(x.capacity(), y.capacity()));
  const int32_t n = this->len;
  real_kernels::threesum_abc<W>(real_jobs::at(*this, 1, n), a, real_jobs::at(x, 1, n), b,
                                real_jobs::at(y, 1, n), c, real_jobs::at(z, 1, n), n);
  return this->self();
}

KX_RVO_TEMPLATE
Derived& KX_RVO::zaxpy(const Derived& x, T a, const Derived& y, ServiceThreadVector* pool) {
  // The two forms are paired: without a threaded pool this is exactly twosum(x, a, y). The factor
  // goes into c2 because it belongs to the second operand; c1 is kept for the coefficient of x in
  // the forms that have one.
  if (!real_jobs::threaded(pool)) return twosum(x, a, y);
  Job job;
  job.target = &this->self();
  job.x = &x;
  job.y = &y;
  job.c2 = a;
  return real_jobs::run(pool, real_jobs::zaxpy_worker<Job>, job,
                        real_ops::name<Derived, "zaxpy">());
}

KX_RVO_TEMPLATE
Derived& KX_RVO::zaxpy(const Derived& x, T a, const Derived& y, W& norm_v, W& norm_ay,
                       ServiceThreadVector* pool) {
  if (!real_jobs::threaded(pool)) return twosum(x, a, y, norm_v, norm_ay);
  const char* job_name = real_ops::name<Derived, "zaxpy">();
  // This must run before the job starts, since the workers index the partial arrays by worker
  // number and the pool decides how many workers there are.
  real_jobs::check_partial_slots(pool, job_name);
  Job job;
  job.target = &this->self();
  job.x = &x;
  job.y = &y;
  job.c2 = a;
  real_jobs::run(pool, twosum_norms_worker, job, job_name);
  // The partials are added first and the root is taken once. Partials of 9 and 16 give sqrt(25) =
  // 5, while adding their roots would give 7. Entries are read up to pool->count(), so a worker
  // that got no chunk must leave zero in its entry.
  norm_v = std::sqrt(real_jobs::sum_partials(job.partial_a, pool->count()));
  norm_ay = std::sqrt(real_jobs::sum_partials(job.partial_b, pool->count()));
  return this->self();
}

KX_RVO_TEMPLATE
Derived& KX_RVO::twosum(T a, const Derived& x, T b, const Derived& y, ServiceThreadVector* pool) {
  // The call without a pool argument goes to the serial overload, which checks the lengths and
  // fits the target.
  if (!real_jobs::threaded(pool)) return twosum(a, x, b, y);
  Job job;
  job.target = &this->self();
  job.x = &x;
  job.y = &y;
  job.c1 = a;
  job.c2 = b;
  return real_jobs::run(pool, real_jobs::twosum_ab_worker<Job>, job,
                        real_ops::name<Derived, "twosum">());
}

KX_RVO_TEMPLATE
Derived& KX_RVO::threesum(const Derived& x, T a, const Derived& y, T b, const Derived& z,
                          ServiceThreadVector* pool) {
  // x has no coefficient in this form, so c1 stays unset and a and b go to c2 and c3, the slots of
  // y and z.
  if (!real_jobs::threaded(pool)) return threesum(x, a, y, b, z);
  Job job;
  job.target = &this->self();
  job.x = &x;
  job.y = &y;
  job.z = &z;
  job.c2 = a;
  job.c3 = b;
  return real_jobs::run(pool, real_jobs::threesum_worker<Job>, job,
                        real_ops::name<Derived, "threesum">());
}

KX_RVO_TEMPLATE
Derived& KX_RVO::threesum(T a, const Derived& x, T b, const Derived& y, T c, const Derived& z,
                          ServiceThreadVector* pool) {
  if (!real_jobs::threaded(pool)) return threesum(a, x, b, y, c, z);
  Job job;
  job.target = &this->self();
  job.x = &x;
  job.y = &y;
  job.z = &z;
  // With three coefficients the slots follow the operands: c1 for x, c2 for y, c3 for z.
  job.c1 = a;
  job.c2 = b;
  job.c3 = c;
  return real_jobs::run(pool, real_jobs::threesum_abc_worker<Job>, job,
                        real_ops::name<Derived, "threesum">());
}

KX_RVO_TEMPLATE
Derived& KX_RVO::twosum_range(const Derived& x, T a, const Derived& y, int32_t from, int32_t to) {
  // Lengths are neither compared nor adjusted here; the target and both operands must already
  // cover from to to.
  const int32_t n = real_jobs::span(from, to);
  real_kernels::twosum<W>(real_jobs::at(*this, from, n), real_jobs::at(x, from, n), a,
                          real_jobs::at(y, from, n), n);
  return this->self();
}

KX_RVO_TEMPLATE
Derived& KX_RVO::twosum_norms_range(const Derived& x, T a, const Derived& y, int32_t from,
                                    int32_t to, W& sum_v, W& sum_ay) {
  const int32_t n = real_jobs::span(from, to);
  W sv = 0, say = 0;
  Derived::twosum_norms_kernel(real_jobs::at(*this, from, n), real_jobs::at(x, from, n), a,
                               real_jobs::at(y, from, n), n, sv, say);
  // These are the raw sums of squares, without the root that twosum takes. A caller can therefore
  // add the results of several ranges and take one root at the end.
  sum_v = sv;
  sum_ay = say;
  return this->self();
}

KX_RVO_TEMPLATE
Derived& KX_RVO::twosum_ab_range(T a, const Derived& x, T b, const Derived& y, int32_t from,
                                 int32_t to) {
  const int32_t n = real_jobs::span(from, to);
  real_kernels::twosum_ab<W>(real_jobs::at(*this, from, n), a, real_jobs::at(x, from, n), b,
                             real_jobs::at(y, from, n), n);
  return this->self();
}

KX_RVO_TEMPLATE
Derived& KX_RVO::threesum_range(const Derived& x, T a, const Derived& y, T b, const Derived& z,
                                int32_t from, int32_t to) {
  const int32_t n = real_jobs::span(from, to);
  real_kernels::threesum<W>(real_jobs::at(*this, from, n), real_jobs::at(x, from, n), a,
                            real_jobs::at(y, from, n), b, real_jobs::at(z, from, n), n);
  return this->self();
}

KX_RVO_TEMPLATE
Derived& KX_RVO::threesum_abc_range(T a, const Derived& x, T b, const Derived& y, T c,
                                    const Derived& z, int32_t from, int32_t to) {
  const int32_t n = real_jobs::span(from, to);
  real_kernels::threesum_abc<W>(real_jobs::at(*this, from, n), a, real_jobs::at(x, from, n), b,
                                real_jobs::at(y, from, n), c, real_jobs::at(z, from, n), n);
  return this->self();
}

// ---- reductions ----

KX_RVO_TEMPLATE
double KX_RVO::selfdot(int32_t count, ServiceThreadVector* pool) const {
  // A count of 0 stands for the whole vector, here and in the other reductions that take a count,
  // so 0 cannot ask for an empty sum. On a vector of 100 elements, count 0 sums 100 and count 10
  // sums the first ten.
  if (!real_jobs::threaded(pool)) return selfdot_serial(count);
  const char* job_name = real_ops::name<Derived, "selfdot">();
  real_jobs::check_partial_slots(pool, job_name);
  const int32_t n = count != 0 ? count : this->len;
  Job job;
  job.target = const_cast<Derived*>(&this->self());  // read only: the workers sum it
  // The pool is called directly because run takes no element count, and n may be smaller than the
  // vector's length.
  pool->parallel_service(real_jobs::selfdot_worker<Job>, &job, n, job_name, n);
  // Adding in per-worker groups changes the order of the additions, so the last bits can differ
  // from selfdot_serial and can vary with the number of workers.
  return static_cast<double>(real_jobs::sum_partials(job.partial_a, pool->count()));
}

KX_RVO_TEMPLATE
double KX_RVO::selfdot_serial(int32_t count) const {
  const int32_t n = count != 0 ? count : this->len;
  return static_cast<double>(real_kernels::selfdot_wide_terms<W>(real_jobs::at(*this, 1, n), n));
}

KX_RVO_TEMPLATE
double KX_RVO::selfdot_range(int32_t from, int32_t to) const {
  const int32_t n = real_jobs::span(from, to);
  // This uses another kernel than selfdot_serial, so the two need not agree to the last bit even
  // when the range covers the whole vector. Do not swap one for the other where results must
  // repeat exactly.
  return static_cast<double>(
      real_kernels::selfdot_narrow_terms<W>(real_jobs::at(*this, from, n), n));
}

KX_RVO_TEMPLATE
double KX_RVO::dot(const Derived& y, int32_t count, ServiceThreadVector* pool) const {
  if (!real_jobs::threaded(pool)) return dot_serial(y, count);
  const char* job_name = real_ops::name<Derived, "dot">();
  real_jobs::check_partial_slots(pool, job_name);
  // The count comes from this vector alone, so y must hold at least n elements.
  const int32_t n = count != 0 ? count : this->len;
  Job job;
  job.target = const_cast<Derived*>(&this->self());  // read only
  job.y = &y;
  pool->parallel_service(dot_worker, &job, n, job_name, n);
  return static_cast<double>(real_jobs::sum_partials(job.partial_a, pool->count()));
}

KX_RVO_TEMPLATE
double KX_RVO::dot_serial(const Derived& y, int32_t count) const {
  const int32_t n = count != 0 ? count : this->len;
  return static_cast<double>(
      Derived::dot_kernel(real_jobs::at(*this, 1, n), real_jobs::at(y, 1, n), n));
}

KX_RVO_TEMPLATE
double KX_RVO::dot_range(const Derived& x, const Derived& y, int32_t from, int32_t to) {
  // Works only on the two arguments; the object's own data and length are not used.
  const int32_t n = real_jobs::span(from, to);
  return static_cast<double>(
      Derived::dot_kernel(real_jobs::at(x, from, n), real_jobs::at(y, from, n), n));
}

KX_RVO_TEMPLATE
double KX_RVO::total() const {
  // The sum is kept in W and rounded to double once, on return. For SVector, 1e8 and 1 add up to
  // 100000001, where a float sum would lose the 1. An empty vector gives 0.
  W s = 0;
  for (int32_t i = 1; i <= this->len; ++i) s += this->data[i];
  return static_cast<double>(s);
}

KX_RVO_TEMPLATE
double KX_RVO::maxabs(int32_t count) const {
  const int32_t n = count != 0 ? count : this->len;
  // Starting from 0 makes 0 the answer for an empty vector. A NaN element fails the comparison and
  // is passed over, so the result does not show that one was present.
  double m = 0.0;
  for (int32_t i = 1; i <= n; ++i) {
    const double a = std::fabs(this->data[i]);
    if (a > m) m = a;
  }
  return m;
}

KX_RVO_TEMPLATE
double KX_RVO::meanabs(int32_t count) const {
  const int32_t n = count != 0 ? count : this->len;
  // Without this test an empty vector would divide 0 by 0 and return NaN.
  if (n == 0) return 0.0;
  W s = 0;
  for (int32_t i = 1; i <= n; ++i) s += std::fabs(this->data[i]);
  return static_cast<double>(s / n);
}

KX_RVO_TEMPLATE
double KX_RVO::rms(int32_t count) const {
  const int32_t n = count != 0 ? count : this->len;
  if (n == 0) return 0.0;
  // data + 1 is the first element, since the vector is 1-based. The mean is taken in W before the
  // root: (3, 4) gives sqrt(25 / 2), about 3.54, where the Euclidean norm would be 5.
  return static_cast<double>(
      std::sqrt(real_kernels::selfdot_wide_terms<W>(this->data + 1, n) / n));
}

KX_RVO_TEMPLATE
double KX_RVO::norm(int selector, int32_t count) const {
  // selector is the power p of a mean-power norm: the p-th root of the mean of the p-th powers.
  // From here on n is not zero, so passing it to meanabs, rms or maxabs cannot be taken for the
  // "whole vector" count.
  const int32_t n = count != 0 ? count : this->len;
  if (n == 0) return 0.0;
  if (selector == 1) return meanabs(n);
  if (selector == 2) return rms(n);
  const T* v = this->data;
  if (selector == 4 || selector == 8) {
    W s = 0;
    for (int32_t i = 1; i <= n; ++i) {
      // One factor is widened before multiplying, so the square is formed in W. For SVector, 1e20
      // squared is 1e40, which is beyond float but fits in double.
      const W sq = W(v[i]) * v[i];
      const W q = sq * sq;
      s += selector == 4 ? q : q * q;
    }
    // Repeated square roots undo the repeated squaring: two for power 4, a third for power 8. With
    // selector 4, (1, 2) gives (1 + 16) / 2 = 8.5, and two roots bring it to about 1.707.
    W r = std::sqrt(std::sqrt(s / n));
    if (selector == 8) r = std::sqrt(r);
    return static_cast<double>(r);
  }
  // As p grows the mean-power norm approaches the largest magnitude, so powers above 8 return that
  // directly and avoid forming very large powers.
  if (selector > 8) return maxabs(n);
  W s = 0;
  for (int32_t i = 1; i <= n; ++i) s += int_power(selector, v[i]);
  const double total_p = static_cast<double>(s);
  // The root is taken through the logarithm, as these powers are not reached by square roots
  // alone. With selector 3, (1, 2) gives a mean of 4.5 and a result of about 1.651. If all
  // elements are zero, log gives minus infinity and exp turns it back into 0.
  return std::exp(std::log(total_p / n) / selector);
}

KX_RVO_TEMPLATE
void KX_RVO::minmax_index(MinMax& record, bool continue_search) const {
  // With continue_search the record keeps what earlier calls found, so one search can span several
  // vectors; the first call must pass false to set it up. An index then refers to whichever vector
  // supplied the value, and the record does not say which.
  if (!continue_search) {
    record.min_index = 0;
    record.max_index = 0;
    // The start values are the opposite extremes of T, so ordinary elements replace them. The
    // lower one is -max(), because min() of a floating type is its smallest positive normal value.
    // An index still at 0 means nothing was found, as with an empty vector.
    record.min = std::numeric_limits<T>::max();
    record.max = -std::numeric_limits<T>::max();
  }
  for (int32_t i = 1; i <= this->len; ++i) {
    // The two tests are independent, not an else chain, because one element can be both smallest
    // and largest, as in a vector of length one. Strict comparisons keep the first of equal
    // values: (2, 5, 2) gives min_index 1 and max_index 2.
    if (this->data[i] < record.min) {
      record.min = this->data[i];
      record.min_index = i;
    }
    if (this->data[i] > record.max) {
      record.max = this->data[i];
      record.max_index = i;
    }
  }
}

#undef KX_RVO
#undef KX_RVO_TEMPLATE
