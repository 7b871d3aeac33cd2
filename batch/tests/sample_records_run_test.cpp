// Every shipped sample and every test script, through Kestrix8n in a fresh
// HOME and folder, one test per script so they run side by side. A script
// runs to its end, or stops at the named refusal its table entry gives;
// either way no internal error is reported, and every file it leaves in
// its output folder, the files it asks for among them, holds something.
// Its graphics file reads back whole (file header, then groups of a
// header, the records it announces and the end word, nothing after), and
// each group holds one record per plot the script asks for there, in the
// order of its plot list; a drawn page holds data. Then the stage count of
// the file header for stage counts beyond its 16-bit field.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "batch/tests/graphics_file_reader.h"
#include "batch/tests/program_run_support.h"

namespace {

namespace fs = std::filesystem;
using program_run::contains;
using program_run::internal_error;
using program_run::read_file;
using program_run::Result;

using graphics_file::GraphicsFile;
using graphics_file::Reader;
using graphics_file::Record;
using graphics_file::read_graphics_file;

using Groups = std::vector<std::vector<int>>;  // the record kinds of each group

Groups repeated(int times, const std::vector<int>& kinds) { return Groups(static_cast<size_t>(times), kinds); }

struct Sample {
  const char* name;
  // The scripts the sample runs (itself, or the members of a batch list),
  // with the record kinds of each group of their graphics files.
  std::vector<std::pair<const char*, Groups>> graphics;
  // The files it asks for in its output folder besides the graphics file.
  std::vector<const char*> files = {};
  // The refusal a script of this build ends at, with exit status 1; null
  // when it runs to its end.
  const char* stop = nullptr;
};

// Kinds: 0 eigenvalue page, 1 elevation, 3 grid, 5 3-D grid, 6 contour, 7 surface,
// 8 vector, 10 history, 11 summary, 12 modal summary.
const Sample kSamples[] = {
    {"minimize", {{"minimize", {{1}}}}},
    {"maximize", {{"maximize", {{1}}}}},
    // The monitor is not kept (no HARDMONITOR).
    {"materials", {{"materials", {{6, 1}}}}},
    // One group per stage: contour, stage history, summary.
    {"staged_load", {{"staged_load", repeated(3, {6, 10, 11})}}},
    {"periodic_channel", {{"periodic_channel", {{6, 6}}}}},
    {"plate_with_hole", {{"plate_with_hole", {{3, 6, 6, 8, 1, 1, 7, 6}}}}},
    // The page, then contour, surface and modal summary of each of the four
    // modes in mode order; the mode-free summary is the page itself.
    {"vibration_modes", {{"vibration_modes", {{0, 6, 7, 12, 6, 7, 12, 6, 7, 12, 6, 7, 12}}}},
     {"vibration_modes_eigen.txt", "vibration_modes_mode1_restart.xfr", "vibration_modes_mode4_restart.xfr"}},
    // The contour at t = 0, 60, 120, 240, 360, 480 and 600, then the final
    // pass: the elevation of TIME = 600 and the three histories.
    {"cooling_history", {{"cooling_history", [] {
                            Groups g = repeated(7, {6});
                            g.push_back({1, 10, 10, 10});
                            return g;
                          }()}}},
    {"design_calcs", {{"design_calcs", {{6, 6, 1}}}}},
    {"data_exports", {{"data_exports", {{6, 21, 22, 20, 6, 1, 6}}}},
     {"temp_grid.txt", "data_exports.p05", "data_exports.p06", "plate.cdf", "plate.plt", "data_exports.acu",
      "plate.vtk", "plate_linear.vtk", "plate.xfr"}},
    {"stretching_mesh", {{"stretching_mesh", {{3, 6}, {3, 6}}}}, {"stretching_mesh_1.vtk", "stretching_mesh_2.vtk"}},
    {"coolant_channel", {{"coolant_channel", {{6}}}}},
    {"iterated_flow", {{"iterated_flow", {{6, 8, 6}}}}},
    // The list's members, each with its own graphics file; the list itself
    // draws nothing.
    {"batch_list",
     {{"batch_list", {}}, {"materials", {{6, 1}}}, {"minimize", {{1}}}, {"maximize", {{1}}}}},
    {"flange_sector", {{"flange_sector", {{6, 6}}}}},
    {"layered_board", {{"layered_board", {{6, 6, 6, 6, 6, 1, 6}}}}},
};

// Samples not run here, and why.
const char* const kLeftOut[][2] = {
    {"moving_mesh", "about a minute of steps and regrids (several under the sanitizers)"},
};

// The scripts of the script tests, beside their table and transfer inputs.
const Sample kScripts[] = {
    {"axisymmetric", {{"axisymmetric", {{6, 1, 7}}}}},
    {"eigenvalue", {{"eigenvalue", {{0, 6, 7, 6, 7, 6, 7, 6, 7}}}}, {"eigenvalue_eigen.txt"}},
    {"line_1d", {{"line_1d", {{1, 11}}}}},
    {"plane_2d", {{"plane_2d", {{6, 8, 1}}}}},
    {"tables", {{"tables", {{6, 1}}}}},
    {"transfer", {{"transfer", {{6, 6}}}}},
    {"transient", {{"transient", repeated(20, {6, 10})}}},
    {"extrusion_3d", {{"extrusion_3d", {{6, 5, 6}}}}},
    // Their transfer input was written for another domain.
    {"restart", {{"restart", {}}}, {}, "Boundary descriptions must match exactly"},
    {"transfer_mesh", {{"transfer_mesh", {}}}, {}, "Boundary descriptions must match exactly"},
};

void PrintTo(const Sample& s, std::ostream* os) { *os << s.name; }

class SampleRecords : public program_run::ProgramRunTest, public testing::WithParamInterface<Sample> {
 protected:
  SampleRecords() : ProgramRunTest("kestrix8n_records") {}
  // Runs the sample from a copy of its folder and checks what it leaves.
  void check_run(const Sample& s, const fs::path& folder);
};

class ScriptRecords : public SampleRecords {};

}  // namespace

