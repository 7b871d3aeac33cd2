/*
 * Exercises the records that hold a problem's equations: the numbered equation list, the
 * fixed-size table of equation groups, the variable and equation sets drawn from those groups, and
 * the region flags derived from integrals in an equation's tree. Numbering starts at 1 throughout.
 * The later tests call the register functions before they build a PDEData, then check that its
 * lists are present before using them.
 */
#include <gtest/gtest.h>

#include "base/rt_exception.h"
#include "equations/equation.h"
#include "expr/tree.h"

TEST(EquationRecords, ListGrowsAndReplacesTrees) {
  EquationList list(nullptr);
  // Each new equation returns its number, counting from 1, while the kind cycles through 2, 3, 1;
  // equation 9 therefore has kind 9 % 3 + 1 = 1.
  for (int i = 1; i <= 20; ++i) EXPECT_EQ(list.new_equation(i % 3 + 1), i);
  EXPECT_EQ(list.count(), 20);
  EXPECT_EQ(list.at(9)->number, 9);
  EXPECT_EQ(list.at(9)->kind, 9 % 3 + 1);
  list.set_tree(9, new Tree(1.0));
  list.set_tree(9, new Tree(2.0));  // the first tree is freed
  EXPECT_DOUBLE_EQ(list.at(9)->definition->val, 2.0);
  EXPECT_STREQ(list.at(1)->flag_faces.name, "flag_faces");
  EXPECT_THROW(list.at(21), RTException);
  EXPECT_THROW(list.at(0), RTException);
}

TEST(EquationRecords, TenGroupsThenNone) {
  EquationGroupList groups(nullptr);
  for (int i = 1; i <= EquationGroupList::kGroups; ++i) EXPECT_EQ(groups.add_group(1), i);
  // A full table is reported by returning 0, which is no valid group number, and the count stays
  // at 10.
  EXPECT_EQ(groups.add_group(2), 0);
  EXPECT_EQ(groups.count(), 10);
  EquationGroup* g = groups.group(3);
  EXPECT_FALSE(g->time_dependent());
  g->add(2, 5, 0);
  // Entries keep the order in which they were added, so this one lands in slot 2 with variable 1
  // and equation 6. Its nonzero third argument makes the whole group time dependent.
  g->add(1, 6, 1);
  EXPECT_EQ(g->size(), 2);
  EXPECT_EQ(g->do_vars[2], 1);
  EXPECT_EQ(g->do_eqs[2], 6);
  EXPECT_TRUE(g->time_dependent());
  // After init the numbering restarts at 1, and the reused slot must show neither the old entries
  // nor the old type.
  groups.init(nullptr);
  EXPECT_EQ(groups.count(), 0);
  EXPECT_EQ(groups.add_group(8), 1);
  EXPECT_EQ(groups.group(1)->size(), 0);
  EXPECT_EQ(groups.group(1)->type, 8);
}

#include "containers/ivector.h"
#include "control/pde_data.h"
#include "equations/formulas.h"

