// The boundary-condition tables of a problem on small meshes: which sides
// are listed with which packed entries, the value map and its level test,
// jump pairing from one side only, periodic pairs and the solution made
// periodic, rigid coefficients, and the refusal of condition indices the
// packed maps cannot hold.
#include "solvers/tests/residual_fixtures.h"

#include <set>
#include <string>

#include "base/rt_exception.h"
#include "base/tests/log_capture.h"
#include "mesh/model/tests/test_meshes.h"

namespace {

class ResidualTables : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
  }

 private:
  DebugCapture debug_;
};

int32_t position_of(const LVector& list, int32_t item) {
  for (int32_t i = 1; i <= list.size(); ++i)
    if (list[i] == item) return i;
  return 0;
}

std::vector<int32_t> entries(const LVector2& map, int32_t row) {
  return std::vector<int32_t>(map[row].begin(), map[row].end());
}

int level_of(const CompMesh& m, int32_t q) {
  return (m.ucofflags[q] & COEF_LEVEL_MASK) >> 8;
}

}  // namespace

// Residual::tabulate_bcs: a side whose edge has a natural condition for one
// variable and a value condition for another is listed in both lists with
// its own entries; the flags follow; a second call without clearing the
// tables-built flag changes nothing.
TEST_F(ResidualTables, NaturalAndValueOnOneSideAreListedInBoth) {
  TwoRegionSquare t(1);
  ResidualProblem p(t.d, t.m, {1, 1});
  const int32_t nat = p.record(bc_nat, 1), val = p.record(bc_val, 2);
  p.on_edge(1, {{1, nat}, {2, val}});
  p->tabulate_bcs(false);

  const int32_t s = t.side_between(t.g.node(0, 0), t.g.node(1, 0));
  ASSERT_GT(s, 0);
  const int32_t in_n = position_of(p->nbcsides, s), in_v = position_of(p->vbcsides, s);
  ASSERT_GT(in_n, 0);
  ASSERT_GT(in_v, 0);
  EXPECT_EQ(p->nbcsides.size(), 1);
  EXPECT_EQ(p->vbcsides.size(), 1);
  EXPECT_EQ(entries(p->nbcsidemap, in_n), std::vector<int32_t>{1 << 16 | nat});
  EXPECT_EQ(entries(p->vbcsidemap, in_v), std::vector<int32_t>{2 << 16 | val});
  EXPECT_EQ(t.m.sideflags[s] & (SIDE_NATURAL | SIDE_VALUE), SIDE_NATURAL | SIDE_VALUE);
  const int32_t c = t.m.sidecells(s, 1);
  EXPECT_EQ(t.m.cellflags[c] & (CELL_BOUND | CELL_BC), CELL_BOUND | CELL_BC);
  EXPECT_EQ(p->xbcsides.size(), 0);
  EXPECT_EQ(p->pbcsides.size(), 0);
  // The value-type coefficients: the side's two vertices, for variable 2.
  ASSERT_NE(p->vbccofs, nullptr);
  EXPECT_EQ(p->vbccofs->rows, 2);
  for (int32_t r = 1; r <= p->vbccofs->rows; ++r) {
    EXPECT_FALSE(p->vbccofs->test(r, 1));
    EXPECT_TRUE(p->vbccofs->test(r, 2));
  }

  // Without clearing the flag, a changed condition is not seen.
  p.on_edge(1, {});
  p->tabulate_bcs(false);
  EXPECT_EQ(p->nbcsides.size(), 1);
  EXPECT_EQ(p->vbcsides.size(), 1);
  p.retabulate(false);
  EXPECT_EQ(p->nbcsides.size(), 0);
  EXPECT_EQ(p->vbcsides.size(), 0);
  EXPECT_EQ(t.m.sideflags[s] & (SIDE_NATURAL | SIDE_VALUE), 0) << "flags cleared on a rebuild";
}

