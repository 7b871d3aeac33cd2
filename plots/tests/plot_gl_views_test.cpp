// The OpenGL contour and mesh views drawn over fixture meshes, read back
// from the display lists: vertices shared per node within a colour group
// and split between groups, four triangles and three edges per face, the
// value range and colours, explicit levels, NOLINES and the error cases.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/rt_exception.h"
#include "control/pde_data.h"
#include "drawing/draw_list.h"
#include "drawing/drawing.h"
#include "drawing/page_list.h"
#include "drawing/plot_style.h"
#include "equations/tests/evaluator_fixture.h"
#include "geometry/domain.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/comp_mesh_fixtures.h"
#include "mesh/model/tests/test_meshes.h"
#include "plots/plot_base.h"
#include "plots/plot_gl_views.h"
#include "plots/plot_kinds.h"
#include "plots/plot_kinds_dispatch.h"
#include "plots/plot_mesh.h"
#include "plots/tests/recorded_services.h"

namespace {

class PageServices : public RecordedServices {
 public:
  void drawing_page_task(int code, PageList* pages, const char*) override {
    if (code == PageList::kSwapTask) pages->swap_lists();
  }
  void progress_increment(JobRecord*, int) override {}
};

struct Op {
  uint32_t op;
  std::vector<uint32_t> words;
  std::string text;
  float f(size_t i) const {
    float v;
    std::memcpy(&v, &words[i], sizeof v);
    return v;
  }
  int32_t i(size_t k) const { return static_cast<int32_t>(words[k]); }
};

std::vector<Op> ops_of(DrawList& list) {
  std::vector<Op> out;
  list.start_read();
  for (;;) {
    uint32_t n = 0;
    Op o;
    o.op = list.get_op(n);
    if (o.op == DLend) break;
    if (o.op == DLprint) {
      BString s;
      list.get_text(n, s);
      o.text = s.c_str();
    } else {
      for (uint32_t k = 0; k < n; ++k) o.words.push_back(list.get_word());
    }
    out.push_back(std::move(o));
  }
  return out;
}

// The GL arrays of a data list.
struct Arrays {
  struct Vertex {
    float x, y, z, colour;
  };
  std::vector<Vertex> vertices;
  std::vector<std::array<int32_t, 3>> triangles;
  std::vector<std::array<int32_t, 2>> lines;
  int boxes = 0, line_ops = 0;
  std::vector<std::string> texts;

  explicit Arrays(const std::vector<Op>& ops) {
    for (const Op& o : ops) {
      if (o.op == DLglBoundBox) ++boxes;
      if (o.op == DLprint) texts.push_back(o.text);
      if (o.op == DLglColorIndexedVerts)
        for (size_t k = 0; k + 3 < o.words.size(); k += 4)
          vertices.push_back({o.f(k), o.f(k + 1), o.f(k + 2), o.f(k + 3)});
      if (o.op == DLglVertIndexedCells)
        for (size_t k = 0; k + 2 < o.words.size(); k += 3)
          triangles.push_back({o.i(k), o.i(k + 1), o.i(k + 2)});
      if (o.op == DLglVertIndexedLines) {
        ++line_ops;
        for (size_t k = 0; k + 1 < o.words.size(); k += 2) lines.push_back({o.i(k), o.i(k + 1)});
      }
    }
  }
  // Vertices at (x, y, z) within 1e-6.
  std::vector<Vertex> at(double x, double y, double z) const {
    std::vector<Vertex> out;
    for (const Vertex& v : vertices)
      if (std::fabs(v.x - x) < 1e-6 && std::fabs(v.y - y) < 1e-6 && std::fabs(v.z - z) < 1e-6)
        out.push_back(v);
    return out;
  }
  bool indices_valid() const {
    const int32_t n = static_cast<int32_t>(vertices.size());
    for (const auto& t : triangles)
      for (int32_t k : t)
        if (k < 1 || k > n) return false;
    for (const auto& l : lines)
      for (int32_t k : l)
        if (k < 1 || k > n) return false;
    return true;
  }
};

class GLViews : public EvaluatorFixture {
 public:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
    register_plot_mesh_parts();
    register_plot_records();
  }
  void SetUp() override {
    EvaluatorFixture::SetUp();
    domain_ = std::make_unique<PlotBase>(problem_->handle);
    domain_->pbinit(0, 0, TextLoc{});
  }
  void TearDown() override {
    plot_.reset();
    domain_.reset();
    problem_->mesh = nullptr;
    mesh_.reset();
    EvaluatorFixture::TearDown();
  }

