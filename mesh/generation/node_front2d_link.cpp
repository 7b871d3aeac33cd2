// NodeFront2d linking: the sweep that consumes the sharpest vertex of the
// front, the four ways of consuming it (pocket closure, cut-off, link to a
// nearby node or fixed point, advance), and the clearance and wall tests.
#include "geometry/domain.h"  // before the mesh headers: their node kinds hide the domain's classes

#include <algorithm>
#include <array>
#include <queue>
#include <cmath>
#include <cstdio>

#include "base/thread_context.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "drawing/drawing.h"
#include "mesh/generation/front_mesh.h"
#include "mesh/generation/node_front2d.h"
#include "mesh/model/comp_mesh.h"
#include "numerics/geometric_primitives.h"
#include "numerics/point_math.h"
#include "script/script_switches.h"

using pm::cross;
using pm::dot;
using pm::norm;
using pm::operator+;
using pm::operator-;
using pm::operator*;

namespace {

DPoint3 unit(const DPoint3& v) {
  const double l = norm(v);
  return l > 0 ? DPoint3{v.x / l, v.y / l, v.z / l} : v;
}

double dist(const DPoint3& a, const DPoint3& b) { return norm(a - b); }

// Inside the ellipse round segment e-f whose foci sit s of its length in
// from either end, the sum of focal distances below 0.999 of its length.
bool in_near_disc(const DPoint3& q, const DPoint3& e, const DPoint3& f, double s) {
  const double d = dist(e, f);
  const DPoint3 f1 = (1 - s) * f + s * e, f2 = (1 - s) * e + s * f;
  return dist(q, f1) + dist(q, f2) < 0.999 * d;
}

}  // namespace

std::atomic<bool> NodeFront2d::use_segment_index{true};

namespace {

// The box along one axis of the segment index that v falls in, clamped to
// the grid. Filing and searching take the same function: any that never
// decreases with v serves.
inline int32_t box_of(double v, double origin, double inverse, int32_t n) {
  double u = (v - origin) * inverse;
  // Written to compile without branches: NaN and below 0 go to 0.
  const double last = n - 1;
  u = u >= 0 ? u : 0;
  u = u < last ? u : last;
  return static_cast<int32_t>(u);
}

}  // namespace

void NodeFront2d::build_segment_index() {
  SegmentIndex& x = segindex;
  const FrontMesh& f = *frontmesh;
  x.on = false;
  if (!use_segment_index) return;
  double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300}, length = 0;
  int32_t cells = 0;
  for (int32_t c : live_front_cells()) {
    const DPoint2 a = mapped_point(f.pos[f.nodix(c, 1)]), b = mapped_point(f.pos[f.nodix(c, 2)]);
    for (const DPoint2& q : {a, b}) {
      lo[0] = std::min(lo[0], q.x);
      lo[1] = std::min(lo[1], q.y);
      hi[0] = std::max(hi[0], q.x);
      hi[1] = std::max(hi[1], q.y);
    }
    length += pm::norm(b - a);
    ++cells;
  }
  if (cells == 0) return;
  const double w = hi[0] - lo[0], h = hi[1] - lo[1];
  // Boxes of about eight cells: a cell that moves a little mostly stays in
  // its boxes, and a search visits few of them (boxes of three cells made
  // more box changes and box visits than they saved in cells scanned).
  double cell = std::max({8 * length / cells, w / 1024, h / 1024, 1e-300});
  x.cell = length / cells;
  x.since = 0;
  x.check = std::max<int32_t>(64, cells / 2);
  x.nx = std::max(1, std::min(1024, static_cast<int32_t>(w / cell) + 1));
  x.ny = std::max(1, std::min(1024, static_cast<int32_t>(h / cell) + 1));
  x.x0 = lo[0];
  x.y0 = lo[1];
  x.dx = w > 0 ? w / x.nx : 1;
  x.dy = h > 0 ? h / x.ny : 1;
  x.xinv = 1 / x.dx;
  x.yinv = 1 / x.dy;
  // The boxes keep their storage from sweep to sweep.
  for (size_t b : x.used)
    if (b < x.boxes.size()) x.boxes[b].clear();
  x.used.clear();
  x.boxes.resize(static_cast<size_t>(x.nx) * x.ny);
  // Only the records filed since the last build are cleared, and they are
  // kept for the cells the front has made (a small front has far fewer than
  // its storage holds, and it is built anew as it coarsens); the marks go
  // on counting, a search comparing with its own.
  std::fill(x.filed.begin(), x.filed.begin() + std::min(x.filed.size(), x.filedupto + 1),
            SegmentIndex::Filed{});
  x.filedupto = 0;
  if (x.cellmark.size() < static_cast<size_t>(f.maxcells) + 1)
    x.cellmark.resize(static_cast<size_t>(f.maxcells) + 1, 0);
  if (x.nodemark.size() < static_cast<size_t>(f.maxnodes) + 1)
    x.nodemark.resize(static_cast<size_t>(f.maxnodes) + 1, 0);
  x.on = true;
  for (int32_t n = 1; n <= f.nnodes; ++n)
    if (f.node_live(n)) file_node_cells(n);
}

void NodeFront2d::refresh_segment_index() {
  SegmentIndex& x = segindex;
  const FrontMesh& f = *frontmesh;
  x.since = 0;
  const std::vector<int32_t>& live = live_front_cells();
  // Every fourth cell tells the mean length well enough to time a rebuild.
  double length = 0;
  int32_t sampled = 0;
  for (size_t k = 0; k < live.size(); k += 4) {
    const int32_t c = live[k];
    length += pm::norm(mapped_point(f.pos[f.nodix(c, 2)]) - mapped_point(f.pos[f.nodix(c, 1)]));
    ++sampled;
  }
  x.check = std::max<int32_t>(64, static_cast<int32_t>(live.size() / 2));
  // A front whose cells have grown well past the boxes (a graded spacing
  // coarsening inward) would have its searches visit many boxes each.
  if (sampled > 0 && length / sampled > 2 * x.cell) build_segment_index();
}

