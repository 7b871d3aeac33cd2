// Kestrix8n through the shipped staged sample with a stage history, in a
// fresh HOME and folder: the run ends normally and every stage's group of
// the graphics file holds the history record, drawn once it has two
// samples. Then a staged time run's histories across its stages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "batch/tests/program_run_support.h"

namespace {

using program_run::contains;
using program_run::read_file;
using program_run::Result;

std::string ushort_bytes(int v) { return std::string{static_cast<char>(v & 255), static_cast<char>(v >> 8)}; }

// The head of a plot record: number, index, mode 0, frame, the title as a
// counted string, 1, the kind.
std::string record_head(int number, int frame, const std::string& title, int kind) {
  return ushort_bytes(number) + ushort_bytes(number) + ushort_bytes(0) + ushort_bytes(frame) +
         ushort_bytes(static_cast<int>(title.size())) + title + ushort_bytes(1) + ushort_bytes(kind);
}

int ushort_at(const std::string& s, size_t at) {
  return static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8);
}

class HistoryRun : public program_run::ProgramRunTest {
 protected:
  HistoryRun() : ProgramRunTest("kestrix8n_history") {}
};

}  // namespace

TEST_F(HistoryRun, StagedSampleCollectsItsStageHistory) {
  const std::filesystem::path sample = std::filesystem::path(KX_BATCH_SAMPLES) / "staged_load.pde";
  std::filesystem::copy_file(sample, work_ / "staged_load.pde");
  Result r = run({"-S", "staged_load.pde"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(contains(r.output, "\n--DONE-- ")) << r.output;
  const std::string pg8 = read_file(work_ / "staged_load_output" / "staged_load.pg8");
  // One group per stage: the contour, the history and the summary; the
  // group header (ten values, 40 bytes) names the stage and the records.
  size_t previous = 0;
  for (int stage = 1; stage <= 3; ++stage) {
    SCOPED_TRACE(stage);
    const size_t contour = pg8.find(record_head(1, stage, "deflection", 6), previous);
    ASSERT_NE(contour, std::string::npos);
    ASSERT_GE(contour, 40u);
    EXPECT_EQ(ushort_at(pg8, contour - 8), stage);
    EXPECT_EQ(ushort_at(pg8, contour - 4), 3);
    const size_t history = pg8.find(record_head(2, stage, "tip deflection", 10), contour);
    ASSERT_NE(history, std::string::npos);
    const size_t summary = pg8.find(record_head(3, stage, "Stage results", 11), history);
    ASSERT_NE(summary, std::string::npos);
    // The first stage has one sample: nothing drawn yet; later stages show
    // their curve under the kind's legend.
    const bool drawn = pg8.substr(history, summary - history).find("HISTORY") != std::string::npos;
    EXPECT_EQ(drawn, stage > 1);
    previous = summary;
  }
}

namespace {

// The records (kind, title) of each group of a graphics file.
std::vector<std::vector<std::pair<int, std::string>>> group_titles(const std::string& b) {
  size_t at = 0;
  auto need = [&](size_t n) {
    if (at + n > b.size()) throw std::runtime_error("past the end");
  };
  auto u16 = [&] {
    need(2);
    const int v = ushort_at(b, at);
    at += 2;
    return v;
  };
  auto u32 = [&] {
    need(4);
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    at += 4;
    return v;
  };
  auto text = [&] {
    const int n = u16();
    need(static_cast<size_t>(n));
    std::string s = b.substr(at, static_cast<size_t>(n));
    at += static_cast<size_t>(n);
    return s;
  };
  text();
  text();
  for (int i = 0; i < 5; ++i) u16();
  std::vector<std::vector<std::pair<int, std::string>>> groups;
  while (at < b.size()) {
    at += 4 + 4 + 8 + 8 + 4 + 4 + 2 + 2;  // nodes .. grid
    const int n = u16();
    u16();
    std::vector<std::pair<int, std::string>> group;
    for (int i = 0; i < n; ++i) {
      for (int k = 0; k < 4; ++k) u16();
      const std::string title = text();
      const int kind = u16() == 1 ? u16() : 0;
      for (int list = 0; list < 4; ++list) {
        u32();
        u32();
        for (uint32_t d = u32(); d != 0; d = u32()) {
          uint32_t words = d >> 16;
          if (words == 0xFFFF) words = u32();
          need(4 * static_cast<size_t>(words));
          at += 4 * static_cast<size_t>(words);
        }
      }
      group.emplace_back(kind, title);
    }
    if (u16() != 0) throw std::runtime_error("no end word");
    groups.push_back(group);
  }
  return groups;
}

}  // namespace

// A staged time run: each stage's final pass shows the stage history
// only (the time history belongs to the plot times), and the time history
// keeps its times across the stages, so the restart file's history times
// run 0 .. 0.1 twice, one per sample.
TEST_F(HistoryRun, StagedTimeRunKeepsItsHistoryTimes) {
  program_run::write_file(work_ / "st.pde",
                          "TITLE 'st'\nCOORDINATES CARTESIAN1\nSELECT\n  STAGES = 2\n  AUTOSTAGE ON\n"
                          "VARIABLES\n  u\nDEFINITIONS\n  k = STAGED(1, 2)\n"
                          "INITIAL VALUES\n  u = sin(pi*x)\nEQUATIONS\n  u: dt(u) = k*dxx(u)\n"
                          "BOUNDARIES\n  REGION 1\n    START(0) POINT VALUE(u) = 0\n"
                          "    LINE TO (1) POINT VALUE(u) = 0\nTIME 0 TO 0.1\nPLOTS\n"
                          "  FOR t = 0.05 BY 0.05 TO 0.1\n    ELEVATION(u) FROM (0) TO (1)\n"
                          "HISTORIES\n  HISTORY(u) AT (0.5) AS 'mid'\n"
                          "  STAGE_HISTORY(integral(u)) AS 'total'\nEND\n");
  Result r = run({"-S", "st.pde"});
  ASSERT_EQ(r.status, 0) << r.output;
  const auto groups = group_titles(read_file(work_ / "st_output" / "st.pg8"));
  using Group = std::vector<std::pair<int, std::string>>;
  const Group at_plot_time = {{1, "u"}, {10, "mid"}, {10, "total"}};
  const Group stage_end = {{10, "total"}};
  EXPECT_EQ(groups, (std::vector<Group>{at_plot_time, at_plot_time, stage_end, at_plot_time,
                                        at_plot_time, stage_end}));

  const std::string xfr = read_file(work_ / "st_output" / "st_restart.xfr");
  const size_t block = xfr.find(" HISTORIES ");
  ASSERT_NE(block, std::string::npos) << xfr;
  std::istringstream in(xfr.substr(block + 11));
  int times = 0;
  ASSERT_TRUE(in >> times);
  std::vector<double> t(static_cast<size_t>(times));
  for (double& v : t) ASSERT_TRUE(in >> v);
  std::vector<size_t> starts, ends;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == 0) starts.push_back(i);
    if (std::fabs(t[i] - 0.1) < 1e-9) ends.push_back(i);
  }
  ASSERT_EQ(starts.size(), 2u) << xfr.substr(block, 2000);
  ASSERT_EQ(ends.size(), 2u) << xfr.substr(block, 2000);
  EXPECT_EQ(starts[0], 0u);
  EXPECT_EQ(starts[1], ends[0] + 1);
  EXPECT_EQ(ends[1], t.size() - 1);
  // The time history has one value per time.
  const size_t mid = xfr.find("\n'u'\n", block);
  ASSERT_NE(mid, std::string::npos);
  std::istringstream samples(xfr.substr(mid + 5));
  double first = 0;
  ASSERT_TRUE(samples >> first);
  EXPECT_NEAR(first, 1.0, 1e-6) << "stage 1 starts at sin(pi/2)";
}
