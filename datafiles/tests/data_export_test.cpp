// The export record: the settings it copies from the problem on top of the
// plot defaults, the writer and stream it owns (freed with the record, also
// through a plot list), and its do_plot seam.
#include "datafiles/data_export.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "base/rt_exception.h"
#include "control/pde_data.h"
#include "plots/plot_list.h"
#include "plots/tests/plot_records_fixture.h"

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
  EXPECT_EQ(parts.made, 3);
  EXPECT_EQ(parts.freed, 4) << "three parts and the writer";
}

// DataExport::do_plot
TEST_F(DataExportRecords, DoPlotGoesThroughTheRegisteredHook) {
  static std::vector<int32_t> calls;
  calls.clear();
  DataExport e(15, nullptr);
  try {
    e.do_plot(true, nullptr, nullptr);
    FAIL() << "an export with nothing to write it must not pass silently";
  } catch (const RTException& x) {
    EXPECT_EQ(x.category(), RTException::stop_exec);
    EXPECT_STREQ(x.message(), "Export kind 15: exporting is not available in this build");
  }
  data_export_hooks().do_plot = [](DataExport& x, bool count, Evaluator*, Evaluator*) {
    calls.push_back(100 + x.kind * (count ? 1 : -1));
  };
  Plot& base = e;
  base.do_plot(true, nullptr, nullptr);
  EXPECT_EQ(calls, (std::vector<int32_t>{115}));
}
