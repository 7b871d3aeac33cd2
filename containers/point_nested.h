// Vectors of point vectors: DPoint2Vector2, DPoint3Vector2, DPoint4Vector2, DPoint2Vector3,
// LPointVector2, LPoint3Vector2. The nested protocol of nested_vector.h
// (Create, create_like, Resize, resize_like, resize_each, Release, assign,
// push_new, push, clear_each, fill) with a point vector inside, plus a
// labelled table print and pop. No arithmetic, no header print.
#pragma once

#include <cstdint>
#include <cstdio>

#include "containers/nested_vector.h"
#include "containers/point_vectors.h"

template <class Derived, class Inner, class Point>
class PointNested : public NestedVector<Derived, Inner, Point> {
 public:
  using NestedVector<Derived, Inner, Point>::NestedVector;
  using NestedVector<Derived, Inner, Point>::operator=;

  // Each inner vector 1..length printed with its own table print under the
  // label "%s[%d]" (caption, position; 40 bytes with the terminator, so a
  // long caption is cut). Nothing of its own, nothing when empty.
  void print_table(FILE* f, const char* caption, int arg) const {
    for (int32_t i = 1; i <= this->len; ++i) {
      char label[40];
      // A label past the buffer is cut, never overrun.
      if (std::snprintf(label, sizeof label, "%s[%d]", caption, i) < 0) label[0] = '\0';
      this->data[i].print_table(f, label, arg);
    }
  }

  // Lowers the length by one and returns it; the inner vector that drops
  // out keeps its storage. An empty vector stays empty.
  int32_t pop() {
    if (this->len > 0) --this->len;
    return this->len;
  }
};

#define KX_POINT_NESTED(F, INNER, POINT)                        \
  class F : public PointNested<F, INNER, POINT> {               \
   public:                                                      \
    static constexpr NestedTexts texts = KX_NESTED_TEXTS(F);    \
    static constexpr unsigned nested_ops = kNestFill | kNestClear; \
    using PointNested::PointNested;                             \
    using PointNested::operator=;                               \
  }

KX_POINT_NESTED(DPoint2Vector2, DPoint2Vector, DPoint2);
KX_POINT_NESTED(DPoint3Vector2, DPoint3Vector, DPoint3);
KX_POINT_NESTED(DPoint4Vector2, DPoint4Vector, DPoint4);
KX_POINT_NESTED(DPoint2Vector3, DPoint2Vector2, DPoint2);
KX_POINT_NESTED(LPointVector2, LPointVector, LPoint);
KX_POINT_NESTED(LPoint3Vector2, LPoint3Vector, LPoint3);

#undef KX_POINT_NESTED
