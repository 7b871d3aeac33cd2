// Transferred fields evaluated on another mesh: a quadratic field written
// on a hexagon of P2 cells, read back as a transfer input and evaluated at
// points of a P1 grid over part of it - values and derivatives exact, a
// point on shared sides and nodes in a definite cell, a stored value for a
// non-field item, and the error for a point outside the transfer mesh.
// The same for a solid mesh of tetrahedra, and the messages of 3-D files
// damaged in their mesh blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "base/rt_exception.h"
#include "control/pde_data.h"
#include "datafiles/data_export.h"
#include "datafiles/table_token.h"
#include "datafiles/transfer.h"
#include "equations/element.h"
#include "equations/tests/evaluator_fixture.h"
#include "expr/tree.h"
#include "geometry/domain.h"
#include "geometry/domain_entities.h"
#include "geometry/edge.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/comp_mesh_fixtures.h"
#include "mesh/model/tests/test_meshes.h"
#include "plots/plot_kinds.h"

namespace {

class TransferEval : public EvaluatorFixture {
 public:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
  }
  void SetUp() override {
    EvaluatorFixture::SetUp();
    register_transfer_writers();
    register_plot_records();
    Evaluator::transfer_hook = transfer_value;
    char pattern[] = "/tmp/kx_xfe_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = std::string(pattern) + "/";
    slot_ = problem_.get();
    problem_->script_folder.assign_cstr(folder_.c_str());
    problem_->problem_name.assign_cstr("xfer");
    problem_->dimensions = 2;
    // One region of material 1 (the file's topology; the meshes lie apart).
    Domain& d = *problem_->domain;
    d.dimension = 2;
    const double corners[4][3] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    for (const auto& c : corners) d.joints.add_joint(c, 0);
    for (int j = 1; j <= 4; ++j) d.edges.new_edge(j, j % 4 + 1, "");
    d.regions[d.regions.add_region(includereg, 0, 0)]->material = 1;
    d.materials = 1;
    d.limits.extend_xyz(-1, -1, 0);
    d.limits.extend_xyz(1, 1, 0);
  }
  void TearDown() override {
    problem_->mesh = nullptr;
    mesh_.reset();
    delete problem_->transfers;
    problem_->transfers = nullptr;
    std::remove(file_.c_str());
    rmdir(folder_.c_str());
    EvaluatorFixture::TearDown();
  }

  CompMesh& make_mesh(int order, void (*build)(CoreMesh&), int dim = 2) {
    mesh_ = std::make_unique<CompMesh>(problem_.get(), 0, 0);
    CompMesh& m = *mesh_;
    build(m);
    if (dim == 3) {
      m.resolve_nabors3(0);
      m.build_side_lists(false);
      m.build_leg_lists(false);
    } else {
      m.resolve_nabors2();
      m.build_side_lists(false);
    }
    m.set_basis(dim, order, 1);
    m.build_coefficients(dim);
    m.domain = problem_->domain;
    for (int32_t c = 1; c <= m.ncells; ++c) m.cellmat[c] = 1;
    problem_->mesh = &m;
    return m;
  }

  // The problem and its domain become three-dimensional (the file's
  // topology is the square's; the meshes are the test's).
  void solid() {
    problem_->dimensions = 3;
    problem_->domain->dimension = 3;
    problem_->domain->limits.extend_xyz(-1, -1, -1);
    problem_->domain->limits.extend_xyz(2, 2, 2);
  }

  // Writes the items (label, expression) on the current mesh as a transfer
  // file and gives its text.
  std::string written(const std::vector<std::pair<const char*, std::string>>& items) {
    DataExport e(16, &slot_);
    e.transferversion = 8;
    e.noheader = 1;
    e.userfile.assign_cstr("field.xfr");
    for (const auto& [label, text] : items) {
      e.exprnames.push_cstr(label);
      Tree* tree = classified(text);
      modifier_->classify_rhs(tree);
      e.expressions.push(tree);
      owned_.pop_back();
      e.exprlists.push();
    }
    EXPECT_TRUE(e.transfer_export(&ev()));
    file_ = e.exportname.c_str();
    std::FILE* f = std::fopen(file_.c_str(), "r");
    EXPECT_NE(f, nullptr);
    std::string text;
    if (f == nullptr) return text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
    return text;
  }

