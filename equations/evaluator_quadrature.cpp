// Quadrature points of the loaded cell: the volume, side and leg Locators
// with their weights and test functions, streamline upwinding, and the
// simple integrals of an expression over a cell, a side or a leg.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "equations/element.h"
#include "equations/evaluator.h"
#include "equations/fit_list.h"
#include "equations/formulas.h"
#include "expr/tree.h"
#include "geometry/domain.h"
#include "geometry/edge.h"
#include "mesh/model/core_mesh.h"
#include "solvers/quad_rule.h"
#include "solvers/solution_set.h"

namespace {

void copy_into(DVector& target, const DVector& source) {
  if (target.len != source.len) target.resize(source.len, -1);
  for (int32_t i = 1; i <= source.len; ++i) target.data[i] = source.data[i];
}

void zeros(DVector& target, int32_t n) {
  if (target.len != n) target.resize(n, -1);
  for (int32_t i = 1; i <= n; ++i) target.data[i] = 0.0;
}

// The cell's vertex positions.
int vertex_count(const Element& e) { return e.NDIM + 1; }

}  // namespace

// ---- the weight records ----

QuadWeightVector::~QuadWeightVector() {
  for (int32_t i = 1; i <= capacity; ++i) delete items[i];
  delete[] items;
}

// Growth only: the old records move to the new array by pointer, so a reference to one stays valid
// while the array of pointers is replaced. Going from 4 to 7 keeps 4 records and makes 3.
void QuadWeightVector::grow(int32_t n) {
  if (n <= capacity) return;
  auto** p = new QuadPointWeights*[static_cast<size_t>(n) + 1]();
  for (int32_t i = 1; i <= capacity; ++i) p[i] = items[i];
  for (int32_t i = capacity + 1; i <= n; ++i) p[i] = new QuadPointWeights();
  delete[] items;
  items = p;
  capacity = n;
}

// ---- rules and Locator vectors ----

const QuadRule& Evaluator::problem_rule(int kind) const {
  PDEData* pd = problem();
  const QuadRule* rule = pd ? pd->quadratures[kind] : nullptr;
  if (rule == nullptr || rule->count <= 0) Exec_Error("Quadrature has not been initialized!");
  return *rule;
}

LocatorVector& Evaluator::quad_vector(int k, int n) {
  if (quadrature[k] == nullptr) quadrature[k] = new LocatorVector();
  LocatorVector& v = *quadrature[k];
  // The length is raised but never lowered here, so loops go by the point counts and not by the
  // vector's length. The weight records grow alongside, so one index serves both.
  if (v.capacity < n) v.resize(n, n);
  else if (v.length < n) v.length = n;
  quad_weights[k].grow(n);
  return v;
}

// No check is made: group k must have been filled by its weights method, and i must lie within
// that group's points.
Locator& Evaluator::quad_locator(int k, int i) { return *(*quadrature[k])[i]; }

// ---- volume, side and leg points ----

void Evaluator::volume_weights() {
  const QuadRule& rule = problem_rule(0);
  const int n = rule.count;
  LocatorVector& v = quad_vector(kVolumeQuad, n);
  element->area = 0;
  double volume = 0;
  for (int i = 1; i <= n; ++i) {
    Locator& loc = *v[i];
    loc.bind_element(element);
    loc.set_local(rule.point(i).L);
    QuadPointWeights& w = quad_weights[kVolumeQuad][i];
    w.weight[0] = rule.weights[i] * loc.measure;
    w.weight[1] = w.weight[2] = w.weight[3] = 0;
    volume += w.weight[0];
    loc.evaluate_basis();
    // The three test vectors are the plain basis, the upwind addition and their sum. With no
    // upwinding yet, the addition is 0 and the sum equals the basis; upwind_weights rewrites the
    // last two.
    copy_into(w.test[0], loc.b);
    zeros(w.test[1], loc.b.len);
    copy_into(w.test[2], loc.b);
  }
  element->area = volume;
  volume_points = static_cast<uint8_t>(std::min(n, 255));
}

