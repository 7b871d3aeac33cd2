// The status view of a job: what a mesh or domain view draws into the
// status drawing, what it remembers, and the redraws from that memory; no
// status drawing (the batch program) draws and remembers nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/rt_exception.h"
#include "control/pde_data.h"
#include "control/run_drivers.h"
#include "drawing/draw_list.h"
#include "drawing/drawing.h"
#include "drawing/page_list.h"
#include "drawing/view_point.h"
#include "equations/tests/evaluator_fixture.h"
#include "geometry/domain.h"
#include "geometry/domain_spec.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/comp_mesh_fixtures.h"
#include "mesh/model/tests/test_meshes.h"
#include "plots/domain_drawing_view.h"
#include "plots/plot.h"
#include "plots/plot_mesh.h"
#include "plots/plot_status_view.h"
#include "plots/tests/recorded_services.h"

namespace {

// Publishes pages at once and records the rotatable flags of the panel.
class StatusServices : public RecordedServices {
 public:
  void drawing_page_task(int code, PageList* pages, const char*) override {
    if (code == PageList::kSwapTask) pages->swap_lists();
  }
  void drawing_set_rotatable(PDEPanel*, int pane, int flag) override {
    rotatable.push_back(pane * 10 + flag);
  }
  void drawing_redraw_pane(PDEPanel*, int) override { ++redraws; }
  std::vector<int> rotatable;
  int redraws = 0;
};

struct Seen {
  int fills = 0, strokes = 0;
  std::vector<std::string> texts;
};

Seen seen(DrawList& list) {
  Seen s;
  list.start_read();
  for (;;) {
    uint32_t n = 0;
    const uint32_t op = list.get_op(n);
    if (op == DLend) break;
    if (op == DLprint) {
      BString t;
      list.get_text(n, t);
      s.texts.push_back(t.c_str());
      continue;
    }
    s.fills += op == DLpolyfill || op == DLpolyfillp;
    s.strokes += op == DLline || op == DLlinep || op == DLdraw || op == DLdrawp || op == DLpoly ||
                 op == DLpolyp;
    list.skip(n);
  }
  return s;
}

bool has_text(const Seen& s, const std::string& t) {
  for (const std::string& x : s.texts)
    if (x == t) return true;
  return false;
}

char g_panel;  // stands for the job's plot panel; never read

class StatusView : public EvaluatorFixture {
 public:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
    register_plot_mesh_parts();
    register_plot_records();
    register_domain_drawing_view();
  }
  void SetUp() override {
    EvaluatorFixture::SetUp();
    problem_->status_drawing = new FDrawing();
    problem_->status_drawing->panel = reinterpret_cast<PDEPanel*>(&g_panel);
  }
  void TearDown() override {
    delete problem_->status_drawing;
    problem_->status_drawing = nullptr;
    problem_->status_mesh = nullptr;
    problem_->mesh = nullptr;
    mesh_.reset();
    EvaluatorFixture::TearDown();
  }
  CompMesh& grid(int n) {
    mesh_ = std::make_unique<CompMesh>(problem_.get(), 0, 0);
    CompMesh& m = *mesh_;
    build_grid(m, n);
    m.resolve_nabors2();
    m.build_side_lists(false);
    m.set_basis(2, 1, 1);
    m.build_coefficients(2);
    m.compute_bounds();
    m.domain = problem_->domain;
    problem_->mesh = &m;
    return m;
  }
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
    Domain& dom = *problem_->domain;
    dom.regions.release();
    dom.regions.add_region(0, 1, 1);
    m.cellreg[1] = m.cellreg[2] = 1;
    m.domain = &dom;
    problem_->mesh = &m;
    return m;
  }
  // A unit-square domain of one region: four line edges in one loop.
  Domain& square() {
    Domain& d = *problem_->domain;
    d.dimension = 2;
    auto joint = [&](double x, double y) {
      const double p[3] = {x, y, 0};
      return d.joints.find_or_add_joint(p, d.limits, 0);
    };
    const int32_t a = joint(0, 0), b = joint(1, 0), c = joint(1, 1), e = joint(0, 1);
    const int32_t l = d.loops.new_loop();
    d.loops.add_edge(l, d.edges.make_line_edge(a, b, d.limits, nullptr));
    d.loops.add_edge(l, d.edges.make_line_edge(b, c, d.limits, nullptr));
    d.loops.add_edge(l, d.edges.make_line_edge(c, e, d.limits, nullptr));
    d.loops.add_edge(l, d.edges.make_line_edge(e, a, d.limits, nullptr));
    const int32_t r = d.regions.add_region(includereg, 0, 0);
    d.regions[r]->loops.push(l);
    d.bound_regions();
    return d;
  }
  Seen data() { return seen(*problem_->status_drawing->page_lists()->DataList); }

  StatusServices services_;
  std::unique_ptr<CompMesh> mesh_;
};

}  // namespace

