// NodeFront2d growth and region meshing: the front of each include region
// assembled from its edge rows, the pairing of front cells at every node,
// the growth of one region, and the driver over all regions with the
// fixed points and the final link checks.
#include "geometry/domain.h"  // before the mesh headers: their node kinds hide the domain's classes

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "drawing/drawing.h"
#include "expr/tree_vector.h"
#include "mesh/generation/front_mesh.h"
#include "mesh/generation/node_front2d.h"
#include "mesh/model/comp_mesh.h"
#include "numerics/point_math.h"
#include "solvers/bary_coords.h"

using pm::cross;
using pm::norm;
using pm::operator+;
using pm::operator-;
using pm::operator*;

namespace {

// Indices count from 1. An absent vector or an index out of range gives null, which later code
// reads as a region without that function.
const Tree* tree_of(const TreeVector* v, int32_t k) {
  return v && k >= 1 && k <= v->size() ? (*v)[k] : nullptr;
}

}  // namespace

void NodeFront2d::report(const char* message) { compmesh->pause_quit(message, 0); }

// Adds the directed front cell from mesh node a to mesh node b. Rows that share a mesh node also
// share its front node, because front_node_at returns the one already there; nearcells gathers the
// cells that meet at each front node for bifurcate to pair.
void NodeFront2d::activate(int32_t a, int32_t b, int32_t tag, double tolerance) {
  KX_TRACE_THREAD("NodeFront2d::activate", thread_slot);
  FrontMesh& f = *frontmesh;
  const int32_t A = front_node_at(compmesh->pos[a], tolerance);
  const int32_t B = front_node_at(compmesh->pos[b], tolerance);
  const int32_t old = nearcells.size();
  if (old < f.nnodes) {
    nearcells.name = "nearcells";
    nearcells.Resize(f.nnodes, std::max(f.maxnodes, f.nnodes));
    // The added lists are emptied by hand, since bifurcate goes by their length.
    for (int32_t i = old + 1; i <= f.nnodes; ++i) nearcells[i].len = 0;
  }
  f.nodescale[A] = compmesh->nodescale[a];
  f.nodescale[B] = compmesh->nodescale[b];
  node_resize();
  f.parent.name = "mf.parent";
  // The parent leads from a front node back to its mesh node. Copies made by bifurcate keep the
  // same parent, which is how two copies of one point are recognised.
  f.parent[A] = a;
  f.parent[B] = b;
  const int32_t c = f.new_cell(tag);
  f.nodix(c, 1) = A;
  f.nodix(c, 2) = B;
  nearcells[A].push_unique(c);
  nearcells[B].push_unique(c);
}

namespace {

// Negative indices wrap in the cast and the products wrap too, both well defined for unsigned
// numbers.
uint64_t cell_key(int64_t i, int64_t j, int64_t k) {
  // Cells that share a key only add candidates to the exact test.
  return static_cast<uint64_t>(i) * 0x9E3779B97F4A7C15ull ^
         static_cast<uint64_t>(j) * 0xC2B2AE3D27D4EB4Full ^ static_cast<uint64_t>(k) * 0x165667B19E3779F9ull;
}

// The first slot to probe for a key: its high bits after one more mixing,
// since the low bits of the key follow only the low bits of the cell.
size_t key_slot(uint64_t key, size_t mask) {
  // The mask is the table size less one and works as a remainder only because the size is a power
  // of two.
  return static_cast<size_t>((key * 0xD6E8FEB86659FD93ull) >> 32) & mask;
}

// Open addressing by key, with a chain of nodes under each key. A head of 0 means a free slot,
// which works because nodes count from 1. The probe ends only if a free slot exists, so the table
// must be large enough before this is called.
void file_node_key(NodeFront2d::NodeHash& h, int32_t n) {
  const size_t mask = h.heads.size() - 1;
  const uint64_t key = h.keys[n];
  size_t s = key_slot(key, mask);
  while (h.heads[s] != 0 && h.slotkeys[s] != key) s = (s + 1) & mask;
  h.slotkeys[s] = key;
  h.next[n] = h.heads[s];
  h.heads[s] = n;
}

}  // namespace

