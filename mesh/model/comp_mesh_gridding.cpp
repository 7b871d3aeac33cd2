// Boundary gridding: one node per live domain joint, then a row of nodes
// along every live domain edge placed from the edge's spacing profile (or
// copied from the sheet below, or from the source edge of a periodic
// pair); the cells of a 1-D mesh; ordering of node lists along an edge and
// re-projection of edge nodes onto their curves.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <vector>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "expr/coordinate_leaf.h"
#include "expr/tree_vector.h"
#include "geometry/domain.h"
#include "geometry/domain_spec.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/entity_arrays.h"
#include "numerics/linear_table.h"
#include "solvers/bary_coords.h"
#include "solvers/periodic.h"

namespace {

// An edge with more segments than this is refused rather than gridded: its
// spacing is far below anything the mesh can hold.
constexpr double kMaxEdgeSegments = 1e7;

void open_lists(LVector2& list, const char* name, int32_t n) {
  list.name = name;
  const int32_t old = list.size();
  if (old >= n) return;
  list.Resize(n, 0);
  for (int32_t i = old + 1; i <= n; ++i) list[i].len = 0;
}

}  // namespace

// ---- helpers ----

void CompMesh::set_node_scale(int32_t node, double scale) {
  if (nodescale.size() < nnodes) size_array(nodescale, "nodescale", nnodes, maxnodes);
  nodescale[node] = scale;
}

int32_t CompMesh::edge_region(int32_t e) const {
  const class Edge& edge = *domain->edges[e];
  // The region the edge bounds: its left region, else (an outer edge that
  // runs with the domain on its right) its right region.
  int32_t r = edge.left > 0 ? edge.left : edge.right;
  if (r <= 0 && edge.regions.size() > 0) r = edge.regions[1];
  if (r <= 0) {
    std::fprintf(debug(), "EDGE %d LREGION=%d (%d,%d)\n", e, 0, edge.left, edge.right);
    Exec_Error("No Region Attached to Edge");
  }
  return r;
}

const Tree* CompMesh::surface_formula(int32_t r) const {
  if (domain == nullptr || domain->sheetreg == nullptr || r < 1 || r > domain->sheetreg->size())
    return nullptr;
  return (*domain->sheetreg)[r];
}

double CompMesh::surface_height(int32_t r, double x, double y, const FormulaEvaluation& ev) const {
  const Tree* f = surface_formula(r);
  if (f == nullptr) return 0.0;
  if (!ev) Exec_Error("No evaluation for the surface of a sheet");
  const DPoint3 at{x, y, 0};
  // Spares the evaluator every boundary node of a flat domain.
  if (plain_coordinate_leaf(f, 3)) return -at.z;
  return -ev(f, at, 0);
}

double CompMesh::slope_factor(const DPoint3& m, const DPoint3& d, int32_t r) const {
  if (surface_formula(r) == nullptr) return 1.0;
  return domain->threed_feature(m, d, r);
}

// ---- joints and edges ----

void CompMesh::assign_joint_nodes() {
  KX_TRACE_THREAD("CompMesh::assign_joint_nodes", thread_slot);
  const int32_t joints = domain ? domain->joints.count : 0;
  jnodelist.name = "jnodelist";
  jnodelist.Resize(joints, 0);
  jnodelist.clear_each();
  for (int32_t j = 1; j <= joints; ++j) jnodelist[j].len = 0;
  if (domain == nullptr) return;
  LVector& unattached = domain->feature_joints;
  unattached.resize(0, 0);
  scaled = 1;
  for (int32_t j = 1; j <= joints; ++j) {
    const class Joint& joint = *domain->joints[j];
    if (!joint.live) continue;
    const int32_t n = new_node(DPoint3{joint.pos[0], joint.pos[1], joint.pos[2]}, 0);
    jnodelist[j].push(n);
    nodekind[n] = Joint;
    nbdid[n] = j;
    set_node_scale(n, joint.spacing);
    unattached.insert_sorted(n);
  }
}