// In 2-D and 3-D weight[1..3] get the side's normal vector scaled by the rule weight, and
// weight[0] its length. The caller zeroes the components first, since a side number outside the
// cases leaves them as they were.
void Evaluator::surfw(const Locator& loc, QuadPointWeights& w, int side, int d, double rw) {
  double* q = w.weight;
  if (d == 1) {
    q[0] = q[1] = rw;
    q[2] = q[3] = 0;
    return;
  }
  if (d == 2) {
    const double A = loc.dxdL[0][0], B = loc.dxdL[0][1];
    const double C = loc.dxdL[1][0], D = loc.dxdL[1][1];
    switch (side) {
      case 1:
        // With A = 0, B = 1, C = D = -1 and rw = 1, sides 1 to 3 give (1, 1), (-1, 0) and (0, -1),
        // which sum to zero as the normals of a closed outline must.
        q[1] = -D * rw;
        q[2] = B * rw;
        break;
      case 2:
        q[1] = C * rw;
        q[2] = -A * rw;
        break;
      case 3:
        q[1] = (D - C) * rw;
        q[2] = (A - B) * rw;
        break;
      default:
        break;
    }
    q[3] = 0;
    q[0] = std::sqrt(q[1] * q[1] + q[2] * q[2]);
    // The root drops the sign, so a negative rule weight needs it put back: rw = -1 with
    // components (-3, -4) gives -5.
    if (rw < 0) q[0] = -q[0];
    return;
  }
  double c[3][3];
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) c[k][r] = loc.dxdL[r][k];
  auto cross = [](const double* a, const double* b, double* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
  };
  double n[3] = {q[1], q[2], q[3]};
  bool known = true;
  switch (side) {
    case 1:
      cross(c[1], c[2], n);
      break;
    case 2:
      cross(c[2], c[0], n);
      break;
    case 3:
      cross(c[0], c[1], n);
      break;
    case 4: {
      // Side 4 lies along none of the columns, so its two edges are differences of them. With unit
      // columns the cross products of sides 1 to 3 are the unit axes and that of side 4 is (-1,
      // -1, -1), so the four cancel.
      double a[3], b[3];
      for (int r = 0; r < 3; ++r) {
        a[r] = c[2][r] - c[0][r];
        b[r] = c[1][r] - c[0][r];
      }
      cross(a, b, n);
      break;
    }
    default:
      known = false;
      break;
  }
  // The cross product spans a parallelogram; half of it is the triangular side.
  if (known)
    for (int r = 0; r < 3; ++r) q[r + 1] = 0.5 * rw * n[r];
  q[0] = std::sqrt(q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (rw < 0) q[0] = -q[0];
}

void Evaluator::surface_weights() {
  const QuadRule& rule = problem_rule(1);
  const int n = rule.count;
  const int d = element->NDIM;
  for (int s = 1; s <= d + 1; ++s) {
    const int k = kSideQuad + s - 1;
    LocatorVector& v = quad_vector(k, n);
    for (int j = 1; j <= n; ++j) {
      Locator& loc = *v[j];
      loc.bind_element(element);
      // Side s lies opposite local node s: its coordinate is 0 there.
      double L[5] = {0, 0, 0, 0, 0};
      int from = 0;
      // The rule gives d coordinates, spread over the other positions in order: in 2-D with s = 2,
      // a point (0.3, 0.7) becomes (0.3, 0, 0.7).
      for (int pos = 0; pos <= d; ++pos) L[pos] = pos == s - 1 ? 0.0 : rule.point(j).L[from++];
      loc.set_local(L);
      QuadPointWeights& w = quad_weights[k][j];
      w.weight[1] = w.weight[2] = w.weight[3] = 0;
      surfw(loc, w, s, d, rule.weights[j]);
      loc.evaluate_basis();
      copy_into(w.test[0], loc.b);
      zeros(w.test[1], loc.b.len);
      copy_into(w.test[2], loc.b);
      // The mark tells quad_point_weight and galerkin_weights which group the point belongs to,
      // and makes variable_active treat every variable as active there.
      loc.side = static_cast<uint8_t>(s);
    }
  }
  side_points = static_cast<uint8_t>(std::min(n, 255));
}

