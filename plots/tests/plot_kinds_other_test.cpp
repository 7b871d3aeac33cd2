// Summary, vector and area grid plots drawn over a fixture problem into
// display lists, read back operation by operation.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <vector>

#include "control/pde_data.h"
#include "drawing/draw_list.h"
#include "drawing/drawing.h"
#include "drawing/page_list.h"
#include "drawing/palette.h"
#include "drawing/plot_style.h"
#include "equations/tests/evaluator_fixture.h"
#include "geometry/domain.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/comp_mesh_fixtures.h"
#include "mesh/model/tests/test_meshes.h"
#include "plots/plot_base.h"
#include "plots/plot_faces.h"
#include "drawing/face_list.h"
#include "drawing/view_point.h"
#include "plots/plot_kinds.h"
#include "plots/plot_kinds_dispatch.h"
#include "plots/plot_mesh.h"
#include "plots/plot_surface.h"
#include "plots/tests/recorded_services.h"
#include "plots/tests/rendered_picture.h"

namespace {

class PageServices : public RecordedServices {
 public:
  void drawing_page_task(int code, PageList* pages, const char*) override {
    if (code == PageList::kSwapTask) pages->swap_lists();
  }
  void progress_increment(JobRecord*, int) override {}
};

// One operation of a published list with its words.
struct Op {
  uint32_t op;
  std::vector<uint32_t> words;
  std::string text;
  float f(int i) const {
    float v;
    std::memcpy(&v, &words[i], sizeof v);
    return v;
  }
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
      for (uint32_t i = 0; i < n; ++i) o.words.push_back(list.get_word());
    }
    out.push_back(std::move(o));
  }
  return out;
}

// Texts with the page position of the move before each.
struct Placed {
  std::string text;
  float x, y;
};
std::vector<Placed> texts(const std::vector<Op>& ops) {
  std::vector<Placed> out;
  float x = 0, y = 0;
  for (const Op& o : ops) {
    if (o.op == DLmove && o.words.size() == 2) {
      x = o.f(0);
      y = o.f(1);
    } else if (o.op == DLprint) {
      out.push_back({o.text, x, y});
    }
  }
  return out;
}

class PlotKindsOther : public EvaluatorFixture {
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
    char folder[] = "/tmp/kx_kinds_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    problem_->script_folder.assign_cstr((folder_ + "/").c_str());
    problem_->problem_name.assign_cstr("heat");
  }
  void TearDown() override {
    plot_.reset();
    domain_.reset();
    problem_->mesh = nullptr;
    mesh_.reset();
    if (DIR* d = opendir(folder_.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') std::remove((folder_ + "/" + e->d_name).c_str());
      closedir(d);
    }
    rmdir(folder_.c_str());
    EvaluatorFixture::TearDown();
  }

  // An n x n grid over [0, n]^2, regions by column (x < split: 1, else 2),
  // materials by row (y < msplit: 1, else 2).
  CompMesh& grid(int n, double split = 1e9, double msplit = 1e9) {
    mesh_ = std::make_unique<CompMesh>(problem_.get(), 0, 0);
    CompMesh& m = *mesh_;
    build_grid(m, n);
    for (int32_t c = 1; c <= m.ncells; ++c) {
      double x = 0, y = 0;
      for (int k = 1; k <= 3; ++k) {
        x += m.pos[m.nodix(c, k)].x / 3;
        y += m.pos[m.nodix(c, k)].y / 3;
      }
      m.cellreg[c] = x < split ? 1 : 2;
      m.cellmat[c] = y < msplit ? 1 : 2;
    }
    m.resolve_nabors2();
    m.build_side_lists(false);
    m.set_basis(2, 1, 1);
    m.build_coefficients(2);
    m.compute_bounds();
    m.domain = problem_->domain;
    problem_->mesh = &m;
    domain_->refmesh = &m;
    Domain& dom = *problem_->domain;
    dom.limits.extend_xyz(0, 0, 0);
    dom.limits.extend_xyz(n, n, 0);
    return m;
  }

  template <class P>
  P& make(int kind) {
    auto* p = new P(kind, problem_->handle);
    plot_.reset(p);
    p->plotbase = domain_.get();
    p->listindex = 7;
    return *p;
  }

  // A tree the plot owns.
  Tree* take(const std::string& text) {
    Tree* t = classified(text);
    owned_.pop_back();
    return t;
  }
  Tree* take_vector(const std::string& x, const std::string& y) {
    Tree* v = new Tree(take(x), take(y), new Tree(0.0));
    v->valclass = ValClass::Vector;
    return v;
  }
  void add_item(TreeVector2& lists, Tree* t) {
    const int32_t i = lists.push();
    lists[i].push(t);
  }

  std::vector<Op> data() { return ops_of(*plot_->drawing->page_lists()->DataList); }
  std::vector<Op> labels() { return ops_of(*plot_->drawing->page_lists()->LabelList); }

  std::string file_text() {
    std::string s;
    DIR* d = opendir(folder_.c_str());
    if (!d) return s;
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      FILE* f = std::fopen((folder_ + "/" + e->d_name).c_str(), "r");
      char buffer[256];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) s.append(buffer, n);
      std::fclose(f);
    }
    closedir(d);
    return s;
  }

  PageServices services_;
  std::unique_ptr<PlotBase> domain_;
  std::unique_ptr<Plot> plot_;
  std::unique_ptr<CompMesh> mesh_;
  std::string folder_;
};

