// Surface plots: the OpenGL arrays of a plot mesh (one vertex per node, one
// triangle per cell, finite for an all-zero field), the painted surface's
// triangles in a display list, and the viewpoint caption.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "control/pde_data.h"
#include "drawing/draw_list.h"
#include "drawing/drawing.h"
#include "drawing/page_list.h"
#include "drawing/palette.h"
#include "drawing/view_point.h"
#include "equations/tests/evaluator_fixture.h"
#include "mesh/model/tests/comp_mesh_fixtures.h"
#include "plots/plot.h"
#include "plots/plot_base.h"
#include "plots/plot_kinds.h"
#include "plots/plot_mesh.h"
#include "plots/plot_surface.h"

namespace {

// The operations of a list after publishing it: op code and its words.
struct Op {
  uint32_t op;
  std::vector<uint32_t> words;
};
std::vector<Op> ops_of(DrawList& list) {
  std::vector<Op> out;
  list.swap();
  list.start_read();
  for (;;) {
    uint32_t n = 0;
    const uint32_t op = list.get_op(n);
    if (op == DLend) break;
    Op o{op, {}};
    for (uint32_t i = 0; i < n; ++i) o.words.push_back(list.get_word());
    out.push_back(std::move(o));
  }
  return out;
}

float as_float(uint32_t w) {
  float f;
  std::memcpy(&f, &w, sizeof f);
  return f;
}

class PlotSurface : public EvaluatorFixture {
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
    auto* m = new PlotMesh(problem_.get(), 2, nullptr);
    build_grid(*m, 3);
    m->resolve_nabors2();
    domain_->pmesh = m;
  }
  void TearDown() override {
    plot_.reset();
    domain_.reset();
    EvaluatorFixture::TearDown();
  }
  // A surface plot of kind over the grid with values f(x, y).
  Plot& plot(int kind, double (*f)(double, double)) {
    plot_ = std::make_unique<SurfacePlot>(kind, problem_->handle);
    Plot& p = *plot_;
    p.plotbase = domain_.get();
    delete p.view;  // the plot's own, replaced by a fresh one
    p.view = new ViewPoint();
    p.view->set_eye_elevation(-1, -2, 30);
    p.names.push(BString("u"));
    PlotMesh& m = *domain_->pmesh;
    p.curves.Resize(1, 1);
    DVector& u = p.curves[1];
    u.resize(m.nnodes, m.nnodes);
    double lo = 1e300, hi = -1e300;
    for (int32_t k = 1; k <= m.nnodes; ++k) {
      u[k] = f(m.pos[k].x, m.pos[k].y);
      lo = std::min(lo, u[k]);
      hi = std::max(hi, u[k]);
    }
    p.range[0][0] = 1e300;
    p.range[0][1] = lo;
    p.range[0][2] = -1e300;
    p.range[0][3] = hi;
    p.plotframe[0] = p.plotframe[1] = 0;
    p.plotframe[2] = p.plotframe[3] = 3;
    return p;
  }
  std::vector<Op> data_ops() { return ops_of(*plot_->drawing->page_lists()->DataList); }
  int32_t live_cells() const {
    int32_t n = 0;
    for (int32_t c = 1; c <= domain_->pmesh->ncells; ++c) n += domain_->pmesh->cell_live(c) ? 1 : 0;
    return n;
  }

  std::unique_ptr<PlotBase> domain_;
  std::unique_ptr<Plot> plot_;
};

}  // namespace

// One shared vertex per node and one triangle per cell; an all-zero field
// (a span of 0) still gives finite vertices and colour indices.
TEST_F(PlotSurface, OpenGLArraysOfThePlotMesh) {
  struct Case {
    const char* name;
    double (*f)(double, double);
  } cases[] = {{"slope", [](double x, double y) { return x + 2 * y; }},
               {"zero", [](double, double) { return 0.0; }}};
  for (const Case& c : cases) {
    Plot& p = plot(22, c.f);
    glsurface_plot(p, p.scratch, 5);
    const auto ops = data_ops();
    const Op* verts = nullptr;
    const Op* cells = nullptr;
    int boxes = 0;
    for (const Op& o : ops) {
      if (o.op == DLglColorIndexedVerts) verts = &o;
      if (o.op == DLglVertIndexedCells) cells = &o;
      if (o.op == DLglBoundBox) ++boxes;
    }
    ASSERT_NE(verts, nullptr) << c.name;
    ASSERT_NE(cells, nullptr) << c.name;
    EXPECT_EQ(boxes, 1) << c.name;
    const PlotMesh& m = *domain_->pmesh;
    EXPECT_EQ(verts->words.size(), 4u * m.nnodes) << c.name;
    EXPECT_EQ(cells->words.size(), 3u * live_cells()) << c.name;
    for (uint32_t w : verts->words) EXPECT_TRUE(std::isfinite(as_float(w))) << c.name;
    for (uint32_t w : cells->words) {
      EXPECT_GE(w, 1u) << c.name;
      EXPECT_LE(w, static_cast<uint32_t>(m.nnodes)) << c.name;
    }
  }
}

