// Kestrix8n -S: surface integrals over the side walls of a named boundary
// path in a layered domain, for a path around the whole domain and paths
// of regions that exist only in the upper or only in the lower layer.
// Each surface numbers its own copy of a path, so the walls are matched by
// the path's base number; a wall above the first surface's numbering used
// to be missed ("No Evaluation Faces Found").
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "batch/tests/program_run_support.h"

namespace {

using program_run::contains;
using program_run::internal_error;
using program_run::read_file;

// The value of a REPORT line "name= value" of the summary export.
double reported(const std::string& page, const std::string& name) {
  const size_t at = page.find(" " + name + "=");
  if (at == std::string::npos) return std::nan("");
  return std::strtod(page.c_str() + at + name.size() + 2, nullptr);
}

class LayeredWallPathRun : public program_run::ProgramRunTest {
 protected:
  LayeredWallPathRun() : ProgramRunTest("kestrix8n_wall_path") {}
};

// u = z holds everywhere (held at the bottom and the top, natural on the
// sides), so the integral of u over a wall tells its layer apart.
TEST_F(LayeredWallPathRun, WallsOfAPathInEachLayerCoverTheirArea) {
  const std::string text =
      "TITLE 'walls'\nCOORDINATES CARTESIAN3\nSELECT NGRID = 5\nVARIABLES u\n"
      "EQUATIONS div(grad(u)) = 0\nEXTRUSION\n"
      "  SURFACE 'bottom' z = 0\n  LAYER 'low'\n  SURFACE 'mid' z = 0.5\n  LAYER 'high'\n"
      "  SURFACE 'top' z = 1\n"
      "BOUNDARIES\n  SURFACE 'bottom' VALUE(u) = 0\n  SURFACE 'top' VALUE(u) = 1\n"
      "  REGION 'box' START 'outer' (0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
      "  LIMITED REGION 'post' LAYER 'high' START 'postwall' (0.4,0.4) LINE TO (0.6,0.4) TO "
      "(0.6,0.6) TO (0.4,0.6) TO CLOSE\n"
      "  LIMITED REGION 'foot' LAYER 'low' START 'footwall' (0.1,0.1) LINE TO (0.3,0.1) TO "
      "(0.3,0.3) TO (0.1,0.3) TO CLOSE\n"
      "PLOTS\n  SUMMARY EXPORT FILE 'page.txt'\n"
      "    REPORT(SINTEGRAL(1, 'outer')) REPORT(SINTEGRAL(u, 'outer', 'high'))\n"
      "    REPORT(SINTEGRAL(1, 'postwall')) REPORT(SINTEGRAL(u, 'postwall'))\n"
      "    REPORT(SINTEGRAL(u, 'postwall', 'high'))\n"
      "    REPORT(SINTEGRAL(1, 'footwall')) REPORT(SINTEGRAL(u, 'footwall', 'low'))\n"
      "END\n";
  const program_run::Result r = run_to_end("walls", text);
  EXPECT_EQ(internal_error(r.output), "") << r.output;
  EXPECT_FALSE(contains(r.output, "No Evaluation")) << r.output;
  const std::string page = read_file(work_ / "walls_output" / "page.txt");
  // Perimeter times the layer's integral of 1 or of z.
  const struct {
    const char* name;
    double exact;
  } cases[] = {
      {"SINTEGRAL(1, 'outer')", 4.0},
      {"SINTEGRAL(u, 'outer', 'high')", 4 * 0.375},
      {"SINTEGRAL(1, 'postwall')", 0.8 * 0.5},
      {"SINTEGRAL(u, 'postwall')", 0.8 * 0.375},
      {"SINTEGRAL(u, 'postwall', 'high')", 0.8 * 0.375},
      {"SINTEGRAL(1, 'footwall')", 0.8 * 0.5},
      {"SINTEGRAL(u, 'footwall', 'low')", 0.8 * 0.125},
  };
  for (const auto& c : cases) EXPECT_NEAR(reported(page, c.name), c.exact, 1e-6) << c.name << "\n" << page;
}

}  // namespace
