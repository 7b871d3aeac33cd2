// Kestrix8n -S on layered 3-D scripts, each run in a fresh HOME and
// folder: the grid stage builds the 3-D domain and meshes it (the domain
// printed to the debug file with PRINT(DOMAIN) after the mesh); a report of
// the build stops the run with its text.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "batch/tests/program_run_support.h"

namespace {

using program_run::contains;
using program_run::read_file;
using program_run::Result;
using program_run::write_file;

const char kMeshed[] = "\n3D MESH GENERATION TIME ";

std::string flat_box(const std::string& top) {
  return "TITLE 'box'\nSELECT PRINT(DOMAIN)\nCOORDINATES CARTESIAN3\nVARIABLES u\n"
         "EQUATIONS div(grad(u)) + 1 = 0\nEXTRUSION z = 0, " +
         top +
         "\nBOUNDARIES\n  REGION 1 START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO "
         "CLOSE\nEND\n";
}

// The sample with the domain print switched on.
std::string printed_sample(const std::string& name) {
  const std::string text = read_file(std::string(KX_BATCH_SAMPLES) + "/" + name + ".pde");
  return std::regex_replace(text, std::regex("\nCOORDINATES"), "\nSELECT PRINT(DOMAIN)\nCOORDINATES",
                            std::regex_constants::format_first_only);
}

class LayeredDomainRun : public program_run::ProgramRunTest {
 protected:
  LayeredDomainRun() : ProgramRunTest("kestrix8n_layered") {}

  Result run_script(const std::string& name, const std::string& text) {
    write_file(work_ / (name + ".pde"), text);
    return run({"-S", name + ".pde"});
  }
  std::string debug_of(const std::string& name) {
    return read_file(work_ / (name + "_output") / (name + "_debug.txt"));
  }
};

// The flat box and the two layered samples (a board with a void, a merged
// copper plane and a domed cover; a flange turned about its axis with a
// periodic sector) build their domains without a report and run to the
// end; the printed domain is the one built, printed after the mesh.
TEST_F(LayeredDomainRun, DomainsOfTheBoxAndTheSamples) {
  struct Case {
    const char* name;
    std::string script;
    const char* counts;
  } cases[] = {
      {"box", flat_box("1"),
       "3D DOMAIN has     1 Regions,     6 Loops,     6 Faces,    12 Edges,     8 Joints, 0 "
       "Periodics"},
      {"layered_board", printed_sample("layered_board"),
       "3D DOMAIN has     9 Regions,    36 Loops,    36 Faces,    60 Edges,    36 Joints, 0 "
       "Periodics"},
      {"flange_sector", printed_sample("flange_sector"),
       "3D DOMAIN has     2 Regions,    11 Loops,    11 Faces,    20 Edges,    12 Joints, 1 "
       "Periodics, ZPeriodic Axial"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = run_script(c.name, c.script);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "\n--DONE-- ")) << r.output;
    EXPECT_FALSE(contains(r.output, "Surfaces ")) << r.output;
    EXPECT_FALSE(contains(r.output, "discontinuous")) << r.output;
    const std::string debug =
        std::regex_replace(debug_of(c.name), std::regex("@0x[0-9a-f]+ "), "");
    const size_t at = debug.find("FINAL  3D DOMAIN");
    ASSERT_NE(at, std::string::npos) << debug;
    EXPECT_TRUE(contains(debug, c.counts)) << debug.substr(at, 200);
    const size_t meshed = debug.find(kMeshed);
    ASSERT_NE(meshed, std::string::npos) << debug.substr(at, 200);
    EXPECT_LT(at, meshed) << "printed before the generation time";
  }
  // Without the switch nothing is printed.
  std::string plain = flat_box("1");
  plain = std::regex_replace(plain, std::regex("SELECT PRINT\\(DOMAIN\\)\n"), "");
  const Result r = run_script("plain", plain);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(contains(debug_of("plain"), "3D DOMAIN"));
}

// Crossing surfaces: the report's text ends the silent run.
TEST_F(LayeredDomainRun, CrossingSurfacesAreReported) {
  const Result r = run_script("crossed", flat_box("x - 0.5"));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_TRUE(contains(r.output, "Surfaces 1 and 2 are crossed at (0.03125,0)\nYou should split "
                                 "this region into merged and unmerged subregions"))
      << r.output;
  EXPECT_FALSE(contains(debug_of("crossed"), kMeshed)) << "no mesh after the report";
}

// DEBUG(DOMAIN) in a two-layer box: without -S the run asks after each
// region's volume mesh and after each layer, never about a surface or
// layer domain or a bounding shell; with -S every such pause is passed over
// and the run meshes and solves to its end.
TEST_F(LayeredDomainRun, DomainPausesOfTheLayers) {
  std::string text = flat_box("0.5, 1");
  text.replace(text.find("SELECT PRINT(DOMAIN)"), 20, "SELECT DEBUG(DOMAIN)");
  write_file(work_ / "dbg.pde", text);
  const Result asked = run({"dbg.pde"}, "y\ny\ny\ny\ny\ny\ny\ny\n");
  EXPECT_EQ(asked.status, 0) << asked.output;
  EXPECT_EQ(program_run::count_of(asked.output, "Continue(y/n)?"), 4) << asked.output;
  for (const char* caption :
       {"dbg: Layer 1  \nRegion 1:", "dbg: Layer 1  :", "dbg: Layer 2  \nRegion 1:", "dbg: Layer 2  :"})
    EXPECT_TRUE(contains(asked.output, caption)) << caption << "\n" << asked.output;
  EXPECT_FALSE(contains(asked.output, "Domain:")) << asked.output;
  EXPECT_FALSE(contains(asked.output, "Bounding Shell")) << asked.output;
  EXPECT_TRUE(contains(asked.output, "\n--DONE-- ")) << asked.output;

  const Result silent = run({"-S", "dbg.pde"});
  EXPECT_EQ(silent.status, 0) << silent.output;
  EXPECT_TRUE(contains(silent.output, "\n--DONE-- ")) << silent.output;
}

}  // namespace
