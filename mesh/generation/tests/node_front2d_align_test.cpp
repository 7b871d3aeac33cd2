// Copying the regions of a surface from the mesh of the surface below: a
// lower surface meshed by the front, an upper one whose regions copy the
// lower ones (numbered the other way round), each upper surface a formula
// z - h(x, y) with its gradient. Projected and kept heights, the boundary
// mismatch, and the crossing report on a curved mesh.
#include "geometry/domain_spec.h"  // before the mesh headers: their node kinds hide the domain's classes

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/rt_exception.h"
#include "base/tests/log_capture.h"
#include "base/window_services.h"
#include "control/pde_data.h"
#include "expr/tree.h"
#include "expr/tree_vector.h"
#include "mesh/generation/front_mesh.h"
#include "mesh/generation/node_front2d.h"
#include "mesh/generation/tests/front_domains.h"

namespace {

Tree* num(double v) { return new Tree(v); }
Tree* coord(int n) { return new Tree(TreeOp::coordop, n); }
Tree* op2(int op, Tree* a, Tree* b) {
  Tree* t = new Tree(op);
  t->set_leaf(1, a);
  t->set_leaf(2, b);
  return t;
}

// The trees these tests build: constants, coordinates, +, -, *.
double value(const Tree* t, const DPoint3& p) {
  switch (t->op) {
    case TreeOp::realzero:
      return 0;
    case TreeOp::realval:
      return t->val;
    case TreeOp::coordop:
      return t->index == 1 ? p.x : t->index == 2 ? p.y : p.z;
    case TreeOp::addop:
      return value(t->leaf(1), p) + value(t->leaf(2), p);
    case TreeOp::subop:
      return value(t->leaf(1), p) - value(t->leaf(2), p);
    case TreeOp::mulop:
      return value(t->leaf(1), p) * value(t->leaf(2), p);
    default:
      ADD_FAILURE() << "operator " << int(t->op);
      return std::numeric_limits<double>::quiet_NaN();
  }
}
double evaluate(const Tree* f, const DPoint3& at, int component) {
  return value(component == 0 ? f : f->leaf(component), at);
}

// A sheet z = a + b x + c x^2: its function z - h and gradient (-h_x, 0, 1).
struct Sheet {
  double a, b, c;
  double h(double x) const { return a + b * x + c * x * x; }
  Tree* function() const {
    Tree* h = op2(TreeOp::addop, op2(TreeOp::addop, num(a), op2(TreeOp::mulop, num(b), coord(1))),
                  op2(TreeOp::mulop, num(c), op2(TreeOp::mulop, coord(1), coord(1))));
    return op2(TreeOp::subop, coord(3), h);
  }
  Tree* gradient() const {
    Tree* hx = op2(TreeOp::addop, num(b), op2(TreeOp::mulop, num(2 * c), coord(1)));
    return new Tree(op2(TreeOp::subop, num(0), hx), num(0), num(1));
  }
};

class PauseLog : public WindowServices {
 public:
  void pause_quit(JobRecord*, const char*, const char* message) override {
    messages.push_back(message);
  }
  std::vector<std::string> messages;
};

const double kH = 0.25;
const Sheet kLow{0.2, 0, 0};

// The lower surface (the level z = 0.2) meshed by the front; the upper
// surface's layered domain holding it as the mesh of surface 1, with the
// upper regions numbered the other way round (upper 1 is the right square and
// copies lower 2, upper 2 the left one and copies lower 1).
struct Layers {
  PDEData problem{nullptr, nullptr, "align", "", 1, 0};
  PolyDomain lower;
  RecordingCompMesh below;
  TreeVector lower_funs;
  DomainSpec spec{problem.handle};
  PolyDomain upper{spec};
  RecordingCompMesh mesh;
  TreeVector funs, grads;
  std::unique_ptr<NodeFront2d> front;
  Sheet sheets[3];  // of upper regions 1 and 2

