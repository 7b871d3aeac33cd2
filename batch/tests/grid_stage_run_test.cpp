// Kestrix8n through the grid stage, each run in a fresh HOME and folder:
// the initial mesh it writes, read back by the transfer reader, must be a
// sound mesh of the script's domain; a rerun imports it; a file that does
// not match the domain (or is damaged) is refused and the domain meshed
// anew. Until the drivers are part of the build every run stops after the
// initial values with the "not available" message of the steady driver and
// exits 1.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "datafiles/table_token.h"
#include "datafiles/transfer.h"
#include "equations/finder.h"
#include "mesh/model/comp_mesh.h"
#include "solvers/basis.h"
#include "batch/tests/program_run_support.h"

namespace fs = std::filesystem;

namespace {

// The plot driver runs; a plot kind not drawn yet is what a solved sample may
// reach first.
const char kStopsAtPlots[] = ": plotting is not available in this build";

bool has_plots(const std::string& text) {
  return text.find("\nPLOTS") != std::string::npos ||
         text.find("\nMONITORS") != std::string::npos;
}

using program_run::contains;
using program_run::count_of;
using program_run::read_file;
using program_run::Result;
using program_run::write_file;


class GridStageRun : public program_run::ProgramRunTest {
 protected:
  GridStageRun() : ProgramRunTest("kestrix8n_grid") {}
  static void SetUpTestSuite() { build_basis_tables(); }

  // Writes the script, runs it silently and checks how it ends (its end,
  // or the stop at its plots); returns the run log.
  std::string run_script(const std::string& name, const std::string& text) {
    write_file(work_ / (name + ".pde"), text);
    Result r = run({"-S", name + ".pde"});
    if (has_plots(text) && r.status != 0) {
      // A plot kind not drawn yet stops the run; drawn kinds let it end.
      EXPECT_EQ(r.status, 1) << r.output;
      EXPECT_TRUE(contains(r.output, kStopsAtPlots)) << r.output;
    } else {
      EXPECT_EQ(r.status, 0) << r.output;
      EXPECT_TRUE(contains(r.output, "\n--DONE-- ")) << r.output;
    }
    return read_file(output(name) / (name + "_log.txt"));
  }

