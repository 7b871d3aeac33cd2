// DomainLimits::adjust_fuzz: the coincidence tolerance follows the domain's
// extent by whole powers of ten, the minimum fuzz wins, and gridlock and
// the axis tolerances follow unless given.
#include <gtest/gtest.h>

#include "equations/domain_limits.h"

// DomainLimits::adjust_fuzz
TEST(DomainLimits, AdjustFuzzFollowsTheExtent) {
  struct Case {
    double extent, fuzz, min_fuzz, want;
  } cases[] = {
      {10, 0, 0, 1e-6},     // already inside [1e-6, 1e-5]
      {1000, 0, 0, 1e-4},   // times 10 twice
      {10, 1, 0, 1e-6},     // divided by 10 six times
      {10, 0, 0.01, 0.01},  // the minimum wins
      {0, 0, 0, 0},         // no extent: unchanged
      {0, 0.5, 0, 0.5},
  };
  for (const Case& c : cases) {
    DomainLimits l;
    l.extend_xyz(0, 0, 0);
    l.extend_xyz(c.extent, 0, 0);
    l.fuzz = c.fuzz;
    l.min_fuzz = c.min_fuzz;
    double grid = -1;
    const double z = l.adjust_fuzz(&grid);
    EXPECT_NEAR(l.fuzz, c.want, c.want * 1e-12) << "extent " << c.extent << " fuzz " << c.fuzz;
    EXPECT_EQ(grid, l.fuzz);
    EXPECT_EQ(l.xtol, l.fuzz);
    EXPECT_EQ(z, l.fuzz);
  }
}

// DomainLimits::adjust_fuzz with given tolerances
TEST(DomainLimits, GivenGridlockAndAxisTolerancesWin) {
  DomainLimits l;
  l.extend_xyz(0, 0, 0);
  l.extend_xyz(10, 10, 0);
  l.given_gridlock = 0.25;
  l.given_ytol = 0.5;
  l.adjust_fuzz();
  EXPECT_DOUBLE_EQ(l.fuzz, 1e-6);
  EXPECT_EQ(l.gridlock, 0.25);
  EXPECT_EQ(l.xtol, 0.25);
  EXPECT_EQ(l.ytol, 0.5);
  EXPECT_EQ(l.ztol, 0.25);
}
