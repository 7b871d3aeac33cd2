// Kestrix8n -S on a domed layered box, z from 0 to 1 + 0.2 (1 - x^2 - y^2)
// over the unit square (and over the unit disk, inside a cylinder), refined
// stage after stage by a falling error limit, in a fresh HOME and folder.
// The splits put their new boundary nodes on the dome (and on the wall), so
// the domain's volume converges to the exact 1 + 0.2/3 (1.1 pi) as the mesh
// refines; nodes left at chord midpoints would keep the first mesh's volume
// for ever. With curved cells the first mesh's legs on the dome already
// bulge onto it. Each stage's mesh is read back from its transfer export.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "batch/tests/program_run_support.h"
#include "batch/tests/transfer_mesh_support.h"

namespace {

using program_run::contains;
using program_run::internal_error;
using program_run::read_file;
using program_run::Result;

const double kVolume = 1 + 0.2 / 3;

// The top, z = 1 + rise (1 - x^2 - y^2).
const double kRise = 0.2;

double dome(double x, double y, double rise = kRise) {
  return 1 + rise * (1 - x * x - y * y);
}

using transfer_mesh::tet_volume;

// The plan: the unit square, or the unit disk (a cylinder's side wall).
const char kSquare[] = "START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE";
const char kDisk[] = "START(1,0) VALUE(u) = 0 ARC(CENTER=0,0) ANGLE=360";

std::string script(const std::string& select, int stages, const std::string& limits,
                   const std::string& plan = kSquare, double rise = kRise) {
  // A flat top is written as a plain constant, not as a surface that
  // merely evaluates flat.
  char top[64] = "1";
  if (rise != 0) std::snprintf(top, sizeof top, "1 + %g*(1 - x^2 - y^2)", rise);
  return "TITLE 'dome'\nCOORDINATES CARTESIAN3\nSELECT NGRID = 4 " + select +
         " STAGES = " + std::to_string(stages) + " ERRLIM = STAGED(" + limits +
         ")\nVARIABLES u\nDEFINITIONS\n  vol = INTEGRAL(1)\n"
         "EQUATIONS div(grad(u)) + 1 = 0\n"
         "EXTRUSION z = 0, " + top + "\nBOUNDARIES\n"
         "  SURFACE 1 VALUE(u) = 0\n  SURFACE 2 VALUE(u) = 0\n"
         "  REGION 1 " +
         plan + "\nPLOTS\n  SUMMARY EXPORT FILE 'page.txt'\n" +
         "    REPORT(vol) AS 'volume'\n  TRANSFER(u) FILE = 'mesh.xfr'\nEND\n";
}

// One stage's mesh and report.
struct Stage {
  double reported = NAN;  // INTEGRAL(1), as the summary prints it
  double straight = 0;    // the tetrahedra's volumes summed
  int nonpositive = 0;
  int top_nodes = 0;     // boundary nodes on the dome and on no side wall
  int off_boundary = 0;  // boundary nodes on no side wall, not on the base or the dome
  // What the dome's facets leave out: over each facet (plan area A, plan
  // edges e) the paraboloid lies A (e1^2 + e2^2 + e3^2) / 60 above the
  // plane through its corners; and the facets' mean squared edge.
  double facet_gap = 0, edge2 = 0;
  // Curved cells: the legs flagged curved, those with both ends on the dome
  // (and of them the straight ones and those whose bulged midpoint misses
  // it by more than a twentieth of the chord's miss), and the cells whose Jacobian at a vertex has not the sign of
  // their straight volume.
  int curved_legs = 0, dome_legs = 0, straight_dome_legs = 0, off_dome = 0, folded = 0;
};

// The nodes a cell's leg slot joins (the transfer file's leg order).
const int kLegEnds[6][2] = {{1, 2}, {2, 0}, {0, 1}, {3, 0}, {3, 1}, {3, 2}};

DPoint3 minus(const DPoint3& a, const DPoint3& b) { return DPoint3{a.x - b.x, a.y - b.y, a.z - b.z}; }

double det(const DPoint3& a, const DPoint3& b, const DPoint3& c) {
  return a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) + a.z * (b.x * c.y - b.y * c.x);
}