// Residual::tabulate_bcs with the value map: on a quadratic mesh a value
// condition of a LINEAR variable fixes only the vertex coefficients of its
// sides, that of a QUADRATIC one the mid-side coefficient too; a variable
// inactive on both sides of a boundary gets no entry there; an explicit
// condition lists its side apart.
TEST_F(ResidualTables, ValueMapTestsTheLevelOnSides) {
  TwoRegionSquare t(2);
  ResidualProblem p(t.d, t.m, {1, 2, 2});
  const int32_t v1 = p.record(bc_val, 1), v2 = p.record(bc_val, 2), x3 = p.record(bc_expl, 3);
  p.on_edge(6, {{1, v1}, {2, v2}, {3, x3}});
  p.on_edge(3, {{1, v1}});
  p.set_state(1, 2, 0);  // variable 1 is absent right of the cut
  p->tabulate_bcs(true);

  ASSERT_EQ(p->vbcsides.size(), 2) << "the left edge's two sides; none on the right edge";
  EXPECT_EQ(p->xbcsides.size(), 2);
  for (int32_t i = 1; i <= p->vbcsides.size(); ++i) {
    const int32_t s = p->vbcsides[i];
    EXPECT_EQ(t.m.sbdid[s], 6);
    EXPECT_EQ(entries(p->vbcsidemap, i), (std::vector<int32_t>{1 << 16 | v1, 2 << 16 | v2}));
    EXPECT_TRUE(t.m.sideflags[s] & SIDE_XBC);
  }
  int fixed_linear = 0, fixed_quadratic = 0;
  for (int32_t q = 1; q <= t.m.meshdof; ++q) {
    if (p->cofvbc[1][q] != 0) {
      ++fixed_linear;
      EXPECT_EQ(p->cofvbc[1][q], v1);
      EXPECT_EQ(level_of(t.m, q), 1) << q;
    }
    if (p->cofvbc[2][q] != 0) {
      ++fixed_quadratic;
      EXPECT_EQ(p->cofvbc[2][q], v2);
    }
    EXPECT_EQ(p->cofvbc[3][q], 0) << "an explicit condition is not a value condition";
  }
  EXPECT_EQ(fixed_linear, 3) << "the three nodes of the left edge";
  EXPECT_EQ(fixed_quadratic, 5) << "and its two mid-side coefficients";
  EXPECT_EQ(p->vbccofs->rows, 5);
}

