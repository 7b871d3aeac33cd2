! 1-D: steady diffusion with reaction along a rod, CARTESIAN1 coordinates
TITLE 'Rod with reaction'
COORDINATES CARTESIAN1
VARIABLES
  c
DEFINITIONS
  dcoef = 1e-3
  rate = 0.2
  len = 1
EQUATIONS
  c: dcoef*dxx(c) - rate*c = 0
BOUNDARIES
  REGION 1
    START(0)
    POINT VALUE(c) = 1
    LINE TO (len)
    POINT NATURAL(c) = 0
PLOTS
  ELEVATION(c) FROM (0) TO (len)
  SUMMARY
    REPORT INTEGRAL(c) AS 'total'
END