// The page y of world height y on a summary page of n lines.
float page_y(int n, double y) {
  Drawing d;
  d.select_list(1);
  d.set_world_xy(false, 0, 0, n, n);
  return d.to_page(0, y).y;
}
float page_x(int n, double x) {
  Drawing d;
  d.select_list(1);
  d.set_world_xy(false, 0, 0, n, n);
  return d.to_page(x, 0).x;
}

}  // namespace

// ---- summary pages ----

// The printed values are the REPORT expressions evaluated at the state, in
// the problem's number format; title and items on their lines.
TEST_F(PlotKindsOther, SummaryLinesAreTheReportValues) {
  grid(1);
  auto& p = make<SummaryPlot>(11);
  p.names.push_cstr("Totals");
  const char* forms[] = {"1/3", "2*3.5", "sqrt(2)+10", "-7.25", "1e-9", "123456.789", "0", "3", "4", "5"};
  for (int i = 0; i < 10; ++i) {
    p.reportnames.push_cstr(("item" + std::to_string(i + 1)).c_str());
    add_item(p.reportlists, take(forms[i]));
  }
  // A second value on the first item.
  p.reportlists[1].push(take("X+2"));
  dispatch_plot(p, true, &ev(), &ev());
  const auto t = texts(data());
  ASSERT_EQ(t.size(), 11u);
  EXPECT_EQ(t[0].text, "Totals");
  EXPECT_FLOAT_EQ(t[0].y, page_y(35, 33));
  EXPECT_FLOAT_EQ(t[0].x, page_x(35, 1));
  BString v;
  for (int i = 1; i <= 10; ++i) {
    std::string want = "item" + std::to_string(i) + "= ";
    problem_->format_value(v, p.reportlists[i][1], ev());
    want += v.c_str();
    if (i == 1) {
      problem_->format_value(v, p.reportlists[1][2], ev());
      want += std::string(", ") + v.c_str();
    }
    EXPECT_EQ(t[i].text, want);
    EXPECT_FLOAT_EQ(t[i].y, page_y(35, 32 - i)) << i;  // 31 down to 22
    // The number shown is the value of the expression.
    const double shown = std::strtod(t[i].text.c_str() + t[i].text.find("= ") + 2, nullptr);
    const double direct = ev().eval(p.reportlists[i][1]);
    EXPECT_NEAR(shown, direct, 1e-5 * std::fabs(direct) + 1e-300) << t[i].text;
  }
  EXPECT_EQ(p.framecount, 1);
  // No REPORT line in the footer: the status line only.
  EXPECT_EQ(texts(ops_of(*p.drawing->page_lists()->FooterList)).size(), 1u);
}

// A long list grows the page and breaks into a second column; a summary
// without items shows its title alone.
TEST_F(PlotKindsOther, SummaryColumnsAndEmptyList) {
  grid(1);
  auto& p = make<SummaryPlot>(12);
  p.names.push_cstr("Many");
  for (int i = 1; i <= 70; ++i) {
    p.reportnames.push_cstr(("v" + std::to_string(i)).c_str());
    add_item(p.reportlists, take(std::to_string(i)));
  }
  p.summary_plot(ev());
  p.drawing->page_lists()->DataList->swap();
  auto t = texts(data());
  ASSERT_EQ(t.size(), 71u);
  EXPECT_FLOAT_EQ(t[0].y, page_y(40, 38));
  EXPECT_FLOAT_EQ(t[1].y, page_y(40, 36));
  EXPECT_FLOAT_EQ(t[37].y, page_y(40, 0));  // item 37 at the foot
  EXPECT_FLOAT_EQ(t[37].x, page_x(40, 1));
  EXPECT_FLOAT_EQ(t[38].y, page_y(40, 36));  // item 38 heads the second column
  EXPECT_FLOAT_EQ(t[38].x, page_x(40, 21));

  auto& q = make<SummaryPlot>(11);
  q.names.push_cstr("Alone");
  dispatch_plot(q, false, &ev(), &ev());
  t = texts(data());
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].text, "Alone");
}

