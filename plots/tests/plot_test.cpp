// The plot records: initial values of every kind, the settings copied from
// the problem, ownership (trees, registered drawing parts, the plot mesh)
// through the lists, and the do_plot seam. Tree ownership is checked under
// AddressSanitizer. The export record's own tests are in datafiles/tests.
#include "plots/plot.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "base/rt_exception.h"
#include "control/owned_part.h"
#include "control/pde_data.h"
#include "expr/tree.h"
#include "plots/plot_base.h"
#include "plots/plot_kinds.h"
#include "plots/plot_list.h"
#include "plots/tests/plot_records_fixture.h"

namespace {

using Factory = std::function<Plot*(int32_t, ProblemHandle)>;
// A lambda without captures makes one constructor call for T, so T needs a constructor taking
// (kind, handle). The caller owns the returned object and deletes it through Plot.
template <class T>
Factory factory() {
  return [](int32_t kind, ProblemHandle h) -> Plot* { return new T(kind, h); };
}

// Pairs a kind number with the class built for it; the number has to travel separately because one
// class can serve several kinds.
struct KindCase {
  int32_t kind;
  Factory make;
};

// MeshPlot stands for kinds 2 and 5 and SummaryPlot for 11 and 12, so these classes are built once
// per number. A new kind gets its check of the defaults only when it is added here.
std::vector<KindCase> every_kind() {
  return {{1, factory<ElevationPlot>()},  {2, factory<MeshPlot>()},
          {5, factory<MeshPlot>()},       {6, factory<ContourPlot>()},
          {7, factory<SurfacePlot>()},    {8, factory<VectorPlot>()},
          {10, factory<HistoryPlot>()},   {11, factory<SummaryPlot>()},
          {12, factory<SummaryPlot>()},
          {20, factory<GLMeshPlot>()},    {21, factory<GLContourPlot>()},
          {22, factory<GLSurfacePlot>()}};
}

}  // namespace

// Plot::Plot, Plot::Plot_init and the kinds' constructors without a problem
TEST_F(PlotRecords, EveryKindStartsWithTheDefaults) {
  for (const KindCase& c : every_kind()) {
    std::unique_ptr<Plot> p(c.make(c.kind, nullptr));
    // The expectations below are shared by the whole loop, so a failure message would not tell
    // which kind failed without this trace.
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(p->kind, c.kind);
    EXPECT_EQ(p->fluxspacing, 1);
    EXPECT_EQ(p->minmax, 1);
    EXPECT_EQ(p->fixedrange, 0);
    EXPECT_EQ(p->rangemin, nullptr);
    EXPECT_EQ(p->rangemax, nullptr);
    EXPECT_EQ(p->extratree, nullptr);
    EXPECT_EQ(p->source, nullptr);
    EXPECT_EQ(p->plotbase, nullptr);
    EXPECT_EQ(p->expressions.size(), 0);
    EXPECT_EQ(p->names.length(), 0);
    // An empty box is stored inverted, low ends at 1e300 and high ends at -1e300. Taking the
    // minimum and maximum with a first coordinate of 5 then gives 5 for both ends, with no special
    // case.
    EXPECT_EQ(p->databox.box.x0, 1e300);
    EXPECT_EQ(p->databox.box.z1, -1e300);
    EXPECT_NE(p->drawing, nullptr);
    EXPECT_NE(p->style, nullptr);
    EXPECT_NE(p->view, nullptr);
    EXPECT_EQ(p->transferversion, 0);
  }
}

// HistoryPlot::HistoryPlot
TEST_F(PlotRecords, HistoryPlotStartsWithItsSamplingDefaults) {
  HistoryPlot h(10, nullptr);
  EXPECT_EQ(h.sampling, 'X');
  // 1e37 has no exact float form, so the widened value differs from the double literal; code
  // comparing rangestart with -1e37 would not match.
  EXPECT_EQ(h.rangestart, static_cast<double>(-1e37f));
  EXPECT_NE(h.rangestart, -1e37) << "the single-precision constant, widened";
  EXPECT_EQ(h.window, 0.0);
  EXPECT_EQ(h.interval[0], 0.0);
  EXPECT_EQ(h.interval[1], 0.0);
  EXPECT_EQ(h.nsamples, 0);
}

// Plot::Plot_init with a problem
TEST_F(PlotRecords, InitCopiesTheProblemSettings) {
  PDEData* slot = nullptr;
  // The plot reads its settings through &slot, so the problem must be set up before the plot is
  // constructed.
  PDEData pde(nullptr, &slot, "p", "/", 1, 0);
  pde.notips = 1;
  pde.painted = 1;
  pde.printmerge = 1;
  pde.nominmax = 1;
  pde.notags = 1;
  pde.loglimit = 7;
  pde.contours = 25;
  pde.penwidth = 3;

  ContourPlot c(6, &slot);
  EXPECT_EQ(c.problem, &slot);
  EXPECT_EQ(c.notips, 1);
  EXPECT_EQ(c.painted, 1);
  EXPECT_EQ(c.merge, 1);
  // The sense is inverted on copying: nominmax 1 gives minmax 0, whereas a plot without a problem
  // starts at 1.
  EXPECT_EQ(c.minmax, 0);
  EXPECT_EQ(c.notags, 1);
  EXPECT_EQ(c.loglimit, 7);
  EXPECT_EQ(c.contours, 25);
  EXPECT_EQ(c.penwidth, 3);
  EXPECT_EQ(c.transferversion, 0) << "Plot_init leaves the version alone";
}