void CompMesh::grid_edges(int32_t sheet, const FormulaEvaluation& ev) {
  KX_TRACE_THREAD("CompMesh::grid_edges", thread_slot);
  if (domain == nullptr) return;
  open_lists(enodelist, "enodelist", domain->edges.count);
  for (int32_t e = 1; e <= domain->edges.count; ++e) {
    const class Edge& edge = *domain->edges[e];
    if (!edge.live_edge()) continue;
    if (edge.aligned_below > 0) {
      if (sheet <= 1) Exec_Error("Illegal Sheet Unification");
      // A surface mesh's domain is its surface domain: the surface meshes
      // are the problem's layered domain's.
      const DomainSpec* spec = dynamic_cast<const DomainSpec*>(domain);
      if (!spec && owner) spec = owner->domain_spec;
      CompMesh* below = spec && spec->sheetmeshes && sheet - 1 <= spec->nsheetmeshes
                            ? spec->sheetmeshes[sheet - 1]
                            : nullptr;
      if (below == nullptr) Exec_Error("Illegal Sheet Unification");
      copy_enodelist(e, *below, edge.aligned_below, ev);
    } else if (edge.pimage > 0 && edge.pimage_map >= 1 &&
               edge.pimage_map <= domain->periodics.count &&
               !domain->periodics[edge.pimage_map]->state) {
      // copy_periodics makes it from its source edge; under a definition
      // that copying skips, the edge is laid out as any other.
      continue;
    } else if (domain->regular_mesh && domain->tab_linear) {
      edge_table(e);
    } else {
      edge_layout(e, ev);
    }
  }
  copy_periodics();
}

void CompMesh::edge_layout(int32_t e, const FormulaEvaluation& ev) {
  KX_TRACE_THREAD("CompMesh::edge_layout", thread_slot);
  const class Edge& edge = *domain->edges[e];
  const int32_t r = edge_region(e);
  const DPoint3Vector& P = edge.feature_points;
  const DVector& h = edge.feature_spacings;
  const DVector& s = edge.feature_distances;
  const int32_t n = std::min({P.size(), h.size(), s.size()});
  LVector& unattached = domain->feature_joints;

  DVector sumn{"sumn"};
  sumn.resize(std::max(n, 1), 0);
  sumn[1] = 0;
  double f_last = 1;
  for (int32_t i = 2; i <= n; ++i) {
    const double ds = s[i] - s[i - 1];
    const DPoint3 m{(P[i].x + P[i - 1].x) / 2, (P[i].y + P[i - 1].y) / 2, 0};
    const DPoint3 d{P[i].x - P[i - 1].x, P[i].y - P[i - 1].y, 0};
    const double f = slope_factor(m, d, r);
    const double mean = (h[i] + h[i - 1]) / 2;
    // A spacing that is not positive gives no count of segments at all
    // (and a count that never reaches its targets): refuse it.
    if (!(mean > 0) || !(f > 0))
      Parse_Error(edge.location, "Mesh Spacing is not positive on this boundary.", nullptr,
                  nullptr);
    sumn[i] = sumn[i - 1] + ds / (f * mean);
    f_last = f;
  }
  // The profile's last sample stops just short of the second joint; the
  // stretch left over is counted at the last sample's spacing. Left out,
  // it would lengthen the edge's last segment by a fixed amount, which at a
  // fine spacing is more than a whole segment.
  const double rest = n >= 2 ? edge.length - s[n] : 0.0;
  const double tail = rest > 0 ? rest / (f_last * h[n]) : 0.0;
  const double total = n >= 2 ? sumn[n] + tail : 0.0;
  if (!std::isfinite(total) || total > kMaxEdgeSegments)
    Parse_Error(edge.location, "Mesh Spacing is too small on this boundary.", nullptr, nullptr);

  open_lists(enodelist, "enodelist", domain->edges.count);
  LVector& row = enodelist[e];
  row.len = 0;
  // The first joint's node, lifted onto the sheet.
  const int32_t a = jnodelist.size() >= edge.joint1 ? jnodelist[edge.joint1][1] : 0;
  if (a <= 0) Exec_Error("Edge Joint has no Node");
  unattached.remove_value(a);
  set_node_scale(a, n >= 1 ? h[1] : gspace);
  {
    DPoint3& p = pos[a];
    p.z = surface_height(r, p.x, p.y, ev);
    class Joint& joint = *domain->joints[edge.joint1];
    joint.pos[0] = p.x;
    joint.pos[1] = p.y;
    joint.pos[2] = p.z;
  }
  nodekind[a] = Joint;
  nbdid[a] = edge.joint1;
  row.push(a);

  if (total >= 0) {
    const int32_t N = nearest_segment_count(total);
    const int32_t M = std::max(N, 1);
    const double w = total / M;
    int32_t j = 1;
    for (int32_t i = 1; N > 1 && i <= M - 1; ++i) {
      const double t = i * w;
      while (j < n - 1 && sumn[j + 1] <= t) ++j;
      const int32_t k = j + 1;
      double at = 0, scale = 0;
      if (tail > 0 && t > sumn[n]) {
        at = s[n] + (t - sumn[n]) / tail * rest;
        scale = h[n];
      } else {
        const double span = sumn[k] - sumn[j];
        const double phi = span > 0 ? (t - sumn[j]) / span : 0.0;
        at = s[j] + phi * (s[k] - s[j]);
        scale = h[j] + phi * (h[k] - h[j]);
      }
      DPoint2 q;
      edge.point_at_distance(q, at);
      const double z = surface_height(r, q.x, q.y, ev);
      const int32_t node = new_node(DPoint3{q.x, q.y, z}, 0);
      nodekind[node] = Edge;
      nbdid[node] = e;
      set_node_scale(node, scale);
      row.push(node);
    }
  }

  const int32_t b = jnodelist.size() >= edge.joint2 ? jnodelist[edge.joint2][1] : 0;
  if (b <= 0) Exec_Error("Edge Joint has no Node");
  unattached.remove_value(b);
  set_node_scale(b, n >= 1 ? h[n] : gspace);
  row.push(b);
}