// With meshview the OpenGL view gets its box and an empty line list only.
TEST_F(PlotSurface, OpenGLMeshViewSendsNoTriangles) {
  Plot& p = plot(22, [](double x, double) { return x; });
  p.meshview = 1;
  glsurface_plot(p, p.scratch, 5);
  bool triangles = false, lines = false;
  for (const Op& o : data_ops()) {
    triangles = triangles || o.op == DLglVertIndexedCells;
    lines = lines || o.op == DLglLineList;
  }
  EXPECT_FALSE(triangles);
  EXPECT_TRUE(lines);
}

// The painted mesh view fills every cell once; the legend keeps two levels
// and the caption line is taken off the titles again.
TEST_F(PlotSurface, PaintedMeshViewFillsEveryCell) {
  Plot& p = plot(7, [](double x, double y) { return x * y; });
  p.meshview = 1;
  surface_plot(p, p.scratch, 5);
  int fills = 0;
  for (const Op& o : data_ops()) fills += (o.op == DLpolyfill || o.op == DLpolyfillp) ? 1 : 0;
  EXPECT_EQ(fills, live_cells());
  // The levels of two linear ticks over the range, not the five asked for.
  DVector two;
  Drawing::linear_tick_list(2, two, false, false, p.range[0][0], p.range[0][2]);
  ASSERT_EQ(p.scratch.size(), two.size());
  for (int32_t i = 1; i <= two.size(); ++i) EXPECT_EQ(p.scratch[i], two[i]);
  EXPECT_EQ(p.names.length(), 1);
}

// Painted bands: at least one filled piece per cell, levels kept in scratch
// for the rotation redraw, which redraws from them without new levels.
TEST_F(PlotSurface, PaintedBandsAndRedrawFromKeptLevels) {
  Plot& p = plot(7, [](double x, double y) { return x + y; });
  surface_plot(p, p.scratch, 4);
  int fills = 0;
  for (const Op& o : data_ops()) fills += (o.op == DLpolyfill || o.op == DLpolyfillp) ? 1 : 0;
  EXPECT_GE(fills, live_cells());
  ASSERT_GE(p.scratch.size(), 2);
  std::vector<double> kept(p.scratch.data + 1, p.scratch.data + 1 + p.scratch.size());
  p.view->set_eye_elevation(3, 1, 45);
  redo_plot(p);
  std::vector<double> after(p.scratch.data + 1, p.scratch.data + 1 + p.scratch.size());
  EXPECT_EQ(after, kept);
  EXPECT_EQ(p.fixedrange, 0);  // a rotation does not fix the range
}

// A flat field seen from above shows its upper side: every cell faces the
// viewer and is filled white; seen from below, every cell is a back face
// (gray90).
TEST_F(PlotSurface, MeshViewFrontAndBackFaces) {
  struct Case {
    double elevation;
    int fill;
  } cases[] = {{30, program_palette().pen(Palette::kWhite)}, {-30, program_palette().pen(Palette::kGray90)}};
  for (const Case& c : cases) {
    Plot& p = plot(7, [](double, double) { return 0.0; });
    p.meshview = 1;
    p.view->set_eye_elevation(-1, 1.5, c.elevation);
    surface_plot(p, p.scratch, 5);
    uint32_t fill = 0;
    int fills = 0, matching = 0;
    for (const Op& o : data_ops()) {
      if (o.op == DLcolorop && !o.words.empty()) fill = o.words[0] & 0xFFFF;
      if (o.op == DLpolyfill || o.op == DLpolyfillp) {
        ++fills;
        matching += fill == static_cast<uint32_t>(c.fill) ? 1 : 0;
      }
    }
    EXPECT_EQ(fills, live_cells()) << c.elevation;
    EXPECT_EQ(matching, fills) << c.elevation;
  }
}

TEST(PlotViewString, EyeAndElevation) {
  ViewPoint v;
  v.set_eye_elevation(3, 4, 30);
  BString s;
  view_string(s, v);
  EXPECT_STREQ(s.c_str(), "viewpoint( 3, 4, 30)");
  v.set_eye_elevation(-1.5, 0, -10);
  view_string(s, v);
  EXPECT_STREQ(s.c_str(), "viewpoint(-1.5, 0,-10)");
}