void SampleRecords::check_run(const Sample& s, const fs::path& folder) {
  // The whole folder: the scripts read their tables and transfer files
  // beside them.
  for (const auto& f : fs::directory_iterator(folder))
    if (f.is_regular_file()) fs::copy_file(f.path(), work_ / f.path().filename(), fs::copy_options::overwrite_existing);
  Result r = run({"-S", std::string(s.name) + ".pde"});
  EXPECT_EQ(internal_error(r.output), "");
  if (s.stop) {
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(contains(r.output, s.stop)) << r.output;
    EXPECT_FALSE(contains(r.output, "--DONE--")) << r.output;
  } else {
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "\n--DONE-- ")) << r.output;
  }
  for (const char* file : s.files) {
    const fs::path path = work_ / (std::string(s.name) + "_output") / file;
    EXPECT_TRUE(fs::exists(path)) << path;
  }
  for (const auto& [script, groups] : s.graphics) {
    SCOPED_TRACE(script);
    const fs::path out = work_ / (std::string(script) + "_output");
    const fs::path path = out / (std::string(script) + ".pg8");
    EXPECT_EQ(internal_error(read_file(out / (std::string(script) + "_debug.txt"))), "");
    for (const auto& f : fs::directory_iterator(out))
      if (f.path() != path) {
        EXPECT_GT(fs::file_size(f.path()), 0u) << f.path();
      }
    ASSERT_TRUE(fs::exists(path));
    const std::string bytes = read_file(path);
    if (groups.empty()) {
      // A script without plots (or stopped before its first) has no group.
      GraphicsFile file;
      if (!bytes.empty()) {
        EXPECT_NO_THROW(file = read_graphics_file(bytes));
      }
      EXPECT_TRUE(file.groups.empty());
      continue;
    }
    GraphicsFile file;
    try {
      file = read_graphics_file(bytes);
    } catch (const std::exception& e) {
      FAIL() << "the graphics file does not read back: " << e.what();
    }
    Groups kinds;
    for (size_t g = 0; g < file.groups.size(); ++g) {
      std::vector<int> k;
      std::set<int> numbers;
      for (const Record& rec : file.groups[g]) {
        k.push_back(rec.kind);
        EXPECT_TRUE(numbers.insert(rec.number).second) << "plot " << rec.number << " twice in a group";
        EXPECT_GE(rec.number, 1);
        EXPECT_LE(rec.number, file.plots) << rec.title;
        if (rec.mode > 0) {
          EXPECT_NE(rec.title.find(" #" + std::to_string(rec.mode)), std::string::npos) << rec.title;
        }
        // A page with its header holds data; only a history's first pass,
        // with one sample, has no curve yet.
        if (rec.ops[2] > 0 && !(rec.kind == 10 && g == 0)) {
          EXPECT_GT(rec.ops[0], 0) << "plot " << rec.number << " '" << rec.title << "' in group " << g + 1;
        }
      }
      kinds.push_back(k);
    }
    EXPECT_EQ(kinds, groups);
    // A time run's groups carry the times of their passes.
    if (file.time_dependent && !file.times.empty()) {
      for (size_t g = 1; g < file.times.size(); ++g) EXPECT_GE(file.times[g], file.times[g - 1]) << g;
      EXPECT_GT(file.times.back(), 0);
    }
  }
}