namespace {

TEST(EquationRecords, SetsOfGroups) {
  register_equation_records();
  PDEData pd(nullptr, nullptr, "sets", "", 0, 0);
  ASSERT_NE(pd.equation_groups, nullptr);
  ASSERT_NE(pd.formulas->equations, nullptr);
  EquationList& list = *pd.formulas->equations;
  for (int i = 0; i < 4; ++i) list.new_equation(1);
  // Equation 4 is used only by group g2, so g1 must come out linear and any set that includes g2
  // nonlinear.
  list.at(4)->nonlinear = 1;
  EquationGroupList& groups = *pd.equation_groups;
  int g1 = groups.add_group(1), g2 = groups.add_group(4), g3 = groups.add_group(2);
  groups.group(g1)->add(3, 1, 0);
  groups.group(g1)->add(1, 2, 0);
  groups.group(g2)->add(3, 4, 1);
  NVector vars, eqs, listed;
  bool nonlinear = true;
  // An empty group: false, and nonlinear is the NONLINEAR selector.
  EXPECT_FALSE(groups.group(g3)->get_sets(vars, eqs, nonlinear));
  EXPECT_FALSE(nonlinear);
  pd.nonlinear = 1;
  groups.group(g3)->get_sets(vars, eqs, nonlinear);
  EXPECT_TRUE(nonlinear);
  pd.nonlinear = 0;
  // The sets come back ordered by variable, not by insertion: (3, 1), (1, 2) becomes variables 1,
  // 3 with equations 2, 1.
  ASSERT_TRUE(groups.group(g1)->get_sets(vars, eqs, nonlinear));
  ASSERT_EQ(vars.size(), 2);
  EXPECT_EQ(vars[1], 1);
  EXPECT_EQ(eqs[1], 2);
  EXPECT_EQ(vars[2], 3);
  EXPECT_FALSE(nonlinear);
  // Two groups sharing variable 3: listed once, with the later equation.
  listed.push(g1);
  listed.push(g2);
  EXPECT_EQ(groups.union_sets(vars, eqs, nonlinear, listed), 2);
  EXPECT_EQ(vars[2], 3);
  EXPECT_EQ(eqs[2], 4);
  EXPECT_TRUE(nonlinear);
  // g1 is first in the list but is passed over; the pair returned is g2's, with equation 4. With
  // g1 alone the call returns false.
  ASSERT_TRUE(groups.first_group_sets(vars, eqs, nonlinear, listed));
  EXPECT_EQ(eqs[1], 4);
  NVector only_first;
  only_first.push(g1);
  EXPECT_FALSE(groups.first_group_sets(vars, eqs, nonlinear, only_first));
}

}  // namespace

#include "equations/fit_list.h"
#include "geometry/domain.h"

namespace {

TEST(EquationRecords, FlagRegionsFromTheIntegrals) {
  register_equation_records();
  register_fit_list();
  PDEData pd(nullptr, nullptr, "flags", "", 0, 0);
  ASSERT_NE(pd.formulas->fits, nullptr);
  // Three regions are added so that the flag sets get size 3, matching the selections created
  // below.
  for (int i = 0; i < 3; ++i) pd.domain->regions.add_region(0, 0, 0);
  FitList& fits = *pd.formulas->fits;
  int vol = fits.new_record();
  fits.record(vol)->regions.create(3, 3);
  fits.record(vol)->regions.set(2);
  int surf = fits.new_record();
  fits.record(surf)->regions.create(3, 3);
  fits.record(surf)->regions.set(3);
  int tint = fits.new_record();
  fits.record(tint)->regions.create(3, 3);
  fits.record(tint)->regions.set(1);
  // vol + surf + timeint(...): the time integral's own selection is not
  // followed.
  Tree* sum = new Tree(TreeOp::addop);
  sum->set_leaf(1, new Tree(TreeOp::volint, vol));
  Tree* inner = new Tree(TreeOp::addop);
  inner->set_leaf(1, new Tree(TreeOp::bdryint, surf));
  inner->set_leaf(2, new Tree(TreeOp::timeint, tint));
  sum->set_leaf(2, inner);
  EquationList& list = *pd.formulas->equations;
  int e = list.new_equation(3);
  // The list takes over the tree, so the test does not free it.
  list.set_tree(e, sum);
  Equation* eq = list.at(e);
  eq->problem = pd.handle;
  eq->flag_regions();
  EXPECT_EQ(eq->flag_vregions.size(), 3);
  EXPECT_FALSE(eq->flag_vregions.test(1));
  EXPECT_TRUE(eq->flag_vregions.test(2));
  // The volume integral's region 2 goes to the volume flags and the boundary integral's region 3
  // to the surface flags. Region 1, selected only by the time integral, stays unset in both.
  EXPECT_TRUE(eq->flag_sregions.test(3));
  EXPECT_FALSE(eq->flag_sregions.test(1));
}

}  // namespace