// Kind 1 shows nothing and keeps the last view; without a status drawing
// nothing is drawn or remembered.
TEST_F(StatusView, KindOneAndNoDrawingChangeNothing) {
  CompMesh& m = grid(2);
  status_mesh(*problem_, m, 1, "Grid", 0, 0, 0, 0, true);
  EXPECT_EQ(problem_->status_mesh, nullptr);
  EXPECT_TRUE(services_.rotatable.empty());

  status_mesh(*problem_, m, 0, "First", 0, 0, 0, 0, true);
  ASSERT_EQ(problem_->status_mesh, &m);
  EXPECT_EQ(problem_->status_mode, 2);
  status_mesh(*problem_, m, 1, "Second", 0, 0, 0, 0, true);
  EXPECT_STREQ(problem_->status_caption.c_str(), "First");

  FDrawing* d = problem_->status_drawing;
  problem_->status_drawing = nullptr;
  problem_->status_mesh = nullptr;
  status_mesh(*problem_, m, 0, "Batch", 0, 0, 0, 0, true);
  redraw_status_mesh(*problem_);
  EXPECT_EQ(problem_->status_mesh, nullptr);
  problem_->status_drawing = d;
}

// A 2-D mesh view draws the cells and the caption and leaves the pane not
// rotatable; a 3-D one paints the faces and makes it rotatable; a redraw
// repeats the remembered view.
TEST_F(StatusView, MeshViewsAndTheirRedraw) {
  CompMesh& flat = grid(2);
  status_mesh(*problem_, flat, 0, "Grid#1", 0, 0, 0, 0, true);
  Seen s = data();
  EXPECT_GT(s.strokes + s.fills, 0);
  EXPECT_TRUE(has_text(s, "Grid#1"));
  ASSERT_EQ(services_.rotatable.size(), 1u);
  EXPECT_EQ(services_.rotatable.back(), 0);

  redraw_status_mesh(*problem_);
  const Seen again = data();
  EXPECT_EQ(again.strokes, s.strokes);
  EXPECT_TRUE(has_text(again, "Grid#1"));

  CompMesh& solid = two_tets();
  status_mesh(*problem_, solid, 0, "Final 3D Mesh", 0, 0, 0, 0, false);
  EXPECT_EQ(problem_->status_mode, 3);
  s = data();
  EXPECT_GE(s.fills, 3);  // the faces seen from the status viewpoint
  EXPECT_EQ(services_.rotatable.back(), 1);
  redraw_status_mesh(*problem_);
  EXPECT_GE(data().fills, 3);
}

