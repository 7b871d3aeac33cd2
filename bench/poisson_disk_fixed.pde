! -div(grad(u)) = 1 on the unit disk with u = 0 on the circle, on one fixed
! fine mesh of quadratic cells (no regrid): the cost per unknown of the
! assembly and the linear solves. The exact solution is (1 - r^2)/4. The
! benchmark changes NGRID to size the mesh (320: about 345k unknowns).
! DEBUG(TIMING) adds the solver's timing lines that the benchmark reads.
TITLE 'Poisson disk, fixed mesh'
SELECT
  ORDER = 2
  NGRID = 320
  REGRID = OFF
  DEBUG(TIMING)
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
    START(1,0) VALUE(u) = 0 ARC(CENTER = 0,0) ANGLE = 360
PLOTS
  SUMMARY EXPORT FILE 'disk.txt'
    REPORT(l2err)
END
