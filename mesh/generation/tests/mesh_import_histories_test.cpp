// The histories of an imported mesh: the HISTORIES block as the transfer
// writer leaves it, read by the transfer reader, restored into a new run's
// HISTORY plots (MeshImport::import_histories, match_history): a plot whose
// curves, points and range values match takes its samples, a VERSUS plot
// its axis values too, and a plot without a match is padded to the imported
// times.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "control/pde_data.h"
#include "datafiles/data_export.h"
#include "datafiles/table_token.h"
#include "datafiles/transfer.h"
#include "equations/tests/evaluator_fixture.h"
#include "mesh/generation/mesh_import.h"
#include "plots/plot_kinds.h"

namespace {

std::vector<double> values(const DVector& v) {
  std::vector<double> out;
  for (int32_t i = 1; i <= v.size(); ++i) out.push_back(v[i]);
  return out;
}

class ImportHistories : public EvaluatorFixture {
 protected:
  void SetUp() override {
    EvaluatorFixture::SetUp();
    register_plot_records();
    slot_ = problem_.get();
  }

  // A history of curves (one text each) over points (AT texts), with
  // series of zero length: one per curve and point (one per curve
  // without points).
  HistoryPlot* history(const std::vector<const char*>& curves,
                       const std::vector<const char*>& points) {
    auto* h = new HistoryPlot(10, &slot_);
    h->sampling = 'T';
    for (const char* c : curves) h->exprnames.push_cstr(c);
    for (const char* p : points) h->atnames.push_cstr(p);
    const int32_t n = static_cast<int32_t>(curves.size());
    const int32_t groups = points.empty() ? 1 : static_cast<int32_t>(points.size());
    h->samples.Resize(n, n);
    for (int32_t c = 1; c <= n; ++c) h->samples[c].Resize(groups, groups);
    problem_->history_list.push(static_cast<uint16_t>(problem_->plots.push(h)));
    return h;
  }

  // The problem's HISTORIES block as the writer writes it, read back.
  void write_and_read(Transfer& t) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    DataExport::transfer_histories(*problem_, f);
    std::string text(static_cast<size_t>(std::ftell(f)), '\0');
    std::rewind(f);
    ASSERT_EQ(std::fread(text.data(), 1, text.size(), f), text.size());
    std::fclose(f);
    t.file_name.assign_cstr("histories.xfr");
    t.token = new TableToken;
    t.token->text()->read_string(text.c_str());
    const int32_t count = t.get_numbered_name();
    t.read_histories(count);
  }

  PDEData* slot_ = nullptr;
};

}  // namespace

TEST_F(ImportHistories, MatchingPlotsTakeTheirSamples) {
  // The first run: a two-point history, a VERSUS history, and one more.
  for (double t : {0.0, 0.25, 0.75}) problem_->history_times.push(t);
  HistoryPlot* at = history({"u", "dx(u)"}, {"(0,0)", "(1,1)"});
  at->window = 0.5;
  at->nsamples = 3;
  for (int c = 1; c <= 2; ++c)
    for (int p = 1; p <= 2; ++p)
      for (int s = 1; s <= 3; ++s) at->samples[c][p].push(100.0 * c + 10.0 * p + s);
  HistoryPlot* vs = history({"w"}, {});
  vs->versus = 1;
  vs->axistitle.assign_cstr("q");
  vs->nsamples = 3;
  for (int s = 1; s <= 3; ++s) {
    vs->abscissa.push(s * 2.0);
    vs->samples[1][1].push(-s);
  }
  Transfer t(nullptr);
  write_and_read(t);
  t.time = 0.75;

  // The continued run: its own plots, in another order, one of them new.
  problem_->plots.release();
  problem_->history_list.resize(0, 0);
  problem_->history_times.resize(0, 0);
  HistoryPlot* fresh = history({"v"}, {"(0,0)"});
  HistoryPlot* vs2 = history({"w"}, {});
  vs2->versus = 1;
  HistoryPlot* at2 = history({"u", "dx(u)"}, {"(0,0)", "(1,1)"});
  at2->window = 0.5;
  HistoryPlot* other = history({"u", "dx(u)"}, {"(0,0)", "(1,1)"});
  other->window = 0.25;  // a range value that differs: no match

  MeshImport::import_histories(*problem_, t);
  EXPECT_EQ(values(problem_->history_times), (std::vector<double>{0.0, 0.25, 0.75}));
  EXPECT_EQ(at2->nsamples, 3);
  EXPECT_EQ(values(at2->samples[2][1]), (std::vector<double>{211, 212, 213}));
  EXPECT_EQ(values(at2->samples[1][2]), (std::vector<double>{121, 122, 123}));
  EXPECT_EQ(values(vs2->abscissa), (std::vector<double>{2, 4, 6}));
  EXPECT_EQ(values(vs2->samples[1][1]), (std::vector<double>{-1, -2, -3}));
  for (HistoryPlot* h : {fresh, other}) {
    EXPECT_EQ(h->rangestart, 0.75);
    EXPECT_EQ(h->nsamples, 0);
    for (int32_t c = 1; c <= h->samples.size(); ++c)
      for (int32_t g = 1; g <= h->samples[c].size(); ++g)
        EXPECT_EQ(values(h->samples[c][g]), (std::vector<double>{0, 0, 0}));
  }
}

// A VERSUS plot takes no history that carries no axis values.
TEST_F(ImportHistories, VersusNeedsAxisValues) {
  problem_->history_times.push(0.0);
  HistoryPlot* plain = history({"w"}, {});
  plain->samples[1][1].push(5);
  Transfer t(nullptr);
  write_and_read(t);
  problem_->plots.release();
  problem_->history_list.resize(0, 0);
  HistoryPlot* vs = history({"w"}, {});
  vs->versus = 1;
  EXPECT_FALSE(MeshImport::match_history(*vs, t));
  vs->versus = 0;
  EXPECT_TRUE(MeshImport::match_history(*vs, t));
  EXPECT_EQ(values(vs->samples[1][1]), (std::vector<double>{5}));
}
