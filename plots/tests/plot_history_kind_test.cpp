// HISTORY plots drawn from their samples into display lists and exported as
// DATA blocks, and the field-line start points a contour plot places along
// a boundary loop (by length and by flux).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/thread_context.h"
#include "control/pde_data.h"
#include "drawing/draw_list.h"
#include "drawing/drawing.h"
#include "drawing/page_list.h"
#include "geometry/domain.h"
#include "geometry/domain_entities.h"
#include "geometry/edge.h"
#include "geometry/loop.h"
#include "plots/plot_kinds.h"
#include "plots/plot_kinds_dispatch.h"
#include "plots/tests/plot_domain_fixture.h"

namespace {

struct Op {
  uint32_t op;
  std::vector<uint32_t> words;
  std::string text;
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

bool has_text(const std::vector<Op>& ops, const std::string& text) {
  for (const Op& o : ops)
    if (o.op == DLprint && o.text == text) return true;
  return false;
}

int count_op(const std::vector<Op>& ops, uint32_t op) {
  int n = 0;
  for (const Op& o : ops) n += o.op == op;
  return n;
}

class HistoryKind : public PlotDomainFixture {
 public:
  static void SetUpTestSuite() {
    PlotDomainFixture::SetUpTestSuite();
    register_plot_records();
  }
  void SetUp() override {
    PlotDomainFixture::SetUp();
    char folder[] = "/tmp/kx_history_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    problem_->script_folder.assign_cstr((folder_ + "/").c_str());
    problem_->problem_name.assign_cstr("rod");
    grid(2, 1);
    mesh_->compute_bounds();
  }
  void TearDown() override {
    plot_.reset();
    if (DIR* d = opendir(folder_.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') std::remove((folder_ + "/" + e->d_name).c_str());
      closedir(d);
    }
    rmdir(folder_.c_str());
    PlotDomainFixture::TearDown();
  }

  // A tree the plot owns.
  Tree* take(const std::string& text) {
    Tree* t = classified(text);
    owned_.pop_back();
    return t;
  }

  // A time history of the named expressions at the AT points, sized as the
  // parser sizes it, without samples.
  HistoryPlot& history(std::vector<std::string> exprs, std::vector<std::string> at = {}) {
    auto* h = new HistoryPlot(10, problem_->handle);
    plot_.reset(h);
    h->sampling = 'T';
    h->plotbase = domain_.get();
    h->names.push_cstr("history");
    for (const std::string& e : exprs) {
      h->expressions.push(take(e));
      h->exprnames.push_cstr(e.c_str());
    }
    for (const std::string& a : at) {
      h->atpoints.push(take(a));
      h->atindex.push(0);
    }
    const int32_t per_curve = at.size() > 1 ? static_cast<int32_t>(at.size()) : 1;
    const int32_t curves = static_cast<int32_t>(exprs.size());
    h->samples.Resize(curves, curves);
    h->curveintegrals.Resize(curves, curves);
    for (int32_t c = 1; c <= curves; ++c) {
      h->samples[c].Resize(per_curve, per_curve);
      h->curveintegrals[c].resize(per_curve, per_curve);
    }
    return *h;
  }
  // One time sample: value(c, k, t) for every curve and point.
  void sample(HistoryPlot& h, double t, const std::function<double(int, int, double)>& value) {
    problem_->history_times.push(t);
    problem_->time = t;
    for (int32_t c = 1; c <= h.samples.size(); ++c)
      for (int32_t k = 1; k <= h.samples[c].size(); ++k) h.samples[c][k].push(value(c, k, t));
  }

  std::vector<Op> data() { return ops_of(*plot_->drawing->page_lists()->DataList); }
  std::vector<Op> labels() { return ops_of(*plot_->drawing->page_lists()->LabelList); }
  std::vector<Op> footer() { return ops_of(*plot_->drawing->page_lists()->FooterList); }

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

  std::string time_name() const {
    const BString* n = problem_->coordinate_name(6);
    return n && n->length() > 0 ? n->c_str() : "T";
  }

  std::string folder_;
  std::unique_ptr<Plot> plot_;
};

}  // namespace

// Plot::time_plot: one sample shows nothing; from the second on the curve
// is drawn, with the legend naming the kind and the expression.
TEST_F(HistoryKind, DrawsFromTheSecondSample) {
  HistoryPlot& h = history({"U"});
  sample(h, 0, [](int, int, double) { return 1.0; });
  dispatch_plot(h, true, &ev(), &ev());
  EXPECT_EQ(count_op(data(), DLpoly), 0);
  EXPECT_FALSE(has_text(labels(), "HISTORY"));
  EXPECT_EQ(h.framecount, 1);

  sample(h, 0.5, [](int, int, double) { return 2.0; });
  dispatch_plot(h, true, &ev(), &ev());
  EXPECT_GE(count_op(data(), DLpoly), 1);
  EXPECT_TRUE(has_text(labels(), "HISTORY"));
  EXPECT_TRUE(has_text(labels(), "U")) << "one expression: its name alone";
  EXPECT_EQ(h.framecount, 2);
}

// Which samples are shown: RANGE start first, then WINDOW, then an
// interval; histories against their own abscissa show every sample. The
// count heads the exported abscissa; INTEGRATE of 1 gives the shown span.
TEST_F(HistoryKind, ShownSamplesByStartWindowAndInterval) {
  struct Case {
    const char* what;
    char sampling;
    double rangestart, window, a, b;
    int shown;
    double span;
  } cases[] = {
      {"all", 'T', -1e37, 0, 0, 0, 26, 25},
      {"window 10 at time 25", 'T', -1e37, 10, 0, 0, 11, 10},
      {"after time 5", 'T', 5, 0, 0, 0, 20, 19},
      {"start wins over the window", 'T', 5, 10, 0, 0, 20, 19},
      {"interval, inclusive", 'T', -1e37, 0, 3, 7, 5, 4},
      {"interval between samples", 'T', -1e37, 0, 2.5, 7.5, 5, 4},
      {"empty interval", 'T', -1e37, 0, 7, 3, 26, 25},
      {"stage history ignores the window", 'S', -1e37, 10, 0, 0, 26, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    problem_->history_times.resize(0, 32);
    HistoryPlot& h = history({"U"});
    h.sampling = static_cast<uint8_t>(c.sampling);
    h.axistitle.assign_cstr("Stage");
    h.rangestart = c.rangestart == -1e37 ? static_cast<double>(-1e37f) : c.rangestart;
    h.window = c.window;
    h.interval[0] = c.a;
    h.interval[1] = c.b;
    h.dointegrate = 1;
    h.export_ = 1;
    h.noheader = 1;
    for (int t = 0; t <= 25; ++t) {
      sample(h, t, [](int, int, double) { return 1.0; });
      h.abscissa.push(t);
    }
    dispatch_plot(h, true, &ev(), &ev());
    EXPECT_NEAR(h.curveintegrals[1][1], c.span, 1e-12);
    const std::string head =
        "\n " + (c.sampling == 'S' ? std::string("Stage") : time_name()) + "  " + std::to_string(c.shown) + "\n";
    EXPECT_EQ(file_text().substr(0, head.size()), head);
  }
}

// Three expressions at two AT points: six curves labelled 1a .. 3b, each
// in its own colour; the points are marked a and b in the domain sketch.
TEST_F(HistoryKind, SixCurvesOfThreeExpressionsAtTwoPoints) {
  HistoryPlot& h = history({"A", "B", "C"}, {"point(0.5,0.5)", "point(1.5,1)"});
  for (int t = 0; t <= 3; ++t) sample(h, t, [](int c, int k, double s) { return 10 * c + k + s; });
  dispatch_plot(h, false, &ev(), &ev());
  const auto ops = data();
  std::vector<uint32_t> colours;
  uint32_t pen = 0;
  for (const Op& o : ops) {
    if (o.op == DLpencolorop && !o.words.empty()) pen = o.words[0];
    if (o.op == DLpoly) colours.push_back(pen);
  }
  // The frame's own lines come first; the last six are the curves.
  ASSERT_GE(colours.size(), 6u);
  const std::set<uint32_t> distinct(colours.end() - 6, colours.end());
  EXPECT_EQ(distinct.size(), 6u);
  for (const char* label : {"1a", "1b", "2a", "2b", "3a", "3b"}) EXPECT_TRUE(has_text(ops, label)) << label;
  const auto legend = labels();
  for (const char* label : {"1: A", "2: B", "3: C", "a", "b"}) EXPECT_TRUE(has_text(legend, label)) << label;
}

// The legend line of the modes: 1-n when the curves are modes (layout 1),
// a-letter when each curve holds one vector per mode (layout 2).
TEST_F(HistoryKind, LegendNamesTheModes) {
  problem_->modes = 3;
  struct Case {
    uint8_t layout;
    int curves, per_curve;
    const char* line;
  } cases[] = {{1, 3, 1, "Modes 1-3"}, {2, 1, 3, "Modes a-c"}};
  for (const Case& c : cases) {
    HistoryPlot& h = history({"U"});
    h.modelayout = c.layout;
    h.samples.Resize(c.curves, c.curves);
    for (int32_t k = 1; k <= c.curves; ++k) h.samples[k].Resize(c.per_curve, c.per_curve);
    problem_->history_times.resize(0, 4);
    for (int t = 0; t <= 2; ++t) sample(h, t, [](int k, int m, double s) { return k + m + s; });
    dispatch_plot(h, false, &ev(), &ev());
    EXPECT_TRUE(has_text(labels(), c.line)) << c.line;
    EXPECT_EQ(count_op(data(), DLpoly) >= 3, true) << c.line;
  }
  problem_->modes = 0;
}

// A LOG y axis over data reaching 0 is drawn linear with the warning that
// names Y; the plot keeps asking for the log axis (positive data later).
TEST_F(HistoryKind, LogAxisOverZeroDrawsLinear) {
  ThreadContext* tc = current_thread_context(-1);
  ASSERT_NE(tc, nullptr);
  for (double low : {0.0, 1.0}) {
    HistoryPlot& h = history({"U"});
    h.logaxes = Drawing::kLogY;
    problem_->history_times.resize(0, 4);
    sample(h, 1, [&](int, int, double) { return low; });
    sample(h, 2, [](int, int, double) { return 10.0; });
    FILE* kept = tc->debug_file;
    FILE* f = std::tmpfile();
    tc->debug_file = f;
    dispatch_plot(h, false, &ev(), &ev());
    tc->debug_file = kept;
    std::rewind(f);
    char line[128] = {0};
    const bool warned = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    EXPECT_EQ(h.logaxes, Drawing::kLogY) << low;
    EXPECT_EQ(h.drawing->log_y, low > 0 ? 1 : 0) << low;
    EXPECT_EQ(warned, low <= 0) << low;
    if (warned) {
      EXPECT_STREQ(line, "Negative Y (0) reverts to Linear scale\n");
    }
  }
}

// INTEGRATE: the footer's integral line shows the integral of every drawn
// line over the shown samples, in the order of the lines (expression, then
// AT point); one line alone is "Integral= ". Before a second sample there
// is nothing to integrate and the line has no values.
TEST_F(HistoryKind, FooterShowsTheIntegralOfEachLine) {
  const auto integral_line = [&]() {
    for (const Op& o : footer())
      if (o.op == DLprint && o.text.compare(0, 3, "   ") == 0 && o.text.find("Integral") != std::string::npos)
        return o.text;
    for (const Op& o : footer())
      if (o.op == DLprint && o.text == "   ") return o.text;
    return std::string("(none)");
  };
  const auto number = [](double v) {
    BString s;
    s.format_double(v, 8, true, false);
    return std::string(s.c_str());
  };

  HistoryPlot& one = history({"U"});
  one.dointegrate = 1;
  sample(one, 0, [](int, int, double) { return 3.0; });
  dispatch_plot(one, false, &ev(), &ev());
  EXPECT_EQ(integral_line(), "   ");
  sample(one, 2, [](int, int, double) { return 3.0; });
  dispatch_plot(one, false, &ev(), &ev());
  EXPECT_EQ(integral_line(), "   Integral= " + number(6) + "  ");

  problem_->history_times.resize(0, 8);
  HistoryPlot& h = history({"A", "B"}, {"point(0.5,0.5)", "point(1.5,1)"});
  h.dointegrate = 1;
  for (int t = 0; t <= 2; ++t) sample(h, t, [](int c, int k, double s) { return (10 * c + k) * s; });
  dispatch_plot(h, false, &ev(), &ev());
  // The integral of (10c + k) t over 0..2 is 2 (10c + k).
  EXPECT_EQ(integral_line(), "   Integral(1)= " + number(22) + "  Integral(2)= " + number(24) +
                                 "  Integral(3)= " + number(42) + "  Integral(4)= " + number(44) + "  ");
}

// The DATA blocks of an export: the abscissa, then per curve and AT point
// its header with the point, the integral and the values; with a value
// list only the listed times. EXPORTONLY writes without drawing.
TEST_F(HistoryKind, ExportedDataBlocks) {
  HistoryPlot& h = history({"U"}, {"point(0.5,0.25)", "point(1.5,1)"});
  h.export_ = 1;
  h.exportonly = 1;
  h.noheader = 1;
  h.dointegrate = 1;
  for (int t = 0; t <= 2; ++t) sample(h, t, [](int, int k, double s) { return k * s; });
  dispatch_plot(h, true, &ev(), &ev());
  const std::string T = time_name();
  char integral[2][64];
  std::snprintf(integral[0], sizeof integral[0], "{ Integral=%14.10e }\n", 2.0);
  std::snprintf(integral[1], sizeof integral[1], "{ Integral=%14.10e }\n", 4.0);
  EXPECT_EQ(file_text(), "\n " + T + "  3\n" +
                             "   0.0000000000   1.0000000000   2.0000000000\n"
                             "\n DATA { history : U AT (0.5,0.25) }\n" +
                             integral[0] +
                             "   0.0000000000   1.0000000000   2.0000000000\n"
                             "\n DATA { history : U AT (1.5,1) }\n" +
                             integral[1] +
                             "   0.0000000000   2.0000000000   4.0000000000\n");
  EXPECT_EQ(count_op(data(), DLpoly), 0);

  h.listvalues.push(0);
  h.listvalues.push(2);
  h.dointegrate = 0;
  dispatch_plot(h, true, &ev(), &ev());
  EXPECT_EQ(file_text(), "\n " + T + "  2\n" +
                             "   0.0000000000   2.0000000000\n"
                             "\n DATA { history : U AT (0.5,0.25) }\n"
                             "   0.0000000000   2.0000000000\n"
                             "\n DATA { history : U AT (1.5,1) }\n"
                             "   0.0000000000   4.0000000000\n");
}

// ---- field-line start points along a boundary loop ----

namespace {

class LoopPoints : public HistoryKind {
 public:
  // The square [0,2]^2 bounded by one loop: edge 1 (0,0)-(2,0), edge 2
  // (2,0)-(2,2), edge 3 defined (0,2)-(2,2) and walked backwards, edge 4
  // (0,2)-(0,0). The mesh's outer sides and nodes carry their edges.
  void SetUp() override {
    HistoryKind::SetUp();
    Domain& dom = *problem_->domain;
    dom.dimension = 2;
    const double corners[4][3] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    for (const auto& c : corners) dom.joints.add_joint(c, 0);
    const int ends[4][2] = {{1, 2}, {2, 3}, {4, 3}, {4, 1}};
    for (const auto& e : ends) {
      const int32_t k = dom.edges.new_edge(e[0], e[1], "");
      dom.edges[k]->set_line_shape();
      dom.edges[k]->regions.push(1);
      dom.edges[k]->loops.push(1);
      dom.joints[e[0]]->edges.push(k);
      dom.joints[e[1]]->edges.push(k);
    }
    const int32_t loop = dom.loops.new_loop();
    for (int32_t e : {1, 2, -3, 4}) dom.loops[loop]->edges.push(e);
    CompMesh& m = *mesh_;
    for (int32_t c = 1; c <= m.ncells; ++c) m.cellreg[c] = m.cellmat[c] = 1;
    for (int32_t s = 1; s <= m.nsides; ++s) {
      if (m.sidecells(s, 2) != 0) continue;
      int32_t a, b;
      m.side_nodes2(a, b, s);
      const double x = (m.pos[a].x + m.pos[b].x) / 2, y = (m.pos[a].y + m.pos[b].y) / 2;
      m.sidekind[s] = Edge;
      m.sbdid[s] = y == 0 ? 1 : x == 2 ? 2 : y == 2 ? 3 : 4;
      for (int32_t n : {a, b}) {
        m.nodekind[n] = Edge;
        m.nbdid[n] = m.sbdid[s];
      }
    }
    for (int j = 1; j <= 4; ++j)
      for (int32_t n = 1; n <= m.nnodes; ++n)
        if (m.pos[n].x == corners[j - 1][0] && m.pos[n].y == corners[j - 1][1]) {
          m.nodekind[n] = Joint;
          m.nbdid[n] = j;
        }
    domain_->onloop = 1;
  }

  // A contour plot of text with field lines from the loop.
  ContourPlot& contour(const std::string& text) {
    auto* p = new ContourPlot(6, problem_->handle);
    plot_.reset(p);
    p->plotbase = domain_.get();
    p->expressions.push(take(text));
    p->exprlists.resize(1, 1);
    p->exprlists[1].push(take(text));
    p->names.push_cstr(text.c_str());
    p->exprnames.push_cstr(text.c_str());
    p->fieldlines1 = 1;
    p->minmax = 0;
    return *p;
  }

  static std::vector<std::pair<double, double>> xy(const DPoint3Vector& v) {
    std::vector<std::pair<double, double>> out;
    for (int32_t i = 1; i <= v.size(); ++i)
      out.emplace_back(std::round(v[i].x * 1e9) / 1e9, std::round(v[i].y * 1e9) / 1e9);
    return out;
  }
};

using Points = std::vector<std::pair<double, double>>;

void expect_near(const Points& got, const Points& want, double tol) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].first, want[i].first, tol) << i;
    EXPECT_NEAR(got[i].second, want[i].second, tol) << i;
  }
}

}  // namespace

