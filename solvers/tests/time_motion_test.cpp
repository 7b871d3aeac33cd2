// A moving mesh on the meshes of parsed scripts: the mesh takes the
// positions and velocities of its position variable, the geometric change
// of a step is measured from them, a move that turns a cell over is found,
// and explicitly defined coefficients are set from their definition at the
// new time.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/rt_exception.h"
#include "solvers/tests/residual_fixture.h"

namespace {

const char kMovingSquare[] =
    "TITLE 'moving'\n"
    "SELECT\n  MOVING ON\n  ORDER = 2\n  NGRID = 4\n"
    "VARIABLES\n  u\n  xm = MOVE(x)\n"
    "EQUATIONS\n  u: dt(u) = div(grad(u))\n  xm: dt(xm) = 0\n"
    "BOUNDARIES\n  REGION 1\n    START(0,0) VALUE(u) = 0\n"
    "    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
    "TIME 0 TO 1\nEND\n";

class TimeMotion : public ResidualFixture {
 protected:
  void SetUp() override {
    ResidualFixture::SetUp();
    prepare(kMovingSquare);
    PDEData& p = pd();
    p.deltat = 0.1;
    p.errlim = 0.002;
    p.volchange = 0.3;
    p.skewchange = 1;
  }
  CompMesh& mesh() { return *pd().mesh; }
  int32_t node_cof(int32_t n) { return mesh().nodecoflist[1][n]; }
  // The node nearest the centre, an interior one.
  int32_t centre_node() {
    CompMesh& m = mesh();
    int32_t best = 0;
    double d = 1e300;
    for (int32_t n = 1; n <= m.nnodes; ++n) {
      const double e = std::hypot(m.pos[n].x - 0.5, m.pos[n].y - 0.5);
      if (m.node_live(n) && e < d) {
        d = e;
        best = n;
      }
    }
    return best;
  }
  bool cell_has_node(int32_t c, int32_t n) {
    for (int k = 1; k <= 3; ++k)
      if (mesh().nodix(c, k) == n) return true;
    return false;
  }
};

// move_nodes: x and its velocity from the mover, y untouched; a curved
// side takes its coefficient as bulge, a straight one gets 0 even with a
// value there.
TEST_F(TimeMotion, MoveNodesTakesPositionsVelocitiesAndCurvedBulges) {
  PDEData& p = pd();
  CompMesh& m = mesh();
  ASSERT_TRUE(m.moving);
  ASSERT_EQ(p.movevar[1], 2);
  const int32_t ncof = m.meshdof;
  DVector2 values, rates;
  values.resize_each(2, ncof);
  rates.resize_each(2, ncof);
  values.fill(0.0);
  rates.fill(0.0);
  std::vector<DPoint3> before(m.nnodes + 1);
  for (int32_t n = 1; n <= m.nnodes; ++n) {
    before[n] = m.pos[n];
    values[2][node_cof(n)] = m.pos[n].x + 0.25;
    rates[2][node_cof(n)] = 0.5 + n;
  }
  ASSERT_GE(m.nsides, 2);
  ASSERT_EQ(m.bulge.size(), m.nsides);
  const uint8_t keep1 = m.sideflags[1], keep2 = m.sideflags[2];
  m.sideflags[1] |= 0x40;
  m.sideflags[2] &= static_cast<uint8_t>(~0x40);
  values[2][m.sidecoflist[1][1]] = 0.125;
  values[2][m.sidecoflist[1][2]] = 0.0625;
  p.move_nodes(values, rates);
  for (int32_t n = 1; n <= m.nnodes; ++n) {
    EXPECT_DOUBLE_EQ(m.pos[n].x, before[n].x + 0.25) << n;
    EXPECT_DOUBLE_EQ(m.pos[n].y, before[n].y) << n;
    EXPECT_DOUBLE_EQ(m.nodevel[n].x, 0.5 + n) << n;
  }
  EXPECT_DOUBLE_EQ(m.bulge[1].x, 0.125);
  EXPECT_DOUBLE_EQ(m.bulge[2].x, 0.0);
  m.sideflags[1] = keep1;
  m.sideflags[2] = keep2;
}

// vol_change in 2-D, by velocity field: a still or translated mesh gives
// the floor |sqrt(1.1) - 1| of the 1.1 weighting, a dilation by 10% per
// length its area change, a shear a shape change, all scaled by ERRLIM
// over VOLCHANGE (SKEWCHANGE for shape); ties of a still mesh keep the
// first cell.
TEST_F(TimeMotion, VolChangeByMotion) {
  PDEData& p = pd();
  CompMesh& m = mesh();
  const double floor = std::sqrt(1.1) - 1;
  int32_t first = 0;
  for (int32_t c = 1; c <= m.ncells && first == 0; ++c)
    if (m.cell_live(c)) first = c;
  struct Case {
    const char* name;
    double vx, vy, dilate, shear;  // v = (vx + dilate x + shear y, vy + dilate y)
    double expect;                 // the result over ERRLIM
    char kind;
  } cases[] = {
      {"still", 0, 0, 0, 0, floor / 0.3, 'x'},
      {"translated", 0.3, -0.2, 0, 0, floor / 0.3, 'x'},
      {"dilated", 0, 0, 1.0, 0, 0.1 / 0.3, 'x'},
      {"sheared", 0, 0, 0, 5.0, -1, 's'},
  };
  DPoint3Vector vel;
  vel.resize(m.nnodes, m.nnodes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int32_t n = 1; n <= m.nnodes; ++n)
      vel[n] = DPoint3{c.vx + c.dilate * m.pos[n].x + c.shear * m.pos[n].y,
                       c.vy + c.dilate * m.pos[n].y, 0};
    int32_t cell = -1;
    char kind = 0;
    const double q = p.vol_change(m.pos, vel, cell, kind);
    EXPECT_EQ(kind, c.kind);
    if (c.expect >= 0) {
      EXPECT_NEAR(q / p.errlim, c.expect, 1e-9);
      if (c.vx == 0 && c.dilate == 0) {
        EXPECT_EQ(cell, first);
      }
    } else {
      EXPECT_GT(q / p.errlim, floor / 0.3);
      EXPECT_GE(cell, 1);
    }
  }
}

