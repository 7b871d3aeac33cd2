// The plot mesh of a cut plane through a 3-D problem: the tetrahedra the
// plane crosses are selected and copied, refined where their legs bulge,
// linearised and trimmed, then cut into triangles lying in the plane and
// mapped to plot coordinates. Also the 3-D trimming and refinement the
// surface plot meshes share.
//
// The problem's headers come first: the mesh's node kinds Joint, Edge and
// Face would hide the domain's classes of those names.
#include "control/pde_data.h"
#include "geometry/domain.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "equations/evaluator.h"
#include "equations/finder.h"
#include "mesh/model/core_mesh.h"
#include "mesh/refinement/core_refine.h"
#include "plots/plot.h"
#include "plots/plot_base.h"
#include "plots/plot_flat_mesh.h"
#include "plots/plot_mesh.h"
#include "plots/plot_support.h"

using namespace plot_support;

namespace {

// Classification bits of a node against the plane and the keep box.
constexpr uint8_t kAbove = 1;   // distance > -eps
// A node within eps of the plane passes both distance tests and gets both bits, so a cell that
// merely touches the plane counts as crossed.
constexpr uint8_t kBelow = 2;   // distance < eps
constexpr uint8_t kInBox = 4;   // in the keep box (or not zoomed)
// The x and y ranges have separate bits so that a cell can be seen to span the box even when none
// of its nodes lies in it.
constexpr uint8_t kInX = 8;     // strictly inside the box's x range
constexpr uint8_t kInY = 16;    // strictly inside the box's y range

// More doublings than this cannot matter: the box has outgrown any mesh.
constexpr int kMaxBoxDoublings = 64;

double sqr(double x) { return x * x; }

double distance3(const DPoint3& a, const DPoint3& b) {
  return std::sqrt(sqr(b.x - a.x) + sqr(b.y - a.y) + sqr(b.z - a.z));
}

void double_box(DRect2& k) {
  const double wx = 0.5 * (k.x1 - k.x0), wy = 0.5 * (k.y1 - k.y0);
  k.x0 -= wx;
  k.x1 += wx;
  k.y0 -= wy;
  k.y1 += wy;
}

// The region-layer record of a 3-D cell: its region and layer numbers.
void region_layer(const CoreMesh& mesh, int32_t cell, int32_t& region, int32_t& layer) {
  // Region numbers count from 1. A mesh without a domain, or a number outside the domain's table,
  // falls back to the cell's raw number with layer 0.
  const int32_t r = mesh.cellreg[cell];
  const Domain* dom = mesh.domain;
  if (dom != nullptr && r >= 1 && r <= dom->regions.count) {
    region = dom->regions[r]->base;
    layer = dom->regions[r]->layer;
  } else {
    region = r;
    layer = 0;
  }
}

bool listed(const NVector& list, int32_t value) {
  // An empty list is no restriction and admits any value.
  return list.size() == 0 || list.find(static_cast<uint16_t>(value)) != 0;
}

}  // namespace

// ---- shared helpers of the flat meshes ----

