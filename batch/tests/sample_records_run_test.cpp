// Every shipped sample that runs to its end, through Kestrix8n in a fresh
// HOME and folder: its graphics file reads back whole (file header, then
// groups of a header, the records it announces and the end word, nothing
// after), and each group holds one record per plot the script asks for
// there, in the order of its plot list. One test per sample, so they run
// side by side. Then the stage count of the file header for stage counts
// beyond its 16-bit field.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "batch/tests/program_run_support.h"

namespace {

namespace fs = std::filesystem;
using program_run::contains;
using program_run::read_file;
using program_run::Result;

// A reader over the little-endian words of a graphics file.
class Reader {
 public:
  explicit Reader(const std::string& bytes) : b_(bytes) {}
  bool at_end() const { return at_ == b_.size(); }
  template <class T>
  T get() {
    if (at_ + sizeof(T) > b_.size()) throw std::runtime_error("past the end at byte " + std::to_string(at_));
    T v;
    std::memcpy(&v, b_.data() + at_, sizeof(T));
    at_ += sizeof(T);
    return v;
  }
  std::string text() {
    const uint16_t n = get<uint16_t>();
    if (at_ + n > b_.size()) throw std::runtime_error("a text past the end");
    std::string s = b_.substr(at_, n);
    at_ += n;
    return s;
  }

 private:
  const std::string& b_;
  size_t at_ = 0;
};

struct Record {
  int number = 0, mode = 0, kind = 0;
  std::string title;
};

struct GraphicsFile {
  int plots = 0;  // the file header's plot count
  bool time_dependent = false;
  int stages = 0;  // the file header's stage count
  std::vector<std::vector<Record>> groups;
  std::vector<double> times;  // of each group
  std::vector<int> group_stages;
};

// One display list: its start word and id, operations up to the 0 word.
void skip_list(Reader& in, uint32_t id) {
  if (in.get<uint32_t>() != 0x0001002Au) throw std::runtime_error("no list start");
  if (in.get<uint32_t>() != id) throw std::runtime_error("list id is not " + std::to_string(id));
  for (;;) {
    const uint32_t d = in.get<uint32_t>();
    if (d == 0) return;
    uint32_t n = d >> 16;
    if (n == 0xFFFF) n = in.get<uint32_t>();
    for (uint32_t k = 0; k < n; ++k) in.get<uint32_t>();
  }
}

GraphicsFile read_graphics_file(const std::string& bytes) {
  GraphicsFile file;
  Reader in(bytes);
  in.text();  // program
  in.text();  // script and time stamp
  file.plots = in.get<uint16_t>();
  in.get<uint16_t>();  // modes
  file.time_dependent = in.get<uint16_t>() != 0;
  file.stages = in.get<uint16_t>();
  in.get<uint16_t>();  // 0
  while (!in.at_end()) {
    in.get<int32_t>();  // nodes
    in.get<int32_t>();  // cells
    in.get<double>();   // RMS error
    file.times.push_back(in.get<double>());
    in.get<int32_t>();  // cycle
    in.get<int32_t>();  // elapsed
    file.group_stages.push_back(in.get<uint16_t>());
    in.get<uint16_t>();  // grid
    const int n = in.get<uint16_t>();
    if (in.get<uint16_t>() != 0) throw std::runtime_error("extra words in a group header");
    std::vector<Record> group;
    for (int i = 0; i < n; ++i) {
      Record r;
      r.number = in.get<uint16_t>();
      in.get<uint16_t>();  // index
      r.mode = in.get<uint16_t>();
      in.get<uint16_t>();  // frame
      r.title = in.text();
      const int words = in.get<uint16_t>();
      if (words != 0 && words != 1) throw std::runtime_error("a record with " + std::to_string(words) + " words");
      if (words == 1) r.kind = in.get<uint16_t>();
      for (uint32_t k = 0; k < 4; ++k) skip_list(in, 4u * static_cast<uint32_t>(r.number) + k);
      group.push_back(r);
    }
    if (in.get<uint16_t>() != 0) throw std::runtime_error("no end word after the announced records");
    file.groups.push_back(std::move(group));
  }
  return file;
}

using Groups = std::vector<std::vector<int>>;  // the record kinds of each group

Groups repeated(int times, const std::vector<int>& kinds) { return Groups(static_cast<size_t>(times), kinds); }

struct Sample {
  const char* name;
  // The scripts the sample runs (itself, or the members of a batch list),
  // with the record kinds of each group of their graphics files.
  std::vector<std::pair<const char*, Groups>> graphics;
};

// Kinds: 0 eigenvalue page, 1 elevation, 3 grid, 6 contour, 7 surface,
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
    {"vibration_modes", {{"vibration_modes", {{0, 6, 7, 12, 6, 7, 12, 6, 7, 12, 6, 7, 12}}}}},
    // The contour at t = 0, 60, 120, 240, 360, 480 and 600, then the final
    // pass: the elevation of TIME = 600 and the three histories.
    {"cooling_history", {{"cooling_history", [] {
                            Groups g = repeated(7, {6});
                            g.push_back({1, 10, 10, 10});
                            return g;
                          }()}}},
    {"design_calcs", {{"design_calcs", {{6, 6, 1}}}}},
    {"data_exports", {{"data_exports", {{6, 21, 22, 20, 6, 1, 6}}}}},
    {"stretching_mesh", {{"stretching_mesh", {{3, 6}, {3, 6}}}}},
    {"coolant_channel", {{"coolant_channel", {{6}}}}},
    {"iterated_flow", {{"iterated_flow", {{6, 8, 6}}}}},
    // The list's members, each with its own graphics file; the list itself
    // draws nothing.
    {"batch_list",
     {{"batch_list", {}}, {"materials", {{6, 1}}}, {"minimize", {{1}}}, {"maximize", {{1}}}}},
};