// A domain view shows the marker and the caption; a refresh after it
// draws the domain again with both, not the mesh shown before.
TEST_F(StatusView, DomainViewIsRedrawnWithItsMarker) {
  CompMesh& m = grid(1);
  status_mesh(*problem_, m, 0, "Grid", 0, 0, 0, 0, true);
  Domain& d = square();
  // The same frame without edges, for the count of the sides' strokes.
  Domain bare(problem_->handle, nullptr);
  bare.dimension = 2;
  bare.limits = d.limits;
  draw_status_domain(*problem_, bare, "Domain", 0, 0, nullptr);
  const int frame_strokes = data().strokes;
  const DPoint3 at{0.5, 0.5, 0};
  draw_status_domain(*problem_, d, "Domain", 0, 0, &at);
  EXPECT_EQ(problem_->status_mesh, nullptr);
  EXPECT_EQ(problem_->status_is_domain, 1);
  Seen s = data();
  EXPECT_GE(s.strokes, frame_strokes + 4);  // the four sides
  EXPECT_TRUE(has_text(s, "X"));
  EXPECT_TRUE(has_text(s, "Domain"));

  redraw_status_mesh(*problem_);
  s = data();
  EXPECT_GE(s.strokes, frame_strokes + 4);
  EXPECT_TRUE(has_text(s, "X"));
  EXPECT_TRUE(has_text(s, "Domain"));
  EXPECT_FALSE(has_text(s, "Grid"));
}

// The regrid steps reach the view through the run drivers once installed.
TEST_F(StatusView, ReachedThroughTheRunDrivers) {
  const RunDrivers saved = run_drivers();
  install_status_view();
  CompMesh& m = grid(1);
  run_calls::status_mesh(*problem_, m, 0, "Grid", 0, 0, 0, 0, true);
  EXPECT_EQ(problem_->status_mesh, &m);
  problem_->status_caption.assign_cstr("Regrid");
  run_calls::redraw_status_mesh(*problem_);
  EXPECT_TRUE(has_text(data(), "Regrid"));
  install_run_drivers(saved);
}

// A layered domain's view: the box frame, each surface's edges labelled
// with their numbers, the vertical edges of the 3-D domain with theirs and
// the joints' at their ends, and the marker; the pane is rotatable.
TEST_F(StatusView, LayeredDomainShowsItsSurfaces) {
  DomainSpec& spec = *problem_->domain_spec;
  auto square_at = [&](Domain& d, double z) {
    d.dimension = 2;
    int32_t j[4];
    const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
      const double p[3] = {corners[i][0], corners[i][1], z};
      j[i] = d.joints.add_joint(p, 0);
    }
    for (int i = 0; i < 4; ++i) d.edges.make_line_edge(j[i], j[(i + 1) % 4], d.limits, nullptr);
  };
  for (int k = 1; k <= 2; ++k) square_at(*spec.sheetdomains[spec.sheetdomains.add_domain(problem_->handle)], k - 1);
  Domain& layer = *spec.layerdomains[spec.layerdomains.add_domain(problem_->handle)];
  square_at(layer, 0);
  // The 3-D domain: the two squares' joints and one vertical edge.
  Domain solid(problem_->handle, nullptr);
  square_at(solid, 0);
  square_at(solid, 1);
  const int32_t v = solid.edges.make_vline_edge(2, 6, solid.limits, "", nullptr);
  layer.vedge.resize(4, 4);
  layer.vedge.fill(0);
  layer.vedge[2] = v;
  problem_->domain3d = &solid;
  spec.limits.extend_xyz(0, 0, 0);
  spec.limits.extend_xyz(1, 1, 1);
  const DPoint3 at{0.5, 0.5, 1};
  draw_status_domain(*problem_, spec, "Domain", 0, 0, &at);
  problem_->domain3d = nullptr;
  const Seen s = data();
  for (const char* t : {"e1", "e2", "e3", "e4", "X", "Domain"}) EXPECT_TRUE(has_text(s, t)) << t;
  char label[16];
  std::snprintf(label, sizeof label, "e%d", v);
  EXPECT_TRUE(has_text(s, label));
  EXPECT_TRUE(has_text(s, "j2")) << "the lower joint";
  EXPECT_TRUE(has_text(s, "j6")) << "the upper joint of the last layer";
  EXPECT_GE(s.strokes, 9 + 8 + 1);  // the box edges, the squares, the vertical edge
  EXPECT_EQ(services_.rotatable.back(), 1);
  spec.sheetdomains.clear();
  spec.layerdomains.clear();
}
