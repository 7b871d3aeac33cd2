// Kestrix8n through the shipped staged sample with a stage history, in a
// fresh HOME and folder: the run ends normally and every stage's group of
// the graphics file holds the history record, drawn once it has two
// samples.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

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
