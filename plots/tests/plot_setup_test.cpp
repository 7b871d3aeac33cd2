// The plot set-up over a fixture domain (frame count, zoom box, frame flag,
// requested range and its errors), the status line of plot pages, the data
// exports' route to the set-up, and the grid and path text exports of plot
// meshes with their exact files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "base/rt_exception.h"
#include "control/pde_data.h"
#include "datafiles/data_export.h"
#include "equations/tests/evaluator_fixture.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/comp_mesh_fixtures.h"
#include "mesh/model/tests/test_meshes.h"
#include "plots/plot_base.h"
#include "plots/plot_kinds.h"
#include "plots/plot_mesh.h"
#include "plots/plot_setup.h"
#include "drawing/drawing.h"
#include "drawing/page_list.h"

#include <cstring>
#include <utility>
#include <vector>

namespace {

// Reads the whole file in chunks of 256 bytes. A file that can't be opened gives "<no file>",
// which differs from the empty string of an empty file, so a test can check that no export was
// made.
std::string read_text(const char* path) {
  std::string s;
  FILE* f = std::fopen(path, "r");
  if (!f) return "<no file>";
  char buffer[256];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) s.append(buffer, n);
  std::fclose(f);
  return s;
}

// Fixture with a contour plot over one plot domain and a scratch folder for its exports. The plot,
// the domain and the problem refer to one another and to the mesh by raw pointers, so SetUp links
// them and TearDown takes them apart in a fixed order.
class PlotSetup : public EvaluatorFixture {
 public:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
    register_plot_mesh_parts();
  }
  void SetUp() override {
    EvaluatorFixture::SetUp();
    domain_ = std::make_unique<PlotBase>(problem_->handle);
    domain_->pbinit(0, 0, TextLoc{});
    plot_ = std::make_unique<ContourPlot>(6, problem_->handle);
    plot_->plotbase = domain_.get();
    // List index 7 gives the export its suffix .p07; with the problem name below, the file is
    // heat.p07, the name that TearDown and export_text use.
    plot_->listindex = 7;
    // mkdtemp writes the unique name over the X's in place, so this must be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/kx_plotsetup_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    problem_->script_folder.assign_cstr((folder_ + "/").c_str());
    problem_->problem_name.assign_cstr("heat");
  }
  void TearDown() override {
    // The export goes before its folder because rmdir removes only an empty directory. In tests
    // that write no file this call fails, and the result is ignored.
    std::remove((folder_ + "/heat.p07").c_str());
    rmdir(folder_.c_str());
    // The range trees belong to the fixture.
    plot_->rangemin = plot_->rangemax = nullptr;
    // The plot goes first since it points at the domain. The problem's mesh pointer is cleared
    // before the mesh itself is freed, and the base fixture, which supplies the problem, comes
    // last.
    plot_.reset();
    domain_.reset();
    problem_->mesh = nullptr;
    mesh_.reset();
    EvaluatorFixture::TearDown();
  }

  // An n x n grid over [0, n]^2 as the problem's mesh.
  CompMesh& grid(int n) {
    // A second call replaces the mesh of the first, so references to the earlier one dangle.
    mesh_ = std::make_unique<CompMesh>(problem_.get(), 0, 0);
    CompMesh& m = *mesh_;
    build_grid(m, n);
    for (int32_t c = 1; c <= m.ncells; ++c) m.cellreg[c] = m.cellmat[c] = 1;
    m.resolve_nabors2();
    m.build_side_lists(false);
    m.set_basis(2, 1, 1);
    m.build_coefficients(2);
    // The bounds computed here are what an unset zoom box takes: for n = 2 they run from 0 to 2 on
    // both axes.
    m.compute_bounds();
    m.domain = problem_->domain;
    problem_->mesh = &m;
    domain_->refmesh = &m;
    return m;
  }

  // The plot mesh of the domain: a copy of the grid.
  PlotMesh& plot_mesh(int n) {
    // The fixture keeps no owner for this mesh and never deletes it; the raw pointer is handed to
    // the domain. Tests size and index their data by the node numbers of the mesh returned.
    auto* m = new PlotMesh(problem_.get(), 2, domain_.get());
    build_grid(*m, n);
    m->resolve_nabors2();
    domain_->pmesh = m;
    return *m;
  }

  std::string export_text() { return read_text((folder_ + "/heat.p07").c_str()); }

  std::unique_ptr<PlotBase> domain_;
  std::unique_ptr<ContourPlot> plot_;
  std::unique_ptr<CompMesh> mesh_;
  // Kept without a trailing slash; whoever builds a path from it adds one.
  std::string folder_;
};

