// Relaxation of node positions: the barrier relaxer's constants, fixed and
// restoring cases, whole perturbed meshes in 2-D and 3-D (kept valid, their
// shapes improved), the centroid stretching, the relaxation selector, the
// spacing distribution, and the diagonal swap of the side scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "mesh/model/comp_mesh.h"
#include "mesh/model/node_relaxer.h"
#include "mesh/model/tests/comp_mesh_fixtures.h"
#include "mesh/model/tests/test_meshes.h"

namespace {

double tri_area(const CoreMesh& m, int32_t c) {
  const DPoint3& a = m.pos[m.nodix(c, 1)];
  const DPoint3& b = m.pos[m.nodix(c, 2)];
  const DPoint3& d = m.pos[m.nodix(c, 3)];
  return 0.5 * ((b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x));
}

// The least angle (degrees) over the live triangles.
double min_angle(const CoreMesh& m) {
  double least = 180;
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) continue;
    for (int k = 1; k <= 3; ++k) {
      const DPoint3& p = m.pos[m.nodix(c, k)];
      const DPoint3& q = m.pos[m.nodix(c, kTriNext[k])];
      const DPoint3& r = m.pos[m.nodix(c, kTriNext[kTriNext[k]])];
      const double ux = q.x - p.x, uy = q.y - p.y, vx = r.x - p.x, vy = r.y - p.y;
      const double angle = std::atan2(std::fabs(ux * vy - uy * vx), ux * vx + uy * vy);
      least = std::min(least, angle * 180 / 3.14159265358979323846);
    }
  }
  return least;
}

// A grid of n x n squares whose outer nodes are Edge nodes and whose inner
// nodes are moved at random by up to `shake` of a square.
void perturbed_grid(CoreMesh& m, int n, double shake, unsigned seed) {
  build_grid(m, n);
  m.resolve_nabors2();
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> u(-shake, shake);
  for (int32_t i = 1; i <= m.nnodes; ++i) {
    DPoint3& p = m.pos[i];
    if (p.x == 0 || p.y == 0 || p.x == n || p.y == n) {
      m.nodekind[i] = Edge;
    } else {
      p.x += u(random);
      p.y += u(random);
    }
  }
}

// NodeRelaxer::NodeRelaxer
TEST(NodeRelaxer, ConstantsOfStrengthFour) {
  TestMesh m;
  NodeRelaxer r(m, 2, 4.0);
  EXPECT_GT(r.a, 3.25);
  EXPECT_LT(r.a, 3.26);
  EXPECT_NEAR(r.k, 0.06287, 5e-6);
  // The cell energy is least at t = 1.
  EXPECT_NEAR(-r.a * std::exp(-r.a) + 2 * r.k, 0, 1e-15);
}

// NodeRelaxer::relax_node2, CoreMesh::relax2: the centre of a regular
// hexagon stays; a displaced centre goes back; region selection.
TEST(NodeRelaxer, HexagonCentre) {
  struct Case {
    double x, y;
    int32_t region;  // relax2's region
    int32_t nbdid;   // the centre's
    bool moves;
  } cases[] = {
      {0, 0, 0, 0, false}, {0.3, 0.1, 0, 0, true}, {0.3, 0.1, 2, 2, true}, {0.3, 0.1, 2, 1, false}};
  for (const Case& c : cases) {
    TestMesh m;
    build_hexagon(m);
    m.resolve_nabors2();
    for (int32_t i = 2; i <= 7; ++i) m.nodekind[i] = Edge;
    m.nbdid[1] = c.nbdid;
    m.pos[1] = DPoint3{c.x, c.y, 0};
    m.relax2(c.region, nullptr, 1e-6);
    const double r = std::hypot(m.pos[1].x, m.pos[1].y);
    if (c.moves) {
      EXPECT_LT(r, 1e-3) << c.x << " region " << c.region;
    } else {
      EXPECT_NEAR(m.pos[1].x, c.x, 1e-12);
      EXPECT_NEAR(m.pos[1].y, c.y, 1e-12);
    }
  }
}

// CoreMesh::relax2 and CoreMesh::stretch_mesh over a perturbed grid: every
// triangle stays positive and the least angle improves.
TEST(NodeRelaxer, PerturbedGridGetsBetter) {
  for (int method : {3, 1}) {
    for (unsigned seed : {3u, 11u}) {
      TestMesh m;
      perturbed_grid(m, 6, 0.3, seed);
      DVector scale{"scale"};
      scale.resize(m.nnodes, m.nnodes);
      scale.fill(1.0);
      const double before = min_angle(m);
      m.relax_select(method, &scale, nullptr, nullptr, 0.001, nullptr, LVector{});
      for (int32_t c = 1; c <= m.ncells; ++c) EXPECT_GT(tri_area(m, c), 0.05);
      EXPECT_GT(min_angle(m), before + 5) << "method " << method << " seed " << seed;
      EXPECT_GT(min_angle(m), 25);
      EXPECT_EQ(m.check_mesh("relaxed", 0x1F), nullptr);
    }
  }
}

