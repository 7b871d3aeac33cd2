! Parameter optimisation: the source strength that brings the mean
! temperature of a rod closest to 1
TITLE 'Best source strength'
COORDINATES CARTESIAN1
VARIABLES
  temp
DEFINITIONS
  strength = 1
  mean = integral(temp)/2
EQUATIONS
  temp: dxx(temp) + strength = 0
BOUNDARIES
  REGION 1
    START(0) POINT VALUE(temp) = 0
    LINE TO (2) POINT VALUE(temp) = 0
MINIMIZE (mean - 1)^2 VS strength(0.1, 10)
PLOTS
  ELEVATION(temp) FROM (0) TO (2)
END
