! Plane stress in a bracket with a bolt hole and rounded corners: the
! displacements u and v, a point load at the lug, the hole excluded from the
! mesh, and the stress plots an engineer checks first.
TITLE 'Bracket with a bolt hole'
SELECT
  ORDER = 2
  ERRLIM = 1e-3
  PAINTED ON
  ALIAS(x) = 'x (mm)'
  ALIAS(y) = 'y (mm)'
  VIEWPOINT(-2, -3, 2)
  VIEWANGLE(4, 30)
  ALIGN_MESH
COORDINATES CARTESIAN2
VARIABLES
  u
  v
DEFINITIONS
  E = 210e3                   ! Young's modulus (MPa)
  nu = 0.3
  G = E/(2*(1 + nu))
  C11 = E/(1 - nu^2)
  C12 = nu*C11
  ex = dx(u)   ey = dy(v)   gxy = dy(u) + dx(v)
  sx = C11*ex + C12*ey
  sy = C12*ex + C11*ey
  txy = G*gxy
  mises = sqrt(sx^2 - sx*sy + sy^2 + 3*txy^2)
  hole_radius = 0.3
  MESH_SPACING = 0.25
EQUATIONS
  u: dx(sx) + dy(txy) = 0
  v: dx(txy) + dy(sy) = 0
BOUNDARIES
  REGION 'steel'
    MESH_DENSITY = 4
    START 'outer' (0,0)
    LABEL 'base'
    VALUE(u) = 0 VALUE(v) = 0
    LINE TO (3,0)
    ENDLABEL 'base'
    LOAD(u) = 0 LOAD(v) = 0
    LINE TO (4,0.5) FILLET 0.2 TO (4,1.5) BEVEL 0.1 TO (3,2) TO (0,2) TO CLOSE
    NODE POINT (4, 1)
      POINT LOAD(v) = -100
  EXCLUDE 'hole'
    START(1.5 + hole_radius, 1)
    NOBC(u)
    ARC(CENTER = 1.5, 1) ANGLE = 360
  FEATURE 'weld line'
    START(3,0) LINE TO (3,2)
PLOTS
  GRID(x + 100*u, y + 100*v) AS 'deformed mesh'
  CONTOUR(mises) PAINTED LEVELS = 50, 100, 150, 200
  CONTOUR FIELDMAP(sx) ON 'steel'
  VECTOR(u, v) AS 'displacement'
  ELEVATION(sx, sy) ON 'base' ZOOM(0, 0, 3, 1)
  ELEVATION(mises) FROM (0,1) TO (4,1) RANGE(0, 300)
  SURFACE(mises) VIEWPOINT(6, -4, 3) FIXED RANGE(0, 300)
  CONTOUR(txy) FRAME(1, 0.5, 1, 1) REPORT(integral(txy)) AS 'shear force'
END
