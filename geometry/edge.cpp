/*
 * Stores spline segment data and manages the list that owns a domain's edges. EdgeList numbers
 * edges from 1 as new_edge appends them, gives each its joint list and thread, and deletes them
 * all in release.
 */
#include "geometry/edge.h"

#include "base/thread_context.h"
#include "base/trace.h"
#include "geometry/rk_trace.h"

void EdgeSpline::set_segment(double ax0, double ay0, double ax1, double ay1, double am0x,
                             double am0y, double am1x, double am1y, double ah) {
  x0 = ax0;
  y0 = ay0;
  x1 = ax1;
  y1 = ay1;
  m0x = am0x;
  m0y = am0y;
  m1x = am1x;
  m1y = am1y;
  h = ah;
  // A zero-length segment gets a zero inverse instead of a division by zero.
  hinv = ah != 0 ? 1 / ah : 0;
  qx = qy = 1e300;
}

// The implicit-curve trees are shared with copies and segments; only the
// tracer belongs to this edge.
Edge::~Edge() = default;

EdgeList::EdgeList() {
  thread = static_cast<int16_t>(current_thread_index(-1));
  work_points.resize(5, 5);
}

int32_t EdgeList::new_edge(int32_t joint1, int32_t joint2, const char* name) {
  KX_TRACE("Edge::new_edge");
  if (count + 1 > capacity) {
    // Slot 0 stays unused, hence one more slot than the new capacity: from 0, 33 slots hold edges
    // 1 to 32.
    Edge** fresh = new Edge*[capacity + 33]();
    for (int32_t i = 1; i <= count; ++i) fresh[i] = items[i];
    delete[] items;
    items = fresh;
    capacity += 32;
  }
  Edge* e = new Edge;
  items[++count] = e;
  e->thread = thread;
  e->number = count;
  e->flags = edge_live;
  e->shape = edge_line;
  e->joint1 = joint1;
  e->joint2 = joint2;
  e->joints = joints;
  // A new edge starts as its own base.
  e->base.push(count);
  if (name && *name) e->names.push_cstr(name);
  return count;
}

int32_t EdgeList::new_edge(int32_t joint1, int32_t joint2, const BStringVector& names) {
  const int32_t n = new_edge(joint1, joint2, static_cast<const char*>(nullptr));
  items[n]->names.assign(names);
  return n;
}

void EdgeList::release() {
  KX_TRACE_DTOR("Edge::~EdgeList");
  if (items)
    for (int32_t i = 1; i <= count; ++i) delete items[i];
  delete[] items;
  items = nullptr;
  // With the pointer and counts reset, a second release does nothing and new_edge can start again
  // from 1.
  count = capacity = 0;
}