void Evaluator::leg_weights(int leg) {
  const QuadRule& rule = problem_rule(2);
  if (leg < 1 || leg > 6) Exec_Error("Illegal");
  const int n = rule.count;
  const int k = kLegQuad + leg - 1;
  LocatorVector& v = quad_vector(k, n);
  for (int i = 1; i <= n; ++i) {
    Locator& loc = *v[i];
    loc.bind_element(element);
    const double a = rule.point(i).L[0], b = rule.point(i).L[1];
    double L[5] = {0, 0, 0, 0, 0};
    // Legs 1 to 3 join two of the first three nodes, and legs 4 to 6 run to node 4. A rule point
    // (0.25, 0.75) becomes (0, 0.25, 0.75, 0) on leg 1 and (0.25, 0, 0, 0.75) on leg 4.
    switch (leg) {
      case 1: L[1] = a; L[2] = b; L[3] = 1 - a - b; break;
      case 2: L[0] = a; L[2] = b; L[3] = 1 - a - b; break;
      case 3: L[0] = a; L[1] = b; L[3] = 1 - a - b; break;
      case 4: L[0] = a; L[3] = 1 - a; break;
      case 5: L[1] = a; L[3] = 1 - a; break;
      default: L[2] = a; L[3] = 1 - a; break;
    }
    loc.set_local(L);
    double t[3];
    for (int r = 0; r < 3; ++r) {
      const double* row = loc.dxdL[r];
      // The fourth coordinate depends on the other three, so a single column of dxdL points from
      // node 4 along a leg, and the difference of two columns runs between two of the first three
      // nodes.
      switch (leg) {
        case 1: t[r] = row[2] - row[1]; break;
        case 2: t[r] = row[0] - row[2]; break;
        case 3: t[r] = row[1] - row[0]; break;
        case 4: t[r] = row[0]; break;
        case 5: t[r] = row[1]; break;
        default: t[r] = row[2]; break;
      }
    }
    const double rw = rule.weights[i];
    QuadPointWeights& w = quad_weights[k][i];
    // Weight 0 is the length element and 1 to 3 the directed one: t = (3, 4, 0) with rw = 0.5
    // gives 2.5 and (1.5, 2, 0).
    w.weight[0] = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]) * rw;
    for (int r = 0; r < 3; ++r) w.weight[r + 1] = t[r] * rw;
    loc.evaluate_basis();
    copy_into(w.test[0], loc.b);
    zeros(w.test[1], loc.b.len);
    copy_into(w.test[2], loc.b);
    loc.leg = static_cast<uint8_t>(leg);
  }
  leg_points = static_cast<uint8_t>(std::min(n, 255));
}

double Evaluator::quad_point_weight(int c) const {
  // At the element's own point, or with no quadrature index set, there is no weight record to read
  // and the answer is 0.
  if (quad_index < 1 || c < 0 || c > 3 || current == &element->locator) return 0;
  const int k = current->leg ? kLegQuad + current->leg - 1
                             : current->side ? kSideQuad + current->side - 1 : kVolumeQuad;
  if (quad_index > quad_weights[k].capacity) return 0;
  return quad_weights[k][quad_index].weight[c];
}

void Evaluator::divide_by_zero(const Tree* node, double l, double r) {
  std::fprintf(debug(), "DIVIDE %g / %g : %g\n", std::fabs(l), std::fabs(r), 1e-300);
  raise_error(node, "DIVIDE BY ZERO");
}

// ---- test functions ----

void Evaluator::galerkin_weights(DVector& result, const Tree* term) {
  const int axis = term->dc1;
  if (axis != 0) {
    if (axis < 1 || axis > 3) Exec_Error("Illegal Coord");
    Locator& loc = *current;
    if (!loc.gradients_evaluated) loc.basis_gradients();
    copy_into(result, axis == 1 ? loc.bx : axis == 2 ? loc.by : loc.bz);
    return;
  }
  const int kind = term->index;
  if (kind < 1 || kind > 3) return;
  // The test vectors belong to the current quadrature point.
  if (current == &element->locator || quad_index < 1) {
    // The element's own point has no test records, so they are rebuilt from the basis: kind 2, the
    // upwind part, is 0 and the other two are the basis itself.
    if (!current->basis_evaluated) current->evaluate_basis();
    if (kind == 2) zeros(result, current->b.len);
    else copy_into(result, current->b);
    return;
  }
  const int k = current->leg ? kLegQuad + current->leg - 1
                             : current->side ? kSideQuad + current->side - 1 : kVolumeQuad;
  copy_into(result, quad_weights[k][quad_index].test[kind - 1]);
}

