// Plot domains and replication: sharing of equal domains (each test of the
// comparison in turn), invalidation, the zoom window, axis labels, and
// Plot::replicate of every kind with what it copies and what it leaves.
#include "plots/plot_base.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "base/rt_exception.h"
#include "control/pde_data.h"
#include "datafiles/data_export.h"
#include "drawing/plot_style.h"
#include "drawing/view_point.h"
#include "expr/expr_evaluator.h"
#include "expr/tree.h"
#include "plots/plot.h"
#include "containers/dcomplex.h"
#include "plots/plot_kinds.h"
#include "plots/plot_list.h"
#include "plots/tests/plot_records_fixture.h"

namespace {

// Evaluates only constant leaves.
class ConstantEvaluator : public ExprEvaluator {
 public:
  // Returns the stored value without looking at the node's operator, so trees handed to this
  // evaluator must be single constants; a tree with operands would not be computed.
  double eval(const Tree* tree) override { return tree->val; }
  double eval_root(const Tree* tree) override { return tree->val; }
  int eval_complex_root(DComplex& z, const Tree* tree) override {
    z = DComplex{tree->val, 0.0};
    return 0;
  }
  void set_region(int) override {}
  int region() const override { return 0; }
  void set_cell(int) override {}
  void set_no_location_mode(bool) override {}
  bool no_location() const override { return false; }
  void set_table_frame(int) override {}
  // Every index gets the same slot, which gives the returned reference storage that lives as long
  // as the evaluator. Values written for two arguments would overwrite each other.
  double& table_argument(int) override { return slot_; }
  void clear_frames() override {}

 private:
  double slot_ = 0;
};

// Adds a list that owns the domains a test pushes, and the data-export records. Trees reachable
// from a domain are destroyed with it, so a test that lends a stack tree must null the pointer
// before the list is released.
class PlotDomains : public PlotRecords {
 protected:
  void SetUp() override {
    PlotRecords::SetUp();
    register_data_export_records();
  }
  void TearDown() override {
    list.release();  // while the destroy functions are registered
    // Replaces the whole hook table by a default one, so no hook set for one test reaches the
    // next.
    plot_hooks() = PlotHooks();
    PlotRecords::TearDown();
  }
  // Pushes a fresh, initialised domain.
  PlotBase* push() {
    // The null handle makes a domain that belongs to no problem. The returned pointer is good
    // until list.release(), or until assign_plotbase drops the domain as a duplicate.
    auto* b = new PlotBase(nullptr);
    list.push(b);
    b->pbinit(0, 0, TextLoc());
    return b;
  }
  PlotBaseList list;
};

// The tree is heap-allocated because the domain or plot that receives it takes ownership and
// deletes it.
Tree* leaf(double v) { return new Tree(v); }

}  // namespace

