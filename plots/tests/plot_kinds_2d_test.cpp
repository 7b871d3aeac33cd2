// Contour and elevation plots drawn for a fixture problem into display
// lists, curve and area integrals, the log-axis check and the dispatch by
// kind.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "control/pde_data.h"
#include "drawing/drawing.h"
#include "drawing/page_list.h"
#include "equations/tests/evaluator_fixture.h"
#include "expr/metric.h"
#include "expr/tree.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/comp_mesh_fixtures.h"
#include "mesh/model/tests/test_meshes.h"
#include "plots/plot_base.h"
#include "plots/plot_kinds.h"
#include "plots/plot_kinds_dispatch.h"
#include "plots/plot_mesh.h"

namespace {

struct Text {
  std::string text;
  float x, y;  // page position of the move before it
};

// The texts of a published list, each with the page point of the move
// before it.
std::vector<Text> texts_of(DrawList& list) {
  std::vector<Text> out;
  list.start_read();
  float x = 0, y = 0;
  for (;;) {
    uint32_t n = 0;
    const uint32_t op = list.get_op(n);
    if (op == DLend) break;
    if (op == DLprint) {
      BString s;
      list.get_text(n, s);
      out.push_back(Text{s.c_str(), x, y});
    } else if (op == DLmove && n == 2) {
      const uint32_t a = list.get_word();
      const uint32_t b = list.get_word();
      std::memcpy(&x, &a, sizeof x);
      std::memcpy(&y, &b, sizeof y);
    } else {
      list.skip(n);
    }
  }
  return out;
}

Tree* point(double x, double y) {
  Tree* p = new Tree(TreeOp::pointval, TextLoc{});
  p->set_leaf(1, new Tree(x));
  p->set_leaf(2, new Tree(y));
  p->set_leaf(3, new Tree(0.0));
  return p;
}

const Text* find_text(const std::vector<Text>& texts, const std::string& t) {
  for (const Text& x : texts)
    if (x.text == t) return &x;
  return nullptr;
}

class PlotKinds2D : public EvaluatorFixture {
 public:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
    register_plot_mesh_parts();
  }
  void SetUp() override {
    EvaluatorFixture::SetUp();
    problem_->dimensions = 2;
    mesh_ = std::make_unique<CompMesh>(problem_.get(), 0, 0);
    CompMesh& m = *mesh_;
    build_grid(m, 2);
    for (int32_t c = 1; c <= m.ncells; ++c) m.cellreg[c] = m.cellmat[c] = 1;
    m.resolve_nabors2();
    m.build_side_lists(false);
    m.set_basis(2, 1, 1);
    m.build_coefficients(2);
    m.compute_bounds();
    m.domain = problem_->domain;
    problem_->mesh = &m;
    problem_->domain->limits.extend_xyz(0, 0, 0);
    problem_->domain->limits.extend_xyz(2, 2, 0);
    domain_ = std::make_unique<PlotBase>(problem_->handle);
    domain_->pbinit(0, 0, TextLoc{});
    domain_->refmesh = &m;
  }
  void TearDown() override {
    plot_.reset();
    domain_.reset();
    problem_->mesh = nullptr;
    mesh_.reset();
    EvaluatorFixture::TearDown();
  }

  // A tree the plot owns from now on.
  Tree* given(const std::string& text) {
    Tree* t = classified(text);
    owned_.pop_back();
    return t;
  }
  // The plot of kind over the fixture domain, plotting text.
  template <class Kind>
  Kind& make(int kind, const std::string& text) {
    auto* p = new Kind(kind, problem_->handle);
    plot_.reset(p);
    p->plotbase = domain_.get();
    p->expressions.push(given(text));
    p->exprlists.resize(1, 1);
    p->exprlists[1].push(given(text));
    p->names.push_cstr(text.c_str());
    p->exprnames.push_cstr(text.c_str());
    return *p;
  }

  // An ARRAY parameter with the given elements; its symbol number.
  int array(const char* name, std::vector<double> values) {
    const int k = define(name, nullptr, SymKind::ArrayName);
    for (double v : values) params().record(k)->elements.push(new Tree(v));
    return k;
  }

