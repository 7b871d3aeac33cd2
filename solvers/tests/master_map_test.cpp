// The coefficient maps and the master mapping of a problem on small meshes:
// which coefficients are active, inactive or explicit per variable, which
// unknowns the master matrix gets in which block (order levels, value
// conditions, inactive globals), and the compact pattern numbering of the
// fits.
#include "solvers/tests/residual_fixtures.h"

#include <set>
#include <string>

#include "base/tests/log_capture.h"
#include "expr/tree.h"
#include "expr/tree_vector.h"
#include "solvers/master_matrix.h"
#include "solvers/sparse_matrix.h"

namespace {

class MasterMap : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
  }
};

bool in_region(const CompMesh& m, int32_t q, int32_t region) {
  // Whether some live cell of the region holds coefficient q (linear mesh:
  // coefficient q is node q).
  for (int32_t c = 1; c <= m.ncells; ++c)
    if (m.cell_live(c) && m.cellreg[c] == region)
      for (int k = 1; k <= 3; ++k)
        if (m.nodix(c, k) == q) return true;
  return false;
}

}  // namespace

// Loading::map_active_coefficients: a variable inactive in one of two
// regions stays active on the shared boundary and is inactive only inside
// the other region; an explicit region wins over an active neighbour and
// lends its formula; an unknown state is logged and changes nothing; a
// second call without clearing the maps-built flag keeps the maps.
TEST_F(MasterMap, ActiveInactiveAndExplicitCoefficients) {
  TwoRegionSquare t(1);
  ResidualProblem p(t.d, t.m, {1, 1, 1});
  p.set_state(1, 2, 0);
  p.set_state(2, 2, 2);
  p.set_state(3, 2, 3);
  Tree formula(4.0);
  TreeVector trees;
  trees.create(3, 3);
  trees[2] = &formula;
  t.d.regions[2]->explicit_trees = &trees;
  DebugCapture debug;
  EXPECT_EQ(p->map_active_coefficients(), 0);
  t.d.regions[2]->explicit_trees = nullptr;
  trees[2] = nullptr;

  const std::set<int32_t> cut = {t.g.node(1, 0), t.g.node(1, 1), t.g.node(1, 2)};
  for (int32_t q = 1; q <= t.m.meshdof; ++q) {
    SCOPED_TRACE(q);
    const bool left = in_region(t.m, q, 1);
    EXPECT_EQ(p->active_coefficients[1].test(q), left ? 1 : 0);
    EXPECT_EQ(p->inactive_coefficients[1].test(q), left ? 0 : 1);
    const bool right = in_region(t.m, q, 2);
    EXPECT_EQ(p->explicit_coefficients[2].test(q), right ? 1 : 0);
    EXPECT_EQ(p->active_coefficients[2].test(q), right ? 0 : 1);
    EXPECT_EQ(p->explicit_eq[2][q], right ? &formula : nullptr);
    EXPECT_EQ(p->active_coefficients[3].test(q), left ? 1 : 0) << "state 3 marks nothing";
    EXPECT_EQ(p->inactive_coefficients[3].test(q), 0);
  }
  EXPECT_EQ(p->cofcount[1], 6);
  EXPECT_EQ(p->cofcount[2], 3) << "the left column only: the cut is explicit";
  for (int32_t c = 1; c <= t.m.ncells; ++c)
    EXPECT_EQ(p->explicit_cell.test(c), t.m.cellreg[c] == 2 ? 1 : 0) << c;
  EXPECT_NE(debug.text().find("Var 3 Cof 2 ISNODECOF MISLABELED 3\n"), std::string::npos)
      << debug.text();

  p.set_state(1, 2, 1);
  p->map_active_coefficients();
  EXPECT_EQ(p->cofcount[1], 6) << "maps kept while the flag is set";
  p->maps_built = 0;
  p->map_active_coefficients();
  EXPECT_EQ(p->cofcount[1], 9);
}

// Loading::map_active_coefficients: the coefficients of a side with an
// explicit condition, and of its nodes, follow the condition's formula.
TEST_F(MasterMap, ExplicitConditionSidesTakeTheirFormula) {
  TwoRegionSquare t(2);
  ResidualProblem p(t.d, t.m, {2});
  const int32_t x = p.record(bc_expl, 1);
  Tree formula(1.0);
  p->formulas->bcs.record(x)->tree = &formula;
  p.on_edge(3, {{1, x}});
  p->map_active_coefficients();
  p->formulas->bcs.record(x)->tree = nullptr;
  int explicit_count = 0;
  for (int32_t q = 1; q <= t.m.meshdof; ++q)
    if (p->explicit_coefficients[1].test(q)) {
      ++explicit_count;
      EXPECT_EQ(p->explicit_eq[1][q], &formula);
      EXPECT_FALSE(p->active_coefficients[1].test(q));
    }
  EXPECT_EQ(explicit_count, 5) << "three nodes and two mid-sides of the right edge";
  EXPECT_EQ(p->cofcount[1], t.m.meshdof - 5);
}