// NodeRelaxer::plan2, relax_planned2: the plan holds the driver's nodes of
// a region with each cell's opposite side and the rest of the ring as the
// mesh has them, and passes over it move the nodes exactly as relax_node2
// gathering each ring afresh does.
TEST(NodeRelaxer, PlannedRingsMatchTheMesh) {
  for (int32_t region : {0, 2}) {
    TestMesh a, b;
    perturbed_grid(a, 7, 0.3, 5u);
    perturbed_grid(b, 7, 0.3, 5u);
    DVector scale{"scale"};
    scale.resize(a.nnodes, a.nnodes);
    for (int32_t i = 1; i <= a.nnodes; ++i) {
      scale[i] = 0.8 + 0.1 * (i % 4);
      a.nbdid[i] = b.nbdid[i] = 1 + i % 2;
    }
    NodeRelaxer planned(a, 2, 4.0), fresh(b, 2, 4.0);
    planned.plan2(region, &scale, 1.0);
    std::vector<int32_t> nodes;
    for (int32_t i = 1; i <= a.nnodes; ++i)
      if (a.nodekind[i] == Interior && (region == 0 || a.nbdid[i] == region)) nodes.push_back(i);
    ASSERT_EQ(planned.plan_nodes, nodes) << "region " << region;
    for (size_t slot = 0; slot < nodes.size(); ++slot) {
      const int32_t P = nodes[slot];
      const LVector& cells = a.nodecells[P];
      ASSERT_EQ(planned.plan_cell_at[slot + 1] - planned.plan_cell_at[slot], cells.size());
      std::set<int32_t> ring;
      for (int32_t c = 1; c <= cells.size(); ++c)
        for (int k = 1; k <= 3; ++k)
          if (a.nodix(cells[c], k) != P) ring.insert(a.nodix(cells[c], k));
      const std::vector<int32_t> planned_ring(
          planned.plan_ring.begin() + planned.plan_ring_at[slot],
          planned.plan_ring.begin() + planned.plan_ring_at[slot + 1]);
      EXPECT_EQ(std::set<int32_t>(planned_ring.begin(), planned_ring.end()), ring) << "node " << P;
      EXPECT_EQ(planned_ring.size(), ring.size()) << "node " << P;
      for (int32_t c = 1; c <= cells.size(); ++c) {
        const size_t g = static_cast<size_t>(planned.plan_cell_at[slot] + c - 1);
        std::set<int32_t> side, others;
        for (int k = 1; k <= 3; ++k)
          if (a.nodix(cells[c], k) != P) side.insert(a.nodix(cells[c], k));
        EXPECT_EQ(side, (std::set<int32_t>{planned.plan_sides[2 * g], planned.plan_sides[2 * g + 1]}));
        // The others are places in the node's ring.
        for (int32_t i = planned.plan_other_at[g]; i < planned.plan_other_at[g + 1]; ++i) {
          const int32_t at = planned.plan_others[static_cast<size_t>(i)];
          ASSERT_GE(at, 0);
          ASSERT_LT(at, static_cast<int32_t>(planned_ring.size()));
          others.insert(planned_ring[static_cast<size_t>(at)]);
        }
        EXPECT_EQ(static_cast<size_t>(planned.plan_other_at[g + 1] - planned.plan_other_at[g]),
                  others.size());
        std::set<int32_t> rest;
        for (int32_t q : ring)
          if (!side.count(q)) rest.insert(q);
        EXPECT_EQ(others, rest) << "node " << P << " cell " << cells[c];
      }
    }
    for (int pass = 0; pass < 4; ++pass) {
      for (size_t slot = 0; slot < nodes.size(); ++slot) planned.relax_planned2(slot);
      for (int32_t P : nodes) fresh.relax_node2(P, &scale, 1.0);
    }
    TestMesh start;
    perturbed_grid(start, 7, 0.3, 5u);
    int32_t moved = 0;
    for (int32_t i = 1; i <= a.nnodes; ++i) {
      EXPECT_EQ(a.pos[i].x, b.pos[i].x) << "node " << i;
      EXPECT_EQ(a.pos[i].y, b.pos[i].y) << "node " << i;
      if (a.pos[i].x != start.pos[i].x) ++moved;
    }
    EXPECT_EQ(moved, static_cast<int32_t>(nodes.size()));
  }
}

