// The export record: the settings it copies from the problem on top of the
// plot defaults, the writer and stream it owns (freed with the record, also
// through a plot list), and its do_plot seam.
#include "datafiles/data_export.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/rt_exception.h"
#include "control/pde_data.h"
#include "plots/plot_list.h"
#include "plots/tests/plot_records_fixture.h"
#include "plots/tests/recorded_services.h"

namespace {

class DataExportRecords : public PlotRecords {
 protected:
  void TearDown() override {
    data_export_hooks() = DataExportHooks();
    PlotRecords::TearDown();
  }
};

}  // namespace

// DataExport::DataExport without and with a problem
TEST_F(DataExportRecords, StartsFromThePlotDefaultsWithItsOwnVersion) {
  DataExport bare(16, nullptr);
  EXPECT_EQ(bare.kind, 16);
  EXPECT_EQ(bare.fluxspacing, 1);
  EXPECT_EQ(bare.minmax, 1);
  EXPECT_EQ(bare.transferversion, 8);
  EXPECT_NE(bare.drawing, nullptr);

  PDEData* slot = nullptr;
  PDEData pde(nullptr, &slot, "p", "/", 1, 0);
  pde.printmerge = 1;
  pde.spcutoff = 1e-6;
  data_export_hooks().debug_flag = [](ProblemHandle h) -> int32_t { return *h ? 4 : 0; };
  DataExport e(0, &slot);
  EXPECT_EQ(e.kind, 0);
  EXPECT_EQ(e.merge, 1);
  EXPECT_EQ(e.transferversion, 8);
  EXPECT_EQ(e.cutoff, 1e-6);
  EXPECT_EQ(e.debug, 1);
  EXPECT_EQ(e.cdf, nullptr);
  EXPECT_EQ(e.stream, nullptr);
}

// DataExport::~DataExport through PlotList::release: parts and the writer
TEST_F(DataExportRecords, ListReleaseFreesTheWriterAndClosesTheStream) {
  {
    PlotList list;
    auto* e = new DataExport(13, nullptr);
    e->cdf = new CDF;
    e->stream = std::tmpfile();
    ASSERT_NE(e->stream, nullptr);
    EXPECT_EQ(list.push(e), 1);
  }
  EXPECT_EQ(parts.freed, 1) << "the writer";
}

// DataExport::do_plot: set-up and writer by kind, the restart counter
TEST_F(DataExportRecords, DoPlotDispatchesByKind) {
  static std::vector<int32_t> calls;
  calls.clear();
  DataExport missing(15, nullptr);
  try {
    missing.do_plot(true, nullptr, nullptr);
    FAIL() << "an export with nothing to write it must not pass silently";
  } catch (const RTException& x) {
    EXPECT_EQ(x.category(), RTException::stop_exec);
    EXPECT_STREQ(x.message(), "Export kind 15: exporting is not available in this build");
  }
  data_export_hooks().plot_setup = [](Plot& p, bool count, Evaluator*, Evaluator*) {
    calls.push_back(-(p.kind * 10 + (count ? 1 : 0)));
  };
  for (int k = 13; k <= 19; ++k)
    data_export_hooks().writers[k] = [](DataExport& x, Evaluator*) { calls.push_back(x.kind); };
  struct Case {
    int32_t kind;
    std::vector<int32_t> expected;
    int32_t framecount;
  } cases[] = {
      {13, {-131, 13}, 0}, {14, {-141, 14}, 0}, {15, {-151, 15}, 0}, {16, {-161, 16}, 0},
      {17, {-171, 17}, 0}, {18, {-181, 18}, 0}, {19, {19}, 1}, {0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    calls.clear();
    DataExport e(c.kind, nullptr);
    Plot& base = e;
    base.do_plot(true, nullptr, nullptr);
    EXPECT_EQ(calls, c.expected);
    EXPECT_EQ(e.framecount, c.framecount);
  }
}

// DataExport::close_cdf_exports: kind-13 sources of the export list only
TEST_F(DataExportRecords, CloseCdfExportsClosesSourcesOnly) {
  static std::vector<CDF*> closed;
  closed.clear();
  data_export_hooks().close_cdf = [](CDF& c) {
    closed.push_back(&c);
    return true;
  };
  PDEData* slot = nullptr;
  PDEData pde(nullptr, &slot, "p", "/", 1, 0);
  auto* source = new DataExport(13, &slot);
  source->cdf = new CDF;
  auto* replica = new DataExport(13, &slot);
  replica->cdf = new CDF;
  replica->source = source;
  auto* table = new DataExport(15, &slot);
  auto* unlisted = new DataExport(13, &slot);
  unlisted->cdf = new CDF;
  pde.export_list.push(pde.plots.push(source));
  pde.export_list.push(pde.plots.push(replica));
  pde.export_list.push(pde.plots.push(table));
  pde.plots.push(unlisted);
  DataExport::close_cdf_exports(pde);
  EXPECT_EQ(closed, (std::vector<CDF*>{source->cdf}));

  // A file that could not be completed at its close is reported by name.
  RecordedServices services;
  data_export_hooks().close_cdf = [](CDF&) { return false; };
  source->exportname.assign_cstr("late.cdf");
  DataExport::close_cdf_exports(pde);
  EXPECT_EQ(services.lines, (std::vector<std::string>{"askok 2 Export FILE late.cdf cannot be "
                                                      "written: the file could not be completed"}));
}