// The quadratic cell x(L) = sum L_v x_v + sum 4 L_a L_b g_ab in barycentric
// L; its Jacobian at vertex v in the coordinates L1, L2, L3 (L4 = 1 - ...).
double vertex_jacobian(const DPoint3 x[4], const DPoint3 g[6], int v) {
  DPoint3 col[3];
  for (int k = 0; k < 3; ++k) {
    col[k] = minus(x[k], x[3]);
    for (int l = 0; l < 6; ++l) {
      const int a = kLegEnds[l][0], b = kLegEnds[l][1];
      if (a != v && b != v) continue;
      const int other = a == v ? b : a;
      const double d = (other == k ? 1.0 : 0.0) - (other == 3 ? 1.0 : 0.0);
      col[k].x += 4 * d * g[l].x;
      col[k].y += 4 * d * g[l].y;
      col[k].z += 4 * d * g[l].z;
    }
  }
  return det(col[0], col[1], col[2]);
}

Stage read_stage(const std::string& page, const std::string& xfr, bool disk, bool curved,
                 double rise) {
  Stage s;
  const size_t at = page.find(" volume=");
  if (at != std::string::npos) s.reported = std::atof(page.c_str() + at + 8);
  const transfer_mesh::TransferMesh m = transfer_mesh::read_transfer_mesh(xfr);
  for (const auto& c : m.cells) {
    const double v =
        tet_volume(m.pos[c.node[0]], m.pos[c.node[1]], m.pos[c.node[2]], m.pos[c.node[3]]);
    s.straight += v;
    if (!(v > 0)) ++s.nonpositive;
  }
  // The node kinds (0 inside the domain).
  std::vector<char> domed(m.pos.size(), 0);
  std::istringstream in(xfr);
  transfer_mesh::read_block(in, "NODES", [&](std::istringstream& r) {
    int n = 0, kind = 0;
    DPoint3 p{0, 0, 0};
    r >> n >> p.x >> p.y >> p.z >> kind;
    if (kind == 0) return;
    const double tol = 1e-9;  // the file's digits
    // A node pushed onto a curved face is on it to 1e-7 of its spacing.
    const bool on_wall = disk ? std::fabs(std::hypot(p.x, p.y) - 1) < 1e-7
                              : std::fabs(p.x) < tol || std::fabs(p.x - 1) < tol ||
                                    std::fabs(p.y) < tol || std::fabs(p.y - 1) < tol;
    const bool on_dome = std::fabs(p.z - dome(p.x, p.y, rise)) < 1e-7;
    if (n >= 1 && n < static_cast<int>(domed.size())) domed[n] = on_dome;
    if (!on_wall && !on_dome && !(std::fabs(p.z) < tol)) ++s.off_boundary;
    if (!on_wall && on_dome) ++s.top_nodes;
  });
  double area = 0;
  for (const auto& c : m.cells)
    for (int k = 0; k < 4; ++k) {
      if (c.nabor[k] != 0) continue;
      DPoint3 f[3];
      bool top = true;
      for (int a = 0, j = 0; a < 4; ++a)
        if (a != k) {
          top = top && domed[c.node[a]];
          f[j++] = m.pos[c.node[a]];
        }
      // A side-wall facet stands on a line in plan.
      const double A = 0.5 * std::fabs((f[1].x - f[0].x) * (f[2].y - f[0].y) -
                                       (f[2].x - f[0].x) * (f[1].y - f[0].y));
      if (!top || A < 1e-12) continue;
      double e2 = 0;
      for (int i = 0; i < 3; ++i) {
        const DPoint3 &p = f[i], &q = f[(i + 1) % 3];
        e2 += (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y);
      }
      s.facet_gap += A * e2 / 60;
      s.edge2 += A * e2 / 3;
      area += A;
    }
  if (area > 0) s.edge2 /= area;
  if (!curved) return s;

  // The legs' flags and bulges, and each cell's legs.
  std::vector<int> leg_flags{0};
  std::vector<DPoint3> bulge{DPoint3{0, 0, 0}};
  std::istringstream legs_in(xfr);
  transfer_mesh::read_block(legs_in, "LEGS", [&](std::istringstream& r) {
    int n = 0, flags = 0, id = 0;
    DPoint3 g{0, 0, 0};
    r >> n >> flags >> id >> g.x >> g.y >> g.z;
    leg_flags.push_back(flags);
    bulge.push_back(g);
  });
  std::vector<char> seen(leg_flags.size(), 0);
  size_t at_cell = 0;
  std::istringstream cells_in(xfr);
  transfer_mesh::read_block(cells_in, "CELLS", [&](std::istringstream& r) {
    int n = 0, flags = 0, skip = 0, leg[6] = {0};
    r >> n >> flags;
    for (int k = 0; k < 8; ++k) r >> skip;
    for (int& l : leg) r >> l;
    const auto& c = m.cells[at_cell++];
    DPoint3 x[4], g[6];
    for (int v = 0; v < 4; ++v) x[v] = m.pos[c.node[v]];
    for (int l = 0; l < 6; ++l) {
      const int L = leg[l];
      g[l] = L >= 1 && L < static_cast<int>(bulge.size()) ? bulge[L] : DPoint3{0, 0, 0};
      if (L < 1 || L >= static_cast<int>(seen.size()) || seen[L]) continue;
      seen[L] = 1;
      const bool flagged = (leg_flags[L] & 1) != 0;  // the leg's curved bit
      const int a = c.node[kLegEnds[l][0]], b = c.node[kLegEnds[l][1]];
      s.curved_legs += flagged;
      if (!domed[a] || !domed[b]) continue;
      ++s.dome_legs;
      if (!flagged) ++s.straight_dome_legs;
      const DPoint3 chord{(m.pos[a].x + m.pos[b].x) / 2, (m.pos[a].y + m.pos[b].y) / 2,
                          (m.pos[a].z + m.pos[b].z) / 2};
      const DPoint3 mid{chord.x + g[l].x, chord.y + g[l].y, chord.z + g[l].z};
      // An edge's midpoint is taken from a few points traced along it: near
      // the dome, not on it.
      const double sag = std::fabs(chord.z - dome(chord.x, chord.y, rise));
      if (std::fabs(mid.z - dome(mid.x, mid.y, rise)) > 0.05 * sag + 1e-8) ++s.off_dome;
    }
    const double j0 = det(minus(x[0], x[3]), minus(x[1], x[3]), minus(x[2], x[3]));
    for (int v = 0; v < 4; ++v)
      if (!(vertex_jacobian(x, g, v) * j0 > 0)) {
        ++s.folded;
        break;
      }
  });
  return s;
}