// Inner spacings far below the cells (a finished mesh whose spacing was
// refreshed smaller): the barrier grows steep enough that a Newton step
// can overflow; no node may end up outside its ring or without a position.
TEST(NodeRelaxer, SteepTargetsKeepEveryNodeInsideItsRing) {
  for (unsigned seed : {3u, 11u}) {
    TestMesh m;
    perturbed_grid(m, 6, 0.3, seed);
    DVector scale{"scale"};
    scale.resize(m.nnodes, m.nnodes);
    for (int32_t i = 1; i <= m.nnodes; ++i) scale[i] = m.nodekind[i] == Interior ? 1e-3 : 1.0;
    m.relax_select(3, &scale, nullptr, nullptr, 0.01, nullptr, LVector{});
    for (int32_t i = 1; i <= m.nnodes; ++i)
      ASSERT_TRUE(std::isfinite(m.pos[i].x) && std::isfinite(m.pos[i].y)) << "node " << i;
    for (int32_t c = 1; c <= m.ncells; ++c) EXPECT_GT(tri_area(m, c), 0) << "cell " << c;
  }
}

// The barrier relaxation of one 2-D node written plainly, one cell at a
// time with the whole distance n . p (z included), as the reference for the
// relaxer's paired lanes.
void plain_relax2(CoreMesh& mesh, int32_t P, const DVector& scale, double a, double k) {
  auto dot = [](const DPoint3& u, const DPoint3& v) { return u.x * v.x + u.y * v.y + u.z * v.z; };
  const LVector& cells = mesh.nodecells[P];
  const int m = cells.size();
  std::vector<int32_t> ring, A(m), B(m);
  for (int c = 0; c < m; ++c) {
    const int j = mesh.node_slot(cells[c + 1], P);
    A[c] = mesh.nodix(cells[c + 1], kTriRotation[j][2]);
    B[c] = mesh.nodix(cells[c + 1], kTriRotation[j][3]);
    for (int32_t v : {A[c], B[c]})
      if (std::find(ring.begin(), ring.end(), v) == ring.end()) ring.push_back(v);
  }
  std::vector<DPoint3> n(m);
  std::vector<double> off(m), h(m);
  double mean = 0;
  for (int c = 0; c < m; ++c) {
    const DPoint3 &pa = mesh.pos[A[c]], &pb = mesh.pos[B[c]];
    const double dx = pb.x - pa.x, dy = pb.y - pa.y, len = std::sqrt(dx * dx + dy * dy);
    n[c] = len > 0 ? DPoint3{-dy / len, dx / len, 0} : DPoint3{0, 0, 0};
    off[c] = n[c].x * pa.x + n[c].y * pa.y;
    h[c] = (scale[A[c]] + scale[P] + scale[B[c]]) / 3;
    mean += h[c];
  }
  mean /= m;
  for (int c = 0; c < m; ++c) {
    double sum = 0;
    int j = 0;
    for (int32_t q : ring) {
      if (q == A[c] || q == B[c]) continue;
      const double d = n[c].x * mesh.pos[q].x + n[c].y * mesh.pos[q].y - off[c];
      sum += d * d;
      ++j;
    }
    if (j >= 1) h[c] = std::min(h[c], std::sqrt(sum * 0.5 / j));
    if (!(h[c] > 0)) return;
  }
  DPoint3& p = mesh.pos[P];
  const DPoint3 start = p;
  DPoint3 step{0, 0, 0};
  for (int it = 0; it < NodeRelaxer::kMaxSteps; ++it) {
    double r0 = 0, r1 = 0, H00 = 0, H01 = 0, H10 = 0, H11 = 0;
    for (int c = 0; c < m; ++c) {
      const double t = (dot(n[c], p) - off[c]) / h[c];
      const double e = std::exp(-a * t);
      const double g = (-a * e + 2 * k * t) / h[c];
      const double w = (a * a * e + 2 * k) / (h[c] * h[c]);
      r0 -= g * n[c].x;
      r1 -= g * n[c].y;
      H00 += w * n[c].x * n[c].x;
      H01 += w * n[c].x * n[c].y;
      H10 += w * n[c].y * n[c].x;
      H11 += w * n[c].y * n[c].y;
    }
    double x1 = 0, x2 = 0;
    if (solve2_values(H00, H01, H10, H11, r0, r1, x1, x2)) step = DPoint3{x1, x2, 0};
    p = DPoint3{p.x + step.x, p.y + step.y, p.z + step.z};
    if (!std::isfinite(p.x + p.y + p.z)) break;
    if (std::sqrt(dot(step, step)) <= 0.001 * mean) break;
  }
  for (int c = 0; c < m; ++c)
    if (!(dot(n[c], p) - off[c] > 0)) {
      p = start;
      return;
    }
}

