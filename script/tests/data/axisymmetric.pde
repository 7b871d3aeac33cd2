! Axisymmetric: a heated rod in (r,z) coordinates about the y axis
TITLE 'Heated rod'
COORDINATES YCYLINDER('R','Z')
VARIABLES
  temp
DEFINITIONS
  k = 15
  q = 1e5
  rod_radius = 0.01
  height = 0.1
EQUATIONS
  div(k*grad(temp)) + q = 0
BOUNDARIES
  REGION 'rod'
    START(0,0)
    NATURAL(temp) = 0
    LINE TO (rod_radius,0)
    VALUE(temp) = 20
    LINE TO (rod_radius,height) TO (0,height)
    NATURAL(temp) = 0
    LINE TO CLOSE
PLOTS
  CONTOUR(temp)
  ELEVATION(temp) FROM (0,height/2) TO (rod_radius,height/2)
  SURFACE(temp)
END
