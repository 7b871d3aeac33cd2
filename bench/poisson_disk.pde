! -div(grad(u)) = 1 on the unit disk with u = 0 on the circle; the exact
! solution is (1 - r^2)/4. The error left is the boundary's: cubic cells
! with curved boundary sides (the default; CURVEALL curves the same sides) start
! coarse and the error limit regrids them until the estimate is met. The
! true L2 error against the exact solution is reported. DEBUG(TIMING) adds
! the linear solver's timing lines that the benchmark reads.
TITLE 'Poisson disk'
SELECT
  ORDER = 3
  CURVEALL
  NGRID = 6
  ERRLIM = 5e-5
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