// NodeRelaxer::relax_node2 and the planned form (relax_planned2, in the
// three-operand encoding where the processor has it) against the plain
// form, bit for bit: fans of 3 to 9 cells (odd counts leave a lane empty),
// shaken rims and centres, graded spacings and none at all, a centre with a
// nonzero z and one whose z is not finite; a flat cell (zero-length side)
// and a steep barrier take the same exits.
TEST(NodeRelaxer, PairedLanesMatchThePlainForm) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> u(-0.2, 0.2);
  const double zs[] = {0.0, -0.0, 0.25, std::numeric_limits<double>::infinity()};
  for (int cells = 3; cells <= 9; ++cells)
    for (double z : zs)
      for (double spacing : {1.0, 0.3, 1e-3, 0.0}) {  // 0: no spacing anywhere, the node stays
        TestMesh fast, plain, planned;
        for (TestMesh* m : {&fast, &plain, &planned}) {
          m->set_cell_type(2, 1, 1);
          add_node(*m, 0, 0, z);
          for (int k = 0; k < cells; ++k) add_node(*m, 0, 0);
          for (int k = 0; k < cells; ++k) m->make_triangle(1, 2 + k, 2 + (k + 1) % cells, 1);
        }
        // The plan takes the centre alone.
        planned.nodekind[1] = Interior;
        for (int k = 0; k < cells; ++k) planned.nodekind[2 + k] = Edge;
        DVector scale{"scale"};
        scale.resize(fast.nnodes, fast.nnodes);
        DPoint3 centre{u(random), u(random), z};
        for (int k = 0; k < cells; ++k) {
          const double angle = (k + 0.3 * u(random)) * 2 * 3.14159265358979323846 / cells;
          const double radius = 1 + u(random);
          fast.pos[2 + k] = plain.pos[2 + k] = planned.pos[2 + k] =
              DPoint3{radius * std::cos(angle), radius * std::sin(angle), 0};
          scale[2 + k] = spacing > 0 ? 1 + u(random) : 0.0;
        }
        scale[1] = spacing;
        fast.pos[1] = plain.pos[1] = planned.pos[1] = centre;
        NodeRelaxer relaxer(fast, 2, 4.0), planner(planned, 2, 4.0);
        planner.plan2(0, &scale, 1.0);
        ASSERT_EQ(planner.plan_nodes, std::vector<int32_t>{1});
        for (int pass = 0; pass < 3; ++pass) {
          relaxer.relax_node2(1, &scale, 1.0);
          planner.relax_planned2(0);
          plain_relax2(plain, 1, scale, relaxer.a, relaxer.k);
          const DPoint3 &f = fast.pos[1], &g = planned.pos[1], &q = plain.pos[1];
          ASSERT_EQ(std::memcmp(&f, &q, sizeof f), 0)
              << cells << " cells, z " << z << ", spacing " << spacing << ", pass " << pass
              << ": (" << f.x << "," << f.y << "," << f.z << ") against (" << q.x << "," << q.y
              << "," << q.z << ")";
          ASSERT_EQ(std::memcmp(&g, &q, sizeof g), 0)
              << "planned, " << cells << " cells, z " << z << ", spacing " << spacing
              << ", pass " << pass << ": (" << g.x << "," << g.y << "," << g.z << ") against ("
              << q.x << "," << q.y << "," << q.z << ")";
        }
      }
  // A zero-length opposite side: its cell's normal is zero.
  TestMesh fast, plain, planned;
  for (TestMesh* m : {&fast, &plain, &planned}) {
    build_hexagon(*m);
    m->pos[3] = m->pos[2];
    m->pos[1] = DPoint3{0.1, 0.05, 0};
  }
  for (int32_t i = 2; i <= planned.nnodes; ++i) planned.nodekind[i] = Edge;
  DVector scale{"scale"};
  scale.resize(fast.nnodes, fast.nnodes);
  scale.fill(1.0);
  NodeRelaxer relaxer(fast, 2, 4.0), planner(planned, 2, 4.0);
  relaxer.relax_node2(1, &scale, 1.0);
  planner.plan2(0, &scale, 1.0);
  ASSERT_EQ(planner.plan_nodes, std::vector<int32_t>{1});
  planner.relax_planned2(0);
  plain_relax2(plain, 1, scale, relaxer.a, relaxer.k);
  EXPECT_EQ(std::memcmp(&fast.pos[1], &plain.pos[1], sizeof(DPoint3)), 0);
  EXPECT_EQ(std::memcmp(&planned.pos[1], &plain.pos[1], sizeof(DPoint3)), 0);
}

// CoreMesh::relax_select with an unknown type; CoreMesh::stretch_mesh
// leaves a FROZEN node and a regular hexagon alone.
TEST(NodeRelaxer, StretchKeepsFixedAndRegularNodes) {
  TestMesh m;
  perturbed_grid(m, 4, 0.3, 5);
  const DPoint3 p = m.pos[7];
  EXPECT_EQ(m.relax_select(4, nullptr, nullptr, nullptr, 0.001, nullptr, LVector{}), 0);
  EXPECT_EQ(m.pos[7].x, p.x);
  m.nodeflags[7] |= NODE_FROZEN;
  m.stretch_mesh(nullptr, nullptr, nullptr, nullptr, LVector{}, 0.001);
  EXPECT_EQ(m.pos[7].x, p.x);
  EXPECT_EQ(m.pos[7].y, p.y);

  TestMesh hex;
  build_hexagon(hex);
  for (int32_t i = 2; i <= 7; ++i) hex.nodekind[i] = Edge;
  hex.stretch_mesh(nullptr, nullptr, nullptr, nullptr, LVector{}, 1e-9);
  EXPECT_NEAR(hex.pos[1].x, 0, 1e-15);
  EXPECT_NEAR(hex.pos[1].y, 0, 1e-15);
}