// Plot::get_loop_points by length: an edge longer than the step gets a
// point 0.1 step in from each end and, with room, evenly spaced ones
// between; an edge shorter than the step one point at its middle.
TEST_F(LoopPoints, SpacedByLength) {
  struct Case {
    int count;
    Points edge1;  // the points on (0,0)-(2,0), in loop order
    size_t total;
  } cases[] = {
      {2, {{1, 0}}, 4},
      {8, {{0.1, 0}, {1.9, 0}}, 8},
      {16, {{0.05, 0}, {0.525, 0}, {1, 0}, {1.475, 0}, {1.95, 0}}, 20},
  };
  for (const Case& c : cases) {
    ContourPlot& p = contour("X");
    p.fluxspacing = 0;
    p.fieldlines = static_cast<int16_t>(c.count);
    dispatch_plot(p, false, &ev(), &ev());
    const Points got = xy(p.points);
    ASSERT_EQ(got.size(), c.total) << c.count;
    EXPECT_EQ(Points(got.begin(), got.begin() + static_cast<long>(c.edge1.size())), c.edge1) << c.count;
    // The backward edge 3 is walked from (2,2) towards (0,2).
    const size_t third = 2 * c.edge1.size();
    EXPECT_DOUBLE_EQ(got[third].second, 2) << c.count;
    EXPECT_GE(got[third].first, got[third + c.edge1.size() - 1].first) << c.count;
  }
}