void CompMesh::edge_table(int32_t e) {
  KX_TRACE_THREAD("CompMesh::edge_table", thread_slot);
  const class Edge& edge = *domain->edges[e];
  edge_region(e);
  DLinearTable& table = *domain->tab_linear;
  const DVector& X = table.x_axis;
  const DVector& Y = table.y_axis;
  const int32_t nx = X.size(), ny = Y.size();
  if (nx < 2 || ny < 2) Exec_Error("Table Surface needs two lines on each axis");
  const class Joint& ja = *domain->joints[edge.joint1];
  const class Joint& jb = *domain->joints[edge.joint2];
  struct Cross {
    double dist;
    DPoint2 at;
    int32_t ix, iy;
  };
  std::vector<Cross> crosses;
  crosses.push_back({0.0, DPoint2{ja.pos[0], ja.pos[1]}, 0, 0});
  double smallest = 1e300;
  DVector dx{"dxtable"}, dy{"dytable"};
  dx.resize(nx, 0);
  dy.resize(ny, 0);
  DPoint2Vector found{"crosses"};
  for (int32_t i = 1; i <= nx; ++i) {
    dx[i] = i < nx ? X[i + 1] - X[i] : X[nx] - X[nx - 1];
    smallest = std::min(smallest, dx[i]);
    const DPoint2 p1{X[i], 1.1 * Y[1] - 0.1 * Y[2]}, p2{X[i], 1.1 * Y[ny] - 0.1 * Y[ny - 1]};
    const int n = edge.cross_segment(found, p1, p2, 1e-6);
    for (int k = 1; k <= n; ++k) crosses.push_back({edge.distance_along(found[k]), found[k], i, 0});
  }
  for (int32_t j = 1; j <= ny; ++j) {
    dy[j] = j < ny ? Y[j + 1] - Y[j] : Y[ny] - Y[ny - 1];
    smallest = std::min(smallest, dy[j]);
    const DPoint2 p1{1.1 * X[1] - 0.1 * X[2], Y[j]}, p2{1.1 * X[nx] - 0.1 * X[nx - 1], Y[j]};
    const int n = edge.cross_segment(found, p1, p2, 1e-6);
    for (int k = 1; k <= n; ++k) crosses.push_back({edge.distance_along(found[k]), found[k], 0, j});
  }
  // A crossing at an end joint would make a second node there, orphaned
  // by the table mesh: the joint's own node stands for it.
  const double end_tolerance = 1e-6 * std::max(edge.length, smallest);
  std::vector<Cross> inner;
  for (size_t k = 1; k < crosses.size(); ++k)
    if (crosses[k].dist > end_tolerance && crosses[k].dist < edge.length - end_tolerance)
      inner.push_back(crosses[k]);
  std::stable_sort(inner.begin(), inner.end(),
                   [](const Cross& a, const Cross& b) { return a.dist < b.dist; });
  // Two crossings of an x line and a y line next to a grid point become
  // that point.
  std::vector<DPoint2> points;
  for (size_t k = 0; k < inner.size(); ++k) {
    if (k + 1 < inner.size() && inner[k + 1].dist - inner[k].dist < 0.05 * smallest) {
      const Cross& a = inner[k];
      const Cross& b = inner[k + 1];
      const int32_t ix = a.ix > 0 ? a.ix : b.ix, iy = a.iy > 0 ? a.iy : b.iy;
      if (ix > 0 && iy > 0 && ((a.ix > 0 && b.iy > 0) || (a.iy > 0 && b.ix > 0))) {
        const DPoint2 g{X[ix], Y[iy]};
        const double da = std::hypot(g.x - a.at.x, g.y - a.at.y);
        const double db = std::hypot(g.x - b.at.x, g.y - b.at.y);
        if (std::max(da, db) < 0.1 * std::min(dx[ix], dy[iy])) {
          points.push_back(g);
          ++k;
          continue;
        }
      }
    }
    points.push_back(inner[k].at);
  }
  LVector& unattached = domain->feature_joints;
  open_lists(enodelist, "enodelist", domain->edges.count);
  LVector& row = enodelist[e];
  row.len = 0;
  const int32_t a = jnodelist[edge.joint1][1];
  unattached.remove_value(a);
  table.eval(ja.pos[0], ja.pos[1], 0);
  set_node_scale(a, table.cell_size());
  nodekind[a] = Joint;
  nbdid[a] = edge.joint1;
  row.push(a);
  for (const DPoint2& q : points) {
    const double z = table.eval(q.x, q.y, 0);
    const int32_t node = new_node(DPoint3{q.x, q.y, z}, 0);
    nodekind[node] = Edge;
    nbdid[node] = e;
    set_node_scale(node, 1.4 * table.cell_size());
    row.push(node);
  }
  const int32_t b = jnodelist[edge.joint2][1];
  unattached.remove_value(b);
  table.eval(jb.pos[0], jb.pos[1], 0);
  set_node_scale(b, table.cell_size());
  row.push(b);
}