  // An ARRAY plot of the named array parameters.
  ElevationPlot& array_plot(std::initializer_list<int> arrays, std::initializer_list<const char*> labels) {
    auto* p = new ElevationPlot(1, problem_->handle);
    plot_.reset(p);
    p->plotbase = domain_.get();
    p->versusarray = 1;
    for (int k : arrays) {
      Tree* t = new Tree(TreeOp::arrayref, k);
      t->valclass = ValClass::Array;
      p->expressions.push(t);
    }
    for (const char* l : labels) p->exprnames.push_cstr(l);
    return *p;
  }

  std::unique_ptr<CompMesh> mesh_;
  std::unique_ptr<PlotBase> domain_;
  std::unique_ptr<Plot> plot_;
};

}  // namespace

TEST(PlotCurves, SimpsonOnUnevenSteps) {
  struct Case {
    std::vector<double> x, y;
    double integral;
  } cases[] = {
      {{0, 1, 2}, {0, 1, 4}, 8.0 / 3},               // x^2, exact
      {{0, 0.5, 2}, {0, 0.25, 4}, 8.0 / 3},          // x^2 on uneven steps
      {{0, 1, 2, 4}, {0, 1, 4, 16}, 8.0 / 3 + 20},   // quadratic, then a trapezoid
      {{0, 1}, {2, 4}, 3},                           // one interval
      {{1}, {5}, 0},                                 // no interval
  };
  for (const Case& c : cases) {
    DVector x, y;
    for (double v : c.x) x.push(v);
    for (double v : c.y) y.push(v);
    EXPECT_NEAR(Plot::simpsint(x, y), c.integral, 1e-12) << c.x.size() << " points";
  }
}

TEST_F(PlotKinds2D, ContourWithExplicitLevelsAndMinMaxMarks) {
  ContourPlot& p = make<ContourPlot>(6, "X+Y");
  for (double v : {1.0, 2.0, 5.0}) p.levels.push(v);
  p.minmax = 1;
  dispatch_plot(p, true, &ev(), &ev());
  EXPECT_EQ(p.range[0][0], 1);
  EXPECT_EQ(p.range[0][2], 5);
  EXPECT_EQ(p.fixedrange, 1);
  EXPECT_NEAR(p.range[0][1], 0, 0.05);  // data range of X+Y on [0,2]^2
  EXPECT_NEAR(p.range[0][3], 4, 0.05);
  EXPECT_EQ(p.framecount, 1);
  // The marks: "o" at the minimum (0,0), "x" at the maximum (2,2).
  const auto data = texts_of(*p.drawing->page_lists()->DataList);
  const Text* low = find_text(data, "o");
  const Text* high = find_text(data, "x");
  ASSERT_NE(low, nullptr);
  ASSERT_NE(high, nullptr);
  EXPECT_LT(low->x, high->x);
  EXPECT_LT(low->y, high->y);
  // The legend beside the plot lists the levels.
  const auto legend = texts_of(*p.drawing->page_lists()->LabelList);
  EXPECT_FALSE(legend.empty());
}

TEST_F(PlotKinds2D, ContourLevelsFromTheDataRangeWithoutMarks) {
  ContourPlot& p = make<ContourPlot>(6, "X+Y");
  p.contours = 4;
  p.minmax = 0;
  dispatch_plot(p, false, &ev(), &ev());
  EXPECT_EQ(p.fixedrange, 0);
  ASSERT_GE(p.scratch.size(), 2);
  EXPECT_GE(p.scratch[1], -1e-9);
  EXPECT_LE(p.scratch[p.scratch.size()], 4 + 1e-9);
  EXPECT_EQ(p.framecount, 0);
  const auto data = texts_of(*p.drawing->page_lists()->DataList);
  EXPECT_EQ(find_text(data, "o"), nullptr);
}