// ---- upwinding ----

double Evaluator::alpha_opt(double k, double f, double h, double tau, double* cap) {
  // The result is coth(a) - 1/a for a = |f h / (2 k)|, rising from 0 where diffusion dominates
  // toward 1 where the flow does; the size of a decides which formula computes it.
  if (cap) *cap = 0;
  if (h <= 0 || f <= 1e-37) return 0;
  double alpha;
  // Here a exceeds 5 and coth(a) is within 0.0001 of 1, so 1 - 1/a suffices: f h = 20 and k = 1
  // give 0.9. This branch also takes k = 0, which the other one would divide by.
  if (f * h > 10 * std::fabs(k)) {
    alpha = 1 - 2 * std::fabs(k) / (f * h);
  } else {
    const double pe = f * h / (2 * k);
    const double a = std::fabs(pe);
    // Below 0.1 the two terms are large and nearly equal, so their difference would lose digits;
    // the series a/3 - a^3/45 replaces it.
    if (a < 0.1) {
      alpha = (a / 3) * (1 - pe * pe / 15);
    } else {
      const double e = std::exp(2 * a);
      alpha = (e + 1) / (e - 1) - 1 / a;
    }
  }
  if (tau > 0) {
    // The cap is the share of h crossed in one step: f = 2, tau = 0.01 and h = 0.1 limit alpha to
    // 0.2. The ratio goes to *cap even when it does not bind.
    const double c = f * tau / h;
    if (cap) *cap = c;
    alpha = std::min(alpha, c);
  }
  return alpha;
}

double Evaluator::vsize(const DPoint3& u) {
  const int nv = vertex_count(*element);
  double h = 0;
  for (int i = 1; i <= nv; ++i)
    for (int j = i + 1; j <= nv; ++j) {
      const DPoint3& a = element->pos[i];
      const DPoint3& b = element->pos[j];
      // The cell's extent along u is the widest projected gap between two vertices. Vertices (0,
      // 0), (1, 0), (0, 1) with u = (0.6, 0.8) have gaps 0.6, 0.8 and 0.2, so h is 0.8.
      h = std::max(h, std::fabs(u.x * (a.x - b.x) + u.y * (a.y - b.y) + u.z * (a.z - b.z)));
    }
  return h;
}

// Needs volume_weights to have run for this cell, because it rewrites the volume points' test
// records from their plain basis.
void Evaluator::upwind_weights(const Tree* diffusion, const Tree* velocity, bool use_dt,
                               double c) {
  const int d = element->NDIM;
  Locator* saved = current;
  Locator& corner = element->locator;
  DPoint3 mean{0, 0, 0};
  for (int i = 0; i <= d; ++i) {
    double L[4] = {0, 0, 0, 0};
    L[i] = 1;
    corner.set_local(L);
    current = &corner;
    DPoint3 v;
    eval_vec(v, velocity);
    mean.x += v.x;
    mean.y += v.y;
    mean.z += v.z;
  }
  mean.x /= d + 1;
  mean.y /= d + 1;
  mean.z /= d + 1;
  const double f = std::sqrt(mean.x * mean.x + mean.y * mean.y + mean.z * mean.z);
  // With no mean flow there is no direction to upwind along, and the divisions by f below would be
  // by zero; the test records stay as they are.
  if (f == 0) {
    current = saved;
    return;
  }
  const DPoint3 u{mean.x / f, mean.y / f, mean.z / f};
  const double h = vsize(u);
  DPoint3 dv;
  eval_vec(dv, diffusion);
  const double k = dv.x * u.x + dv.y * u.y + dv.z * u.z;
  PDEData* pd = problem();
  const double tau = use_dt && pd ? pd->deltat : 0.0;
  const double alpha = alpha_opt(k, f, h, tau);
  const double up = pd ? pd->upfactor : 1.0;
  // Dividing by f here lets comp hold the velocity unnormalised. With c = up = 1, h = 0.2, alpha =
  // 0.5 and f = d = 2, cp is 0.0125, and a velocity of (2, 0) adds 0.025 times the x gradient.
  const double cp = c * 0.5 * up * h * alpha / f / d;
  const double comp[3] = {mean.x, mean.y, mean.z};
  for (int i = 1; i <= volume_points; ++i) {
    Locator& loc = *(*quadrature[kVolumeQuad])[i];
    if (!loc.gradients_evaluated) loc.basis_gradients();
    QuadPointWeights& w = quad_weights[kVolumeQuad][i];
    const int n = w.test[0].len;
    // Cleared first so that a second call replaces the addition instead of piling onto it.
    zeros(w.test[1], n);
    const DVector* g[3] = {&loc.bx, &loc.by, &loc.bz};
    for (int a = 0; a < d && a < 3; ++a)
      for (int j = 1; j <= n && j <= g[a]->len; ++j) w.test[1][j] += cp * comp[a] * (*g[a])[j];
    for (int j = 1; j <= n; ++j) w.test[2][j] = w.test[0][j] + w.test[1][j];
  }
  current = &element->locator;
}

