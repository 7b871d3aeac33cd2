// Kestrix8n runs end to end, each in a fresh HOME and folder, of curved
// boundary cells as the presets give them (CURVEGRID on): on the unit disk
// at order 2 or more the cells on the arc carry their bulges, so the
// domain's area, the error of a solution and an eigenvalue are those of the
// circle, not of the inscribed polygon; implicit curves and splines are
// curved the same way; the error converges at the order's rate; the
// transfer file carries the curved sides and gives them back, and a file
// written with straight cells is read as curved; grid plots draw the
// curved sides; refinement puts its split nodes on the circle. CURVEGRID
// OFF keeps the straight cells.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "batch/tests/program_run_support.h"

namespace {

using program_run::contains;
using program_run::read_file;
using program_run::Result;
using program_run::table_rows;
using program_run::write_file;

const double kPi = 3.14159265358979323846;

// -div(grad(u)) = f on the unit disk with u = 0 on its one arc of 360
// degrees; the TABLE export gives the L2 error against `exact` and the
// area.
std::string disk_script(const std::string& select, const std::string& exact,
                        const std::string& source, const std::string& plots = "") {
  return "TITLE 'disk'\n"
         "SELECT " + select + "\n"
         "VARIABLES u\n"
         "DEFINITIONS\n"
         "  exact = " + exact + "\n"
         "  l2 = sqrt(INTEGRAL((u - exact)^2))\n"
         "  area = INTEGRAL(1)\n"
         "EQUATIONS u: div(grad(u)) + " + source + " = 0\n"
         "BOUNDARIES\n"
         "  REGION 'disc'\n"
         "    START(1,0) VALUE(u) = 0 ARC(CENTER=0,0) ANGLE=360\n"
         "PLOTS\n"
         "  TABLE(l2, area) POINTS=(3,3) FILE='t.tbl' FORMAT \"#1 #2\"\n" + plots +
         "END\n";
}

// The solution (1 - r^2)/4 lies in the quadratic space: at order 2 only the
// boundary's representation is left in its error.
std::string poisson_disk(const std::string& select, const std::string& plots = "") {
  return disk_script(select, "(1 - x^2 - y^2)/4", "1", plots);
}

struct DiskResult {
  double l2 = NAN, area = NAN;
  int cells = 0;
  std::string log;
};

// The transfer file's mesh: node positions and kinds, side flags and
// bulges (when the file has them), cell nodes and sides.
struct TransferMesh {
  struct Node {
    double x, y;
    int kind;
  };
  struct Side {
    int flags;
    double bx = 0, by = 0;
  };
  std::vector<Node> nodes;  // 0-based: node n at n - 1
  std::vector<Side> sides;
  std::vector<std::vector<int>> cells;  // nodes 1..3, then sides 1..3
  std::string xbasis;

  static constexpr int kWarp = 1, kEdgeKind = 2;
  bool warped(const Side& s) const { return (s.flags & kWarp) != 0; }
  bool on_edge(const Side& s) const { return (s.flags >> 4) == kEdgeKind; }
};

// The count in front of a section word (" 432 NODES ...") and the rest of
// that line.
bool section(std::istringstream& in, const std::string& word, int& count, std::string& rest) {
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string name;
    if (!(words >> count >> name) || name != word) continue;
    std::getline(words, rest);
    return true;
  }
  return false;
}

TransferMesh read_transfer(const std::string& text) {
  TransferMesh t;
  std::istringstream in(text);
  int count = 0;
  std::string rest;
  if (!section(in, "XBASIS", count, rest)) return t;
  t.xbasis = rest.substr(rest.find_first_not_of(' '));
  const bool curved = t.xbasis != "tri3";
  if (!section(in, "NODES", count, rest)) return t;
  for (int i = 0; i < count; ++i) {
    int n = 0, kind = 0, tag = 0, cof = 0;
    double x = 0, y = 0;
    in >> n >> x >> y >> kind >> tag >> cof;
    t.nodes.push_back({x, y, kind});
  }
  if (!section(in, "SIDES", count, rest)) return t;
  int refs = 0, images = 0;
  std::istringstream(rest) >> refs >> images;
  std::string line;
  for (int i = 0; i < count && std::getline(in, line); ++i) {
    std::istringstream row(line);
    int n = 0, tag = 0;
    TransferMesh::Side s{0};
    row >> n >> s.flags >> tag;
    if (curved) row >> s.bx >> s.by;
    t.sides.push_back(s);
  }
  if (!section(in, "CELLS", count, rest)) return t;
  for (int i = 0; i < count; ++i) {
    int n = 0, flags = 0;
    std::vector<int> row(6);
    in >> n >> flags;
    for (int& v : row) in >> v;
    std::getline(in, line);
    t.cells.push_back(row);
  }
  return t;
}

