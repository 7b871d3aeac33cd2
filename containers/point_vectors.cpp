/*
 * Supplies the record-specific parts of the point and box vectors: how one record prints, when two
 * points count as equal, and how a point is blended between two neighbours. The print_line
 * functions are reached from the base class's print_table through Derived; each lays its record
 * out as a plain array of doubles and hands it to one of two shared line writers. The find_near
 * functions pass only a match test to find_or_push, which does the scan and the append. Both
 * linear_interp functions share one interval search and differ in the mixing lambda.
 */
#include "containers/point_vectors.h"

#include <cmath>

#include "containers/dvector.h"

namespace {

// "%5u (" and the coordinates; the boxes split theirs in two halves.
void coords_line(FILE* f, unsigned pos, const double* c, int count, int digits) {
  std::fprintf(f, "%5u (", pos);
  print_coordinates(f, c, count, digits);
  std::fputs(")\n", f);
}

// c holds 2 * half values, the first corner's coordinates and then the second's, so c + half
// starts the second corner.
void box_line(FILE* f, unsigned pos, const double* c, int half, int digits) {
  std::fprintf(f, "%5u (", pos);
  print_coordinates(f, c, half, digits);
  std::fputs(", ", f);
  print_coordinates(f, c + half, half, digits);
  std::fputs(")\n", f);
}

// Shared by the 3-D and 4-D interpolations: the interval of x, or 0 when x
// lies outside the abscissae (first or last point).
template <class V, class P, class Mix>
void interp(const V& v, P& result, const DVector& a, int32_t* hint, double x, Mix mix) {
  // The order of the tests matters: an empty vector returns before a[1] is read, and a single
  // point before a following abscissa is needed. The three early returns leave the hint untouched.
  const int32_t n = v.len;
  if (n <= 0) {
    result = P{};
    return;
  }
  if (x < a[1] || n == 1) {
    result = v.data[1];
    return;
  }
  if (x > a[n]) {
    result = v.data[n];
    return;
  }
  const int32_t i = a.locate_hint(x, hint);
  // Fraction of the interval already passed: abscissae 2 and 4 with x = 2.5 give t = 0.25, so the
  // mix takes a quarter of the later point and three quarters of the earlier.
  const double t = (x - a[i]) / (a[i + 1] - a[i]);
  result = mix(v.data[i], v.data[i + 1], t);
}

}  // namespace

// ---- DPoint2Vector ----

int32_t DPoint2Vector::find_near(const DPoint2& p, double tol) {
  // The test is per coordinate, not by distance, and the first match wins even if a later point is
  // closer. Being strict, a tol of 0 matches nothing, so even an identical point is pushed again.
  return find_or_push(p, [&](const DPoint2& q) { return std::fabs(q.x - p.x) < tol && std::fabs(q.y - p.y) < tol; });
}

void DPoint2Vector::print_table_counted(FILE* f, const char* caption, int digits) const {
  // Unlike print_table, writes no blank line before the caption.
  std::fprintf(f, "        %s [%d]\n", caption, len);
  for (int32_t i = 1; i <= len; ++i) print_line(f, static_cast<unsigned>(i), data[i], digits);
}

void DPoint2Vector::print_line(FILE* f, unsigned pos, const DPoint2& p, int digits) {
  const double c[] = {p.x, p.y};
  coords_line(f, pos, c, 2, digits);
}

// ---- DPoint3Vector ----

int32_t DPoint3Vector::find_near(const DPoint3& p, double tol) {
  return find_or_push(p, [&](const DPoint3& q) {
    return std::fabs(q.x - p.x) < tol && std::fabs(q.y - p.y) < tol && std::fabs(q.z - p.z) < tol;
  });
}

void DPoint3Vector::linear_interp(DPoint3& result, const DVector& a, int32_t* hint, double x) const {
  interp(*this, result, a, hint, x, [](const DPoint3& p, const DPoint3& q, double t) {
    return DPoint3{t * q.x + (1.0 - t) * p.x, t * q.y + (1.0 - t) * p.y, t * q.z + (1.0 - t) * p.z};
  });
}

void DPoint3Vector::print_line(FILE* f, unsigned pos, const DPoint3& p, int digits) {
  const double c[] = {p.x, p.y, p.z};
  coords_line(f, pos, c, 3, digits);
}

// ---- DPoint4Vector ----

void DPoint4Vector::linear_interp(DPoint4& result, const DVector& a, int32_t* hint, double x) const {
  interp(*this, result, a, hint, x, [](const DPoint4& p, const DPoint4& q, double t) {
    // w is blended like the other coordinates, with no division by it.
    return DPoint4{t * q.x + (1.0 - t) * p.x, t * q.y + (1.0 - t) * p.y, t * q.z + (1.0 - t) * p.z,
                   t * q.w + (1.0 - t) * p.w};
  });
}

void DPoint4Vector::print_line(FILE* f, unsigned pos, const DPoint4& p, int digits) {
  const double c[] = {p.x, p.y, p.z, p.w};
  coords_line(f, pos, c, 4, digits);
}

// ---- boxes ----

void DRect2Vector::print_line(FILE* f, unsigned pos, const DRect2& r, int digits) {
  const double c[] = {r.x0, r.y0, r.x1, r.y1};
  box_line(f, pos, c, 2, digits);
}

void DRect3Vector::print_line(FILE* f, unsigned pos, const DRect3& r, int digits) {
  const double c[] = {r.x0, r.y0, r.z0, r.x1, r.y1, r.z1};
  box_line(f, pos, c, 3, digits);
}

// ---- integer and float points ----

int32_t LPoint3Vector::find_near(const LPoint3& p) {
  return find_or_push(p, [&](const LPoint3& q) { return q.x == p.x && q.y == p.y && q.z == p.z; });
}

namespace {

// |a - b| taken in float, compared in double with the float tolerance.
bool near_f(float a, float b, float tol) { return static_cast<double>(std::fabs(a - b)) <= static_cast<double>(tol); }

}  // namespace

// The bound is inclusive, so a tol of 0 still finds an equal point, unlike the double versions.
int32_t SPointVector::find_near(const SPoint& p, float tol) {
  return find_or_push(p, [&](const SPoint& q) { return near_f(q.x, p.x, tol) && near_f(q.y, p.y, tol); });
}

int32_t SPoint4Vector::find_near(const SPoint4& p, float tol) {
  return find_or_push(p, [&](const SPoint4& q) {
    return near_f(q.x, p.x, tol) && near_f(q.y, p.y, tol) && near_f(q.z, p.z, tol) && near_f(q.w, p.w, tol);
  });
}

void SPointVector::print_line(FILE* f, unsigned pos, const SPoint& p, int digits) {
  // Float coordinates widen to double exactly, so the double line writer serves them too.
  const double c[] = {p.x, p.y};
  coords_line(f, pos, c, 2, digits);
}

void SPoint3Vector::print_line(FILE* f, unsigned pos, const SPoint3& p, int digits) {
  const double c[] = {p.x, p.y, p.z};
  coords_line(f, pos, c, 3, digits);
}

void SPoint4Vector::print_line(FILE* f, unsigned pos, const SPoint4& p, int digits) {
  const double c[] = {p.x, p.y, p.z, p.w};
  coords_line(f, pos, c, 4, digits);
}