// Residual::tabulate_bcs by condition kind: every value-type kind, FREEZE
// among them, lists its side with the value sides and marks its
// coefficients for value rows; only VALUE sets the value flag and the
// value map; a natural condition stays on the natural list.
TEST_F(ResidualTables, EveryValueTypeKindWritesValueRows) {
  struct Case {
    int32_t kind;
    bool value_type, value_flag;
  };
  const Case cases[] = {{bc_val, true, true},  {bc_vel, true, false}, {bc_nrm, true, false},
                        {bc_tan, true, false}, {bc_fix, true, false}, {bc_nat, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    TwoRegionSquare t(1);
    ResidualProblem p(t.d, t.m, {1});
    const int32_t rec = p.record(c.kind, 1);
    p.on_edge(1, {{1, rec}});
    p->tabulate_bcs(true);
    const int32_t s = t.side_between(t.g.node(0, 0), t.g.node(1, 0));
    ASSERT_GT(s, 0);
    EXPECT_EQ(position_of(p->vbcsides, s) > 0, c.value_type);
    EXPECT_EQ(position_of(p->nbcsides, s) > 0, !c.value_type);
    EXPECT_EQ((t.m.sideflags[s] & SIDE_VALUE) != 0, c.value_flag);
    ASSERT_NE(p->vbccofs, nullptr);
    EXPECT_EQ(p->vbccofs->rows, c.value_type ? 2 : 0) << "the side's two vertices";
    int mapped = 0;
    for (int32_t q = 1; q <= t.m.meshdof; ++q) mapped += p->cofvbc[1][q] != 0;
    EXPECT_EQ(mapped, c.value_flag ? 2 : 0);
  }
}

// Residual::tabulate_bcs over a contact boundary: both copies of each jump
// side are listed and flagged, but the coefficients are paired only from
// the lower-numbered side of each pair; the rows of nonjumpcofs hold the
// variables without a jump condition, and nonjumpimages the far copy at
// the same place.
TEST_F(ResidualTables, JumpSidesArePairedFromTheLowerSide) {
  TwoRegionSquare t(1, true);
  ResidualProblem p(t.d, t.m, {1, 1});
  p->contact_conditions = 1;
  const int32_t jump = p.record(bc_jmp, 1);
  p.on_edge(7, {{1, jump}});
  p->tabulate_bcs(false);

  ASSERT_EQ(p->nbcsides.size(), 4) << "two sides of the cut, each with its copy";
  std::set<int32_t> lower_side_cofs;
  for (int32_t i = 1; i <= p->nbcsides.size(); ++i) {
    const int32_t s = p->nbcsides[i];
    EXPECT_TRUE(t.m.sideflags[s] & SIDE_JUMP);
    EXPECT_TRUE(t.m.cellflags[t.m.sidecells(s, 1)] & CELL_JUMP);
    EXPECT_EQ(entries(p->nbcsidemap, i), std::vector<int32_t>{1 << 16 | jump});
    if (s < t.m.sideimage[s])
      for (int32_t L = 1; L <= t.m.nodecoflist.size(); ++L) {
        int32_t a = 0, b = 0;
        t.m.side_nodes2(a, b, s);
        lower_side_cofs.insert(t.m.nodecoflist[L][a]);
        lower_side_cofs.insert(t.m.nodecoflist[L][b]);
      }
  }
  ASSERT_GE(lower_side_cofs.size(), 3u) << "the nodes of the cut, seen from the lower sides";
  ASSERT_EQ(p->nonjumpcofs->rows, static_cast<int32_t>(lower_side_cofs.size()));
  ASSERT_EQ(p->nonjumpimages.size(), p->nonjumpcofs->rows);
  for (int32_t r = 1; r <= p->nonjumpcofs->rows; ++r) {
    const int32_t a = p->nonjumpcofs->keys[r], b = p->nonjumpimages[r];
    EXPECT_EQ(lower_side_cofs.count(a), 1u) << a;
    EXPECT_FALSE(p->nonjumpcofs->test(r, 1)) << "variable 1 has the jump condition";
    EXPECT_TRUE(p->nonjumpcofs->test(r, 2));
    ASSERT_GT(b, 0);
    EXPECT_NE(a, b);
    const int32_t na = t.m.ucofindex[a], nb = t.m.ucofindex[b];
    EXPECT_DOUBLE_EQ(t.m.pos[na].x, t.m.pos[nb].x);
    EXPECT_DOUBLE_EQ(t.m.pos[na].y, t.m.pos[nb].y);
  }
}

// Residual::tabulate_bcs, tabulate_periodic_bcs: only the image edge's
// sides are listed (each pair once), both sides of a pair are flagged, the
// definition gets one pair per coefficient of the image edge, and the
// current solution is made periodic, or antiperiodic for a factor -1.
TEST_F(ResidualTables, PeriodicSidesPairTheirCoefficientsAndTheSolution) {
  StripMesh t(3, 2);
  ResidualProblem p(t.sq.d, t.m, {2, 2});
  Periodic& per = *t.sq.d.periodics[1];
  per.weights.resize(2, 2);
  per.weights[1] = 1;
  per.weights[2] = -1;
  DVector& u = p->solutions[0]->values[1];
  DVector& w = p->solutions[0]->values[2];
  for (int32_t q = 1; q <= t.m.meshdof; ++q) {
    u[q] = q;
    w[q] = 2.0 * q;
  }
  p->tabulate_bcs(false);

  ASSERT_EQ(p->pbcsides.size(), 3);
  for (int32_t i = 1; i <= 3; ++i) {
    const int32_t s = p->pbcsides[i];
    EXPECT_EQ(t.m.sbdid[s], 3) << "the image edge";
    EXPECT_TRUE(t.m.sideflags[s] & SIDE_PERIODIC);
    EXPECT_TRUE(t.m.sideflags[t.m.sideimage[s]] & SIDE_PERIODIC);
  }
  const PairList& pairs = per.coefficient_pairs;
  ASSERT_EQ(pairs.count, 7) << "four nodes and three mid-sides along the edge";
  for (int32_t k = 1; k <= pairs.count; ++k) {
    const int32_t a = pairs[k].first, b = pairs[k].second;
    SCOPED_TRACE(k);
    EXPECT_NE(a, b);
    EXPECT_EQ(u[a], u[b]);
    EXPECT_DOUBLE_EQ(u[a], (a + b) / 2.0) << "the mean of the two values";
    EXPECT_EQ(w[b], -w[a]);
  }
}

// Residual::tabulate_rigid_coefs: a variable that moves a coordinate is
// held at every coefficient above the linear ones on straight sides of a
// quadratic mesh, and nowhere else; other variables never.
TEST_F(ResidualTables, RigidCoefficientsAreTheStraightSideFunctions) {
  TwoRegionSquare t(2);
  ResidualProblem p(t.d, t.m, {2, 2});
  p->tabulate_bcs(false);
  EXPECT_EQ(p->rigid_coefficients, 0);
  EXPECT_EQ(p->rigidcofs, nullptr);
  p->variables->at(2)->move_coordinate = 1;
  p.retabulate(false);
  EXPECT_EQ(p->rigid_coefficients, 1) << "a variable that moves a coordinate";
  ASSERT_NE(p->rigidcofs, nullptr);
  int sides = 0;
  for (int32_t q = 1; q <= t.m.meshdof; ++q)
    sides += (t.m.ucofflags[q] & COEF_KIND_MASK) == ENTITY_SIDE;
  EXPECT_EQ(p->rigidcofs->rows, sides);
  for (int32_t r = 1; r <= p->rigidcofs->rows; ++r) {
    const int32_t q = p->rigidcofs->keys[r];
    EXPECT_EQ(t.m.ucofflags[q] & COEF_KIND_MASK, ENTITY_SIDE);
    EXPECT_FALSE(p->rigidcofs->test(r, 1));
    EXPECT_TRUE(p->rigidcofs->test(r, 2));
  }
}

// bc_entry and Residual::tabulate_bcs: the side maps keep a condition's
// record index in 12 bits; a record beyond them is an internal error naming
// the numbers, never an entry that reads as another record.
TEST_F(ResidualTables, ConditionIndexBeyondThePackingIsRefused) {
  EXPECT_EQ(bc_entry(3, 4095), 3 << 16 | 4095);
  EXPECT_EQ(bc_entry_variable(bc_entry(3, 4095)), 3);
  EXPECT_EQ(bc_entry_index(bc_entry(3, 4095)), 4095);

  TwoRegionSquare t(1);
  ResidualProblem p(t.d, t.m, {1});
  int32_t index = 0;
  for (int i = 0; i < 4096; ++i) index = p.record(bc_nat, 1);
  ASSERT_EQ(index, 4096);
  p.on_edge(1, {{1, index}});
  try {
    p->tabulate_bcs(false);
    ADD_FAILURE() << "no error";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), RTException::stop_exec);
    const std::string text = e.message() ? e.message() : "";
    EXPECT_NE(text.find("variable 1, condition 4096 beyond the packed map (at most 32767 "
                        "variables, 4095 conditions)"),
              std::string::npos)
        << text;
  }
  EXPECT_EQ(p->bcs_tabulated, 0) << "a failed build is not taken as done";
}