class CurvedBoundaryRun : public program_run::ProgramRunTest {
 protected:
  CurvedBoundaryRun() : ProgramRunTest("kestrix8n_curved") {}

  DiskResult run_disk(const std::string& name, const std::string& script) {
    run_to_end(name, script);
    DiskResult d;
    const auto out = work_ / (name + "_output");
    d.log = read_file(out / (name + "_log.txt"));
    // The grid points outside the disk print zeros; the centre is inside.
    for (const auto& row : table_rows(read_file(out / "t.tbl"), 2))
      if (!(row[1] <= d.area)) {
        d.l2 = row[0];
        d.area = row[1];
      }
    const size_t at = d.log.rfind("Cells=");
    if (at != std::string::npos) d.cells = std::atoi(d.log.c_str() + at + 6);
    return d;
  }
};

}  // namespace

// The measured fault: at ORDER 2 and ERRLIM 1e-3 the run met its error
// limit on the polygon, with the area 3.136548 and an L2 error of 7.3e-4.
// With the preset CURVEGRID the same unknowns give the circle's area to the
// boundary's representation and an error 400 times smaller, as CURVEALL
// does; CURVEGRID OFF keeps the polygon, and so does ORDER 1 (no curved
// cells at linear interpolation).
TEST_F(CurvedBoundaryRun, DiskAtOrderTwoIsSolvedOnTheCircle) {
  const struct {
    const char* name;
    const char* select;
    bool curved;
  } cases[] = {
      {"preset", "ORDER=2 ERRLIM=1e-3", true},
      {"curveall", "ORDER=2 ERRLIM=1e-3 CURVEALL", true},
      {"straight", "ORDER=2 ERRLIM=1e-3 CURVEGRID OFF", false},
      {"linear", "ORDER=1 ERRLIM=1e-3", false},
  };
  std::map<std::string, DiskResult> results;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DiskResult d = run_disk(c.name, poisson_disk(c.select));
    results[c.name] = d;
    if (c.curved) {
      EXPECT_NEAR(d.area, kPi, 2e-6) << d.log;
      EXPECT_LT(d.l2, 1e-5) << d.log;
    } else {
      EXPECT_GT(kPi - d.area, 2e-3) << d.log;
      EXPECT_GT(d.l2, 5e-4) << d.log;
    }
  }
  // In the plane CURVEALL curves the same boundary sides: the same answer.
  EXPECT_NEAR(results["curveall"].l2, results["preset"].l2, 1e-12);
  EXPECT_NEAR(results["curveall"].area, results["preset"].area, 1e-12);
  EXPECT_EQ(results["curveall"].cells, results["preset"].cells);
}

// An implicit curve and a spline path are curved edges as an arc is: on a
// coarse mesh their cells' bulges give the area a fine mesh gives, where
// straight cells miss two percent of it.
TEST_F(CurvedBoundaryRun, CurvesAndSplinesAreCurvedEdges) {
  const char* const r = "0.7071067811865476";
  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"curve", "CURVE(x^2 + y^2 = 1) BY(+y) TO (-1,0)"},
      {"spline", std::string("SPLINE TO (") + r + "," + r + ") TO (0,1) TO (-" + r + "," + r +
                     ") TO (-1,0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, double> area;
    for (const char* select : {"NGRID=6", "NGRID=6 CURVEGRID OFF", "NGRID=40"}) {
      const std::string name = std::string(c.name) + std::to_string(area.size());
      write_file(work_ / (name + ".pde"),
                 std::string("TITLE 'half'\nSELECT ORDER=2 REGRID OFF ") + select +
                     "\nVARIABLES u\nDEFINITIONS area = INTEGRAL(1)\n"
                     "EQUATIONS u: div(grad(u)) + 1 = 0\nBOUNDARIES\n  REGION 'half'\n"
                     "    START(1,0) VALUE(u) = 0 " + c.path + " LINE TO CLOSE\n"
                     "PLOTS\n  TABLE(area) POINTS=(3,3) FILE='t.tbl' FORMAT \"#1\"\nEND\n");
      Result run_result = run({"-S", name + ".pde"});
      ASSERT_EQ(run_result.status, 0) << run_result.output;
      const auto rows = table_rows(read_file(work_ / (name + "_output") / "t.tbl"), 1);
      ASSERT_FALSE(rows.empty());
      area[select] = rows[0][0];
    }
    const double fine = area["NGRID=40"];
    if (std::string(c.name) == "curve") {
      EXPECT_NEAR(fine, kPi / 2, 1e-6);
    }
    EXPECT_NEAR(area["NGRID=6"], fine, 5e-4);
    EXPECT_GT(fine - area["NGRID=6 CURVEGRID OFF"], 2e-2);
  }
}