void CompMesh::copy_enodelist(int32_t e, const CompMesh& below, int32_t from,
                              const FormulaEvaluation& ev) {
  KX_TRACE_THREAD("CompMesh::copy_enodelist", thread_slot);
  const class Edge& edge = *domain->edges[e];
  const int32_t r = std::max(edge.left, edge.right);
  LVector& row = enodelist[e];
  row.len = 0;
  row.push(jnodelist[edge.joint1][1]);
  const Tree* f = surface_formula(r);
  const Tree* g = domain->gradsheet && r >= 1 && r <= domain->gradsheet->size()
                      ? (*domain->gradsheet)[r]
                      : nullptr;
  if (from >= 1 && from <= below.enodelist.size()) {
    const LVector& source = below.enodelist[from];
    for (int32_t i = 2; i <= source.size() - 1; ++i) {
      const int32_t p = source[i];
      DPoint3 at = below.pos[p];
      if (f && g && ev) {
        const double fz = ev(g, at, 3);
        if (std::isfinite(fz) && fz != 0) at.z -= ev(f, at, 0) / fz;
      }
      const int32_t node = new_node(at, 0);
      nodekind[node] = Edge;
      nbdid[node] = e;
      set_node_scale(node, p <= below.nodescale.size() ? below.nodescale[p] : 0.0);
      row.push(node);
    }
  }
  row.push(jnodelist[edge.joint2][1]);
}

void CompMesh::copy_periodics() {
  KX_TRACE_THREAD("CompMesh::copy_periodics", thread_slot);
  if (domain == nullptr) return;
  LVector& unattached = domain->feature_joints;
  for (int32_t m = 1; m <= domain->periodics.count; ++m) {
    const Periodic& per = *domain->periodics[m];
    if (per.state || per.edge_pairs.count == 0) continue;
    for (int32_t k = 1; k <= per.edge_pairs.count; ++k) {
      const int32_t S = per.edge_pairs[k].first, E = per.edge_pairs[k].second;
      if (S < 1 || E < 1 || S > domain->edges.count || E > domain->edges.count) continue;
      const class Edge& image = *domain->edges[E];
      const class Edge& source = *domain->edges[S];
      if (!image.live_edge()) continue;
      auto joint_node = [&](int32_t j) {
        return j >= 1 && j <= jnodelist.size() && jnodelist[j].size() > 0 ? jnodelist[j][1] : 0;
      };
      const int32_t first = joint_node(image.joint1), last = joint_node(image.joint2);
      if (first > 0) unattached.remove_value(first);
      if (last > 0) unattached.remove_value(last);
      bool reversed = false;
      for (int32_t i = 1; i <= per.joint_pairs.count && !reversed; ++i)
        reversed = per.joint_pairs[i].first == source.joint2 &&
                   per.joint_pairs[i].second == image.joint1;
      LVector& row = enodelist[E];
      row.len = 0;
      row.push(first);
      const LVector& from = enodelist[S];
      const int32_t count = from.size();
      for (int32_t i = 2; count > 2 && i <= count - 1; ++i) {
        const int32_t src = from[reversed ? count + 1 - i : i];
        DPoint3 at;
        per.forward.apply(at, pos[src]);
        const int32_t node = new_node(at, 0);
        nodekind[node] = Edge;
        nbdid[node] = E;
        set_node_scale(node, src <= nodescale.size() ? nodescale[src] : 0.0);
        set_nodeimage(src, node);
        row.push(node);
      }
      if (last > 0) row.push(last);
    }
  }
}