  // An n x n grid over [0, n]^2; region 2 right of x = split.
  CompMesh& grid(int n, double split = 1e9) {
    mesh_ = std::make_unique<CompMesh>(problem_.get(), 0, 0);
    CompMesh& m = *mesh_;
    build_grid(m, n);
    for (int32_t c = 1; c <= m.ncells; ++c) {
      double x = 0;
      for (int k = 1; k <= 3; ++k) x += m.pos[m.nodix(c, k)].x / 3;
      m.cellreg[c] = x < split ? 1 : 2;
      m.cellmat[c] = 1;
    }
    m.resolve_nabors2();
    m.build_side_lists(false);
    m.set_basis(2, 1, 1);
    m.build_coefficients(2);
    m.compute_bounds();
    m.domain = problem_->domain;
    problem_->mesh = &m;
    return m;
  }
  // Two tetrahedra sharing a face, in 3-D regions 1 and 2.
  CompMesh& two_tets() {
    mesh_ = std::make_unique<CompMesh>(problem_.get(), 0, 0);
    CompMesh& m = *mesh_;
    build_two_tets(m);
    m.resolve_nabors3(0);
    m.build_side_lists(false);
    m.build_leg_lists(true);
    m.set_basis(3, 1, 1);
    m.build_coefficients(3);
    m.compute_bounds();
    m.cellreg[1] = 1;
    m.cellreg[2] = 2;
    m.cellmat[1] = m.cellmat[2] = 1;
    Domain& dom = *problem_->domain;
    dom.regions.release();
    dom.regions.add_region(0, 1, 1);
    dom.regions.add_region(0, 2, 1);
    m.domain = &dom;
    problem_->mesh = &m;
    return m;
  }

  template <class P>
  P& make(int kind) {
    auto* p = new P(kind, problem_->handle);
    plot_.reset(p);
    p->plotbase = domain_.get();
    p->listindex = 7;
    p->names.push_cstr("u");
    return *p;
  }
  void add_item(TreeVector2& lists, const std::string& text) {
    Tree* t = classified(text);
    owned_.pop_back();  // the plot owns it
    const int32_t i = lists.push();
    lists[i].push(t);
  }
  GLContourPlot& contour(const std::string& value) {
    auto& p = make<GLContourPlot>(21);
    add_item(p.exprlists, value);
    p.contours = 5;
    return p;
  }
  GLMeshPlot& meshview(const char* x, const char* y, const char* z) {
    auto& p = make<GLMeshPlot>(20);
    add_item(p.exprlists, x);
    add_item(p.exprlists, y);
    add_item(p.exprlists, z);
    return p;
  }
  Arrays data() { return Arrays(ops_of(*plot_->drawing->page_lists()->DataList)); }
  Arrays labels() { return Arrays(ops_of(*plot_->drawing->page_lists()->LabelList)); }

  PageServices services_;
  std::unique_ptr<PlotBase> domain_;
  std::unique_ptr<Plot> plot_;
  std::unique_ptr<CompMesh> mesh_;
};

}  // namespace

// A 2-D mesh is shown by its cells: one vertex per node and per side
// midpoint, four triangles per cell, each side once as two segments; the
// value range is the vertex range widened by 0.5 %, the lowest corner gets
// the first level's colour and the highest the last one's.
TEST_F(GLViews, ContourArraysOfA2DMesh) {
  grid(2);
  auto& p = contour("X+Y");
  dispatch_plot(p, true, &ev(), &ev());
  const Arrays a = data();
  EXPECT_EQ(a.boxes, 1);
  EXPECT_EQ(a.vertices.size(), 9u + 16u);  // 9 nodes, 16 sides
  EXPECT_EQ(a.triangles.size(), 4u * 8u);
  EXPECT_EQ(a.lines.size(), 2u * 16u);
  EXPECT_TRUE(a.indices_valid());
  EXPECT_NEAR(p.range[0][1], -0.02, 1e-12);
  EXPECT_NEAR(p.range[0][3], 4.02, 1e-12);
  const int L = p.scratch.size();
  ASSERT_GE(L, 2);
  ASSERT_EQ(a.at(0, 0, 0).size(), 1u);
  ASSERT_EQ(a.at(2, 2, 0).size(), 1u);
  ASSERT_EQ(a.at(1, 0.5, 0).size(), 1u);  // the midpoint of a side
  const auto colour_of = [&](double v) {
    return PlotStyle::level_color(p.style, static_cast<int>((v + 0.02) * L / 4.04 + 1), L);
  };
  EXPECT_EQ(a.at(0, 0, 0)[0].colour, colour_of(0));
  EXPECT_EQ(a.at(2, 2, 0)[0].colour, colour_of(4));
  EXPECT_EQ(a.at(1, 0.5, 0)[0].colour, colour_of(1.5));
  EXPECT_EQ(p.framecount, 1);
  // The legend of the levels in the label list.
  EXPECT_FALSE(labels().texts.empty());
}

// An all-equal field gets a span of a tenth of its value, 1 for zero; every
// vertex is finite and of one colour.
TEST_F(GLViews, ContourOfAnEqualFieldHasAUsableSpan) {
  struct Case {
    const char* value;
    double span;
  } cases[] = {{"3", 0.3}, {"-5", 0.5}, {"0", 1.0}};
  for (const Case& c : cases) {
    grid(1);
    auto& p = contour(c.value);
    dispatch_plot(p, true, &ev(), &ev());
    const Arrays a = data();
    ASSERT_FALSE(a.vertices.empty()) << c.value;
    EXPECT_NEAR(p.range[0][3] - p.range[0][1], c.span, 1e-12) << c.value;
    for (const auto& v : a.vertices) {
      EXPECT_TRUE(std::isfinite(v.colour)) << c.value;
      EXPECT_EQ(v.colour, a.vertices[0].colour) << c.value;
    }
  }
}