// Uniform refinement (NGRID 8, 16, 32 without regridding) of a smooth
// solution that is not in the element space: the L2 error falls at the
// rate order + 1 at ORDER 2 and 3. With straight cells the polygon holds
// ORDER 3 to rate 2.
TEST_F(CurvedBoundaryRun, ErrorConvergesAtTheOrdersRate) {
  const struct {
    const char* select;
    double rate;
  } cases[] = {
      {"ORDER=2", 3},
      {"ORDER=3", 4},
      {"ORDER=3 CURVEGRID OFF", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.select);
    std::vector<DiskResult> runs;
    for (int n : {8, 16, 32}) {
      const std::string name = "conv" + std::to_string(runs.size());
      runs.push_back(run_disk(name, disk_script(std::string(c.select) + " NGRID=" +
                                                    std::to_string(n) + " REGRID OFF",
                                                "(1 - x^2 - y^2)*exp(x)",
                                                "exp(x)*(3 + 4*x + x^2 + y^2)")));
    }
    for (size_t k = 1; k < runs.size(); ++k) {
      ASSERT_GT(runs[k].l2, 0);
      ASSERT_GT(runs[k].cells, runs[k - 1].cells);
      const double h_ratio = std::sqrt(double(runs[k].cells) / runs[k - 1].cells);
      const double rate = std::log(runs[k - 1].l2 / runs[k].l2) / std::log(h_ratio);
      EXPECT_NEAR(rate, c.rate, 0.45) << runs[k - 1].l2 << " -> " << runs[k].l2 << " over "
                                      << runs[k - 1].cells << " -> " << runs[k].cells << " cells";
    }
  }
}

// The disk's first Dirichlet eigenvalue j(0,1)^2 = 5.783186 at ORDER 2,
// ERRLIM 1e-3: within 2e-5 on curved cells; the polygon's missing area
// put it 1.6e-3 too high.
TEST_F(CurvedBoundaryRun, DiskEigenvalueIsTheCircles) {
  const double j01 = 2.404825557695773;
  for (const char* extra : {"", " CURVEGRID OFF"}) {
    SCOPED_TRACE(extra);
    const std::string name = *extra ? "modes_straight" : "modes";
    write_file(work_ / (name + ".pde"),
               std::string("TITLE 'disk modes'\nSELECT MODES=1 ORDER=2 ERRLIM=1e-3") + extra +
                   "\nVARIABLES u\nEQUATIONS u: div(grad(u)) + LAMBDA*u = 0\nBOUNDARIES\n"
                   "  REGION 'disc'\n    START(1,0) VALUE(u) = 0 ARC(CENTER=0,0) ANGLE=360\n"
                   "END\n");
    Result r = run({"-S", name + ".pde"});
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string list = read_file(work_ / (name + "_output") / (name + "_eigen.txt"));
    const size_t at = list.find("EIGENVALUES");
    ASSERT_NE(at, std::string::npos) << list;
    int k = 0;
    double value = 0;
    ASSERT_EQ(std::sscanf(list.c_str() + list.find('\n', at), " %d: %lf", &k, &value), 2) << list;
    const double relative = value / (j01 * j01) - 1;
    if (*extra) {
      EXPECT_GT(relative, 1e-3) << list;
    } else {
      EXPECT_LT(std::fabs(relative), 2e-5) << list;
    }
  }
}

