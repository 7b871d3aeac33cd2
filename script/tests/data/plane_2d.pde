! 2-D Cartesian: steady heat flow in a plate with a rounded corner
TITLE 'Heat flow in a plate'
COORDINATES CARTESIAN2
VARIABLES
  temp
DEFINITIONS
  k = 1.5
  source = 4*exp(-(x^2 + y^2))
  flux = -k*grad(temp)
EQUATIONS
  temp: div(k*grad(temp)) + source = 0
BOUNDARIES
  REGION 1
    START(0,0)
    VALUE(temp) = 0   LINE TO (2,0)
    NATURAL(temp) = 0 LINE TO (2,1)
    ARC(CENTER=1,1) TO (0,1)
    VALUE(temp) = 0   LINE TO CLOSE
PLOTS
  CONTOUR(temp)
  VECTOR(flux)
  ELEVATION(temp) FROM (0,0.5) TO (2,0.5)
END