// PlotBase::assign_plotbase: a one-domain list, then each test of the
// comparison by a pair that differs only there
TEST_F(PlotDomains, AssignPlotbaseSharesOnlyEqualDomains) {
  // With one domain there is nothing earlier to compare with, so the newest is returned and stays
  // in the list.
  PlotBase* only = push();
  EXPECT_EQ(PlotBase::assign_plotbase(list), only);
  EXPECT_EQ(list.count, 1);
  list.release();

  Tree shared_axis(1.0);
  struct Case {
    const char* what;
    // Called once for each domain of the pair, with newest false for the earlier one and true for
    // the later. A setter that ignores the flag gives both the same settings.
    std::function<void(PlotBase&, bool newest)> set;
    bool shared;
  } cases[] = {
      {"identical", [](PlotBase&, bool) {}, true},
      {"regions in another order",
       [](PlotBase& b, bool n) {
         b.OnRegion.push(n ? 2 : 1);
         b.OnRegion.push(n ? 1 : 2);
       },
       true},
      {"points", [](PlotBase& b, bool n) { b.npointx = n ? 40 : 41; }, false},
      {"layers", [](PlotBase& b, bool n) { if (n) b.OnLayer.push(1); }, false},
      {"surface", [](PlotBase& b, bool n) { b.onsurface = n ? 1 : 2; }, false},
      {"same array axis object",
       [&](PlotBase& b, bool) {
         // Array axes match by pointer: both domains hold the address of shared_axis and are
         // shared, while the two separate leaf(1) trees of the next case are not, although their
         // values agree.
         b.arraygrid = 1;
         b.xtree = &shared_axis;
       },
       true},
      {"equal but distinct array axes",
       [](PlotBase& b, bool) {
         b.arraygrid = 1;
         b.xtree = leaf(1);
       },
       false},
      {"zoom windows equal",
       [](PlotBase& b, bool) {
         b.zoomed = 1;
         b.zxtree = b.zytree = b.zdxtree = b.zdytree = nullptr;
       },
       true},
      {"zoomfit", [](PlotBase& b, bool n) { b.zoomed = 1; b.zoomfit = n; }, false},
      {"frames differing in the last digit",
       [](PlotBase& b, bool n) {
         // 1.0000000000000002 is the next double above 1.0, so this pair stays apart only if
         // frames are compared exactly; any tolerance would merge them.
         b.framed = 1;
         b.framebox = {0, 0, -1e300, 1, n ? 1.0000000000000002 : 1.0, 1e300};
       },
       false},
      {"equal frames",
       [](PlotBase& b, bool) {
         b.framed = 1;
         b.framebox = {0, 0, -1e300, 1, 1, 1e300};
       },
       true},
      {"paths equal in structure",
       [](PlotBase& b, bool) {
         // Each call allocates new leaves, so the domains hold different pointers to equal trees.
         // Paths are therefore compared by tree contents, unlike the array axes above.
         b.fromto = 1;
         b.fromtree = leaf(0);
         b.totree = leaf(1);
       },
       true},
      {"paths differing",
       [](PlotBase& b, bool n) {
         b.fromto = 1;
         b.fromtree = leaf(0);
         b.totree = leaf(n ? 2 : 1);
       },
       false},
      {"vectors", [](PlotBase& b, bool n) { b.vectors = n; }, false},
      {"splittable", [](PlotBase& b, bool n) { b.splittable = n; }, false},
      {"cut planes equal",
       [](PlotBase& b, bool) {
         // Two separate leaf(0.5) trees again: cut planes, like paths, match by structure and not
         // by address.
         b.oncutplane = 1;
         b.cutplanetree = leaf(0.5);
       },
       true},
      {"by region", [](PlotBase& b, bool n) { b.byregion = n; }, false},
      {"on grid", [](PlotBase& b, bool n) { if (n) b.gonxtree = leaf(1); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The order of the pushes matters: assign_plotbase tests the last domain of the list against
    // the earlier ones, so the reference domain must go in first.
    PlotBase* first = push();
    c.set(*first, false);
    PlotBase* newest = push();
    c.set(*newest, true);
    PlotBase* used = PlotBase::assign_plotbase(list);
    // On a match the earlier domain is returned and the newest leaves the list, taking the count
    // from 2 to 1. Without a match the newest is returned and both stay.
    EXPECT_EQ(used, c.shared ? first : newest);
    EXPECT_EQ(list.count, c.shared ? 1 : 2);
    // The borrowed axis must survive the destroyed domain and the list.
    for (int32_t i = 1; i <= list.count; ++i)
      if (list.items[i]->xtree == &shared_axis) list.items[i]->xtree = nullptr;
    // Each case must start from an empty list, or the domains of the previous case would take part
    // in the comparison and in the count.
    list.release();
  }
}

// PlotBase::invalidate_plotmeshes, PlotBase::invalidate_ongrids
TEST_F(PlotDomains, InvalidationClearsTheRightDomains) {
  PlotBase* plain = push();
  PlotBase* ongrid = push();
  // One grid tree is enough to make this an on-grid domain; gonxtree stays unset.
  ongrid->gonytree = leaf(1);
  plain->pvalid = ongrid->pvalid = 1;
  PlotBase::invalidate_ongrids(list);
  EXPECT_EQ(plain->pvalid, 1);
  EXPECT_EQ(ongrid->pvalid, 0);
  // Made valid again so that the second call has something to clear here; otherwise the last check
  // would pass on the result of the first call.
  ongrid->pvalid = 1;
  PlotBase::invalidate_plotmeshes(list);
  EXPECT_EQ(plain->pvalid, 0);
  EXPECT_EQ(ongrid->pvalid, 0);
}

// PlotBase::get_zoombox
TEST_F(PlotDomains, ZoomWindowIsEvaluatedAndCheckedAgainstTheDomain) {
  ConstantEvaluator ev;
  DBounds box;
  box.box = {0, 0, 0, 1, 1, 1};
  Tree x(2.0), y(0.25), w(0.5), z(3.0);

  PlotBase* b = push();
  b->zoomed = 1;
  b->zoomfit = 1;
  // With zoomfit set and no window trees, the call must leave zoombox at the 1e300 it held before.
  b->get_zoombox(ev, 2, box);
  EXPECT_EQ(b->zoombox.x0, 1e300) << "ZOOM without a window leaves the box";

  b->zoomfit = 0;
  // The window is start plus width: 0.25 and 0.5 give 0.25 to 0.75 on both axes, inside the unit
  // box of the domain.
  b->zxtree = &y;
  b->zdxtree = &w;
  b->zytree = &y;
  b->zdytree = &w;
  b->get_zoombox(ev, 2, box);
  EXPECT_EQ(b->zoombox.x0, 0.25);
  EXPECT_EQ(b->zoombox.x1, 0.75);
  EXPECT_EQ(b->zoombox.y1, 0.75);

  // The widths remain 0.5 from above. A start of 2 gives the window 2 to 2.5, which misses the
  // domain's 0 to 1 and is refused in one and two dimensions, naming the axis at fault. In three
  // dimensions the same window is accepted, as it is not held against the box.
  struct Case {
    int dimension;
    Tree* x0;
    Tree* y0;
    const char* message;  // null: accepted
  } cases[] = {
      {2, &x, &y, "Empty ZOOM Box(X)"},
      {1, &x, nullptr, "Empty ZOOM Box(X)"},
      {2, &y, &x, "Empty ZOOM Box(Y)"},
      {3, &x, &z, nullptr},
  };
  // The exception must carry the location of the ZOOM clause, so a line number is planted here and
  // looked for in the error.
  b->zoomloc.start_line = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dimension);
    b->zxtree = c.x0;
    b->zytree = c.y0;
    if (!c.message) {
      b->get_zoombox(ev, c.dimension, box);
      EXPECT_EQ(b->zoombox.x0, 2.0);
      continue;
    }
    try {
      b->get_zoombox(ev, c.dimension, box);
      ADD_FAILURE() << "accepted";
    } catch (const RTException& e) {
      EXPECT_EQ(e.category(), RTException::stop_parse);
      EXPECT_STREQ(e.message(), c.message);
      EXPECT_EQ(e.location()->start_line, 7);
    }
  }
  // The trees live on the stack and were only lent to the domain. They must be unhooked before
  // TearDown releases the list, which would delete them.
  b->zxtree = b->zytree = b->zdxtree = b->zdytree = nullptr;
}