// Returns the lowest-numbered front node within the tolerance of p in each coordinate, or a new
// node. The table only speeds up the search; when it is off, or the tolerance or the point does
// not suit it, make_node takes over.
int32_t NodeFront2d::front_node_at(const DPoint3& p, double tolerance) {
  FrontMesh& f = *frontmesh;
  NodeHash& h = nodehash;
  const double c = tolerance;
  const double big = 1e15;
  auto cell_of = [&](double v, int64_t& i) {
    // Rounding down keeps the cells equally wide across zero: with c = 0.5, v = -0.2 falls in cell
    // -1 and v = 0.2 in cell 0, where truncation would put both in cell 0.
    const double q = std::floor(v / c);
    // The negated comparison also turns away NaN. The bound keeps the cast within 64 bits and the
    // whole numbers exact in a double.
    if (!(std::fabs(q) < big)) return false;
    i = static_cast<int64_t>(q);
    return true;
  };
  int64_t pi, pj, pk;
  if (!h.on || !(c > 0) || !std::isfinite(c) || !cell_of(p.x, pi) || !cell_of(p.y, pj) ||
      !cell_of(p.z, pk))
    return f.make_node(p, 0, tolerance);
  // Keys depend on the cell width, so another tolerance makes them useless; more filed nodes than
  // the front holds means that the table belongs to an earlier front.
  if (h.cell != c || h.filed > f.nnodes) {
    h.clear();
    h.cell = c;
  }
  if (h.filed < f.nnodes) {
    const size_t count = static_cast<size_t>(f.nnodes) + 1;
    h.keys.resize(count);
    h.next.resize(count);
    // At most half the slots taken.
    if (h.heads.size() < 2 * count) {
      // With 32 nodes count is 33, and the size doubles from 64 until it reaches 132, giving 256
      // slots. The next rebuild waits until count is 129.
      size_t size = 64;
      while (size < 4 * count) size *= 2;
      h.heads.assign(size, 0);
      h.slotkeys.assign(size, 0);
      // Slots depend on the table size, so the nodes already filed go in again from their stored
      // keys.
      for (int32_t n = 1; n <= h.filed; ++n) file_node_key(h, n);
    }
  }
  // Nodes are filed late: one made by this call enters the table at the start of the next, and so
  // do nodes added elsewhere in between.
  for (; h.filed < f.nnodes; ++h.filed) {
    const int32_t n = h.filed + 1;
    const DPoint3& q = f.pos[n];
    int64_t i, j, k;
    if (!cell_of(q.x, i) || !cell_of(q.y, j) || !cell_of(q.z, k)) {
      // A node too far out for the cells: back to the scan for this pass.
      h.on = false;
      return f.make_node(p, 0, tolerance);
    }
    // A low layer above the high one stands for a range that is still empty.
    if (h.klo > h.khi) h.klo = h.khi = k;
    h.klo = std::min(h.klo, k);
    h.khi = std::max(h.khi, k);
    h.keys[n] = cell_key(i, j, k);
    file_node_key(h, n);
  }
  // Within the tolerance of p in each coordinate means at most one cell
  // away, since the cells are the tolerance wide; of those in z only the
  // ones some node lies in (a flat front's nodes share one).
  int32_t best = 0;
  if (h.filed == 0) return f.new_node(p, 0);
  const size_t mask = h.heads.size() - 1;
  const int64_t k0 = std::max(pk - 1, h.klo), k1 = std::min(pk + 1, h.khi);
  for (int64_t di = -1; di <= 1; ++di)
    for (int64_t dj = -1; dj <= 1; ++dj)
      for (int64_t k = k0; k <= k1; ++k) {
        const uint64_t key = cell_key(pi + di, pj + dj, k);
        size_t s = key_slot(key, mask);
        while (h.heads[s] != 0 && h.slotkeys[s] != key) s = (s + 1) & mask;
        for (int32_t n = h.heads[s]; n != 0; n = h.next[n]) {
          // Chains run from the newest node back, and up to 27 cells are searched, so the search
          // goes on after a hit to find the lowest number.
          if (best != 0 && n >= best) continue;
          const DPoint3& q = f.pos[n];
          if (std::fabs(q.x - p.x) < tolerance && std::fabs(q.y - p.y) < tolerance &&
              std::fabs(q.z - p.z) < tolerance)
            best = n;
        }
      }
  return best != 0 ? best : f.new_node(p, 0);
}

