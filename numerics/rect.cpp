/*
 * Grows, prints and clips the rectangle types through a few shared templates, so the double, float
 * and integer kinds follow the same rules. Growing by a point goes through growing by a rectangle
 * of zero size. Floating-point printing gathers the corners into double arrays for one printer,
 * and clipping passes the limits to one routine that works on x before y.
 */
#include "numerics/rect.h"

#include <algorithm>
#include <type_traits>

#include "base/bstring.h"

namespace {

// The default number format; "" when it yields no text.
struct Num {
  // One buffer serves every number, so the returned text must be used before the next conversion;
  // print_box therefore prints one number per call.
  BString s;
  const char* operator()(double x) {
    s.set_double(x);
    const char* t = s.c_str();
    return t ? t : "";
  }
};

// "name (a,b[,c]) (d,e[,f])" then the tail.
void print_box(FILE* f, const char* name, const double* lo, const double* hi, int dims,
               const char* tail) {
  Num n;
  std::fprintf(f, "%s (", name);
  for (int k = 0; k < dims; ++k) std::fprintf(f, k + 1 < dims ? "%s," : "%s) (", n(lo[k]));
  // Before the last number the format has no place for tail, and fprintf ignores the extra
  // argument.
  for (int k = 0; k < dims; ++k) std::fprintf(f, k + 1 < dims ? "%s," : "%s)%s", n(hi[k]), tail);
}

// A value on either limit counts as inside and gives 0, matching contains.
int side_code(auto v, auto lo, auto hi) {
  return v < lo ? -1 : (v > hi ? 1 : 0);
}

// Moves p along the line through q onto the vertical edge x = edge (or,
// swapped, onto a horizontal one). Integer coordinates form the product in
// 64 bits before the truncating division.
template <class T>
T slide(T v, T qv, T edge, T u, T qu) {
  // The divisor is not zero because clip calls this only when u is outside a limit that qu is not
  // also beyond. In integers, v = 0, qv = 10, u = -5, qu = 15 and edge = 0 give 10 * 5 / 20 = 2.
  if constexpr (std::is_integral_v<T>)
    return static_cast<T>(v + (int64_t(qv) - v) * (int64_t(edge) - u) / (int64_t(qu) - u));
  else
    return v + (qv - v) * (edge - u) / (qu - u);
}

template <class P, class T>
int clip(P& out_a, P& out_b, const P& a_in, const P& b_in, T x0, T y0, T x1, T y1) {
  // Working on copies lets the outputs be the same objects as the inputs.
  P a = a_in, b = b_in;
  int bits = 0;
  // Both outputs are written on every path, including result 4.
  auto done = [&](int result) {
    out_a = a;
    out_b = b;
    return result;
  };
  const int ha = side_code(a.x, x0, x1), hb = side_code(b.x, x0, x1);
  // Both ends beyond the same side cannot touch the rectangle, so no division is needed.
  if (ha != 0 && ha == hb) return done(4);
  int va = side_code(a.y, y0, y1), vb = side_code(b.y, y0, y1);
  if (va != 0 && va == vb) return done(4);
  if (ha != 0) {
    const T edge = ha < 0 ? x0 : x1;
    a.y = slide(a.y, b.y, edge, a.x, b.x);
    a.x = edge;
    // Moving a along the line changed its y, so the earlier code for it is stale and must be taken
    // again.
    va = side_code(a.y, y0, y1);
    bits |= 1;
  }
  if (hb != 0) {
    const T edge = hb < 0 ? x0 : x1;
    // a may already have moved, but it is still on the same line apart from rounding, so it serves
    // as the second point.
    b.y = slide(b.y, a.y, edge, b.x, a.x);
    b.x = edge;
    vb = side_code(b.y, y0, y1);
    bits |= 2;
  }
  // The x moves can show a miss the first tests could not. For limits 0 to 10, (-5,8)-(5,18) has a
  // moved to (0,13); both ends are then above, and the result is 4 with the moved a in out_a.
  if (va != 0 && va == vb) return done(4);
  if (va != 0) {
    const T edge = va < 0 ? y0 : y1;
    a.x = slide(a.x, b.x, edge, a.y, b.y);
    a.y = edge;
    bits |= 1;
  }
  if (vb != 0) {
    const T edge = vb < 0 ? y0 : y1;
    b.x = slide(b.x, a.x, edge, b.y, a.y);
    b.y = edge;
    bits |= 2;
  }
  return done(bits);
}

// r grown to hold o in x and y; a 3-D rectangle's z is left alone.
template <class R>
void grow_xy(R& r, const R& o) {
  // With r as the first argument, a NaN in o compares false and leaves r's limit as it was.
  r.x0 = std::min(r.x0, o.x0);
  r.y0 = std::min(r.y0, o.y0);
  r.x1 = std::max(r.x1, o.x1);
  r.y1 = std::max(r.y1, o.y1);
}

template <class R>
void grow_xyz(R& r, const R& o) {
  grow_xy(r, o);
  r.z0 = std::min(r.z0, o.z0);
  r.z1 = std::max(r.z1, o.z1);
}

}  // namespace

