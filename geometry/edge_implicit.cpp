// Implicit-curve edges: building, segmenting and re-tracing a traced level
// curve, and the implicit part's queries over its stored trace.
#include <cmath>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "equations/domain_limits.h"
#include "geometry/domain.h"
#include "expr/tree.h"
#include "geometry/domain_entities.h"
#include "geometry/edge.h"
#include "geometry/rk_trace.h"
#include "numerics/runge_kutta.h"

namespace {

ImplicitCurveSetup g_setup = nullptr;

RKtrace& tracer_of(EdgeImplicit& part) {
  if (!part.tracer) part.tracer = new RKtrace;
  return *part.tracer;
}

double dist3(const double a[3], const double b[3]) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

// Traces part from joint a to joint b; a trace that never reaches b is the
// end joint's fault. One the integrator cannot carry on (its steps shrink
// to nothing where the function or its derivatives blow up, as at a pole of
// the script's expression) is the curve's, reported at its start.
double trace_between(RKtrace& t, const Joint& a, const Joint& b) {
  const double start[2] = {a.pos[0], a.pos[1]};
  const double end[2] = {b.pos[0], b.pos[1]};
  bool reached = false;
  try {
    reached = t.integrate_to(start, end, 0, 1e6);
  } catch (const RTException& e) {
    if (!is_integration_failure(e)) throw;
    Parse_Error(a.location,
                "Cannot follow curve from this point.\n(The trace stalls where the function or "
                "its derivatives do not stay finite)",
                nullptr, nullptr);
  }
  if (!reached) Parse_Error(b.location, "End point is not on the curve.", nullptr, nullptr);
  return t.length();
}

// The traced length of a new curve (the checks of its joints included).
double make_icurve(EdgeImplicit& part, const Joint& a, const Joint& b, double tolerance,
                   int32_t direction, double extent, int32_t ngrid) {
  RKtrace& t = tracer_of(part);
  t.direction = direction;
  t.resize(3);
  const double d = dist3(a.pos, b.pos);
  t.setscale(d, d);
  // Until the curve's spacing is known (the mesh-spacing features re-trace
  // it), steps of a quarter of the nominal spacing: the extent so far (or
  // the chord, when longer) over the grid count.
  if (t.max_step == 0) t.max_step = 0.25 * std::fmax(d, extent) / ngrid;
  if (part.level_mode) {
    t.level = 0;
    t.level = t.residual(a.pos[0], a.pos[1]);
  } else {
    t.level = 0;
    double x = a.pos[0], y = a.pos[1];
    t.push_to_curve(x, y);
    if (std::hypot(x - a.pos[0], y - a.pos[1]) > tolerance)
      Parse_Error(a.location, "Start point is not on the curve.", nullptr, nullptr);
  }
  if (!t.setflip(a.pos[0], a.pos[1]))
    Parse_Error(
        a.location,
        "Cannot follow curve from a singularity.\n(Function and its derivatives are all zero)",
        nullptr, nullptr);
  double x = b.pos[0], y = b.pos[1];
  t.push_to_curve(x, y);
  if (std::hypot(x - b.pos[0], y - b.pos[1]) > tolerance)
    Parse_Error(b.location, "End point is not on the curve.", nullptr, nullptr);
  return trace_between(t, a, b);
}

}  // namespace

void register_implicit_curve_setup(ImplicitCurveSetup setup) {
  g_setup = setup;
}

ImplicitCurveTrees::~ImplicitCurveTrees() {
  Free_Tree(script);
  Free_Tree(curve);
  Free_Tree(f);
  Free_Tree(fx);
  Free_Tree(fy);
}

// ---- implicit part ----

void EdgeImplicit::destroy() {
  delete tracer;
  tracer = nullptr;
}

void EdgeImplicit::copy(const EdgeImplicit& s, bool with_trace) {
  level_mode = s.level_mode;
  curve = s.curve;
  f = s.f;
  fx = s.fx;
  fy = s.fy;
  trees = s.trees;
  if (s.tracer) tracer_of(*this).copy(*s.tracer, with_trace);
}

double EdgeImplicit::distance_along(double px, double py) const {
  if (!tracer) return 0;
  const int32_t k = tracer->find(px, py);
  return k ? tracer->arclength[k] : 0;
}

void EdgeImplicit::point_at_distance(double s, double& x, double& y) const {
  if (!tracer) Exec_Error("Point not found in RKtrace::find");
  tracer->find(s, x, y);
}

double EdgeImplicit::push_to_curve(double& x, double& y) const {
  return tracer ? tracer->push_to_curve(x, y) : 0;
}