// The texts of a published list, each with the page y of the move before it.
std::vector<std::pair<std::string, float>> texts_of(DrawList& list) {
  // Walks the list operation by operation until DLend. Each branch has to consume exactly the n
  // words of its operation, or the next get_op would read an operand as an operation.
  std::vector<std::pair<std::string, float>> out;
  list.swap();
  list.start_read();
  // Stays 0 until the first move, and a text with no move of its own reports the y of the last
  // one.
  float y = 0;
  for (;;) {
    uint32_t n = 0;
    const uint32_t op = list.get_op(n);
    if (op == DLend) break;
    if (op == DLprint) {
      BString s;
      list.get_text(n, s);
      out.emplace_back(s.c_str(), y);
    } else if (op == DLmove && n == 2) {
      // The first operand of a move is x, which is read only to get past it.
      list.get_word();
      const uint32_t w = list.get_word();
      // The word holds the bits of a float, so they are copied as they are; an assignment would
      // convert the integer's value instead.
      std::memcpy(&y, &w, sizeof y);
    } else {
      list.skip(n);
    }
  }
  return out;
}

// The page y of footer line y (world 0 to 3).
float footer_y(double y) {
  // Maps y through a fresh drawing whose world is 3 high, so the lines count downwards:
  // footer_y(2) is the first footer line, footer_y(1) the second and footer_y(0) the third.
  Drawing d;
  d.select_list(4);
  d.set_world_xy(false, 0, 0, 1, 3);
  return d.to_page(0, y).y;
}

}  // namespace

// Plot::plot_setup
TEST_F(PlotSetup, FrameCountZoomBoxAndRequestedRange) {
  grid(2);
  Plot& p = *plot_;
  p.rangemin = classified("1/2");
  p.rangemax = classified("4");
  domain_->zoombox = DRect3{0, 0, 0, 0, 0, 0};
  // One call with true and one with false leave the frame count at 1, so the pair counts as a
  // single frame.
  p.plot_setup(true, &ev(), &ev());
  p.plot_setup(false, &ev(), &ev());
  EXPECT_EQ(p.framecount, 1);
  // An unset zoom box takes the mesh's bounds.
  EXPECT_EQ(domain_->zoombox.x0, 0);
  EXPECT_EQ(domain_->zoombox.x1, 2);
  EXPECT_EQ(domain_->zoombox.y1, 2);
  // In a range, slot 0 holds the lower bound and slot 2 the upper; "1/2" arrives evaluated as 0.5.
  EXPECT_EQ(p.range[0][0], 0.5);
  EXPECT_EQ(p.range[0][2], 4);
  EXPECT_EQ(p.workrange[0], 0.5);
  EXPECT_EQ(p.workrange[2], 4);
  // Without range expressions the range is open.
  p.rangemin = p.rangemax = nullptr;
  p.plot_setup(false, &ev(), &ev());
  // An open range is inverted, with its lower bound far above its upper one, so the first ordinary
  // value folded in by min and max replaces both.
  EXPECT_EQ(p.range[0][0], 1e300);
  EXPECT_EQ(p.range[0][2], -1e300);
  // A zoom box already set is kept.
  domain_->zoombox = DRect3{0.5, 0.5, 0, 1, 1, 0};
  p.plot_setup(false, &ev(), &ev());
  EXPECT_EQ(domain_->zoombox.x0, 0.5);
}

TEST_F(PlotSetup, FrameFlagByDomainKind) {
  grid(1);
  // The rows fit this rule: the frame is fitted if zoomfit is set, if regions are listed, or if
  // the problem moves and the domain is not framed. Rows 2 and 4 differ only in the region count,
  // rows 3 and 4 only in framed, rows 3 and 5 only in moving.
  const struct {
    int zoomfit, regions, moving, framed, fitframe;
  } cases[] = {{1, 1, 0, 0, 1}, {0, 1, 1, 1, 1}, {0, 0, 1, 0, 1}, {0, 0, 1, 1, 0}, {0, 0, 0, 0, 0}};
  for (const auto& c : cases) {
    domain_->zoomfit = static_cast<uint8_t>(c.zoomfit);
    domain_->OnRegion.resize(c.regions, c.regions);
    problem_->moving = static_cast<uint8_t>(c.moving);
    domain_->framed = static_cast<uint8_t>(c.framed);
    plot_->plot_setup(false, &ev(), &ev());
    // On failure the four inputs print as one run of digits, such as 0011 for the fourth row.
    EXPECT_EQ(plot_->fitframe, c.fitframe) << c.zoomfit << c.regions << c.moving << c.framed;
  }
  problem_->moving = 0;
}