namespace plot_flat {

// The tolerance that classifies and merges points: the domain's fuzz, or
// without one a billionth of the mesh's extent.
double merge_tolerance(const CoreMesh& mesh) {
  // The tolerance must stay small against the cells: points closer than this on all three axes
  // become one node, and nodes within it count as lying in the plane.
  if (mesh.domain != nullptr && mesh.domain->limits.fuzz > 0) return mesh.domain->limits.fuzz;
  DRect3 box;
  box.init_empty();
  for (int32_t n = 1; n <= mesh.nnodes; ++n)
    if (mesh.node_live(n)) box.extend(mesh.pos[n]);
  // The box is still inverted when no live node was found, and its diagonal then counts as 0. The
  // floor of 1 below keeps the result positive: a diagonal of 5 gives 5e-9, one of 0.1 gives 1e-9.
  const double diag = box.x1 >= box.x0
                          ? std::sqrt(sqr(box.x1 - box.x0) + sqr(box.y1 - box.y0) + sqr(box.z1 - box.z0))
                          : 0.0;
  return 1e-9 * std::max(diag, 1.0);
}

// A bucket is twice the tolerance wide, so a match lies less than half a bucket away on each axis.
// It is therefore in the point's own bucket or in the one beyond the nearer edge, which leaves 8
// buckets to search instead of 27.
NodeMerger::NodeMerger(PlotMesh& mesh, double tolerance, int32_t expected)
    : mesh_(mesh), tolerance_(tolerance), width_(2 * tolerance) {
  if (expected > 0) {
    buckets_.reserve(static_cast<size_t>(expected));
    // Node numbers start at 1, so the chain table needs one slot more than the expected number of
    // nodes.
    next_.reserve(static_cast<size_t>(expected) + 1);
  }
}

size_t NodeMerger::KeyHash::operator()(const Key& key) const {
  // splitmix64 finish over the three numbers.
  auto mix = [](uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  };
  // The three numbers are mixed in one after another, so that exchanging them, as in (1, 2, 0) and
  // (2, 1, 0), generally gives a different hash.
  uint64_t h = mix(static_cast<uint64_t>(key.i));
  h = mix(h ^ static_cast<uint64_t>(key.j));
  h = mix(h ^ static_cast<uint64_t>(key.k));
  return static_cast<size_t>(h);
}

// The bucket of p, and per axis the neighbour (-1 or +1) a match may lie
// in: the one on the side of the nearer bucket edge.
bool NodeMerger::key_of(const DPoint3& p, Key& key, int (&step)[3]) const {
  // Below this limit a double holds whole numbers exactly, so the bucket number and its neighbour
  // convert to int64 without error.
  const double limit = 1e15;
  const double c[3] = {p.x / width_, p.y / width_, p.z / width_};
  int64_t at[3];
  for (int a = 0; a < 3; ++a) {
    const double f = std::floor(c[a]);
    // Written as a negated comparison so that NaN fails too, along with infinity and huge values.
    // node_at then treats the point as having no bucket.
    if (!(std::fabs(f) < limit)) return false;
    at[a] = static_cast<int64_t>(f);
    // With tolerance 1 the width is 2, and x = 4.4 gives 2.2: bucket 2, step -1. Matches lie
    // between 3.4 and 5.4, which is within buckets 1 and 2.
    step[a] = c[a] - f < 0.5 ? -1 : 1;
  }
  key = Key{at[0], at[1], at[2]};
  return true;
}

// The test is made per axis and is strict, so a match lies in an open cube around the node and two
// points exactly one tolerance apart stay separate.
bool NodeMerger::close(int32_t node, const DPoint3& p) const {
  const DPoint3& q = mesh_.pos[node];
  return std::fabs(q.x - p.x) < tolerance_ && std::fabs(q.y - p.y) < tolerance_ &&
         std::fabs(q.z - p.z) < tolerance_;
}

// Returns the node already at p or makes one. A point is compared with the positions of stored
// nodes, not with earlier points that merged into them, so the first point at a place fixes its
// position. With a tolerance of zero nothing merges and each call makes a node.
int32_t NodeMerger::node_at(const DPoint3& p, bool* made) {
  if (made) *made = false;
  int32_t best = 0;
  auto consider = [&](int32_t n) {
    // The lowest matching number wins, which makes the answer independent of the order of buckets
    // and chains.
    if ((best == 0 || n < best) && close(n, p)) best = n;
  };
  Key key{0, 0, 0};
  int step[3] = {0, 0, 0};
  const bool keyed = tolerance_ > 0 && key_of(p, key, step);
  if (tolerance_ > 0) {
    if (keyed) {
      for (int di = 0; di <= 1; ++di)
        for (int dj = 0; dj <= 1; ++dj)
          for (int dk = 0; dk <= 1; ++dk) {
            auto found = buckets_.find(
                Key{key.i + di * step[0], key.j + dj * step[1], key.k + dk * step[2]});
            if (found == buckets_.end()) continue;
            for (int32_t n = found->second; n > 0; n = next_[static_cast<size_t>(n)]) consider(n);
          }
    } else {
      // A point without a bucket may still be close to a node that has one, so the whole mesh is
      // scanned.
      for (int32_t n = 1; n <= mesh_.nnodes; ++n) consider(n);
    }
    // Nodes without a bucket cannot be reached through the table, so they are compared with each
    // point looked up.
    for (int32_t n : outside_) consider(n);
  }
  if (best > 0) return best;
  const int32_t n = mesh_.new_node(p, 0);
  if (made) *made = true;
  if (next_.size() <= static_cast<size_t>(n)) next_.resize(static_cast<size_t>(n) + 1, 0);
  if (keyed) {
    // The new node goes to the front of its bucket's chain. A bucket made by this access starts at
    // 0, which is also the mark that ends a chain.
    int32_t& head = buckets_[key];
    next_[static_cast<size_t>(n)] = head;
    head = n;
  } else {
    outside_.push_back(n);
  }
  return n;
}

// Adds a triangle turned to face along the given vector and ties it to the sides of the triangles
// around it. Returns 0 when nothing was added, the cell number, or the negative cell number when
// the last two nodes were exchanged; callers must strip the sign before using it as an index.
int32_t add_triangle(PlotMesh& m, int32_t n1, int32_t n2, int32_t n3, int32_t region,
                     const double facing[3]) {
  // Merging can map two corners to one node, and such a triangle has collapsed to a line or a
  // point.
  if (n1 == n2 || n1 == n3 || n2 == n3) return 0;
  const DPoint3 &a = m.pos[n1], &b = m.pos[n2], &c = m.pos[n3];
  const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
  const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
  const double normal[3] = {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
  bool exchanged = false;
  // For a facing of (0, 0, 1), the corners (0,0), (0,1), (1,0) have the normal (0, 0, -1), so the
  // second and third are exchanged.
  if (normal[0] * facing[0] + normal[1] * facing[1] + normal[2] * facing[2] < 0) {
    std::swap(n2, n3);
    exchanged = true;
  }
  // A triangle on the same three nodes is refused. This happens when a tetrahedron face lies in
  // the plane: the cells on both sides of it offer the same triangle, and the first one offered
  // stays.
  const LVector& around = m.nodecells[n1];
  for (int32_t i = 1; i <= around.size(); ++i) {
    const int32_t e = around[i];
    if (!m.cell_live(e)) continue;
    if (m.node_slot(e, n2) > 0 && m.node_slot(e, n3) > 0) return 0;
  }
  const int32_t cell = m.new_cell(region);
  m.set_cell_nodes2(cell, n1, n2, n3);
  for (int k = 1; k <= 3; ++k) {
    // The side is looked for among the triangles already around its first node, in either
    // direction, because neighbours run along a shared side in opposite senses. Reusing it gives
    // both triangles one side record; otherwise a new side is made with this cell alone.
    const int32_t p = m.nodix(cell, kTriSide[k][0]), q = m.nodix(cell, kTriSide[k][1]);
    int32_t side = 0;
    const LVector& cells = m.nodecells[p];
    for (int32_t i = 1; i <= cells.size() && side == 0; ++i) {
      const int32_t e = cells[i];
      if (e == cell || !m.cell_live(e)) continue;
      for (int j = 1; j <= 3; ++j) {
        const int32_t x = m.nodix(e, kTriSide[j][0]), y = m.nodix(e, kTriSide[j][1]);
        if ((x == p && y == q) || (x == q && y == p)) {
          side = m.sidix(e, j);
          break;
        }
      }
    }
    if (side > 0)
      m.add_sidecell(side, cell);
    else
      side = m.new_side(cell, 0);
    m.sidix(cell, k) = side;
  }
  for (int32_t n : {n1, n2, n3}) {
    m.new_nodecell(n, cell);
    m.refpos[n] = m.pos[n];
  }
  return exchanged ? -cell : cell;
}

// Reduces boundary numbers to drawing classes: 0 for no boundary, 1 for a boundary, 2 for a
// boundary with the same region on both sides. A feature value of 255 turns the last kind into 0.
// Neighbours must be resolved before this runs.
void finish_side_ids(PlotMesh& m, int feature) {
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) continue;
    for (int k = 1; k <= 3; ++k) {
      const int32_t s = m.sidix(c, k);
      if (s <= 0 || m.sbdid[s] <= 0) continue;
      // A shared side is visited from both of its cells. Starting again from 1 makes the second
      // visit reach the same class as the first; a side already set to 0 is skipped above.
      m.sbdid[s] = 1;
      const int32_t e = m.nabor(c, k);
      if (e > 0 && m.cellreg[e] == m.cellreg[c]) {
        if (feature != 255) {
          m.sbdid[s] = 2;
          m.sideflags[s] |= SIDE_FEATURE;
        } else {
          m.sbdid[s] = 0;
        }
      }
    }
  }
}

}  // namespace plot_flat