double EdgeImplicit::distance_to_point(double px, double py, double& qx, double& qy) const {
  const int32_t k = tracer ? tracer->find(px, py) : 0;
  if (!k) {
    qx = px;
    qy = py;
    return 1e37;
  }
  qx = tracer->points[k].x;
  qy = tracer->points[k].y;
  return std::hypot(px - qx, py - qy);
}

int EdgeImplicit::cross_yline(double px, double py) const {
  return tracer ? tracer->cross_yline(px, py) : 0;
}

double EdgeImplicit::radius(double px, double py) const {
  return tracer ? tracer->radius(px, py) : 1e37;
}

// ---- edges ----

int32_t EdgeList::make_implicit_edge(int32_t j1, int32_t j2, Tree* expr, int32_t mode,
                                     DomainLimits& limits, const char* name, CurveFunction fn) {
  KX_TRACE_THREAD("Edge::make_implicit_edge", thread);
  for (int32_t k = 1; k <= count; ++k) {
    Edge& e = *items[k];
    if (e.shape != edge_implicit) continue;
    if (!equal_trees(e.implicit.curve, expr) &&
        !(e.implicit.trees && equal_trees(e.implicit.trees->script, expr)))
      continue;
    int32_t sign = 0;
    if (e.joint1 == j1 && e.joint2 == j2)
      sign = 1;
    else if (e.joint1 == j2 && e.joint2 == j1)
      sign = -1;
    if (!sign) continue;
    if (name && *name) e.names.push_cstr(name);
    return sign * k;
  }
  if (!fn && !g_setup) Exec_Error("Implicit curve: no curve evaluator registered");
  // The set-up runs first, so that an expression it refuses adds no edge.
  EdgeImplicit made;
  if (!fn)
    fn = g_setup(made, expr);
  else
    made.curve = expr;
  const int32_t k = new_edge(j1, j2, name);
  Edge& e = *items[k];
  e.flags |= edge_curve;
  e.implicit.level_mode = (mode & 0x30) != 0;
  e.shape = edge_implicit;
  e.implicit.thread = thread;
  e.implicit.curve = made.curve;
  e.implicit.f = made.f;
  e.implicit.fx = made.fx;
  e.implicit.fy = made.fy;
  e.implicit.trees = std::move(made.trees);
  tracer_of(e.implicit).setfunction(std::move(fn));
  // The grid count the run will use: the script's NGRID, else the grid
  // stage's 2-D default.
  int32_t ngrid = 20;
  const Domain* domain = joints->owner;
  if (domain && domain->owner && *domain->owner && (*domain->owner)->ngrid > 0)
    ngrid = (*domain->owner)->ngrid;
  e.length = make_icurve(e.implicit, *(*joints)[j1], *(*joints)[j2], limits.gridlock, mode & 0x0f,
                         limits.max_range, ngrid);
  e.set_box();
  DBounds b;
  b.box = e.box;
  limits.extend_bounds(b);
  limits.shortseg = std::fmin(limits.shortseg, e.length);
  return k;
}

int32_t EdgeList::segment_implicit_edge(int32_t j1, int32_t j2, int32_t source) {
  KX_TRACE_THREAD("Edge::segment_implicit_edge", thread);
  const Edge& src = *items[source];
  const double flip = src.implicit.tracer ? src.implicit.tracer->flip : 0;
  for (int32_t k = 1; k <= count; ++k) {
    const Edge& e = *items[k];
    if (e.shape != edge_implicit || !e.implicit.tracer || e.implicit.tracer->flip != flip ||
        !equal_trees(e.implicit.curve, src.implicit.curve))
      continue;
    if (e.joint1 == j1 && e.joint2 == j2) return k;
    if (e.joint1 == j2 && e.joint2 == j1) return -k;
  }
  const int32_t k = new_edge(j1, j2, items[source]->names);
  Edge& e = *items[k];
  const Edge& s = *items[source];  // the array may have moved
  e.flags |= edge_curve;
  e.shape = edge_implicit;
  e.implicit.thread = thread;
  e.implicit.copy(s.implicit, false);
  RKtrace& t = tracer_of(e.implicit);
  t.resize(3);
  if (s.implicit.tracer) {
    for (int32_t i = 1; i <= 3; ++i) t.yscal[i] = s.implicit.tracer->yscal[i];
  }
  e.length = trace_between(t, *(*joints)[j1], *(*joints)[j2]);
  e.set_box();
  return k;
}

double EdgeList::remake_icurve(int32_t edge, int32_t j1, int32_t j2) {
  KX_TRACE_THREAD("Edge::remake_icurve", thread);
  Edge& e = *items[edge];
  return trace_between(tracer_of(e.implicit), *(*joints)[j1], *(*joints)[j2]);
}