TEST_F(PlotSetup, NoDomainAndZeroRangeAreRefused) {
  grid(1);
  plot_->rangemin = classified("3");
  // Both bounds evaluate to 3 though their texts differ, so the refusal must compare values and
  // not expressions.
  plot_->rangemax = classified("1+2");
  try {
    plot_->plot_setup(false, &ev(), &ev());
    ADD_FAILURE() << "equal range bounds accepted";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), RTException::stop_parse);
    EXPECT_STREQ(e.message(), "Zero Range Specified!");
  }
  // The equal bounds are still in place, yet the error expected now is the missing domain, so that
  // check has to come before the range check. The fixture still owns the domain.
  plot_->plotbase = nullptr;
  try {
    plot_->plot_setup(false, &ev(), &ev());
    ADD_FAILURE() << "a plot without a domain accepted";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), RTException::stop_exec);
    EXPECT_NE(std::string(e.message()).find("No Pbase!"), std::string::npos) << e.message();
  }
}

// DataExport::do_plot reaches the set-up once it is registered.
TEST_F(PlotSetup, DataExportsRunTheSetUp) {
  grid(1);
  // A lambda without captures can use a static local, hence the static. It is zeroed separately
  // because its value would survive a repeated run of the test.
  static int written = 0;
  written = 0;
  data_export_hooks().writers[15] = [](DataExport&, Evaluator*) { ++written; };
  // The kind 15 matches the slot filled above, which is how do_plot finds the counting writer.
  DataExport exporter(15, problem_->handle);
  exporter.plotbase = domain_.get();
  exporter.do_plot(true, &ev(), &ev());
  EXPECT_EQ(written, 1);
  EXPECT_EQ(exporter.framecount, 1);
  // The hook table outlives the test, so the slot is emptied to keep later tests from reaching
  // this writer.
  data_export_hooks().writers[15] = nullptr;
}

// status_line
TEST_F(PlotSetup, StatusLineOfSteadyAndTimeDependentRuns) {
  grid(2);
  problem_->grid_number = 3;
  problem_->current_order = 2;
  problem_->rms_error = 0.00125;
  BString line;
  status_line(*problem_, line);
  // A 2 x 2 grid has 3 x 3 = 9 nodes, and two triangles per square make 8 cells. The error 0.00125
  // prints with an unpadded exponent.
  EXPECT_STREQ(line.c_str(), "heat:  Grid#3  P2  Nodes=9 Cells=8 RMS Err= 1.25e-3");
  problem_->time_dependent = 1;
  problem_->cycle = 12;
  problem_->time = 0.5;
  problem_->deltat = 0.01;
  status_line(*problem_, line);
  // rfind from position 0 can match only at the start, so this is a prefix test; the digits of the
  // time itself are not compared.
  EXPECT_EQ(std::string(line.c_str()).rfind("heat:  Cycle=12  Time= ", 0), 0u) << line.c_str();
  EXPECT_NE(std::string(line.c_str()).find("  dt= "), std::string::npos) << line.c_str();
  problem_->time_dependent = 0;
}

// Plot::print_2dplot: a linear field over the grid, in table form.
TEST_F(PlotSetup, GridExportInTableForm) {
  grid(2);
  PlotMesh& m = plot_mesh(2);
  DVector2 data;
  data.Resize(1, 1);
  data[1].resize(m.nnodes, m.nnodes);
  // The value x + 10y names its point: 21 can only come from x = 1, y = 2. Swapped axes or rows
  // would therefore show in the text.
  for (int32_t n = 1; n <= m.nnodes; ++n) data[1][n] = m.pos[n].x + 10 * m.pos[n].y;
  plot_->noheader = 1;
  plot_->pointsx = 3;
  plot_->pointsy = 2;
  domain_->axlabel.assign_cstr("X");
  domain_->aylabel.assign_cstr("Y");
  problem_->coordinate_names[1].assign_cstr("X");
  problem_->coordinate_names[2].assign_cstr("Y");
  plot_->print_2dplot(DRect2{0, 0, 2, 2}, data, 1, ev());
  // There is one row per y with x running along it. Three x points over [0, 2] give 0, 1, 2 and
  // two y points give 0, 2. Numbers keep 11 significant digits, so 20 shows one decimal fewer than
  // 0.
  EXPECT_EQ(export_text(),
            "\n X 3\n   0.0000000000   1.0000000000   2.0000000000\n"
            "\n Y 2\n   0.0000000000   2.0000000000\n"
            "\n DATA \n"
            "   0.0000000000   1.0000000000   2.0000000000\n\n"
            "   20.000000000   21.000000000   22.000000000\n\n");
}