  // Reads text as the problem's first transfer input; the transfer error
  // raised, "" when none.
  std::string read_input(const std::string& text) {
    delete problem_->transfers;
    problem_->transfers = new TransferList;
    Transfer* t = problem_->transfers->new_transfer(problem_.get());
    t->file_name.assign_cstr("field.xfr");
    t->token = new TableToken;
    t->token->text()->read_string(text.c_str());
    std::string error;
    try {
      if (!t->check_header()) t->transfer_error("Version Error");
      t->load_transfer();
    } catch (const RTException& e) {
      error = e.message() ? e.message() : "";
    }
    delete t->token;
    t->token = nullptr;
    return error;
  }

  // Writes the items on the current mesh and reads the file back as the
  // problem's first transfer input.
  void transfer(const std::vector<std::pair<const char*, std::string>>& items) {
    ASSERT_EQ(read_input(written(items)), "");
    ASSERT_NE(problem_->transfers->transfer(1)->mesh, nullptr);
  }

  // The transfer leaf of item with derivative codes, at p in cell c of the
  // problem mesh.
  double at(CompMesh& m, int32_t c, const DPoint3& p, int item, int dc1 = 0, int dc2 = 0) {
    Tree* leaf = own(new Tree(TreeOp::xferval, 1));
    leaf->idat = item;
    leaf->dc1 = static_cast<uint8_t>(dc1);
    leaf->dc2 = static_cast<uint8_t>(dc2);
    Evaluator& E = ev();
    E.bind_mesh(&m);
    m.place_point(c, p, E.current);
    return E.eval(leaf);
  }

  std::string folder_, file_;
  PDEData* slot_ = nullptr;
  std::unique_ptr<CompMesh> mesh_;
};

void hexagon(CoreMesh& m) { build_hexagon(m); }

// A 4 x 4 grid over [-0.4, 0.4]^2: every point lies inside the hexagon.
void small_grid(CoreMesh& m) {
  build_grid(m, 4);
  for (int32_t n = 1; n <= m.nnodes; ++n) {
    m.pos[n].x = m.pos[n].x * 0.2 - 0.4;
    m.pos[n].y = m.pos[n].y * 0.2 - 0.4;
  }
}

}  // namespace

TEST_F(TransferEval, QuadraticFieldIsExactOnAnotherMesh) {
  make_mesh(2, hexagon);
  transfer({{"u", "X^2+Y^2"}, {"w", "X*Y"}, {"k", "2.5"}});
  CompMesh& m = make_mesh(1, small_grid);
  for (int32_t c = 1; c <= m.ncells; ++c) {
    // The centroid, a vertex (shared by several cells of both meshes) and
    // a side midpoint (the hexagon's spokes cross the grid's sides).
    const DPoint3& a = m.pos[m.nodix(c, 1)];
    const DPoint3& b = m.pos[m.nodix(c, 2)];
    const DPoint3& d = m.pos[m.nodix(c, 3)];
    const DPoint3 points[] = {{(a.x + b.x + d.x) / 3, (a.y + b.y + d.y) / 3, 0},
                              a,
                              {(a.x + b.x) / 2, (a.y + b.y) / 2, 0}};
    for (const DPoint3& p : points) {
      SCOPED_TRACE("cell " + std::to_string(c) + " at " + std::to_string(p.x) + "," +
                   std::to_string(p.y));
      EXPECT_NEAR(at(m, c, p, 1), p.x * p.x + p.y * p.y, 1e-12);
      EXPECT_NEAR(at(m, c, p, 1, 1), 2 * p.x, 1e-11);
      EXPECT_NEAR(at(m, c, p, 1, 2), 2 * p.y, 1e-11);
      EXPECT_NEAR(at(m, c, p, 2, 1, 2), 1.0, 1e-10);
      EXPECT_NEAR(at(m, c, p, 2), p.x * p.y, 1e-12);
      EXPECT_EQ(at(m, c, p, 3), 2.5);
    }
  }
  // Each problem cell remembered the transfer cell of its centroid.
  const Transfer& t = *problem_->transfers->transfer(1);
  EXPECT_EQ(t.cell_cache.mesh.load(), &m);
  for (int32_t c = 1; c <= m.ncells; ++c) EXPECT_GT(t.cell_cache.cells[c].load(), 0) << c;
}