// An octahedron of eight tetrahedra around an interior node.
void octahedron(CoreMesh& m, const DPoint3& centre) {
  m.set_cell_type(3, 1, 1);
  const int32_t c = m.new_node(centre, 0);
  const DPoint3 v[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  int32_t n[6];
  for (int i = 0; i < 6; ++i) {
    n[i] = m.new_node(v[i], 0);
    m.nodekind[n[i]] = Face;
  }
  for (int x : {0, 1})
    for (int y : {2, 3})
      for (int z : {4, 5}) {
        int32_t a = n[x], b = n[y], d = n[z];
        if (signed_tet_volume(m.pos[a], m.pos[b], m.pos[d], DPoint3{0, 0, 0}) < 0) std::swap(a, b);
        m.make_tetrahedron(a, b, d, c, 1);
      }
}

// CompMesh::relax3, CompMesh::do_relax3, CoreMesh::stretch_mesh3: the
// displaced centre of an octahedron goes back, the cells stay positive.
TEST(NodeRelaxer, OctahedronCentre3d) {
  for (int method : {6, 5, 0}) {
    CompMesh m(nullptr, 1, 1);
    octahedron(m, DPoint3{0.25, -0.2, 0.15});
    for (int32_t i = 1; i <= m.nnodes; ++i) m.nodescale[i] = 0.7;
    if (method == 0)
      m.stretch_mesh3(0, m.nodescale, 1e-9);
    else
      m.do_relax3(method, 0, 1e-6, 1.0);
    const double r =
        std::sqrt(m.pos[1].x * m.pos[1].x + m.pos[1].y * m.pos[1].y + m.pos[1].z * m.pos[1].z);
    if (method == 5) {
      EXPECT_NEAR(r, std::sqrt(0.25 * 0.25 + 0.2 * 0.2 + 0.15 * 0.15), 1e-15);
    } else {
      EXPECT_LT(r, 0.02) << "method " << method;
    }
    for (int32_t c = 1; c <= m.ncells; ++c) EXPECT_GT(m.cell_volume3(c), 0);
  }
}

// CoreMesh::stretch_mesh3 on a node whose only cell stands on a fixed
// face: the centroid pulls it onto the face. Each halving keeps the volume
// positive, so the old rule flattened the cell to rounding; now it stays
// a cell, with and without a region to stretch.
TEST(NodeRelaxer, Stretch3KeepsALoneCellFromFlattening) {
  for (int32_t region : {0, 1}) {
    SCOPED_TRACE(region);
    CompMesh m(nullptr, 1, 1);
    m.set_cell_type(3, 1, 1);
    const int32_t u = m.new_node(DPoint3{0.1, 0.05, 0.8}, 1);
    const int32_t a = m.new_node(DPoint3{1, 0, 0}, 1), b = m.new_node(DPoint3{-0.5, 0.9, 0}, 1),
                  c = m.new_node(DPoint3{-0.5, -0.9, 0}, 1);
    for (int32_t n : {a, b, c}) m.nodekind[n] = Face;
    m.make_tetrahedron(a, b, c, u, 1);
    for (int32_t i = 1; i <= m.nnodes; ++i) m.nodescale[i] = 1;
    const double start = m.cell_volume3(1);
    ASSERT_GT(start, 0);
    m.stretch_mesh3(region, m.nodescale, 1e-12);
    EXPECT_LT(m.pos[u].z, 0.8);  // it did move towards the face
    // Mean leg of the cell, and a twentieth of the regular cell on it.
    double legs = 0;
    const int32_t n[4] = {a, b, c, u};
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j) {
        const DPoint3 &p = m.pos[n[i]], &q = m.pos[n[j]];
        legs += std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) +
                          (p.z - q.z) * (p.z - q.z));
      }
    const double L = legs / 6;
    EXPECT_GT(m.cell_volume3(1), 0.05 * 0.11785 * L * L * L);
  }
}