// Plot::print_2dplot: a FORMAT line per point, and the value count.
TEST_F(PlotSetup, GridExportWithFormat) {
  grid(1);
  PlotMesh& m = plot_mesh(1);
  DVector2 data;
  data.Resize(1, 1);
  data[1].resize(m.nnodes, m.nnodes);
  for (int32_t n = 1; n <= m.nnodes; ++n) data[1][n] = 2 * m.pos[n].x + m.pos[n].y;
  plot_->noheader = 1;
  plot_->pointsx = 2;
  plot_->pointsy = 2;
  plot_->hasformat = 1;
  plot_->format.assign_cstr("#1");
  plot_->print_2dplot(DRect2{0, 0, 1, 1}, data, 1, ev());
  // x runs fastest: 2x + y at (0,0), (1,0), (0,1), (1,1) is 0, 2, 1, 3. With y fastest the file
  // would read 0, 1, 2, 3.
  EXPECT_EQ(export_text(), " 0\n 2\n 1\n 3\n");
}

// One point along an axis cannot span it: refused before any file is made.
TEST_F(PlotSetup, ExportsOfOnePointAreRefused) {
  grid(1);
  plot_mesh(1);
  DVector2 data;
  // The one curve is left without values, since both calls below are expected to throw before
  // needing them.
  data.Resize(1, 1);
  plot_->pointsx = 1;
  try {
    plot_->print_2dplot(DRect2{0, 0, 1, 1}, data, 1, ev());
    ADD_FAILURE() << "EXPORT(1) accepted";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), RTException::stop_parse);
    EXPECT_STREQ(e.message(), "Export of 1 point along x: at least two are needed");
  }
  EXPECT_EQ(export_text(), "<no file>");
  try {
    plot_->print_lineout(data, DVector());
    ADD_FAILURE() << "POINTS 1 accepted";
  } catch (const RTException& e) {
    EXPECT_STREQ(e.message(), "Export of 1 point along the path: at least two are needed");
  }
  EXPECT_EQ(export_text(), "<no file>");
}

// Plot::print_lineout: node values along a path, and resampled.
TEST_F(PlotSetup, PathExportAtNodesAndResampled) {
  grid(1);
  auto* path = new PlotMesh(problem_.get(), 1, domain_.get());
  build_line(*path, 3);
  domain_->pmesh = path;
  DVector2 values;
  values.Resize(1, 1);
  values[1].resize(4, 4);
  for (int32_t n = 1; n <= 4; ++n) values[1][n] = 2 * path->pos[n].x;
  plot_->noheader = 1;
  plot_->exprnames.push_cstr("u");
  problem_->coordinate_names[1].assign_cstr("X");
  plot_->print_lineout(values, DVector());
  EXPECT_EQ(export_text(),
            "\n X  4\n   0.0000000000   1.0000000000   2.0000000000   3.0000000000\n"
            "\n DATA { u }\n   0.0000000000   2.0000000000   4.0000000000   6.0000000000\n");
  // Seven points over a length of 3 are 3 / 6 = 0.5 apart, so points fall midway between nodes: at
  // 0.5 the value is interpolated between 0 and 2 to give 1.
  plot_->pointsx = 7;
  plot_->hasformat = 1;
  plot_->format.assign_cstr("#d#1");
  plot_->print_lineout(values, DVector());
  // The text holds the second export alone, so it replaces the first file of the same name instead
  // of being appended.
  EXPECT_EQ(export_text(),
            "   0.0000000000 0\n   0.5000000000 1\n   1.0000000000 2\n   1.5000000000 3\n"
            "   2.0000000000 4\n   2.5000000000 5\n   3.0000000000 6\n");
}

