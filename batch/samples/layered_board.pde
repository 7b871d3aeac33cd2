! A circuit board in three layers with a chip that fills only part of the
! middle layer: a void under the connector, a merged copper plane, a
! domed cover surface, and plots on layers and cut planes.
TITLE 'Layered circuit board'
COORDINATES CARTESIAN3
VARIABLES
  temp
DEFINITIONS
  k = 0.3
  heat = 0
  dome = SPHERE((0.5, 0.5, -2), 2.5)
  cut = PLANE((0,0,0.1), (1,0,0.1), (0,1,0.1))
  pipe = CYLINDER((0,0.5,0.05), (1,0.5,0.05), 0.02)
EQUATIONS
  temp: div(k*grad(temp)) + heat = 0
EXTRUSION
  SURFACE 'bottom' z = 0
    LAYER 'core'
  SURFACE 'lower copper' z = 0.08
    LAYER 'copper'
  SURFACE 'upper copper' z = 0.1
    LAYER 'cover'
  SURFACE 'top' z = 0.2 + 0.01*dome
BOUNDARIES
  SURFACE 'bottom' VALUE(temp) = 25
  SURFACE 'top' NATURAL(temp) = -10*(temp - 25)
  REGION 'board'
    LAYER 'copper' k = 390 MERGE
    START(0,0)
    NATURAL(temp) = 0
    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
  REGION 'chip'
    LAYER 'cover' k = 150 heat = 1e4
    START(0.4,0.4) LINE TO (0.6,0.4) TO (0.6,0.6) TO (0.4,0.6) TO CLOSE
  REGION 'connector'
    LAYER 'core' VOID
    START(0.05,0.05) LINE TO (0.15,0.05) TO (0.15,0.15) TO (0.05,0.15) TO CLOSE
PLOTS
  CONTOUR(temp) ON z = 0.09
  CONTOUR(temp) ON y = 0.5 ON LAYERS 'copper', 'cover'
  CONTOUR(temp) ON z = 0.02 ON LAYER 'core'
  CONTOUR(temp) ON SURFACE 'top'
  CONTOUR(temp) ON x = 0.5
  ELEVATION(temp) FROM (0,0.5,0.05) TO (1,0.5,0.05)
  CONTOUR(cut + pipe) ON z = 0.05
END
