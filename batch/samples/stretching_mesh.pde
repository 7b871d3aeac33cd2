! A bar whose mesh stretches with the velocity 0.2*x, so that every node
! follows x = x0*exp(0.2*t). A marker u = x0 rides on the nodes: in the
! fixed frame it obeys dt(u) + 0.2*x*dx(u) = 0, and u = x*exp(-0.2*t).
TITLE 'Stretching bar'
SELECT
  MOVING ON
  ORDER = 2
VARIABLES
  u
  xm = MOVE(x)
INITIAL VALUES
  u = x
EQUATIONS
  u: dt(u) + 0.2*x*dx(u) = 0
  xm: dt(xm) = 0.2*xm
BOUNDARIES
  REGION 'bar'
    START(0,0)
    VALUE(u) = x*exp(-0.2*t)
    LINE TO (1,0) TO (1,0.5) TO (0,0.5) TO CLOSE
TIME 0 TO 2
PLOTS
  FOR t = 1 BY 1 TO 2
    GRID(x, y)
    CONTOUR(u - x*exp(-0.2*t))
    VTKLIN(u)
END