// PlotBase::fix_labels
TEST_F(PlotDomains, AxisLabelsFromCoordinatesAndCutPlanes) {
  BStringVector names;
  names.push_cstr("x");
  names.push_cstr("y");
  names.push_cstr("z");
  // a and b hold the x, y and z coefficients of the horizontal and vertical plot axes. A
  // coefficient of 1 prints the bare name, 0.5 and 0.5 give "0.5*x+0.5*y", -1 is written out as
  // "-1*x", and the 1e-6 in the last case is small enough to be dropped.
  struct Case {
    double a[3], b[3];
    const char* ax;
    const char* ay;
  } cases[] = {
      {{0, 1, 0}, {0, 0, 1}, "y", "z"},
      {{0.5, 0.5, 0}, {0, 0, 1}, "0.5*x+0.5*y", "z"},
      {{-1, 0, 0}, {0, 1, 1e-6}, "-1*x", "y"},
  };
  PlotBase* b = push();
  b->oncutplane = 1;
  for (const Case& c : cases) {
    for (int k = 0; k < 3; ++k) {
      // pmatrix is filled from index 1: a goes to elements 1 to 3 and b to 4 to 6.
      b->pmatrix[1 + k] = c.a[k];
      b->pmatrix[4 + k] = c.b[k];
    }
    b->fix_labels(3, names);
    EXPECT_STREQ(b->axlabel.c_str(), c.ax);
    EXPECT_STREQ(b->aylabel.c_str(), c.ay);
  }
  // In two dimensions the labels are the first two coordinate names. The cut-plane flag and the
  // matrix of the last case are still set, yet "-1*x" does not come back.
  b->fix_labels(2, names);
  EXPECT_STREQ(b->axlabel.c_str(), "x");
  EXPECT_STREQ(b->aylabel.c_str(), "y");
  b->fromto = 1;
  b->axlabel = BString("distance");
  b->fix_labels(2, names);
  EXPECT_STREQ(b->axlabel.c_str(), "distance") << "paths keep their labels";
}

