// Vertical edges of a layered domain: straight ones, and arcs about the
// axis of a cylindrical coordinate system, which need the problem's metric.
#include <cmath>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "equations/domain_limits.h"
#include "expr/metric.h"
#include "geometry/domain_entities.h"
#include "geometry/edge.h"

namespace {

// The sign gives the direction: with edge 4 stored from joint 2 to joint 7, asking for (7, 2)
// returns -4. Numbers start at 1, which leaves 0 free for no match.
int32_t find_existing_edge(const EdgeList& list, int32_t j1, int32_t j2, int32_t shape) {
  for (int32_t k = 1; k <= list.count; ++k) {
    const Edge& e = *list[k];
    if (e.shape != shape) continue;
    if (e.joint1 == j1 && e.joint2 == j2) return k;
    if (e.joint1 == j2 && e.joint2 == j1) return -k;
  }
  return 0;
}

}  // namespace

// Reads the joints' input coordinates, not pos; input[2] is the angle in radians. Both joints must
// be set before the call.
void Edge::set_arc3_shape(const Metric& metric) {
  const double* q = (*joints)[joint1]->input;
  const double phi2 = (*joints)[joint2]->input[2];
  shape = edge_arc3;
  flags |= edge_curve;
  arc.r1 = arc.r2 = 0;
  double radius;
  if (metric.system == 7) {
    arc.axis = 'x';
    arc.cx = q[0];
    arc.cy = arc.cz = 0;
    arc.r3 = radius = q[1];
  } else {
    arc.axis = 'y';
    arc.cy = q[1];
    arc.cx = arc.cz = 0;
    arc.r3 = radius = q[0];
  }
  arc.start = q[2];
  arc.sweep = phi2 - q[2];
  // The arc runs towards increasing angle: from 1.5 pi to 0.5 pi the difference is -pi, which
  // becomes a sweep of pi. Equal angles give sweep and length 0, not a full turn.
  if (arc.sweep < 0) arc.sweep += 2 * M_PI;
  length = arc.sweep * radius;
}

int32_t EdgeList::make_vline_edge(int32_t j1, int32_t j2, DomainLimits& limits, const char* name,
                                  const Metric* metric) {
  KX_TRACE_THREAD("Edge::make_vline_edge", thread);
  const int32_t want = (*joints)[j1]->letter == 0 ? edge_vline : edge_arc3;
  const int32_t found = find_existing_edge(*this, j1, j2, want);
  if (found) {
    // A reused edge gains the new name beside those it has; items needs the number without its
    // sign.
    if (name && *name) items[found > 0 ? found : -found]->names.push_cstr(name);
    return found;
  }
  // Checked before new_edge, so a refused call leaves no half-made edge in the list.
  if (want == edge_arc3 && !metric) Exec_Error("NULL Metric pointer in make_vline_edge");
  const int32_t k = new_edge(j1, j2, name);
  Edge& e = *items[k];
  const Joint& a = *(*joints)[j1];
  const Joint& b = *(*joints)[j2];
  if (want == edge_vline) {
    e.set_vline_shape();
    for (int i = 0; i < 3; ++i) e.mid[i] = 0.5 * (a.pos[i] + b.pos[i]);
  } else {
    e.set_arc3_shape(*metric);
    // Averaging before the conversion puts the middle on the arc, not on its chord: angles 0 and
    // pi/2 at radius 1 give radius 1, where averaging pos would give about 0.707.
    const DPoint3 m = metric->to_cartesian(DPoint3{0.5 * (a.input[0] + b.input[0]),
                                                   0.5 * (a.input[1] + b.input[1]),
                                                   0.5 * (a.input[2] + b.input[2])});
    e.mid[0] = m.x;
    e.mid[1] = m.y;
    e.mid[2] = m.z;
  }
  e.set_box();
  limits.shortseg = std::fmin(limits.shortseg, e.length);
  return k;
}
