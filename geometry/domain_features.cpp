// Mesh-spacing features: the spacing each joint node gets and the feature
// table of each live edge, from the nominal spacing, curvature, proximity
// of other boundaries and joints, and the mesh controls, then smoothed by
// the growth rate.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "expr/coordinate_leaf.h"
#include "expr/tree.h"
#include "expr/tree_vector.h"
#include "geometry/domain.h"
#include "geometry/domain_evaluation.h"
#include "geometry/rk_trace.h"

namespace {

constexpr int32_t kMinSamples = 16;
constexpr int32_t kMaxSamples = 2000;

PDEData& problem_of(const Domain& d) {
  if (!d.owner || !*d.owner) Exec_Error("Domain features: the domain has no problem");
  return **d.owner;
}

double dist3(const double a[3], const double b[3]) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

double dist3(const DPoint3& a, const DPoint3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Radius of curvature of a curved edge at a point (1e37 when straight).
double curvature_radius(const Edge& e, const DPoint2& p) {
  switch (e.shape) {
    case edge_arc:
    case edge_arc3:
      return std::fabs(e.arc.r1);
    case edge_erc:
    case edge_cubic:
    case edge_implicit:
      return e.radius(p);
    default:
      return 1e37;
  }
}

// The surface tree of region r, when the domain has surface functions.
const Tree* surface_tree(const Domain& d, int32_t r) {
  if (!d.sheetreg || r < 1 || r > d.sheetreg->size()) return nullptr;
  return (*d.sheetreg)[r];
}

// A sample of an edge's feature table while it is refined: its spacing
// before the corner halving once worked out at its distance, and the
// surface factor of the pair it starts once worked out for its neighbour.
struct Sample {
  double spacing = 0;
  double reach = 0;
  bool known = false;
  bool reach_known = false;
};

// The factor a surface of gradient grad puts on a spacing along dir.
double surface_factor(const DPoint3& grad, const DPoint3& dir) {
  const double s = grad.x * dir.x + grad.y * dir.y;
  const double d2 = dir.x * dir.x + dir.y * dir.y + dir.z * dir.z;
  if (d2 <= 0) return 1;
  return std::fmax(0.01, 1 / std::sqrt(1 + s * s / d2));
}

// The value of a vector of three constants (the gradient of the plane a
// flat domain stands on), as the evaluator gives it anywhere; false for
// any other tree.
bool constant_vector(const Tree* t, DPoint3& v) {
  if (!t || t->op != TreeOp::vector || t->nleaf != 3 || t->valclass != ValClass::Vector)
    return false;
  double c[3];
  for (int k = 1; k <= 3; ++k) {
    const Tree* leaf = t->leaf(k);
    if (!leaf || leaf->valclass != ValClass::Scalar) return false;
    if (leaf->op == TreeOp::realzero)
      c[k - 1] = 0;
    else if (leaf->op == TreeOp::realval)
      c[k - 1] = leaf->val;
    else
      return false;
  }
  v = DPoint3{c[0], c[1], c[2]};
  return true;
}

// Whether a straight edge surely lies farther than reach from p by its
// distance query, which measures to a foot within tol of the segment or to
// a joint: its box is that far and more, past margins for the rounding of
// the query and of this test.
bool beyond_reach(const Edge& e, const DPoint3& p, double reach, double tol) {
  const double* a = (*e.joints)[e.joint1]->pos;
  const double* b = (*e.joints)[e.joint2]->pos;
  const double x0 = a[0] < b[0] ? a[0] : b[0], x1 = a[0] < b[0] ? b[0] : a[0];
  const double y0 = a[1] < b[1] ? a[1] : b[1], y1 = a[1] < b[1] ? b[1] : a[1];
  const double gx = p.x < x0 ? x0 - p.x : p.x > x1 ? p.x - x1 : 0;
  const double gy = p.y < y0 ? y0 - p.y : p.y > y1 ? p.y - y1 : 0;
  const double margin =
      1e-9 * (reach + std::fabs(p.x) + std::fabs(p.y) + std::fabs(a[0]) + std::fabs(a[1]) +
              std::fabs(b[0]) + std::fabs(b[1]));
  const double limit = reach + std::fabs(tol) + margin;
  return gx * gx + gy * gy > limit * limit;
}

double t_cap(const Edge& e) { return e.implicit.tracer ? e.implicit.tracer->step_cap : 50000; }

[[noreturn]] void refuse_spacing(const DPoint3& p) {
  char text[300];
  std::snprintf(text, sizeof text,
                "Mesh spacing is not positive at (%g,%g).\nSELECT GRIDARC, ASPECT and GROW2D "
                "must be positive.",
                p.x, p.y);
  Parse_Error_noloc(text, nullptr, nullptr);
}

// The job's progress panel (the batch program shows none).
void progress_start(const PDEData& p, const char* caption, int total) {
  if (have_window_services())
    window_services().progress_start(p.job ? p.job->item() : nullptr, caption, total);
}

void progress_step(const PDEData& p) {
  if (have_window_services()) window_services().progress_increment(p.job ? p.job->item() : nullptr, 1);
}

}  // namespace

double Domain::user_feature(const DPoint3& p, int32_t region, int32_t edge) {
  PDEData& pd = problem_of(*this);
  DomainEvaluation::reset_binding(*this);
  double result = 1e300;
  const int32_t count = pd.mesh_control_values.size();
  auto visit = [&](int32_t c) {
    if (c < 1 || c > count) return;
    const Tree* tree =
        pd.mesh_control_trees && c <= pd.mesh_control_trees->size() ? (*pd.mesh_control_trees)[c]
                                                                       : nullptr;
    double size = pd.mesh_control_values[c];
    // A control with no tree holds only its constant: 0 then means a size
    // of zero, never an expression to evaluate.
    if (size == 0 && tree) {
      bool ok = true;
      size = DomainEvaluation::value_at(DomainEvaluation::of(*this), tree, p, ok);
    }
    // Zero, negative and not-a-number sizes would stall every layout that
    // follows: they are too small as well.
    if (!(size >= 1e-6 * nominal_spacing) || !(size > 0)) {
      if (tree) Parse_Error_at_tree(tree, "Mesh Control Size is too small!", nullptr, nullptr);
      Parse_Error_noloc("Mesh Control Size is too small!", nullptr, nullptr);
    }
    if (size < result) result = size;
  };
  if (edge > 0 && edge <= edges.count) {
    const NVector& s = edges[edge]->spaces;
    for (int32_t i = 1; i <= s.size(); ++i) visit(s[i]);
  }
  visit(mesh_control);
  if (region > 0 && region <= regions.count) {
    const NVector& s = regions[region]->spaces;
    for (int32_t i = 1; i <= s.size(); ++i) visit(s[i]);
  }
  return result;
}

double Domain::threed_feature(const DPoint3& p, const DPoint3& dir, int32_t region) {
  if (region <= 0 || !gradsheet || region > gradsheet->size()) return 1;
  const Tree* g = (*gradsheet)[region];
  if (!g) return 1;
  Evaluator& ev = DomainEvaluation::of(*this);
  DPoint3 grad;
  // Spares the evaluator the many samples of a flat domain's edges.
  if (constant_vector(g, grad)) return surface_factor(grad, dir);
  const DPoint3 side{0.1 * dir.y, -0.1 * dir.x, 0};
  if (!DomainEvaluation::vector_at(ev, g, p, grad) &&
      !DomainEvaluation::vector_at(ev, g, DPoint3{p.x + side.x, p.y + side.y, p.z}, grad) &&
      !DomainEvaluation::vector_at(ev, g, DPoint3{p.x - side.x, p.y - side.y, p.z}, grad)) {
    char text[200];
    std::snprintf(text, sizeof text, "Surface function is not computable\nat (%g,%g)", p.x, p.y);
    Parse_Error(location, text, nullptr, nullptr);
  }
  return surface_factor(grad, dir);
}

double Domain::bdry_feature(const DPoint3& p, int32_t owner_entity, double spacing,
                            double growth) const {
  const double aspect = proximity;
  for (int32_t k = 1; k <= edges.count; ++k) {
    if (k == owner_entity) continue;
    const Edge& e = *edges[k];
    if (!e.live_edge()) continue;
    if (growth > 0 && e.shape == edge_line && beyond_reach(e, p, spacing / growth, limits.fuzz))
      continue;
    DPoint3 q;
    const double d = e.distance_to_point(p, q, limits.fuzz);
    if (!(spacing > d * growth)) continue;
    double g = e.feature_spacing_at_point(DPoint2{q.x, q.y}, spacing) + d * growth;
    bool adjacent;
    if (owner_entity > 0) {
      const Edge& o = *edges[owner_entity];
      adjacent = e.joint1 == o.joint1 || e.joint1 == o.joint2 || e.joint2 == o.joint1 ||
                 e.joint2 == o.joint2;
    } else {
      adjacent = e.joint1 == -owner_entity || e.joint2 == -owner_entity;
    }
    if (!adjacent) g = std::fmin(g, d * aspect);
    spacing = std::fmin(spacing, g);
  }
  return spacing;
}

double Domain::space_feature(const DPoint3& p, double growth) const {
  double s = nominal_spacing;
  for (int32_t k = 1; k <= edges.count; ++k) {
    const Edge& e = *edges[k];
    if (!e.live_edge() || e.shape > edge_erc) continue;
    DPoint3 q;
    const double d = e.distance_to_point(p, q, limits.fuzz);
    s = std::fmin(s, e.feature_spacing_at_point(DPoint2{q.x, q.y}, s) + d * growth);
  }
  // The feature list holds joint nodes of the mesh once it exists; before
  // that its entries are joints.
  for (int32_t i = 1; i <= feature_joints.size(); ++i) {
    const int32_t j = feature_joints[i];
    if (j < 1 || j > joints.count) continue;
    const Joint& jt = *joints[j];
    const double at[3] = {p.x, p.y, p.z};
    s = std::fmin(s, jt.spacing + dist3(jt.pos, at) * growth);
  }
  return s;
}

double Domain::gspace_feature(const DPoint3& p, int32_t region, double growth) {
  return std::fmin(space_feature(p, growth), user_feature(p, region, 0));
}

void Domain::shrink_features() {
  KX_TRACE_THREAD("Domain::shrink_features", thread);
  for (int32_t k = 1; k <= edges.count; ++k) {
    Edge& e = *edges[k];
    for (bool removed = true; removed;) {
      removed = false;
      for (int32_t i = 2; i < e.feature_spacings.size(); ++i) {
        const double a = e.feature_spacings[i - 1], b = e.feature_spacings[i],
                     c = e.feature_spacings[i + 1];
        const bool between = (a <= b && b <= c) || (c <= b && b <= a);
        if (between && e.feature_distances[i + 1] - e.feature_distances[i - 1] <
                           0.5 * std::fmin(a, c)) {
          e.feature_spacings.remove_at(i);
          e.feature_distances.remove_at(i);
          e.feature_points.remove_at(i);
          removed = true;
        }
      }
    }
  }
}

void Domain::save_joint_positions(DPoint3Vector& points) const {
  const PDEData* pd = owner ? *owner : nullptr;
  points.resize(joints.count, joints.count);
  for (int32_t j = 1; j <= joints.count; ++j) {
    Joint& jt = *joints[j];
    if (pd && pd->metric && jt.letter) jt.apply_projection(*pd->metric);
    points[j] = DPoint3{jt.pos[0], jt.pos[1], jt.pos[2]};
  }
}

void Domain::restore_joint_positions(const DPoint3Vector& points) {
  for (int32_t j = 1; j <= joints.count && j <= points.size(); ++j) {
    Joint& jt = *joints[j];
    jt.pos[0] = points[j].x;
    jt.pos[1] = points[j].y;
    jt.pos[2] = points[j].z;
  }
}

void Domain::surface_curvature(int32_t k, double T) {
  PDEData& pd = problem_of(*this);
  Edge& e = *edges[k];
  DVector& fdist = e.feature_distances;
  DVector& fscale = e.feature_spacings;
  const DPoint3Vector& fpoint = e.feature_points;
  const int32_t n = fdist.size();
  const double L = e.length;
  const double h = 0.001 * L;
  if (!(h > 0) || !sheetreg || !gradsheet) return;
  Evaluator& ev = DomainEvaluation::of(*this);
  auto surface_at = [&](const Tree* f, double x, double y) {
    bool ok = true;
    return DomainEvaluation::value_at(ev, f, DPoint3{x, y, 0}, ok);
  };
  // Before the first target, the reach across is the last sample's spacing.
  double previous = n >= 1 ? fscale[n] : 0;
  for (int32_t i = 1; i <= n; ++i) {
    DPoint2 q;
    DPoint2 t;
    if (i < n) {
      e.point_at_distance(q, fdist[i] + h);
      t = DPoint2{q.x - fpoint[i].x, q.y - fpoint[i].y};
    } else {
      e.point_at_distance(q, fdist[i] - h);
      t = DPoint2{fpoint[i].x - q.x, fpoint[i].y - q.y};
    }
    const double tl = std::hypot(t.x, t.y);
    if (!(tl > 0)) continue;
    for (int side = 0; side < 2; ++side) {
      const DPoint2 nrm = side == 0 ? DPoint2{t.y, -t.x} : DPoint2{-t.y, t.x};
      const DPoint2 p{fpoint[i].x + nrm.x, fpoint[i].y + nrm.y};
      const int32_t r = find_region(p);
      if (r < 1 || r > sheetreg->size() || r > gradsheet->size()) continue;
      const Tree* f = (*sheetreg)[r];
      const Tree* g = (*gradsheet)[r];
      if (!f || !g) continue;
      const DPoint2 q2{2 * p.x - fpoint[i].x, 2 * p.y - fpoint[i].y};
      const DPoint2 q3{2 * q2.x - p.x, 2 * q2.y - p.y};
      const double f1 = surface_at(f, p.x, p.y);
      const double f2 = surface_at(f, q2.x, q2.y);
      const double f3 = surface_at(f, q3.x, q3.y);
      DPoint3 grad;
      DomainEvaluation::vector_at(ev, g, DPoint3{p.x, p.y, 0}, grad);
      const double slope = 0.5 * (f3 - f1) / h;
      const double section =
          std::fabs(f1 - 2 * f2 + f3) / (h * h) / std::pow(1 + slope * slope, 1.5);
      const double across = grad.y * t.x - grad.x * t.y;
      const double K = section * std::sqrt(t.x * t.x + t.y * t.y + across * across) /
                       (std::sqrt(1 + grad.x * grad.x + grad.y * grad.y) * h);
      if (!(K > 0)) continue;
      double w = T / K / pd.zcurvature;
      const double nl = std::hypot(nrm.x, nrm.y);
      const DPoint2 from{fpoint[i].x, fpoint[i].y};
      const DPoint2 to{from.x + nrm.x / nl * previous, from.y + nrm.y / nl * previous};
      const double G = near_edge(k, from, to, limits.fuzz);
      w = std::fmin(w, 0.5 * G);
      previous = w;
      fscale[i] = std::fmin(fscale[i], w);
    }
  }
}

void Domain::resolve_features(int32_t surface) {
  KX_TRACE_THREAD("Domain::resolve_features", thread);
  PDEData& pd = problem_of(*this);
  const double T = pd.gridarc * M_PI / 180;
  const double growth = pd.grow2d;
  const double h0 = nominal_spacing;
  const double m = min_spacing;
  DomainEvaluation::reset_binding(*this);
  char caption[40] = "Breakup";
  if (surface > 0) std::snprintf(caption, sizeof caption, "Breakup Sheet %d", int(surface));
  progress_start(pd, caption, edges.count);
  // Room for the largest table, index 0 unused, shared by the edges.
  const size_t kRoom = static_cast<size_t>(kMaxSamples) + 1;
  std::vector<Sample> at, next;
  std::vector<double> nd, ns;
  std::vector<DPoint3> np;
  for (int32_t k = 1; k <= edges.count; ++k) {
    progress_step(pd);
    Edge& e = *edges[k];
    double H = h0;
    if (e.shape == edge_arc) H = std::fmin(h0, std::fabs(e.arc.r1) * T);
    if (!e.live_edge()) continue;
    const int32_t sel = std::max(e.left, e.right);
    if (sel == 0) {
      e.flags &= ~static_cast<uint32_t>(edge_live);
      continue;
    }
    const Tree* sheet = surface_tree(*this, sel);
    const double s1 = joints[e.joint1]->spacing, s2 = joints[e.joint2]->spacing;
    // The curve's points come from its stored trace: re-trace it at a
    // quarter of the finest spacing it can be gridded with here.
    if (e.shape == edge_implicit && e.implicit.tracer) {
      // No finer than the tracer's step cap allows for the whole curve.
      const double fine =
          std::fmax(0.25 * std::fmin(H, std::fmin(s1, s2)), e.length / (0.5 * t_cap(e)));
      RKtrace& t = *e.implicit.tracer;
      if (fine > 0 && (t.max_step == 0 || fine < t.max_step)) {
        t.max_step = fine;
        e.length = edges.remake_icurve(k, e.joint1, e.joint2);
        e.set_box();
      }
    }
    const double L = e.length;
    double S = L / 15;
    for (int32_t j = 1; j <= joints.count; ++j) {
      if (j == e.joint1 || j == e.joint2 || !joints[j]->live) continue;
      const Joint& jt = *joints[j];
      DPoint3 q;
      const double d = e.distance_to_point(DPoint3{jt.pos[0], jt.pos[1], jt.pos[2]}, q, limits.fuzz);
      if (d < S) {
        S = d;
        if (d < 1e-4 * L) {
          char text[400];
          std::snprintf(text, sizeof text,
                        "A near-miss boundary proximity at (%g, %g)\nDemands extremely dense "
                        "meshing\nand may cause mesh generation failure.\n\nYou can use the "
                        "MERGEDIST selector to control\nthe merging of nearby points.",
                        q.x, q.y);
          pd.pause_quit(text, false);
        }
      }
    }
    // A gap of zero (or one too small to count) asks for the largest table,
    // and so does a ratio that is not a number.
    const double ratio = S > 0 ? L / S : HUGE_VAL;
    int32_t n = !(ratio < kMaxSamples) ? kMaxSamples : static_cast<int32_t>(ratio) + 1;
    if (n < kMinSamples) n = kMinSamples;
    const double step = L / (n - 1);
    DVector& fdist = e.feature_distances;
    DVector& fscale = e.feature_spacings;
    DPoint3Vector& fpoint = e.feature_points;
    fdist.resize(n, n);
    fscale.resize(n, n);
    fpoint.resize(n, n);
    fdist.name = "fdist";
    fscale.name = "fscale";
    fpoint.name = "fpoint";
    for (int32_t i = 1; i < n; ++i) fdist[i] = (i - 1) * step;
    fdist[n] = L - 0.001 * step;
    const int32_t r0 = e.regions.size() > 0 ? e.regions[1] : 0;
    // The surface's curvature across the edge limits the spacing only in
    // 3-D, and never on a table surface.
    const bool curvature_limits = pd.dimensions == 3 && pd.zcurvature > 0 && sheet &&
                                  !(sel <= tablesurface.size() && tablesurface[sel]);
    // Spares the evaluator the samples of a flat domain (which still must
    // have one).
    bool sheet_is_z = false;
    if (plain_coordinate_leaf(sheet, 3)) {
      DomainEvaluation::of(*this);
      sheet_is_z = true;
    }
    // A sample's point and spacing (before the corner halving) depend only
    // on its distance, so a pass works out only the samples the last one
    // inserted, whose points are chord midpoints until then. The surface
    // factor of a pair of such samples holds while they stay neighbours.
    if (at.size() < kRoom) {
      at.resize(kRoom);
      next.resize(kRoom);
      nd.resize(kRoom);
      ns.resize(kRoom);
      np.resize(kRoom);
    }
    std::fill(at.begin(), at.begin() + n + 1, Sample{});
    for (;;) {
      n = fdist.size();
      for (int32_t i = 1; i <= n; ++i) {
        Sample& s = at[i];
        if (!s.known) {
          DPoint2 q;
          e.point_at_distance(q, fdist[i]);
          DPoint3 pt{q.x, q.y, 0};
          if (sheet_is_z) {
            pt.z -= pt.z;
          } else if (sheet) {
            bool ok = true;
            pt.z -= DomainEvaluation::value_at(DomainEvaluation::of(*this), sheet, pt, ok);
          }
          fpoint[i] = pt;
          const double D = fdist[i];
          double f = std::fmin(H, std::fmin(s1 + D * growth, s2 + (L - D) * growth));
          if (e.shape == edge_erc || e.shape == edge_cubic || e.shape == edge_implicit)
            f = std::fmin(f, curvature_radius(e, q) * T);
          for (int32_t r = 1; r <= e.regions.size(); ++r)
            f = std::fmin(f, user_feature(pt, e.regions[r], k));
          // A node point at an end of this edge is already held by the end
          // spacings s1, s2; its distance would be 0 at the end sample.
          for (int32_t j = 1; j <= joints.count; ++j) {
            const Joint& jt = *joints[j];
            if ((jt.flags & joint_fixpoint) == 0 || j == e.joint1 || j == e.joint2) continue;
            f = std::fmin(f, dist3(DPoint3{jt.pos[0], jt.pos[1], jt.pos[2]}, pt));
          }
          s.spacing = f;
          s.known = true;
        }
        fscale[i] = s.spacing;
      }
      if (curvature_limits) surface_curvature(k, T);
      for (int32_t i = 2; i < n; ++i) {
        const DPoint3 &p0 = fpoint[i - 1], &p1 = fpoint[i], &p2 = fpoint[i + 1];
        const double ax = p1.x - p0.x, ay = p1.y - p0.y, az = p1.z - p0.z;
        const double bx = p2.x - p1.x, by = p2.y - p1.y, bz = p2.z - p1.z;
        const double dot = ax * bx + ay * by + az * bz;
        const double la = std::sqrt(ax * ax + ay * ay + az * az);
        const double lb = std::sqrt(bx * bx + by * by + bz * bz);
        if (dot < 0.5 * la * lb) fscale[i] *= 0.5;
      }
      // Midpoints go in from the left: after one, the pair it makes with the
      // right sample is tried next, and no pair once the table is full. The
      // tables are rebuilt in one sweep rather than shifted at each insertion.
      // The new tables are never longer than the largest table (kRoom).
      bool inserted = false;
      int32_t out = 0;
      auto keep = [&](int32_t i) {
        ++out;
        next[out] = at[i];
        nd[out] = fdist[i];
        ns[out] = fscale[i];
        np[out] = fpoint[i];
      };
      keep(1);
      for (int32_t i = 2; i <= n; ++i) {
        // Whether the last sample kept is one of this pass's points.
        bool evaluated = true;
        for (;;) {
          const int32_t size = out + (n - i + 1);
          if (!(size < kMaxSamples)) break;
          const DPoint3 a = np[out], &b = fpoint[i];
          const DPoint3 chord{b.x - a.x, b.y - a.y, b.z - a.z};
          if (!(dist3(a, b) > 0.5 * m)) break;
          const DPoint3 mid{0.5 * (a.x + b.x), 0.5 * (a.y + b.y), 0.5 * (a.z + b.z)};
          Sample& left = next[out];
          double F;
          if (evaluated && left.reach_known) {
            F = left.reach;
          } else {
            F = threed_feature(mid, chord, r0);
            left.reach = F;
            left.reach_known = evaluated;
          }
          const double da = nd[out], sa = ns[out];
          const double cell = 0.5 * (sa + fscale[i]) * F;
          if (!((fdist[i] - da) / cell > 0.1)) break;
          left.reach_known = false;
          ++out;
          next[out] = Sample{};
          nd[out] = 0.5 * (da + fdist[i]);
          ns[out] = 0.5 * (sa + fscale[i]);
          np[out] = mid;
          evaluated = false;
          inserted = true;
        }
        keep(i);
      }
      if (inserted) {
        n = out;
        fdist.resize(n, n);
        fscale.resize(n, n);
        fpoint.resize(n, n);
        for (int32_t i = 1; i <= n; ++i) {
          fdist[i] = nd[i];
          fscale[i] = ns[i];
          fpoint[i] = np[i];
        }
        at.swap(next);
      }
      pd.check_interrupt();
      if (!inserted) break;
    }
  }
}

void Domain::build_features(int32_t ngrid, int32_t surface) {
  KX_TRACE_THREAD("Domain::build_features", thread);
  PDEData& pd = problem_of(*this);
  if (ngrid < 1) ngrid = 1;
  const double h0 = limits.max_range / ngrid;
  nominal_spacing = h0;
  proximity = pd.aspect;
  const double A = proximity;
  double m = limits.shortseg;
  const double half[3] = {limits.xtol, limits.ytol, limits.ztol};
  const bool planar = pd.dimensions >= 2 || dimension >= 2;
  // Joint spacings from the proximity of edges and of other joints.
  for (int32_t j = 1; j <= joints.count; ++j) {
    Joint& jt = *joints[j];
    double s = h0;
    if (planar) {
      for (int32_t k = 1; k <= edges.count; ++k) {
        const Edge& e = *edges[k];
        if (!e.live_edge() || e.joint1 == j || e.joint2 == j) continue;
        DPoint3 q;
        const double d = e.distance_to_point(DPoint3{jt.pos[0], jt.pos[1], jt.pos[2]}, q, limits.fuzz);
        const double at[3] = {q.x, q.y, q.z};
        if (jt.live && jt.in_box(at, half)) {
          char text[300];
          std::snprintf(text, sizeof text, "%s(%g, %g, %g) Dist=%g",
                        "A Boundary Joint is too close to a Boundary", jt.pos[0], jt.pos[1],
                        jt.pos[2], d);
          pd.pause_quit(text, false);
        }
        if (s > d * A) {
          const DPoint2 probe{0.99 * jt.pos[0] + 0.01 * q.x, 0.99 * jt.pos[1] + 0.01 * q.y};
          if (find_region(probe) != 0) s = d * A;
        }
      }
    }
    jt.spacing = s;
    m = std::fmin(m, s);
  }
  for (int32_t i = 1; i <= joints.count; ++i) {
    Joint& ji = *joints[i];
    for (int32_t j = 1; j <= joints.count; ++j) {
      const Joint& jj = *joints[j];
      if (j == i || !jj.live) continue;
      const double d = dist3(ji.pos, jj.pos);
      if (ji.spacing > d * A) {
        const DPoint2 probe{0.99 * ji.pos[0] + 0.01 * jj.pos[0], 0.99 * ji.pos[1] + 0.01 * jj.pos[1]};
        if (find_region(probe) != 0) ji.spacing = d * A;
      }
    }
    m = std::fmin(m, ji.spacing);
  }
  for (int32_t j = 1; j <= joints.count; ++j) {
    Joint& jt = *joints[j];
    if (!jt.live || jt.pimage < 1 || jt.pimage > joints.count) continue;
    Joint& master = *joints[jt.pimage];
    const double s = std::fmin(jt.spacing, master.spacing);
    jt.spacing = master.spacing = s;
  }
  // Joint spacings from the joint's own edges.
  for (int32_t j = 1; j <= joints.count; ++j) {
    Joint& jt = *joints[j];
    if (!jt.live) continue;
    double a = 1e37, b = 1e37;
    int32_t live_edges = 0;
    double only = 0;
    for (int32_t i = 1; i <= jt.edges.size(); ++i) {
      const int32_t k = jt.edges[i];
      if (k < 1 || k > edges.count || !edges[k]->live_edge()) continue;
      const double L = edges[k]->length;
      ++live_edges;
      only = L;
      if (L < a) {
        b = a;
        a = L;
      } else if (L < b) {
        b = L;
      }
    }
    jt.spacing = std::fmin(jt.spacing, std::fmin(std::sqrt(a * b), A * std::fmin(a, b)));
    if (jt.edges.size() == 1 && live_edges == 1) jt.spacing = std::fmin(jt.spacing, 0.5 * only);
  }
  // End spacings of each live edge.
  const double t = std::fmin(pd.gridarc * M_PI / 180, M_PI / 2);
  for (int32_t k = 1; k <= edges.count; ++k) {
    const Edge& e = *edges[k];
    if (!e.live_edge()) continue;
    Joint& j1 = *joints[e.joint1];
    Joint& j2 = *joints[e.joint2];
    double s1 = j1.spacing, s2 = j2.spacing;
    const double L = e.length;
    if (L != 0) {
      s1 = std::fmin(s1, A * L);
      s2 = std::fmin(s2, A * L);
    }
    for (int32_t r = 1; r <= e.regions.size(); ++r) {
      s1 = std::fmin(s1, user_feature(DPoint3{j1.pos[0], j1.pos[1], j1.pos[2]}, e.regions[r], k));
      s2 = std::fmin(s2, user_feature(DPoint3{j2.pos[0], j2.pos[1], j2.pos[2]}, e.regions[r], k));
    }
    if (e.shape == edge_arc || e.shape == edge_erc || e.shape == edge_cubic ||
        e.shape == edge_implicit || e.shape == edge_arc3) {
      const double u1 = curvature_radius(e, DPoint2{j1.pos[0], j1.pos[1]}) * t;
      const double u2 = curvature_radius(e, DPoint2{j2.pos[0], j2.pos[1]}) * t;
      s1 = std::fmin(s1, u1);
      s2 = std::fmin(s2, u2);
      m = std::fmin(m, std::fmin(u1, u2));
    } else {
      m = std::fmin(m, std::fmin(s1, s2));
    }
    j1.spacing = s1;
    j2.spacing = s2;
  }
  min_spacing = m;
  pd.check_interrupt();
  resolve_features(surface);
  mix_periodics();
  const double growth = pd.grow2d;
  for (int32_t pass = 1; pass <= feature_induction; ++pass) {
    bool changed = false;
    progress_start(pd, "Features", edges.count);
    for (int32_t j = 1; j <= joints.count; ++j) {
      Joint& jt = *joints[j];
      const double g = bdry_feature(DPoint3{jt.pos[0], jt.pos[1], jt.pos[2]}, -j, jt.spacing, growth);
      if (jt.spacing > g) {
        jt.spacing = g;
        changed = true;
      }
    }
    for (int32_t k = 1; k <= edges.count; ++k) {
      progress_step(pd);
      Edge& e = *edges[k];
      if (!e.live_edge()) continue;
      for (int32_t l = 1; l <= e.feature_spacings.size(); ++l) {
        const double g = bdry_feature(e.feature_points[l], k, e.feature_spacings[l], growth);
        if (e.feature_spacings[l] > g) {
          e.feature_spacings[l] = g;
          changed = true;
        }
      }
      pd.check_interrupt();
    }
    mix_periodics();
    if (!changed) break;
  }
  const double floor = pd.min_feature;
  for (int32_t j = 1; j <= joints.count; ++j)
    if (joints[j]->spacing < floor) joints[j]->spacing = floor;
  for (int32_t k = 1; k <= edges.count; ++k) {
    Edge& e = *edges[k];
    if (!e.live_edge()) continue;
    for (int32_t l = 1; l <= e.feature_spacings.size(); ++l) {
      if (e.feature_spacings[l] < floor) e.feature_spacings[l] = floor;
      // A spacing of zero or less (from a zero or negative GRIDARC, ASPECT
      // or GROW2D) would stall the boundary layout that reads the table.
      if (!(e.feature_spacings[l] > 0)) refuse_spacing(e.feature_points[l]);
    }
    const Joint& j1 = *joints[e.joint1];
    const Joint& j2 = *joints[e.joint2];
    if (!(j1.spacing > 0)) refuse_spacing(DPoint3{j1.pos[0], j1.pos[1], j1.pos[2]});
    if (!(j2.spacing > 0)) refuse_spacing(DPoint3{j2.pos[0], j2.pos[1], j2.pos[2]});
  }
}