void NodeFront2d::file_node_cells(int32_t node) {
  SegmentIndex& x = segindex;
  if (!x.on) return;
  const FrontMesh& f = *frontmesh;
  const LVector& cells = f.nodecells[node];
  for (int32_t k = 1; k <= cells.size(); ++k) {
    const int32_t c = cells[k];
    if (c < 1 || c > f.ncells || !f.cell_live(c)) continue;
    if (x.filed.size() <= static_cast<size_t>(c))
      x.filed.resize(std::max(static_cast<size_t>(c) + 1, x.filed.size() + x.filed.size() / 2));
    SegmentIndex::Filed& was = x.filed[c];
    x.filedupto = std::max(x.filedupto, static_cast<size_t>(c));
    const int32_t na = f.nodix(c, 1), nb = f.nodix(c, 2);
    const DPoint3 &pa = f.pos[na], &pb = f.pos[nb];
    if (was.a == na && was.b == nb && was.pa.x == pa.x && was.pa.y == pa.y && was.pa.z == pa.z &&
        was.pb.x == pb.x && was.pb.y == pb.y && was.pb.z == pb.z)
      continue;
    was.a = na;
    was.b = nb;
    was.pa = pa;
    was.pb = pb;
    const DPoint2 a = mapped_point(pa), b = mapped_point(pb);
    const SegmentIndex::BoxEntry entry{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x),
                                       std::max(a.y, b.y), c};
    const int32_t i0 = box_of(entry.x0, x.x0, x.xinv, x.nx);
    const int32_t i1 = box_of(entry.x1, x.x0, x.xinv, x.nx);
    const int32_t j0 = box_of(entry.y0, x.y0, x.yinv, x.ny);
    const int32_t j1 = box_of(entry.y1, x.y0, x.yinv, x.ny);
    // A cell is in exactly the boxes it was last filed over: it leaves
    // those it no longer reaches (the searches' answers do not depend on
    // the order within a box), and its entry in those it stays in takes
    // its new box.
    std::array<int16_t, 4>& boxes = was.boxes;
    auto entry_in = [&](std::vector<SegmentIndex::BoxEntry>& box) {
      return std::find_if(box.begin(), box.end(),
                          [c](const SegmentIndex::BoxEntry& e) { return e.cell == c; });
    };
    if (boxes[0] == i0 && boxes[1] == i1 && boxes[2] == j0 && boxes[3] == j1) {
      for (int32_t j = j0; j <= j1; ++j)
        for (int32_t i = i0; i <= i1; ++i) {
          std::vector<SegmentIndex::BoxEntry>& box =
              x.boxes[static_cast<size_t>(i) + static_cast<size_t>(x.nx) * j];
          const auto it = entry_in(box);
          if (it != box.end()) *it = entry;
        }
      continue;
    }
    const std::array<int32_t, 4> old{boxes[0], boxes[1], boxes[2], boxes[3]},
        now{i0, i1, j0, j1};
    auto in = [](const std::array<int32_t, 4>& r, int32_t i, int32_t j) {
      return r[0] >= 0 && i >= r[0] && i <= r[1] && j >= r[2] && j <= r[3];
    };
    boxes = {static_cast<int16_t>(i0), static_cast<int16_t>(i1), static_cast<int16_t>(j0),
             static_cast<int16_t>(j1)};
    if (old[0] >= 0)
      for (int32_t j = old[2]; j <= old[3]; ++j)
        for (int32_t i = old[0]; i <= old[1]; ++i) {
          std::vector<SegmentIndex::BoxEntry>& box =
              x.boxes[static_cast<size_t>(i) + static_cast<size_t>(x.nx) * j];
          const auto it = entry_in(box);
          if (it == box.end()) continue;
          if (in(now, i, j)) {
            *it = entry;
            continue;
          }
          *it = box.back();
          box.pop_back();
          // The front leaves boxes behind as it enters new ones: their
          // storage serves the new ones.
          if (box.empty()) {
            x.spare.emplace_back();
            x.spare.back().swap(box);
          }
        }
    for (int32_t j = j0; j <= j1; ++j)
      for (int32_t i = i0; i <= i1; ++i) {
        if (in(old, i, j)) continue;
        const size_t at = static_cast<size_t>(i) + static_cast<size_t>(x.nx) * j;
        std::vector<SegmentIndex::BoxEntry>& box = x.boxes[at];
        if (box.empty()) {
          x.used.push_back(at);
          if (box.capacity() == 0 && !x.spare.empty()) {
            box.swap(x.spare.back());
            x.spare.pop_back();
          }
        }
        box.push_back(entry);
      }
  }
}

const std::vector<int32_t>& NodeFront2d::live_front_cells() {
  SegmentIndex& x = segindex;
  const FrontMesh& f = *frontmesh;
  if (x.liveupto > f.ncells) forget_live_cells();
  size_t k = 0;
  for (int32_t c : x.live)
    if (f.cell_live(c)) x.live[k++] = c;
  x.live.resize(k);
  for (int32_t c = x.liveupto + 1; c <= f.ncells; ++c)
    if (f.cell_live(c)) x.live.push_back(c);
  x.liveupto = f.ncells;
  return x.live;
}

