// Contour and field lines traced through plot meshes, the contour and
// boundary drawing loops, painted bands, and nodal vectors for vector plots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "control/pde_data.h"
#include "drawing/drawing.h"
#include "equations/element.h"
#include "equations/tests/evaluator_fixture.h"
#include "expr/tree.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/comp_mesh_fixtures.h"
#include "mesh/model/tests/test_meshes.h"
#include "plots/plot_base.h"
#include "plots/plot_mesh.h"

namespace {

// One traced line: its header without leading blanks, and the points that follow it up to the next
// header.
struct Curve {
  std::string header;
  std::vector<std::pair<double, double>> points;
};

// The curves written to a points file.
std::vector<Curve> read_curves(std::FILE* f) {
  // Each call reads the file from its beginning, so it returns everything drawn so far. The loop
  // runs to the end of the file, after which a test may write to the same stream again, as the
  // level test does between its two contours.
  std::rewind(f);
  std::vector<Curve> out;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    std::string s(line);
    if (s.find("CONTOUR") != std::string::npos || s.find("FIELDLINE") != std::string::npos) {
      out.push_back(Curve{s.substr(s.find_first_not_of(' ')), {}});
      continue;
    }
    double x, y;
    // Lines before the first header, and lines that do not start with two numbers, are passed
    // over.
    if (!out.empty() && std::sscanf(line, "%lf %lf", &x, &y) == 2) out.back().points.emplace_back(x, y);
  }
  return out;
}

// Gives each test a drawing and a temporary points file. Tests trace lines into that file and
// check the coordinates read back from it, not the drawing.
class PlotContours : public EvaluatorFixture {
 public:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
    register_plot_mesh_parts();
  }
  void SetUp() override {
    EvaluatorFixture::SetUp();
    draw_.select_list(1);
    // The window matches the largest grid used here: build_grid(n) spans 0 to n in both directions
    // with unit cells.
    draw_.set_world_xy(false, 0, 0, 4, 4);
    file_ = std::tmpfile();
  }
  void TearDown() override {
    std::fclose(file_);
    EvaluatorFixture::TearDown();
  }
  // An n x n grid plot mesh with values f(x, y) at its nodes.
  std::unique_ptr<PlotMesh> grid(int n, double (*f)(double, double), DVector& u) {
    auto m = std::make_unique<PlotMesh>(problem_.get(), 2, nullptr);
    build_grid(*m, n);
    // Neighbours are linked before any tracing, because a line has to pass from one cell into the
    // next.
    m->resolve_nabors2();
    u.resize(m->nnodes, m->nnodes);
    for (int32_t k = 1; k <= m->nnodes; ++k) u[k] = f(m->pos[k].x, m->pos[k].y);
    return m;
  }
  Drawing draw_;
  std::FILE* file_ = nullptr;
  DPoint2Vector labels_;
};

}  // namespace

TEST_F(PlotContours, StraightContourOfALinearField) {
  DVector u;
  auto m = grid(4, [](double x, double) { return x; }, u);
  m->draw_contour(draw_, u, labels_, "a", file_, 1.5);
  const auto curves = read_curves(file_);
  ASSERT_EQ(curves.size(), 1u);
  EXPECT_EQ(curves[0].header.substr(0, 13), "CONTOUR a 1.5");
  ASSERT_GE(curves[0].points.size(), 5u);
  // The field is linear, so interpolation within a triangle is exact and a tight tolerance holds
  // at each point.
  for (const auto& p : curves[0].points) EXPECT_NEAR(p.first, 1.5, 1e-12);
  // From one side of the square to the other.
  const double y0 = curves[0].points.front().second, y1 = curves[0].points.back().second;
  EXPECT_NEAR(std::fabs(y1 - y0), 4, 1e-12);
}

TEST_F(PlotContours, LevelsAtAndBeyondTheValues) {
  DVector u;
  auto m = grid(2, [](double x, double) { return x; }, u);
  m->draw_contour(draw_, u, labels_, "a", file_, 7);  // beyond every value
  EXPECT_TRUE(read_curves(file_).empty());
  // A level equal to node values (x = 1): those nodes are not below, so the
  // line runs along the grid line x = 1.
  m->draw_contour(draw_, u, labels_, "b", file_, 1);
  const auto curves = read_curves(file_);
  ASSERT_FALSE(curves.empty());
  for (const auto& c : curves)
    for (const auto& p : c.points) EXPECT_NEAR(p.first, 1, 1e-12);
}

TEST_F(PlotContours, ClosedContourAroundAMaximum) {
  DVector u;
  // The maximum is 0 at (2, 2), and level -1.5 is a circle of radius 1.22. The mesh only
  // interpolates linearly: along y = 2 the value goes from -1 at x = 3 to -4 at x = 4, so the
  // crossing lies at x = 3.17, radius 1.17. Hence the wide band for r below.
  auto m = grid(4, [](double x, double y) { return -((x - 2) * (x - 2) + (y - 2) * (y - 2)); }, u);
  m->draw_contour(draw_, u, labels_, "c", file_, -1.5);
  const auto curves = read_curves(file_);
  ASSERT_EQ(curves.size(), 1u);
  const auto& pts = curves[0].points;
  ASSERT_GT(pts.size(), 4u);
  EXPECT_NEAR(pts.front().first, pts.back().first, 1e-12);
  EXPECT_NEAR(pts.front().second, pts.back().second, 1e-12);
  for (const auto& p : pts) {
    const double r = std::hypot(p.first - 2, p.second - 2);
    EXPECT_GT(r, 0.9);
    EXPECT_LT(r, 1.6);
  }
}