// The export holds the page's lines; a file that cannot be opened turns the
// export off and the page is still drawn.
TEST_F(PlotKindsOther, SummaryExport) {
  grid(1);
  auto& p = make<SummaryPlot>(11);
  p.names.push_cstr("Sums");
  p.reportnames.push_cstr("a");
  add_item(p.reportlists, take("1/4"));
  p.export_ = 1;
  p.noheader = 1;
  dispatch_plot(p, true, &ev(), &ev());
  BString v;
  problem_->format_value(v, p.reportlists[1][1], ev());
  EXPECT_EQ(file_text(), std::string(" Sums\n a= ") + v.c_str() + "\n");

  problem_->script_folder.assign_cstr((folder_ + "/missing/").c_str());
  dispatch_plot(p, true, &ev(), &ev());
  EXPECT_EQ(p.export_, 0);
  EXPECT_EQ(texts(data()).size(), 2u);
}

// ---- vector plots ----

namespace {

struct Arrow {
  float x0, y0, x1, y1;
  uint32_t pen;
};

// The shafts (the first line after a pen colour or the previous arrow's
// two head strokes) of the DataList, with their pens.
std::vector<Arrow> shafts(const std::vector<Op>& ops, bool tips, uint32_t frame_pens_before) {
  std::vector<Arrow> out;
  uint32_t pen = 0;
  int pending_head = 0;
  bool drawing = false;
  uint32_t pens_seen = 0;
  for (const Op& o : ops) {
    if (o.op == DLpencolorop) {
      pen = o.words[0];
      ++pens_seen;
      drawing = pens_seen > frame_pens_before;
      pending_head = 0;
    } else if (o.op == DLline && drawing) {
      if (pending_head > 0) {
        --pending_head;
        continue;
      }
      out.push_back({o.f(0), o.f(1), o.f(2), o.f(3), pen});
      pending_head = tips ? 2 : 0;
    } else if (o.op != DLline) {
      if (o.op == DLpoly || o.op == DLpolyp) drawing = false;  // the boundary
    }
  }
  return out;
}

}  // namespace

class VectorPlots : public PlotKindsOther {
 public:
  // The page scales, from the tails of arrows at sample points apart in x
  // and in y (arrows drawn in sample order); with tips the tails are the
  // points, without them the stroke middles.
  void page_scale(const std::vector<Arrow>& a, bool tips, double& sx, double& sy) {
    auto at = [&](size_t i, bool xaxis) {
      return tips ? (xaxis ? a[i].x0 : a[i].y0) : 0.5 * (xaxis ? a[i].x0 + a[i].x1 : a[i].y0 + a[i].y1);
    };
    const DPoint3& p0 = domain_->vecpoints[1];
    sx = sy = 0;
    for (size_t i = 1; i < a.size(); ++i) {
      const DPoint3& q = domain_->vecpoints[static_cast<int32_t>(i) + 1];
      if (sx == 0 && q.x != p0.x) sx = (at(i, true) - at(0, true)) / (q.x - p0.x);
      if (sy == 0 && q.y != p0.y) sy = (at(i, false) - at(0, false)) / (q.y - p0.y);
    }
  }
  VectorPlot& vectors(const std::string& vx, const std::string& vy) {
    grid(4);
    domain_->vectors = 1;
    domain_->npointx = 5;
    auto& p = make<VectorPlot>(8);
    add_item(p.exprlists, take_vector(vx, vy));
    p.contours = 10;
    return p;
  }
  // The arrows drawn, found by the pen colours of the levels.
  std::vector<Arrow> arrows(bool tips) {
    std::vector<Arrow> out;
    const int n = plot_->scratch.size();
    for (const Arrow& a : shafts(data(), tips, 0))
      for (int i = 1; i <= n; ++i)
        if (a.pen == static_cast<uint32_t>(PlotStyle::level_color(plot_->style, i, n))) {
          out.push_back(a);
          break;
        }
    return out;
  }
};