void CompMesh::oned_cells() {
  KX_TRACE_THREAD("CompMesh::oned_cells", thread_slot);
  // The problem's order (0: the default order) and its geometric order.
  set_basis(1, owner ? owner->order : 0, 0);
  for (int32_t e = 1; e <= enodelist.size(); ++e) {
    const LVector& row = enodelist[e];
    if (row.size() < 2 || domain == nullptr || e > domain->edges.count) continue;
    const class Edge& edge = *domain->edges[e];
    const int32_t r = edge.left > 0 ? edge.left : edge.right;
    for (int32_t i = 1; i < row.size(); ++i) {
      const int32_t p = row[i], q = row[i + 1];
      const int32_t c = new_cell(r);
      new_nodecell(p, c);
      new_nodecell(q, c);
      set_cell_nodes1(c, p, q);
    }
  }
  resolve_nabors1();
  build_side_lists(false);
  if (owner && owner->contact_conditions) split_jumps();
}

// ---- ordering and re-projection ----

void CompMesh::order_bnodes(int32_t e, LVector& nodes) {
  KX_TRACE_THREAD("CompMesh::order_bnodes", thread_slot);
  if (domain == nullptr || e < 1 || e > domain->edges.count || nodes.size() == 0) return;
  const class Edge& edge = *domain->edges[e];
  if (!edge.live_edge()) return;
  const class Joint& first = *domain->joints[edge.joint1];
  DVector key{"ud1"};
  key.resize(nodes.size(), 0);
  for (int32_t i = 1; i <= nodes.size(); ++i) {
    const DPoint3& p = pos[nodes[i]];
    const double dx = p.x - first.pos[0], dy = p.y - first.pos[1], dz = p.z - first.pos[2];
    if (edge.shape == edge_vline) {
      key[i] = std::sqrt(dx * dx + dy * dy + dz * dz);
    } else if (edge.shape == edge_arc3) {
      const int32_t n = nodes[i];
      if (nodekind[n] != Joint) {
        key[i] = arc3_angle(p);
      } else if (nbdid[n] == edge.joint2) {
        // The stored angle of the last joint; 0 closes the circle at 2 pi.
        const double a = arc3_angle(p);
        key[i] = a == 0 ? 2 * M_PI : a;
      } else {
        key[i] = 0;
      }
    } else {
      key[i] = std::sqrt(dx * dx + dy * dy);
    }
  }
  for (int32_t i = 1; i < nodes.size(); ++i)
    for (int32_t k = i + 1; k <= nodes.size(); ++k)
      if (key[k] < key[i]) {
        std::swap(key[k], key[i]);
        std::swap(nodes[k], nodes[i]);
      }
}

void CompMesh::order_bnodes(LVector2& lists) {
  if (domain == nullptr) return;
  for (int32_t e = 1; e <= domain->edges.count && e <= lists.size(); ++e)
    order_bnodes(e, lists[e]);
}

double CompMesh::arc3_angle(const DPoint3& p) const {
  double rc[2];
  cylinder_coords(rc, p, coordsys == 7 ? 'x' : 'y');
  return rc[1];
}

void CompMesh::fix_boundaries(int32_t first, const FormulaEvaluation& ev) {
  KX_TRACE_THREAD("CompMesh::fix_boundaries", thread_slot);
  if (domain == nullptr) return;
  for (int32_t i = first + 1; i <= nnodes; ++i) {
    if (nodekind[i] != Edge) continue;
    const int32_t e = nbdid[i];
    if (e < 1 || e > domain->edges.count) continue;
    const class Edge& edge = *domain->edges[e];
    DPoint2 q{pos[i].x, pos[i].y};
    edge.push_to_curve(q);
    pos[i].x = q.x;
    pos[i].y = q.y;
    const int32_t r = edge.regions.size() > 0 ? edge.regions[1] : edge.left;
    const Tree* f = surface_formula(r);
    const Tree* g = domain->gradsheet && r >= 1 && r <= domain->gradsheet->size()
                        ? (*domain->gradsheet)[r]
                        : nullptr;
    if (f && g && ev) {
      const DPoint3 at{q.x, q.y, 0};
      const double fz = ev(g, at, 3);
      if (std::isfinite(fz) && fz != 0) pos[i].z = -ev(f, at, 0) / fz;
    }
  }
}