TEST_F(PlotKinds2D, SecondValueAndFieldLineForms) {
  // Two values: the first value's contours carry "1" labels, the second's
  // "2" labels, over the same frame.
  {
    ContourPlot& p = make<ContourPlot>(6, "X+Y");
    p.expressions.push(given("X-Y"));
    p.exprlists.resize(2, 2);
    p.exprlists[2].push(given("X-Y"));
    p.contours = 4;
    p.minmax = 0;
    dispatch_plot(p, false, &ev(), &ev());
    const auto data = texts_of(*p.drawing->page_lists()->DataList);
    int first = 0, second = 0;
    for (const Text& t : data) {
      if (t.text.size() == 2 && t.text[0] == '1' && std::isalpha(static_cast<unsigned char>(t.text[1]))) ++first;
      if (t.text.size() == 2 && t.text[0] == '2' && std::isalpha(static_cast<unsigned char>(t.text[1]))) ++second;
    }
    EXPECT_GT(first, 0);
    EXPECT_GT(second, 0);
    EXPECT_NEAR(p.workrange[1], -2, 0.05);  // the second value's data range
    EXPECT_NEAR(p.workrange[3], 2, 0.05);
  }
  // The second field-line form: no contours and no legend.
  {
    ContourPlot& p = make<ContourPlot>(6, "X+Y");
    p.fieldlines2 = 1;
    p.minmax = 0;
    p.contours = 4;
    p.atpoints.push(given("point(0.5,0.5)"));
    p.atindex.push(0);
    dispatch_plot(p, false, &ev(), &ev());
    EXPECT_EQ(p.points.size(), 1);
    EXPECT_TRUE(texts_of(*p.drawing->page_lists()->LabelList).empty());
    for (const Text& t : texts_of(*p.drawing->page_lists()->DataList))
      EXPECT_FALSE(t.text.size() == 1 && std::islower(static_cast<unsigned char>(t.text[0])) && t.text != "x")
          << t.text;
  }
}

TEST_F(PlotKinds2D, AreaIntegralsPlainAndAxisymmetric) {
  // [0,2]^2: area 4; in XCYLINDER (r = y) 2 pi times the mean radius 1.
  for (int code : {0, 5}) {
    ContourPlot& p = make<ContourPlot>(6, "1");
    p.dointegrate = 1;
    p.surfaceintegral = 1;
    ASSERT_NE(problem_->metric, nullptr);
    problem_->metric->system = code;
    dispatch_plot(p, false, &ev(), &ev());
    ASSERT_GE(p.integrals.size(), 1);
    EXPECT_NEAR(p.integrals[1], code == 5 ? 2 * M_PI * 1 * 4 : 4, 1e-9) << code;
  }
  problem_->metric->system = 0;
}

TEST_F(PlotKinds2D, ElevationAlongAPath) {
  ElevationPlot& p = make<ElevationPlot>(1, "X*X");
  domain_->fromto = 1;
  domain_->fromtree = point(0, 0.5);  // the domain owns the path's ends
  domain_->totree = point(2, 0.5);
  domain_->npointx = 20;
  p.dointegrate = 1;
  dispatch_plot(p, true, &ev(), &ev());
  ASSERT_EQ(p.values.size(), 1);
  ASSERT_GE(p.values[1].size(), 2);
  ASSERT_EQ(p.integrals.size(), 1);
  EXPECT_NEAR(p.integrals[1], 8.0 / 3, 0.05);  // x^2 over 0..2
  // The open path's ends are labelled 1 and 2, in the sketch and under
  // the curves; the legend names the expression.
  const auto data = texts_of(*p.drawing->page_lists()->DataList);
  EXPECT_NE(find_text(data, "1"), nullptr);
  EXPECT_NE(find_text(data, "2"), nullptr);
  EXPECT_EQ(domain_->closed, 0);
  const auto labels = texts_of(*p.drawing->page_lists()->LabelList);
  EXPECT_NE(find_text(labels, "1: X*X"), nullptr);
}