// A uniform field: range [0.99 m, m], every arrow at the top colour and the
// full base length, one per sample point.
TEST_F(VectorPlots, UniformFieldArrows) {
  VectorPlot& p = vectors("3", "4");
  dispatch_plot(p, true, &ev(), &ev());
  const int32_t samples = domain_->vecpoints.size();
  ASSERT_GT(samples, 4);
  const DVector& levels = p.scratch;
  ASSERT_GE(levels.size(), 2);
  EXPECT_NEAR(levels[1], 4.95, 1e-9);
  EXPECT_NEAR(levels[levels.size()], 5, 1e-9);
  const auto a = arrows(true);
  ASSERT_EQ(static_cast<int32_t>(a.size()), samples);
  const int top = PlotStyle::level_color(p.style, levels.size(), levels.size());
  double sx, sy;
  page_scale(a, true, sx, sy);
  ASSERT_NE(sx, 0);
  ASSERT_NE(sy, 0);
  const double base = 2 * std::min(domain_->vxspace, domain_->vyspace);
  for (const Arrow& s : a) {
    EXPECT_EQ(s.pen, static_cast<uint32_t>(top));
    // The shaft is the world vector base * (3, 4) / 5.
    EXPECT_NEAR(s.x1 - s.x0, sx * base * 0.6, 1e-3);
    EXPECT_NEAR(s.y1 - s.y0, sy * base * 0.8, 1e-3);
  }
}

// NORM: equal lengths whatever the magnitude; NOTIPS: strokes centred on
// the sample points; a fixed range below the field draws nothing; a zero
// field draws nothing.
TEST_F(VectorPlots, NormNoTipsFixedRangeAndZero) {
  {
    VectorPlot& p = vectors("X+1", "0");
    p.norm = 1;
    p.notips = 1;
    dispatch_plot(p, true, &ev(), &ev());
    const auto a = arrows(false);
    ASSERT_EQ(static_cast<int32_t>(a.size()), domain_->vecpoints.size());
    double sx, sy;
    page_scale(a, false, sx, sy);
    const double base = std::min(domain_->vxspace, domain_->vyspace);
    // Centred strokes: the stroke middles are an affine image of the sample
    // points (checked through the scale at every point).
    const DPoint3& p0 = domain_->vecpoints[1];
    const double mx0 = 0.5 * (a[0].x0 + a[0].x1), my0 = 0.5 * (a[0].y0 + a[0].y1);
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_NEAR(a[i].x1 - a[i].x0, sx * base, 1e-3);
      EXPECT_NEAR(a[i].y1, a[i].y0, 1e-4);
      const DPoint3& q = domain_->vecpoints[static_cast<int32_t>(i) + 1];
      EXPECT_NEAR(0.5 * (a[i].x0 + a[i].x1), mx0 + sx * (q.x - p0.x), 1e-3);
      EXPECT_NEAR(0.5 * (a[i].y0 + a[i].y1), my0 + sy * (q.y - p0.y), 1e-3);
    }
  }
  {
    VectorPlot& p = vectors("1", "1");
    p.fixedrange = 1;
    p.rangemin = take("0.1");
    p.rangemax = take("0.5");
    dispatch_plot(p, true, &ev(), &ev());
    EXPECT_TRUE(arrows(true).empty());
  }
  {
    VectorPlot& p = vectors("0", "0");
    dispatch_plot(p, true, &ev(), &ev());
    EXPECT_TRUE(arrows(true).empty());
  }
}

// ---- area grid plots ----

namespace {

int count_ops(const std::vector<Op>& ops, uint32_t op) {
  int n = 0;
  for (const Op& o : ops) n += o.op == op;
  return n;
}

}  // namespace

class GridPlots : public PlotKindsOther {
 public:
  MeshPlot& area_grid(const char* x = "X", const char* y = "Y") {
    auto& p = make<MeshPlot>(3);
    add_item(p.exprlists, take(x));
    add_item(p.exprlists, take(y));
    return p;
  }
};

// Without ZOOM or a frame the drawing frame is the data range of the
// positions; painted cells are filled, one polygon each.
TEST_F(GridPlots, FrameFromThePositionsAndPainting) {
  grid(2, 1.0);
  auto& p = area_grid("2*X+1", "Y");
  p.painted = 1;
  dispatch_plot(p, true, &ev(), &ev());
  EXPECT_NEAR(domain_->keepbox.x0, 1, 0.02);
  EXPECT_NEAR(domain_->keepbox.x1, 5, 0.02);
  EXPECT_NEAR(domain_->keepbox.y1, 2, 0.02);
  const auto ops = data();
  EXPECT_EQ(count_ops(ops, DLpolyfill), domain_->pmesh->ncells);
}