// ---- cell selection ----

void PlotBase::map_3dcut_cells(CoreMesh& mesh, Evaluator& ev) {
  // Marks the cells the plane crosses, with their nodes, sides and legs, in the maps copy_pmesh
  // reads. It also leaves the extent of the chosen cells in meshbox, from which pmesh_from_cut
  // derives its plot spacing.
  KX_TRACE_THREAD("PlotBase::map_3dcut_cells", thread_slot);
  PDEData* pd = problem_of(pdelink);
  const double eps = plot_flat::merge_tolerance(mesh);
  const double* n = cutplane.normal;
  size_map(nodemap, mesh.nnodes);
  size_map(cellmap, mesh.ncells);
  size_map(sidemap, mesh.nsides);
  size_map(legmap, mesh.nlegs);
  BVector kinds{"cutkinds"};
  kinds.resize(mesh.nnodes, mesh.nnodes);
  const TreeVector* gx = nullptr;
  const TreeVector* gy = nullptr;
  if (zoomed && gridform) {
    if (plotlink == nullptr || plotlink->exprlists.size() < 2)
      Exec_Error("GRID plot without its coordinate expressions");
    gx = &plotlink->exprlists[1];
    gy = &plotlink->exprlists[2];
  }
  // The box grows on a copy, since keepbox is needed unchanged by trim_3d_plotmesh, which starts
  // its own growth from it.
  DRect2 box = keepbox;
  const int32_t least = pd ? pd->min_zoom_cells : 20;
  for (int round = 0;; ++round) {
    const int32_t limit = std::min(mesh.ncells, least);
    cellmap.clear_all();
    nodemap.clear_all();
    sidemap.clear_all();
    legmap.clear_all();
    for (int32_t v = 1; v <= mesh.nnodes; ++v) {
      if ((v & 4095) == 0) interrupt_check(pdelink);
      kinds[v] = 0;
      if (!mesh.node_live(v)) continue;
      const DPoint3& p = mesh.pos[v];
      const double g = n[0] * p.x + n[1] * p.y + n[2] * p.z - cutplane.d0;
      uint8_t b = 0;
      if (g > -eps) b |= kAbove;
      if (g < eps) b |= kBelow;
      if (zoomed) {
        DPoint3 q;
        project(q, p);
        if (gridform && mesh.nodecells[v].size() > 0) {
          DPoint3 r;
          // gridmap takes plot coordinates and maps them back into the plane, so the GRID position
          // belongs to the node's foot in the plane. It is evaluated in the first cell listed at
          // the node.
          gridmap(r, q, mesh.nodecells[v][1], *gx, *gy, ev);
          q = r;
        }
        if (box.contains_xy(q.x, q.y)) b |= kInBox;
        if (q.x > box.x0 && q.x < box.x1) b |= kInX;
        if (q.y > box.y0 && q.y < box.y1) b |= kInY;
      } else {
        b |= kInBox;
      }
      kinds[v] = b;
    }
    int32_t crossing = 0;
    for (int32_t c = 1; c <= mesh.ncells; ++c) {
      if ((c & 4095) == 0) interrupt_check(pdelink);
      if (!mesh.cell_live(c)) continue;
      int32_t region = 0, layer = 0;
      region_layer(mesh, c, region, layer);
      if (!listed(OnRegion, region) || !listed(OnLayer, layer)) continue;
      uint8_t any = 0;
      int above = 0, below = 0;
      for (int k = 1; k <= 4; ++k) {
        const uint8_t b = kinds[mesh.nodix(c, k)];
        any |= b;
        above += (b & kAbove) != 0;
        below += (b & kBelow) != 0;
      }
      if (above == 0 || below == 0) continue;
      ++crossing;
      // The second test keeps cells larger than the box. With a box of 0..1 both ways, projected
      // nodes at (0.5, 5) and (7, 0.5) are both outside, yet together they set kInX and kInY and
      // the cell is kept.
      if ((any & kInBox) || ((any & kInX) && (any & kInY))) cellmap.set(c);
    }
    meshbox.init_empty();
    int32_t count = 0;
    for (int32_t c = 1; c <= mesh.ncells; ++c) {
      if (!cellmap.test(c)) continue;
      ++count;
      for (int k = 1; k <= 4; ++k) {
        nodemap.set(mesh.nodix(c, k));
        meshbox.extend(mesh.pos[mesh.nodix(c, k)]);
        if (mesh.validsides && mesh.sidix(c, k) > 0) sidemap.set(mesh.sidix(c, k));
      }
      if (mesh.validlegs)
        for (int k = 1; k <= 6; ++k)
          if (mesh.legix(c, k) > 0) legmap.set(mesh.legix(c, k));
    }
    // Growing the box further cannot add a cell once every crossing cell
    // is in.
    if (!zoomed || count >= limit || count >= crossing || round >= kMaxBoxDoublings) break;
    double_box(box);
  }
  interrupt_check(pdelink);
}