// Plot::~Plot through PlotList::release: trees, tree vectors, parts
TEST_F(PlotRecords, ListReleaseFreesEachPlotAndWhatItOwns) {
  {
    // The inner block ends the list's life inside the test. No expectation looks at the frees, so
    // a leak or a double free shows only under the sanitizer.
    PlotList list;
    auto* p = new VectorPlot(8, nullptr);
    p->rangemin = new Tree(TreeOp::realzero);
    p->rangemax = new Tree(TreeOp::realzero);
    p->extratree = new Tree(TreeOp::realzero);
    p->expressions.push(new Tree(TreeOp::realzero));
    p->atpoints.push(new Tree(TreeOp::realzero));
    p->exprlists.push();
    // The push above appends an empty inner vector, and indices start at 1, so [1] is that new
    // entry.
    p->exprlists[1].push(new Tree(TreeOp::realzero));
    p->reportforms.push();
    p->reportforms[1].push(new Tree(TreeOp::realzero));
    p->reportlists.push();
    p->reportlists[1].push(new Tree(TreeOp::realzero));
    p->names.push(BString("title"));
    EXPECT_EQ(list.push(p), 1);
    auto* h = new HistoryPlot(10, nullptr);
    h->abscissa.push(1.0);
    EXPECT_EQ(list.push(h), 2);
  }
}

// PlotBaseList::push, PlotBase::pbinit, PlotBase::~PlotBase
TEST_F(PlotRecords, DomainsAreNumberedInitialisedAndFreed) {
  PDEData* slot = nullptr;
  TextLoc loc;
  loc.start_line = 12;
  {
    PlotBaseList list;
    for (int i = 1; i <= 33; ++i) {
      auto* b = new PlotBase(&slot);
      EXPECT_EQ(b->pbasenum, 0);
      EXPECT_EQ(b->fullgrid, 0);
      EXPECT_EQ(list.push(b), i);
      EXPECT_EQ(b->pbasenum, i);
    }
    // 33 entries exceed 32 places; doubling and adding 32 both lead to 64, so this does not pin
    // which growth rule is used.
    EXPECT_EQ(list.capacity, 64);

    PlotBase* b = list.base(33);
    EXPECT_EQ(b->pdelink, &slot);
    // These fields are set to non-default values first, so that the checks after pbinit prove a
    // reset and not just the constructor's zeros.
    b->npointy = 9;
    b->onloop = 2;
    b->zoomed = 1;
    b->OnRegion.push(3);
    b->xtree = new Tree(TreeOp::realzero);
    Tree zoom(TreeOp::realzero);
    b->zxtree = &zoom;
    b->pbinit(40, 1, loc);
    EXPECT_EQ(b->npointx, 40);
    EXPECT_EQ(b->npointy, 0);
    EXPECT_EQ(b->onloop, 0);
    EXPECT_EQ(b->zoomed, 0);
    EXPECT_EQ(b->splittable, 1);
    EXPECT_EQ(b->fullgrid, 1);
    EXPECT_EQ(b->OnRegion.size(), 0);
    EXPECT_EQ(b->xtree, nullptr) << "an owned tree is freed, not dropped";
    EXPECT_EQ(b->zxtree, nullptr);
    EXPECT_EQ(b->textloc.start_line, 12);
    EXPECT_EQ(b->zoombox.x0, 1e300);
    EXPECT_EQ(b->zoombox.z1, -1e300);

    b->pmesh = new PlotMesh;
    b->cutplanetree = new Tree(TreeOp::realzero);
    b->fromtree = new Tree(TreeOp::realzero);
    b->gonztree = new Tree(TreeOp::realzero);
    // zoom is declared after list and is destroyed before it, so the destructor of b must not even
    // read through this pointer.
    b->zytree = &zoom;  // borrowed: freeing it would fault under ASan
  }
  // Checked after the block because the list frees its entries on leaving it. One of the 33 had a
  // mesh, and the trees do not add to this count.
  EXPECT_EQ(parts.freed, 1) << "the plot mesh";
}

// HookedPlot::do_plot
TEST_F(PlotRecords, DoPlotGoesThroughTheRegisteredHook) {
  // Static storage lets the hook below use the vector without capturing it; the contents outlive a
  // run, hence the clear.
  static std::vector<int32_t> calls;
  calls.clear();
  ContourPlot c(6, nullptr);
  try {
    c.do_plot(true, nullptr, nullptr);
    FAIL() << "a plot with nothing to draw it must not pass silently";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), RTException::stop_exec);
    EXPECT_STREQ(e.message(), "Plot kind 6: plotting is not available in this build");
  }
  EXPECT_TRUE(calls.empty());

  plot_hooks().do_plot = [](Plot& p, bool count, Evaluator*, Evaluator*) {
    // The sign carries the count flag, so one number records both: kind 6 gives -6 for false and 6
    // for true.
    calls.push_back(p.kind * (count ? 1 : -1));
  };
  // Calling through the base reference checks the virtual dispatch to the hook as well.
  Plot& base = c;
  base.do_plot(false, nullptr, nullptr);
  base.do_plot(true, nullptr, nullptr);
  EXPECT_EQ(calls, (std::vector<int32_t>{-6, 6}));
}
