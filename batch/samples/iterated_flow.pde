! Buoyant flow in a heated cavity: the flow and the heat equations solved
! as separate sets, iterated until they agree, with a last set for the
! stream function; a global variable carries the mean temperature.
TITLE 'Heated cavity'
SELECT
  NEWTON = 20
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
    START(0,0)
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