// ---- the cut ----

int32_t PlotBase::flat_cell(PlotMesh& m, int32_t n1, int32_t n2, int32_t n3, int32_t region) {
  // pcoef counts from 1, so its normal starts at pcoef + 1. This is the normal the plot axes were
  // built with, so the triangles run counterclockwise in plot coordinates.
  return plot_flat::add_triangle(m, n1, n2, n3, region, pcoef + 1);
}

// Cuts each live tetrahedron of M into plot triangles and stores the result in pmesh, which this
// object owns. M is changed on the way, as nodes near the plane are moved onto it, so it has to be
// a private copy.
PlotMesh* PlotBase::flatten_3dcut(PlotMesh& M, double h) {
  KX_TRACE_THREAD("PlotBase::flatten_3dcut", thread_slot);
  PDEData* pd = problem_of(pdelink);
  const double eps = plot_flat::merge_tolerance(M);
  const double* nrm = cutplane.normal;
  auto distance = [&](const DPoint3& p) {
    return nrm[0] * p.x + nrm[1] * p.y + nrm[2] * p.z - cutplane.d0;
  };
  auto onto_plane = [&](const DPoint3& p) {
    const double g = distance(p);
    return DPoint3{p.x - g * nrm[0], p.y - g * nrm[1], p.z - g * nrm[2]};
  };
  // Signed distances are kept per node of M. A node nearer than a thousandth of the plot spacing
  // is moved into the plane, which avoids sliver triangles: with h = 0.1 that is anything closer
  // than 0.0001.
  DVector& d = abscissae;
  d.resize(M.nnodes, M.nnodes);
  for (int32_t i = 1; i <= M.nnodes; ++i) {
    d[i] = distance(M.pos[i]);
    if (std::fabs(d[i]) < 0.001 * h) {
      M.pos[i] = onto_plane(M.pos[i]);
      d[i] = 0;
    }
  }
  delete pmesh;
  // Cleared before the new mesh is made, so that an exception there does not leave a pointer to
  // the deleted one.
  pmesh = nullptr;
  pmesh = new PlotMesh(pd, 2, this);
  PlotMesh& P = *pmesh;
  P.domain = M.domain;
  P.source_dim = 3;
  P.validsides = 1;
  P.more_nodes(0, std::max(M.nnodes, 16));
  P.more_cells(0, std::max(M.ncells, 16));
  P.more_sides(0, std::max(M.nsides, 16));
  plot_flat::NodeMerger merger(P, eps, M.nnodes);
  const Domain* dom = M.domain;

  // The boundary number of the face of tetrahedron e made of three of its
  // nodes: the face opposite the fourth.
  auto face_id = [&](int32_t e, int32_t x, int32_t y, int32_t z) -> int32_t {
    // Side k of a tetrahedron lies opposite node k, so the one node not among x, y and z gives the
    // face. The result is 0 for a face without a boundary or a mesh without sides.
    if (!M.validsides) return 0;
    for (int k = 1; k <= 4; ++k) {
      const int32_t v = M.nodix(e, k);
      if (v == x || v == y || v == z) continue;
      const int32_t s = M.sidix(e, k);
      return s > 0 ? M.sbdid[s] : 0;
    }
    return 0;
  };
  auto entity_edge = [&](int32_t a, int32_t b) -> int32_t {
    if (dom == nullptr || M.nodekind[a] < 1 || M.nodekind[a] > 3 || M.nodekind[b] < 1 || M.nodekind[b] > 3)
      return 0;
    return dom->shared_edge(M.nodekind[a], M.nbdid[a], M.nodekind[b], M.nbdid[b]);
  };
  auto entity_face = [&](int32_t a, int32_t b) -> int32_t {
    if (dom == nullptr || M.nodekind[a] < 1 || M.nodekind[a] > 3 || M.nodekind[b] < 1 || M.nodekind[b] > 3)
      return 0;
    return dom->shared_face(M.nodekind[a], M.nbdid[a], M.nodekind[b], M.nbdid[b]);
  };
  // Declared ahead of the loop because on_leg and triangle read it by reference. A separate loop
  // variable would leave them looking at cell 0.
  int32_t e = 0;
  // A node of P at a point in the plane, or at the point on leg (a, b).
  auto at_node = [&](int32_t a) { return merger.node_at(onto_plane(M.pos[a])); };
  auto on_leg = [&](int32_t a, int32_t b) {
    // The share of the way from a to b at which the distance reaches zero: distances 3 and -1 give
    // 3/4. Callers pass a node beyond eps and one that is not, or one on the other side, so the
    // divisor is not zero.
    const double f = std::fabs(d[a]) / std::fabs(d[a] - d[b]);
    const DPoint3& p = M.pos[a];
    const DPoint3& q = M.pos[b];
    bool made = false;
    const int32_t n = merger.node_at(
        DPoint3{(1 - f) * p.x + f * q.x, (1 - f) * p.y + f * q.y, (1 - f) * p.z + f * q.z}, &made);
    if (made) P.nbdid[n] = M.cellreg[e];
    return n;
  };
  // One triangle of cell e; ids[i] is the boundary number of the side
  // opposite nodes[i], whichever way the triangle is turned.
  auto triangle = [&](const int32_t (&nodes)[3], const int32_t (&ids)[3]) {
    const int32_t made = flat_cell(P, nodes[0], nodes[1], nodes[2], M.cellreg[e]);
    if (made == 0) return;
    const int32_t c = made < 0 ? -made : made;
    P.cellmat[c] = M.cellmat[e];
    // The link goes to the source mesh's cell, not to e, because M is temporary and values are
    // later evaluated in the source's elements.
    P.refcell[c] = M.refcell[e];
    P.refsub[c] = 0;
    for (int k = 1; k <= 3; ++k)
      for (int i = 0; i < 3; ++i)
        if (P.nodix(c, k) == nodes[i] && ids[i] > 0) P.sbdid[P.sidix(c, k)] = ids[i];
  };

  for (e = 1; e <= M.ncells; ++e) {
    if ((e & 4095) == 0) interrupt_check(pdelink);
    if (!M.cell_live(e)) continue;
    int32_t A[4], B[4], O[4];
    int na = 0, nb = 0, no = 0;
    // The nodes are sorted into above, below and in the plane, and the three counts decide the
    // shape of the cut. Cells that touch the plane in just a node or an edge match no case below
    // and add nothing.
    for (int k = 1; k <= 4; ++k) {
      const int32_t v = M.nodix(e, k);
      if (d[v] > eps)
        A[na++] = v;
      else if (d[v] < -eps)
        B[nb++] = v;
      else
        O[no++] = v;
    }
    if (no >= 3) {
      // A face in the plane.
      const int32_t r = na > 0 ? A[0] : nb > 0 ? B[0] : O[3];
      const int32_t in_plane = face_id(e, O[0], O[1], O[2]);
      // A side of the triangle is a tetrahedron edge, so its number comes from the other face on
      // it, the one through r. Failing that the nodes' shared domain edge or face is used, but not
      // the face lying in the plane, whose number would otherwise mark lines inside it as borders.
      auto side_id = [&](int32_t x, int32_t y) {
        int32_t id = face_id(e, x, y, r);
        if (id == 0) id = entity_edge(x, y);
        if (id == 0) {
          id = entity_face(x, y);
          if (id == in_plane) id = 0;
        }
        return id;
      };
      const int32_t nodes[3] = {at_node(O[0]), at_node(O[1]), at_node(O[2])};
      const int32_t ids[3] = {side_id(O[1], O[2]), side_id(O[0], O[2]), side_id(O[0], O[1])};
      triangle(nodes, ids);
    } else if (no == 2 && na == 1 && nb == 1) {
      // The plane holds the edge O[0]-O[1] and crosses the opposite leg, so the cut is a triangle
      // on these three points.
      const int32_t nodes[3] = {on_leg(A[0], B[0]), at_node(O[0]), at_node(O[1])};
      const int32_t ids[3] = {entity_face(O[0], O[1]), face_id(e, O[1], A[0], B[0]),
                              face_id(e, O[0], A[0], B[0])};
      triangle(nodes, ids);
    } else if (no <= 1 && ((na == 1 && nb >= 2) || (nb == 1 && na >= 2))) {
      // One node stands alone, and its legs to the other three give the corners. With just two
      // nodes on the far side, the node in the plane is the third leg's end. The side opposite the
      // point on a-b1 lies in the face of a, b2 and b3, and likewise for the others.
      const int32_t a = na == 1 ? A[0] : B[0];
      const int32_t* other = na == 1 ? B : A;
      const int others = na == 1 ? nb : na;
      const int32_t b1 = other[0], b2 = other[1], b3 = others == 3 ? other[2] : O[0];
      const int32_t nodes[3] = {on_leg(a, b1), on_leg(a, b2), on_leg(a, b3)};
      const int32_t ids[3] = {face_id(e, b2, b3, a), face_id(e, b1, b3, a), face_id(e, b1, b2, a)};
      triangle(nodes, ids);
    } else if (na == 2 && nb == 2) {
      // A quadrilateral, split along its shorter diagonal.
      const int32_t p1 = on_leg(A[0], B[0]), p2 = on_leg(A[0], B[1]), p3 = on_leg(A[1], B[0]),
                    p4 = on_leg(A[1], B[1]);
      // Corners whose legs share a tetrahedron node are joined by a side in a face. The diagonals
      // p1-p4 and p2-p3 match no case and get 0, so the split is not drawn as a boundary.
      auto edge_id = [&](int32_t x, int32_t y) -> int32_t {
        auto is = [&](int32_t u, int32_t v) { return (x == u && y == v) || (x == v && y == u); };
        if (is(p2, p4)) return face_id(e, A[0], A[1], B[1]);
        if (is(p1, p3)) return face_id(e, A[0], A[1], B[0]);
        if (is(p1, p2)) return face_id(e, A[0], B[0], B[1]);
        if (is(p3, p4)) return face_id(e, A[1], B[0], B[1]);
        return 0;
      };
      auto quad_triangle = [&](int32_t x, int32_t y, int32_t z) {
        const int32_t nodes[3] = {x, y, z};
        const int32_t ids[3] = {edge_id(y, z), edge_id(x, z), edge_id(x, y)};
        triangle(nodes, ids);
      };
      if (distance3(P.pos[p2], P.pos[p3]) > distance3(P.pos[p1], P.pos[p4])) {
        quad_triangle(p1, p2, p4);
        quad_triangle(p1, p4, p3);
      } else {
        quad_triangle(p1, p2, p3);
        quad_triangle(p2, p4, p3);
      }
    }
  }
  // The move to plot coordinates waits until all triangles exist, because merging and turning them
  // work on 3-D positions. From here refpos holds the point in space and pos the point in the
  // plot.
  for (int32_t v = 1; v <= P.nnodes; ++v) {
    if ((v & 4095) == 0) interrupt_check(pdelink);
    P.refpos[v] = P.pos[v];
    DPoint3 q;
    project(q, P.pos[v]);
    P.pos[v] = DPoint3{q.x, q.y, 0};
  }
  // finish_side_ids compares the regions of neighbours, so they are resolved first.
  P.resolve_nabors2();
  P.refcell.len = std::min(P.refcell.len, P.ncells);
  P.refsub.len = std::min(P.refsub.len, P.ncells);
  plot_flat::finish_side_ids(P, pd ? pd->featureplot : 255);
  return &P;
}