  Layers(const Sheet& right, const Sheet& left) : sheets{{}, right, left} {
    two_squares(lower, false);
    lower.finish();
    grid_boundary(below, lower.d, kH);
    NodeFront2d lower_front(nullptr, &below, &lower.d, kH, kH);
    EXPECT_TRUE(lower_front.meshgen("Surface 1 Mesh", 1));
    for (int32_t i = 1; i <= below.nnodes; ++i) below.pos[i].z = kLow.a;
    lower_funs.push(kLow.function());
    lower_funs.push(kLow.function());
    lower.d.sheetreg = &lower_funs;

    two_squares(upper, true);
    upper.finish();
    upper.d.regions[1]->below = 2;
    upper.d.regions[2]->below = 1;
    for (int32_t r = 1; r <= 2; ++r) {
      funs.push(sheets[r].function());
      grads.push(sheets[r].gradient());
      upper.d.align_regions.push(r);
    }
    upper.d.sheetreg = &funs;
    upper.d.gradsheet = &grads;
    // Each upper edge matches the lower edge between the same corners.
    for (int32_t e = 1; e <= upper.d.edges.count; ++e) {
      const class Edge& u = *upper.d.edges[e];
      for (int32_t k = 1; k <= lower.d.edges.count; ++k) {
        const class Edge& l = *lower.d.edges[k];
        auto same = [&](int32_t uj, int32_t lj) {
          return upper.d.joints[uj]->pos[0] == lower.d.joints[lj]->pos[0] &&
                 upper.d.joints[uj]->pos[1] == lower.d.joints[lj]->pos[1];
        };
        if (same(u.joint1, l.joint1) && same(u.joint2, l.joint2))
          upper.d.edges[e]->aligned_below = k;
      }
      EXPECT_GT(u.aligned_below, 0) << e;
    }
    spec.nsheetmeshes = 1;
    spec.sheetmeshes = new CompMesh*[2]{nullptr, &below};
  }
  ~Layers() {
    spec.sheetmeshes[1] = nullptr;  // a local mesh
    lower.d.sheetreg = nullptr;
    upper.d.sheetreg = upper.d.gradsheet = nullptr;
    for (TreeVector* v : {&lower_funs, &funs, &grads}) v->release(true);
  }
  // The upper boundary rows copied from the lower ones, the edges listed in
  // own_rows laid out at their own spacing h instead (the surfaces then
  // left out of the rows).
  void grid_upper(const std::vector<int32_t>& own_rows = {}, double h = kH) {
    Domain& d = upper.d;
    d.nominal_spacing = kH;
    d.limits.fuzz = 1e-9;
    for (int32_t j = 1; j <= d.joints.count; ++j) d.joints[j]->spacing = kH;
    for (int32_t e = 1; e <= d.edges.count; ++e) set_constant_profile(d, e, kH);
    std::vector<int32_t> saved;
    for (int32_t e : own_rows) {
      saved.push_back(d.edges[e]->aligned_below);
      d.edges[e]->aligned_below = 0;
      set_constant_profile(d, e, h);
    }
    mesh.domain = &d;
    mesh.set_cell_type(2, 1, 1);
    mesh.assign_joint_nodes();
    // A row of its own is laid out flat (the slope factor needs a problem).
    if (!own_rows.empty()) d.sheetreg = d.gradsheet = nullptr;
    mesh.grid_edges(2, evaluate);
    d.sheetreg = &funs;
    d.gradsheet = &grads;
    for (size_t k = 0; k < own_rows.size(); ++k) d.edges[own_rows[k]]->aligned_below = saved[k];
    front = std::make_unique<NodeFront2d>(nullptr, &mesh, &d, kH, kH);
    front->formulas = evaluate;
  }
};

class AlignSheet : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
  }
  void SetUp() override { set_window_services(&pauses_); }
  void TearDown() override { set_window_services(nullptr); }
  PauseLog pauses_;

 private:
  DebugCapture debug_;
};

// Interior nodes of the lower mesh in region c, by their plan position.
std::vector<int32_t> inner_nodes(const CoreMesh& m, int32_t region) {
  std::vector<int32_t> v;
  for (int32_t i = 1; i <= m.nnodes; ++i)
    if (m.node_live(i) && m.nodekind[i] == Interior && m.nbdid[i] == region) v.push_back(i);
  return v;
}

}  // namespace