template <class Visit>
void NodeFront2d::for_cells_near(double qx0, double qy0, double qx1, double qy1, Visit&& visit) {
  SegmentIndex& x = segindex;
  const FrontMesh& f = *frontmesh;
  if (static_cast<size_t>(f.maxcells) + 1 > x.cellmark.size()) x.cellmark.resize(static_cast<size_t>(f.maxcells) + 1, 0);
  if (++x.mark == 0) {
    std::fill(x.cellmark.begin(), x.cellmark.end(), 0);
    std::fill(x.nodemark.begin(), x.nodemark.end(), 0);
    x.mark = 1;
  }
  const int32_t i0 = box_of(qx0, x.x0, x.xinv, x.nx);
  const int32_t i1 = box_of(qx1, x.x0, x.xinv, x.nx);
  const int32_t j0 = box_of(qy0, x.y0, x.yinv, x.ny);
  const int32_t j1 = box_of(qy1, x.y0, x.yinv, x.ny);
  for (int32_t j = j0; j <= j1; ++j)
    for (int32_t i = i0; i <= i1; ++i)
      for (const SegmentIndex::BoxEntry& e :
           x.boxes[static_cast<size_t>(i) + static_cast<size_t>(x.nx) * j]) {
        // A cell whose mapped box misses the search's has no point in it.
        if (e.x0 > qx1 || e.x1 < qx0 || e.y0 > qy1 || e.y1 < qy0) continue;
        const int32_t c = e.cell;
        if (c > f.ncells || x.cellmark[c] == x.mark || !f.cell_live(c)) continue;
        x.cellmark[c] = x.mark;
        visit(c);
      }
}

namespace {

// A type of its own, not a function pointer, so that the heap's steps
// compare inline.
struct Below {
  bool operator()(const NodeFront2d::VertexEntry& a, const NodeFront2d::VertexEntry& b) const {
    return a.cosine < b.cosine || (a.cosine == b.cosine && a.node > b.node);
  }
};
constexpr Below below{};

}  // namespace

void NodeFront2d::file_vertex(int32_t P) {
  if (!segindex.on) return;
  if (vertexversion.size() <= static_cast<size_t>(P))
    vertexversion.resize(static_cast<size_t>(std::max(P, frontmesh->maxnodes)) + 1, 0);
  const uint32_t v = ++vertexversion[P];
  if (linkable[P] && vcosine[P] > -2) {
    vertexheap.push_back({vcosine[P], P, v});
    std::push_heap(vertexheap.begin(), vertexheap.end(), below);
  }
  // An entry that no longer stands never stands again (a version only
  // grows, a node once dead stays dead and is made linkable only with new
  // data): once such entries could fill most of the heap, only the standing
  // ones are kept, so that its steps stay within a heap of the front's size.
  const FrontMesh& f = *frontmesh;
  if (vertexheap.size() > 2 * static_cast<size_t>(f.nnodes) + 64) {
    const auto gone = [&](const VertexEntry& e) {
      const int32_t n = e.node;
      return !(n <= f.nnodes && f.node_live(n) && linkable[n] && e.version == vertexversion[n]);
    };
    vertexheap.erase(std::remove_if(vertexheap.begin(), vertexheap.end(), gone), vertexheap.end());
    std::make_heap(vertexheap.begin(), vertexheap.end(), below);
  }
}

int32_t NodeFront2d::tri(int32_t a, int32_t b, int32_t c) {
  const DPoint2 pa = mapped_point(compmesh->pos[a]), pb = mapped_point(compmesh->pos[b]),
                pc = mapped_point(compmesh->pos[c]);
  mappedarea += 0.5 * pm::cross(pb - pa, pc - pa);
  return compmesh->make_triangle(a, b, c, region);
}

double NodeFront2d::front_area() const {
  const FrontMesh& f = *frontmesh;
  double sum = 0;
  for (int32_t c = 1; c <= f.ncells; ++c) {
    if (!f.cell_live(c)) continue;
    const DPoint2 a = mapped_point(f.pos[f.nodix(c, 1)]), b = mapped_point(f.pos[f.nodix(c, 2)]);
    sum += 0.5 * (b.y - a.y) * (b.x + a.x);
  }
  return sum;
}

int32_t NodeFront2d::linkup() {
  KX_TRACE_THREAD("NodeFront2d::linkup", thread_slot);
  node_resize();
  int32_t total = 0;
  struct IndexOff {
    SegmentIndex& index;
    ~IndexOff() { index.on = false; }
  } off{segindex};
  forget_live_cells();
  for (;;) {
    build_segment_index();
    vertexheap.clear();
    // The heap starts empty, so the versions need not start again from 0.
    if (vertexversion.size() < static_cast<size_t>(frontmesh->maxnodes) + 1)
      vertexversion.resize(static_cast<size_t>(frontmesh->maxnodes) + 1, 0);
    for (int32_t n = 1; n <= frontmesh->nnodes; ++n) vertex_data(n);
    int32_t i = 0, live = 0;
    double best = -2;
    int32_t P;
    while ((P = pick_vertex(best, live)) >= 1) {
      linkable[P] = 0;
      if (easy_links(P) || link_vertex(P) || close_link(P, 1.42) || advance2d(P, -0.999)) {
        if (display_level > 1)
          if (FDrawing* d = status_drawing()) d->merge_redraw();
        ++i;
        if (reporting) show_progress();
        if (++segindex.since >= segindex.check) refresh_segment_index();
        // A front that encloses its region fills it with triangles of its
        // own area; one that grows past twice that area runs outward (a
        // boundary running the wrong way round) and would never close.
        if (mappedarea > 2 * std::max(enclosedarea, 0.0) + 1e-12 * std::fabs(enclosedarea)) {
          runaway = true;
          return total + i;
        }
      }
      if (compmesh->overfull_node > 0) {
        const DPoint3 q = compmesh->pos[compmesh->overfull_node];
        if (FDrawing* d = status_drawing()) show_mesh(*d, &q, 0);
        char text[200];
        std::snprintf(text, sizeof text,
                      "Recursive Gridding at (%g,%g)\nThe gridder seems to be overlaying\n"
                      "multiple cells on the same area.",
                      q.x, q.y);
        compmesh->overfull_node = 0;
        report(text);
      }
      if (i % 256 == 0) frontmesh->test_interrupt();
    }
    if (ScriptSwitches::frontcompress.load() && live < frontmesh->nnodes / 2) {
      frontmesh->front_compress2();
      forget_live_cells();
      node_resize();
    }
    total += i;
    if (i == 0) break;
  }
  return total;
}