// ---- slices and tangents ----

void Evaluator::load_slices() {
  if (solution == nullptr) return;
  PDEData* pd = problem();
  const BVector* counts = solution->cofnum ? solution->cofnum : pd ? &pd->vcofnum : nullptr;
  if (counts == nullptr) return;
  element->cache_var_slices(solution->values, *counts);
}

// The tangent of a side runs with the cell's region on its left (a leg's
// from its first local node to its second); the sign makes it run the way
// the orientation list goes along the boundary tag: the tag's entry gives
// the direction of travel relative to the tag's own direction, and the
// tag's direction is compared with the side's. In 2-D the edge's left and
// right regions settle that for any shape of edge (a closed arc has no
// chord); where they cannot (the same region on both sides), and for legs,
// the chord of the tag's end points does.
void Evaluator::tangent_setup(int side, int leg) {
  if (orientation == nullptr || element == nullptr || element->mesh == nullptr) return;
  CoreMesh& m = *element->mesh;
  const int32_t c = element->CELL;
  if (c < 1 || c > m.ncells) return;
  int32_t tag = 0;
  if (side >= 1) {
    tag = m.cell_side_bdid(c, side);
  } else if (leg >= 1 && leg <= 6) {
    const int32_t l = m.legix(c, leg);
    if (l >= 1 && l <= m.lbdid.size()) tag = m.lbdid[l];
  }
  if (tag <= 0) return;
  int32_t entry = 0;
  // The entry is found by magnitude and its sign is the direction: in the list (3, -5), tag 5
  // starts with -1. The first match ends the search.
  for (int32_t i = 1; i <= orientation->size() && entry == 0; ++i)
    if (std::abs((*orientation)[i]) == tag) entry = (*orientation)[i];
  if (entry == 0) return;
  tangent_sign = entry > 0 ? 1.0 : -1.0;
  const Domain* d = m.domain;
  if (d == nullptr || tag > d->edges.count || d->edges[tag] == nullptr) return;
  const class Edge& e = *d->edges[tag];
  const int32_t region = m.cellreg[c];
  if (side >= 1 && m.ndim == 2 && e.left != e.right && (region == e.left || region == e.right)) {
    // The side's tangent has the cell's region on its left, so a region on the edge's right means
    // the two run opposite ways: an entry of -5 then ends as +1.
    if (region == e.right) tangent_sign = -tangent_sign;
    return;
  }
  const JointList* joints = e.joints != nullptr ? e.joints : &d->joints;
  if (e.joint1 < 1 || e.joint2 < 1 || e.joint1 > joints->count || e.joint2 > joints->count) return;
  const double* p1 = (*joints)[e.joint1]->pos;
  const double* p2 = (*joints)[e.joint2]->pos;
  int a = 0, b = 0;
  if (side >= 1 && m.ndim == 2) {
    a = kTriSide[side][0];
    b = kTriSide[side][1];
  } else if (leg >= 1 && m.ndim == 3) {
    a = kTetLeg[leg][0];
    b = kTetLeg[leg][1];
  } else {
    return;
  }
  const DPoint3& A = m.pos[m.nodix(c, a)];
  const DPoint3& B = m.pos[m.nodix(c, b)];
  const double dot = (B.x - A.x) * (p2[0] - p1[0]) + (B.y - A.y) * (p2[1] - p1[1]) +
                     (B.z - A.z) * (p2[2] - p1[2]);
  // A negative product means the side or leg runs against the tag; a product of 0 leaves the
  // list's sign standing.
  if (dot < 0) tangent_sign = -tangent_sign;
}

