// NodeFront base: construction, the mapping frame, layout nodes and the
// progress report.
#include "geometry/domain.h"  // before the mesh headers: their node kinds hide the domain's classes

#include "mesh/generation/node_front.h"

#include <cmath>

#include "base/thread_context.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "mesh/generation/front_mesh.h"
#include "mesh/model/comp_mesh.h"
#include "numerics/geometric_primitives.h"
#include "numerics/point_math.h"

using pm::cross;
using pm::dot;
using pm::norm;

NodeFront::NodeFront(PDEData* owner_, CompMesh* compmesh_, Domain* domain_, int, uint8_t boxed,
                     double size_a, double size_b)
    : owner(owner_), domain(domain_), compmesh(compmesh_) {
  // Set before the trace below, which is filed under this slot; without an owner the slot comes
  // from the calling thread's own index.
  thread_slot = owner_ ? owner_->thread_slot : static_cast<int16_t>(current_thread_index(-1));
  KX_TRACE_THREAD("NodeFront::construct", thread_slot);
  globalspacing = domain_ ? domain_->nominal_spacing : size_a;
  domainsize = domain_ ? domain_->spacing3 : size_b;
  frontmesh = new FrontMesh(owner_, boxed, owner_ ? owner_->reject_facelink : 0, 1.75, 0);
  frontmesh->parentmesh = compmesh_;
  frontmesh->frontdomain = domain_;
  frontmesh->scaled = 1;
  frontmesh->set_cell_type(1, 1, 1);
  frontmesh->maxdim = 3;
}

NodeFront::~NodeFront() {
  KX_TRACE_THREAD_DTOR("NodeFront::destruct", thread_slot);
  delete frontmesh;
  frontmesh = nullptr;
}

void NodeFront::set_mapping(const DPoint3& n, const DPoint3& u) {
  KX_TRACE_THREAD("NodeFront::set_mapping", thread_slot);
  // The length test keeps a zero vector from being divided by zero.
  auto unit = [](const DPoint3& v) {
    const double l = norm(v);
    return l > 0 ? DPoint3{v.x / l, v.y / l, v.z / l} : v;
  };
  map_normal = unit(n);
  map_yaxis = unit(u);
  // Not normalised again, so it has unit length only when n and u are perpendicular. With n =
  // (0,0,2) and u = (0,3,0) the axes become x = (1,0,0) and y = (0,1,0), the plain plan
  // coordinates.
  map_xaxis = cross(map_yaxis, map_normal);
}

bool NodeFront::mapped_insect(const DPoint3& p1, const DPoint3& p2, const DPoint3& p3,
                              const DPoint3& p4, double t, DPoint2* out) const {
  KX_TRACE_THREAD("NodeFront::mapped_insect", thread_slot);
  DPoint2 x{0, 0};
  const int r = segments_cross2(mapped_point(p1), mapped_point(p2), mapped_point(p3),
                                mapped_point(p4), x, -t);
  // Written whether or not the segments cross, so the point means something only when the result
  // is true.
  if (out) *out = x;
  return r != 0;
}

void NodeFront::print_node_distances() const {
  FILE* f = frontmesh->debug();
  std::fprintf(f, "NODE_DISTANCES(%d)\n", frontmesh->nnodes);
  LVector nabors;
  for (int32_t i = 1; i <= frontmesh->nnodes; ++i) {
    if (!frontmesh->node_live(i)) continue;
    frontmesh->node_nabors(nabors, i);
    for (int32_t k = 1; k <= nabors.size(); ++k) {
      const int32_t j = nabors[k];
      // Neighbours list each other, so a pair is printed from its lower-numbered node only: 3 and
      // 7 give DIST(3,7), not DIST(7,3).
      if (j <= i) continue;
      std::fprintf(f, "DIST(%d,%d)=%g\n", i, j,
                   pm::norm(pm::operator-(frontmesh->pos[i], frontmesh->pos[j])));
    }
  }
}

int32_t NodeFront::new_layout_node(const DPoint3& p, double s) {
  KX_TRACE_THREAD("NodeFront::new_layout_node", thread_slot);
  const int32_t before = compmesh->nnodes;
  const int32_t n = compmesh->make_node(p, 0, 0.05 * s);
  // A number above the old count means the node was added; a reused node keeps its own boundary id
  // and scale. With s = 2 the reuse tolerance is 0.1.
  if (n > before) {
    compmesh->nbdid[n] = region;
    compmesh->nodescale[n] = s;
  }
  return n;
}

void NodeFront::show_progress() {
  KX_TRACE_THREAD("NodeFront::show_progress", thread_slot);
  const double target = compmesh->targetarea;
  const double p = target > 0 ? 100.0 * compmesh->madearea / target : 0.0;
  // Without a target area p stays 0, so the function ends here and the interrupt is not polled.
  if (p - shownpercent < 1) return;
  if (owner) owner->check_interrupt();
  const int32_t before = shownpercent;
  // Truncated to whole percents, and stored even when there is no window to show it. From 36, a
  // made share of 37.9 stores 37, and the next step comes at 38.
  shownpercent = static_cast<int32_t>(p);
  // The gauge and the nodes/cells plot of the job's status column.
  if (!owner || !owner->job || !have_window_services()) return;
  WindowServices& ws = window_services();
  JobRecord* item = owner->job->item();
  // The gauge takes the difference from the last report, not the total, so one large link may add
  // several percent at once.
  ws.progress_increment(item, shownpercent - before);
  ws.node_status_push(item, 0, compmesh->nnodes);
  ws.node_status_push(item, 1, compmesh->ncells);
  ws.node_status_sync(item);
}