// Edges: the sides of computational cells only, however finely the plot
// mesh divides them; with NOLINES only material borders and the outside.
// Lengths are compared on the page, with the computational nodes placed by
// their number labels.
TEST_F(GridPlots, EdgesOfComputationalCellsAndMaterialBorders) {
  CompMesh& m = grid(2, 1.0, 1.0);
  domain_->npointx = 16;  // a plot mesh finer than the computational one
  auto edges = [&](bool nolines) {
    auto& p = area_grid();
    p.labelnodes = 1;
    p.nolines = nolines ? 1 : 0;
    dispatch_plot(p, true, &ev(), &ev());
    const auto ops = data();
    const auto t = texts(ops);
    std::vector<DPoint2> node(static_cast<size_t>(m.nnodes) + 1);
    for (int32_t n = 1; n <= m.nnodes; ++n) {
      const Placed& at = t[t.size() - m.nnodes + n - 1];
      node[n] = DPoint2{at.x, at.y};
    }
    // The drawn length, each piece checked to lie on a computational side.
    double drawn = 0;
    bool after_frame = false;
    for (const Op& o : ops) {
      if (o.op == DLclipwin || o.op == DLclipwinp) after_frame = true;
      if (!after_frame || o.op != DLpoly) continue;
      for (size_t k = 2; k + 1 < o.words.size(); k += 2) {
        const DPoint2 a{o.f(static_cast<int>(k) - 2), o.f(static_cast<int>(k) - 1)};
        const DPoint2 b{o.f(static_cast<int>(k)), o.f(static_cast<int>(k) + 1)};
        drawn += std::hypot(b.x - a.x, b.y - a.y);
        const DPoint2 mid{0.5 * (a.x + b.x), 0.5 * (a.y + b.y)};
        bool on_side = false;
        for (int32_t c = 1; c <= m.ncells && !on_side; ++c)
          for (int j = 1; j <= 3 && !on_side; ++j) {
            const DPoint2 u = node[m.nodix(c, j % 3 + 1)], v = node[m.nodix(c, (j + 1) % 3 + 1)];
            const double cross = (v.x - u.x) * (mid.y - u.y) - (v.y - u.y) * (mid.x - u.x);
            on_side = std::fabs(cross) < 2e-3 && std::min(u.x, v.x) - 2e-3 <= mid.x &&
                      mid.x <= std::max(u.x, v.x) + 2e-3;
          }
        EXPECT_TRUE(on_side) << mid.x << " " << mid.y;
      }
    }
    // The expected length: per cell its sides that show.
    double want = 0;
    for (int32_t c = 1; c <= m.ncells; ++c)
      for (int j = 1; j <= 3; ++j) {
        const int32_t e = m.nabor(c, j);
        const bool shown = nolines ? e <= 0 || m.cellmat[e] != m.cellmat[c] : true;
        if (!shown) continue;
        const DPoint2 u = node[m.nodix(c, j % 3 + 1)], v = node[m.nodix(c, (j + 1) % 3 + 1)];
        want += std::hypot(v.x - u.x, v.y - u.y);
      }
    EXPECT_NEAR(drawn, want, 1e-2 * want) << (nolines ? "nolines" : "lines");
  };
  edges(false);
  EXPECT_GT(domain_->pmesh->ncells, m.ncells);
  // Materials split at y = 1; regions differ along x = 1 too, but the domain
  // does not paint by region, so those sides stay hidden.
  edges(true);
}

// A path grid: each path node moved to the value of the grid expression,
// drawn against its node number.
TEST_F(GridPlots, PathGrid) {
  grid(2);
  auto& p = make<MeshPlot>(2);
  add_item(p.exprlists, take("X*X"));
  domain_->fromto = 1;
  Tree* ends[2];
  for (int k = 0; k < 2; ++k) {
    ends[k] = new Tree(TreeOp::pointval, TextLoc{});
    ends[k]->set_leaf(1, new Tree(2.0 * k));
    ends[k]->set_leaf(2, new Tree(0.5));
    ends[k]->set_leaf(3, new Tree(0.0));
  }
  domain_->fromtree = ends[0];  // the domain owns the path's ends
  domain_->totree = ends[1];
  domain_->npointx = 20;
  dispatch_plot(p, true, &ev(), &ev());
  ASSERT_EQ(p.values.size(), 1);
  const PlotMesh& path = *domain_->pmesh;
  ASSERT_GE(path.nnodes, 2);
  ASSERT_EQ(p.values[1].size(), path.nnodes);
  for (int32_t n = 1; n <= path.nnodes; ++n) {
    EXPECT_EQ(p.values[1][n], n);
    EXPECT_NEAR(path.pos[n].x, path.refpos[n].x * path.refpos[n].x, 1e-9) << n;
  }
  EXPECT_EQ(p.workrange[3], std::max(4.0, double(path.nnodes)));  // the larger of the data and the count
  EXPECT_GT(count_ops(data(), DLpoly) + count_ops(data(), DLpolyp), 0);
}