int32_t NodeFront2d::pick_vertex(double& best, int32_t& live) {
  KX_TRACE_THREAD("NodeFront2d::pick_vertex", thread_slot);
  const FrontMesh& f = *frontmesh;
  best = -2;
  live = 0;
  int32_t chosen = 0;
  if (segindex.on) {
    // The live count is the caller's only when the sweep ends.
    while (!vertexheap.empty()) {
      const VertexEntry& top = vertexheap.front();
      const int32_t n = top.node;
      if (n <= f.nnodes && f.node_live(n) && linkable[n] && top.version == vertexversion[n]) {
        best = top.cosine;
        chosen = n;
        break;
      }
      std::pop_heap(vertexheap.begin(), vertexheap.end(), below);
      vertexheap.pop_back();
    }
    if (chosen == 0)
      for (int32_t n = 1; n <= f.nnodes; ++n) live += f.node_live(n) ? 1 : 0;
    return chosen;
  }
  for (int32_t n = 1; n <= f.nnodes; ++n) {
    if (!f.node_live(n)) continue;
    ++live;
    if (linkable[n] && vcosine[n] > best) {
      best = vcosine[n];
      chosen = n;
    }
  }
  return chosen;
}

int NodeFront2d::easy_links(int32_t P) {
  KX_TRACE_THREAD("NodeFront2d::easy_links", thread_slot);
  FrontMesh& f = *frontmesh;
  const LVector& par = f.parent;
  int32_t E, F, w, v;
  around(P, E, F, w, v);
  if (w == 0) return 0;
  const int32_t N = f.nabor(w, 2), O = f.nabor(v, 1);
  const int32_t EE = f.nodix(N, 1), FF = f.nodix(O, 2);
  // A triangle left.
  if (F == EE || FF == E) {
    tri(par[P], par[F], par[E]);
    f.remove(v);
    f.null_check(E, F);
    return 1;
  }
  // The quadrilateral P, F, Q, E as two triangles on its shorter diagonal
  // (E-F on a tie).
  auto split_quad = [&](int32_t Q) {
    if (dist(f.pos[E], f.pos[F]) <= dist(f.pos[P], f.pos[Q])) {
      tri(par[P], par[F], par[E]);
      tri(par[E], par[F], par[Q]);
    } else {
      tri(par[P], par[F], par[Q]);
      tri(par[P], par[Q], par[E]);
    }
  };
  // A quadrilateral left.
  if (EE == FF) {
    split_quad(EE);
    f.remove(w);
    f.remove(v);
    f.null_check(E, F);
    return 1;
  }
  const bool three_d = owner && owner->dimensions == 3;
  // The front returns towards E past F. Where it runs on (the two legs at
  // an obtuse angle, as mostly) the cosine cannot pass 0.9.
  const DPoint3 on1 = f.pos[FF] - f.pos[F], back1 = f.pos[E] - f.pos[P];
  const double cos1 = dot(on1, back1) > 0 ? dot(unit(on1), unit(back1)) : -1;
  if (cos1 > 0.9 && dist(f.pos[E], f.pos[FF]) < 1.1 * (vscale[E] + vscale[FF]) / 2 &&
      (three_d || dist(f.pos[P], f.pos[EE]) > dist(f.pos[P], f.pos[FF])) &&
      validate(f.pos[E], f.pos[FF], w, v, N, O)) {
    split_quad(FF);
    f.nodix(O, 1) = E;
    f.nabor(O, 2) = N;
    f.nabor(N, 1) = O;
    f.patch_nodecell(E, w, O);
    for (int32_t x : {P, F}) f.nodeflags[x] &= static_cast<uint8_t>(~NODE_LIVE);
    for (int32_t c : {w, v}) f.cellflags[c] &= static_cast<uint16_t>(~CELL_LIVE);
    f.null_check(E, FF);
    vertex_data(E);
    vertex_data(FF);
    return 1;
  }
  // The front returns towards F past E.
  const DPoint3 on2 = f.pos[EE] - f.pos[E], back2 = f.pos[F] - f.pos[P];
  const double cos2 = dot(on2, back2) > 0 ? dot(unit(on2), unit(back2)) : -1;
  if (cos2 > 0.9 && dist(f.pos[F], f.pos[EE]) < 1.1 * (vscale[F] + vscale[EE]) / 2 &&
      (three_d || dist(f.pos[P], f.pos[FF]) > dist(f.pos[P], f.pos[EE])) &&
      validate(f.pos[F], f.pos[EE], w, v, N, O)) {
    split_quad(EE);
    f.nodix(N, 2) = F;
    f.nabor(O, 2) = N;
    f.nabor(N, 1) = O;
    f.patch_nodecell(F, v, N);
    for (int32_t x : {P, E}) f.nodeflags[x] &= static_cast<uint8_t>(~NODE_LIVE);
    for (int32_t c : {w, v}) f.cellflags[c] &= static_cast<uint16_t>(~CELL_LIVE);
    f.null_check(EE, F);
    vertex_data(F);
    vertex_data(EE);
    return 1;
  }
  return 0;
}

