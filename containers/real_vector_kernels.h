// The hot loops shared by the double and float vectors, over a pointer to
// the first element and a count, for element type T and wide type W (the
// type linear combinations and sums are formed in: long double for double
// elements, double for float elements). Single-element operations compute
// in T; a linear combination forms each element in W and rounds it once to
// T. The families' own kernel files (dvector_kernels, svector_kernels)
// instantiate these under their names.
#pragma once

#include <cstdint>

namespace real_kernels {

template <class T>
inline void negate(T* v, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] = -v[i];
}
template <class T>
inline void abs(T* v, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (v[i] < T(0)) v[i] = -v[i];
}
template <class T>
inline void copy(T* v, const T* x, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] = x[i];
}
template <class T>
inline void add(T* v, const T* x, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] += x[i];
}
template <class T>
inline void sub(T* v, const T* x, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] -= x[i];
}
template <class T>
inline void mul(T* v, const T* x, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] *= x[i];
}
template <class T>
inline void div(T* v, const T* x, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] /= x[i];
}
// The product is rounded to T before the addition.
template <class T>
inline void addw(T* v, const T* x, T w, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const T p = x[i] * w;
    v[i] = p + v[i];
  }
}
template <class T>
inline void subw(T* v, const T* x, T w, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const T p = x[i] * w;
    v[i] = v[i] - p;
  }
}
template <class T>
inline void addc(T* v, T k, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] += k;
}
template <class T>
inline void subc(T* v, T k, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] -= k;
}
template <class T>
inline void mulc(T* v, T k, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] *= k;
}
template <class T>
inline void divc(T* v, T k, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] /= k;
}
template <class T>
inline void sum(T* v, const T* x, const T* y, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] = x[i] + y[i];
}
template <class T>
inline void diff(T* v, const T* x, const T* y, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] = x[i] - y[i];
}
template <class T>
inline void prod(T* v, const T* x, const T* y, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] = x[i] * y[i];
}
template <class T>
inline void quot(T* v, const T* x, const T* y, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] = x[i] / y[i];
}

// v = a y + x.
template <class W, class T>
inline void twosum(T* v, const T* x, T a, const T* y, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] = static_cast<T>(W(a) * y[i] + x[i]);
}
// v = a x + b y.
template <class W, class T>
inline void twosum_ab(T* v, T a, const T* x, T b, const T* y, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] = static_cast<T>(W(a) * x[i] + W(b) * y[i]);
}
// v = (a y + x) + b z.
template <class W, class T>
inline void threesum(T* v, const T* x, T a, const T* y, T b, const T* z, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] = static_cast<T>((W(a) * y[i] + x[i]) + W(b) * z[i]);
}
// v = (a x + b y) + c z.
template <class W, class T>
inline void threesum_abc(T* v, T a, const T* x, T b, const T* y, T c, const T* z, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] = static_cast<T>((W(a) * x[i] + W(b) * y[i]) + W(c) * z[i]);
}

// Sum in W of v[i]^2, each square formed in W.
template <class W, class T>
inline W selfdot_wide_terms(const T* v, int32_t n) {
  W s = 0;
  for (int32_t i = 0; i < n; ++i) s += W(v[i]) * v[i];
  return s;
}
// Sum in W of v[i]^2, each square formed in T, then widened.
template <class W, class T>
inline W selfdot_narrow_terms(const T* v, int32_t n) {
  W s = 0;
  for (int32_t i = 0; i < n; ++i) {
    const T sq = v[i] * v[i];
    s += sq;
  }
  return s;
}

}  // namespace real_kernels