// Node and cell numbers; an invalid plot domain gives the empty page.
TEST_F(GridPlots, NumbersAndEmptyDomain) {
  CompMesh& m = grid(1);
  auto& p = area_grid();
  p.labelnodes = 1;
  p.labelcells = 1;
  dispatch_plot(p, true, &ev(), &ev());
  auto t = texts(data());
  std::vector<std::string> got;
  for (const auto& x : t) got.push_back(x.text);
  std::vector<std::string> want;
  for (int32_t n = 1; n <= m.nnodes; ++n) want.push_back(std::to_string(n));
  for (int32_t c = 1; c <= m.ncells; ++c) want.push_back(std::to_string(c));
  // The frame's axis numbers come first.
  ASSERT_GE(got.size(), want.size());
  EXPECT_EQ(std::vector<std::string>(got.end() - static_cast<long>(want.size()), got.end()), want);
  // Cell numbers at the mean of their corners (the page map is affine:
  // the mean of the corners' node labels).
  const size_t first_node = t.size() - m.ncells - m.nnodes;
  for (int32_t c = 1; c <= m.ncells; ++c) {
    double x = 0, y = 0;
    for (int k = 1; k <= 3; ++k) {
      const Placed& node = t[first_node + m.nodix(c, k) - 1];
      x += node.x / 3;
      y += node.y / 3;
    }
    const Placed& at = t[t.size() - m.ncells + c - 1];
    EXPECT_NEAR(at.x, x, 1e-4);
    EXPECT_NEAR(at.y, y, 1e-4);
  }
  problem_->mesh = nullptr;
  dispatch_plot(p, true, &ev(), &ev());
  t = texts(data());
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].text, "EMPTY PLOT DOMAIN");
}

// ---- mesh surfaces ----

namespace {

class MeshSurfaces : public PlotKindsOther {
 public:
  // Two tetrahedra sharing a face; cell 1 in 3-D region 1 (region 1, layer
  // 1), cell 2 in 3-D region 2 (region 2, layer 1).
  CompMesh& two_tets(bool curved) {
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
    m.curved = curved ? 1 : 0;
    Domain& dom = *problem_->domain;
    dom.regions.release();
    dom.regions.add_region(0, 1, 1);
    dom.regions.add_region(0, 2, 1);
    m.domain = &dom;
    problem_->mesh = &m;
    domain_->refmesh = &m;
    return m;
  }
};

NVector numbers(std::initializer_list<int> n) {
  NVector v;
  for (int k : n) v.push(static_cast<uint16_t>(k));
  return v;
}

}  // namespace

// The faces shown for region and layer lists: a face without a neighbour
// always, a shared face once from the selected side.
TEST_F(MeshSurfaces, FaceSelectionByRegionAndLayer) {
  CompMesh& m = two_tets(false);
  const NVector r1 = numbers({1}), r12 = numbers({1, 2}), r2 = numbers({2}), r3 = numbers({3});
  const NVector l1 = numbers({1}), l2 = numbers({2});
  const struct {
    const NVector* regions;
    const NVector* layers;
    int faces1, faces2;  // pairs of cell 1 and of cell 2
  } cases[] = {{nullptr, nullptr, 3, 3}, {&r1, nullptr, 4, 0}, {&r12, nullptr, 3, 3},
               {&r3, nullptr, 0, 0},     {nullptr, &l1, 3, 3}, {nullptr, &l2, 0, 0},
               {&r2, &l1, 0, 4},         {&r2, &l2, 0, 0}};
  int row = 0;
  for (const auto& c : cases) {
    LBVector pairs;
    surface_list(m, pairs, c.regions, c.layers);
    int n1 = 0, n2 = 0, last = 0;
    for (int32_t i = 1; i <= pairs.size(); ++i) {
      (pairs.index[i] == 1 ? n1 : n2) += 1;
      const int key = 10 * pairs.index[i] + pairs.value[i];
      EXPECT_GT(key, last) << "cell order, then face order";
      last = key;
    }
    EXPECT_EQ(n1, c.faces1) << row;
    EXPECT_EQ(n2, c.faces2) << row;
    ++row;
  }
}