int NodeFront2d::link_vertex(int32_t P) {
  KX_TRACE_THREAD("NodeFront2d::link_vertex", thread_slot);
  FrontMesh& f = *frontmesh;
  int32_t E, F, w, v;
  around(P, E, F, w, v);
  if (w == 0) return 0;
  int n = 1;
  for (int32_t c = v; c != w && n < 5; ++n) c = f.nabor(c, 1);
  DPoint3 t = f.pos[F] - f.pos[E];
  if (norm(t) > 0) t = unit(t);
  const double ef = dist(f.pos[E], f.pos[F]);
  const bool square = vcosine[P] > -0.0001;
  // A short pocket needs no spacing; otherwise the spacing is only compared
  // with the gap, so its integration may stop once it is sure to end past
  // it or short of it.
  bool near = n <= 4;
  if (!near) {
    DPoint3 end;
    const double limit = square ? ef / 1.42 : ef;
    const double L = integrate_scale(vscale[P], f.pos[E], t, end, limit * (1 + 1e-9),
                                     limit * (1 - 1e-9));
    near = (square && ef < 1.42 * L) || ef < L;
  }
  if (!near || !validate(f.pos[F], f.pos[E], w, v)) return 0;
  tri(f.parent[P], f.parent[F], f.parent[E]);
  f.remove(v);
  f.null_check(E, F);
  vertex_data(E);
  vertex_data(F);
  return 1;
}

int32_t NodeFront2d::close_node(const DPoint3& p, const DPoint3& fpos, const DPoint3& epos,
                                int32_t P, int32_t E, int32_t F) {
  KX_TRACE_THREAD("NodeFront2d::close_node", thread_slot);
  const FrontMesh& f = *frontmesh;
  const double d = dist(fpos, epos);
  const double s = 0.5 - std::sqrt(0.25001 - 0.25);
  const DPoint2 mp = mapped_point(p), mf = mapped_point(fpos), me = mapped_point(epos);
  const double area = triangle_area2(mp, mf, me);
  auto in_pocket = [&](const DPoint3& q) {
    if (in_near_disc(q, epos, fpos, s)) return true;
    if (area == 0) return false;
    const DPoint2 mq = mapped_point(q);
    const double b1 = triangle_area2(mq, mf, me) / area, b2 = triangle_area2(mp, mq, me) / area,
                 b3 = triangle_area2(mp, mf, mq) / area;
    return std::min({b1, b2, b3}) > 0;
  };
  double best = 3 * d;
  int32_t answer = 0;
  const int32_t pp = f.parent[P], pe = f.parent[E], pf = f.parent[F];
  // With the index: the live nodes of the cells near P, in number order,
  // as the full scan meets them.
  std::vector<int32_t>& near = nearnodes;
  near.clear();
  if (segindex.on) {
    // The pocket lies in the mapped box of P, E and F (the triangle) and
    // the square of half-width d / 2 round the mapped midpoint of E-F (the
    // near-disc, which is inside that distance of the midpoint in space).
    const DPoint2 mid = mapped_point(0.5 * (epos + fpos));
    const double half = 0.5 * d * (1 + 1e-9);
    double bx0 = std::min({mp.x, mf.x, me.x, mid.x - half});
    double by0 = std::min({mp.y, mf.y, me.y, mid.y - half});
    double bx1 = std::max({mp.x, mf.x, me.x, mid.x + half});
    double by1 = std::max({mp.y, mf.y, me.y, mid.y + half});
    const double pad = 1e-9 * (bx1 - bx0 + by1 - by0);
    bx0 -= pad;
    by0 -= pad;
    bx1 += pad;
    by1 += pad;
    if (segindex.nodemark.size() <= static_cast<size_t>(std::max(f.maxnodes, f.nnodes)))
      segindex.nodemark.resize(static_cast<size_t>(std::max(f.maxnodes, f.nnodes)) + 1, 0);
    for_cells_near(bx0, by0, bx1, by1, [&](int32_t c) {
      for (int k = 1; k <= 2; ++k) {
        const int32_t n = f.nodix(c, k);
        // P, E and F share their parents with the pocket's corners: the
        // scan below passes over them.
        if (n == P || n == E || n == F || segindex.nodemark[n] == segindex.mark) continue;
        segindex.nodemark[n] = segindex.mark;
        // A node outside the box is outside the pocket: the boxes of the
        // index reach past the search's.
        const DPoint2 mn = mapped_point(f.pos[n]);
        if (mn.x < bx0 || mn.x > bx1 || mn.y < by0 || mn.y > by1) continue;
        near.push_back(n);
      }
    });
    std::sort(near.begin(), near.end());
  }
  const int32_t scan_count = segindex.on ? static_cast<int32_t>(near.size()) : f.nnodes;
  for (int32_t jj = 1; jj <= scan_count; ++jj) {
    const int32_t j = segindex.on ? near[jj - 1] : jj;
    if (!f.node_live(j)) continue;
    const int32_t pj = f.parent[j];
    if (pj == pp || pj == pe || pj == pf) continue;
    const DPoint3& q = f.pos[j];
    if (std::fabs(q.x - p.x) >= best || std::fabs(q.y - p.y) >= best ||
        std::fabs(q.z - p.z) >= best)
      continue;
    const double r = dist(q, p);
    if (r >= best) continue;
    if (in_pocket(f.pos[j])) {
      answer = j;
      best = r;
    }
  }
  if (domain) {
    const LVector& fixed = domain->feature_joints;
    for (int32_t i = 1; i <= fixed.size(); ++i) {
      const int32_t K = fixed[i];
      if (K < 1 || K > compmesh->nnodes) continue;
      const double r = dist(compmesh->pos[K], p);
      if (r < best && in_pocket(compmesh->pos[K])) {
        answer = -K;
        best = r;
      }
    }
  }
  return answer;
}