// By flux of X: the vertical edges carry all of it and share the points;
// an edge along which X does not cross gets one point at its start (the
// backward edge 3 starts at (2,2)). A field without flux across the loop
// is spaced by length; without a FIELDLINES count the contour count
// stands for it, and field lines are drawn from the points.
TEST_F(LoopPoints, SpacedByFlux) {
  {
    ContourPlot& p = contour("X");
    p.fieldlines = 4;
    dispatch_plot(p, false, &ev(), &ev());
    // The plotted values are sampled just inside the cells: X to within 0.002.
    expect_near(xy(p.points), {{0, 0}, {2, 0.5}, {2, 1.5}, {2, 2}, {0, 1.5}, {0, 0.5}}, 2e-3);
  }
  {
    ContourPlot& p = contour("1");
    p.fieldlines = 2;
    dispatch_plot(p, false, &ev(), &ev());
    EXPECT_EQ(xy(p.points), (Points{{1, 0}, {2, 1}, {1, 2}, {0, 1}}));
  }
  {
    // Neither count given: no start points (and no division by zero).
    ContourPlot& p = contour("X");
    p.contours = 0;
    p.fieldlines = 0;
    dispatch_plot(p, false, &ev(), &ev());
    EXPECT_EQ(p.points.size(), 0);
  }
  {
    ContourPlot& p = contour("X+Y");
    p.contours = 4;
    p.fieldlines = 0;
    dispatch_plot(p, false, &ev(), &ev());
    EXPECT_EQ(p.fieldlines, 4);
    EXPECT_GE(p.points.size(), 4);
    EXPECT_GE(count_op(data(), DLpoly), 1);
  }
}