// CompMesh::relax3 against a driver that gathers each node afresh with
// relax_node3 in every pass (the rule it had): over a shaken cube grid with
// graded spacings, without spacings, and with a factor, the same positions
// bit for bit after the same number of passes.
TEST(NodeRelaxer, PlannedPassesMatchRelaxNode3) {
  struct Case {
    bool scaled;
    double factor, tolerance;
  } cases[] = {{true, 1.0, 0.01}, {false, 1.0, 0.01}, {true, 0.8, 1e-6}};
  for (const Case& c : cases) {
    CompMesh planned(nullptr, 1, 1), fresh(nullptr, 1, 1);
    shaken_cube(planned, 4, 7, c.scaled, 0.2);
    shaken_cube(fresh, 4, 7, c.scaled, 0.2);
    const int passes = planned.relax3(0, c.tolerance, c.factor);
    NodeRelaxer relaxer(fresh, 3, 4.0);
    const bool scaled = fresh.nodescale.size() >= fresh.nnodes;
    int pass = 0;
    while (pass < 20) {
      ++pass;
      double sum = 0;
      int32_t count = 0;
      for (int32_t i = 1; i <= fresh.nnodes; ++i) {
        if (!fresh.node_live(i) || fresh.nodekind[i] != Interior) continue;
        const DPoint3 old = fresh.pos[i];
        relaxer.relax_node3(i, fresh.nodescale, c.factor);
        const double dx = fresh.pos[i].x - old.x, dy = fresh.pos[i].y - old.y,
                     dz = fresh.pos[i].z - old.z;
        const double s = c.factor * (scaled ? fresh.nodescale[i] : 1.0);
        sum += (dx * dx + dy * dy + dz * dz) / (s * s);
        ++count;
      }
      if ((sum > 0 ? std::sqrt(sum / count) : 0.0) <= c.tolerance) break;
    }
    EXPECT_EQ(passes, pass) << "scaled " << c.scaled << " factor " << c.factor;
    EXPECT_GT(passes, 1);
    for (int32_t i = 1; i <= planned.nnodes; ++i)
      EXPECT_EQ(std::memcmp(&planned.pos[i], &fresh.pos[i], sizeof(DPoint3)), 0) << "node " << i;
    for (int32_t cell = 1; cell <= planned.ncells; ++cell) EXPECT_GT(planned.cell_volume3(cell), 0);
  }
}

// A double pyramid of 2 n tetrahedra around the interior node 1 at
// `centre`: n fixed nodes round an uneven equator, the poles at z = +-1.
void bipyramid(CoreMesh& m, int n, const DPoint3& centre) {
  m.set_cell_type(3, 1, 1);
  const int32_t c = m.new_node(centre, 0);
  std::vector<int32_t> equator;
  for (int i = 0; i < n; ++i) {
    const double t = 2 * M_PI * i / n, r = 1 + 0.1 * (i % 3);
    equator.push_back(m.new_node(DPoint3{r * std::cos(t), r * std::sin(t), 0.05 * (i % 2)}, 0));
  }
  const int32_t top = m.new_node(DPoint3{0, 0, 1}, 0), bottom = m.new_node(DPoint3{0, 0, -1}, 0);
  for (int32_t i = 2; i <= m.nnodes; ++i) m.nodekind[i] = Face;
  for (int i = 0; i < n; ++i)
    for (int32_t pole : {top, bottom}) {
      int32_t a = equator[static_cast<size_t>(i)], b = equator[static_cast<size_t>((i + 1) % n)];
      if (signed_tet_volume(m.pos[a], m.pos[b], m.pos[pole], m.pos[c]) < 0) std::swap(a, b);
      m.make_tetrahedron(a, b, pole, c, 1);
    }
}

// NodeRelaxer::relax_planned3 against relax_node3, one node from the same
// positions: as many cells as leave each lane count of the last group of
// four (some cells dropped from the node's list), rings past 64 nodes,
// without spacings and with spacings small and large (large ones leave the
// ring's distances as the targets), and a face of no area, whose bound of 0
// keeps the node where it is; the same position bit for bit.
TEST(NodeRelaxer, PlannedNodeMatchesRelaxNode3) {
  struct Case {
    int n, dropped;
    double spacing;  // 0: none
    bool flat;
  } cases[] = {{3, 0, 0.5, false},  {3, 1, 3.0, false},  {5, 1, 0, false},
               {6, 3, 3.0, false},  {7, 2, 0.5, false},  {9, 0, 0, false},
               {33, 1, 3.0, false}, {40, 3, 0.5, false}, {70, 0, 3.0, false},
               {70, 1, 0, false},   {71, 2, 0.5, false}, {8, 0, 0.5, true},
               {9, 2, 0, true}};
  const DPoint3 centre{0.12, -0.08, 0.1};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "equator " << c.n << " dropped " << c.dropped
                                      << " spacing " << c.spacing << " flat " << c.flat);
    CompMesh fresh(nullptr, 1, 1), planned(nullptr, 1, 1);
    for (CompMesh* m : {&fresh, &planned}) {
      bipyramid(*m, c.n, centre);
      if (c.flat) m->pos[3] = m->pos[2];
      for (int k = 0; k < c.dropped; ++k) m->nodecells[1].remove_at(m->nodecells[1].size());
      m->nodescale.resize(c.spacing > 0 ? m->nnodes : 0, m->nnodes);
      for (int32_t i = 1; i <= m->nodescale.size(); ++i)
        m->nodescale[i] = c.spacing * (1 + 0.1 * (i % 4));
    }
    NodeRelaxer one(fresh, 3, 4.0), plan(planned, 3, 4.0);
    one.relax_node3(1, fresh.nodescale, 0.9);
    plan.clear_plan3();
    plan.append_plan3(1, planned.nodescale, 0.9);
    plan.relax_planned3(0);
    EXPECT_EQ(std::memcmp(&fresh.pos[1], &planned.pos[1], sizeof(DPoint3)), 0)
        << planned.pos[1].x << " " << planned.pos[1].y << " " << planned.pos[1].z;
    const bool stayed = std::memcmp(&planned.pos[1], &centre, sizeof(DPoint3)) == 0;
    EXPECT_EQ(stayed, c.flat);
  }
}