// Q and R are the two sides' copies of a node on a line inside the region.
// P now stands where Q stood: the pairing goes with whichever of the two
// shares R's chain, else a free end of the line whose neighbours are P and
// R would be taken for an empty spike and cut off.
void NodeFront2d::pass_image(int32_t P, int32_t Q, int32_t R, int32_t QQ) {
  FrontMesh& f = *frontmesh;
  auto chain_holds = [&](int32_t from, int32_t node) {
    int32_t in, c;
    f.node_segments(from, in, c);
    for (int32_t steps = 0; c > 0 && steps <= f.ncells; ++steps) {
      if (f.nodix(c, 2) == node) return true;
      if (f.nodix(c, 2) == from) return false;
      c = f.nabor(c, 1);
    }
    return false;
  };
  bool to_p = chain_holds(P, R);
  if (to_p && chain_holds(Q, R)) {
    // One chain holds all three: P took Q's incoming side, so R pairs with
    // P when it lies next to that side's wall end QQ.
    int32_t in, out;
    f.node_segments(QQ, in, out);
    to_p = in > 0 && f.nodix(in, 1) == R;
  }
  if (to_p) {
    f.set_nodeimage(P, R);
    f.nodeimage[Q] = 0;
  } else if (P <= f.nodeimage.size()) {
    f.nodeimage[P] = 0;
  }
}

int NodeFront2d::close_link(int32_t P, double c) {
  KX_TRACE_THREAD("NodeFront2d::close_link", thread_slot);
  FrontMesh& f = *frontmesh;
  int32_t E, F, w, v;
  around(P, E, F, w, v);
  if (w == 0) return 0;
  const int32_t k = close_node(f.pos[P], f.pos[F], f.pos[E], P, E, F);
  if (k == 0) return 0;
  if (k < 0) {
    const int32_t K = -k;
    if (dist(compmesh->pos[K], f.pos[P]) >= c * (f.nodescale[P] + compmesh->nodescale[K]) / 2)
      return 0;
    tri(f.parent[P], f.parent[F], K);
    tri(f.parent[P], K, f.parent[E]);
    f.parent[P] = K;
    f.pos[P] = compmesh->pos[K];
    f.nodescale[P] = compmesh->nodescale[K];
    f.null_check(E, P, F);
    domain->feature_joints.remove_value(K);
    vertex_data(P);
    vertex_data(E);
    vertex_data(F);
    return 1;
  }
  const int32_t Q = k;
  DPoint3 u = f.pos[Q] - f.pos[P];
  if (norm(u) > 0) u = unit(u);
  DPoint3 end;
  // L only decides the two rejections below: past both of their limits it
  // need not be known.
  const double enough = std::max(std::fabs(dist(f.pos[Q], f.pos[E]) - dist(f.pos[Q], f.pos[F])) / c,
                                 dist(f.pos[Q], f.pos[P]) / (2 * c)) *
                        (1 + 1e-9);
  const double L = std::min(integrate_scale(f.nodescale[P], f.pos[P], u, end, enough),
                            integrate_scale(f.nodescale[Q], f.pos[Q], -1.0 * u, end, enough));
  if (std::fabs(dist(f.pos[Q], f.pos[E]) - dist(f.pos[Q], f.pos[F])) >= c * L ||
      dist(f.pos[Q], f.pos[P]) >= 2 * c * L)
    return 0;
  const DPoint3& n = vnorm[P];
  if (dot(cross(f.pos[Q] - f.pos[P], f.pos[E] - f.pos[P]), n) <=
          0.0866 * f.nodescale[P] * f.nodescale[E] ||
      dot(cross(f.pos[F] - f.pos[P], f.pos[Q] - f.pos[P]), n) <=
          0.0866 * f.nodescale[P] * f.nodescale[F])
    return 0;
  int32_t Qin, Qout;
  f.node_segments(Q, Qin, Qout);
  if (Qin == 0) return 0;
  const DPoint3 ends[4] = {f.pos[F], f.pos[Q], f.pos[Q], f.pos[E]};
  if (!validate_each(ends, 2, w, v, Qin, Qout)) return 0;
  const int32_t K = f.parent[Q];
  const int32_t QQ = f.nodix(Qin, 1), QN = f.nodix(Qout, 2);
  tri(f.parent[P], f.parent[F], K);
  tri(f.parent[P], K, f.parent[E]);
  f.parent[P] = K;
  f.pos[P] = f.pos[Q];
  const int32_t R = f.is_nodeimage(Q, f.nodeimage.size() >= Q ? f.nodeimage[Q] : 0)
                        ? f.nodeimage[Q]
                        : 0;
  if (f.imaged && f.nodeimage.size() >= std::max(P, Q)) f.nodeimage[P] = f.nodeimage[Q];
  f.nodescale[P] = compmesh->nodescale[K];
  // The front splits into two chains that share the computational node K.
  f.nodix(Qin, 2) = P;
  f.nodix(w, 2) = Q;
  f.nabor(w, 1) = Qout;
  f.nabor(v, 2) = Qin;
  f.nabor(Qin, 1) = v;
  f.nabor(Qout, 2) = w;
  f.patch_nodecell(P, w, Qin);
  f.patch_nodecell(Q, Qin, w);
  if (R != 0) pass_image(P, Q, R, QQ);
  f.null_check(E, P, F, Q, QQ, QN);
  for (int32_t x : {P, E, F, Q, QQ, QN}) vertex_data(x);
  return 1;
}