// Explicit levels are used unchanged, fix the range and set fixedrange;
// NOLINES sends no segments.
TEST_F(GLViews, ContourWithExplicitLevelsAndNoLines) {
  grid(2);
  auto& p = contour("X+Y");
  for (double v : {1.0, 2.0, 3.0}) p.levels.push(v);
  p.nolines = 1;
  dispatch_plot(p, true, &ev(), &ev());
  const Arrays a = data();
  EXPECT_EQ(p.fixedrange, 1);
  ASSERT_EQ(p.levels.size(), 3);
  EXPECT_EQ(p.levels[1], 1.0);
  EXPECT_EQ(p.levels[3], 3.0);
  EXPECT_EQ(p.range[0][1], 1.0);
  EXPECT_EQ(p.range[0][3], 3.0);
  EXPECT_EQ(a.line_ops, 0);
  EXPECT_TRUE(a.lines.empty());
  EXPECT_EQ(a.triangles.size(), 32u);
  // (1, 1) has the value 2: the middle of the three levels.
  ASSERT_EQ(a.at(1, 1, 0).size(), 1u);
  EXPECT_EQ(a.at(1, 1, 0)[0].colour,
            PlotStyle::level_color(p.style, static_cast<int>(1 * 3 / 2.0 + 1), 3));
}

// A 3-D mesh shows its boundary faces (the shared face is inside) and the
// distorted grid moves the vertices; a distorted grid needs all three
// expressions.
TEST_F(GLViews, ContourOnTheSurfaceOfA3DMesh) {
  two_tets();
  auto& p = contour("Z");
  dispatch_plot(p, true, &ev(), &ev());
  Arrays a = data();
  EXPECT_EQ(a.triangles.size(), 4u * 6u);
  EXPECT_TRUE(a.indices_valid());
  // Each region's group has its own copies of the three shared nodes.
  EXPECT_EQ(a.at(0, 0, 0).size(), 2u);
  EXPECT_EQ(a.at(0.2f, 0.2f, 1).size(), 1u);

  domain_->gonxtree = classified("X");
  domain_->gonytree = classified("Y");
  domain_->gonztree = classified("Z+10");
  for (Tree* t : {domain_->gonxtree, domain_->gonytree, domain_->gonztree}) {
    (void)t;
    owned_.pop_back();  // the domain owns them
  }
  dispatch_plot(p, true, &ev(), &ev());
  a = data();
  EXPECT_EQ(a.at(0.2f, 0.2f, 11).size(), 1u);
  EXPECT_NEAR(p.databox.box.z0, 9, 1e-6);

  delete domain_->gonytree;
  domain_->gonytree = nullptr;
  try {
    dispatch_plot(p, true, &ev(), &ev());
    ADD_FAILURE() << "no error for a distorted grid without Y";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), 100);
    EXPECT_STREQ(e.message(), "Must provide X, Y, and Z expressions for distorted grid!");
  }
}

// The mesh view: faces at the plot's three coordinate expressions, coloured
// by region with PAINTREGIONS (two colours at a node two regions share) and
// by material otherwise; regions not in the domain's list give the empty
// page.
TEST_F(GLViews, MeshViewColoursAndPositions) {
  grid(2, 1.0);
  auto& p = meshview("X", "Y", "X*Y");
  p.paintregions = 1;
  dispatch_plot(p, true, &ev(), &ev());
  Arrays a = data();
  EXPECT_EQ(a.triangles.size(), 32u);
  EXPECT_TRUE(a.indices_valid());
  EXPECT_NEAR(p.databox.box.z1, 4, 1e-6);  // z = x y at (2, 2)
  const auto shared = a.at(1, 2, 2);
  ASSERT_EQ(shared.size(), 2u);
  EXPECT_NE(shared[0].colour, shared[1].colour);
  const float left = static_cast<float>(PlotStyle::level_color(p.style, 1, 2));
  const float right = static_cast<float>(PlotStyle::level_color(p.style, 2, 2));
  EXPECT_EQ(a.at(0, 0, 0)[0].colour, left);
  EXPECT_EQ(a.at(2, 0, 0)[0].colour, right);
  // The interface edge is sent once.
  EXPECT_EQ(a.lines.size(), 2u * 16u);

  p.paintregions = 0;  // one material: one group, every node once
  dispatch_plot(p, true, &ev(), &ev());
  a = data();
  EXPECT_EQ(a.at(1, 2, 2).size(), 1u);
  EXPECT_EQ(a.vertices.size(), 25u);

  domain_->OnRegion.push(7);
  dispatch_plot(p, true, &ev(), &ev());
  a = data();
  EXPECT_TRUE(a.vertices.empty());
  ASSERT_EQ(a.texts.size(), 1u);
  EXPECT_EQ(a.texts[0], "EMPTY PLOT DOMAIN");
}
