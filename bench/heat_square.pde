! Heat on the unit square to t = 0.1, the benchmark of time-dependent runs:
! u_t = div(grad(u)), u = 0 on the boundary, u = sin(pi x) sin(pi y) at
! t = 0; the exact solution is exp(-2 pi^2 t) sin(pi x) sin(pi y). Cubic
! cells on a coarse grid and third-order steps under a tight temporal limit
! reach an L2 error well below 1e-4 with a few hundred unknowns.
TITLE 'Heat on the unit square'
SELECT
  TERRLIM = 1e-4     ! the spatial limit stays at its default
  TORDER = 3
  NGRID = 6
COORDINATES CARTESIAN2
VARIABLES
  u
DEFINITIONS
  exact = exp(-2*pi^2*t)*sin(pi*x)*sin(pi*y)
  l2err = sqrt(integral((u - exact)^2))
INITIAL VALUES
  u = sin(pi*x)*sin(pi*y)
EQUATIONS
  u: dt(u) = div(grad(u))
BOUNDARIES
  REGION 1
    START(0,0)
    VALUE(u) = 0
    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
TIME 0 TO 0.1
PLOTS
  FOR t = 0.1
    SUMMARY EXPORT FILE 'heat_result.txt'
      REPORT(l2err) AS 'L2'
END
