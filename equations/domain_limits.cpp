#include "equations/domain_limits.h"

void DomainLimits::init() {
  DBounds::init();
  xtol = ytol = ztol = 0;
  given_xtol = given_ytol = given_ztol = 0;
  shortseg = 1e300;
  fuzz = 0;
  min_fuzz = 0;
  afuzz = 0.001;
  gridlock = 0;
  given_gridlock = 0;
}