// The initial-mesh transfer file holds the curved geometry basis and a
// bulge on every side along the arc, each putting the side's midpoint on
// the circle; a second run reads it back ("Mesh Import Complete") and
// gives the same answer to every printed digit on the same mesh. A file written with
// straight cells under CURVEGRID, as every file was before curved
// boundary cells were the preset, is still read, and its sides on the arc
// are curved from the domain.
TEST_F(CurvedBoundaryRun, TransferFileCarriesTheCurvedSides) {
  const std::string script = poisson_disk("ORDER=2 NGRID=6 REGRID OFF");
  const DiskResult first = run_disk("disk", script);
  const auto out = work_ / "disk_output";
  const TransferMesh t = read_transfer(read_file(out / "disk_initialmesh.xfr"));
  EXPECT_EQ(t.xbasis, "tri6");
  ASSERT_FALSE(t.cells.empty());
  int warped = 0, on_edge = 0;
  for (const auto& cell : t.cells) {
    for (int k = 1; k <= 3; ++k) {
      const int s = cell[3 + k - 1];
      ASSERT_GE(s, 1);
      ASSERT_LE(s, static_cast<int>(t.sides.size()));
      const auto& side = t.sides[s - 1];
      if (!t.on_edge(side)) {
        EXPECT_FALSE(t.warped(side)) << "side " << s;
        continue;
      }
      ++on_edge;
      ASSERT_TRUE(t.warped(side)) << "side " << s;
      ++warped;
      // Side k lies opposite node k.
      const auto& a = t.nodes[cell[k % 3] - 1];
      const auto& b = t.nodes[cell[(k + 1) % 3] - 1];
      const double mx = 0.5 * (a.x + b.x) + side.bx, my = 0.5 * (a.y + b.y) + side.by;
      EXPECT_NEAR(std::hypot(mx, my), 1.0, 1e-9) << "side " << s;
      EXPECT_GT(std::hypot(side.bx, side.by), 1e-4) << "side " << s;
    }
  }
  EXPECT_GT(on_edge, 8);
  EXPECT_EQ(warped, on_edge);

  // The mesh the restart file keeps, from its domain header to its
  // coefficients (the lines before it name the run's time).
  auto restart_mesh = [&] {
    const std::string text = read_file(out / "disk_restart.xfr");
    const size_t from = text.find("DIMENSIONS"), to = text.find("COEFFICIENTS");
    EXPECT_NE(from, std::string::npos);
    EXPECT_NE(to, std::string::npos);
    return from < to && to != std::string::npos ? text.substr(from, to - from) : std::string();
  };
  const std::string generated = restart_mesh();
  const DiskResult again = run_disk("disk", script);
  EXPECT_TRUE(contains(again.log, "Mesh Import Complete")) << again.log;
  EXPECT_EQ(again.l2, first.l2);
  EXPECT_EQ(again.area, first.area);
  // The imported mesh is the generated one, node for node.
  EXPECT_FALSE(generated.empty());
  EXPECT_TRUE(restart_mesh() == generated);

  // A straight file whose header says CURVEGRID, as earlier runs left it.
  const DiskResult straight =
      run_disk("old", poisson_disk("ORDER=2 NGRID=6 REGRID OFF CURVEGRID OFF"));
  EXPECT_GT(kPi - straight.area, 1e-2);
  const auto old_file = work_ / "old_output" / "old_initialmesh.xfr";
  std::string text = read_file(old_file);
  ASSERT_EQ(read_transfer(text).xbasis, "tri3");
  const size_t flags = text.find(" FLAGS 0 ");
  ASSERT_NE(flags, std::string::npos);
  text.replace(flags, 9, " FLAGS 1 ");
  write_file(old_file, text);
  const DiskResult read_old = run_disk("old", script);
  EXPECT_TRUE(contains(read_old.log, "Mesh Import Complete")) << read_old.log;
  EXPECT_EQ(read_old.cells, straight.cells);
  EXPECT_NEAR(read_old.area, first.area, 1e-9);
  EXPECT_LT(read_old.l2, 0.1 * straight.l2);
}

