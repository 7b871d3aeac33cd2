! One sector of a bolted pipe flange, made by turning the cross-section
! about the pipe axis; the cut faces of the sector are periodic images of
! each other, so a quarter of the flange stands for the whole.
TITLE 'Flange sector'
COORDINATES YCYLINDER3
VARIABLES
  temp
DEFINITIONS
  k = 45
  fluid = 180
EQUATIONS
  temp: div(k*grad(temp)) = 0
PERIODIC ROTATION phi = 0, 45 'bolt half' 90
BOUNDARIES
  REGION 'flange'
    START(0.1,0)
    VALUE(temp) = fluid
    LINE TO (0.1,0.05)
    NATURAL(temp) = -20*(temp - 20)
    LINE TO (0.2,0.05) TO (0.2,0) TO CLOSE
PLOTS
  CONTOUR(temp) ON phi = 22.5
  CONTOUR(temp) ON y = 0.025
END