// Plot::plot_labels: header texts, and the footer's status, REPORT and
// integral lines in their places.
TEST_F(PlotSetup, LabelAreasOfThePage) {
  grid(2);
  problem_->title.assign_cstr("Heat flow");
  problem_->time_text.assign_cstr("12:00:00 1/2/26");
  Plot& p = *plot_;
  p.dointegrate = 1;
  p.integrals.push(2.5);
  p.plot_labels(true, &ev());
  auto header = texts_of(*p.drawing->page_lists()->HeaderList);
  // The assertion stops the test before an entry that isn't there could be indexed; the third
  // header text is counted but not compared.
  ASSERT_EQ(header.size(), 3u);
  EXPECT_EQ(header[0].first, "Heat flow");
  EXPECT_EQ(header[1].first, "12:00:00 1/2/26");
  auto footer = texts_of(*p.drawing->page_lists()->FooterList);
  ASSERT_EQ(footer.size(), 2u);
  EXPECT_EQ(footer[0].first.rfind("heat:  Grid#", 0), 0u) << footer[0].first;
  EXPECT_FLOAT_EQ(footer[0].second, footer_y(2));
  // No REPORT items: the integrals take the second line; one is unlabelled.
  EXPECT_EQ(footer[1].first.rfind("   Integral=  2.5", 0), 0u) << footer[1].first;
  EXPECT_FLOAT_EQ(footer[1].second, footer_y(1));
  // A REPORT item moves them to the third; two integrals carry 1 and 2.
  p.reportnames.push_cstr("flux");
  p.reportlists.resize(1, 1);
  p.reportlists[1].push(classified("3"));
  p.integrals.push(-1);
  p.plot_labels(true, &ev());
  footer = texts_of(*p.drawing->page_lists()->FooterList);
  // Three texts, not five: the second page does not carry over the two footer lines of the first.
  ASSERT_EQ(footer.size(), 3u);
  EXPECT_EQ(footer[1].first.rfind("   flux= ", 0), 0u) << footer[1].first;
  EXPECT_FLOAT_EQ(footer[1].second, footer_y(1));
  EXPECT_NE(footer[2].first.find("Integral(1)= "), std::string::npos) << footer[2].first;
  EXPECT_NE(footer[2].first.find("Integral(2)= "), std::string::npos) << footer[2].first;
  EXPECT_FLOAT_EQ(footer[2].second, footer_y(0));
  // Empties the list because its tree, like the others made by classified, belongs to the fixture.
  p.reportlists[1].resize(0, 0);
}

// Plot::print_2dplotx with vectors: two columns take the format
// "#x #y   #1 #2"; two expressions without FORMAT are refused.
TEST_F(PlotSetup, VectorGridExportAndTooManyFunctions) {
  grid(1);
  PlotMesh& m = plot_mesh(1);
  DPoint2Vector vectors;
  vectors.resize(m.nnodes, m.nnodes);
  // Negating y sets the two columns apart. At y = 0 it yields a negative zero, which the expected
  // text shows as a plain 0.
  for (int32_t n = 1; n <= m.nnodes; ++n) vectors[n] = DPoint2{m.pos[n].x, -m.pos[n].y};
  plot_->noheader = 1;
  plot_->pointsx = 2;
  plot_->pointsy = 2;
  plot_->print_2dplotx(DRect2{0, 0, 1, 1}, DVector2(), 0, vectors, 2, ev());
  // The export itself turned the format on, and the flag stays set on the plot, so it has to be
  // cleared below before the case without FORMAT.
  EXPECT_EQ(plot_->hasformat, 1);
  EXPECT_STREQ(plot_->format.c_str(), "#x #y   #1 #2");
  EXPECT_EQ(export_text(),
            "   0.0000000000    0.0000000000    0  0\n"
            "   1.0000000000    0.0000000000    1  0\n"
            "   0.0000000000    1.0000000000    0  -1\n"
            "   1.0000000000    1.0000000000    1  -1\n");
  // Without this removal the file of the first export would still be there, and the last check
  // could not show that the refused call made none.
  std::remove((folder_ + "/heat.p07").c_str());
  plot_->hasformat = 0;
  plot_->expressions.push(classified("1"));
  Tree* last = classified("2");
  plot_->expressions.push(last);
  try {
    plot_->print_2dplot(DRect2{0, 0, 1, 1}, DVector2(), 1, ev());
    ADD_FAILURE() << "two table functions accepted";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), RTException::stop_parse);
    EXPECT_STREQ(e.message(), "Too Many Table Functions");
  }
  plot_->expressions.resize(0, 0);  // the trees belong to the fixture
  EXPECT_EQ(export_text(), "<no file>");
}