// ---- integrals ----

namespace {

// Restores the element's own point, the context and the pool on every way
// out of an integral.
class IntegralScope {
 public:
  IntegralScope(Evaluator& ev, const Tree* integrand, bool boundary)
      : ev_(ev), boundary_(boundary), saved_context_(ev.context), saved_taken_(ev.vectors_taken) {
    ev.context = integrand;
    // Starting from 1 keeps the sign chosen for an earlier side from leaking into one where
    // tangent_setup returns early.
    if (boundary) ev.tangent_sign = 1.0;
  }
  // This also runs when an evaluation throws, which is why the pool count is put back here:
  // vectors the abandoned evaluation had taken are released. current goes to the element's own
  // point, not to the point it had before.
  ~IntegralScope() {
    ev_.current = &ev_.element->locator;
    ev_.context = saved_context_;
    ev_.vectors_taken = saved_taken_;
    ev_.quad_index = 0;
    if (boundary_) ev_.tangent_sign = 1.0;
  }
  IntegralScope(const IntegralScope&) = delete;
  IntegralScope& operator=(const IntegralScope&) = delete;

 private:
  Evaluator& ev_;
  bool boundary_;
  const Tree* saved_context_;
  int32_t saved_taken_;
};

}  // namespace

double Evaluator::vol_integrate(const Tree* tree, bool weighted) {
  KX_TRACE_THREAD("Evaluator::vol_integrate", thread);
  IntegralScope scope(*this, tree, false);
  long double s = 0;
  for (int i = 1; i <= volume_points; ++i) {
    // The index and the point move together, because quad_point_weight and galerkin_weights use
    // the pair to find the record.
    quad_index = static_cast<uint8_t>(i);
    current = &quad_locator(kVolumeQuad, i);
    const double v = eval(tree);
    s += weighted ? v * quad_weights[kVolumeQuad][i].weight[0] : v;
  }
  return static_cast<double>(s);
}

void Evaluator::square_integrate(double& sum, double& sum_squares, const Tree* tree) {
  IntegralScope scope(*this, tree, false);
  long double s = 0, s2 = 0;
  for (int i = 1; i <= volume_points; ++i) {
    quad_index = static_cast<uint8_t>(i);
    current = &quad_locator(kVolumeQuad, i);
    const double v = eval(tree);
    const double w = quad_weights[kVolumeQuad][i].weight[0];
    s += v * w;
    s2 += v * v * w;
  }
  // The outputs are written only after the loop, so they keep their old values if an evaluation
  // throws. Weights 0.5 and 0.5 with values 1 and 3 give 2 and 5.
  sum = static_cast<double>(s);
  sum_squares = static_cast<double>(s2);
}

double Evaluator::side_integrate(const Tree* tree, int side, bool weighted) {
  IntegralScope scope(*this, tree, true);
  // Must follow the scope, whose constructor would otherwise reset the sign chosen here.
  if (orientation) tangent_setup(side, 0);
  const int k = kSideQuad + side - 1;
  long double s = 0;
  for (int i = 1; i <= side_points; ++i) {
    quad_index = static_cast<uint8_t>(i);
    current = &quad_locator(k, i);
    const double v = eval(tree);
    s += weighted ? v * quad_weights[k][i].weight[0] : v;
  }
  return static_cast<double>(s);
}

double Evaluator::leg_integrate(const Tree* tree, int leg, bool weighted) {
  IntegralScope scope(*this, tree, true);
  if (orientation) tangent_setup(0, leg);
  // leg_points is shared by all legs, but leg_weights fills one leg per call, so it must have run
  // for this leg.
  const int k = kLegQuad + leg - 1;
  long double s = 0;
  for (int i = 1; i <= leg_points; ++i) {
    quad_index = static_cast<uint8_t>(i);
    current = &quad_locator(k, i);
    const double v = eval(tree);
    s += weighted ? v * quad_weights[k][i].weight[0] : v;
  }
  return static_cast<double>(s);
}