int NodeFront2d::advance2d(int32_t P, double limit) {
  KX_TRACE_THREAD("NodeFront2d::advance2d", thread_slot);
  FrontMesh& f = *frontmesh;
  int32_t E, F, w, v;
  around(P, E, F, w, v);
  if (w == 0) return 0;
  const double h = vscale[P];
  const DPoint3 p = f.pos[P], d = protodir[P];
  if (vcosine[P] < -1) return 0;
  const bool single = vcosine[P] > -0.5 || dist(f.pos[E], f.pos[F]) < 2.4 * h;
  double L = h;
  if (single) {
    DPoint3 C;
    L = integrate_scale(h, p, d, C);
    const DPoint3 ends[6] = {f.pos[F], C, C, p, C, f.pos[E]};
    // Only whether the wall lies past 1.2 L matters: the search stops a
    // little past it (a crossing there, or one that rounding kept out of
    // its reach, is past 1.2 L either way).
    const double wall = 1.2 * L;
    if (validate_each(ends, 3, w, v) && hit_wall(P, d, 0, wall * (1 + 1e-9)) > wall) {
      const int32_t K = compmesh->new_node(C, region);
      compmesh->nodescale[K] = L;
      tri(f.parent[P], f.parent[F], K);
      tri(f.parent[P], K, f.parent[E]);
      f.parent[P] = K;
      f.pos[P] = C;
      f.nodescale[P] = L;
      if (f.imaged && f.nodeimage.size() >= P) f.nodeimage[P] = 0;
      f.null_check(E, P, F);
      vertex_data(P);
      vertex_data(E);
      vertex_data(F);
      return 1;
    }
  }
  if (!(vcosine[P] > limit)) return 0;
  DPoint3 uE = f.pos[E] - p, uF = f.pos[F] - p;
  if (norm(uE) > 0) uE = unit(uE);
  if (norm(uF) > 0) uF = unit(uF);
  const DPoint3 d1 = unit(2.0 * d + uE), d2 = unit(2.0 * d + uF);
  const double hs = single ? L : h;
  const double pe = dist(p, f.pos[E]), pf = dist(p, f.pos[F]);
  DPoint3 end;
  // Each distance is capped, so its integration may stop past the cap.
  const double cap1 = (2 * pe + pf) / 2, cap2 = (2 * pf + pe) / 2;
  const double L1 = std::min(integrate_scale(hs, p, d1, end, cap1), cap1);
  DPoint3 C1 = p + L1 * d1;
  move_to_surface(C1, L1);
  const double L2 = std::min(integrate_scale(hs, p, d2, end, cap2), cap2);
  DPoint3 C2 = p + L2 * d2;
  move_to_surface(C2, L2);
  const DPoint3 ends[6] = {f.pos[F], C2, C2, C1, C1, f.pos[E]};
  if (!validate_each(ends, 3, w, v)) return 0;
  const int32_t K1 = compmesh->new_node(C1, region);
  compmesh->nodescale[K1] = L1;
  const int32_t R = new_frontnode(C2, L2);
  const int32_t c = f.new_cell(0);
  f.nodix(c, 1) = P;
  f.nodix(c, 2) = R;
  f.nabor(w, 1) = c;
  f.nabor(v, 2) = c;
  f.nabor(c, 2) = w;
  f.nabor(c, 1) = v;
  f.patch_nodecell(P, v, c);
  f.new_nodecells(R, {c, v});
  f.nodix(v, 1) = R;
  f.nodescale[R] = L2;
  const int32_t K2 = compmesh->new_node(C2, region);
  compmesh->nodescale[K2] = L2;
  const int32_t pp = f.parent[P];
  tri(pp, f.parent[F], K2);
  tri(pp, K2, K1);
  tri(pp, K1, f.parent[E]);
  f.parent[P] = K1;
  f.parent[R] = K2;
  f.pos[P] = C1;
  f.nodescale[P] = L1;
  f.null_check(E, P, F, R);
  for (int32_t x : {P, E, F, R}) vertex_data(x);
  return 1;
}

namespace {

// The clearance test of one segment a-b: a front cell fails it when it
// comes inside the ellipse round a-b whose foci sit s of its length in from
// either end.
struct Clearance {
  DPoint3 a, b, f1, f2, mid;
  double d, reach;
  // The ellipse (a spheroid in space) lies between the planes normal to
  // a-b at its half-length from mid: a cell wholly beyond one of them
  // cannot fail. The limit carries a margin far above rounding, at the
  // segment's length and at the coordinates' size.
  DPoint3 u{0, 0, 0};
  double ulimit = HUGE_VAL;
  Clearance(const DPoint3& a_, const DPoint3& b_, double clearance) : a(a_), b(b_) {
    d = dist(a, b);
    const double hh = clearance / 2;
    const double s = 0.5 - std::sqrt(0.25001 - hh * hh);
    f1 = (1 - s) * a + s * b;
    f2 = s * a + (1 - s) * b;
    // The ellipse lies in the box of half-width d / 2 round the midpoint: a
    // cell whose box misses it cannot fail, whatever its nearest point.
    mid = 0.5 * (a + b);
    reach = 0.5 * d;
    if (d > 0 && std::isfinite(d)) {
      u = (1 / d) * (b - a);
      ulimit = 0.4995 * d * (1 + 1e-6) + 1e-9 * d +
               1e-13 * (std::fabs(mid.x) + std::fabs(mid.y) + std::fabs(mid.z));
    }
  }
  bool fails(const DPoint3& c1, const DPoint3& c2) const {
    if (std::min(c1.x, c2.x) > mid.x + reach || std::max(c1.x, c2.x) < mid.x - reach ||
        std::min(c1.y, c2.y) > mid.y + reach || std::max(c1.y, c2.y) < mid.y - reach ||
        std::min(c1.z, c2.z) > mid.z + reach || std::max(c1.z, c2.z) < mid.z - reach)
      return false;
    const double u1 = dot(c1 - mid, u), u2 = dot(c2 - mid, u);
    if ((u1 > ulimit && u2 > ulimit) || (u1 < -ulimit && u2 < -ulimit)) return false;
    DPoint3 pa, q;
    const double r = segment_segment_closest3(pa, a, b, q, c1, c2);
    return r < d && dist(q, f1) + dist(q, f2) < 0.999 * d;
  }
};

}  // namespace