// Plot::replicate: the class and kind of every kind, and the unknown kinds
TEST_F(PlotDomains, ReplicateKeepsClassAndKind) {
  for (int32_t kind : {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}) {
    SCOPED_TRACE(kind);
    std::unique_ptr<Plot> p(kind >= 13 && kind <= 19 ? static_cast<Plot*>(new DataExport(kind, nullptr))
                                                     : nullptr);
    if (!p) {
      // Built through the same constructors the replica uses.
      std::unique_ptr<Plot> seed(new ContourPlot(6, nullptr));
      // replicate chooses the class from the kind number and not from the C++ type of its source,
      // so relabelling a contour plot yields a plot of any other class.
      seed->kind = kind;
      p.reset(seed->replicate(1));
    }
    std::unique_ptr<Plot> copy(p->replicate(3));
    EXPECT_EQ(copy->kind, kind);
    EXPECT_EQ(copy->mode, 3);
    EXPECT_EQ(copy->source, p.get());
    // typeid reports the dynamic class when applied to a reference to a polymorphic object, so
    // this compares the classes actually built, not the common base.
    const Plot& made = *copy;
    const Plot& original = *p;
    EXPECT_EQ(typeid(made), typeid(original));
    if (kind == 4 || kind == 5) {
      EXPECT_NE(dynamic_cast<MeshPlot*>(copy.get()), nullptr);
    }
  }
  // One number below the valid kinds, the gap between 8 and 10, and one above the last kind.
  for (int32_t kind : {0, 9, 23}) {
    ContourPlot c(6, nullptr);
    c.kind = kind;
    try {
      delete c.replicate(2);
      ADD_FAILURE() << kind;
    } catch (const RTException& e) {
      EXPECT_EQ(e.category(), RTException::stop_exec);
      EXPECT_STREQ(e.message(), "Unknown plot kind in Plot::replicate");
    }
  }
}