// Gives the cosine x and the signed sine y of the angle at P between the leg back to the start of
// the incoming cell and the leg on to the end of the outgoing one. Travel east and then north
// gives x = 0, y = 1; a turn south gives y = -1. Only x and y positions count.
void NodeFront2d::legangle2(int32_t P, int32_t c1, int32_t c2, double& x, double& y) const {
  KX_TRACE_THREAD("NodeFront2d::legangle2", thread_slot);
  const FrontMesh& f = *frontmesh;
  int32_t e, fn;
  if (f.nodix(c1, 2) == P) {
    e = f.nodix(c1, 1);
    fn = f.nodix(c2, 2);
  } else {
    e = f.nodix(c2, 1);
    fn = f.nodix(c1, 2);
  }
  // The far ends are copies of one point, so the legs coincide and would give x = 1, the sharpest
  // angle. The pair is rated as a straight line instead.
  if (f.is_nodeimage(e, fn)) {
    x = -1;
    y = 0;
    return;
  }
  DPoint2 a{f.pos[e].x - f.pos[P].x, f.pos[e].y - f.pos[P].y};
  DPoint2 b{f.pos[fn].x - f.pos[P].x, f.pos[fn].y - f.pos[P].y};
  const double la = pm::norm(a), lb = pm::norm(b);
  // A leg of zero length stays a zero vector instead of being divided by zero; x and y then both
  // come out as 0.
  if (la > 0) a = (1 / la) * a;
  if (lb > 0) b = (1 / lb) * b;
  x = pm::dot(a, b);
  y = a.y * b.x - a.x * b.y;
}

