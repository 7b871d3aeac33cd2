// Kestrix8n -S on layered scripts where a region merged in a layer steps
// down beside an unmerged one, each in a fresh HOME and folder. The joints
// and edges the regions share take the merged height, so the step closes
// only around an unmerged region that merged regions surround; any other
// step is reported as a discontinuous surface before meshing, and the run
// ends there with exit 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "batch/tests/layered_mesh_checks.h"
#include "batch/tests/program_run_support.h"
#include "batch/tests/transfer_mesh_support.h"

namespace {

namespace fs = std::filesystem;
using program_run::contains;
using program_run::internal_error;
using program_run::read_file;
using program_run::write_file;

class LayeredStepRun : public program_run::ProgramRunTest {
 protected:
  LayeredStepRun() : ProgramRunTest("kestrix8n_layered_step") {}
};

const char kBox[] = "START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE";
const char kChip[] = "START(0.4,0.4) LINE TO (0.6,0.4) TO (0.6,0.6) TO (0.4,0.6) TO CLOSE";

// Surfaces at the given heights over the unit square, the layer named
// 'merged' merged in the regions marked true.
std::string script(const std::vector<const char*>& heights, int merged_layer,
                   const std::vector<std::pair<bool, std::string>>& regions) {
  std::string text =
      "TITLE 'step'\nCOORDINATES CARTESIAN3\nSELECT NGRID = 4\nVARIABLES u\n"
      "EQUATIONS div(grad(u)) = 0\nEXTRUSION\n";
  for (size_t k = 0; k < heights.size(); ++k) {
    text += "  SURFACE 's" + std::to_string(k + 1) + "' z = " + heights[k] + "\n";
    if (k + 1 < heights.size())
      text += static_cast<int>(k) + 1 == merged_layer ? "  LAYER 'merged'\n"
                                                      : "  LAYER 'l" + std::to_string(k + 1) + "'\n";
  }
  text += "BOUNDARIES\n  SURFACE 1 VALUE(u) = 0\n  SURFACE " + std::to_string(heights.size()) +
          " VALUE(u) = 1\n";
  for (size_t r = 0; r < regions.size(); ++r)
    text += "  REGION " + std::to_string(r + 1) + (regions[r].first ? " LAYER 'merged' MERGE " : " ") +
            regions[r].second + "\n";
  return text + "END\n";
}

// A merged region beside the outer boundary's unmerged neighbour, a
// merged island in an unmerged region, and two unmerged islands side by
// side: each used to stop in the surface mesher ("Frontal Mesh Not Closed")
// or at the pinch-out check.
TEST_F(LayeredStepRun, AStepThatCannotCloseStopsBeforeMeshing) {
  const struct {
    const char* name;
    std::string text;
    const char* message;
  } cases[] = {
      {"half",
       script({"0", "0.3", "1"}, 1,
              {{false, "START(0.5,0) LINE TO (1,0) TO (1,1) TO (0.5,1) TO CLOSE"},
               {true, "START(0,0) LINE TO (0.5,0) TO (0.5,1) TO (0,1) TO CLOSE"}}),
       "Surface 2 is discontinuous at (0.5,0.5) Z=0 <> 0.3, Err=0.3\n"},
      {"merged_island", script({"0", "0.3", "0.6", "1"}, 2, {{false, kBox}, {true, kChip}}),
       "Surface 3 is discontinuous at (0.5,0.4) Z=0.6 <> 0.3, Err=0.3\n"},
      {"island_pair",
       script({"0", "0.3", "1"}, 1,
              {{true, kBox},
               {false, "START(0.3,0.4) LINE TO (0.5,0.4) TO (0.5,0.6) TO (0.3,0.6) TO CLOSE"},
               {false, "START(0.5,0.4) LINE TO (0.7,0.4) TO (0.7,0.6) TO (0.5,0.6) TO CLOSE"}}),
       "Surface 2 is discontinuous at (0.4,0.4) Z=0 <> 0.3, Err=0.3\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(work_ / (std::string(c.name) + ".pde"), c.text);
    const program_run::Result r = run({"-S", std::string(c.name) + ".pde"});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(contains(r.output, std::string("***** ") + c.message)) << r.output;
    EXPECT_EQ(internal_error(r.output), "") << r.output;
    EXPECT_FALSE(contains(r.output, "Unlinked Joints")) << r.output;
    EXPECT_FALSE(contains(r.output, "--DONE--")) << r.output;
    EXPECT_FALSE(fs::exists(work_ / (std::string(c.name) + "_output") /
                            (std::string(c.name) + "_initialmesh.xfr")));
  }
}

// An unmerged region that merged ones surround on every edge (the chip
// of the layered board sample, here in a middle layer, and a ring around a
// merged island in a merged bottom layer) comes down to the merged height
// along its rim and meshes: every tetrahedron positive, every boundary
// side tagged, the volume the unit cube's.
TEST_F(LayeredStepRun, AStepSurroundedByMergedRegionsMeshes) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"chip", script({"0", "0.3", "0.6", "1"}, 2, {{true, kBox}, {false, kChip}})},
      {"ring", script({"0", "0.3", "1"}, 1,
                      {{true, kBox},
                       {false, "START(0.2,0.2) LINE TO (0.8,0.2) TO (0.8,0.8) TO (0.2,0.8) TO CLOSE"},
                       {true, kChip}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const program_run::Result r = run_to_end(c.name, c.text);
    EXPECT_FALSE(contains(r.output, "discontinuous")) << r.output;
    EXPECT_EQ(internal_error(r.output), "") << r.output;
    ASSERT_TRUE(layered_checks::sound_mesh(
                    output_file(c.name, std::string(c.name) + "_initialmesh.xfr"), 1)
                    .has_value());
  }
}

}  // namespace
