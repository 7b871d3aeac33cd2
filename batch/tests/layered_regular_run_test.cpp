// Kestrix8n -S on layered boxes meshed with REGULAR_MESH, each in a fresh
// HOME and folder. The surfaces are laid on one x-y grid; region boundaries
// along x or y lie on its lines wherever they are, so inner regions, voids
// and pinched layers mesh: the mesh read back must be sound and a linear
// field held on the outside must come back exactly. A boundary off the
// grid's directions, or a surface with two heights at one point, is
// refused at its place in the script.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "batch/tests/layered_mesh_checks.h"
#include "batch/tests/program_run_support.h"
#include "batch/tests/transfer_mesh_support.h"

namespace {

using program_run::contains;
using program_run::internal_error;
using program_run::table_rows;

class LayeredRegularRun : public program_run::ProgramRunTest {
 protected:
  LayeredRegularRun() : ProgramRunTest("kestrix8n_layered_regular") {}
};

const char kExact[] = "x + 2*y + 3*z";

// Surfaces at the given heights over the unit square (region 1), the
// field held at its exact value on the outside; `regions` holds the inner
// regions. A void's floor and roof lie on inner surfaces: with a void,
// every surface holds the field.
std::string script(const std::vector<const char*>& heights, const std::string& regions,
                   const std::string& outer = "LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE") {
  const bool hole = regions.find("VOID") != std::string::npos;
  std::string text =
      "TITLE 'regular'\nCOORDINATES CARTESIAN3\nSELECT NGRID = 4 REGULAR_MESH\nVARIABLES u\n"
      "EQUATIONS div(grad(u)) = 0\nEXTRUSION\n";
  for (size_t k = 0; k < heights.size(); ++k) {
    if (k > 0) text += "  LAYER 'l" + std::to_string(k) + "'\n";
    text += "  SURFACE 's" + std::to_string(k + 1) + "' z = " + heights[k] + "\n";
  }
  const std::string held = std::string(" VALUE(u) = ") + kExact;
  text += "BOUNDARIES\n";
  for (size_t k = 1; k <= heights.size(); ++k)
    if (hole || k == 1 || k == heights.size()) text += "  SURFACE " + std::to_string(k) + held + "\n";
  text += "  REGION 1 START(0,0)" + held + " " + outer + "\n" + regions;
  return text + "PLOTS\n  TABLE(u) POINTS = (6,6,6) FILE = 'u.tbl' FORMAT \"#x #y #z #1\"\nEND\n";
}

// The square [a, b] x [a, b] as region `head`; a void's walls hold the
// field too, or it would not be linear.
std::string square(const std::string& head, double a, double b) {
  const std::string lo = std::to_string(a), hi = std::to_string(b);
  const bool hole = head.find("VOID") != std::string::npos;
  return "  REGION " + head + " START(" + lo + "," + lo + ")" +
         (hole ? std::string(" VALUE(u) = ") + kExact : std::string()) + " LINE TO (" + hi + "," +
         lo + ") TO (" + hi + "," + hi + ") TO (" + lo + "," + hi + ") TO CLOSE\n";
}

// A chip off the grid's lines used to leave its edges out of the surface
// meshes ("Incomplete Bounding Mesh"); a chip with a bump of its own, one
// on the lines, one through three layers; a layer pinched out everywhere
// and one pinched over the region left of x = 0.5; voids in the bottom,
// middle and top layers (the grid used to fill the surface under a void,
// and the front stopped on that shell); FEATURE walls that end inside the
// region (the front could not close around their columns).
TEST_F(LayeredRegularRun, RegionsAroundInnerRegionsMeshAndSolve) {
  const std::string pinch_right =
      "  REGION 2 START(0.5,0) LINE TO (1,0) TO (1,1) TO (0.5,1) TO CLOSE\n";
  // A bump on the top over the chip alone: the chip's height differs from
  // the board's inside it but not along its edges. The grid samples it at
  // (0.5, 0.5) only, whose hat over six triangles of 0.02 holds a third.
  std::string bump = script({"0", "1 + b*(x - 0.3)*(0.7 - x)*(y - 0.3)*(0.7 - y)"},
                            square("2 b = 1", 0.3, 0.7));
  bump.replace(bump.find("EQUATIONS"), 0, "DEFINITIONS\n  b = 0\n");
  // Export points in the void [0.3, 0.7]^2 x [z0, z1], its floor and roof
  // included, where there is no field.
  auto in_void = [](double z0, double z1) {
    return std::function<bool(const std::vector<double>&)>([=](const std::vector<double>& p) {
      auto within = [](double v, double a, double b) { return v > a + 1e-9 && v < b - 1e-9; };
      return within(p[0], 0.3, 0.7) && within(p[1], 0.3, 0.7) && within(p[2], z0 - 2e-9, z1 + 2e-9);
    });
  };
  const struct {
    const char* name;
    std::string text;
    size_t regions;
    double volume = 1;
    std::function<bool(const std::vector<double>&)> outside = nullptr;
  } cases[] = {
      {"one_region", script({"0", "1"}, ""), 1},
      {"two_layers", script({"0", "0.4", "1"}, ""), 2},
      {"chip", script({"0", "1"}, square("2", 0.3, 0.7)), 2},
      {"chip_bump", bump, 2, 1 + 0.0016 * 0.12 / 3},
      {"chip_on_lines", script({"0", "1"}, square("2", 0.25, 0.5)), 2},
      {"chip_three_layers", script({"0", "0.3", "0.6", "1"}, square("2", 0.3, 0.7)), 6},
      // As the sample board without its merged plane: a chip through the
      // layers, a void connector in the bottom one, a sloped top.
      {"board", script({"0", "0.3", "0.6", "1 + 0.1*x + 0.2*y"},
                       square("2", 0.4, 0.6) + square("3 LAYER 'l1' VOID", 0.05, 0.15)),
       8, 1.15 - 0.3 * 0.01,
       // Above the top; the connector holds no export point.
       [](const std::vector<double>& p) { return p[2] > 1 + 0.1 * p[0] + 0.2 * p[1] + 1e-9; }},
      // Walls that end inside the region: straight, bent, and from the
      // outside in.
      {"feature", script({"0", "1"}, "  FEATURE START(0.3,0.5) LINE TO (0.7,0.5)\n"), 1},
      {"bent_feature",
       script({"0", "1"}, "  FEATURE START(0.3,0.3) LINE TO (0.5,0.3) TO (0.5,0.6)\n"), 1},
      {"feature_from_outside", script({"0", "1"}, "  FEATURE START(0,0.5) LINE TO (0.5,0.5)\n"),
       1},
      {"pinched_layer", script({"0", "0.5", "0.5", "1"}, ""), 2},
      {"pinched", script({"0", "0.5", "0.5 + 0.4*max(0, x - 0.5)", "1"}, pinch_right), 5},
      {"void_middle", script({"0", "0.3", "0.6", "1"}, square("2 LAYER 'l2' VOID", 0.3, 0.7)), 5,
       1 - 0.3 * 0.16, in_void(0.3, 0.6)},
      {"void_bottom", script({"0", "0.5", "1"}, square("2 LAYER 'l1' VOID", 0.3, 0.7)), 3,
       1 - 0.5 * 0.16, in_void(0, 0.5)},
      {"void_top", script({"0", "0.5", "1"}, square("2 LAYER 'l2' VOID", 0.3, 0.7)), 3,
       1 - 0.5 * 0.16, in_void(0.5, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = layered_checks::sound_mesh(meshed_run(c.name, c.text), c.volume, c.regions);
    if (!read) continue;

    const auto rows = table_rows(output_file(c.name, "u.tbl"), 4);
    EXPECT_EQ(rows.size(), 216u);
    for (const auto& p : rows) {
      if (c.outside && c.outside(p)) continue;
      EXPECT_NEAR(p[3], p[0] + 2 * p[1] + 3 * p[2], 1e-9)
          << "at (" << p[0] << ", " << p[1] << ", " << p[2] << ")";
    }
  }
}

// A boundary the grid's lines cannot follow stops the run at that
// boundary, a turned domain at its turn, and a surface with two heights at
// one point at that surface, before any meshing, in place of a failure of
// the mesher.
TEST_F(LayeredRegularRun, WhatOneGridCannotHoldIsRefused) {
  const char kOffGrid[] =
      "REGULAR_MESH cannot mesh this boundary: it must be a straight line along x or y.";
  std::string merged = script({"0", "0.3", "0.6", "1"}, square("2", 0.3, 0.7));
  merged.replace(merged.find("REGION 1 START"), 14, "REGION 1 LAYER 'l2' MERGE START");
  const struct {
    const char* name;
    std::string text;
    const char* place;
    const char* message;
  } cases[] = {
      {"slanted_chip",
       script({"0", "1"}, "  REGION 2 START(0.3,0.3) LINE TO (0.7,0.3) TO (0.5,0.7) TO CLOSE\n"),
       "Line 14 Col ", kOffGrid},
      {"round_chip",
       script({"0", "1"}, "  REGION 2 START(0.5,0.2) ARC(CENTER=0.5,0.5) ANGLE=360\n"),
       "Line 14 Col ", kOffGrid},
      {"cylinder", script({"0", "1"}, "", "ARC(CENTER=0.5,0.5) ANGLE=360"), "Line 13 Col ",
       kOffGrid},
      // Under a layer merged beside a chip, surface 3 lies at 0.3 over the
      // board and at 0.6 over the chip: the chip's corner has both.
      // A turned domain's side walls are not columns along z.
      {"rotation",
       "TITLE 'ring'\nCOORDINATES YCYLINDER3\nSELECT NGRID = 6 REGULAR_MESH\nVARIABLES u\n"
       "EQUATIONS div(grad(u)) + 1 = 0\nROTATION phi = 0, 180, 360\nBOUNDARIES\n"
       "  REGION 1 START(0.5,0) VALUE(u) = 0 LINE TO (1,0) TO (1,0.5) TO (0.5,0.5) TO CLOSE\nEND\n",
       "Line 6 Col ", "REGULAR_MESH cannot mesh a ROTATION: its side walls are not vertical."},
      {"merged_beside_chip", merged, "Line 11 Col ",
       "Surface 3 has two heights at (0.3, 0.3), 0.6 and 0.3\nREGULAR_MESH cannot lay it on one grid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    program_run::write_file(work_ / (std::string(c.name) + ".pde"), c.text);
    const program_run::Result r = run({"-S", std::string(c.name) + ".pde"});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(internal_error(r.output), "") << r.output;
    // "***** Line L Col C: " and the message.
    const size_t at = r.output.find(std::string("***** ") + c.place);
    ASSERT_NE(at, std::string::npos) << r.output;
    const size_t colon = r.output.find(": ", at);
    EXPECT_EQ(r.output.compare(colon + 2, std::strlen(c.message), c.message), 0) << r.output;
    EXPECT_FALSE(contains(r.output, "--DONE--")) << r.output;
  }
}

}  // namespace
