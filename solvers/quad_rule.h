// QuadRule: one integration rule on a reference simplex (point, segment,
// triangle, tetrahedron): points in barycentric coordinates, one weight each,
// the weights summing to 1 (fractions of the element's measure).
//
// Build with set_rule or the (selector, count) constructor; callers that keep
// a rule per order use ensure_rule, which rebuilds only when the kind or the
// size changes. A count the kind does not offer raises "Illegal Quadrature
// selector" (category 1); a selector outside 0..3 gives zero points and
// weights. Built on the job thread, read by workers afterwards.
#pragma once

#include <cstdint>
#include <cstdio>

#include "containers/dvector.h"

struct QuadPoint {
  double L[5];
};

class QuadRule {
 public:
  int32_t selector = 0;  // 0 point, 1 segment, 2 triangle, 3 tetrahedron
  int32_t count = 0;
  int32_t capacity = 0;
  QuadPoint* points = nullptr;  // 1-based; capacity + 1 records
  DVector weights;

  QuadRule() = default;
  QuadRule(int32_t selector_, int32_t count_);
  QuadRule(const QuadRule&) = delete;
  QuadRule& operator=(const QuadRule&) = delete;
  ~QuadRule();

  void set_rule(int32_t selector_, int32_t count_);
  void ensure_rule(int32_t selector_, int32_t count_);
  void print(FILE* f) const;

  QuadPoint& point(int32_t i) { return points[i]; }
  const QuadPoint& point(int32_t i) const { return points[i]; }

 private:
  void set_count(int32_t n);
  void point_rule();
  void line_rule();
  void triangle_rule();
  void tetra_rule();
  void put2(int32_t i, double a, double w);
  void put3(int32_t i, double a, double b, double w);
  void put4(int32_t i, double a, double b, double c, double w);
};
