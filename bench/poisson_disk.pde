! -div(grad(u)) = 1 on the unit disk with u = 0 on the circle; the exact
! solution is (1 - r^2)/4, which quadratic elements hold, so the error left
! is the boundary's: the arc is meshed finely and the mesh grows coarse
! inside.
TITLE 'Poisson disk'
SELECT
  ORDER = 2
  REGRID OFF
COORDINATES CARTESIAN2
VARIABLES
  u
DEFINITIONS
  exact = (1 - x^2 - y^2)/4
  l2err = sqrt(integral((u - exact)^2))
EQUATIONS
  u: div(grad(u)) + 1 = 0
BOUNDARIES
  REGION 'disk'
    START(1,0) MESH_SPACING = 0.0062 VALUE(u) = 0 ARC(CENTER = 0,0) ANGLE = 360
PLOTS
  SUMMARY EXPORT FILE 'disk.txt'
    REPORT(l2err)
END