// A changed problem mesh gets a fresh cache, and the values stay right.
TEST_F(TransferEval, ChangedMeshRebuildsTheCellCache) {
  make_mesh(2, hexagon);
  transfer({{"u", "X^2+Y^2"}});
  CompMesh& m = make_mesh(1, small_grid);
  EXPECT_NEAR(at(m, 1, DPoint3{-0.35, -0.38, 0}, 1), 0.35 * 0.35 + 0.38 * 0.38, 1e-12);
  const uint32_t before = problem_->transfers->transfer(1)->cell_cache.stamp.load();
  const int32_t extra = m.new_node(DPoint3{0.3, 0.3, 0}, 0);
  (void)extra;
  EXPECT_NE(m.changestamp, before);
  EXPECT_NEAR(at(m, 1, DPoint3{-0.35, -0.38, 0}, 1), 0.35 * 0.35 + 0.38 * 0.38, 1e-12);
  EXPECT_EQ(problem_->transfers->transfer(1)->cell_cache.stamp.load(), m.changestamp);
}

TEST_F(TransferEval, PointOutsideTheTransferMeshIsAScriptError) {
  make_mesh(2, hexagon);
  transfer({{"u", "X^2+Y^2"}});
  auto far = [](CoreMesh& m) {
    build_grid(m, 1);
    for (int32_t n = 1; n <= m.nnodes; ++n) m.pos[n].x += 2;  // [2,3] x [0,1]
  };
  CompMesh& m = make_mesh(1, far);
  try {
    at(m, 1, DPoint3{2.5, 0.25, 0}, 1);
    ADD_FAILURE() << "no error";
  } catch (const RTException& e) {
    // A leaf built here has no script location, so the error is relayed.
    EXPECT_NE(std::string(e.message()).find("Evaluation Point (2.5, 0.25, 0)\n is Outside TRANSFER Mesh"),
              std::string::npos)
        << e.message();
  }
  // Just outside the hexagon's boundary, within rounding: the nearest
  // cell's value.
  auto near = [](CoreMesh& m) {
    build_grid(m, 1);
    for (int32_t n = 1; n <= m.nnodes; ++n) m.pos[n].x += 0.9;  // [0.9,1.9] x [0,1]
  };
  CompMesh& n = make_mesh(1, near);
  EXPECT_NEAR(at(n, 1, DPoint3{1.0000001, 0.0000001, 0}, 1), 1.0, 1e-6);
  // An item the file does not have.
  EXPECT_THROW(at(n, 1, DPoint3{1.0, 0.5, 0}, 7), RTException);
}

namespace {

// 48 tetrahedra over [0, 2]^3.
void cubes2(CoreMesh& m) { build_cubes(m, 2); }

// 162 tetrahedra over [0.1, 1.9]^3, their nodes off the first mesh's.
void inner_cubes(CoreMesh& m) {
  build_cubes(m, 3);
  for (int32_t n = 1; n <= m.nnodes; ++n)
    m.pos[n] = DPoint3{0.6 * m.pos[n].x + 0.1, 0.6 * m.pos[n].y + 0.1, 0.6 * m.pos[n].z + 0.1};
}

}  // namespace