// ---- trimming and refinement of 3-D plot meshes ----

void PlotBase::trim_3d_plotmesh(PlotMesh& M, Evaluator& ev) {
  KX_TRACE_THREAD("PlotBase::trim_3d_plotmesh", thread_slot);
  PDEData* pd = problem_of(pdelink);
  const double eps = plot_flat::merge_tolerance(M);
  const double* n = cutplane.normal;
  const TreeVector* gx = nullptr;
  const TreeVector* gy = nullptr;
  if (zoomed && gridform) {
    if (plotlink == nullptr || plotlink->exprlists.size() < 2)
      Exec_Error("GRID plot without its coordinate expressions");
    gx = &plotlink->exprlists[1];
    gy = &plotlink->exprlists[2];
  }
  // Only the cells live on entry take part: a dead cell never comes back.
  BitVector was_live;
  size_map(was_live, M.ncells);
  for (int32_t c = 1; c <= M.ncells; ++c)
    if (M.cell_live(c)) was_live.set(c);
  auto set_live = [&](int32_t c, bool live) {
    if (live)
      M.cellflags[c] |= CELL_LIVE;
    else
      M.cellflags[c] &= static_cast<uint16_t>(~CELL_LIVE);
  };
  DRect2 K = keepbox;
  const int32_t least = pd ? pd->min_zoom_cells : 20;
  for (int round = 0;; ++round) {
    const int32_t limit = std::min(M.ncells, least);
    int32_t count = 0, candidates = 0;
    for (int32_t c = 1; c <= M.ncells; ++c) {
      if ((c & 4095) == 0) interrupt_check(pdelink);
      if (!was_live.test(c)) continue;
      bool live = false;
      if (onsurface >= 1) {
        for (int k = 1; k <= 4 && !live; ++k) {
          const int32_t s = M.validsides ? M.sidix(c, k) : 0;
          live = s > 0 && M.sbdid[s] > 0 && plotfaces.find(static_cast<uint16_t>(M.sbdid[s])) != 0;
        }
      } else {
        bool above = false, below = false;
        for (int k = 1; k <= 4; ++k) {
          const DPoint3& p = M.pos[M.nodix(c, k)];
          const double g = n[0] * p.x + n[1] * p.y + n[2] * p.z - cutplane.d0;
          above = above || g > -eps;
          below = below || g < eps;
        }
        live = above && below;
      }
      // Candidates are counted before the box test, giving the number of cells that growth of the
      // box could reach at best.
      if (live) ++candidates;
      if (zoomed && live) {
        live = false;
        for (int k = 1; k <= 4 && !live; ++k) {
          DPoint3 q;
          project(q, M.pos[M.nodix(c, k)]);
          if (gridform) {
            DPoint3 r;
            // refcell gives the source cell, since gridmap loads its element from the source mesh.
            gridmap(r, q, M.refcell[c], *gx, *gy, ev);
            q = r;
          }
          live = K.contains_xy(q.x, q.y);
        }
      }
      set_live(c, live);
      count += live;
    }
    // Growing the box further cannot add a cell once every candidate is in.
    if (!zoomed || count >= limit || count >= candidates || round >= kMaxBoxDoublings) break;
    double_box(K);
  }
  for (int32_t v = 1; v <= M.nnodes; ++v) M.nodeflags[v] &= static_cast<uint8_t>(~NODE_LIVE);
  if (M.validsides)
    for (int32_t s = 1; s <= M.nsides; ++s) M.sideflags[s] &= static_cast<uint8_t>(~SIDE_LIVE);
  if (M.validlegs)
    for (int32_t l = 1; l <= M.nlegs; ++l) M.legflags[l] &= static_cast<uint8_t>(~LEG_LIVE);
  for (int32_t c = 1; c <= M.ncells; ++c) {
    if ((c & 4095) == 0) interrupt_check(pdelink);
    if (!M.cell_live(c)) continue;
    for (int k = 1; k <= 4; ++k) {
      M.nodeflags[M.nodix(c, k)] |= NODE_LIVE;
      if (M.validsides && M.sidix(c, k) > 0) M.sideflags[M.sidix(c, k)] |= SIDE_LIVE;
    }
    if (M.validlegs)
      for (int k = 1; k <= 6; ++k)
        if (M.legix(c, k) > 0) M.legflags[M.legix(c, k)] |= LEG_LIVE;
  }
  M.mesh_compress(0, 0);
  M.refcell.len = std::min(M.refcell.len, M.ncells);
  M.refsub.len = std::min(M.refsub.len, M.ncells);
  M.refpos.len = std::min(M.refpos.len, M.nnodes);
}

