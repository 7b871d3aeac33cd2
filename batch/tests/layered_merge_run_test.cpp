// Kestrix8n -S on layered scripts with merged layers, each in a fresh HOME
// and folder: a merged bottom layer and a region merged where the surface
// below has no mesh of it are meshed, the initial-mesh file is read back,
// and the linear field held on the boundary is solved to rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>

#include "batch/tests/layered_mesh_checks.h"
#include "batch/tests/program_run_support.h"
#include "batch/tests/transfer_mesh_support.h"

namespace {

using program_run::internal_error;
using program_run::read_file;
using program_run::table_rows;

class LayeredMergeRun : public program_run::ProgramRunTest {
 protected:
  LayeredMergeRun() : ProgramRunTest("kestrix8n_layered_merge") {}
};

const char kExact[] = "x + 2*y + 3*z";

std::string script(const std::string& extrusion, const std::string& held,
                   const std::string& plan) {
  return std::string("TITLE 'merged'\nCOORDINATES CARTESIAN3\nSELECT NGRID = 4\nVARIABLES u\n") +
         "EQUATIONS div(grad(u)) = 0\nEXTRUSION\n" + extrusion + "BOUNDARIES\n" + held + plan +
         "PLOTS\n  TABLE(u) POINTS = (5,5,5) FILE = 'u.tbl' FORMAT \"#x #y #z #1\"\nEND\n";
}

std::string surfaces_held(std::initializer_list<int> surfaces) {
  std::string text;
  for (int s : surfaces) text += "  SURFACE " + std::to_string(s) + " VALUE(u) = " + kExact + "\n";
  return text;
}

// Both merged layers lie on a surface that has no mesh there: surface 1
// bounds no material under a merged first layer, and under a region
// merged beside an unmerged one. The merged surface over them is meshed on
// its own (it used to copy the empty mesh below and stop with "Boundary
// Mismatch"). The material's bottom there is the merged surface's face,
// so that is where the field is held. The unmerged half's surface 2
// meets the merged half's height at x = 0.5, so the domain is the unit
// cube in both cases.
TEST_F(LayeredMergeRun, MergedLayersOverAnUnmeshedSurface) {
  const std::string edge = std::string(" VALUE(u) = ") + kExact + " LINE TO ";
  const struct {
    const char* name;
    std::string text;
    size_t regions;
  } cases[] = {
      {"merged_bottom",
       script("  SURFACE 'bottom' z = 0\n  LAYER 'low'\n  SURFACE 'mid' z = 0.3\n  LAYER 'high'\n"
              "  SURFACE 'top' z = 1\n",
              surfaces_held({2, 3}),
              "  REGION 1 LAYER 'low' MERGE START(0,0)" + edge + "(1,0) TO (1,1) TO (0,1) TO CLOSE\n"),
       1},
      {"merged_half",
       script("  SURFACE 'bottom' z = 0\n  LAYER 'low'\n  SURFACE 'mid' z = 0.8*(x - 0.5)\n"
              "  LAYER 'high'\n  SURFACE 'top' z = 1\n",
              surfaces_held({1, 2, 3}),
              "  REGION 1 START(0.5,0)" + edge + "(1,0) TO (1,1) TO (0.5,1) TO CLOSE\n" +
                  "  REGION 2 LAYER 'low' MERGE START(0,0)" + edge +
                  "(0.5,0) TO (0.5,1) TO (0,1) TO CLOSE\n"),
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const program_run::Result r = run_to_end(c.name, c.text);
    EXPECT_EQ(internal_error(r.output), "") << r.output;
    EXPECT_NE(output_file(c.name, std::string(c.name) + "_log.txt").find("Mesh Generation Complete"),
              std::string::npos);
    const auto read = layered_checks::sound_mesh(
        output_file(c.name, std::string(c.name) + "_initialmesh.xfr"), 1, c.regions);
    ASSERT_TRUE(read.has_value());
    const transfer_mesh::TransferMesh& m = read->mesh;
    double lowest = 1;
    for (size_t n = 1; n < m.pos.size(); ++n) lowest = std::min(lowest, m.pos[n].z);
    EXPECT_NEAR(lowest, 0, 1e-12);

    const auto rows = table_rows(output_file(c.name, "u.tbl"), 4);
    ASSERT_EQ(rows.size(), 125u);
    for (const auto& p : rows)
      EXPECT_NEAR(p[3], p[0] + 2 * p[1] + 3 * p[2], 1e-9)
          << "at (" << p[0] << ", " << p[1] << ", " << p[2] << ")";
  }
}

}  // namespace