void DRect2::init_empty() {
  *this = {1e300, 1e300, -1e300, -1e300};
}

void DRect2::extend_rect(const DRect2& o) {
  grow_xy(*this, o);
}

void DRect2::extend(const DPoint2& p) {
  extend_rect({p.x, p.y, p.x, p.y});
}

void DRect2::print(FILE* file, const char* name, const char* tail) const {
  const double lo[] = {x0, y0}, hi[] = {x1, y1};
  print_box(file, name, lo, hi, 2, tail);
}

int DRect2::clip_segment(DPoint2& out_a, DPoint2& out_b, const DPoint2& a, const DPoint2& b) const {
  return clip(out_a, out_b, a, b, x0, y0, x1, y1);
}

void DRect3::init_empty() {
  *this = {1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
}

void DRect3::extend_rect(const DRect3& o) {
  grow_xyz(*this, o);
}

void DRect3::extend(const DPoint3& p) {
  extend_rect({p.x, p.y, p.z, p.x, p.y, p.z});
}

void DRect3::extend_xy(const DPoint2& p) {
  // z0 and z1 only fill the record here, since grow_xy does not read them.
  grow_xy(*this, DRect3{p.x, p.y, z0, p.x, p.y, z1});
}

void DRect3::set_corners(const DPoint3& p, const DPoint3& q) {
  *this = {p.x, p.y, p.z, q.x, q.y, q.z};
}

void DRect3::set_xy(const DRect2& r) {
  x0 = r.x0;
  y0 = r.y0;
  x1 = r.x1;
  y1 = r.y1;
}

void DRect3::print(FILE* file, const char* name, const char* tail) const {
  const double lo[] = {x0, y0, z0}, hi[] = {x1, y1, z1};
  print_box(file, name, lo, hi, 3, tail);
}

void SRect2::extend_rect(const SRect2& o) {
  grow_xy(*this, o);
}

void SRect2::extend(const SPoint& p) {
  extend_rect({p.x, p.y, p.x, p.y});
}

void SRect2::print(FILE* file, const char* name) const {
  const double lo[] = {x0, y0}, hi[] = {x1, y1};
  print_box(file, name, lo, hi, 2, "\n");
}

int SRect2::clip_segment(SPoint& out_a, SPoint& out_b, const SPoint& a, const SPoint& b) const {
  return clip(out_a, out_b, a, b, x0, y0, x1, y1);
}

void SRect3::extend_rect(const SRect3& o) {
  grow_xyz(*this, o);
}

void SRect3::extend(const SPoint3& p) {
  extend_rect({p.x, p.y, p.z, p.x, p.y, p.z});
}

void SRect3::extend_xy(const SPoint& p) {
  grow_xy(*this, SRect3{p.x, p.y, z0, p.x, p.y, z1});
}

void SRect3::print(FILE* file, const char* name) const {
  const double lo[] = {x0, y0, z0}, hi[] = {x1, y1, z1};
  print_box(file, name, lo, hi, 3, "\n");
}

void LRect::extend_rect(const LRect& o) {
  grow_xy(*this, o);
}

void LRect::extend(const LPoint& p) {
  extend_rect({p.x, p.y, p.x, p.y});
}

void LRect::print(FILE* file, const char* name) const {
  // Integers are printed directly, with no space between the two corners, unlike print_box.
  std::fprintf(file, "%s (%d,%d)(%d,%d)\n", name, x0, y0, x1, y1);
}

int LRect::clip_segment(LPoint& out_a, LPoint& out_b, const LPoint& a, const LPoint& b) const {
  return clip(out_a, out_b, a, b, x0, y0, x1, y1);
}
