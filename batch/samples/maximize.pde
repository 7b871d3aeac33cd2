! Parameter optimisation: the conductivity that gives the largest heat flux
! through the right end of a rod with a fixed total budget
TITLE 'Largest end flux'
COORDINATES CARTESIAN1
VARIABLES
  temp
DEFINITIONS
  k = 1
  flux = -k*dx(temp)
EQUATIONS
  temp: dx(k*dx(temp)) + 1/k = 0
BOUNDARIES
  REGION 1
    START(0) POINT NATURAL(temp) = 0
    LINE TO (1) POINT VALUE(temp) = 0
MAXIMIZE val(flux, 1) VS k(0.5, 5)
PLOTS
  ELEVATION(temp) FROM (0) TO (1)
END
