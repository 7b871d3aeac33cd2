! Two materials and named boundary-condition sets in a 2-D plate, with
! monitors during the run, an integral constraint and mesh hints
TITLE 'Two-material plate'
COORDINATES CARTESIAN2
VARIABLES
  temp
DEFINITIONS
  k = 1
  source = 2
MATERIALS
  'copper' : k = 400
  'steel' : k = 45
BOUNDARY CONDITIONS
  'cold' : VALUE(temp) = 0
  'insulated' : NATURAL(temp) = 0
EQUATIONS
  temp: div(k*grad(temp)) + source = 0
CONSTRAINTS
  integral(temp) = 1
RESOLVE (temp)
FRONT (temp, 0.5)
BOUNDARIES
  REGION 'steel'
    USE MATERIAL 'steel'
    START(0,0)
    USE BC 'cold' LINE TO (2,0)
    USE BC 'insulated' LINE TO (2,1) TO (0,1) TO CLOSE
  REGION 'copper'
    USE MATERIAL 'copper'
    START(0.5,0.25) LINE TO (1.5,0.25) TO (1.5,0.75) TO (0.5,0.75) TO CLOSE
MONITORS
  CONTOUR(temp)
PLOTS
  CONTOUR(temp)
  ELEVATION(temp) FROM (0,0.5) TO (2,0.5)
END