class DomedRefineRun : public program_run::ProgramRunTest {
 protected:
  DomedRefineRun() : ProgramRunTest("kestrix8n_domed_refine") {}

  std::vector<Stage> run_stages(const std::string& name, const std::string& select, int stages,
                                const std::string& limits, bool disk = false,
                                bool curved = false, double rise = kRise) {
    const Result r =
        run_to_end(name, script(select, stages, limits, disk ? kDisk : kSquare, rise));
    EXPECT_EQ(internal_error(r.output), "") << r.output;
    const auto out = work_ / (name + "_output");
    EXPECT_TRUE(contains(read_file(out / (name + "_log.txt")), "Mesh Generation Complete"));
    std::vector<Stage> list;
    for (int k = 1; k <= stages; ++k) {
      const std::string n = std::to_string(k);
      list.push_back(read_stage(read_file(out / ("page_" + n + ".txt")),
                                read_file(out / ("mesh_" + n + ".xfr")), disk, curved, rise));
    }
    return list;
  }
};

}  // namespace

// Straight cells (ORDER 1): the volume is the tetrahedra's, and what it
// misses is exactly what the dome's facets leave out, as it is only when
// every node of the dome lies on it: the error is of the order of the
// facets' squared edge, the boundary's representation. It halves or better
// per stage as the dome's nodes multiply. Every boundary node lies on the
// box or on the dome.
TEST_F(DomedRefineRun, StraightCellsConvergeToTheDomesVolume) {
  const std::vector<Stage> s = run_stages("linear", "ORDER = 1", 3, "3e-2, 1e-2, 3e-3");
  ASSERT_EQ(s.size(), 3u);
  double last = 0;
  for (size_t k = 0; k < s.size(); ++k) {
    SCOPED_TRACE(k + 1);
    const double error = kVolume - s[k].straight;
    std::printf(
        "stage %zu: %d dome nodes, mean squared facet edge %.3e, volume %.9f, error %.3e, "
        "facet gaps %.3e\n",
        k + 1, s[k].top_nodes, s[k].edge2, s[k].straight, error, s[k].facet_gap);
    EXPECT_EQ(s[k].nonpositive, 0);
    EXPECT_EQ(s[k].off_boundary, 0);
    EXPECT_NEAR(s[k].reported, s[k].straight, 1e-5 * kVolume);
    EXPECT_NEAR(error, s[k].facet_gap, 1e-7);
    if (k > 0) {
      EXPECT_LT(error, 0.6 * last);
      EXPECT_GT(s[k].top_nodes, s[k - 1].top_nodes);
    }
    last = error;
  }
  EXPECT_LT(kVolume - s[2].straight, 6e-4);
  std::printf("volume error rate against the dome's node count: %.2f\n",
              std::log((kVolume - s[0].straight) / (kVolume - s[2].straight)) /
                  std::log(static_cast<double>(s[2].top_nodes) / s[0].top_nodes));
}