// Leaves each front node with one cell coming in and one going out, as the growth of a front
// needs. Where four or more cells meet, each pair after the first gets its own copy of the node.
// Stops with false at the first node that cannot be paired.
bool NodeFront2d::bifurcate() {
  KX_TRACE_THREAD("NodeFront2d::bifurcate", thread_slot);
  FrontMesh& f = *frontmesh;
  int32_t label = region;
  const char* label_name = "(void)";
  if (domain && region >= 1 && region <= domain->regions.count) {
    const Region& r = *domain->regions[region];
    label = r.base;
    label_name = r.name.c_str() ? r.name.c_str() : "";
  }
  auto fail = [&](const char* text, int32_t node) {
    if (FDrawing* d = status_drawing()) show_shell(*d, &f.pos[node], false);
    std::fprintf(f.debug(), "%s\n", text);
    report(text);
    return false;
  };
  // The count is fixed beforehand because copies are appended to the front during the loop, and
  // they already have their two cells.
  const int32_t count = f.nnodes;
  for (int32_t i = 1; i <= count && i <= nearcells.size(); ++i) {
    LVector& list = nearcells[i];
    const int32_t n = list.size();
    if (n == 0) continue;
    if (n == 2) {
      f.new_nodecells(i, {list[1], list[2]});
      continue;
    }
    // A closed boundary enters a node as often as it leaves it, so an odd number of cells means an
    // open end.
    if (n % 2 == 1) {
      char text[200];
      std::snprintf(text, sizeof text, "Region %d Boundary is broken at (%g,%g,%g)", label,
                    f.pos[i].x, f.pos[i].y, f.pos[i].z);
      return fail(text, i);
    }
    bool first = true;
    // Each turn takes two cells off the list: four cells give two turns, the first keeping node i
    // and the second making a copy.
    while (list.size() > 0) {
      int32_t h = 0;
      for (int32_t k = 1; k <= list.size() && h == 0; ++k)
        if (f.nodix(list[k], 2) == i) h = list[k];
      int32_t chosen = 0;
      double best = -4;
      if (h != 0) {
        const int32_t e = f.nodix(h, 1);
        for (int32_t k = 1; k <= list.size(); ++k) {
          const int32_t l = list[k];
          // The partner must start at this point, and must not run straight back to where the
          // incoming cell came from. Parents are compared because either end may already be a
          // copy.
          if (f.parent[f.nodix(l, 1)] != f.parent[i]) continue;
          if (f.parent[f.nodix(l, 2)] == f.parent[e]) continue;
          double x, y;
          legangle2(i, h, l, x, y);
          // The rating falls steadily as the angle on the left of the path opens: a left turn of
          // 90 degrees gives 0, straight on -1, a right turn of 90 degrees -2. The largest rating
          // picks the tightest corner, and the starting value of -4 lies below the whole range.
          const double m = y >= 0 ? x : -(x + 2);
          if (m > best) {
            best = m;
            chosen = l;
          }
        }
      }
      if (chosen == 0) {
        char text[300];
        std::snprintf(text, sizeof text, "Region %d %s\nBifurcation Failure at (%g,%g,%g)", label,
                      label_name, f.pos[i].x, f.pos[i].y, f.pos[i].z);
        return fail(text, i);
      }
      const int32_t l = chosen;
      const int32_t e = f.nodix(h, 1);
      int32_t node = i;
      if (!first) {
        node = f.new_node(compmesh->pos[f.parent[i]], region);
        node_resize();
        f.nodekind[node] = Edge;
        f.nbdid[node] = f.nbdid[i];
        f.parent[node] = f.parent[i];
        f.nodescale[node] = f.nodescale[i];
        // The link between copy and original is what is_nodeimage is asked about in legangle2.
        f.set_nodeimage(node, i);
      }
      f.nodix(h, 2) = node;
      f.nodix(l, 1) = node;
      f.nodecells[node].len = 0;
      f.new_nodecells(node, {h, l});
      list.remove_value(h);
      list.remove_value(l);
      // Separate the copies a little towards the inside of their own pair.
      const DPoint3 p = compmesh->pos[f.parent[e]];
      const DPoint3 B = compmesh->pos[f.parent[f.nodix(l, 2)]];
      DPoint3 g = map_normal;
      // The surface gradient gives the normal where it can be evaluated; map_normal stays in use
      // on a flat region or when no try gives finite values.
      if (sheetgrad && formulas) {
        DPoint3 at = f.pos[i];
        for (int tries = 0; tries < 100; ++tries) {
          const DPoint3 q{formulas(sheetgrad, at, 1), formulas(sheetgrad, at, 2),
                          formulas(sheetgrad, at, 3)};
          if (std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z)) {
            g = q;
            break;
          }
          // The weights add up to 1, so each try moves the point slightly towards the two
          // neighbours, away from a spot where the gradient is undefined.
          at = 0.99 * at + 0.005 * B + 0.005 * p;
        }
      }
      // With the normal along z and a path from (-1,0) to (1,0) the node moves by 2e-9 in y, to
      // the left of the path. The shift grows with the distance between the neighbours. The node
      // of the first pair moves as well.
      f.pos[node] = f.pos[node] + 1e-9 * cross(g, B - p);
      first = false;
    }
  }
  return true;
}

// Sums the signed strips between the edge rows and the y axis over all include regions. For a unit
// square run counterclockwise from the origin only the side at x = 1 counts, 0.5 * 1 * 2 = 1. An
// edge between two include regions enters once with each sign and cancels.
void NodeFront2d::domain_area() {
  compmesh->targetarea = 0;
  if (!domain) return;
  double sum = 0;
  for (int32_t t = domain->regions.count; t >= 1; --t) {
    if (domain->regions[t]->kind != includereg) continue;
    for (int32_t e = 1; e <= domain->edges.count; ++e) {
      const class Edge& edge = *domain->edges[e];
      if (!edge.live_edge() || e > compmesh->enodelist.size()) continue;
      const LVector& row = compmesh->enodelist[e];
      if (row.size() < 2) continue;
      for (int side = 0; side < 2; ++side) {
        const double sign = side == 0 ? 1 : -1;
        if ((side == 0 ? edge.left : edge.right) != t) continue;
        for (int32_t k = 1; k < row.size(); ++k) {
          const DPoint3 &a = compmesh->pos[row[k]], &b = compmesh->pos[row[k + 1]];
          sum += sign * 0.5 * (b.y - a.y) * (b.x + a.x);
        }
      }
    }
  }
  compmesh->targetarea = sum;
}