// Every node enters the face list once; a curved mesh gives 6-node faces
// whose mid-side nodes, one per surface leg, lie halfway along the legs.
TEST_F(MeshSurfaces, FaceListsShareNodesAndMidNodes) {
  for (bool curved : {false, true}) {
    CompMesh& m = two_tets(curved);
    LBVector pairs;
    surface_list(m, pairs, nullptr, nullptr);
    FaceList faces;
    Drawing d;
    map_plot_surface(m, d, faces, nullptr, pairs, false, true, false, 3, 5, ev());
    ASSERT_EQ(faces.faces(), 6);
    EXPECT_EQ(faces.nodes.size(), 5);
    for (int f = 1; f <= 6; ++f) {
      EXPECT_EQ(faces.colors[f], PlotStyle::level_color(nullptr, 3, 5));  // the fixed colour
    }
    if (!curved) {
      EXPECT_EQ(faces.midnodes.size(), 0);
      continue;
    }
    // The bipyramid has nine surface legs.
    EXPECT_EQ(faces.midnodes.size(), 9);
    for (int f = 1; f <= 6; ++f) {
      const int ends[3][2] = {{1, 2}, {2, 0}, {0, 1}};
      for (int k = 0; k < 3; ++k) {
        const DPoint3& a = faces.nodes[faces.corner[ends[k][0]][f]];
        const DPoint3& b = faces.nodes[faces.corner[ends[k][1]][f]];
        const DPoint3& q = faces.midnodes[faces.mid[k][f]];
        EXPECT_NEAR(q.x, 0.5 * (a.x + b.x), 1e-12);
        EXPECT_NEAR(q.y, 0.5 * (a.y + b.y), 1e-12);
        EXPECT_NEAR(q.z, 0.5 * (a.z + b.z), 1e-12);
      }
    }
  }
}

// The 3-D grid plot: the surface at the positions of its expressions,
// painted, kept for redraws; the projected mesh view draws the same faces.
TEST_F(MeshSurfaces, GridPlotAndMeshView) {
  two_tets(false);
  auto& p = make<MeshPlot>(5);
  add_item(p.exprlists, take("X"));
  add_item(p.exprlists, take("Y"));
  add_item(p.exprlists, take("2*Z"));
  p.painted = 1;
  dispatch_plot(p, true, &ev(), &ev());
  ASSERT_TRUE(p.faces);
  EXPECT_EQ(p.faces->faces(), 6);
  EXPECT_NEAR(p.faces->box.box.z1, 2, 1e-9);   // apex 4 at z = 1, doubled
  EXPECT_NEAR(p.faces->box.box.z0, -2, 1e-9);
  const auto ops = data();
  int fills = 0;
  for (const Op& o : ops) fills += o.op == DLpolyfill || o.op == DLpolyfillp;
  EXPECT_GE(fills, 3);  // the faces seen from the eye at least

  // Regions not in the domain's list: the empty page.
  domain_->OnRegion = numbers({7});
  dispatch_plot(p, true, &ev(), &ev());
  const auto t = texts(data());
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].text, "EMPTY PLOT DOMAIN");
}

// The 3-D grid's legend carries the viewpoint caption (taken off the titles
// again); a rotation redraws the kept faces from the new view and the
// caption names it.
TEST_F(MeshSurfaces, GridPlotCaptionAndRotationRedraw) {
  two_tets(false);
  auto& p = make<MeshPlot>(5);
  add_item(p.exprlists, take("X"));
  add_item(p.exprlists, take("Y"));
  add_item(p.exprlists, take("Z"));
  p.names.push_cstr("grid");
  p.painted = 1;
  p.view->set_eye_elevation(3, 4, 30);
  dispatch_plot(p, true, &ev(), &ev());
  auto caption_of = [&] {
    for (const Placed& t : texts(labels()))
      if (t.text.rfind("viewpoint(", 0) == 0) return t.text;
    return std::string();
  };
  auto current = [&] {
    BString c;
    view_string(c, *p.view);
    return std::string(c.c_str());
  };
  EXPECT_EQ(caption_of(), current());
  EXPECT_NE(current().find(", 30)"), std::string::npos) << current();
  EXPECT_EQ(p.names.length(), 1);
  const auto before = data();

  p.view->set_eye_elevation(-3, 1, 60);
  redo_plot(p);
  EXPECT_EQ(caption_of(), current());
  EXPECT_NE(current().find(", 60)"), std::string::npos) << current();
  EXPECT_EQ(p.names.length(), 1);
  const auto after = data();
  int fills = 0;
  for (const Op& o : after) fills += o.op == DLpolyfill || o.op == DLpolyfillp;
  EXPECT_GE(fills, 3);
  bool moved = before.size() != after.size();
  for (size_t i = 0; !moved && i < before.size(); ++i) moved = before[i].words != after[i].words;
  EXPECT_TRUE(moved) << "the faces are projected from the new eye";
}