// Plot::replicate: the settings copied, the ones left, independent trees
TEST_F(PlotDomains, ReplicateCopiesTheListedSettingsOnly) {
  auto source = std::make_unique<ContourPlot>(6, nullptr);
  PlotBase* domain = push();
  // The domain belongs to the list; the plot only points at it, and the copy must point at the
  // same one.
  source->plotbase = domain;
  source->painted = source->merge = source->export_ = source->dointegrate = 1;
  source->contours = 30;
  source->pngsize = 3000;
  source->pngpen = 2;
  source->logaxes = 4;
  source->plotindex = 5;
  source->listindex = 2;
  source->userfile = BString("u.txt");
  source->names.push_cstr("u");
  source->levels.push(0.5);
  source->rangemin = leaf(-1);
  source->rangemax = leaf(1);
  source->expressions.push(leaf(7));
  source->atpoints.push(leaf(8));
  source->atnames.push_cstr("(0,0)");
  source->exprnames.push_cstr("u");
  source->view->set_view(5, 30, 60);
  source->style->set_curve_kind(5);
  // Not copied:
  source->stages = source->labelcells = source->nolines = source->fieldlines1 = 1;
  source->fluxspacing = 4;
  source->fieldlines = 9;
  source->penwidth = 3;
  source->font = 2;
  source->framecount = 11;
  source->plotnumber = 12;
  source->exprlists.push();

  std::unique_ptr<Plot> copy(source->replicate(2));
  EXPECT_EQ(copy->painted, 1);
  EXPECT_EQ(copy->merge, 1);
  EXPECT_EQ(copy->export_, 1);
  EXPECT_EQ(copy->dointegrate, 1);
  EXPECT_EQ(copy->contours, 30);
  EXPECT_EQ(copy->pngsize, 3000);
  EXPECT_EQ(copy->pngpen, 2);
  EXPECT_EQ(copy->logaxes, 4);
  EXPECT_EQ(copy->plotindex, 5);
  EXPECT_EQ(copy->listindex, 2);
  EXPECT_EQ(copy->plotbase, domain);
  EXPECT_STREQ(copy->userfile.c_str(), "u.txt");
  EXPECT_STREQ(copy->names[1].c_str(), "u");
  EXPECT_EQ(copy->levels[1], 0.5);
  EXPECT_EQ(copy->view->tilt, source->view->tilt);
  EXPECT_EQ(copy->view->mode, source->view->mode);
  EXPECT_EQ(copy->style->curve_kind, 5);
  EXPECT_EQ(copy->expressions.size(), 1);
  EXPECT_EQ(copy->atpoints.size(), 1);
  EXPECT_EQ(copy->exprnames.length(), 1);

  EXPECT_EQ(copy->stages, 0);
  EXPECT_EQ(copy->labelcells, 0);
  EXPECT_EQ(copy->nolines, 0);
  EXPECT_EQ(copy->fieldlines1, 0);
  // A new plot starts with a spacing of 1, not 0, so this is the constructor's value and not the
  // source's 4.
  EXPECT_EQ(copy->fluxspacing, 1);
  EXPECT_EQ(copy->fieldlines, 0);
  EXPECT_EQ(copy->penwidth, 0);
  EXPECT_EQ(copy->font, 0);
  EXPECT_EQ(copy->framecount, 0);
  EXPECT_EQ(copy->plotnumber, 0);
  EXPECT_EQ(copy->exprlists.size(), 0);
  // The source has one name here: the points of atpoints are copied, but their names are not.
  EXPECT_EQ(copy->atnames.length(), 0);

  ASSERT_NE(copy->rangemin, nullptr);
  EXPECT_NE(copy->rangemin, source->rangemin);
  EXPECT_NE(copy->expressions[1], source->expressions[1]);
  source.reset();  // the copy's trees are its own (checked under ASan)
  EXPECT_EQ(copy->rangemin->val, -1);
  EXPECT_EQ(copy->expressions[1]->val, 7);
}

// Plot::Plot and Plot::Plot_init: the style and view from the problem
TEST_F(PlotDomains, StyleAndViewAtConstruction) {
  ContourPlot bare(6, nullptr);
  EXPECT_EQ(bare.view->mode, 1) << "the default view";
  EXPECT_EQ(bare.style->reverse, 1) << "thermal colours by default";
  EXPECT_EQ(bare.style->curve_kind, 3);

  // The handle is a pointer to a pointer: the problem is constructed with the address of slot, and
  // the plot below reads its settings through that same address.
  PDEData* slot = nullptr;
  PDEData pde(nullptr, &slot, "p", "/", 1, 0);
  // These must be set before the plot is built, since its style is filled in from the problem at
  // construction.
  pde.thermal_colors = 0;
  pde.font = 1;
  pde.font_style = 4;
  ContourPlot c(6, &slot);
  EXPECT_EQ(c.style->reverse, 0);
  EXPECT_EQ(c.style->font, 1);
  EXPECT_EQ(c.style->font_style, 4);
  EXPECT_EQ(c.style->title_size, 35);
}

