// Kestrix8n runs, each in a fresh HOME and folder, whose answers used to be
// wrong while the run reported success: a point value at a joint with
// periodic images, VAL at a staged point, cell merging, a damaged initial
// mesh, and coarse spacing on boundaries. Results are read back from TABLE
// and SUMMARY exports and the run log.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "batch/tests/program_run_support.h"

namespace fs = std::filesystem;

namespace {

using program_run::contains;
using program_run::read_file;
using program_run::Result;
using program_run::table_rows;
using program_run::write_file;

// The number after "name=" in text, from the at-th hit on (0 = the first).
double value_after(const std::string& text, const std::string& name, int at = 0) {
  size_t p = text.find(name + "=");
  for (int i = 0; i < at && p != std::string::npos; ++i) p = text.find(name + "=", p + 1);
  if (p == std::string::npos) return NAN;
  return std::strtod(text.c_str() + p + name.size() + 1, nullptr);
}

class ValueMeshRun : public program_run::ProgramRunTest {
 protected:
  ValueMeshRun() : ProgramRunTest("kestrix8n_valmesh") {}

  // Runs the script silently; expects it to end well.
  Result run_script(const std::string& name, const std::string& text) { return run_to_end(name, text); }
  fs::path output(const std::string& name) const { return work_ / (name + "_output"); }
  std::string log_of(const std::string& name) const {
    return read_file(output(name) / (name + "_log.txt"));
  }
};

// A unit square with a point value of 1 at the corner (0,0), periodic in x
// (and in y when both); the exact solution is 1 + the source's own shape.
std::string periodic_square(bool both, bool at_corner) {
  const std::string shape = both ? "sin(2*pi*x)*sin(2*pi*y)" : "sin(2*pi*x)";
  const std::string k2 = both ? "8*pi^2" : "4*pi^2";
  std::string s =
      "TITLE 'periodic point value'\nCOORDINATES CARTESIAN2\nVARIABLES u\n"
      "DEFINITIONS exact = 1 + " + shape + "\n"
      "EQUATIONS u: div(grad(u)) + " + k2 + "*" + shape + " = 0\n"
      "BOUNDARIES\n  REGION 1\n";
  s += at_corner ? "    START(0,0) POINT VALUE(u) = 1\n    NATURAL(u) = 0 LINE TO (1,0)\n"
                 : "    START(0,0)\n    NATURAL(u) = 0 LINE TO (0.5,0) POINT VALUE(u) = 1"
                   " LINE TO (1,0)\n";
  s += "    PERIODIC(x-1, y) LINE TO (1,1)\n";
  s += both ? "    PERIODIC(x, y-1) LINE TO (0,1)\n    LINE TO CLOSE\n"
            : "    NATURAL(u) = 0 LINE TO (0,1) TO CLOSE\n";
  s += "PLOTS\n  TABLE(u, exact) POINTS=(5,5) FILE='u.tbl' FORMAT \"#x #y #1 #2\"\n"
       "  SUMMARY EXPORT FILE 'page.txt' REPORT(sqrt(INTEGRAL((u - exact)^2))) AS 'l2'\nEND\n";
  return s;
}

}  // namespace

