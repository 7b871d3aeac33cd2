#include "geometry/domain_fillet.h"

#include <cmath>

#include "base/rt_exception.h"
#include "geometry/domain.h"
#include "geometry/edge.h"
#include "geometry/loop.h"

namespace {

constexpr const char* kTooComplex = "fillet joint is too complex or incomplete";

// The one live edge other than skip that touches joint j; 0 when there is
// none or more than one.
int32_t single_neighbour(const EdgeList& edges, int32_t j, int32_t skip) {
  int32_t found = 0;
  for (int32_t k = 1; k <= edges.count; ++k) {
    const Edge* e = edges[k];
    if (k == skip || !e->live_edge()) continue;
    if (e->joint1 != j && e->joint2 != j) continue;
    if (found != 0) return 0;
    found = k;
  }
  return found;
}

// Unit direction from joint j along line edge e to its other end, and the
// edge's length.
void away(const Domain& d, const Edge& e, int32_t j, double u[2], double& length) {
  int32_t other = e.joint1 == j ? e.joint2 : e.joint1;
  const double* p = d.joints[j]->pos;
  const double* q = d.joints[other]->pos;
  u[0] = q[0] - p[0];
  u[1] = q[1] - p[1];
  length = std::hypot(u[0], u[1]);
  if (length > 0) {
    u[0] /= length;
    u[1] /= length;
  }
}

void move_joint(Joint& j, double x, double y) {
  j.pos[0] = j.input[0] = x;
  j.pos[1] = j.input[1] = y;
}

// Every loop reference to edge from becomes one to edge to (signs kept).
void replace_in_loops(Domain& d, int32_t from, int32_t to) {
  for (int32_t l = 1; l <= d.loops.count; ++l) {
    LVector& edges = d.loops[l]->edges;
    for (int32_t i = 1; i <= edges.size(); ++i) {
      if (edges[i] == from) edges[i] = to;
      if (edges[i] == -from) edges[i] = -to;
    }
  }
}

void shape_corner(Domain& d, int32_t k) {
  Edge& e = *d.edges[k];
  const bool fillet = (e.flags & edge_fillet) != 0;
  const double r = std::fabs(e.arc.r1);
  const int32_t a = e.joint1, b = e.joint2;
  const int32_t in = single_neighbour(d.edges, a, k);
  const int32_t out = single_neighbour(d.edges, b, k);
  if (in == 0 || out == 0 || d.edges[in]->shape != edge_line ||
      d.edges[out]->shape != edge_line || r == 0)
    Parse_Error(e.location, kTooComplex, nullptr, nullptr);
  double u[2], w[2], lu, lw;
  away(d, *d.edges[in], a, u, lu);
  away(d, *d.edges[out], b, w, lw);
  const double cosine = std::max(-1.0, std::min(1.0, u[0] * w[0] + u[1] * w[1]));
  const double theta = std::acos(cosine);  // the corner's interior angle
  if (lu == 0 || lw == 0 || theta < 1e-6 || theta > M_PI - 1e-6)
    Parse_Error(e.location, kTooComplex, nullptr, nullptr);
  const double cut = fillet ? r / std::tan(theta / 2) : r;
  if (cut >= lu || cut >= lw) Parse_Error(e.location, kTooComplex, nullptr, nullptr);
  const double px = d.joints[a]->pos[0], py = d.joints[a]->pos[1];
  move_joint(*d.joints[a], px + cut * u[0], py + cut * u[1]);
  move_joint(*d.joints[b], px + cut * w[0], py + cut * w[1]);
  d.edges[in]->set_line_shape();
  d.edges[out]->set_line_shape();
  if (!fillet) {
    e.set_line_shape();
    return;
  }
  // The centre lies on the bisector, r / sin(theta / 2) from the corner.
  double bx = u[0] + w[0], by = u[1] + w[1];
  const double bl = std::hypot(bx, by);
  bx /= bl;
  by /= bl;
  const double reach = r / std::sin(theta / 2);
  const double center[2] = {px + reach * bx, py + reach * by};
  const char* name = e.names.length() > 0 ? e.names[1].c_str() : "";
  int32_t arc = d.edges.make_arc_edge(a, b, 0, 1, center, 0, 0, d.limits, e.location, name);
  if (arc == 0) Parse_Error(e.location, kTooComplex, nullptr, nullptr);
  Edge& made = *d.edges[arc < 0 ? -arc : arc];
  made.flags |= e.flags & (edge_fillet | edge_feature | edge_periodic);
  made.bcset = e.bcset;
  made.bc2d = e.bc2d;
  made.location = e.location;
  made.spaces.assign(e.spaces);
  made.loops.assign(e.loops);
  made.maps[0] = e.maps[0];
  made.maps[1] = e.maps[1];
  e.flags &= ~static_cast<uint32_t>(edge_live);
  e.loops.resize(0, 0);
  replace_in_loops(d, k, arc);
}

}  // namespace

void filletize(Domain& domain) {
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
