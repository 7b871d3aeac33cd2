// Domains built in code for the generator tests (the square, an L-shape,
// a square with a square hole, two squares sharing an interface edge),
// their boundary rows laid out at one spacing, and the invariants every
// generated mesh must keep.
#pragma once

#include "geometry/domain.h"  // before the mesh headers: their node kinds hide the domain's classes

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mesh/model/tests/comp_mesh_grid.h"
#include "mesh/model/tests/gridding_domains.h"

// A polygonal domain: loops of straight edges given by their corners, each
// with the region on its left and the one on its right (0 for none). Built
// into its own domain or into one given (a surface's layered domain).
struct PolyDomain {
  Domain own{nullptr, nullptr};
  Domain& d;
  PolyDomain() : PolyDomain(own) {}
  explicit PolyDomain(Domain& into) : d(into) { d.dimension = 2; }
  PolyDomain(const PolyDomain&) = delete;
  PolyDomain& operator=(const PolyDomain&) = delete;
  int32_t joint(double x, double y) {
    const double p[3] = {x, y, 0};
    return d.joints.find_or_add_joint(p, d.limits, 0);
  }
  // One edge from joint a to joint b.
  int32_t edge(int32_t a, int32_t b, int32_t left, int32_t right) {
    const int32_t e = d.edges.make_line_edge(a, b, d.limits, nullptr);
    class Edge& x = *d.edges[e];
    x.left = left;
    x.right = right;
    for (int32_t r : {left, right})
      if (r > 0) {
        x.regions.push(r);
        d.joints[a]->regions.push_unique(r);
        d.joints[b]->regions.push_unique(r);
      }
    return e;
  }
  // A closed loop through the corners; its edges bound `left` on the left
  // and `right` on the right. Returns the loop.
  int32_t loop(const std::vector<std::pair<double, double>>& corners, int32_t left, int32_t right) {
    std::vector<int32_t> j;
    for (const auto& c : corners) j.push_back(joint(c.first, c.second));
    const int32_t l = d.loops.new_loop();
    for (size_t k = 0; k < j.size(); ++k) d.loops.add_edge(l, edge(j[k], j[(k + 1) % j.size()], left, right));
    return l;
  }
  int32_t region() { return d.regions.add_region(includereg, 0, 0); }
  void finish() {
    d.bound_regions();
    d.edges.joinings();
  }
};

// Two unit squares side by side, [0,1] x [0,1] and [1,2] x [0,1], sharing
// the edge x = 1; the left one is made first unless swapped.
inline void two_squares(PolyDomain& p, bool swapped = false) {
  const int32_t first = p.region(), second = p.region();
  const int32_t left = swapped ? second : first, right = swapped ? first : second;
  const int32_t a = p.joint(0, 0), b = p.joint(1, 0), c = p.joint(2, 0), d = p.joint(2, 1),
                e = p.joint(1, 1), f = p.joint(0, 1);
  const int32_t l1 = p.d.loops.new_loop(), l2 = p.d.loops.new_loop();
  p.d.loops.add_edge(l1, p.edge(a, b, left, 0));
  const int32_t mid = p.edge(b, e, left, right);
  p.d.loops.add_edge(l1, mid);
  p.d.loops.add_edge(l1, p.edge(e, f, left, 0));
  p.d.loops.add_edge(l1, p.edge(f, a, left, 0));
  p.d.loops.add_edge(l2, p.edge(b, c, right, 0));
  p.d.loops.add_edge(l2, p.edge(c, d, right, 0));
  p.d.loops.add_edge(l2, p.edge(d, e, right, 0));
  p.d.loops.add_edge(l2, -mid);
  p.d.regions[left]->loops.push(l1);
  p.d.regions[right]->loops.push(l2);
}

// The boundary rows of every edge at spacing h, and the global spacing h.
inline void grid_boundary(CompMesh& m, Domain& d, double h) {
  d.nominal_spacing = h;
  d.limits.fuzz = 1e-9;
  for (int32_t j = 1; j <= d.joints.count; ++j) d.joints[j]->spacing = h;
  for (int32_t e = 1; e <= d.edges.count; ++e) set_constant_profile(d, e, h);
  m.domain = &d;
  m.set_cell_type(2, 1, 1);
  m.assign_joint_nodes();
  m.grid_edges(0, {});
}

// The live triangles of a mesh, corner coordinates in order.
inline std::vector<std::vector<double>> cells_of(const CoreMesh& m) {
  std::vector<std::vector<double>> cells;
  for (int32_t k = 1; k <= m.ncells; ++k) {
    if (!m.cell_live(k)) continue;
    std::vector<double> cell;
    for (int v = 1; v <= 3; ++v) {
      cell.push_back(m.pos[m.nodix(k, v)].x);
      cell.push_back(m.pos[m.nodix(k, v)].y);
    }
    cells.push_back(cell);
  }
  return cells;
}

struct MeshFacts {
  double area = 0;          // sum of signed areas
  double min_angle = 180;   // degrees
  double mean_angle = 0;    // mean of the smallest angle of each cell
  int32_t cells = 0, nodes = 0, edges = 0, boundary_sides = 0;
  int32_t inverted = 0;
  int32_t open_inner_sides = 0;  // sides without a neighbour at an interior node
};

// Facts of the live triangles; the neighbours must be resolved.
inline MeshFacts mesh_facts(const CoreMesh& m) {
  MeshFacts f;
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) continue;
    ++f.cells;
    const DPoint3 &a = m.pos[m.nodix(c, 1)], &b = m.pos[m.nodix(c, 2)], &q = m.pos[m.nodix(c, 3)];
    const double s = 0.5 * ((b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x));
    f.area += s;
    if (s <= 0) ++f.inverted;
    const DPoint3* v[3] = {&a, &b, &q};
    double least = 180;
    for (int k = 0; k < 3; ++k) {
      const DPoint3 &p = *v[k], &u = *v[(k + 1) % 3], &w = *v[(k + 2) % 3];
      const double ux = u.x - p.x, uy = u.y - p.y, wx = w.x - p.x, wy = w.y - p.y;
      const double ang =
          std::atan2(std::fabs(ux * wy - uy * wx), ux * wx + uy * wy) * 180 / M_PI;
      least = std::min(least, ang);
    }
    f.min_angle = std::min(f.min_angle, least);
    f.mean_angle += least;
    for (int k = 1; k <= 3; ++k)
      if (m.nabor(c, k) == 0) {
        ++f.boundary_sides;
        const int32_t n1 = m.nodix(c, kTriSide[k][0]), n2 = m.nodix(c, kTriSide[k][1]);
        if (m.nodekind[n1] == Interior || m.nodekind[n2] == Interior) ++f.open_inner_sides;
      }
  }
  if (f.cells > 0) f.mean_angle /= f.cells;
  for (int32_t n = 1; n <= m.nnodes; ++n)
    if (m.node_live(n)) ++f.nodes;
  f.edges = (3 * f.cells + f.boundary_sides) / 2;
  return f;
}

// The grid stage's checks on a finished 2-D mesh, after it gets quadratic
// cells, its side lists and one coefficient vector. That vector lives only
// in here: call it last on the mesh.
inline void expect_grid_checks_pass(CompMesh& m) {
  m.set_basis(2, 1, 1);
  m.build_side_lists(false);
  DVector values{"values"};
  m.ucoflist.push(&values);
  m.build_coefficients(2);
  EXPECT_EQ(m.check_mesh("GRID2D", 319), nullptr);
  EXPECT_EQ(m.check_mesh("AFTER RELAX_HOOKS", 9), nullptr);
}