namespace {

// The distinct points of the mesh drawing in an EPS grid plot (inside its
// clip), in the drawing's own units, centred and scaled so that the disk's
// extreme points lie at radius 1: the count of those within tol of it.
int points_on_circle(const std::string& eps, double tol) {
  const size_t clip = eps.find("clip newpath");
  if (clip == std::string::npos) return -1;
  std::set<std::pair<int, int>> points;
  const std::regex point(R"((\d+) (\d+) [NLM]\b)");
  // The mesh is drawn inside the clip; the legend and titles come after it.
  std::string body = eps.substr(clip);
  body = body.substr(0, body.find("grestore"));
  for (std::sregex_iterator it(body.begin(), body.end(), point), end; it != end; ++it)
    points.insert({std::stoi((*it)[1]), std::stoi((*it)[2])});
  if (points.empty()) return -1;
  double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
  for (const auto& [x, y] : points) {
    x0 = std::min(x0, double(x));
    x1 = std::max(x1, double(x));
    y0 = std::min(y0, double(y));
    y1 = std::max(y1, double(y));
  }
  const double cx = 0.5 * (x0 + x1), cy = 0.5 * (y0 + y1), rx = 0.5 * (x1 - x0),
               ry = 0.5 * (y1 - y0);
  int n = 0;
  for (const auto& [x, y] : points)
    if (std::fabs(std::hypot((x - cx) / rx, (y - cy) / ry) - 1) < tol) ++n;
  return n;
}

}  // namespace

// A grid plot of the coarse disk: with curved cells every drawn point of
// the outline lies on the circle, the side midpoints as well as the nodes;
// with straight cells the midpoints lie on the chords, about 2 percent
// inside.
TEST_F(CurvedBoundaryRun, GridPlotDrawsTheCurvedSides) {
  std::map<std::string, int> on_circle;
  for (const char* extra : {"", " CURVEGRID OFF"}) {
    SCOPED_TRACE(extra);
    const std::string name = *extra ? "straight" : "curved";
    run_disk(name, poisson_disk(std::string("ORDER=2 NGRID=3 REGRID OFF") + extra,
                                "  GRID(x, y) EPS\n"));
    const auto eps = work_ / (name + "_output") / (name + "_01.eps");
    ASSERT_TRUE(std::filesystem::exists(eps));
    on_circle[name] = points_on_circle(read_file(eps), 0.005);
  }
  EXPECT_GE(on_circle["straight"], 8);
  EXPECT_EQ(on_circle["curved"], 2 * on_circle["straight"]);
}

// Regridding to a tight limit splits cells along the arc many times: every
// boundary node of the final mesh (in the restart file) lies on the circle,
// every side along it carries a bulge that puts its midpoint there too,
// and the area is the circle's.
TEST_F(CurvedBoundaryRun, RefinementPutsSplitNodesOnTheCurve) {
  const DiskResult d = run_disk("regrid", poisson_disk("ORDER=2 NGRID=4 ERRLIM=1e-5"));
  EXPECT_TRUE(contains(d.log, "GRID 3 ")) << d.log;
  const TransferMesh first =
      read_transfer(read_file(work_ / "regrid_output" / "regrid_initialmesh.xfr"));
  const TransferMesh t = read_transfer(read_file(work_ / "regrid_output" / "regrid_restart.xfr"));
  ASSERT_EQ(t.xbasis, "tri6");
  auto boundary_nodes = [](const TransferMesh& m) {
    int n = 0;
    for (const auto& node : m.nodes) n += node.kind == 1 || node.kind == 2;
    return n;
  };
  EXPECT_GT(boundary_nodes(t), 2 * boundary_nodes(first));
  for (size_t i = 0; i < t.nodes.size(); ++i) {
    const auto& node = t.nodes[i];
    if (node.kind == 1 || node.kind == 2) {
      EXPECT_NEAR(std::hypot(node.x, node.y), 1.0, 1e-9) << "node " << i + 1;
    }
  }
  int on_edge = 0;
  for (const auto& cell : t.cells)
    for (int k = 1; k <= 3; ++k) {
      const auto& side = t.sides[cell[3 + k - 1] - 1];
      if (!t.on_edge(side)) continue;
      ++on_edge;
      EXPECT_TRUE(t.warped(side));
      const auto& a = t.nodes[cell[k % 3] - 1];
      const auto& b = t.nodes[cell[(k + 1) % 3] - 1];
      EXPECT_NEAR(std::hypot(0.5 * (a.x + b.x) + side.bx, 0.5 * (a.y + b.y) + side.by), 1.0, 1e-9);
    }
  EXPECT_EQ(on_edge, boundary_nodes(t));
  EXPECT_NEAR(d.area, kPi, 1e-7);
}