// A 3-D transfer file read back builds a solid mesh of its own, on which
// a field within the basis is exact at points of another solid mesh (the
// centroid, a vertex and a leg midpoint of every cell): its value and its
// x, y and z derivatives.
TEST_F(TransferEval, SolidFieldsAreExactOnAnotherSolidMesh) {
  struct Case {
    int order;
    const char* field;
    double (*value)(const DPoint3&);
    DPoint3 (*gradient)(const DPoint3&);
  } cases[] = {
      {1, "1+2*X-3*Y+0.5*Z", [](const DPoint3& p) { return 1 + 2 * p.x - 3 * p.y + 0.5 * p.z; },
       [](const DPoint3&) { return DPoint3{2, -3, 0.5}; }},
      {2, "X^2+Y*Z-X", [](const DPoint3& p) { return p.x * p.x + p.y * p.z - p.x; },
       [](const DPoint3& p) { return DPoint3{2 * p.x - 1, p.z, p.y}; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.field);
    solid();
    make_mesh(k.order, cubes2, 3);
    transfer({{"u", k.field}, {"k", "2.5"}});
    const Transfer& t = *problem_->transfers->transfer(1);
    ASSERT_EQ(t.mesh->ndim, 3);
    ASSERT_EQ(t.mesh->ncells, 48);
    EXPECT_EQ(t.mesh->nnodes, 27);
    EXPECT_EQ(t.mesh->basis->Ord, k.order);
    double volume = 0;
    for (int32_t c = 1; c <= t.mesh->ncells; ++c) {
      const CompMesh& tm = *t.mesh;
      const double v = signed_tet_volume(tm.pos[tm.nodix(c, 1)], tm.pos[tm.nodix(c, 2)], tm.pos[tm.nodix(c, 3)],
                                         tm.pos[tm.nodix(c, 4)]);
      EXPECT_GT(v, 0) << c;
      volume += v;
    }
    EXPECT_NEAR(volume, 8, 1e-12);

    CompMesh& m = make_mesh(1, inner_cubes, 3);
    for (int32_t c = 1; c <= m.ncells; ++c) {
      DPoint3 centre{0, 0, 0};
      for (int j = 1; j <= 4; ++j) {
        const DPoint3& q = m.pos[m.nodix(c, j)];
        centre = DPoint3{centre.x + q.x / 4, centre.y + q.y / 4, centre.z + q.z / 4};
      }
      const DPoint3& a = m.pos[m.nodix(c, 1)];
      const DPoint3& b = m.pos[m.nodix(c, 4)];
      const DPoint3 points[] = {centre, a, {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2}};
      for (const DPoint3& p : points) {
        SCOPED_TRACE("cell " + std::to_string(c) + " at " + std::to_string(p.x) + "," +
                     std::to_string(p.y) + "," + std::to_string(p.z));
        const DPoint3 g = k.gradient(p);
        EXPECT_NEAR(at(m, c, p, 1), k.value(p), 1e-12);
        EXPECT_NEAR(at(m, c, p, 1, 1), g.x, 1e-11);
        EXPECT_NEAR(at(m, c, p, 1, 2), g.y, 1e-11);
        EXPECT_NEAR(at(m, c, p, 1, 3), g.z, 1e-11);
        EXPECT_EQ(at(m, c, p, 2), 2.5);
      }
    }
    problem_->mesh = nullptr;
    mesh_.reset();
  }
}
// A 3-D file damaged in its mesh blocks gives the reader's message and no
// input mesh: the cell rows' leg and side links, a neighbour that is not
// returned, a missing LEGS block, a row cut short.
TEST_F(TransferEval, DamagedSolidBlocksGiveTheReadersMessage) {
  solid();
  make_mesh(1, [](CoreMesh& m) { build_cubes(m, 1); }, 3);
  const std::string good = written({{"u", "X"}});
  const std::string row = " 1 0 1 2 4 8 1 2 3 4 1 2 3 4 5 6 0 3 2 0 1 1\n";
  ASSERT_NE(good.find(row), std::string::npos) << good;
  const size_t legs = good.find(" 19 LEGS"), cells = good.find(" 6 CELLS");
  ASSERT_NE(legs, std::string::npos);
  ASSERT_NE(cells, std::string::npos);
  auto with_row = [&](const std::string& changed) {
    std::string text = good;
    return text.replace(text.find(row), row.size(), changed);
  };
  const struct {
    const char* name;
    std::string text;
    std::string detail;
  } cases[] = {
      {"zero leg", with_row(" 1 0 1 2 4 8 1 2 3 4 1 2 3 4 5 0 0 3 2 0 1 1\n"), "Illegal Zero leg link"},
      {"leg beyond the block", with_row(" 1 0 1 2 4 8 1 2 3 4 1 2 3 4 5 20 0 3 2 0 1 1\n"),
       "Leg number out of range: 20 not in 1 to 19"},
      {"zero side", with_row(" 1 0 1 2 4 8 1 2 3 0 1 2 3 4 5 6 0 3 2 0 1 1\n"), "Illegal Zero side link"},
      {"neighbour not returned", with_row(" 1 0 1 2 4 8 1 2 3 4 1 2 3 4 5 6 0 3 4 0 1 1\n"),
       "The mesh links do not agree: cell 1 names cell 4 as its neighbour, which does not name it back"},
      {"no LEGS block", good.substr(0, legs) + good.substr(cells), "Leg number out of range: 1 not in 1 to 0"},
      {"row cut short", good.substr(0, good.find(row) + 30), "Integer expected"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_input(c.text), "Invalid Transfer File\n 'field.xfr':\n " + c.detail) << c.name;
    EXPECT_EQ(problem_->transfers->transfer(1)->mesh, nullptr) << c.name;
  }
  // The undamaged file reads and builds its mesh.
  EXPECT_EQ(read_input(good), "");
  ASSERT_NE(problem_->transfers->transfer(1)->mesh, nullptr);
  EXPECT_EQ(problem_->transfers->transfer(1)->mesh->ncells, 6);
}