// Residual::tabulate_bcs: a value point at a joint lists the joint's node
// with its entry and fixes the node's coefficient; a load point lists it
// without fixing; cells under a constraint are marked by region, or by a
// side on one of the constraint's boundaries.
TEST_F(ResidualTables, PointConditionsAndConstraintCells) {
  TwoRegionSquare t(1);
  ResidualProblem p(t.d, t.m, {1, 1});
  const int32_t point = p.record(bc_vpt, 1), load = p.record(bc_lpt, 2);
  NVector row;
  row.resize(2, 2);
  row[1] = static_cast<uint16_t>(point);
  row[2] = static_cast<uint16_t>(load);
  t.d.joints[3]->bcset = p->formulas->bcs.find_or_add_set(row);

  EquationList& eqs = *p->formulas->equations;
  const int32_t k = eqs.new_equation(3);
  Equation& con = *eqs.at(k);
  con.flag_vregions.set(2);
  con.flag_sregions.set(1);
  con.flag_edges.set(6);
  p->nconstraints = 1;
  p->constraints.push(static_cast<uint16_t>(k));
  p->tabulate_bcs(true);

  const int32_t n = t.g.node(2, 0);
  ASSERT_EQ(p->pointbcnodes.size(), 1);
  EXPECT_EQ(p->pointbcnodes[1], n);
  EXPECT_EQ(entries(p->pointbcmap, 1), (std::vector<int32_t>{1 << 16 | point, 2 << 16 | load}));
  const int32_t q = t.m.nodecoflist[1][n];
  EXPECT_EQ(p->cofvbc[1][q], point);
  EXPECT_EQ(p->cofvbc[2][q], 0);
  ASSERT_EQ(p->vbccofs->rows, 1);
  EXPECT_EQ(p->vbccofs->keys[1], q);

  for (int32_t c = 1; c <= t.m.ncells; ++c) {
    bool on_left_edge = false;
    for (int s = 1; s <= 3; ++s) on_left_edge = on_left_edge || t.m.sbdid[t.m.sidix(c, s)] == 6;
    const bool marked = t.m.cellreg[c] == 2 || on_left_edge;
    EXPECT_EQ((t.m.cellflags[c] & CELL_CONST) != 0, marked) << c;
  }
}