void PlotBase::refine_3d_plotmesh(PlotMesh& M, Evaluator& ev, double a, double b) {
  KX_TRACE_THREAD("PlotBase::refine_3d_plotmesh", thread_slot);
  // Twice the volume of a regular tetrahedron of edge a.
  const double V = 2 * 0.11785 * a * a * a, S = a * a;
  for (int passes = 10; passes > 0; --passes) {
    // The count is taken at the start of the pass, so cells made by a split wait for the next
    // pass. Ten passes at most bound the growth.
    const int32_t n = M.ncells;
    int refined = 0;
    if (a > 0) {
      if (n < 1) return;
      for (int32_t j = 1; j <= n; ++j) {
        if ((j & 4095) == 0) interrupt_check(pdelink);
        if (!M.cell_live(j)) continue;
        const DPoint3* p[4];
        for (int k = 0; k < 4; ++k) p[k] = &M.pos[M.nodix(j, k + 1)];
        bool split = signed_tet_volume(*p[0], *p[1], *p[2], *p[3]) > V;
        if (!split) {
          double sum = 0;
          for (int l = 1; l <= 6; ++l)
            sum += sqr(distance3(*p[kTetLeg[l][0] - 1], *p[kTetLeg[l][1] - 1]));
          split = sum / 6 > S;
        }
        if (split && CoreRefine::subdivide3(M, j, true) > 0) ++refined;
      }
    }
    if (a <= 0 && (b <= 0 || n < 1)) return;
    if (b > 0 && M.validlegs) {
      for (int32_t j = 1; j <= n; ++j) {
        if ((j & 4095) == 0) interrupt_check(pdelink);
        if (!M.cell_live(j) || (M.cellflags[j] & CELL_WARP) == 0) continue;
        for (int l = 1; l <= 6; ++l) {
          const int32_t leg = M.legix(j, l);
          if (leg <= 0 || (M.legflags[leg] & LEG_WARP) == 0 || leg > M.bulge.size()) continue;
          const DPoint3& w = M.bulge[leg];
          const double length =
              distance3(M.pos[M.nodix(j, kTetLeg[l][0])], M.pos[M.nodix(j, kTetLeg[l][1])]);
          // A leg counts as too curved when its bulge exceeds the share b of its length: with b =
          // 0.1 and a length of 2, a bulge above 0.2 splits the cell.
          if (std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z) <= b * length) continue;
          if (CoreRefine::subdivide3(M, j, true) > 0) ++refined;
          break;
        }
      }
    }
    if (refined == 0) return;
    // Splitting leaves pieces off the plane or outside the box; trimming them after each pass
    // keeps later passes from refining cells that will not be drawn.
    trim_3d_plotmesh(M, ev);
  }
}