// Runs linkup over the front of region t until nothing more is linked. Success means that no front
// node is left and no stop is pending. The front must already have been paired by bifurcate and
// its neighbours resolved.
bool NodeFront2d::growfront2(const char* title, int32_t t) {
  KX_TRACE_THREAD("NodeFront2d::growfront2", thread_slot);
  FrontMesh& f = *frontmesh;
  region = t;
  f.region = t;
  if (title) this->title = title;
  FDrawing* d = status_drawing();
  if (d && display_level > 1) show_shell(*d, nullptr, false);
  // Measured before the first sweep, while the front is still the region's boundary.
  enclosedarea = front_area();
  mappedarea = 0;
  runaway = false;
  if (f.nnodes > 0) {
    for (int32_t n = 1; n <= f.nnodes; ++n)
      if (f.node_live(n) && f.nodekind[n] == Interior && f.nbdid[n] == region) {
        double h = 0;
        fspace_feature2(h, f.pos[n]);
        f.nodescale[n] = h;
      }
    clearance = 0.5;
    // A sweep that links nothing ends the loop, as does the runaway flag, which is looked at
    // before each sweep.
    while (!runaway && linkup() > 0) {
    }
    // Compressing drops the dead nodes, so that nnodes afterwards counts the joints still open;
    // the tests below depend on that.
    f.front_compress2();
    node_resize();
  }
  if (f.nnodes > 0 && !runaway && (!owner || owner->dimensions == 2)) {
    linkup();
    // A front that this sweep closed holds only dead nodes.
    f.front_compress2();
    node_resize();
  }
  if (d && display_level > 1) {
    d->redraw();
    compmesh->pause_quit("GROWFRONT2", 1);
  }
  if (f.nnodes > 0) {
    if (d) {
      show_mesh(*d, nullptr, 0);
      d->set_font_size(30, 0);
      d->set_text_align(0.5, 0.5);
      for (int32_t n = 1; n <= f.nnodes; ++n) d->text(mapped_point(f.pos[n]), "O");
      d->merge_redraw();
    }
    char text[200];
    std::snprintf(text, sizeof text, "Frontal Mesh Not Closed\n%d Unlinked Joints at (%g,%g)",
                  f.nnodes, f.pos[1].x, f.pos[1].y);
    f.print_mesh(f.debug(), text, 0);
    report(text);
  }
  return stop_code() == 0 && f.nnodes == 0;
}

// A side without a neighbour is accepted only if both its nodes lie on a boundary. With an
// interior node at either end a triangle is missing there. Faults are reported and the scan goes
// on; meshgen reads the stop code afterwards.
void NodeFront2d::check_nabors() {
  KX_TRACE_THREAD("NodeFront2d::check_nabors", thread_slot);
  CompMesh& m = *compmesh;
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) continue;
    for (int k = 1; k <= 3; ++k) {
      if (m.nabor(c, k) != 0) continue;
      const int32_t a = m.nodix(c, kTriSide[k][0]), b = m.nodix(c, kTriSide[k][1]);
      if (m.nodekind[a] != Interior && m.nodekind[b] != Interior) continue;
      const DPoint3 mid = 0.5 * (m.pos[a] + m.pos[b]);
      if (FDrawing* d = status_drawing()) show_mesh(*d, &mid, c);
      char text[200];
      std::snprintf(text, sizeof text, "Bad Link at (%g,%g,%g)", mid.x, mid.y, mid.z);
      report(text);
    }
  }
}

