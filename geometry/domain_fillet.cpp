#include "geometry/domain_fillet.h"

#include <cmath>

#include "base/rt_exception.h"
#include "containers/points.h"
#include "geometry/domain.h"
#include "geometry/edge.h"
#include "geometry/loop.h"

namespace {

constexpr const char* kTooComplex = "fillet joint is too complex or incomplete";

// The other edge of corner joint j besides the placeholder k: the joint
// must have exactly two edges, one of them k.
int32_t neighbour(const Domain& d, int32_t j, int32_t k, const TextLoc& where) {
  const LVector& list = d.joints[j]->edges;
  if (list.size() != 2) Parse_Error(where, kTooComplex, nullptr, nullptr);
  if (list[1] != k && list[2] != k) Exec_Error("fillet crash");
  return list[1] == k ? list[2] : list[1];
}

// The point on edge n at distance s from its end joint j.
DPoint2 point_from(const Edge& n, int32_t j, double s) {
  DPoint2 p;
  n.point_at_distance(p, n.joint1 == j ? s : n.length - s);
  return p;
}

void move_joint(Joint& j, double x, double y) {
  j.pos[0] = j.input[0] = x;
  j.pos[1] = j.input[1] = y;
  j.pos[2] = j.input[2] = 0;
}

// A neighbour after its corner joint moved: a line takes its new ends, an
// arc is re-derived about its own centre, running the same way round.
void reshape_neighbour(Domain& d, Edge& n) {
  if (n.shape != edge_arc && n.shape != edge_erc) {
    n.set_line_shape();
    n.set_box();
    return;
  }
  const double old_sweep = n.arc.sweep;
  const double* a = d.joints[n.joint1]->pos;
  const double* b = d.joints[n.joint2]->pos;
  const double c[2] = {n.arc.cx, n.arc.cy};
  const int shape = n.arc.from_center(a, b, c, n.arc.tilt * 180 / M_PI);
  if (shape != edge_arc && shape != edge_erc) Parse_Error(n.location, kTooComplex, nullptr, nullptr);
  if (old_sweep > 0 && n.arc.sweep < 0) n.arc.sweep += 2 * M_PI;
  if (old_sweep < 0 && n.arc.sweep > 0) n.arc.sweep -= 2 * M_PI;
  n.shape = shape;
  n.length = shape == edge_arc ? std::fabs(n.arc.r1 * n.arc.sweep)
                               : std::fabs(n.ellipse_arc_length(n.arc.sweep));
  n.set_box();
}

void shape_corner(Domain& d, int32_t k) {
  Edge& f = *d.edges[k];
  const bool fillet = (f.flags & edge_fillet) != 0;
  const double r = std::fabs(f.arc.r1);
  const int32_t j1 = f.joint1, j2 = f.joint2;
  Edge& n1 = *d.edges[neighbour(d, j1, k, f.location)];
  Edge& n2 = *d.edges[neighbour(d, j2, k, f.location)];
  if (r == 0 || n1.length <= 0 || n2.length <= 0) Parse_Error(f.location, kTooComplex, nullptr, nullptr);
  const double qx = d.joints[j1]->pos[0], qy = d.joints[j1]->pos[1];
  double cut = r;
  DPoint2 p1, p2;
  for (int pass = 1; pass <= 2; ++pass) {
    p1 = point_from(n1, j1, cut);
    p2 = point_from(n2, j2, cut);
    if (pass == 2) break;
    // The cosine of the corner angle from the two points at distance r.
    const double c = ((p1.x - qx) * (p2.x - qx) + (p1.y - qy) * (p2.y - qy)) / (cut * cut);
    if (!(c > -1 + 1e-12 && c < 1 - 1e-12)) Parse_Error(f.location, kTooComplex, nullptr, nullptr);
    // A fillet's tangent length; a bevel's cut-back so that its chord is r.
    cut = fillet ? r / std::sqrt((1 - c) / (1 + c)) : r / (2 * std::sqrt((1 - c) / 2));
  }
  // A cut at or past a neighbour's far end would leave it without length.
  if (cut >= n1.length || cut >= n2.length) Parse_Error(f.location, kTooComplex, nullptr, nullptr);
  move_joint(*d.joints[j1], p1.x, p1.y);
  move_joint(*d.joints[j2], p2.x, p2.y);
  reshape_neighbour(d, n1);
  reshape_neighbour(d, n2);
  if (!fillet) {
    f.shape = edge_line;
    f.set_line_shape();
    f.set_box();
    return;
  }
  const double* a = d.joints[j1]->pos;
  const double* b = d.joints[j2]->pos;
  f.arc = EdgeArc{};
  f.arc.from_radius(a, b, r, d.limits.fuzz);
  if (std::hypot(f.arc.cx - qx, f.arc.cy - qy) < r) f.arc.from_radius(a, b, -r, d.limits.fuzz);
  f.shape = edge_arc;
  f.flags |= edge_curve;
  f.length = std::fabs(f.arc.r1 * f.arc.sweep);
  f.set_box();
  d.changed = 1;
}

}  // namespace

void filletize(Domain& domain) {
  domain.edges.joinings();
  const int32_t count = domain.edges.count;
  for (int32_t k = 1; k <= count; ++k) {
    const Edge* e = domain.edges[k];
    if (e->live_edge() && (e->flags & (edge_fillet | edge_bevel)) != 0 && e->shape == edge_line &&
        e->joint1 != e->joint2 && e->length == 0)
      shape_corner(domain, k);
  }
}

DomainScriptHooks::SplineEdges DomainScriptHooks::spline_edges = nullptr;
DomainScriptHooks::RegionLayerLabel DomainScriptHooks::region_layer_label = nullptr;

void DomainScriptHooks::make_spline_edges(Domain& domain, const LVector& joints,
                                          const LVector& edges) {
  if (spline_edges == nullptr) UNCLE("DomainScriptHooks: spline edges not registered");
  spline_edges(domain, joints, edges);
}

void DomainScriptHooks::label(const Domain& domain, char* buffer, size_t size, int32_t region,
                              int32_t layer) {
  if (region_layer_label == nullptr) UNCLE("DomainScriptHooks: region labels not registered");
  region_layer_label(domain, buffer, size, region, layer);
}
