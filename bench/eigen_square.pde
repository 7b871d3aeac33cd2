! The four smallest eigenvalues of -div(grad(w)) = LAMBDA*w on the unit
! square with w = 0 on its edges: 2, 5, 5 and 8 times pi^2. Cubic elements
! on a coarse grid; the tight error limit drives the subspace iteration.
TITLE 'Unit square eigenvalues'
SELECT
  MODES = 4
  ORDER = 3
  NGRID = 10
  REGRID OFF
  ERRLIM = 1e-7
COORDINATES CARTESIAN2
VARIABLES
  w
EQUATIONS
  w: div(grad(w)) + LAMBDA*w = 0
BOUNDARIES
  REGION 'square'
    START(0,0) VALUE(w) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
END