namespace {

// A history with `curves` x `points` sample vectors, each holding `n`
// values c*100 + p + s/10.
HistoryPlot* history(int curves, int points, int n) {
  // Curve 2, point 3, sample 2 holds 203.2, so each value tells where it belongs. With n = 0 the
  // vectors exist but are empty, the state of a history before its samples are restored.
  auto* h = new HistoryPlot(10, nullptr);
  h->samples.Resize(curves, curves);
  for (int c = 1; c <= curves; ++c) {
    h->samples[c].Resize(points, points);
    for (int p = 1; p <= points; ++p)
      for (int s = 1; s <= n; ++s) h->samples[c][p].push(c * 100 + p + s / 10.0);
  }
  for (int s = 1; s <= n; ++s) h->abscissa.push(s);
  return h;
}

}  // namespace

// PlotList::save_histories, restore_histories
TEST_F(PlotDomains, HistoriesSurviveAStageRebuild) {
  HistoryStore store;
  NVector stagelist;
  {
    // The list is destroyed at the end of this block, so whatever is restored later can only have
    // come from the store.
    PlotList before;
    auto* contour = new ContourPlot(6, nullptr);
    contour->framecount = 4;
    before.push(contour);
    HistoryPlot* h = history(2, 3, 2);
    h->framecount = 6;
    before.push(h);
    stagelist.push(1);
    stagelist.push(2);
    before.save_histories(store, stagelist);
  }
  // One key for each sample vector: 2 curves of 3 points. The contour plot adds none and has only
  // its frame count saved.
  EXPECT_EQ(store.keys.size(), 6);
  // A key packs plot, curve and point as plot * 65536 + curve * 256 + point; plot 2, curve 1,
  // point 1 gives 131329.
  EXPECT_EQ(store.keys[1], (2 << 16) | (1 << 8) | 1);
  EXPECT_EQ(store.framecounts[1], 4);

  PlotList after;
  after.push(new ContourPlot(6, nullptr));
  // The rebuilt history must stand at the same number and have the same curves and points as the
  // saved one, because the keys address vectors by those numbers.
  after.push(history(2, 3, 0));
  after.restore_histories(store, stagelist);
  EXPECT_EQ(after.plot(1)->framecount, 4);
  auto* h = static_cast<HistoryPlot*>(after.plot(2));
  EXPECT_EQ(h->framecount, 6);
  ASSERT_EQ(h->samples[2][3].size(), 2);
  EXPECT_EQ(h->samples[2][3][2], 203.2);
  EXPECT_EQ(h->abscissa.size(), 2);

  PlotList wrong;
  wrong.push(new ContourPlot(6, nullptr));
  // The stored keys name plot 2 as a history, but a contour plot stands there, so the restore must
  // throw.
  wrong.push(new ContourPlot(6, nullptr));
  try {
    wrong.restore_histories(store, stagelist);
    ADD_FAILURE() << "restored into a plot that is not a history";
  } catch (const RTException& e) {
    EXPECT_NE(std::string(e.message()).find("Inconsistent History Restore"), std::string::npos)
        << e.message();
  }

  // Keys hold curve and point numbers in single bytes: more cannot be kept.
  PlotList big;
  // 256 is the first point number that does not fit in a byte: it would set the bit that stands
  // for curve 1 in the key.
  big.push(history(1, 256, 1));
  NVector one;
  one.push(1);
  HistoryStore overflow;
  EXPECT_THROW(big.save_histories(overflow, one), RTException);
}

// PlotList::resize, push growth
TEST_F(PlotDomains, PlotListGrowsBy32AndResizeKeepsThePlots) {
  PlotList plots;
  // 32 pushes fill the first block exactly, so the next push is the one that must grow the list.
  for (int i = 1; i <= 32; ++i) plots.push(new SummaryPlot(12, nullptr));
  EXPECT_EQ(plots.capacity, 32);
  Plot* p33 = new SummaryPlot(12, nullptr);
  EXPECT_EQ(plots.push(p33), 33);
  EXPECT_EQ(plots.capacity, 64);
  // Keeps 33 plots and makes room for 100. The slots past the count must read as null.
  plots.resize(33, 100);
  EXPECT_EQ(plots.capacity, 100);
  EXPECT_EQ(plots.plot(33), p33);
  EXPECT_EQ(plots.plot(34), nullptr);
}