// CoreMesh::spreadout
TEST(NodeRelaxer, SpreadOut) {
  DVector dist, scal;
  CoreMesh::spreadout(dist, scal, 1, 2, 1, 1, 10, 0.5);
  const double d[7] = {0, 1.275, 3.0857, 5, 6.9143, 8.725, 10};
  const double s[7] = {1, 1.5429, 1.8625, 1.9143, 1.8625, 1.5429, 1};
  ASSERT_EQ(dist.size(), 7);
  for (int i = 0; i < 7; ++i) {
    EXPECT_NEAR(dist[i + 1], d[i], 1e-4) << i;
    EXPECT_NEAR(scal[i + 1], s[i], 1e-4) << i;
  }
  CoreMesh::spreadout(dist, scal, 1, 2, 1, 1, 0, 0.5);
  ASSERT_EQ(dist.size(), 1);
  EXPECT_EQ(dist[1], 0);
  CoreMesh::spreadout(dist, scal, 1, 2, 1, 12, 10, 0.5);
  EXPECT_EQ(dist.size(), 13);
}

// CoreMesh::swap_diagonal2 through CoreMesh::scan_legs2: the long shared
// side of a flat convex pair is replaced by the short one, node-cell lists
// stay exact; a non-convex pair and a side between FROZEN nodes stay.
TEST(NodeRelaxer, ScanSwapsLongDiagonals) {
  struct Case {
    double rx, ry;  // the fourth node, beyond the shared side
    bool frozen;
    int swaps;
  } cases[] = {{0, 0.6, false, 1}, {0, 0.6, true, 0}, {2.5, 0.1, false, 0}};
  for (const Case& c : cases) {
    TestMesh m;
    m.set_cell_type(2, 1, 1);
    add_node(m, 0, -0.5);     // u
    add_node(m, 2, 0);        // p
    add_node(m, -2, 0);       // o
    add_node(m, c.rx, c.ry);  // R
    m.make_triangle(1, 2, 3, 1);
    m.make_triangle(4, 3, 2, 1);
    m.resolve_nabors2();
    if (c.frozen) m.nodeflags[2] |= NODE_FROZEN, m.nodeflags[3] |= NODE_FROZEN;
    EXPECT_EQ(m.scan_legs2(LVector{}), c.swaps);
    EXPECT_EQ(m.check_mesh("swap", 0x1F), nullptr);
    for (int32_t n = 1; n <= 4; ++n)
      for (int32_t k = 1; k <= m.nodecells[n].size(); ++k)
        EXPECT_GT(m.node_slot(m.nodecells[n][k], n), 0);
    if (c.swaps) {
      EXPECT_GT(m.common_cell(1, 4), 0);
      EXPECT_EQ(m.common_cell(2, 3), 0);
      EXPECT_EQ(m.nodecells[1].size() + m.nodecells[4].size(), 4);
    }
  }
}

}  // namespace