// The seen side of a mesh view, checked on the rendered picture: the
// bipyramid's upper cell (region 1) faces an eye above, its lower cell
// (region 2) an eye below. A one-sided view shows only the faces towards
// the eye; a flat 2-D mesh has no back to hide and shows from either side.
TEST_F(MeshSurfaces, OneSidedViewsShowTheSideFacingTheEye) {
  if (!rendered::have_tool("gs")) GTEST_SKIP() << "ghostscript is not installed";
  auto colour_pixels = [&](const rendered::Pixels& px, int region, int regions) {
    int r = 0, g = 0, b = 0;
    program_palette().get_rgb(PlotStyle::level_color(plot_->drawing->style, region, regions), r, g, b);
    return px.count(r, g, b);
  };
  auto picture = [&](CompMesh& m, double elevation, bool one_sided, int regions) {
    ViewPoint view;
    view.set_eye_elevation(3, 4, elevation);
    plot_->drawing->select_list(1);
    show_3d_mesh(m, *plot_->drawing, view, ev(), true, true, true, 0, 0, regions, 0, one_sided);
    plot_->drawing->swap_redraw();
    const std::string base = folder_ + "/view";
    plot_->drawing->export_vector(BString(base.c_str()), 2, 600, 1);
    return rendered::eps_pixels(base + ".eps");
  };
  const struct {
    double elevation;
    bool one_sided;
    bool upper_seen, lower_seen;
  } cases[] = {{70, true, true, false}, {-70, true, false, true}, {70, false, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.elevation << (c.one_sided ? " one-sided" : " two-sided"));
    CompMesh& m = two_tets(false);
    make<MeshPlot>(4);
    const rendered::Pixels px = picture(m, c.elevation, c.one_sided, 2);
    ASSERT_GT(px.width, 0);
    EXPECT_EQ(colour_pixels(px, 1, 2) > 100, c.upper_seen);
    if (c.one_sided) {
      EXPECT_EQ(colour_pixels(px, 2, 2) > 100, c.lower_seen);
    }
  }
  for (double elevation : {70.0, -70.0}) {
    SCOPED_TRACE(elevation);
    CompMesh& m = grid(2);
    make<MeshPlot>(4);
    const rendered::Pixels px = picture(m, elevation, true, 1);
    ASSERT_GT(px.width, 0);
    EXPECT_GT(colour_pixels(px, 1, 1), 100) << "the flat mesh is painted";
  }
}

// The OpenGL form: colours of the regions and the regions themselves listed
// once each; single position trees move every node.
TEST_F(MeshSurfaces, SurfaceValuesListColoursAndRegions) {
  CompMesh& m = two_tets(false);
  LBVector pairs;
  surface_list(m, pairs, nullptr, nullptr);
  FaceList faces;
  Drawing d;
  NVector colours, regions;
  Tree* z = classified("Z+1");
  map_plot_surface_values(m, d, faces, pairs, nullptr, nullptr, z, true, 2, colours, regions, ev());
  ASSERT_EQ(faces.faces(), 6);
  ASSERT_EQ(colours.size(), 2);
  EXPECT_EQ(colours[1], PlotStyle::level_color(nullptr, 1, 2));
  EXPECT_EQ(colours[2], PlotStyle::level_color(nullptr, 2, 2));
  ASSERT_EQ(regions.size(), 2);
  EXPECT_EQ(regions[1], 1);
  EXPECT_EQ(regions[2], 2);
  EXPECT_NEAR(faces.box.box.z1, 2, 1e-9);
  EXPECT_NEAR(faces.box.box.z0, 0, 1e-9);
  EXPECT_NEAR(faces.box.box.x1, 1, 1e-9);  // x kept
}

// The vector export: both components on the grid of the frame; EXPORTONLY
// writes it without drawing.
TEST_F(VectorPlots, ExportOfTheComponents) {
  VectorPlot& p = vectors("3", "4");
  p.export_ = 1;
  p.exportonly = 1;
  p.noheader = 1;
  p.pointsx = p.pointsy = 2;
  p.hasformat = 1;
  p.format.assign_cstr("#1 #2");
  dispatch_plot(p, true, &ev(), &ev());
  EXPECT_EQ(file_text(), " 3  4\n 3  4\n 3  4\n 3  4\n");
  EXPECT_TRUE(data().empty());
}

// The projected mesh view: the surface of a 3-D mesh or the cells of a 2-D
// one, painted, seen from the status view.
TEST_F(MeshSurfaces, ProjectedMeshView) {
  if (!problem_->status_view) problem_->status_view = new ViewPoint();
  problem_->status_view->set_default();
  for (int dim : {3, 2}) {
    if (dim == 3) two_tets(false);
    else grid(2);
    auto& p = make<MeshPlot>(4);
    dispatch_plot(p, true, &ev(), &ev());
    int fills = 0;
    for (const Op& o : data()) fills += o.op == DLpolyfill || o.op == DLpolyfillp;
    EXPECT_GE(fills, dim == 3 ? 3 : 8) << dim;  // a flat mesh shows every cell
    EXPECT_EQ(p.framecount, 1);
  }
}