// Looks for the triangle in which the smallest of K's three coordinates is largest. Inside a
// triangle that value is positive, 1/3 at the centroid, and it turns negative outside.
bool NodeFront2d::insert_fixed_point(int32_t K) {
  CompMesh& m = *compmesh;
  int32_t best_cell = 0;
  double best = -1e300;
  double coords[3];
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) continue;
    const double v =
        triangle_coords_min(coords, m.pos[m.nodix(c, 1)], m.pos[m.nodix(c, 2)],
                            m.pos[m.nodix(c, 3)], m.pos[K]);
    if (v > best) {
      best = v;
      best_cell = c;
    }
  }
  // The small negative margin admits a point that rounding puts just outside a side; farther out
  // the point is refused and the mesh stays as it is.
  if (best_cell == 0 || !(best > -1e-6)) return false;
  // The triangle is split at K into three, its neighbour links kept.
  m.nodeflags[K] |= NODE_LIVE;
  m.split_cell_at_node2(best_cell, K);
  return true;
}

// Meshes the include regions one after another into the same compmesh, then links and checks the
// result as a whole. The edge rows and their node scales must be in place, since the fronts are
// built from them.
bool NodeFront2d::meshgen(const char* title, int32_t surface) {
  KX_TRACE_THREAD("NodeFront2d::meshgen", thread_slot);
  if (!domain) Exec_Error("NodeFront2d::meshgen needs a domain");
  thread_slot = static_cast<int16_t>(current_thread_index(-1));
  if (title) this->title = title;
  CompMesh& m = *compmesh;
  Domain& dom = *domain;
  // The border index serves this pass only.
  struct IndexReset {
    BorderIndex& index;
    // Runs on each way out, including the early returns after a stop.
    ~IndexReset() { index.region = 0; }
  } reset{borderindex};
  // Set again only at the very end, so a run that breaks off leaves the borders marked as
  // unsettled.
  borders_settled = false;
  settledindex.clear();
  const int32_t nreg = dom.regions.count;
  m.borders.name = "borders";
  m.borders.Resize(nreg, nreg);
  m.borderedges.name = "borderedges";
  m.borderedges.Resize(nreg, nreg);
  m.gspace = dom.nominal_spacing > 0 ? dom.nominal_spacing : globalspacing;
  if (reporting) {
    // A new mesh on the job's status column: the nodes/cells plot anew,
    // the gauge in percent of the domain's area.
    if (owner && owner->job && have_window_services()) {
      WindowServices& ws = window_services();
      JobRecord* item = owner->job->item();
      ws.node_status_reset(item, 2);
      char caption[40];
      if (surface > 0)
        std::snprintf(caption, sizeof caption, "Surface %d Mesh", surface);
      else
        std::snprintf(caption, sizeof caption, "Mesh Generation");
      ws.progress_start_percent(item, caption, 100);
    }
    domain_area();
  }
  for (int32_t t = 1; t <= nreg; ++t) {
    const Region& reg = *dom.regions[t];
    if (reg.kind == includereg) {
      region = t;
      borderindex.region = 0;
      sheetfun = tree_of(dom.sheetreg, t);
      sheetgrad = tree_of(dom.gradsheet, t);
      sheetcurv = tree_of(dom.curvsheet, t);
      spaces.assign(reg.spaces);
      m.borders[t].len = 0;
      m.borderedges[t].len = 0;
      // Front node numbers are used again for the next region, so cells left from the last one
      // would be paired with the wrong nodes.
      for (int32_t i = 1; i <= nearcells.size(); ++i) nearcells[i].len = 0;
      // Each node once: a mark per node, while the list holds only marked
      // nodes, spares the search of the list for every addition.
      std::vector<uint8_t> listed(static_cast<size_t>(m.nnodes) + 1, 0);
      // Once a number outside the marks turns up, the list holds an entry without a mark, and
      // later additions all search the list to avoid duplicates.
      bool marked = true;
      auto add_border = [&](int32_t node) {
        if (marked && node >= 1 && node <= m.nnodes) {
          if (!listed[node]) {
            listed[node] = 1;
            m.borders[t].push(node, m.nodescale[node]);
          }
          return;
        }
        marked = false;
        m.borders[t].find_or_add(node, m.nodescale[node]);
      };
      for (int32_t e = 1; e <= dom.edges.count; ++e) {
        const class Edge& edge = *dom.edges[e];
        if (!edge.live_edge() || (edge.left != t && edge.right != t)) continue;
        m.borderedges[t].push(e);
        if (e > m.enodelist.size()) continue;
        const LVector& row = m.enodelist[e];
        for (int32_t k = 1; k <= row.size(); ++k) add_border(row[k]);
      }
      for (int32_t i = 1; i <= dom.feature_joints.size(); ++i) {
        const int32_t K = dom.feature_joints[i];
        if (K < 1 || K > m.nnodes) continue;
        if (dom.find_region(DPoint2{m.pos[K].x, m.pos[K].y}) == t) add_border(K);
      }
      if (dom.align_regions.find(t) != 0 || dom.merge_regions.find(t) != 0) {
        align_sheet(surface, t);
      } else {
        curvlimit = sheetfun && sheetgrad && sheetcurv &&
                    !(t <= dom.tablesurface.size() && dom.tablesurface[t] != 0);
        const double tol = dom.limits.fuzz;
        {
          // The front nodes stay where they are made until the rows are in.
          struct HashOff {
            NodeHash& hash;
            ~HashOff() {
              hash.on = false;
              hash.clear();
            }
          } hash_off{nodehash};
          // Positions may serve as keys only while the rows are entered: bifurcate shifts nodes
          // afterwards, so the guard switches the table off and empties it at the end of this
          // block.
          nodehash.on = true;
          for (int32_t e = 1; e <= dom.edges.count; ++e) {
            const class Edge& edge = *dom.edges[e];
            if (!edge.live_edge() || e > m.enodelist.size()) continue;
            const LVector& row = m.enodelist[e];
            // Rows are entered so that the region lies on the left of each front cell: forwards
            // when it is on the edge's left, backwards when on its right. An edge with the region
            // on both sides gives two opposite cells.
            if (edge.left == t)
              for (int32_t k = 2; k <= row.size(); ++k) activate(row[k - 1], row[k], e, tol);
            if (edge.right == t)
              for (int32_t k = 1; k < row.size(); ++k) activate(row[k + 1], row[k], e, tol);
          }
        }
        LDVector& border = m.borders[t];
        capscale = 0;
        for (int32_t i = 1; i <= border.size(); ++i) {
          if (border.index[i] > 0) border.value[i] = m.nodescale[border.index[i]];
          capscale = std::max(capscale, border.value[i]);
        }
        if (border.size() == 0) capscale = static_cast<double>(1.0e37f);
        build_border_index();
        // The neighbours are resolved after the pairing, since bifurcate changes the end nodes of
        // the cells. If it fails, no front is grown and the stop code below decides whether the
        // run goes on.
        if (bifurcate()) {
          frontmesh->resolve_nabors1();
          m.compute_bounds();
          if (!growfront2(title, t)) {
            raise_stop();
            return false;
          }
        }
      }
    }
    if (stop_code() > 0) {
      raise_stop();
      return false;
    }
  }
  borderindex.region = 0;
  // Links across region borders can be found only when all regions are meshed, and check_nabors
  // would take each unresolved side for a bad link.
  m.resolve_nabors2();
  check_nabors();
  if (stop_code() > 0) return false;

  // Fixed points that no front met: inserted into the triangle that holds
  // them, else refused at their joint.
  LVector fixed;
  fixed.assign(dom.feature_joints);
  for (int32_t i = 1; i <= fixed.size(); ++i) {
    const int32_t K = fixed[i];
    if (K < 1 || K > m.nnodes || m.nodecells[K].size() != 0) continue;
    // The point counts as dead until insert_fixed_point puts it into a triangle. One that is
    // refused stays dead, and the node checks below pass over it.
    m.nodeflags[K] &= static_cast<uint8_t>(~NODE_LIVE);
    if (insert_fixed_point(K)) continue;
    std::fprintf(m.debug(), "UNLINKED FIXED POINT! Node=%d \n ", K);
    for (int32_t j = 1; j <= dom.joints.count && j <= m.jnodelist.size(); ++j) {
      // The joint is found through its first node, so that the error can name the place in the
      // input where the point was given.
      if (m.jnodelist[j].size() == 0 || m.jnodelist[j][1] != K) continue;
      char text[200];
      std::snprintf(text, sizeof text, "Unlinked Node at (%g,%g)!\nIs it Outside Domain?",
                    dom.joints[j]->pos[0], dom.joints[j]->pos[1]);
      Parse_Error(dom.joints[j]->location, text, nullptr, nullptr);
    }
  }

  // Every node must have neighbours, and none may sit on another.
  // A triangle's node whose nearest neighbour is no nearer than 1e-6 of
  // the farthest passes at once (the mean distance the test takes lies
  // between them); the others take the full test.
  auto plainly_apart = [&](int32_t j) {
    if (m.ndim != 2 || m.nvert != 3) return false;
    const LVector& cells = m.nodecells[j];
    const DPoint3& p = m.pos[j];
    double lo = HUGE_VAL, hi = 0;
    bool any = false;
    auto take = [&](int32_t k) {
      if (k == 0) return;
      const double r = norm(m.pos[k] - p);
      lo = std::min(lo, r);
      hi = std::max(hi, r);
      any = true;
    };
    for (int32_t i = 1; i <= cells.size(); ++i) {
      const int32_t c = cells[i];
      if (c <= 0) continue;
      const int32_t a = m.nodix(c, 1), b = m.nodix(c, 2), d = m.nodix(c, 3);
      if (a == j) {
        take(b);
        take(d);
      } else if (b == j) {
        take(d);
        take(a);
      } else if (d == j) {
        take(a);
        take(b);
      }
    }
    // The mean is at most hi, so passing here implies passing the full test; the extra factor
    // covers rounding. With lo = 0.5 and hi = 2 the limit is about 2e-6. A false result only sends
    // the node to the full test.
    return any && lo >= 1e-6 * (1 + 1e-6) * hi;
  };
  LVector nabors;
  for (int32_t j = 1; j <= m.nnodes; ++j) {
    if (!m.node_live(j)) continue;
    if (plainly_apart(j)) continue;
    m.node_nabors(nabors, j);
    if (nabors.size() == 0) {
      std::fprintf(m.debug(), "NODE %d HAS NO LINKS!\n", j);
      m.print_mesh(m.debug(), "BAD LINKS", 0);
      return false;
    }
    double r = 0;
    for (int32_t k = 1; k <= nabors.size(); ++k) r += norm(m.pos[nabors[k]] - m.pos[j]);
    // The limit follows the local mesh size: with a mean distance of 2, a neighbour nearer than
    // 2e-6 is reported as a duplicate.
    r /= nabors.size();
    for (int32_t k = 1; k <= nabors.size(); ++k)
      if (norm(m.pos[nabors[k]] - m.pos[j]) < 1e-6 * r) {
        char text[200];
        std::snprintf(text, sizeof text, "Sheet %d Node %d Duplicates Node %d", surface, j,
                      nabors[k]);
        report(text);
      }
  }
  borders_settled = true;
  return true;
}

// A stop raised here or at the owner counts, whichever is higher; the owner's code is atomic
// because other threads may set it.
int32_t NodeFront2d::stop_code() const {
  return std::max(stopcode, owner ? owner->interrupt_code.load() : 0);
}

void NodeFront2d::raise_stop() {
  stopcode = std::max(stopcode, static_cast<int32_t>(RTException::stop_grids));
  if (owner) {
    int32_t was = owner->interrupt_code.load();
    // Raises the shared code without lowering a higher one. A failed exchange loads the present
    // value into was, so the loop tries again or ends if another thread has meanwhile set a code
    // at least as high.
    while (was < RTException::stop_grids &&
           !owner->interrupt_code.compare_exchange_weak(was, RTException::stop_grids)) {
    }
  }
}
