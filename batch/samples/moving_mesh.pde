! A sliding plug in a heated tube: the mesh follows the plug (the mesh
! coordinate xm moves with x), the plug face has a prescribed velocity,
! the fixed wall keeps its nodes, and a diffusing dye is carried along.
TITLE 'Sliding plug'
SELECT
  MOVING ON
COORDINATES CARTESIAN2
VARIABLES
  temp
  dye
  xm = MOVE(x)
DEFINITIONS
  speed = 0.1
  k = 1
LAGRANGIAN EQUATIONS
  temp: dt(temp) = div(k*grad(temp))
  dye: dt(dye) = 0.01*div(grad(dye))
  xm: div(grad(xm)) = 0
BOUNDARIES
  REGION 'tube'
    INACTIVE(dye)
    START(0,0)
    VALUE(temp) = 20 NATURAL(dye) = 0 FREEZE(xm)
    LINE TO (1,0)
    VELOCITY(xm) = speed NATURAL(temp) = 0
    LINE TO (1,0.2)
    FREEZE(xm)
    LINE TO (0,0.2) TO CLOSE
  REGION 'dye zone'
    EXPLICIT(dye) = 1
    START(0.2,0.05) LINE TO (0.4,0.05) TO (0.4,0.15) TO (0.2,0.15) TO CLOSE
TIME 0 TO 5
PLOTS
  FOR t = 1 BY 1 TO 5
    CONTOUR(temp)
    CONTOUR(dye) ON REGION 'dye zone'
    GRID(x, y)
END