// A node driven across its neighbours turns a cell over: the volume change
// is at least 1 (times ERRLIM / VOLCHANGE) at a cell of that node, and
// turned_cell finds such a cell; a translation turns nothing.
TEST_F(TimeMotion, TurnedCellsAreFound) {
  PDEData& p = pd();
  CompMesh& m = mesh();
  const int32_t n = centre_node();
  ASSERT_GE(n, 1);
  DPoint3Vector vel, after;
  vel.resize(m.nnodes, m.nnodes);
  after.resize(m.nnodes, m.nnodes);
  for (int32_t k = 1; k <= m.nnodes; ++k) {
    vel[k] = DPoint3{0, 0, 0};
    after[k] = DPoint3{m.pos[k].x + 0.7, m.pos[k].y - 0.2, 0};
  }
  EXPECT_EQ(p.turned_cell(m.pos, m.pos), 0);
  EXPECT_EQ(p.turned_cell(m.pos, after), 0) << "a translation turns nothing";
  vel[n] = DPoint3{6.0, 0, 0};  // 0.6 in the step of 0.1: far past its ring
  p.skewchange = 1e9;           // the shape change of its neighbours aside
  int32_t cell = 0;
  char kind = 0;
  // At least the 1 of the turned cell (a cell stretched past four times
  // its area weighs more).
  EXPECT_GE(p.vol_change(m.pos, vel, cell, kind), p.errlim / 0.3 * (1 - 1e-12));
  EXPECT_EQ(kind, 'x');
  EXPECT_TRUE(cell_has_node(cell, n)) << cell;
  after[n].x += 0.6;
  const int32_t turned = p.turned_cell(m.pos, after);
  ASSERT_GE(turned, 1);
  EXPECT_TRUE(cell_has_node(turned, n)) << turned;
}

// After a step the mesh is compared with the positions of the accepted
// level: a turned cell is reported to the step control, and with fixed
// steps (no retry possible) the run ends with the cell named.
TEST_F(TimeMotion, TurnedStepIsRefused) {
  PDEData& p = pd();
  CompMesh& m = mesh();
  SolutionSet& level = *p.solutions[0];
  for (int32_t k = 1; k <= m.nnodes; ++k) level.values[2][node_cof(k)] = m.pos[k].x;
  EXPECT_EQ(p.turned_by_step(level, false), 0);
  const int32_t n = centre_node();
  m.pos[n].x += 0.6;
  const int32_t turned = p.turned_by_step(level, false);
  EXPECT_TRUE(turned >= 1 && cell_has_node(turned, n)) << turned;
  try {
    p.turned_by_step(level, true);
    ADD_FAILURE() << "a fixed step that turns a cell must end the run";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), 1);
    const std::string text = e.message() ? e.message() : "";
    EXPECT_NE(text.find("Cell " + std::to_string(turned) + " turned over"), std::string::npos)
        << text;
  }
}

using ExplicitDefinitions = ResidualFixture;

// The predictor of a step sets the coefficients of the region with an
// EXPLICIT definition to the interpolant of the definition at time0 (a
// linear one is reproduced exactly), also with EXTRAPOLATE off; every
// other coefficient keeps its value.
TEST_F(ExplicitDefinitions, FollowTheNewTime) {
  prepare(
      "TITLE 'explicit'\n"
      "VARIABLES\n  u\n  w\n"
      "EQUATIONS\n  u: dt(u) = div(grad(u))\n  w: dt(w) = div(grad(w))\n"
      "BOUNDARIES\n  REGION 1\n    START(0,0) VALUE(u) = 0 VALUE(w) = 0\n"
      "    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
      "  REGION 2 EXPLICIT(w) = 2*x - y + 3*t\n"
      "    START(0.25,0.25) LINE TO (0.75,0.25) TO (0.75,0.75) TO (0.25,0.75) TO CLOSE\n"
      "TIME 0 TO 1\nEND\n");
  PDEData& p = pd();
  ASSERT_TRUE(p.explicit_equations);
  p.maps_built = 0;
  p.map_active_coefficients();
  SolutionSet& set = *p.solutions[0];
  DVector& w = set.values[2];
  w.fill(-7.0);
  DVector want;
  want.resize(w.size(), w.size());
  interpolate_into(want, [](double x, double y) { return 2 * x - y + 3 * 0.5; });
  p.time0 = 0.5;
  p.extrapolate = 0;
  p.guess_u(1);
  int32_t marked = 0;
  for (int32_t j = 1; j <= w.size(); ++j) {
    if (p.explicit_coefficients[2].test(j)) {
      ++marked;
      EXPECT_NEAR(w[j], want[j], 1e-10) << j;
    } else {
      EXPECT_EQ(w[j], -7.0) << j;
    }
  }
  EXPECT_GT(marked, 0);
}

}  // namespace
