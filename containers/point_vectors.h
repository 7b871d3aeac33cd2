// Vectors of point and box records: DPoint2Vector, DPoint3Vector,
// DPoint4Vector, DRect2Vector, DRect3Vector, LPointVector, LPoint3Vector,
// SPointVector, SPoint3Vector, SPoint4Vector.
//
// Each is the container protocol of container_header.h with a record as
// element (1-based, growth 5/4 + 8, views refuse resize and release), plus
// the common set below and a few operations of its own: index sorts by one
// coordinate, find-or-append with a tolerance, linear interpolation along an
// abscissa vector, and prints. Positions outside 1..length are not checked.
#pragma once

#include <cstdint>
#include <cstdio>

#include "containers/container_header.h"
#include "containers/index_sort.h"
#include "containers/ivector.h"
#include "containers/points.h"
#include "numerics/rect.h"

class DVector;

template <class Derived, class T>
class PointVectorOps : public Vector<Derived, T> {
  using Base = Vector<Derived, T>;

 public:
  using Base::Base;
  PointVectorOps(PointVectorOps&&) noexcept = default;

  void fill(const T& p) {
    for (int32_t i = 1; i <= this->len; ++i) this->data[i] = p;
  }
  // src is a plain 0-based array of n records.
  void copy_from_array(const T* src, int32_t n) {
    if (n != this->len) this->resize(n, n);
    for (int32_t i = 1; i <= n; ++i) this->data[i] = src[i - 1];
  }
  int32_t push2(T a, T b) {
    this->push(a);
    return this->push(b);
  }
  int32_t push3(T a, T b, T c) {
    push2(a, b);
    return this->push(c);
  }
  int32_t push4(T a, T b, T c, T d) {
    push3(a, b, c);
    return this->push(d);
  }
  int32_t push5(T a, T b, T c, T d, T e) {
    push4(a, b, c, d);
    return this->push(e);
  }
  void append(const Derived& x) {
    const int32_t m = x.len;  // x may be this vector
    for (int32_t i = 1; i <= m; ++i) this->push(x.data[i]);
  }
  // The last point, the vector shortened by one; a zero point when empty.
  T pop() {
    if (this->len <= 0) return T{};
    return this->data[this->len--];
  }
  // The first point, the others moved down; a zero point when empty.
  T pop_front() {
    if (this->len <= 0) return T{};
    T first = this->data[1];
    for (int32_t i = 2; i <= this->len; ++i) this->data[i - 1] = this->data[i];
    --this->len;
    return first;
  }
  // position >= 1; beyond the last it appends.
  void insert_at(int32_t position, T p) {
    const int32_t n = this->len;
    if (position > n) {
      this->push(p);
      return;
    }
    this->push(this->data[n]);
    for (int32_t j = n - 1; j >= position; --j) this->data[j + 1] = this->data[j];
    this->data[position] = p;
  }
  // Positions outside 1..length do nothing.
  void remove_at(int32_t position) {
    if (position < 1 || position > this->len) return;
    for (int32_t j = position; j < this->len; ++j) this->data[j] = this->data[j + 1];
    --this->len;
  }

  // "\n        %s\n" with the caption, then one line per point opened by
  // "%5u (" and its position. `arg` is the digit count (double and float
  // records) or the field width (integer records).
  void print_table(FILE* f, const char* caption, int arg) const {
    std::fprintf(f, "\n        %s\n", caption);
    for (int32_t i = 1; i <= this->len; ++i) Derived::print_line(f, static_cast<unsigned>(i), this->data[i], arg);
  }

 protected:
  // "<caption> <family>(length,capacity,address)<tail>": the header print of
  // the vectors that have one.
  void print_family_header(FILE* f, const char* caption, const char* tail) const {
    std::fprintf(f, "%s %s(%d,%d,%p)%s", caption, Derived::texts.family, this->len,
                 this->capacity(), static_cast<const void*>(this->data), tail);
  }

  // Positions 1..length heap-sorted into perm by key(point), with the tie
  // rules of the vector index sorts. The points stay where they are.
  template <class Key>
  void heap_sort_by(LVector& perm, Key key) const {
    const T* v = this->data;
    heap_sort_index(perm, this->len, [&](int32_t a, int32_t b) { return key(v[a]) < key(v[b]); });
  }

  // The first position whose point matches; otherwise the point is pushed
  // and the new length returned.
  template <class Match>
  int32_t find_or_push(const T& p, Match match) {
    for (int32_t i = 1; i <= this->len; ++i)
      if (match(this->data[i])) return i;
    return this->push(p);
  }
};

// Selector 1 sorts by x, any other value by y.
#define KX_POINT_SORT_INDEX                                                                    \
  void sort_index(LVector& perm, int selector) const {                                         \
    if (selector == 1)                                                                         \
      heap_sort_by(perm, [](const auto& p) { return p.x; });                                   \
    else                                                                                       \
      heap_sort_by(perm, [](const auto& p) { return p.y; });                                   \
  }

