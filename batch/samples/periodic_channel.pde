! Flow potential in one cell of a repeating cooling channel: the left and
! right walls are periodic images of each other and the top is a spline
! profile; inside are a baffle bounded by an arc and a curve given by its
! equation, a limited probe hole whose bottom and top sides are an
! antiperiodic pair, and
! two feature lines.
TITLE 'Periodic channel cell'
COORDINATES CARTESIAN2
VARIABLES
  phi
DEFINITIONS
  pitch = 2
  ripple = 0.02
EQUATIONS
  phi: div(grad(phi)) = 0
BOUNDARIES
  REGION 'cell'
    START(0,0)
    VALUE(phi) = 0
    LINE TO (pitch,0)
    PERIODIC(x - pitch, y) MAP(phi) = phi LINE TO (pitch,1)
    NATURAL(phi) = 1
    SPLINE TO (1.5,1.2) TO (1,1.25) TO (0.5,1.2) TO (0,1)
    NATURAL(phi) = 0
    LINE TO CLOSE
  REGION 'baffle'
    START(0.8,0.3)
    ARC(RADIUS = 0.2) TO (1.2,0.3)
    CONTACT(phi) = 0
    CURVE((x - 1)^2 + (y - 0.3)^2 = 0.2^2) BY (+y) TO (0.8,0.3)
  LIMITED EXCLUDE 'probe'
    START(0.2,0.4)
    ANTIPERIODIC(x, y + 0.2) LINE TO (0.3,0.4)
    LINE TO (0.3,0.6) TO (0.2,0.6) TO CLOSE
  FEATURE
    START(1.6,0.2)
    ARC(CENTER = 1.7,0.2 ROTATE = 30) ANGLE = 90
  FEATURE
    START(0.1,0.1)
    ADAPT CURVE(y - 0.1 - ripple*sin(pi*(x - 0.1)/0.3)) BY (+x) TO (0.4,0.1)
PLOTS
  CONTOUR(phi) ON REGION 'cell'
  CONTOUR(phi) ON REGION 2
END