// A point value at a joint that has periodic images holds the images too:
// the solution is not shifted, on a square periodic in x, one periodic in
// both directions (the value reaches all four corners), and, as a
// control, with the value at a plain joint of a periodic side.
TEST_F(ValueMeshRun, PointValueAtPeriodicJointHoldsItsImages) {
  const struct {
    const char* name;
    bool both, corner;
  } cases[] = {{"single", false, true}, {"double", true, true}, {"plain", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_script(c.name, periodic_square(c.both, c.corner));
    const auto rows = table_rows(read_file(output(c.name) / "u.tbl"), 4);
    ASSERT_EQ(rows.size(), 25u);
    for (const auto& p : rows)
      EXPECT_NEAR(p[2], p[3], 2e-3) << "at (" << p[0] << ", " << p[1] << ")";
    const double l2 = value_after(read_file(output(c.name) / "page.txt"), "l2");
    EXPECT_LT(l2, 1e-3);
  }
}

// VAL at a point whose coordinate is staged reads the point of the
// current stage, as EVAL does.
TEST_F(ValueMeshRun, ValAtStagedPointFollowsTheStage) {
  run_script("staged",
             "TITLE 'staged point'\nSELECT STAGES = 3\nCOORDINATES CARTESIAN2\nVARIABLES u\n"
             "DEFINITIONS x0 = STAGED(0, 0.25, 1)\n"
             "EQUATIONS u: div(grad(u)) = 0\n"
             "BOUNDARIES\n  REGION 1\n"
             "    START(0,0) NATURAL(u) = 0 LINE TO (1,0)\n    VALUE(u) = 1 LINE TO (1,1)\n"
             "    NATURAL(u) = 0 LINE TO (0,1)\n    VALUE(u) = 0 LINE TO CLOSE\n"
             "PLOTS\n  SUMMARY EXPORT FILE 'page.txt'\n"
             "    REPORT(VAL(u, x0, 0.5)) AS 'val' REPORT(EVAL(u, x0, 0.5)) AS 'eval'\nEND\n");
  const double expected[] = {0, 0.25, 1};
  for (int stage = 1; stage <= 3; ++stage) {
    SCOPED_TRACE(stage);
    const std::string page =
        read_file(output("staged") / ("page_" + std::to_string(stage) + ".txt"));
    EXPECT_NEAR(value_after(page, "val"), expected[stage - 1], 1e-5) << page;
    EXPECT_NEAR(value_after(page, "eval"), expected[stage - 1], 1e-5) << page;
  }
}

namespace {

// The cell counts of the "Cells=" entries of a log, in order.
std::vector<int> cell_counts(const std::string& log) {
  std::vector<int> n;
  for (size_t at = log.find("Cells="); at != std::string::npos; at = log.find("Cells=", at + 1))
    n.push_back(std::atoi(log.c_str() + at + 6));
  return n;
}

// A 1-D steady narrow peak that moves from x = 0.3 in stage 1 to 0.7 in
// stage 2, with u given exactly at both ends.
std::string moving_peak(const char* merge) {
  return std::string("TITLE 'moving peak'\nSELECT STAGES = 2 CELLMERGE = ") + merge +
         " NGRID = 4 ERRLIM = 1e-3 ORDER = 1\nCOORDINATES CARTESIAN1\nVARIABLES u\n"
         "DEFINITIONS c = STAGED(0.3, 0.7)\n  exact = exp(-(x - c)^2/0.002)\n"
         "EQUATIONS u: dxx(u) = dxx(exact)\n"
         "BOUNDARIES\n  REGION 1\n"
         "    START(0) POINT VALUE(u) = exact LINE TO (1) POINT VALUE(u) = exact\nEND\n";
}

// A 1-D peak diffusing from a narrow start; the mesh refined for the start
// is no longer needed at the end.
std::string diffusing_peak(const char* merge) {
  return std::string("TITLE 'diffusing peak'\nSELECT CELLMERGE = ") + merge +
         " NGRID = 10 ERRLIM = 1e-3 ORDER = 2\nCOORDINATES CARTESIAN1\n"
         "VARIABLES u(threshold = 0.01)\n"
         "DEFINITIONS t0 = 0.0005\n"
         "  exact = sqrt(t0/(t + t0))*exp(-(x - 0.5)^2/(4*(t + t0)))\n"
         "INITIAL VALUES u = exact\nEQUATIONS u: dt(u) = dxx(u)\n"
         "BOUNDARIES\n  REGION 1\n"
         "    START(0) POINT VALUE(u) = exact LINE TO (1) POINT VALUE(u) = exact\n"
         "TIME 0 TO 0.2\nEND\n";
}

}  // namespace

// CELLMERGE coarsens a mesh where the error allows. The moving peak's
// second stage first gives back the cells of stage 1's peak, then refines
// at the new one, and ends on far fewer cells than without merging (which
// keeps both refinements), within the error limit. The diffusing peak ends
// on a much coarser mesh than without merging.
TEST_F(ValueMeshRun, CellMergeCoarsensWhereTheErrorAllows) {
  run_script("merged", moving_peak("ON"));
  run_script("kept", moving_peak("OFF"));
  const std::string merged = log_of("merged"), kept = log_of("kept");
  const size_t at = merged.find("END STAGE 1"), at_kept = kept.find("END STAGE 1");
  ASSERT_NE(at, std::string::npos) << merged;
  ASSERT_NE(at_kept, std::string::npos) << kept;
  const std::vector<int> second = cell_counts(merged.substr(at));
  const std::vector<int> unmerged = cell_counts(kept.substr(at_kept));
  ASSERT_GE(second.size(), 2u) << merged;
  ASSERT_FALSE(unmerged.empty()) << kept;
  EXPECT_LT(second[1], second[0]) << merged;
  EXPECT_LT(3 * second.back(), 2 * unmerged.back()) << merged << kept;
  EXPECT_LT(value_after(merged.substr(merged.rfind("Cells=")), " RMS ERR"), 1e-3) << merged;

  run_script("diffusing", diffusing_peak("ON"));
  run_script("still", diffusing_peak("OFF"));
  const std::vector<int> on = cell_counts(log_of("diffusing"));
  const std::vector<int> off = cell_counts(log_of("still"));
  ASSERT_FALSE(on.empty());
  ASSERT_FALSE(off.empty());
  EXPECT_LT(2 * on.back(), off.back()) << log_of("diffusing");
}

namespace {

// The text with the node row of `node` in its NODES block replaced: the
// fields of the row (number, x, y, kind, boundary, coefficient) are
// given back to change.
std::string with_node_row(const std::string& file, int node,
                          const std::function<void(std::vector<std::string>&)>& change) {
  const size_t block = file.find(" NODES ");
  if (block == std::string::npos) return file;
  size_t row = file.find('\n', block) + 1;
  for (int i = 1; i < node; ++i) row = file.find('\n', row) + 1;
  const size_t end = file.find('\n', row);
  std::istringstream in(file.substr(row, end - row));
  std::vector<std::string> fields;
  for (std::string w; in >> w;) fields.push_back(w);
  if (fields.size() < 6) return file;
  change(fields);
  std::string line;
  for (const std::string& w : fields) line += " " + w;
  std::string out = file;
  out.replace(row, end - row, line);
  return out;
}

}  // namespace

// A stored initial mesh whose boundary node has left its edge, or whose
// cells fold over one another, still matches the domain in every count:
// the import refuses it ("Edge Layout Differs", "Region Areas Differ") and
// the domain is meshed anew, so the run's area stays the domain's.
TEST_F(ValueMeshRun, DamagedInitialMeshIsRefusedAndRemeshed) {
  const std::string script =
      "TITLE 'sq'\nSELECT NGRID = 4 REGRID OFF\nCOORDINATES CARTESIAN2\nVARIABLES u\n"
      "EQUATIONS u: div(grad(u)) + 1 = 0\n"
      "BOUNDARIES\n  REGION 1\n    START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
      "PLOTS\n  SUMMARY EXPORT FILE 'page.txt' REPORT(INTEGRAL(1)) AS 'area'\nEND\n";
  run_script("sq", script);
  const fs::path stored = output("sq") / "sq_initialmesh.xfr";
  const std::string good = read_file(stored);
  ASSERT_FALSE(good.empty());
  run_script("sq", script);
  ASSERT_TRUE(contains(log_of("sq"), "Mesh Import Complete")) << log_of("sq");

  // Find an edge node and an interior node of the stored mesh.
  int edge_node = 0, inner_node = 0;
  for (int n = 1; n <= 40 && (edge_node == 0 || inner_node == 0); ++n)
    with_node_row(good, n, [&](std::vector<std::string>& f) {
      if (f[3] == "2" && edge_node == 0 && std::fabs(std::stod(f[2])) < 1e-12) edge_node = n;
      if (f[3] == "0" && inner_node == 0) inner_node = n;
    });
  ASSERT_GT(edge_node, 0);
  ASSERT_GT(inner_node, 0);
  const struct {
    const char* name;
    std::string file;
    const char* reason;
  } cases[] = {
      {"edge node moved inwards",
       with_node_row(good, edge_node, [](std::vector<std::string>& f) { f[2] = "0.3"; }),
       "Edge Layout Differs"},
      {"inner node moved out of the domain",
       with_node_row(good, inner_node,
                     [](std::vector<std::string>& f) { f[2] = std::to_string(-std::stod(f[2])); }),
       "Region Areas Differ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.file, good);
    write_file(stored, c.file);
    run_script("sq", script);
    const std::string log = log_of("sq");
    EXPECT_TRUE(contains(log, "Mesh Import Failed")) << log;
    EXPECT_TRUE(contains(log, "Mesh Generation Complete")) << log;
    EXPECT_TRUE(contains(read_file(output("sq") / "sq_debug.txt"), c.reason));
    EXPECT_NEAR(value_after(read_file(output("sq") / "page.txt"), "area"), 1.0, 1e-9);
  }
}

// A plate holding a disk made of an arc and a curve given by its equation
// meshes at every coarse NGRID (it was refused as a broken boundary up to
// NGRID 4); the disk's cells cover it up to their chords, and a rerun
// imports the stored mesh of the curved boundary.
TEST_F(ValueMeshRun, ClosedCurveMeshesAtCoarseSpacing) {
  for (int ngrid = 1; ngrid <= 4; ++ngrid) {
    SCOPED_TRACE(ngrid);
    const std::string name = "disk" + std::to_string(ngrid);
    const std::string script =
        "TITLE 'plate with disk'\nSELECT NGRID = " + std::to_string(ngrid) +
        " REGRID OFF\nCOORDINATES CARTESIAN2\nVARIABLES u\n"
        "EQUATIONS u: div(grad(u)) + 1 = 0\n"
        "BOUNDARIES\n  REGION 1\n    START(0,0) VALUE(u) = 0 LINE TO (2,0) TO (2,1) TO (0,1) TO CLOSE\n"
        "  REGION 2\n    START(0.8,0.3)\n    ARC(RADIUS = 0.2) TO (1.2,0.3)\n"
        "    CURVE((x-1)^2+(y-0.3)^2=0.2^2) BY (+y) TO (0.8,0.3)\n"
        "PLOTS\n  SUMMARY EXPORT FILE 'page.txt' REPORT(INTEGRAL(1, 2)) AS 'disk'\nEND\n";
    run_script(name, script);
    const double disk = value_after(read_file(output(name) / "page.txt"), "disk");
    EXPECT_NEAR(disk, 0.04 * M_PI, 0.05 * 0.04 * M_PI);
    if (ngrid == 2) {
      run_script(name, script);
      EXPECT_TRUE(contains(log_of(name), "Mesh Import Complete")) << log_of(name);
    }
  }
}