bool NodeFront2d::validate(const DPoint3& a, const DPoint3& b, int32_t x1, int32_t x2, int32_t x3,
                           int32_t x4) {
  KX_TRACE_THREAD("NodeFront2d::validate", thread_slot);
  const DPoint3 ends[2] = {a, b};
  return validate_each(ends, 1, x1, x2, x3, x4);
}

bool NodeFront2d::validate_each(const DPoint3* ends, int count, int32_t x1, int32_t x2, int32_t x3,
                                int32_t x4) {
  const FrontMesh& f = *frontmesh;
  constexpr int kMost = 3;
  if (count < 1) return true;
  if (count > kMost) {
    for (int i = 0; i < count; i += kMost)
      if (!validate_each(ends + 2 * i, std::min(kMost, count - i), x1, x2, x3, x4)) return false;
    return true;
  }
  // Unused entries repeat the first segment (a constant array of three
  // costs less than building them one by one).
  const Clearance one[kMost] = {
      Clearance(ends[0], ends[1], clearance),
      count > 1 ? Clearance(ends[2], ends[3], clearance) : Clearance(ends[0], ends[1], clearance),
      count > 2 ? Clearance(ends[4], ends[5], clearance) : Clearance(ends[0], ends[1], clearance)};
  auto fails = [&](int32_t c) {
    if (c == x1 || c == x2 || c == x3 || c == x4) return false;
    const DPoint3& c1 = f.pos[f.nodix(c, 1)];
    const DPoint3& c2 = f.pos[f.nodix(c, 2)];
    for (int i = 0; i < count; ++i)
      if (one[i].fails(c1, c2)) return true;
    return false;
  };
  if (segindex.on) {
    // Each ellipse lies within reach of its midpoint (its half-length is
    // 0.999 of it), and the mapping's axes are no longer than 1: its image
    // lies in the square of half-width reach. One search of the box round
    // the squares serves every segment.
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1b = -HUGE_VAL, y1b = -HUGE_VAL;
    for (int i = 0; i < count; ++i) {
      const DPoint2 m2 = mapped_point(one[i].mid);
      const double r2 = one[i].reach * (1 + 1e-9);
      x0 = std::min(x0, m2.x - r2);
      y0 = std::min(y0, m2.y - r2);
      x1b = std::max(x1b, m2.x + r2);
      y1b = std::max(y1b, m2.y + r2);
    }
    bool failed = false;
    for_cells_near(x0, y0, x1b, y1b, [&](int32_t c) {
      if (!failed && fails(c)) failed = true;
    });
    return !failed;
  }
  for (int32_t c = 1; c <= f.ncells; ++c)
    if (f.cell_live(c) && fails(c)) return false;
  return true;
}

double NodeFront2d::hit_wall(int32_t P, const DPoint3& d, int32_t X, double x) {
  KX_TRACE_THREAD("NodeFront2d::hit_wall", thread_slot);
  const FrontMesh& f = *frontmesh;
  const DPoint2 e = mapped_point(f.pos[P]);
  DPoint2 delta = mapped_point(d);
  const double dl = pm::norm(delta);
  if (dl == 0) return x;
  delta = (1 / dl) * delta;
  const DPoint3 back = unit(delta.x * map_xaxis + delta.y * map_yaxis);
  const double A = dot(back, d);
  if (A == 0) return x;
  const int32_t pp = f.parent[P], px = X > 0 ? f.parent[X] : -1;
  auto cross_cell = [&](int32_t c) {
    const int32_t a = f.nodix(c, 1), b = f.nodix(c, 2);
    const int32_t pa = f.parent[a], pb = f.parent[b];
    if (pa == pp || pb == pp || pa == px || pb == px) return;
    const DPoint2 a2 = mapped_point(f.pos[a]), b2 = mapped_point(f.pos[b]);
    // A crossing farther than x (in mapped length x A) cannot lower it.
    const double reach = x * std::fabs(A);
    if (std::min(a2.x, b2.x) > e.x + reach || std::max(a2.x, b2.x) < e.x - reach ||
        std::min(a2.y, b2.y) > e.y + reach || std::max(a2.y, b2.y) < e.y - reach)
      return;
    const double N = pm::cross(b2 - a2, delta);
    if (N == 0) return;
    const double tau = pm::cross(e - a2, delta) / N;
    if (tau > 0 && tau < 1) {
      const DPoint2 y = a2 + tau * (b2 - a2);
      if (pm::dot(delta, y - e) > 0) x = std::min(x, pm::norm(y - e) / A);
    }
  };
  if (segindex.on) {
    // A crossing that lowers x lies on the ray within its mapped length,
    // and the cell through it is filed in the box there: the boxes over the
    // ray's extent hold every such cell (the ray's part past the grid in
    // its edge boxes, as the filing clamps into them). The linking asks
    // for about a cell's reach, so one search of that box serves.
    const SegmentIndex& g = segindex;
    const double T = x * std::fabs(A) * (1 + 1e-12);
    const double pad = 1e-9 * (g.dx + g.dy);
    const double far_x = e.x + T * delta.x, far_y = e.y + T * delta.y;
    for_cells_near(std::min(e.x, far_x) - pad, std::min(e.y, far_y) - pad,
                   std::max(e.x, far_x) + pad, std::max(e.y, far_y) + pad, cross_cell);
    return x;
  }
  for (int32_t c = 1; c <= f.ncells; ++c)
    if (f.cell_live(c)) cross_cell(c);
  return x;
}