// Loading::map_master: on a quadratic mesh a LINEAR variable gets no
// unknown at a mid-side coefficient; a value condition on one of two
// variables gives that coefficient one interior and one boundary unknown;
// the unknowns of one coefficient are consecutive; an inactive global gets
// none; each constraint one.
TEST_F(MasterMap, UnknownsByLevelValueConditionAndGlobals) {
  TwoRegionSquare t(2);
  ResidualProblem p(t.d, t.m, {1, 2});
  const int32_t val = p.record(bc_val, 2);
  p.on_edge(6, {{2, val}});
  p->nglobals = 2;
  p->gvaractive.resize(2, 2);
  p->gvaractive[1] = 0;
  p->gvaractive[2] = 2;
  p->nconstraints = 1;
  p->active_vars.resize(4, 4);
  p->active_vars[3] = 3;
  p->active_vars[4] = 4;
  p->map_active_coefficients();
  p->map_master();
  const MasterMatrix& mm = *p->master;

  int linear = 0, quadratic = 0;
  for (int32_t q = 1; q <= t.m.meshdof; ++q) {
    SCOPED_TRACE(q);
    const int level = (t.m.ucofflags[q] & COEF_LEVEL_MASK) >> 8;
    const int32_t iu = mm.rowmap[1][q], iw = mm.rowmap[2][q];
    EXPECT_EQ(iu != 0, level == 1);
    EXPECT_NE(iw, 0);
    linear += iu != 0;
    quadratic += iw != 0;
    const bool on_left_edge =
        t.m.ucofindex[q] >= 1 && level == 1 ? t.m.pos[t.m.ucofindex[q]].x == 0 : false;
    if (iu != 0) {
      EXPECT_LE(iu, mm.ni);
      if (!on_left_edge) {
        EXPECT_EQ(iw, iu + 1) << "one coefficient's unknowns together";
      }
    }
    if (on_left_edge) {
      EXPECT_GT(iw, mm.ni);
      EXPECT_LE(iw, mm.ni + mm.nb);
    }
  }
  EXPECT_EQ(linear, 9);
  EXPECT_EQ(quadratic, t.m.meshdof);
  EXPECT_EQ(mm.nb, 5) << "three nodes and two mid-sides of the left edge, variable 2 only";
  EXPECT_EQ(mm.ni, linear + quadratic - 5);
  EXPECT_EQ(mm.ng, 1);
  EXPECT_GT(mm.global_index[1], 0);
  EXPECT_EQ(mm.global_index[2], 0) << "the inactive global";
  EXPECT_EQ(mm.nk, 1);
  EXPECT_EQ(mm.nt, mm.ni + mm.nb + 2);
}

// Loading::build_pattern: selection 0 numbers every coefficient as itself;
// a region selection only that region's, in order of first appearance over
// its cells; entries join exactly the coefficients that share a cell.
TEST_F(MasterMap, PatternNumbering) {
  TwoRegionSquare t(1);
  ResidualProblem p(t.d, t.m, {1});
  SparseMatrix A;
  LVector list, map;
  p->build_pattern(A, list, map, 0);
  ASSERT_EQ(list.size(), 9);
  for (int32_t q = 1; q <= 9; ++q) {
    EXPECT_EQ(list[q], q);
    EXPECT_EQ(map[q], q);
  }
  ASSERT_EQ(A.N, 9);
  EXPECT_EQ(A.get_element(1, 9), 0.0);
  int entries = 0;
  for (int32_t i = 1; i <= A.N; ++i) entries += A.row[i].len;
  // 9 diagonals and twice the 16 mesh sides.
  EXPECT_EQ(entries, 9 + 2 * 16);

  p->build_pattern(A, list, map, 2);
  ASSERT_EQ(list.size(), 6) << "the right column and the cut";
  std::vector<int32_t> first(list.begin(), list.begin() + 3);
  int32_t c = 0;
  for (int32_t k = 1; k <= t.m.ncells && c == 0; ++k)
    if (t.m.cellreg[k] == 2) c = k;
  EXPECT_EQ(first, (std::vector<int32_t>{t.m.nodix(c, 1), t.m.nodix(c, 2), t.m.nodix(c, 3)}));
  for (int32_t i = 1; i <= list.size(); ++i) EXPECT_EQ(map[list[i]], i);
  EXPECT_EQ(map[t.g.node(0, 0)], 0);
  EXPECT_EQ(A.N, 6);
}