// ---- the build ----

void PlotBase::pmesh_from_cut(CoreMesh& mesh, Evaluator& ev) {
  KX_TRACE_THREAD("PlotBase::pmesh_from_cut", thread_slot);
  PDEData* pd = problem_of(pdelink);
  map_3dcut_cells(mesh, ev);
  std::unique_ptr<PlotMesh> T(copy_pmesh(mesh, false));
  if (T->finder) T->finder->build_finder(T.get(), "pmesh_from_cut");
  // With no cell crossed nothing is built, and a null pmesh stays null, which validate_plotmesh
  // reports as an invalid plot.
  if (T->nnodes == 0) return;
  refine_3d_plotmesh(*T, ev, 0, pd ? pd->splitbulge : 0);
  const BasisRecord* basis = gridform ? mesh.gbasis : mesh.basis;
  T->linearize(basis ? static_cast<int>(basis->id) : 0);
  trim_3d_plotmesh(*T, ev);
  if (npointx <= 1) npointx = 101;
  const double diag = std::sqrt(sqr(meshbox.x1 - meshbox.x0) + sqr(meshbox.y1 - meshbox.y0) +
                                sqr(meshbox.z1 - meshbox.z0));
  // An unset point count becomes 101, that is 100 intervals: selected cells with a diagonal of 10
  // give h = 0.1.
  const double h = diag / (npointx - 1);
  flatten_3dcut(*T, h);
  PlotMesh& P = *pmesh;
  if (!gridform && !vectors) {
    const int32_t before = P.nnodes;
    refine_2d_plotmesh(P, h);
    // Refinement in the plot plane gives new nodes plot positions, so their points in space are
    // computed here; values are evaluated at refpos.
    for (int32_t v = before + 1; v <= P.nnodes; ++v) unproject(P.refpos[v], P.pos[v]);
  }
  if (splittable) P.replicate2(&mesh);
  interrupt_check(pdelink);
}