// The preset curved cells at ORDER 2: the first mesh's legs on the dome
// bulge onto it, so its curved volume misses far less than the same mesh's
// straight tetrahedra (the ORDER 1 volume), and each refined stage's new
// boundary legs take their bulges from the dome too. No curved cell folds.
TEST_F(DomedRefineRun, CurvedCellsConvergeToTheDomesVolume) {
  const std::vector<Stage> s = run_stages("curved", "ORDER = 2", 2, "1e-2, 1e-3", false, true);
  ASSERT_EQ(s.size(), 2u);
  for (size_t k = 0; k < s.size(); ++k) {
    SCOPED_TRACE(k + 1);
    std::printf(
        "stage %zu: %d dome nodes, %d curved legs (%d on the dome), volume %.9f, error %.3e, "
        "straight cells' error %.3e\n",
        k + 1, s[k].top_nodes, s[k].curved_legs, s[k].dome_legs, s[k].reported,
        kVolume - s[k].reported, kVolume - s[k].straight);
    EXPECT_EQ(s[k].nonpositive, 0);
    EXPECT_EQ(s[k].off_boundary, 0);
    EXPECT_GT(s[k].dome_legs, 0);
    EXPECT_EQ(s[k].straight_dome_legs, 0);
    EXPECT_EQ(s[k].off_dome, 0);
    EXPECT_EQ(s[k].folded, 0);
  }
  EXPECT_LT(std::fabs(kVolume - s[0].reported), 0.01 * (kVolume - s[0].straight));
  EXPECT_LT(std::fabs(kVolume - s[1].reported), 1e-4);
}

// Straight cells over the unit disk: the split nodes also go onto the
// cylinder's side wall and onto the circles where it meets the base and
// the dome. The volume, pi + 0.1 pi, is approached from below, stage after
// stage, by the facets of the wall and of the dome.
TEST_F(DomedRefineRun, StraightCellsConvergeInsideACurvedSideWall) {
  const std::vector<Stage> s = run_stages("cylinder", "ORDER = 1", 3, "3e-2, 1e-2, 3e-3", true);
  ASSERT_EQ(s.size(), 3u);
  const double exact = 1.1 * M_PI;
  double last = 0;
  for (size_t k = 0; k < s.size(); ++k) {
    SCOPED_TRACE(k + 1);
    const double error = exact - s[k].straight;
    std::printf("stage %zu: %d dome nodes, volume %.9f, error %.3e\n", k + 1, s[k].top_nodes,
                s[k].straight, error);
    EXPECT_EQ(s[k].nonpositive, 0);
    EXPECT_EQ(s[k].off_boundary, 0);
    EXPECT_GT(error, 0) << "facets inside the wall and under the dome";
    if (k > 0) {
      EXPECT_LT(error, 0.5 * last);
    }
    last = error;
  }
  EXPECT_LT(exact - s[2].straight, 0.01);
}

// A flat-topped cylinder at ORDER 2: the curved wall alone makes the cells
// curved, and its legs bulge onto it, so the volume is pi to far better
// than the inscribed prism of the straight cells. No curved cell folds.
TEST_F(DomedRefineRun, CurvedCellsFollowACurvedWallUnderAFlatTop) {
  const std::vector<Stage> s = run_stages("flat", "ORDER = 2", 2, "1e-2, 3e-3", true, true, 0);
  ASSERT_EQ(s.size(), 2u);
  const double error = M_PI - s[0].reported, straight = M_PI - s[0].straight;
  std::printf("%d curved legs, volume %.9f, error %.3e, straight cells' error %.3e\n",
              s[0].curved_legs, s[0].reported, error, straight);
  EXPECT_EQ(s[0].nonpositive, 0);
  EXPECT_EQ(s[0].off_boundary, 0);
  EXPECT_EQ(s[0].folded + s[1].folded, 0);
  EXPECT_GT(s[0].curved_legs, 0);
  EXPECT_GT(straight, 0) << "the prism lies inside the wall";
  EXPECT_LT(std::fabs(error), 0.02 * straight);
}