// The result has one entry per cell coefficient and is zeroed before any test, so a region or side
// that is not selected yields zeros. The quadrature weights do apply; no test function is
// multiplied in.
void Evaluator::unweighted_integral(DVector& result, const Tree* node) {
  const int n = element->NCOF;
  zeros(result, n);
  if (node->op == TreeOp::integral) {
    const int r = element->REGION;
    if (integral_regions == nullptr || r < 1 || r > integral_regions->len ||
        !integral_regions->test(r))
      return;
    // The point and index are saved by hand so that a caller standing on a quadrature point gets
    // it back; IntegralScope would return to the element's own point.
    Locator* saved = current;
    const uint8_t saved_index = quad_index;
    DVector& a = take_vector();
    for (int i = 1; i <= volume_points; ++i) {
      quad_index = static_cast<uint8_t>(i);
      current = &quad_locator(kVolumeQuad, i);
      eval_ba(a, node->left);
      const double w = quad_weights[kVolumeQuad][i].weight[0];
      // A single value counts for each coefficient: a = (4) with w = 0.5 adds 2 to all n entries.
      // A vector of n goes entry by entry, an empty one adds nothing, and other lengths are an
      // error.
      if (a.len == 1) {
        for (int j = 1; j <= n; ++j) result[j] += a[1] * w;
      } else if (a.len == n) {
        for (int j = 1; j <= n; ++j) result[j] += a[j] * w;
      } else if (a.len != 0) {
        give_vector();
        current = saved;
        quad_index = saved_index;
        raise_error(node, "MATRIX MISMATCH");
      }
    }
    give_vector();
    current = saved;
    quad_index = saved_index;
    return;
  }
  if (node->op == TreeOp::bintegral) {
    PDEData* pd = problem();
    FitList* fits = pd && pd->formulas ? pd->formulas->fits : nullptr;
    FitRecord* rec = fits ? fits->record(node->index) : nullptr;
    if (rec == nullptr) invalid_fit_reference(node);
    const int r = element->REGION;
    if (r < 1 || r > rec->regions.len || !rec->regions.test(r)) return;
    CoreMesh* mesh = element->mesh;
    if (mesh == nullptr) return;
    if (side_points == 0) surface_weights();
    // dc1 picks the weight: 0 is the side's size, 1 to 3 a component of its normal, and other
    // values weigh 0.
    const int c = node->dc1;
    Locator* saved = current;
    const uint8_t saved_index = quad_index;
    DVector& a = take_vector();
    try {
      for (int s = 1; s <= element->NDIM + 1; ++s) {
        const int32_t side = s <= element->esidix.len ? element->esidix[s] : 0;
        const int32_t tag = side >= 1 && side <= mesh->sbdid.len ? mesh->sbdid[side] : 0;
        auto in = [tag](const BitVector& set) { return tag >= 1 && tag <= set.len && set.test(tag); };
        if (!in(rec->faces) && !in(rec->edges)) continue;
        const double half = in(rec->halvings) ? 0.5 : 1.0;
        const int k = kSideQuad + s - 1;
        for (int i = 1; i <= side_points; ++i) {
          quad_index = static_cast<uint8_t>(i);
          current = &quad_locator(k, i);
          eval_ba(a, node->left);
          const double w = half * (c >= 0 && c <= 3 ? quad_weights[k][i].weight[c] : 0.0);
          if (a.len == 1) {
            for (int j = 1; j <= n; ++j) result[j] += a[1] * w;
          } else if (a.len == n) {
            for (int j = 1; j <= n; ++j) result[j] += a[j] * w;
          } else if (a.len != 0) {
            raise_error(node, "MATRIX MISMATCH");
          }
        }
      }
    } catch (...) {
      // An error from eval_ba or a length mismatch arrives here, and the pool and the point are
      // restored before it goes on.
      give_vector();
      current = saved;
      quad_index = saved_index;
      throw;
    }
    give_vector();
    current = saved;
    quad_index = saved_index;
    return;
  }
  illegal_operator(node);
}