  fs::path output(const std::string& name) const { return work_ / (name + "_output"); }
  fs::path initial_mesh(const std::string& name) const {
    return output(name) / (name + "_initialmesh.xfr");
  }
};

std::unique_ptr<Transfer> read_transfer(const fs::path& path) {
  auto t = std::make_unique<Transfer>(nullptr);
  t->file_name.assign_cstr(path.c_str());
  t->token = new TableToken;
  const std::string text = read_file(path);
  t->token->text()->read_string(text.c_str());
  EXPECT_TRUE(t->check_header());
  t->load_transfer();
  delete t->token;
  t->token = nullptr;
  return t;
}

// One straight domain edge (a segment of the boundary polygon).
struct Segment {
  double ax, ay, bx, by;
  int nodes;  // node count on the edge, ends included, as the spacing gives
};

double distance_to(const Segment& s, double x, double y) {
  const double dx = s.bx - s.ax, dy = s.by - s.ay;
  const double len2 = dx * dx + dy * dy;
  double u = len2 > 0 ? ((x - s.ax) * dx + (y - s.ay) * dy) / len2 : 0;
  u = std::fmax(0, std::fmin(1, u));
  const double px = s.ax + u * dx - x, py = s.ay + u * dy - y;
  return std::sqrt(px * px + py * py);
}

struct MeshFacts {
  double area = 0;
  int inverted = 0;
  int open_inner = 0;       // interior sides with fewer than two cells
  int overfull = 0;         // sides with more than two cells
  int boundary_off = 0;     // boundary sides not on a domain edge
  int boundary_sides = 0;
  std::vector<int> edge_nodes;  // Joint and Edge nodes on each segment
};

MeshFacts triangle_facts(const Transfer& t, const std::vector<Segment>& edges) {
  const TransferMeshBlocks& b = t.blocks;
  MeshFacts f;
  std::map<std::pair<int, int>, int> sides;
  for (int32_t c = 1; c <= b.cellnodes.size(); ++c) {
    const LVector& v = b.cellnodes[c];
    const DPoint3 &p1 = b.pos[v[1]], &p2 = b.pos[v[2]], &p3 = b.pos[v[3]];
    const double a = 0.5 * ((p2.x - p1.x) * (p3.y - p1.y) - (p3.x - p1.x) * (p2.y - p1.y));
    if (a <= 0) ++f.inverted;
    f.area += a;
    for (int k = 0; k < 3; ++k) {
      int i = v[1 + k], j = v[1 + (k + 1) % 3];
      if (i > j) std::swap(i, j);
      ++sides[{i, j}];
    }
  }
  auto on_boundary = [&](const DPoint3& p) {
    for (const Segment& s : edges)
      if (distance_to(s, p.x, p.y) < 1e-9) return true;
    return false;
  };
  for (const auto& [key, cells] : sides) {
    if (cells > 2) ++f.overfull;
    if (cells == 1) {
      ++f.boundary_sides;
      const DPoint3 &p = b.pos[key.first], &q = b.pos[key.second];
      const DPoint3 mid{(p.x + q.x) / 2, (p.y + q.y) / 2, 0};
      if (!on_boundary(p) || !on_boundary(q) || !on_boundary(mid)) ++f.boundary_off;
    }
  }
  for (const Segment& s : edges) {
    int n = 0;
    for (int32_t i = 1; i <= b.pos.size(); ++i)
      if (b.nodekind[i] != 0 && distance_to(s, b.pos[i].x, b.pos[i].y) < 1e-9) ++n;
    f.edge_nodes.push_back(n);
  }
  return f;
}

const char kHeader2d[] =
    "VARIABLES\n  u\nSELECT ngrid=%NGRID% REGRID OFF\nEQUATIONS\n  u: div(grad(u)) + 1 = 0\nBOUNDARIES\n";

std::string script_2d(const std::string& title, int ngrid, const std::string& boundaries) {
  std::string head = kHeader2d;
  head.replace(head.find("%NGRID%"), 7, std::to_string(ngrid));
  return "TITLE '" + title + "'\n" + head + boundaries + "END\n";
}

}  // namespace

// A 1-D line: the cells tile it and every node lies on it.
TEST_F(GridStageRun, LineIsGriddedAndWritten) {
  const std::string log = run_script(
      "line",
      "TITLE 'line'\nCOORDINATES CARTESIAN1\nVARIABLES\n  u\nSELECT ngrid=10\nEQUATIONS\n"
      "  u: dxx(u) = 0\nBOUNDARIES\n  REGION 1\n    START(0) POINT VALUE(u) = 0\n"
      "    LINE TO (2) POINT VALUE(u) = 1\nEND\n");
  EXPECT_TRUE(contains(log, "Mesh Generation Complete")) << log;
  ASSERT_TRUE(fs::exists(initial_mesh("line")));
  auto t = read_transfer(initial_mesh("line"));
  const TransferMeshBlocks& b = t->blocks;
  EXPECT_EQ(t->ndims, 1);
  // ngrid 10 over the length 2: ten cells of about 0.2.
  EXPECT_EQ(b.cellnodes.size(), 10);
  EXPECT_EQ(b.pos.size(), 11);
  double length = 0;
  for (int32_t c = 1; c <= b.cellnodes.size(); ++c) {
    const double l = b.pos[b.cellnodes[c][2]].x - b.pos[b.cellnodes[c][1]].x;
    EXPECT_GT(std::fabs(l), 0.1) << c;
    length += std::fabs(l);
  }
  EXPECT_NEAR(length, 2.0, 1e-9);
  for (int32_t i = 1; i <= b.pos.size(); ++i) {
    EXPECT_GE(b.pos[i].x, -1e-12);
    EXPECT_LE(b.pos[i].x, 2 + 1e-12);
  }
}