class DPoint2Vector : public PointVectorOps<DPoint2Vector, DPoint2> {
 public:
  static constexpr VectorTexts texts = KX_VECTOR_TEXTS(DPoint2Vector);
  using PointVectorOps::PointVectorOps;
  KX_POINT_SORT_INDEX
  // Match: every coordinate's absolute difference strictly below tol.
  int32_t find_near(const DPoint2& p, double tol);
  void print_header(FILE* f, const char* caption, const char* tail) const {
    print_family_header(f, caption, tail);
  }
  // print_table with the caption line "        %s [%d]\n" (caption, length).
  void print_table_counted(FILE* f, const char* caption, int digits) const;
  static void print_line(FILE* f, unsigned pos, const DPoint2& p, int digits);
};

class DPoint3Vector : public PointVectorOps<DPoint3Vector, DPoint3> {
 public:
  static constexpr VectorTexts texts = KX_VECTOR_TEXTS(DPoint3Vector);
  using PointVectorOps::PointVectorOps;
  KX_POINT_SORT_INDEX
  int32_t find_near(const DPoint3& p, double tol);
  void print_header(FILE* f, const char* caption, const char* tail) const {
    print_family_header(f, caption, tail);
  }
  // Point at x along ascending abscissae a (one per point), hint as for
  // DVector::locate_hint; held at the first and last points, never
  // extrapolated.
  void linear_interp(DPoint3& result, const DVector& a, int32_t* hint, double x) const;
  static void print_line(FILE* f, unsigned pos, const DPoint3& p, int digits);
};

class DPoint4Vector : public PointVectorOps<DPoint4Vector, DPoint4> {
 public:
  static constexpr VectorTexts texts = KX_VECTOR_TEXTS(DPoint4Vector);
  using PointVectorOps::PointVectorOps;
  KX_POINT_SORT_INDEX
  void linear_interp(DPoint4& result, const DVector& a, int32_t* hint, double x) const;
  static void print_line(FILE* f, unsigned pos, const DPoint4& p, int digits);
};

class DRect2Vector : public PointVectorOps<DRect2Vector, DRect2> {
 public:
  static constexpr VectorTexts texts = KX_VECTOR_TEXTS(DRect2Vector);
  using PointVectorOps::PointVectorOps;
  void print_header(FILE* f, const char* caption, const char* tail) const {
    print_family_header(f, caption, tail);
  }
  static void print_line(FILE* f, unsigned pos, const DRect2& r, int digits);
};

class DRect3Vector : public PointVectorOps<DRect3Vector, DRect3> {
 public:
  static constexpr VectorTexts texts = KX_VECTOR_TEXTS(DRect3Vector);
  using PointVectorOps::PointVectorOps;
  void print_header(FILE* f, const char* caption, const char* tail) const {
    print_family_header(f, caption, tail);
  }
  static void print_line(FILE* f, unsigned pos, const DRect3& r, int digits);
};

class LPointVector : public PointVectorOps<LPointVector, LPoint> {
 public:
  static constexpr VectorTexts texts = KX_VECTOR_TEXTS(LPointVector);
  using PointVectorOps::PointVectorOps;
  KX_POINT_SORT_INDEX
  static void print_line(FILE* f, unsigned pos, const LPoint& p, int width) {
    std::fprintf(f, "%5u (%*d,%*d)\n", pos, width, p.x, width, p.y);
  }
};

class LPoint3Vector : public PointVectorOps<LPoint3Vector, LPoint3> {
 public:
  static constexpr VectorTexts texts = KX_VECTOR_TEXTS(LPoint3Vector);
  using PointVectorOps::PointVectorOps;
  KX_POINT_SORT_INDEX
  // Match: all coordinates equal.
  int32_t find_near(const LPoint3& p);
  static void print_line(FILE* f, unsigned pos, const LPoint3& p, int width) {
    std::fprintf(f, "%5u (%*d,%*d,%*d)\n", pos, width, p.x, width, p.y, width, p.z);
  }
};

class SPointVector : public PointVectorOps<SPointVector, SPoint> {
 public:
  static constexpr VectorTexts texts = KX_VECTOR_TEXTS(SPointVector);
  using PointVectorOps::PointVectorOps;
  KX_POINT_SORT_INDEX
  // Match: |difference| (taken in float) at most tol.
  int32_t find_near(const SPoint& p, float tol);
  static void print_line(FILE* f, unsigned pos, const SPoint& p, int digits);
};

class SPoint3Vector : public PointVectorOps<SPoint3Vector, SPoint3> {
 public:
  static constexpr VectorTexts texts = KX_VECTOR_TEXTS(SPoint3Vector);
  using PointVectorOps::PointVectorOps;
  KX_POINT_SORT_INDEX
  static void print_line(FILE* f, unsigned pos, const SPoint3& p, int digits);
};

class SPoint4Vector : public PointVectorOps<SPoint4Vector, SPoint4> {
 public:
  static constexpr VectorTexts texts = KX_VECTOR_TEXTS(SPoint4Vector);
  using PointVectorOps::PointVectorOps;
  KX_POINT_SORT_INDEX
  int32_t find_near(const SPoint4& p, float tol);
  static void print_line(FILE* f, unsigned pos, const SPoint4& p, int digits);
};

#undef KX_POINT_SORT_INDEX