namespace {

// Two tetrahedra (the mesh tests' pair) in a 3-D domain whose edges 1 and
// 2 lie under the legs 1-4 and 2-4; face 1 meets both edges, face 2 only
// edge 1. Quadratic: each leg carries a mid-leg coefficient.
struct TwoTets {
  Domain d{nullptr, nullptr};
  RecordingCompMesh m{1};
  DVector values{"values"};
  int32_t leg14 = 0, leg24 = 0;
  TwoTets() {
    d.dimension = 3;
    d.limits.fuzz = 1e-6;
    for (int j = 0; j < 3; ++j) add_joint(d, j, 0);
    add_edge(d, 1, 2, 1, 0, false);
    add_edge(d, 2, 3, 1, 0, false);
    d.faces.add_face(1);
    d.faces.add_face(1);
    d.edges[1]->faces.push(1);
    d.edges[1]->faces.push(2);
    d.edges[2]->faces.push(1);
    d.regions.add_region(includereg, 0, 0);
    m.domain = &d;
    build_two_tets(m);
    m.resolve_nabors3(0);
    m.build_side_lists(false);
    m.build_leg_lists(false);
    for (int j = 1; j <= 6; ++j) {
      const int32_t a = m.nodix(1, kTetLeg[j][0]), b = m.nodix(1, kTetLeg[j][1]);
      const int32_t l = m.legix(1, j);
      if ((a == 1 && b == 4) || (a == 4 && b == 1)) leg14 = l;
      if ((a == 2 && b == 4) || (a == 4 && b == 2)) leg24 = l;
    }
    m.legkind[leg14] = Edge;
    m.lbdid[leg14] = 1;
    m.legkind[leg24] = Edge;
    m.lbdid[leg24] = 2;
    m.set_basis(3, 2, 1);
    m.ucoflist.push(&values);
    m.build_coefficients(3);
  }
};

}  // namespace