// Plane domains: every triangle positive, areas summing to the domain's,
// each interior side shared by two cells, boundary sides on domain edges,
// node counts on the edges as the spacing gives them.
TEST_F(GridStageRun, PlaneDomainsAreMeshedWhole) {
  const struct {
    const char* name;
    std::string boundaries;
    double area;
    std::vector<Segment> edges;
  } cases[] = {
      {"square",
       "  REGION 1\n    START(0,0) VALUE(u) = 0\n    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n",
       1.0,
       {{0, 0, 1, 0, 9}, {1, 0, 1, 1, 9}, {1, 1, 0, 1, 9}, {0, 1, 0, 0, 9}}},
      {"lshape",
       "  REGION 1\n    START(0,0) VALUE(u) = 0\n"
       "    LINE TO (2,0) TO (2,1) TO (1,1) TO (1,2) TO (0,2) TO CLOSE\n",
       3.0,
       {{0, 0, 2, 0, 0}, {2, 0, 2, 1, 0}, {2, 1, 1, 1, 0},
        {1, 1, 1, 2, 0}, {1, 2, 0, 2, 0}, {0, 2, 0, 0, 0}}},
      {"hole",
       "  REGION 1\n    START(0,0) VALUE(u) = 0\n    LINE TO (3,0) TO (3,3) TO (0,3) TO CLOSE\n"
       "  EXCLUDE\n    START(1,1) LINE TO (2,1) TO (2,2) TO (1,2) TO CLOSE\n",
       8.0,
       {{0, 0, 3, 0, 0}, {3, 0, 3, 3, 0}, {3, 3, 0, 3, 0}, {0, 3, 0, 0, 0},
        {1, 1, 2, 1, 0}, {2, 1, 2, 2, 0}, {2, 2, 1, 2, 0}, {1, 2, 1, 1, 0}}},
      {"tworegions",
       "  REGION 1\n    START(0,0) VALUE(u) = 0\n    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
       "  REGION 2\n    START(1,0) LINE TO (2,0) TO (2,1) TO (1,1) TO CLOSE\n",
       2.0,
       {{0, 0, 2, 0, 0}, {2, 0, 2, 1, 0}, {2, 1, 0, 1, 0}, {0, 1, 0, 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string log = run_script(c.name, script_2d(c.name, 8, c.boundaries));
    EXPECT_TRUE(contains(log, "Mesh Generation Complete")) << log;
    ASSERT_TRUE(fs::exists(initial_mesh(c.name)));
    auto t = read_transfer(initial_mesh(c.name));
    ASSERT_EQ(t->ndims, 2);
    const MeshFacts f = triangle_facts(*t, c.edges);
    // The input's own mesh, with its cell finder, is made from the blocks.
    ASSERT_NE(t->mesh, nullptr);
    EXPECT_EQ(t->mesh->ncells, t->blocks.cellreg.size());
    EXPECT_EQ(t->mesh->nnodes, t->blocks.pos.size());
    EXPECT_EQ(t->mesh->meshdof, t->meshdof);
    EXPECT_TRUE(t->mesh->finder && t->mesh->finder->is_built());
    EXPECT_GT(t->blocks.cellnodes.size(), 8);
    EXPECT_EQ(f.inverted, 0);
    EXPECT_EQ(f.overfull, 0);
    EXPECT_EQ(f.boundary_off, 0);
    EXPECT_NEAR(f.area, c.area, 1e-9 * c.area);
    for (size_t e = 0; e < c.edges.size(); ++e) {
      if (c.edges[e].nodes > 0) {
        EXPECT_EQ(f.edge_nodes[e], c.edges[e].nodes) << "edge " << e + 1;
      }
    }
  }
}

// The smallest angles of a read-back triangle mesh: the least and the mean.
std::pair<double, double> smallest_angles(const TransferMeshBlocks& b) {
  double least = 180, sum = 0;
  for (int32_t c = 1; c <= b.cellnodes.size(); ++c) {
    const LVector& v = b.cellnodes[c];
    double cell = 180;
    for (int k = 0; k < 3; ++k) {
      const DPoint3 &p = b.pos[v[1 + k]], &q = b.pos[v[1 + (k + 1) % 3]],
                    &r = b.pos[v[1 + (k + 2) % 3]];
      const double ux = q.x - p.x, uy = q.y - p.y, wx = r.x - p.x, wy = r.y - p.y;
      cell = std::fmin(cell, std::atan2(std::fabs(ux * wy - uy * wx), ux * wx + uy * wy) *
                                 180 / M_PI);
    }
    least = std::fmin(least, cell);
    sum += cell;
  }
  return {least, b.cellnodes.size() > 0 ? sum / b.cellnodes.size() : 0};
}

// A plane domain gets the plane road's barrier relaxation after its front
// (the stand-in surface z = 0 every domain carries does not make it a
// surface domain, whose stretching evens areas at the cost of angles): the
// graded disk keeps its angle floor and ends with more nearly equilateral
// cells than with RELAX2 OFF.
TEST_F(GridStageRun, PlaneDomainIsRelaxedTowardsEquilateralCells) {
  const std::string disk =
      "  REGION 1\n    START(1,0) MESH_SPACING = 0.01 VALUE(u) = 0 ARC(CENTER = 0,0) "
      "ANGLE = 360\n";
  double mean[2] = {0, 0};
  for (int relax = 0; relax < 2; ++relax) {
    const std::string name = relax ? "relaxed" : "unrelaxed";
    SCOPED_TRACE(name);
    std::string text = script_2d(name, 8, disk);
    if (!relax) text.replace(text.find("REGRID OFF"), 10, "REGRID OFF RELAX2 OFF");
    const std::string log = run_script(name, text);
    ASSERT_TRUE(fs::exists(initial_mesh(name))) << log;
    auto t = read_transfer(initial_mesh(name));
    ASSERT_GT(t->blocks.cellnodes.size(), 1000);
    const auto [least, average] = smallest_angles(t->blocks);
    if (relax) {
      EXPECT_GE(least, 25.0);
    }
    mean[relax] = average;
  }
  EXPECT_GT(mean[1], mean[0] + 0.5);
}

// Shipped plane samples pass the grid stage: the bracket's node point on a
// straight side becomes a mesh node with a usable spacing around it, and
// the channel's periodic walls and antiperiodic hole sides pair up.
TEST_F(GridStageRun, ShippedPlaneSamplesAreMeshed) {
  for (const char* name : {"plate_with_hole", "periodic_channel"}) {
    SCOPED_TRACE(name);
    const std::string log =
        run_script(name, read_file(fs::path(KX_BATCH_SAMPLES) / (std::string(name) + ".pde")));
    EXPECT_TRUE(contains(log, "Mesh Generation Complete")) << log;
    ASSERT_TRUE(fs::exists(initial_mesh(name)));
    auto t = read_transfer(initial_mesh(name));
    ASSERT_EQ(t->ndims, 2);
    const MeshFacts f = triangle_facts(*t, {});
    EXPECT_EQ(f.inverted, 0);
    EXPECT_EQ(f.overfull, 0);
    if (std::string(name) == "plate_with_hole") {
      const TransferMeshBlocks& b = t->blocks;
      int at_node_point = 0;
      double nearest_other = 1e30;
      for (int32_t i = 1; i <= b.pos.size(); ++i) {
        const double d = std::hypot(b.pos[i].x - 4, b.pos[i].y - 1);
        if (d < 1e-9)
          ++at_node_point;
        else
          nearest_other = std::fmin(nearest_other, d);
      }
      EXPECT_EQ(at_node_point, 1);
      // No crowding at the node point: its neighbours lie at a normal cell
      // size (the spacing there is some 0.18).
      EXPECT_GT(nearest_other, 0.02);
    }
  }
}

// The second run of a script imports the mesh the first wrote; a mesh that
// no longer matches the domain is refused with one log line and the domain
// is meshed anew; so is a damaged file.
TEST_F(GridStageRun, RerunImportsAndMismatchRemeshes) {
  const std::string square =
      "  REGION 1\n    START(0,0) VALUE(u) = 0\n    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n";
  std::string log = run_script("sq", script_2d("sq", 8, square));
  EXPECT_TRUE(contains(log, "Mesh Generation Complete"));
  const std::string first = read_file(initial_mesh("sq"));
  ASSERT_FALSE(first.empty());

  log = run_script("sq", script_2d("sq", 8, square));
  EXPECT_TRUE(contains(log, "Mesh Import Complete")) << log;
  EXPECT_FALSE(contains(log, "Mesh Import Failed")) << log;
  EXPECT_FALSE(contains(log, "Mesh Generation Complete")) << log;

  // Another NGRID: the stored mesh is refused and a new one made.
  log = run_script("sq", script_2d("sq", 6, square));
  EXPECT_EQ(count_of(log, "Mesh Import Failed"), 1) << log;
  EXPECT_TRUE(contains(log, "Mesh Generation Complete")) << log;
  const std::string debug = read_file(output("sq") / "sq_debug.txt");
  EXPECT_TRUE(contains(debug, "Different NGRID")) << debug;

  // A stored cell that names a node beyond the node block: refused, never
  // imported. The file is read by the reader, which checks its own links,
  // or by the import, which checks them again.
  std::string damaged = first;
  const size_t cells = damaged.find(" CELLS ");
  ASSERT_NE(cells, std::string::npos);
  const size_t row = damaged.find('\n', cells) + 1;
  const size_t end = damaged.find('\n', row);
  std::istringstream fields(damaged.substr(row, end - row));
  std::vector<std::string> words;
  for (std::string w; fields >> w;) words.push_back(w);
  ASSERT_GE(words.size(), 5u);
  words[2] = "99999";  // first node of cell 1
  std::string line = " ";
  for (const std::string& w : words) line += w + " ";
  damaged.replace(row, end - row, line);
  write_file(initial_mesh("sq"), damaged);
  log = run_script("sq", script_2d("sq", 8, square));
  EXPECT_FALSE(contains(log, "Mesh Import Complete")) << log;
  EXPECT_TRUE(contains(log, "Mesh Generation Complete")) << log;

  // A node kind outside the kinds a mesh has: the reader takes it, the
  // import refuses it and the domain is meshed anew.
  std::string bad_kind = first;
  const size_t nodes = bad_kind.find(" NODES ");
  ASSERT_NE(nodes, std::string::npos);
  const size_t first_node = bad_kind.find('\n', nodes) + 1;
  // " 1 x y kind nbdid cof": the fourth field.
  std::istringstream node_fields(bad_kind.substr(first_node, bad_kind.find('\n', first_node) - first_node));
  std::vector<std::string> nf;
  for (std::string w; node_fields >> w;) nf.push_back(w);
  ASSERT_GE(nf.size(), 6u);
  nf[3] = "9";
  std::string node_line = " ";
  for (const std::string& w : nf) node_line += w + " ";
  bad_kind.replace(first_node, bad_kind.find('\n', first_node) - first_node, node_line);
  write_file(initial_mesh("sq"), bad_kind);
  log = run_script("sq", script_2d("sq", 8, square));
  EXPECT_EQ(count_of(log, "Mesh Import Failed"), 1) << log;
  EXPECT_TRUE(contains(log, "Mesh Generation Complete")) << log;
  EXPECT_TRUE(contains(read_file(output("sq") / "sq_debug.txt"), "Illegal Node Kind"));
}

// DEBUG(DOMAIN): without -S the run asks once per region and once for the
// whole domain, and goes on when told yes; with -S it ends at the first
// region's view.
TEST_F(GridStageRun, DomainPausesAskOrEndTheRun) {
  const std::string square =
      "  REGION 1\n    START(0,0) VALUE(u) = 0\n    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n";
  std::string text = script_2d("dbg", 8, square);
  text.replace(text.find("EQUATIONS"), 9, "DEBUG(DOMAIN)\nEQUATIONS");
  write_file(work_ / "dbg.pde", text);
  Result asked = run({"dbg.pde"}, "y\ny\n");
  EXPECT_EQ(asked.status, 0);
  EXPECT_EQ(count_of(asked.output, "Continue(y/n)?"), 2) << asked.output;
  EXPECT_TRUE(contains(asked.output, "dbg: Region 1:")) << asked.output;
  EXPECT_TRUE(contains(asked.output, "dbg: Domain Boundaries:")) << asked.output;
  EXPECT_TRUE(contains(asked.output, "\n--DONE-- ")) << asked.output;

  Result silent = run({"-S", "dbg.pde"});
  EXPECT_EQ(silent.status, 1);
  EXPECT_TRUE(contains(silent.output, "***** Region 1")) << silent.output;
  EXPECT_FALSE(contains(silent.output, "Continue(y/n)?")) << silent.output;
}

// With STAGEGRID the stored mesh is not read ("NO AUTOREAD") and the
// domain is meshed anew.
TEST_F(GridStageRun, StagegridDoesNotReadTheStoredMesh) {
  const std::string square =
      "  REGION 1\n    START(0,0) VALUE(u) = 0\n    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n";
  run_script("st", script_2d("st", 8, square));
  std::string text = script_2d("st", 8, square);
  text.replace(text.find("SELECT ngrid=8"), 14, "SELECT ngrid=8 stagegrid");
  const std::string log = run_script("st", text);
  EXPECT_TRUE(contains(log, "Mesh Generation Complete")) << log;
  const std::string debug = read_file(output("st") / "st_debug.txt");
  EXPECT_TRUE(contains(debug, "NO AUTOREAD")) << debug;
}

// A script's TRANSFERMESH file is imported when its domain is the script's,
// and refused at the statement, with the reason, when it is not.
TEST_F(GridStageRun, TransferMeshStatementImportsOrRefuses) {
  const std::string square =
      "  REGION 1\n    START(0,0) VALUE(u) = 0\n    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n";
  run_script("src", script_2d("src", 8, square));
  fs::copy_file(initial_mesh("src"), work_ / "stored.xfr");

  std::string text = script_2d("same", 8, square);
  text.replace(text.find("EQUATIONS"), 9, "DEFINITIONS\n  TRANSFERMESH('stored.xfr')\nEQUATIONS");
  const std::string log = run_script("same", text);
  EXPECT_TRUE(contains(log, "Mesh Import Complete")) << log;
  // The mesh came from a file: no initial-mesh file is written.
  EXPECT_FALSE(fs::exists(initial_mesh("same")));

  const std::string wider =
      "  REGION 1\n    START(0,0) VALUE(u) = 0\n    LINE TO (2,0) TO (2,1) TO (0,1) TO CLOSE\n";
  text = script_2d("other", 8, wider);
  text.replace(text.find("EQUATIONS"), 9, "DEFINITIONS\n  TRANSFERMESH('stored.xfr')\nEQUATIONS");
  write_file(work_ / "other.pde", text);
  Result r = run({"-S", "other.pde"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.output, "Joint Position Differs")) << r.output;
  EXPECT_TRUE(contains(r.output, "Transferred mesh does not match local domain!")) << r.output;
  EXPECT_TRUE(contains(r.output, "(Boundary descriptions must match exactly.)")) << r.output;
  // At the statement's line.
  EXPECT_TRUE(contains(r.output, "Line 6 Col 3: Joint Position Differs")) << r.output;
}

// DEBUG(INIT=3) lists the initial values at the nodes in the debug file and
// ends the run after them, without a solve; the run counts as finished.
TEST_F(GridStageRun, DebugInitListsTheInitialValuesAndEnds) {
  write_file(work_ / "init.pde",
             "TITLE 'init'\nSELECT DEBUG(INIT=3)\nVARIABLES\n  u\nINITIAL VALUES\n  u = 2*x + y\n"
             "EQUATIONS\n  u: div(grad(u)) = 0\nBOUNDARIES\n  REGION 1\n"
             "    START(0,0) VALUE(u) = 5 LINE TO (1,0)\n    NATURAL(u) = 0 LINE TO (1,1) TO (0,1) TO CLOSE\n"
             "END\n");
  Result r = run({"-S", "init.pde"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(contains(r.output, "is not available")) << r.output;
  EXPECT_TRUE(contains(read_file(output("init") / "init_log.txt"), "DBINIT>2 ENDS RUN"));
  const std::string debug = read_file(output("init") / "init_debug.txt");
  const size_t at = debug.find("INITIAL VALUES at time 0\n  node (x, y, z) U\n");
  ASSERT_NE(at, std::string::npos) << debug;
  // Every listed node holds 2x + y, or 5 on the bottom edge.
  std::istringstream lines(debug.substr(debug.find('\n', debug.find("node (x", at)) + 1));
  std::string line;
  int nodes = 0;
  while (std::getline(lines, line)) {
    int n = 0;
    double x = 0, y = 0, z = 0, u = 0;
    if (std::sscanf(line.c_str(), "%d (%lf, %lf, %lf) %lf", &n, &x, &y, &z, &u) != 5) break;
    ++nodes;
    EXPECT_NEAR(u, y == 0 ? 5 : 2 * x + y, 1e-4) << line;  // six digits listed
  }
  EXPECT_GT(nodes, 20);
}