TEST_F(PlotKinds2D, ClosedPathEndsWithTheStartLabel) {
  // A path around the grid's corners back to its start: the last vertex
  // carries "1" like the first; open, it carries its own number. The
  // tolerance comes from the mesh's box, also when that box lies below
  // the origin.
  ElevationPlot& p = make<ElevationPlot>(1, "X");
  auto* m = new PlotMesh(problem_.get(), 2, domain_.get());
  build_grid(*m, 2);
  domain_->pmesh = m;
  auto corner = [&](double x, double y) {
    for (int32_t n = 1; n <= m->nnodes; ++n)
      if (m->pos[n].x == x && m->pos[n].y == y) return n;
    return 0;
  };
  CoreMesh& problem_mesh = *problem_->mesh;
  double moved = 0;
  for (double shift : {0.0, -2.0}) {
    // The problem's mesh goes along: the labelling takes its box.
    for (int32_t n = 1; n <= problem_mesh.nnodes; ++n) {
      problem_mesh.pos[n].x += shift - moved;
      problem_mesh.pos[n].y += shift - moved;
    }
    problem_mesh.compute_bounds();
    moved = shift;
    m->refpos.resize(0, m->nnodes);
    for (int32_t n = 1; n <= m->nnodes; ++n)
      m->refpos.push(DPoint3{m->pos[n].x + shift, m->pos[n].y + shift, 0});
    for (bool closed : {true, false}) {
      SCOPED_TRACE(testing::Message() << "shift " << shift << (closed ? " closed" : " open"));
      domain_->breaknodes.resize(0, 8);
      domain_->breaknodes.push(corner(0, 0));
      domain_->breaknodes.push(corner(2, 0));
      domain_->breaknodes.push(corner(2, 2));
      domain_->breaknodes.push(closed ? corner(0, 0) : corner(0, 2));
      p.drawing->select_list(2);
      p.lineout_labeling(*domain_);
      EXPECT_EQ(domain_->closed, closed ? 1 : 0);
      p.drawing->swap_redraw();
      const auto labels = texts_of(*p.drawing->page_lists()->LabelList);
      int ones = 0;
      for (const Text& t : labels) ones += t.text == "1";
      EXPECT_EQ(ones, closed ? 2 : 1);
      EXPECT_EQ(find_text(labels, "4") != nullptr, !closed);
    }
  }
}

TEST_F(PlotKinds2D, LogAxesOverNonPositiveDataRevert) {
  ContourPlot& p = make<ContourPlot>(6, "X");
  ThreadContext* tc = current_thread_context(-1);
  ASSERT_NE(tc, nullptr);
  FILE* kept = tc->debug_file;
  FILE* f = std::tmpfile();
  tc->debug_file = f;
  p.logaxes = 7;
  p.check_logs(2, 1, 0, -1);
  tc->debug_file = kept;
  EXPECT_EQ(p.logaxes, 5);  // y dropped; z not tested with two dimensions
  std::rewind(f);
  char line[128] = {0};
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "Negative Y (0) reverts to Linear scale\n");
  std::fclose(f);
}

TEST_F(PlotKinds2D, KindsNotBuiltSaySo) {
  // A kind code no class draws.
  ContourPlot p(6, problem_->handle);
  p.kind = 9;
  try {
    dispatch_plot(p, false, &ev(), &ev());
    FAIL() << "no error";
  } catch (const RTException& e) {
    EXPECT_STREQ(e.message(), "Plot kind 9: plotting is not available in this build");
  }
}

TEST_F(PlotKinds2D, ArrayPlotsAgainstTheIndex) {
  const int squares = array("squares", {1, 4, 9, 16, 25});
  const int line = array("line", {1, 2, 3, 4, 5});
  ElevationPlot& p = array_plot({squares, line}, {"squares", "line"});
  p.dointegrate = 1;
  dispatch_plot(p, false, &ev(), &ev());
  ASSERT_EQ(p.curves.size(), 2);
  ASSERT_EQ(domain_->abscissae.size(), 5);
  EXPECT_EQ(domain_->abscissae[5], 5);
  // x^2 over 1..5 by Simpson: exact, 124/3; the line: 12.
  EXPECT_NEAR(p.integrals[1], 124.0 / 3, 1e-12);
  EXPECT_NEAR(p.integrals[2], 12, 1e-12);
  const auto labels = texts_of(*p.drawing->page_lists()->LabelList);
  EXPECT_NE(find_text(labels, "ARRAY"), nullptr);
  EXPECT_NE(find_text(labels, "2: line"), nullptr);
}

TEST_F(PlotKinds2D, ArraysOfDifferentLengthStop) {
  const int five = array("five", {1, 2, 3, 4, 5});
  const int six = array("six", {1, 2, 3, 4, 5, 6});
  ElevationPlot& p = array_plot({five, six}, {"five", "six"});
  try {
    dispatch_plot(p, false, &ev(), &ev());
    FAIL() << "no error";
  } catch (const RTException& e) {
    EXPECT_STREQ(e.message(), "ARRAYS are different length (6 : 5)");
  }
}