// Residual::tabulate_bcs on legs: a condition of a domain edge that one of
// the edge's faces already carries gives no leg entry; others are listed
// as natural-type or value-type with their flags, and a value condition
// fixes every coefficient of the leg, above the variable's level too.
TEST_F(ResidualTables, LegConditionsNotCarriedByAFace) {
  TwoTets t;
  ResidualProblem p(t.d, t.m, {1, 1});
  const int32_t same = p.record(bc_val, 1), nat = p.record(bc_nat, 1), val = p.record(bc_val, 2);
  p.on_edge(1, {{1, same}});
  p.on_edge(2, {{1, nat}, {2, val}});
  NVector row;
  row.resize(2, 2);
  row.fill(0);
  row[1] = static_cast<uint16_t>(same);
  t.d.faces[1]->bcset = p->formulas->bcs.find_or_add_set(row);
  p->tabulate_bcs(true);

  ASSERT_GT(t.leg14, 0);
  ASSERT_GT(t.leg24, 0);
  ASSERT_EQ(p->nbclegs.size(), 1);
  EXPECT_EQ(p->nbclegs[1], t.leg24);
  EXPECT_EQ(entries(p->nbclegmap, 1), std::vector<int32_t>{1 << 16 | nat});
  ASSERT_EQ(p->vbclegs.size(), 1) << "edge 1's value condition is face 1's";
  EXPECT_EQ(p->vbclegs[1], t.leg24);
  EXPECT_EQ(entries(p->vbclegmap, 1), std::vector<int32_t>{2 << 16 | val});
  EXPECT_EQ(t.m.legflags[t.leg24] & (LEG_NATURAL | LEG_VALUE), LEG_NATURAL | LEG_VALUE);
  EXPECT_EQ(t.m.legflags[t.leg14] & (LEG_NATURAL | LEG_VALUE), 0);
  int fixed = 0, above_level = 0;
  for (int32_t q = 1; q <= t.m.meshdof; ++q) {
    EXPECT_EQ(p->cofvbc[1][q], 0);
    if (p->cofvbc[2][q] == 0) continue;
    ++fixed;
    above_level += level_of(t.m, q) > 1;
  }
  EXPECT_EQ(fixed, 3) << "the leg's two nodes and its middle";
  EXPECT_EQ(above_level, 1);
}

// Residual::tabulate_bcs, tabulate_periodic_bcs in 1-D: the node of the
// image joint is listed, its definition gets the pair of the two end
// coefficients with the matching tolerance of ten fuzz, and the solution
// takes their mean.
TEST_F(ResidualTables, PeriodicJointsOfALine) {
  Domain d{nullptr, nullptr};
  d.dimension = 1;
  d.limits.fuzz = 1e-6;
  add_joint(d, 0, 0);
  add_joint(d, 4, 0);
  d.regions.add_region(includereg, 0, 0);
  const int32_t map = d.periodics.one_more();
  Periodic& per = *d.periodics[map];
  per.weights.resize(1, 1);
  per.weights[1] = 1;
  d.joints[2]->pimage = 1;
  d.joints[2]->pimage_map = map;
  RecordingCompMesh m{1};
  m.domain = &d;
  build_line(m, 4);
  m.nodekind[1] = Joint;
  m.nbdid[1] = 1;
  m.nodekind[5] = Joint;
  m.nbdid[5] = 2;
  m.resolve_nabors1();
  m.build_side_lists(false);
  m.build_jnodelist();
  m.set_basis(1, 1, 1);
  DVector values{"values"};
  m.ucoflist.push(&values);
  m.build_coefficients(1);
  ResidualProblem p(d, m, {1});
  DVector& u = p->solutions[0]->values[1];
  for (int32_t q = 1; q <= m.meshdof; ++q) u[q] = q;
  p->tabulate_bcs(false);

  ASSERT_EQ(p->pbcsides.size(), 1);
  EXPECT_EQ(p->pbcsides[1], 5);
  ASSERT_EQ(per.coefficient_pairs.count, 1);
  const int32_t a = per.coefficient_pairs[1].first, b = per.coefficient_pairs[1].second;
  EXPECT_EQ(a, m.nodecoflist[1][5]);
  EXPECT_EQ(b, m.nodecoflist[1][1]);
  EXPECT_DOUBLE_EQ(per.tolerance, 1e-5);
  EXPECT_DOUBLE_EQ(u[a], (a + b) / 2.0);
  EXPECT_DOUBLE_EQ(u[b], (a + b) / 2.0);
}