// Samples that do not run to their end in this build yet, and why.
const char* const kLeftOut[][2] = {
    {"moving_mesh", "about a minute of steps and regrids (several under the sanitizers)"},
    {"flange_sector", "3-D mesh generation is not available yet"},
    {"layered_board", "3-D mesh generation is not available yet"},
};

class SampleRecords : public program_run::ProgramRunTest, public testing::WithParamInterface<Sample> {
 protected:
  SampleRecords() : ProgramRunTest("kestrix8n_records") {}
};

}  // namespace

TEST_P(SampleRecords, OneRecordPerRequestedPlot) {
  const Sample& s = GetParam();
  for (const auto& [script, groups] : s.graphics)
    fs::copy_file(fs::path(KX_BATCH_SAMPLES) / (std::string(script) + ".pde"), work_ / (std::string(script) + ".pde"),
                  fs::copy_options::overwrite_existing);
  Result r = run({"-S", std::string(s.name) + ".pde"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(contains(r.output, "\n--DONE-- ")) << r.output;
  for (const auto& [script, groups] : s.graphics) {
    SCOPED_TRACE(script);
    const fs::path path = work_ / (std::string(script) + "_output") / (std::string(script) + ".pg8");
    ASSERT_TRUE(fs::exists(path));
    const std::string bytes = read_file(path);
    if (groups.empty()) {
      EXPECT_EQ(bytes.size(), 0u) << "a script without plots";
      continue;
    }
    GraphicsFile file;
    try {
      file = read_graphics_file(bytes);
    } catch (const std::exception& e) {
      FAIL() << "the graphics file does not read back: " << e.what();
    }
    Groups kinds;
    for (const auto& group : file.groups) {
      std::vector<int> k;
      std::set<int> numbers;
      for (const Record& rec : group) {
        k.push_back(rec.kind);
        EXPECT_TRUE(numbers.insert(rec.number).second) << "plot " << rec.number << " twice in a group";
        EXPECT_GE(rec.number, 1);
        EXPECT_LE(rec.number, file.plots) << rec.title;
        if (rec.mode > 0) {
          EXPECT_NE(rec.title.find(" #" + std::to_string(rec.mode)), std::string::npos) << rec.title;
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

INSTANTIATE_TEST_SUITE_P(Shipped, SampleRecords, testing::ValuesIn(kSamples),
                         [](const testing::TestParamInfo<Sample>& info) { return std::string(info.param.name); });

// Every shipped sample is either run above or left out with its reason, so
// a new sample cannot be missed.
TEST(SampleRecordsList, EveryShippedSampleIsCovered) {
  std::set<std::string> named;
  for (const Sample& s : kSamples) named.insert(s.name);
  for (const auto& entry : kLeftOut) EXPECT_TRUE(named.insert(entry[0]).second) << entry[0];
  for (const auto& f : fs::directory_iterator(KX_BATCH_SAMPLES)) {
    if (f.path().extension() != ".pde") continue;
    EXPECT_EQ(named.count(f.path().stem().string()), 1u) << f.path().filename() << " is neither run nor left out";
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
