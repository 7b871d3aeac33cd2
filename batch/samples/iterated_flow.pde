! Buoyant flow in a heated cavity: the flow and the heat equations solved
! as separate sets, iterated until they agree, with a last set for the
! stream function; a global variable carries the mean temperature.
TITLE 'Heated cavity'
SELECT
  NEWTON = 20
  ! The penalty coupling of the pressure makes the flow set too stiff for
  ! the iterative solvers: it is solved directly, on a coarse fixed mesh
  ! that keeps the dense system small.
  DIRECT = ON
  NGRID = 8
  REGRID = OFF
  ! The cell Peclet number stays small at this Rayleigh number, and without
  ! streamline weights the flow set's Jacobian is exact, so Newton's
  ! iteration converges at its full rate.
  UPWIND = OFF
COORDINATES CARTESIAN2
VARIABLES
  u, v, p
  temp
  psi
GLOBAL VARIABLES
  tmean
DEFINITIONS
  Ra = 1e3
  Pr = 0.7
EQUATIONS
  START_ITERATION
  u: u*dx(u) + v*dy(u) + dx(p) = Pr*div(grad(u))
  v: u*dx(v) + v*dy(v) + dy(p) = Pr*div(grad(v)) + Ra*Pr*(temp - tmean)
  p: div(grad(p)) = -1e3*(dx(u) + dy(v))
  THEN
  temp: u*dx(temp) + v*dy(temp) = div(grad(temp))
  tmean: tmean = integral(temp)/integral(1)
  END_ITERATION
  FINALLY
  psi: div(grad(psi)) = dx(v) - dy(u)
BOUNDARIES
  REGION 'cavity'
    ! With natural conditions all round the pressure is fixed only up to a
    ! constant: one point value makes the flow set regular.
    START(0,0) POINT VALUE(p) = 0
    VALUE(u) = 0 VALUE(v) = 0 NATURAL(p) = 0
    NATURAL(temp) = 0 VALUE(psi) = 0
    LINE TO (1,0)
    VALUE(temp) = 0 LINE TO (1,1)
    NATURAL(temp) = 0 LINE TO (0,1)
    VALUE(temp) = 1 LINE TO CLOSE
PLOTS
  CONTOUR(temp) PAINTED
  VECTOR(u, v) AS 'flow'
  CONTOUR(psi) AS 'stream lines'
END
