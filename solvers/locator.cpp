/*
 * Places a point in a finite-element cell of one to three dimensions and evaluates the cell's
 * basis, its derivatives and field values there. bind_element sizes the arrays first; then
 * set_local takes local coordinates, or localize a global point when CELL is not 0, to fill L and
 * run jacobian, whose grad turns local derivatives into global ones. The basis arrays b and bprime
 * are computed on demand and reused while basis_evaluated is set, so code that changes L must
 * clear that flag. Straight cells share their last mapping through a per-thread copy, while curved
 * cells need a Newton search started from the straight result. LocatorVector owns a one-based
 * array of locators.
 */
#include "solvers/locator.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "base/bstring.h"
#include "base/log.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "equations/element.h"
#include "solvers/bary_coords.h"

namespace {

// Resizes only on a change of length, so repeated evaluation on cells of one kind does not resize
// again. The entries are not cleared here; clear_vector does that.
void size_vector(DVector& v, int32_t n) {
  if (v.size() != n) v.resize(n, n);
}

void clear_vector(DVector& v, int32_t n) {
  size_vector(v, n);
  for (int32_t i = 1; i <= n; ++i) v[i] = 0.0;
}

double length3(double a, double b, double c) {
  return std::sqrt(a * a + b * b + c * c);
}

// The Newton step s of the curved-cell search cut to length limit, added to
// the coordinates L and kept in prev; its length after the cut.
template <int N>
double newton_step(double* L, double* s, double* prev, double limit) {
  double sum = 0;
  for (int k = 0; k < N; ++k) sum += s[k] * s[k];
  double len = std::sqrt(sum);
  // The cut scales all components alike and so keeps the direction: with limit 0.5, the step (0.6,
  // 0.8, 0) of length 1 becomes (0.3, 0.4, 0). The limits in use stay far above the 1e-6 at which
  // the searches stop, so a cut step is never taken for a settled one.
  if (len > limit) {
    for (int k = 0; k < N; ++k) s[k] *= limit / len;
    len = limit;
  }
  for (int k = 0; k < N; ++k) {
    L[k] += s[k];
    prev[k] = s[k];
  }
  return len;
}

// A search that did not settle restarts from start with twice the
// iterations and a fifth of the step limit, until the limit is small.
template <int N>
bool retry_smaller(double* L, const double* start, int& its, double& limit) {
  // Written as a negation so that a NaN limit also ends the retries. Starting from limit 1.0 and
  // 10 iterations, the passes use 1, 0.2, 0.04, 0.008, 0.0016 and 0.00032 with 10 up to 320
  // iterations; the last limit is below 0.001 and no further pass follows.
  if (!(limit > 0.001)) return false;
  for (int k = 0; k < N; ++k) L[k] = start[k];
  its *= 2;
  limit *= 0.2;
  return true;
}

// Index of the local second derivative of the ordered pair (a, b), 0-based
// axes, in the pair order of the dimension.
int pair_index(int dim, int a, int b) {
  // Mixed derivatives do not depend on the order of the axes, so (b, a) is folded onto (a, b). In
  // 2D this gives pp 0, pq 1, qq 2; in 3D pp 0, pq 1, pr 2, qq 3, qr 4, rr 5. The output arrays of
  // the basis_second_local methods are listed in the same order.
  if (a > b) std::swap(a, b);
  if (dim == 1) return 0;
  if (dim == 2) return a == 0 ? b : 2;
  static const int t3[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
  return t3[a][b];
}

// Index of the local third derivative of three 0-based axes, in any order. Sorting makes all
// permutations equal: in 2D, (1, 0, 1) sorts to (0, 1, 1), whose sum 2 is the index of pqq. In 3D
// the table numbers the ten sorted triples from ppp 0 to rrr 9.
int triple_index(int dim, int a, int b, int c) {
  int v[3] = {a, b, c};
  std::sort(v, v + 3);
  if (dim == 1) return 0;
  if (dim == 2) return v[0] + v[1] + v[2];  // ppp 0, ppq 1, pqq 2, qqq 3
  static const int t3[3][3][3] = {{{0, 1, 2}, {1, 3, 4}, {2, 4, 5}},
                                  {{1, 3, 4}, {3, 6, 7}, {4, 7, 8}},
                                  {{2, 4, 5}, {4, 7, 8}, {5, 8, 9}}};
  return t3[v[0]][v[1]][v[2]];
}

// A second-derivative selector packs two 1-based global axes in octal digits, first << 3 | second:
// xy is 1 * 8 + 2 = 10 and yx is 17. Both orders are accepted, and the axes may not exceed the
// dimension.
bool accepted_second(int dim, int selector) {
  switch (dim) {
    case 1:
      return selector == 9;
    case 2:
      return selector == 9 || selector == 10 || selector == 17 || selector == 18;
    case 3: {
      const int a = selector >> 3, b = selector & 7;
      return a >= 1 && a <= 3 && b >= 1 && b <= 3;
    }
    default:
      return false;
  }
}

// Third-order selectors hold three octal digits, and the axes must not decrease: xxy is 64 + 8 + 2
// = 74 and passes, while the digits 2, 1, 1 give 137 and are refused. Dimension 1 is refused too,
// because third_derivative handles it before asking.
bool accepted_third(int dim, int selector) {
  const int a = selector >> 6, b = (selector >> 3) & 7, c = selector & 7;
  if (a < 1 || b < a || c < b || selector >= 512) return false;
  return c <= dim && dim >= 2;
}

// What jacobian forms from a linear geometry basis. Its local derivatives
// are the constants 1, -1 and 0 at every point, so all of it but the
// point's geometry values follows from the vertex coordinates: the points
// of one straight cell (the quadrature points of an element, each held by
// its own locator, or one locator moved over the nodes) share one copy,
// found again by the coordinates' bits.
struct StraightMapping {
  const BasisRecord* basis = nullptr;
  int32_t n = 0;
  int dim = 0;
  double coords[3][4] = {};  // the used slices' first n entries
  double dxdL[3][4] = {};
  double grad[4][3] = {};
  double norms[3] = {}, norms2[3] = {};
  double determinant = 0, measure = 0;

  bool holds(const BasisRecord* b, int32_t count, int d, const Element& e) const {
    if (b != basis || count != n || d != dim) return false;
    const DVector* slices[3] = {&e.xslice, &e.yslice, &e.zslice};
    for (int r = 0; r < d; ++r) {
      const double* c = &(*slices[r])[1];
      // Comparing bits instead of values makes a hit mean exactly the same input, hence exactly
      // the same results. It treats 0.0 and -0.0 as different, which merely costs a recomputation,
      // and equal NaN patterns as the same.
      for (int32_t i = 0; i < n; ++i)
        if (std::bit_cast<uint64_t>(coords[r][i]) != std::bit_cast<uint64_t>(c[i])) return false;
    }
    return true;
  }
};

// One entry per thread, so no lock is needed. Working in turn on two straight cells replaces the
// entry at each change of cell.
thread_local StraightMapping last_straight;

}  // namespace

// ---- life ----

void Locator::bind_element(Element* e) {
  element = e;
  const int n = e->NCOF, d = e->NDIM;
  // The flag has to be decided before the two size calls below, since afterwards the old shape can
  // no longer be compared with the new one.
  if (b.size() != n || bprime.I != d || bprime.J != n) basis_split.combined = false;
  size_vector(b, n);
  if (bprime.I != d || bprime.J != n) bprime.Reshape(d, n, d);
  side = leg = node_index = flag_b = 0;
  normal_valid = tangent_valid = 0;
  basis_evaluated = 0;
  // Points into the element's own array, so the locator must be bound again if that array is
  // reallocated or the element goes away. With fewer than six entries the evaluators receive a
  // null pointer.
  edge_factors = e->orient.size() >= 6 ? e->orient.data : nullptr;
}

// Takes over the local coordinates only. The global point, grad and the geometry values still
// belong to the former position; just the basis is marked for re-evaluation.
void Locator::copy_coords(const Locator& other) {
  for (int i = 0; i < 4; ++i) L[i] = other.L[i];
  basis_evaluated = 0;
}

int Locator::dim() const {
  return element ? element->NDIM : 0;
}

// The basis that maps local to global coordinates: a curved element uses its own geometry basis, a
// straight one the linear basis, which also lets jacobian use the shared mapping.
const BasisRecord* Locator::placing_basis() const {
  return element->CURVED ? element->egbasis : element->linear_basis;
}

void Locator::clear_placement_flags() {
  basis_evaluated = gradients_evaluated = 0;
  normal_valid = tangent_valid = 0;
  side = leg = 0;
  partner = nullptr;
}

// Derives radius and angle from x, y and z, so it must run after the point is set. When AXIAL is
// 0, both keep their former values and should not be read.
void Locator::set_cylindrical() {
  if (element == nullptr || element->AXIAL == 0) return;
  double c[2];
  cylinder_coords(c, DPoint3{x, y, z}, element->AXIAL);
  radius = c[0];
  angle = c[1];
}

// The global point of the current coordinates from the geometry values the
// last Jacobian left in "xb".
void Locator::place_point_from_geometry() {
  const Element& e = *element;
  const int32_t n = std::min(xb.size(), e.xslice.size());
  double px = 0, py = 0, pz = 0;
  for (int32_t i = 1; i <= n; ++i) {
    px += xb[i] * e.xslice[i];
    py += xb[i] * e.yslice[i];
    pz += xb[i] * e.zslice[i];
  }
  x = px;
  y = py;
  z = pz;
}

// The order matters: jacobian fills xb at the new L, the point is summed from xb, and the
// cylindrical values come from that point. Clearing the flags makes the next field evaluation
// recompute the basis.
void Locator::set_local(const double* coords) {
  for (int i = 0; i < 4; ++i) L[i] = coords[i];
  jacobian(placing_basis());
  place_point_from_geometry();
  set_cylindrical();
  clear_placement_flags();
}

// For callers that already know the global point: it is stored as given, without being summed from
// or compared with the coordinates, so the two must agree.
void Locator::set_local_and_point(const double* coords, const DPoint3& point) {
  for (int i = 0; i < 4; ++i) L[i] = coords[i];
  x = point.x;
  y = point.y;
  z = point.z;
  set_cylindrical();
  jacobian(placing_basis());
  clear_placement_flags();
}

// Unlike the other placements this one evaluates the basis at once, so interpolation can follow
// directly. It leaves side and leg as they were.
void Locator::to_centroid() {
  const int d = dim();
  for (int i = 0; i < 4; ++i) L[i] = d >= 1 && d <= 3 ? centroid_coords[d].L[i] : 0.0;
  jacobian(placing_basis());
  place_point_from_geometry();
  set_cylindrical();
  evaluate_basis();
  normal_valid = tangent_valid = 0;
}

void Locator::localize(const DPoint3& point) {
  x = point.x;
  y = point.y;
  z = point.z;
  set_cylindrical();
  localize_failed = 0;
  Element& e = *element;
  // With CELL equal to 0 only the global point and the flags change; L and the Jacobian stay those
  // of the previous placement.
  if (e.CELL != 0) {
    const int d = e.NDIM;
    if (d == 2) {
      triangle_coords(L, e.pos[1], e.pos[2], e.pos[3], point);
      L[3] = 0.0;
      if (L[0] == kDegenerateCoord) localize_failed = 1;
      jacobian(e.linear_basis);
      // The closed-form result treats the cell as straight and serves as the start of the curved
      // search. Points far from the cell skip the search and keep the straight answer: (4, -2, -1)
      // has squares summing to 21 and is refined, (5, -3, -1) gives 35 and is not.
      if (e.CURVED && L[0] * L[0] + L[1] * L[1] + L[2] * L[2] < 25.0)
        localize_failed = refine_curved_2d(10, 1.0) ? 0 : 1;
    } else if (d == 3) {
      if (!tetra_coords(L, e.pos[1], e.pos[2], e.pos[3], e.pos[4], point)) localize_failed = 1;
      jacobian(e.linear_basis);
      if (e.CURVED && L[0] * L[0] + L[1] * L[1] + L[2] * L[2] + L[3] * L[3] < 25.0)
        localize_failed = refine_curved_3d(10, 0.5) ? 0 : 1;
    } else if (d == 1) {
      L[0] = start_point_1d.L[0];
      L[1] = start_point_1d.L[1];
      L[2] = L[3] = 0.0;
      jacobian(e.egbasis);
      // In 1D grad[0][0] is 1 / s, with s the derivative of x by the first coordinate. For end
      // points 2 and 6, s is -4, and the point 3 gives (3 - 6) * -0.25 = 0.75, leaving 0.25 for
      // the second coordinate. This needs the jacobian call just above.
      L[0] = (point.x - e.xslice[2]) * grad[0][0];
      L[1] = 1.0 - L[0];
    }
  }
  side = leg = node_index = 0;
  normal_valid = tangent_valid = normal_given = 0;
  basis_evaluated = gradients_evaluated = 0;
}

// Moves the locator to the point as a side effect. A positive tolerance accepts points slightly
// outside: with min_coord at -0.01 and tolerance 0.02 the value is 0.01, so the test passes. A
// value of exactly 0 fails.
bool Locator::inside_margin(const DPoint3& point, double tolerance, double* value) {
  localize(point);
  const double v = min_coord(L, dim()) + tolerance;
  if (value) *value = v;
  return v > 0.0;
}

// Solves x(L) = point by Newton's method for a triangle with quadratic sides, where x(L) is the
// sum of L[k] * X[k] plus 4 * L[i] * L[j] * B[k], with i and j the two coordinates other than k.
// At the middle of a side 4 * 0.5 * 0.5 is 1, so B[k] is the shift of that midpoint from the
// straight side. Returns false when no pass settles, leaving L at the last iterate.
bool Locator::refine_curved_2d(int iterations, double step_limit) {
  Element& e = *element;
  const DPoint3 X[3] = {e.pos[1], e.pos[2], e.pos[3]};
  DPoint3 B[3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  // Bulges that the element does not hold stay zero, which makes those sides straight.
  for (int k = 0; k < 3 && k < e.bulge.size(); ++k) B[k] = e.bulge[k + 1];
  double start[3] = {L[0], L[1], L[2]};
  if (e.newton_matrix.I != 3 || e.newton_matrix.J != 3) e.newton_matrix.Reshape(3, 3, 3);
  // The matrix is scratch space kept in the element and shared by the locators bound to it, so two
  // searches on one element must not run at the same time.
  DMatrix& M = e.newton_matrix;
  int its = iterations;
  double limit = step_limit;
  for (;;) {
    double prev[3] = {0, 0, 0};
    for (int it = 0; it < its; ++it) {
      const double l1 = L[0], l2 = L[1], l3 = L[2];
      DPoint3 d[3];
      double gx = 0, gy = 0;
      for (int k = 0; k < 3; ++k) {
        gx += L[k] * X[k].x;
        gy += L[k] * X[k].y;
      }
      gx += 4.0 * (l2 * l3 * B[0].x + l3 * l1 * B[1].x + l1 * l2 * B[2].x);
      gy += 4.0 * (l2 * l3 * B[0].y + l3 * l1 * B[1].y + l1 * l2 * B[2].y);
      const double c1[2] = {l3, l2}, c2[2] = {l3, l1}, c3[2] = {l2, l1};
      // Derivatives of the mapping by each coordinate, taken as if the three were independent;
      // their dependence enters through the third row of the matrix instead.
      d[0] = {X[0].x + 4.0 * (c1[0] * B[1].x + c1[1] * B[2].x),
              X[0].y + 4.0 * (c1[0] * B[1].y + c1[1] * B[2].y), 0};
      d[1] = {X[1].x + 4.0 * (c2[0] * B[0].x + c2[1] * B[2].x),
              X[1].y + 4.0 * (c2[0] * B[0].y + c2[1] * B[2].y), 0};
      d[2] = {X[2].x + 4.0 * (c3[0] * B[0].x + c3[1] * B[1].x),
              X[2].y + 4.0 * (c3[0] * B[0].y + c3[1] * B[1].y), 0};
      for (int k = 0; k < 3; ++k) {
        M(1, k + 1) = d[k].x;
        M(2, k + 1) = d[k].y;
        // This row reads -(s1 + s2 + s3) = l1 + l2 + l3 - 1, so a full step brings the sum of the
        // coordinates back to 1. A shortened step does so only in part, and later steps make up
        // the rest.
        M(3, k + 1) = -1.0;
      }
      double s[3];
      // When the solver returns 0 there is no usable step, and the previous one, as already cut,
      // is taken again.
      if (M.solve3(x - gx, y - gy, l1 + l2 + l3 - 1.0, s[0], s[1], s[2]) == 0)
        for (int k = 0; k < 3; ++k) s[k] = prev[k];
      if (newton_step<3>(L, s, prev, limit) < 1e-6) {
        // The Jacobian is taken again with the curved basis at the final L, because the caller's
        // was formed with the linear basis.
        jacobian(e.egbasis);
        return true;
      }
    }
    if (retry_smaller<3>(L, start, its, limit)) continue;
    jacobian(e.egbasis);
    return false;
  }
}

bool Locator::refine_curved_3d(int iterations, double step_limit) {
  Element& e = *element;
  // The two coordinates that vary along each leg, 0-based, in the order of the element's bulges.
  // The first three pairs match the sides of the 2D search, and side_tangent numbers its legs the
  // same way; a change here must be made in both places.
  static const int kLegs[6][2] = {{1, 2}, {2, 0}, {0, 1}, {3, 0}, {3, 1}, {3, 2}};
  const DPoint3 X[4] = {e.pos[1], e.pos[2], e.pos[3], e.pos[4]};
  DPoint3 B[6] = {};
  for (int k = 0; k < 6 && k < e.bulge.size(); ++k) B[k] = e.bulge[k + 1];
  double start[4] = {L[0], L[1], L[2], L[3]};
  if (e.newton_matrix.I != 4 || e.newton_matrix.J != 4) e.newton_matrix.Reshape(4, 4, 4);
  DMatrix& M = e.newton_matrix;
  int its = iterations;
  double limit = step_limit;
  for (;;) {
    double prev[4] = {0, 0, 0, 0};
    for (int it = 0; it < its; ++it) {
      DPoint3 g{0, 0, 0};
      DPoint3 d[4];
      for (int k = 0; k < 4; ++k) {
        g.x += L[k] * X[k].x;
        g.y += L[k] * X[k].y;
        g.z += L[k] * X[k].z;
        d[k] = X[k];
      }
      for (int l = 0; l < 6; ++l) {
        const int a = kLegs[l][0], c = kLegs[l][1];
        const double w = 4.0 * L[a] * L[c];
        g.x += w * B[l].x;
        g.y += w * B[l].y;
        g.z += w * B[l].z;
        // Product rule for w = 4 * L[a] * L[c]: the derivative by L[a] keeps L[c] and the other
        // way round, so each leg adds to two of the four columns.
        d[a].x += 4.0 * L[c] * B[l].x;
        d[a].y += 4.0 * L[c] * B[l].y;
        d[a].z += 4.0 * L[c] * B[l].z;
        d[c].x += 4.0 * L[a] * B[l].x;
        d[c].y += 4.0 * L[a] * B[l].y;
        d[c].z += 4.0 * L[a] * B[l].z;
      }
      for (int k = 0; k < 4; ++k) {
        M(1, k + 1) = d[k].x;
        M(2, k + 1) = d[k].y;
        M(3, k + 1) = d[k].z;
        // As in 2D, the last row drives the sum of the four coordinates to 1.
        M(4, k + 1) = -1.0;
      }
      double s[4];
      if (M.solve4(x - g.x, y - g.y, z - g.z, L[0] + L[1] + L[2] + L[3] - 1.0, s[0], s[1], s[2],
                   s[3]) == 0)
        for (int k = 0; k < 4; ++k) s[k] = prev[k];
      if (newton_step<4>(L, s, prev, limit) < 1e-6) {
        jacobian(e.egbasis);
        return true;
      }
    }
    if (retry_smaller<4>(L, start, its, limit)) continue;
    jacobian(e.egbasis);
    return false;
  }
}

// ---- geometry ----

void Locator::jacobian(const BasisRecord* gb) {
  const Element& e = *element;
  const int d = e.NDIM;
  if (d < 1 || d > 3) Exec_Error("ILLEGAL JACOBIAN");
  // Must come before the shared mapping is tried: xb depends on the point even in a straight cell,
  // and place_point_from_geometry reads it afterwards.
  geometry_split.evaluate(xb, xbprime, gb, L, edge_factors);
  const int32_t n = std::min<int32_t>(gb->Ndof, e.xslice.size());
  // The bound n <= d + 1 keeps the coordinates within the four columns of StraightMapping, and the
  // size checks let holds read n entries from each slice.
  const bool straight = gb->Ord == 1 && gb->Dim == d && n >= 1 && n <= d + 1 &&
                        e.yslice.size() >= n && e.zslice.size() >= n;
  if (straight && last_straight.holds(gb, n, d, e)) {
    const StraightMapping& m = last_straight;
    std::memcpy(dxdL, m.dxdL, sizeof dxdL);
    std::memcpy(grad, m.grad, sizeof grad);
    std::memcpy(norms, m.norms, sizeof norms);
    std::memcpy(norms2, m.norms2, sizeof norms2);
    determinant = m.determinant;
    measure = m.measure;
    return;
  }
  double xd[3] = {0, 0, 0}, yd[3] = {0, 0, 0}, zd[3] = {0, 0, 0};
  for (int a = 0; a < d; ++a)
    for (int32_t i = 1; i <= n; ++i) {
      // The rows of xbprime are derivatives by the first d coordinates with the last one
      // dependent, so xd[0] already contains the change of the last coordinate. For a straight
      // triangle it is x1 - x3.
      const double w = xbprime(a + 1, i);
      xd[a] += e.xslice[i] * w;
      yd[a] += e.yslice[i] * w;
      zd[a] += e.zslice[i] * w;
    }
  // Everything is zeroed because the lower dimensions fill only part of the arrays, while
  // side_normal reads all three components of a gradient.
  for (auto& r : dxdL)
    for (double& v : r) v = 0.0;
  for (auto& r : grad)
    for (double& v : r) v = 0.0;
  for (int k = 0; k < 3; ++k) norms[k] = norms2[k] = 0.0;
  if (d == 1) {
    const double s = xd[0];
    dxdL[0][0] = s;
    dxdL[0][1] = -s;
    determinant = -s;
    measure = std::fabs(s);
    norms[0] = std::fabs(s);
    norms2[0] = s * s;
    grad[0][0] = s != 0.0 ? 1.0 / s : -1.0;
    grad[1][0] = s != 0.0 ? -1.0 / s : 1.0;
  } else if (d == 2) {
    const double xp = xd[0], xq = xd[1], yp = yd[0], yq = yd[1];
    dxdL[0][0] = xp;
    dxdL[0][1] = xq;
    // The column of the dependent coordinate is chosen so that the columns add up to zero.
    dxdL[0][2] = -xp - xq;
    dxdL[1][0] = yp;
    dxdL[1][1] = yq;
    dxdL[1][2] = -yp - yq;
    // For the triangle (1,0), (0,1), (0,0): xp = yq = 1 and xq = yp = 0, so the determinant is 1,
    // the measure 0.5 and the gradients are (1,0), (0,1) and (-1,-1). Reversing the vertex order
    // makes determinant and measure negative.
    const double D2 = xp * yq - xq * yp;
    determinant = D2;
    measure = D2 / 2.0;
    // A flat cell gets the factor 1 instead of a division by zero; its grad stays finite but is no
    // inverse of the mapping.
    const double h = D2 != 0.0 ? 1.0 / D2 : 1.0;
    grad[0][0] = yq * h;
    grad[0][1] = -xq * h;
    grad[1][0] = -yp * h;
    grad[1][1] = xp * h;
    grad[2][0] = (yp - yq) * h;
    grad[2][1] = (xq - xp) * h;
    norms2[0] = xp * xp + xq * xq;
    norms2[1] = yp * yp + yq * yq;
    norms[0] = std::sqrt(norms2[0]);
    norms[1] = std::sqrt(norms2[1]);
  } else {
    const double xp = xd[0], xq = xd[1], xr = xd[2];
    const double yp = yd[0], yq = yd[1], yr = yd[2];
    const double zp = zd[0], zq = zd[1], zr = zd[2];
    for (int r = 0; r < 3; ++r) {
      const double* row = r == 0 ? xd : r == 1 ? yd : zd;
      dxdL[r][0] = row[0];
      dxdL[r][1] = row[1];
      dxdL[r][2] = row[2];
      dxdL[r][3] = -row[0] - row[1] - row[2];
    }
    const double w = yr * zq - yq * zr, A = zr * yp - yr * zp, B = yq * zp - zq * yp;
    const double D3 = w * xp + A * xq + B * xr;
    determinant = D3;
    measure = D3 / 6.0;
    const double g = D3 != 0.0 ? 1.0 / std::fabs(D3) : 1.0;
    grad[0][0] = w * g;
    grad[0][1] = (zr * xq - zq * xr) * g;
    grad[0][2] = (yq * xr - yr * xq) * g;
    grad[1][0] = A * g;
    grad[1][1] = (zp * xr - zr * xp) * g;
    grad[1][2] = (yr * xp - yp * xr) * g;
    grad[2][0] = B * g;
    grad[2][1] = (zq * xp - zp * xq) * g;
    grad[2][2] = (yp * xq - yq * xp) * g;
    // The four coordinates add up to 1 everywhere, so their gradients add up to zero.
    for (int c = 0; c < 3; ++c) grad[3][c] = -(grad[0][c] + grad[1][c] + grad[2][c]);
    norms2[0] = xp * xp + xq * xq;
    norms2[1] = yp * yp + yq * yq;
    norms2[2] = zp * zp + zq * zq;
    for (int k = 0; k < 3; ++k) norms[k] = std::sqrt(norms2[k]);
  }
  // Saved only after the whole computation, with the coordinates it came from, so a later match
  // finds a complete set. The arrays must keep the same shape as the locator's, as they are copied
  // by byte size.
  if (straight) {
    StraightMapping& m = last_straight;
    m.basis = gb;
    m.n = n;
    m.dim = d;
    const DVector* slices[3] = {&e.xslice, &e.yslice, &e.zslice};
    for (int r = 0; r < d; ++r) std::memcpy(m.coords[r], &(*slices[r])[1], sizeof(double) * n);
    std::memcpy(m.dxdL, dxdL, sizeof dxdL);
    std::memcpy(m.grad, grad, sizeof grad);
    std::memcpy(m.norms, norms, sizeof norms);
    std::memcpy(m.norms2, norms2, sizeof norms2);
    m.determinant = determinant;
    m.measure = measure;
  }
}

// Uses xbprime, dxdL, grad and determinant as the last jacobian left them, so that call must come
// first. Entries beyond the columns of xbprime stay zero.
void Locator::djacobian(DVector& dx, DVector& dy, DVector& dz) {
  const Element& e = *element;
  const int d = e.NDIM;
  if (d < 1 || d > 3) Exec_Error("ILLEGAL DJACOBIAN");
  const int n = e.XDOF;
  clear_vector(dx, n);
  clear_vector(dy, n);
  clear_vector(dz, n);
  const int32_t m = std::min<int32_t>(n, xbprime.J);
  for (int32_t i = 1; i <= m; ++i) {
    if (d == 1) {
      dx[i] = xbprime(1, i);
    } else if (d == 2) {
      const double Np = xbprime(1, i), Nq = xbprime(2, i);
      // Derivatives of measure = (xp * yq - xq * yp) / 2 by the i-th x and y coordinate. For the
      // triangle (1,0), (0,1), (0,0) and i = 1, Np is 1 and Nq is 0, giving dx = 0.5 and dy = 0:
      // moving the first vertex to (2,0) raises the area from 0.5 to 1.
      dx[i] = 0.5 * (Np * dxdL[1][1] - Nq * dxdL[1][0]);
      dy[i] = 0.5 * (dxdL[0][0] * Nq - dxdL[0][1] * Np);
    } else {
      double gx = 0, gy = 0, gz = 0;
      for (int a = 0; a < 3; ++a) {
        const double Na = xbprime(a + 1, i);
        gx += Na * grad[a][0];
        gy += Na * grad[a][1];
        gz += Na * grad[a][2];
      }
      dx[i] = determinant * gx;
      dy[i] = determinant * gy;
      dz[i] = determinant * gz;
    }
  }
}

bool Locator::side_normal() {
  if (side >= 1 && side <= 4) {
    // Side k is where coordinate k vanishes. Its gradient is perpendicular to that side, and the
    // negated unit vector is the normal. On the triangle (1,0), (0,1), (0,0), side 1 has gradient
    // (1,0) and normal (-1,0). A zero gradient is stored without division.
    const double* g = grad[side - 1];
    double a = -g[0], b_ = -g[1], c = -g[2];
    const double len = length3(a, b_, c);
    if (len > 0.0) {
      a /= len;
      b_ /= len;
      c /= len;
    }
    nx = a;
    ny = b_;
    nz = c;
    normal_valid = 1;
    return true;
  }
  nx = ny = nz = 0.0;
  normal_valid = normal_given;
  return normal_given != 0;
}

bool Locator::side_tangent() {
  tangent_valid = 1;
  double v[3] = {0, 0, 0};
  bool have = false;
  if (dim() == 3) {
    if (leg >= 1 && leg <= 6) {
      // Columns of dxdL whose difference runs along the leg, in the leg order of refine_curved_3d.
      // The value -1 means no subtraction: legs 4 to 6 end at the dependent fourth coordinate, and
      // the derivative alone already points along them.
      static const int first[6] = {2, 0, 1, 0, 1, 2};
      static const int second[6] = {1, 2, 0, -1, -1, -1};
      for (int r = 0; r < 3; ++r) {
        v[r] = dxdL[r][first[leg - 1]];
        if (second[leg - 1] >= 0) v[r] -= dxdL[r][second[leg - 1]];
      }
      have = true;
    }
  } else if (side >= 1 && side <= 3) {
    // The gradient turned by a right angle, which puts the tangent a quarter turn counterclockwise
    // from side_normal: for normal (-1,0) the tangent is (0,-1).
    v[0] = grad[side - 1][1];
    v[1] = -grad[side - 1][0];
    have = true;
  }
  if (!have) {
    tx = ty = tz = 0.0;
    tangent_valid = 0;
    return false;
  }
  const double len = length3(v[0], v[1], v[2]);
  if (len > 0.0)
    for (double& c : v) c /= len;
  tx = v[0];
  ty = v[1];
  tz = v[2];
  return true;
}

void Locator::set_normal(const DPoint3& v) {
  set_normal_xyz(v.x, v.y, v.z);
}

// Scales the vector to unit length and marks it valid. A zero vector is stored as zero and still
// marked valid, so the caller must supply a direction.
void Locator::set_normal_xyz(double a, double b_, double c) {
  const double len = length3(a, b_, c);
  if (len > 0.0) {
    a /= len;
    b_ /= len;
    c /= len;
  }
  nx = a;
  ny = b_;
  nz = c;
  normal_valid = 1;
}

void Locator::set_tangent(const DPoint3& v) {
  set_tangent_xyz(v.x, v.y, v.z);
}

void Locator::set_tangent_xyz(double a, double b_, double c) {
  const double len = length3(a, b_, c);
  if (len > 0.0) {
    a /= len;
    b_ /= len;
    c /= len;
  }
  tx = a;
  ty = b_;
  tz = c;
  tangent_valid = 1;
}

// ---- basis ----

void Locator::basis_values(DVector& out, const BasisRecord* basis) {
  basis_values_at(out, basis, L, edge_factors);
}

// Evaluates at coords instead of L, so other points can be sampled without moving the locator or
// touching its flags.
void Locator::basis_values(DVector& out, const double* coords, const BasisRecord* basis) {
  basis_values_at(out, basis, coords, edge_factors);
}

void Locator::basis_local_derivatives(DMatrix& out, const BasisRecord* basis) {
  basis_local_derivatives_at(out, basis, L, edge_factors);
}

void Locator::basis_second_local_1d(const BasisRecord* basis) {
  DVector* out[1] = {&bpp};
  basis_second_local_at(out, 1, basis, L, edge_factors);
}

void Locator::basis_second_local_2d(const BasisRecord* basis) {
  DVector* out[3] = {&bpp, &bpq, &bqq};
  basis_second_local_at(out, 2, basis, L, edge_factors);
}

void Locator::basis_second_local_3d(const BasisRecord* basis) {
  // This order has to agree with pair_index for dimension 3, through which combine_second looks
  // the arrays up.
  DVector* out[6] = {&bpp, &bpq, &bpr, &bqq, &bqr, &brr};
  basis_second_local_at(out, 3, basis, L, edge_factors);
}

void Locator::basis_third_local_1d(const BasisRecord* basis) {
  DVector* out[1] = {&third[0]};
  basis_third_local_at(out, 1, basis, L, edge_factors);
}

// The third array is shared by all dimensions and overwritten by each call; in 2D its first four
// entries are ppp, ppq, pqq and qqq, as triple_index numbers them.
void Locator::basis_third_local_2d(const BasisRecord* basis) {
  DVector* out[4] = {&third[0], &third[1], &third[2], &third[3]};
  basis_third_local_at(out, 2, basis, L, edge_factors);
}

void Locator::basis_third_local_3d(const BasisRecord* basis) {
  DVector* out[10];
  for (int i = 0; i < 10; ++i) out[i] = &third[i];
  basis_third_local_at(out, 3, basis, L, edge_factors);
}

// Refills b and bprime together for the present L. The field methods call it when the flag is
// clear, so after a move the first of them pays and the others reuse the result.
void Locator::evaluate_basis() {
  basis_split.evaluate(b, bprime, element->basis, L, edge_factors);
  basis_evaluated = 1;
}

void Locator::basis_global_derivative(DVector& out, int count, const DMatrix& local, int axis) {
  // Done before local is read, because local is usually bprime itself and would otherwise still
  // hold the values of the old point.
  if (!basis_evaluated) evaluate_basis();
  clear_vector(out, count);
  const int d = dim();
  if (axis < 1 || axis > d) return;
  const int32_t n = std::min<int32_t>(count, local.J);
  for (int32_t i = 1; i <= n; ++i) {
    double s = 0.0;
    // Chain rule over the d independent coordinates. The dependent one has no row of its own,
    // since the local derivatives already include it, so its gradient must not be added here.
    for (int a = 0; a < d && a < local.I; ++a) s += local(a + 1, i) * grad[a][axis - 1];
    out[i] = s;
  }
}

void Locator::basis_gradients() {
  if (!basis_evaluated) evaluate_basis();
  const int n = element->NCOF, d = dim();
  basis_global_derivative(bx, n, bprime, 1);
  if (d >= 2) basis_global_derivative(by, n, bprime, 2);
  if (d >= 3) basis_global_derivative(bz, n, bprime, 3);
  gradients_evaluated = 1;
}

// Second global derivative of basis function i as the double sum of local second derivatives times
// two gradient components. No term for a varying grad is added, so the formula is complete where
// grad is constant, as on straight cells.
double Locator::combine_second(const DVector* const* pairs, int i, int s1, int s2) const {
  const int d = dim();
  double s = 0.0;
  for (int a = 0; a < d; ++a)
    for (int c = 0; c < d; ++c)
      s += (*pairs[pair_index(d, a, c)])[i] * grad[a][s1 - 1] * grad[c][s2 - 1];
  return s;
}

double Locator::combine_third(int i, int s1, int s2, int s3) const {
  const int d = dim();
  double s = 0.0;
  for (int a = 0; a < d; ++a)
    for (int c = 0; c < d; ++c)
      for (int e = 0; e < d; ++e)
        s += third[triple_index(d, a, c, e)][i] * grad[a][s1 - 1] * grad[c][s2 - 1] *
             grad[e][s3 - 1];
  return s;
}

void Locator::basis_second_derivative(DVector& out, int selector) {
  const int n = element->NCOF, d = dim();
  // Cleared first so that a refused selector yields n zeros rather than leftovers.
  clear_vector(out, n);
  if (!accepted_second(d, selector)) return;
  const DVector* pairs[6] = {&bpp, &bpq, &bpr, &bqq, &bqr, &brr};
  const DVector* p2[3] = {&bpp, &bpq, &bqq};
  if (d == 1) basis_second_local_1d(element->basis);
  if (d == 2) basis_second_local_2d(element->basis);
  if (d == 3) basis_second_local_3d(element->basis);
  // 2D needs its own list because pair_index gives qq the number 2 there, a place that holds bpr
  // in the 3D list.
  const DVector* const* use = d == 2 ? p2 : pairs;
  const int s1 = selector >> 3, s2 = selector & 7;
  for (int i = 1; i <= n; ++i) out[i] = combine_second(use, i, s1, s2);
}

// Fills out in 1D only, where the chain rule reduces to the cube of the single gradient; with g =
// -0.25 the factor is -1/64. Other dimensions get zeros and go through combine_third instead.
void Locator::basis_third_derivative(DVector& out) {
  const int n = element->NCOF;
  clear_vector(out, n);
  if (dim() != 1) return;
  basis_third_local_1d(element->basis);
  const double g = grad[0][0];
  for (int i = 1; i <= n; ++i) out[i] = third[0][i] * g * g * g;
}

// ---- fields ----

double Locator::interpolate(const DVector& c) {
  if (!basis_evaluated) evaluate_basis();
  double s = 0.0;
  const int32_t n = std::min(b.size(), c.size());
  for (int32_t i = 1; i <= n; ++i) s += b[i] * c[i];
  return s;
}

double Locator::interpolate_global(const DVector& v) {
  if (!basis_evaluated) evaluate_basis();
  double s = 0.0;
  const LVector& ix = element->ecofix;
  const int32_t n = std::min(b.size(), ix.size());
  // ecofix translates the cell's local index to the global one, so v is the whole solution vector
  // and must cover each index the cell refers to.
  for (int32_t i = 1; i <= n; ++i) s += b[i] * v[ix[i]];
  return s;
}

double Locator::interpolate_entity(const DVector& c, int order) {
  if (!basis_evaluated) evaluate_basis();
  double s = 0.0;
  const uint16_t* dofs = element->basis->descriptors;
  const int32_t n = std::min(b.size(), c.size());
  // The descriptors count from 0 while b and c count from 1. Only basis functions whose dof_order
  // equals order contribute, which gives the share of one kind of entity in the field.
  for (int32_t i = 1; i <= n; ++i)
    if (dof_order(dofs[i - 1]) == order) s += b[i] * c[i];
  return s;
}

DPoint2 Locator::interpolate_point2(const DPoint2* points) {
  if (!basis_evaluated) evaluate_basis();
  DPoint2 p{0, 0};
  const int d = dim();
  // Only the first d + 1 basis values are used, paired with the cell's vertices through enodix.
  // The points array is indexed by those node numbers directly.
  for (int i = 1; i <= d + 1 && i <= b.size(); ++i) {
    const DPoint2& q = points[element->enodix[i]];
    p.x += b[i] * q.x;
    p.y += b[i] * q.y;
  }
  return p;
}

// Lengths are not compared here: both vectors need at least XDOF entries.
double Locator::geometry_dot(const DVector& a, const DVector& c) const {
  double s = 0.0;
  for (int i = 1; i <= element->XDOF; ++i) s += a[i] * c[i];
  return s;
}

// Gathers the cell's entries from the global vector and multiplies them in one pass, without a
// temporary. cell_values needs NCOF entries.
double Locator::gather_dot(const DVector& cell_values, const DVector& global) const {
  double s = 0.0;
  for (int i = 1; i <= element->NCOF; ++i) s += global[element->ecofix[i]] * cell_values[i];
  return s;
}

double Locator::first_derivative(const DVector& c, int axis) {
  const int d = dim();
  if (axis < 1 || axis > d) return 0.0;
  if (!basis_evaluated) evaluate_basis();
  double s = 0.0;
  const int32_t n = std::min(bprime.J, c.size());
  for (int32_t i = 1; i <= n; ++i) {
    double g = 0.0;
    for (int a = 0; a < d; ++a) g += bprime(a + 1, i) * grad[a][axis - 1];
    s += c[i] * g;
  }
  return s;
}

double Locator::second_derivative(const DVector& c, int selector) {
  const int d = dim();
  if (!accepted_second(d, selector)) return 0.0;
  // extra[0] is scratch overwritten by each call, so c must not refer to it.
  basis_second_derivative(extra[0], selector);
  double s = 0.0;
  const int32_t n = std::min(extra[0].size(), c.size());
  for (int32_t i = 1; i <= n; ++i) s += c[i] * extra[0][i];
  return s;
}

double Locator::third_derivative(const DVector& c, int selector) {
  const int d = dim();
  const int n = std::min<int>(element->NCOF, c.size());
  // In 1D there is only one third derivative, so the selector is not looked at.
  if (d == 1) {
    basis_third_derivative(extra[1]);
    double s = 0.0;
    for (int i = 1; i <= n; ++i) s += c[i] * extra[1][i];
    return s;
  }
  if (!accepted_third(d, selector)) return 0.0;
  if (d == 2) basis_third_local_2d(element->basis);
  if (d == 3) basis_third_local_3d(element->basis);
  const int s1 = selector >> 6, s2 = (selector >> 3) & 7, s3 = selector & 7;
  double s = 0.0;
  // combine_third adds 8 products per basis function in 2D and 27 in 3D; the local arrays are
  // filled just once, before this loop.
  for (int i = 1; i <= n; ++i) s += c[i] * combine_third(i, s1, s2, s3);
  return s;
}

// Each argument is an axis from 1, or 0 for none, and the zeros may stand anywhere: (0, 2, 1)
// leaves the axes 2 and 1 and the selector 2 * 8 + 1 = 17. With three axes they must be given in
// non-decreasing order, as accepted_third refuses others and the result is then 0.
double Locator::derivative(int a, int b_, int c, const DVector& coefficients) {
  int axes[3];
  int n = 0;
  for (int v : {a, b_, c})
    if (v != 0) axes[n++] = v;
  switch (n) {
    case 0:
      return interpolate(coefficients);
    case 1:
      return first_derivative(coefficients, axes[0]);
    case 2:
      return second_derivative(coefficients, (axes[0] << 3) | axes[1]);
    default:
      return third_derivative(coefficients, (((axes[0] << 3) | axes[1]) << 3) | axes[2]);
  }
}

void Locator::gradient(const DVector& c, DPoint3& out) {
  out.x = first_derivative(c, 1);
  out.y = dim() >= 2 ? first_derivative(c, 2) : 0.0;
  out.z = dim() >= 3 ? first_derivative(c, 3) : 0.0;
}

// ---- listings ----

void Locator::print_coords(FILE* f, int d, const char* prefix, const char* suffix) const {
  // One string serves for all numbers, so each must be printed before the next is set. Two
  // coordinates are written in any case, the third from 2D on and the fourth only in 3D.
  BString s;
  std::fputs(prefix ? prefix : "", f);
  s.set_double(L[0]);
  std::fprintf(f, "(%s", s.c_str());
  s.set_double(L[1]);
  std::fprintf(f, ",%s", s.c_str());
  if (d > 1) {
    s.set_double(L[2]);
    std::fprintf(f, ",%s", s.c_str());
  }
  if (d == 3) {
    s.set_double(L[3]);
    std::fprintf(f, ",%s", s.c_str());
  }
  std::fprintf(f, ")%s", suffix ? suffix : "");
}

void Locator::print_gradients() const {
  // Without a debug file for the current thread nothing is printed.
  FILE* f = current_thread_context(-1)->debug_file;
  if (f == nullptr) return;
  const auto& g = grad;
  switch (dim()) {
    case 1:
      std::fprintf(f, " Localize: GradP=(%g) GradQ=(%g)\n", g[0][0], g[1][0]);
      break;
    case 2:
      std::fprintf(f, " Localize: GradP=(%g,%g) GradQ=(%g,%g) GradR=(%g,%g)\n", g[0][0], g[0][1],
                   g[1][0], g[1][1], g[2][0], g[2][1]);
      break;
    case 3:
      std::fprintf(f,
                   " Localize: GradP=(%g,%g,%g) GradQ=(%g,%g,%g) GradR=(%g,%g,%g) "
                   "GradS=(%g,%g,%g)\n",
                   g[0][0], g[0][1], g[0][2], g[1][0], g[1][1], g[1][2], g[2][0], g[2][1], g[2][2],
                   g[3][0], g[3][1], g[3][2]);
      break;
    default:
      break;
  }
}

void Locator::print(FILE* f, const char* title) const {
  std::fprintf(f, "LOCATOR %p %s\n", static_cast<const void*>(this), title ? title : "");
  if (element && element_printer)
    element_printer(f, element);
  else
    std::fprintf(f, "EP=%p\n", static_cast<const void*>(element));
  print_coords(f, dim(), "AC", "\n");
}

// One hook for all locators. While it is null, print writes the element's address instead.
void (*Locator::element_printer)(FILE*, const Element*) = nullptr;

// ---- LocatorVector ----

void LocatorVector::resize(int32_t length_, int32_t capacity_) {
  const int32_t cap = std::max(length_, capacity_);
  if (cap > capacity) {
    // One more slot than needed, because indices start at 1; the trailing parentheses set the
    // pointers to null, so slot 0 stays null.
    Locator** p = new Locator*[static_cast<size_t>(cap) + 1]();
    for (int32_t i = 1; i <= capacity; ++i) p[i] = slots[i];
    for (int32_t i = capacity + 1; i <= cap; ++i) p[i] = new Locator();
    delete[] slots;
    slots = p;
    capacity = cap;
  }
  length = length_;
}

void LocatorVector::release() {
  // Runs to capacity, not length, since locators beyond the current length are owned too. The
  // reset below makes a second call harmless and lets resize start again from nothing.
  for (int32_t i = 1; i <= capacity; ++i) delete slots[i];
  delete[] slots;
  slots = nullptr;
  length = capacity = 0;
}