namespace {

struct RemovalLog {
  static inline std::vector<std::array<double, 4>> calls;
  static inline int refuse = 0;  // refusals before the first success
  static bool remove(CompMesh&, int32_t a, int32_t b, double ratio, double limit) {
    calls.push_back({double(a), double(b), ratio, limit});
    return refuse-- <= 0;
  }
};

// CompMesh::scan_legs_3d: the legs from the centre of an octahedron have
// length 1, so scaled length 1 / s with spacing s everywhere; only above
// the ratio 1.4 is a leg handed to the removal.
TEST(CompMeshScans, LongLegsByScaledLength) {
  CompMesh::remove_leg_hook = RemovalLog::remove;
  for (double spacing : {0.75, 0.7}) {
    CompMesh m(nullptr, 1, 1);
    octahedron(m, DPoint3{0, 0, 0});
    for (int32_t i = 1; i <= m.nnodes; ++i) m.nodescale[i] = spacing;
    RemovalLog::calls.clear();
    RemovalLog::refuse = 0;
    const int32_t n = m.scan_legs_3d(0, 1.4);
    if (spacing == 0.7) {
      ASSERT_EQ(n, 1);
      ASSERT_EQ(RemovalLog::calls.size(), 1u);
      EXPECT_EQ(RemovalLog::calls[0][0], 1);
      EXPECT_EQ(RemovalLog::calls[0][2], 1.4);
      EXPECT_EQ(RemovalLog::calls[0][3], 0.2);
    } else {
      EXPECT_EQ(n, 0);
      EXPECT_TRUE(RemovalLog::calls.empty());
    }
  }
  CompMesh::remove_leg_hook = nullptr;
}

// CompMesh::scan_flat_cells: a regular tetrahedron is not flat; a sliver
// (its two diagonals 0.01 apart) loses a diagonal, the other one after a
// refusal.
TEST(CompMeshScans, FlatCells) {
  CompMesh::remove_leg_hook = RemovalLog::remove;
  struct Case {
    bool sliver;
    int refuse;
    int removed;
    size_t calls;
  } cases[] = {{false, 0, 0, 0}, {true, 0, 1, 1}, {true, 1, 1, 2}};
  for (const Case& c : cases) {
    CompMesh m(nullptr, 1, 1);
    m.set_cell_type(3, 1, 1);
    if (c.sliver) {
      m.new_node(DPoint3{0, 0, 0}, 0);
      m.new_node(DPoint3{1, 1, 0}, 0);
      m.new_node(DPoint3{1, 0, 0.01}, 0);
      m.new_node(DPoint3{0, 1, 0.01}, 0);
    } else {
      m.new_node(DPoint3{0, 0, 0}, 0);
      m.new_node(DPoint3{1, 0, 0}, 0);
      m.new_node(DPoint3{0.5, std::sqrt(3.0) / 2, 0}, 0);
      m.new_node(DPoint3{0.5, std::sqrt(3.0) / 6, std::sqrt(2.0 / 3)}, 0);
    }
    int32_t a = 1, b = 2;
    if (signed_tet_volume(m.pos[1], m.pos[2], m.pos[3], m.pos[4]) < 0) std::swap(a, b);
    m.make_tetrahedron(a, b, 3, 4, 1);
    RemovalLog::calls.clear();
    RemovalLog::refuse = c.refuse;
    EXPECT_EQ(m.scan_flat_cells(0), c.removed);
    ASSERT_EQ(RemovalLog::calls.size(), c.calls);
    for (const auto& call : RemovalLog::calls) {
      EXPECT_EQ(call[2], 2.0);
      const int p = std::min(int(call[0]), int(call[1])), q = std::max(int(call[0]), int(call[1]));
      EXPECT_TRUE((p == 1 && q == 2) || (p == 3 && q == 4)) << p << "-" << q;
    }
    if (c.calls == 2) {
      EXPECT_NE(RemovalLog::calls[0], RemovalLog::calls[1]);
    }
  }
  CompMesh::remove_leg_hook = nullptr;
}

// CompMesh::scan_flat_cells near the limit: legs u = (-1,0,0)-(1,0,0) and
// v of length 2 centred a height h above u's middle, turned by an angle
// from the right angle and slid along x. Square to u and over its middle
// the cell is flat below h = 0.617 (0.4 of its side legs); turned or slid,
// the volume alone no longer tells and the legs' distance decides.
TEST(CompMeshScans, FlatCellsNearTheLimit) {
  CompMesh::remove_leg_hook = RemovalLog::remove;
  struct Case {
    double h, turn, slide;
    bool flat;
  } cases[] = {{0.60, 0, 0, true},    {0.63, 0, 0, false},  {0.15, 1.2, 0, true},
               {0.25, 1.2, 0, false}, {0.3, 0, 1.2, true}, {0.2, 0, 2.0, false}};
  for (const Case& c : cases) {
    CompMesh m(nullptr, 1, 1);
    m.set_cell_type(3, 1, 1);
    m.new_node(DPoint3{-1, 0, 0}, 0);
    m.new_node(DPoint3{1, 0, 0}, 0);
    m.new_node(DPoint3{c.slide + std::sin(c.turn), std::cos(c.turn), c.h}, 0);
    m.new_node(DPoint3{c.slide - std::sin(c.turn), -std::cos(c.turn), c.h}, 0);
    int32_t a = 1, b = 2;
    if (signed_tet_volume(m.pos[1], m.pos[2], m.pos[3], m.pos[4]) < 0) std::swap(a, b);
    m.make_tetrahedron(a, b, 3, 4, 1);
    RemovalLog::calls.clear();
    RemovalLog::refuse = 100;
    m.scan_flat_cells(0);
    EXPECT_EQ(!RemovalLog::calls.empty(), c.flat)
        << "h " << c.h << " turn " << c.turn << " slide " << c.slide;
  }
  CompMesh::remove_leg_hook = nullptr;
}

}  // namespace
