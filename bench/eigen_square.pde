! The four smallest eigenvalues of -div(grad(w)) = LAMBDA*w on the unit
! square with w = 0 on its edges: 2, 5, 5 and 8 times pi^2. Cubic cells
! from a coarse grid; the error limit regrids them and also ends the
! subspace passes of each grid (at a tenth of it). A fixed seed for the
! start vectors makes the run repeat: the refinement follows the modes, and
! the pair of modes at 5 pi^2 comes out in a basis the start vectors choose.
! DEBUG(TIMING) adds the linear solver's timing lines that the benchmark
! reads.
TITLE 'Unit square eigenvalues'
SELECT
  MODES = 4
  ORDER = 3
  NGRID = 4
  ERRLIM = 2e-4
  RANDOM_SEED = 1
  DEBUG(TIMING)
COORDINATES CARTESIAN2
VARIABLES
  w
EQUATIONS
  w: div(grad(w)) + LAMBDA*w = 0
BOUNDARIES
  REGION 'square'
    START(0,0) VALUE(w) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
END
