! Heat carried by a coolant through an axisymmetric channel, written in the
! Eulerian form (the equations seen from the fixed frame while the mesh
! coordinate may move; here the walls hold it), with the flow times the
! integral of the temperature as a global value computed explicitly.
TITLE 'Coolant channel'
COORDINATES YCYLINDER
VARIABLES
  temp
  xm = MOVE(r)
GLOBAL VARIABLES
  heat_out
DEFINITIONS
  flow = 0.2
  k = 0.6
EULERIAN EQUATIONS
  temp: dt(temp) + flow*dz(temp) = div(k*grad(temp))
  xm: div(grad(xm)) = 0
  heat_out: heat_out = flow*integral(temp)
  ! taken from the last temperatures instead of being coupled into the system
  EXPLICIT(heat_out) = flow*integral(temp)
BOUNDARIES
  REGION 'channel'
    START(0,0)
    VALUE(temp) = 20 VELOCITY(xm) = 0
    LINE TO (0.1,0)
    NATURAL(temp) = 5 FREEZE(xm)
    LINE TO (0.1,1)
    NATURAL(temp) = 0
    LINE TO (0,1) TO CLOSE
TIME 0 TO 10
PLOTS
  FOR t = 10
    CONTOUR(temp) REPORT(heat_out)
END