TEST_P(SampleRecords, OneRecordPerRequestedPlot) { check_run(GetParam(), KX_BATCH_SAMPLES); }

INSTANTIATE_TEST_SUITE_P(Shipped, SampleRecords, testing::ValuesIn(kSamples),
                         [](const testing::TestParamInfo<Sample>& info) { return std::string(info.param.name); });

TEST_P(ScriptRecords, OneRecordPerRequestedPlot) { check_run(GetParam(), KX_SCRIPT_DATA); }

INSTANTIATE_TEST_SUITE_P(TestScripts, ScriptRecords, testing::ValuesIn(kScripts),
                         [](const testing::TestParamInfo<Sample>& info) { return std::string(info.param.name); });

// Every shipped sample and every test script is either run above or left
// out with its reason, so a new one cannot be missed.
TEST(SampleRecordsList, EveryShippedSampleIsCovered) {
  std::set<std::string> named;
  for (const Sample& s : kSamples) named.insert(s.name);
  for (const auto& entry : kLeftOut) EXPECT_TRUE(named.insert(entry[0]).second) << entry[0];
  for (const auto& f : fs::directory_iterator(KX_BATCH_SAMPLES)) {
    if (f.path().extension() != ".pde") continue;
    EXPECT_EQ(named.count(f.path().stem().string()), 1u) << f.path().filename() << " is neither run nor left out";
  }
  std::set<std::string> scripts;
  for (const Sample& s : kScripts) scripts.insert(s.name);
  for (const auto& f : fs::directory_iterator(KX_SCRIPT_DATA)) {
    if (f.path().extension() != ".pde") continue;
    EXPECT_EQ(scripts.count(f.path().stem().string()), 1u) << f.path().filename() << " is not run";
  }
}

namespace {

class StageCount : public program_run::ProgramRunTest {
 protected:
  StageCount() : ProgramRunTest("kestrix8n_stages") {}

  GraphicsFile graphics(const std::string& script) {
    GraphicsFile file;
    const std::string bytes = read_file(work_ / (script + "_output") / (script + ".pg8"));
    try {
      file = read_graphics_file(bytes);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the graphics file does not read back: " << e.what();
    }
    return file;
  }
};

}  // namespace

// An optimising run counts 268435455 stages, more than the header's 16-bit
// field holds: the header holds its largest value, so the file reads as
// staged, and the final group carries the pass it was drawn in.
TEST_F(StageCount, OptimisingRunHoldsTheLargestCount) {
  fs::copy_file(fs::path(KX_BATCH_SAMPLES) / "minimize.pde", work_ / "minimize.pde");
  Result r = run({"-S", "minimize.pde"});
  ASSERT_EQ(r.status, 0) << r.output;
  const GraphicsFile file = graphics("minimize");
  EXPECT_EQ(file.stages, 65535);
  ASSERT_FALSE(file.group_stages.empty());
  EXPECT_GT(file.group_stages.back(), 1) << "the final plots come after several passes";
}

// STAGES = 65536 is also held at 65535, not wrapped to 0 (an unstaged
// file). The run is ended once its first stage's group is in the file.
TEST_F(StageCount, CountBeyondTheFieldIsNotWrapped) {
  program_run::write_file(work_ / "many.pde",
                          "TITLE 'many stages'\n"
                          "COORDINATES CARTESIAN1\n"
                          "SELECT\n  STAGES = 65536\n  AUTOSTAGE ON\n"
                          "VARIABLES\n  u\n"
                          "EQUATIONS\n  u: dxx(u) + stage = 0\n"
                          "BOUNDARIES\n  REGION 1\n"
                          "    START(0) POINT VALUE(u) = 0\n"
                          "    LINE TO (1) POINT VALUE(u) = 0\n"
                          "PLOTS\n  ELEVATION(u) FROM (0) TO (1) AS 'stage profile'\n"
                          "END\n");
  const fs::path pg8 = work_ / "many_output" / "many.pg8";
  Result r = run({"-S", "many.pde"}, "", pg8, "stage profile");
  ASSERT_EQ(r.status, -2) << r.output;
  const std::string bytes = read_file(pg8);
  Reader in(bytes);
  in.text();
  in.text();
  for (int i = 0; i < 3; ++i) in.get<uint16_t>();
  EXPECT_EQ(in.get<uint16_t>(), 65535);
}