TEST_F(PlotContours, FieldLineFollowsTheGradient) {
  DVector u;
  auto m = grid(4, [](double x, double) { return x; }, u);
  // The trace needs the cell holding its start point. The lambda tries the cells in turn and takes
  // the first whose coordinate test is positive, or 0 if there is none.
  m->start_field(draw_, u, DPoint3{2.3, 1.4, 0}, [&] {
    for (int32_t c = 1; c <= m->ncells; ++c) {
      m->element->locator.x = 2.3;
      m->element->locator.y = 1.4;
      if (m->cell_coords2(c, &m->element->locator) > 0) return c;
    }
    return 0;
  }(), 1, file_);
  const auto curves = read_curves(file_);
  ASSERT_EQ(curves.size(), 1u);
  EXPECT_EQ(curves[0].header.substr(0, 11), "FIELDLINE 1");
  for (const auto& p : curves[0].points) EXPECT_NEAR(p.second, 1.4, 1e-9);
  // The gradient points along x, so y stays at 1.4 and the line has to end on the side x = 0 or x
  // = 4. Either end is accepted, so the test does not fix the direction of tracing.
  const double end = curves[0].points.back().first;
  EXPECT_TRUE(std::fabs(end) < 1e-9 || std::fabs(end - 4) < 1e-9) << end;
  // A constant field does not move.
  DVector flat;
  auto c = grid(2, [](double, double) { return 3.0; }, flat);
  std::FILE* g = std::tmpfile();
  c->start_field(draw_, flat, DPoint3{0.7, 0.2, 0}, 1, 2, g);
  const auto still = read_curves(g);
  std::fclose(g);
  // With a zero gradient there is no direction to follow, so at most the start point may be
  // written.
  for (const auto& k : still) EXPECT_LE(k.points.size(), 1u);
}

TEST_F(PlotContours, ContourLabelsAndBoundary) {
  DVector u;
  PlotBase d(problem_->handle);
  d.pbinit(0, 0, TextLoc{});
  auto m = grid(2, [](double x, double y) { return x + y; }, u);
  m->build_side_lists(false);
  // A side without a second cell lies on the outer edge and gets boundary number 1; inner sides
  // get 0. The side lists must exist before this loop can ask for them.
  for (int32_t s = 1; s <= m->nsides; ++s) m->sbdid[s] = m->sidecells(s, 2) == 0 ? 1 : 0;
  d.pmesh = m.release();
  DVector levels;
  levels.resize(2, 2);
  levels[1] = 1;
  levels[2] = 2.5;
  d.show_contours(draw_, u, levels, labels_, 2, file_);
  const auto curves = read_curves(file_);
  ASSERT_EQ(curves.size(), 2u);
  // Label number 2: the first character written is the number.
  EXPECT_EQ(curves[0].header.substr(0, 10), "CONTOUR 2 ");
  // Labels run through the 26 small letters first and then the capitals: 27 would be A, so 28 is
  // B.
  EXPECT_EQ(contour_label_char(2), 'b');
  EXPECT_EQ(contour_label_char(28), 'B');
  // The painted bands and the merged analysis run over the same mesh.
  d.paint_contours(draw_, u, levels, false);
  problem_->mergecontours = 1;
  LVector cells;
  d.merge_paint_contours(draw_, u, levels, cells);
  EXPECT_GT(cells.size(), 0);
}

TEST_F(PlotContours, VectorDataAtTheNodes) {
  problem_->dimensions = 2;
  CompMesh cm(problem_.get(), 0, 0);
  build_grid(cm, 2);
  cm.resolve_nabors2();
  cm.build_side_lists(false);
  cm.set_basis(2, 1, 1);
  cm.build_coefficients(2);
  // The mesh is a local of this test while the problem belongs to the fixture, so the pointer is
  // cleared at the end, before the mesh goes out of scope.
  problem_->mesh = &cm;
  PlotBase d(problem_->handle);
  d.pbinit(0, 0, TextLoc{});
  d.pmesh = d.copy_pmesh(cm, true);
  Tree* v = new Tree(classified("X"), classified("2*Y"), new Tree(0.0));
  // The two component trees now hang below v, so their entries leave the fixture's list and v is
  // entered in their place. Otherwise the same trees would be listed twice, once directly and once
  // through v.
  owned_.pop_back();
  owned_.pop_back();
  v->valclass = ValClass::Vector;
  own(v);
  TreeVector list;
  list.push(v);
  DPoint2Vector vectors;
  double range[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(d.build_vector_data(cm, vectors, range, list, ev()));
  list.release(false);
  for (int32_t n = 1; n <= d.pmesh->nnodes; ++n) {
    EXPECT_NEAR(vectors[n].x, d.pmesh->refpos[n].x, 1e-12);
    EXPECT_NEAR(vectors[n].y, 2 * d.pmesh->refpos[n].y, 1e-12);
  }
  EXPECT_NEAR(range[1], 0, 1e-12);
  // The field is (x, 2y) on a grid from 0 to 2, so the shortest vector is 0 at the origin and the
  // longest is (2, 4) at the far corner, with length 4.47.
  EXPECT_NEAR(range[3], std::hypot(2, 4), 1e-12);
  EXPECT_EQ(range[6], 2);
  EXPECT_EQ(range[7], 2);
  problem_->mesh = nullptr;
}
