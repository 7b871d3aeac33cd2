// Contact boundaries between two regions of a parsed problem: JUMP reads
// the far side at every point of a contact side, from either cell, and the
// residual of a contact-resistance problem vanishes at its exact solution,
// whose jump varies along the interface (so a point paired with the wrong
// far point shows).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/rt_exception.h"
#include "expr/tree.h"
#include "solvers/locator.h"
#include "solvers/tests/residual_fixture.h"

namespace {

constexpr double kResistance = 0.5;

// div(grad(u)) = 0 on two unit squares side by side, with the resistance
// law CONTACT(u) = JUMP(u)/R on the shared side: u = x*y on the left and
// x*y + R*y on the right carry the flux y across and jump by R*y.
std::string contact_script(const std::string& select) {
  return "TITLE 'contact'\n"
         "SELECT " +
         select +
         "\n"
         "VARIABLES u\n"
         "DEFINITIONS Rc = 0.5\n"
         "EQUATIONS u: div(grad(u)) = 0\n"
         "BOUNDARIES\n"
         "  REGION 1\n"
         "    START(0,0) NATURAL(u) = -x LINE TO (1,0)\n"
         "    CONTACT(u) = JUMP(u)/Rc LINE TO (1,1)\n"
         "    NATURAL(u) = x LINE TO (0,1)\n"
         "    VALUE(u) = 0 LINE TO CLOSE\n"
         "  REGION 2\n"
         "    START(1,0) NATURAL(u) = -(x + Rc) LINE TO (2,0)\n"
         "    VALUE(u) = (2 + Rc)*y LINE TO (2,1)\n"
         "    NATURAL(u) = x + Rc LINE TO (1,1)\n"
         "    CONTACT(u) = JUMP(u)/Rc LINE TO CLOSE\n"
         "END\n";
}

double exact(double x, double y, int32_t region) {
  return region == 1 ? x * y : x * y + kResistance * y;
}

class Contact : public ResidualFixture {
 protected:
  int slot_of(const CompMesh& m, int32_t cell, int32_t side) const {
    for (int k = 1; k <= m.ndim + 1; ++k)
      if (m.sidix(cell, k) == side) return k;
    return 0;
  }
};

}  // namespace

// Every point of every contact side, seen from each of its two cells:
// JUMP(u) is the value here less the value in the cell across, for a field
// that is discontinuous there and varies along the side. A boundary side
// has no far cell: JUMP there asks whether a contact boundary was meant.
TEST_F(Contact, JumpReadsTheFarSideAtEveryPoint) {
  prepare(contact_script("ngrid=4 order=2"));
  if (HasFatalFailure()) return;
  interpolate_by_region(pd().solutions[0]->values[1], exact);
  CompMesh& m = *pd().mesh;
  Tree* jump = new Tree(TreeOp::jump, 1, nullptr);
  jump->valclass = ValClass::Scalar;
  Evaluator* near = Evaluator::get_mesh_evaluator(&m, pd().solutions[0], -1, 0);
  Evaluator* far = Evaluator::get_mesh_evaluator(&m, pd().solutions[0], -1, 0);
  int points = 0;
  for (int32_t s = 1; s <= m.nsides; ++s) {
    if ((m.sideflags[s] & SIDE_JUMP) == 0) continue;
    for (int c = 1; c <= 2; ++c) {
      const int32_t cell = m.sidecells(s, c);
      if (cell <= 0) continue;
      const int k = slot_of(m, cell, s);
      const int32_t other = -m.nabor(cell, k);
      ASSERT_GT(other, 0) << "a contact side has a far cell";
      const int kf = m.nabor_slot(other, -cell);
      ASSERT_GT(kf, 0);
      m.load_element(near->element, cell);
      near->load_slices();
      near->surface_weights();
      m.load_element(far->element, other);
      far->load_slices();
      far->surface_weights();
      near->link_side_partners(*far, k, kf);
      const int32_t here = m.cellreg[cell], there = m.cellreg[other];
      ASSERT_NE(here, there);
      for (int i = 1; i <= near->quad_count(Evaluator::kSideQuad + k - 1); ++i) {
        Locator& at = near->quad_locator(Evaluator::kSideQuad + k - 1, i);
        near->current = &at;
        EXPECT_NEAR(near->eval(jump), exact(at.x, at.y, here) - exact(at.x, at.y, there), 1e-12)
            << "cell " << cell << " side " << k << " point " << i;
        ++points;
      }
      near->current = &near->element->locator;
    }
  }
  EXPECT_GT(points, 0);

  // An outer side: nothing across.
  int32_t outer = 0;
  for (int32_t s = 1; s <= m.nsides && outer == 0; ++s)
    if (m.sidecells(s, 2) <= 0 && (m.sideflags[s] & SIDE_JUMP) == 0) outer = s;
  ASSERT_GT(outer, 0);
  const int32_t cell = m.sidecells(outer, 1);
  m.load_element(near->element, cell);
  near->load_slices();
  near->surface_weights();
  near->current = &near->quad_locator(Evaluator::kSideQuad + slot_of(m, cell, outer) - 1, 1);
  std::string message;
  try {
    near->eval(jump);
  } catch (const RTException& e) {
    message = e.message() ? e.message() : "";
  }
  near->current = &near->element->locator;
  EXPECT_NE(message.find("Can't find JUMP Neighbor\nDid you mean to use a CONTACT boundary?"),
            std::string::npos)
      << message;
  Evaluator::release_evaluator(far);
  Evaluator::release_evaluator(near);
  Free_Tree(jump);
}

// The residual pairs the points of each contact side with the far cell's
// itself: at the exact solution of the element space every row vanishes,
// on one thread and on two workers; at zero it does not.
TEST_F(Contact, ResidualVanishesAtTheExactSolution) {
  prepare(contact_script("ngrid=4 order=2"));
  if (HasFatalFailure()) return;
  residual(0);
  EXPECT_GT(rhs_max(), 0.01);
  interpolate_by_region(pd().solutions[0]->values[1], exact);
  for (int workers : {0, 2}) {
    SCOPED_TRACE(workers);
    residual(workers);
    EXPECT_LT(rhs_max(), 1e-11);
  }
}