// Upper region 2 copies lower region 1 and is projected onto its own
// surface; upper region 1 copies lower region 2 and, listed as keeping
// the heights below, stays at z = 0.2. Node for node and triangle for
// triangle the plan of the lower mesh, closed and counter-clockwise.
TEST_F(AlignSheet, RegionsCopyTheSurfaceBelow) {
  Layers L(Sheet{0.5, 0, 0}, Sheet{1, 0, 0.1});
  L.upper.d.merge_regions.push(1);
  L.grid_upper();
  const int32_t first_inner = L.mesh.nnodes;
  ASSERT_TRUE(L.front->meshgen("Surface 2 Mesh", 2));
  EXPECT_TRUE(L.mesh.paused.empty()) << L.mesh.paused[0];
  EXPECT_TRUE(pauses_.messages.empty());

  // Lower region c's inner nodes, in order, are the new nodes of upper t.
  int32_t K = first_inner;
  for (int32_t t = 1; t <= 2; ++t) {
    const int32_t c = L.upper.d.regions[t]->below;
    for (int32_t i : inner_nodes(L.below, c)) {
      ++K;
      ASSERT_LE(K, L.mesh.nnodes);
      const DPoint3 &p = L.mesh.pos[K], &q = L.below.pos[i];
      EXPECT_EQ(p.x, q.x);
      EXPECT_EQ(p.y, q.y);
      EXPECT_EQ(L.mesh.nbdid[K], t);
      EXPECT_EQ(L.mesh.nodekind[K], Interior);
      EXPECT_EQ(L.mesh.nodescale[K], L.below.nodescale[i]);
      if (t == 1)
        EXPECT_EQ(p.z, q.z) << "kept the height below";
      else
        EXPECT_NEAR(p.z, L.sheets[2].h(p.x), 1e-12) << "projected onto its surface";
    }
  }
  EXPECT_EQ(K, L.mesh.nnodes) << "no other node made";

  // The triangles: the lower ones of region c, in order, with region t.
  std::vector<std::vector<double>> lower_cells[3], upper_cells[3];
  auto plan = [](const CoreMesh& m, int32_t cell) {
    std::vector<double> v;
    for (int k = 1; k <= 3; ++k) {
      v.push_back(m.pos[m.nodix(cell, k)].x);
      v.push_back(m.pos[m.nodix(cell, k)].y);
    }
    return v;
  };
  for (int32_t cell = 1; cell <= L.below.ncells; ++cell)
    if (L.below.cell_live(cell)) lower_cells[L.below.cellreg[cell]].push_back(plan(L.below, cell));
  for (int32_t cell = 1; cell <= L.mesh.ncells; ++cell)
    if (L.mesh.cell_live(cell)) upper_cells[L.mesh.cellreg[cell]].push_back(plan(L.mesh, cell));
  EXPECT_EQ(upper_cells[1], lower_cells[2]);
  EXPECT_EQ(upper_cells[2], lower_cells[1]);

  const MeshFacts f = mesh_facts(L.mesh);
  EXPECT_EQ(f.inverted, 0);
  EXPECT_EQ(f.open_inner_sides, 0);
  EXPECT_NEAR(f.area, 2.0, 1e-9);
  EXPECT_EQ(f.nodes - f.edges + f.cells, 1);
}

// Matched rows of different lengths stop the copy.
TEST_F(AlignSheet, BoundaryMismatch) {
  Layers L(Sheet{0.5, 0, 0}, Sheet{1, 0, 0.1});
  L.grid_upper({1}, 0.5 * kH);
  ASSERT_NE(L.mesh.enodelist[1].size(), L.below.enodelist[L.upper.d.edges[1]->aligned_below].size());
  try {
    L.front->meshgen("Surface 2 Mesh", 2);
    ADD_FAILURE() << "the mismatch was accepted";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), RTException::stop_exec);
    EXPECT_EQ(std::string(e.message()).rfind("Error: Boundary Mismatch\n", 0), 0u) << e.message();
  }
}

// On a curved mesh the surfaces are compared at the side midpoints and the
// centroid of every copied triangle: the right square's surface falls
// below the lower one (z = 0.2) beyond x = 1.2, and exactly the probes
// there are reported; a flat mesh, or surfaces that stay apart, report
// nothing.
TEST_F(AlignSheet, CrossingSurfacesAreReportedOnCurvedMeshes) {
  const struct {
    Sheet right;
    bool curved;
    bool crossed;
  } cases[] = {
      {Sheet{0.8, -0.5, 0}, true, true},
      {Sheet{0.8, -0.5, 0}, false, false},
      {Sheet{0.5, 0, 0.1}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.right.b << " curved " << c.curved);
    pauses_.messages.clear();
    Layers L(c.right, Sheet{1, 0, 0.1});
    L.grid_upper();
    L.mesh.curved = c.curved;
    ASSERT_TRUE(L.front->meshgen("Surface 2 Mesh", 2));
    std::vector<std::string> expected;
    if (c.crossed) {
      for (int32_t cell = 1; cell <= L.below.ncells; ++cell) {
        if (!L.below.cell_live(cell) || L.below.cellreg[cell] != 2) continue;
        const DPoint3 &a = L.below.pos[L.below.nodix(cell, 1)], &b = L.below.pos[L.below.nodix(cell, 2)],
                      &q = L.below.pos[L.below.nodix(cell, 3)];
        const DPoint2 probes[4] = {{0.5 * (a.x + b.x), 0.5 * (a.y + b.y)},
                                   {0.5 * (b.x + q.x), 0.5 * (b.y + q.y)},
                                   {0.5 * (q.x + a.x), 0.5 * (q.y + a.y)},
                                   {(a.x + b.x + q.x) / 3, (a.y + b.y + q.y) / 3}};
        for (const DPoint2& p : probes) {
          if (c.right.h(p.x) >= kLow.a) continue;
          char text[200];
          std::snprintf(text, sizeof text, "Surfaces 1 and 2 are crossed at (%g,%g)\n", p.x, p.y);
          expected.push_back(text);
        }
      }
      ASSERT_FALSE(expected.empty());
    }
    EXPECT_EQ(pauses_.messages, expected);
  }
}
