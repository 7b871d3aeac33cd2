! 3-D extrusion: a two-layer slab with named surfaces and layer parameters
TITLE 'Two-layer slab'
COORDINATES CARTESIAN3
VARIABLES
  temp
DEFINITIONS
  k = 1
  heat = 0
EQUATIONS
  div(k*grad(temp)) + heat = 0
EXTRUSION
  SURFACE 'bottom' z = 0
    LAYER 'substrate'
  SURFACE 'middle' z = 0.2
    LAYER 'film'
  SURFACE 'top' z = 0.3 + 0.05*x
BOUNDARIES
  SURFACE 'bottom' VALUE(temp) = 0
  SURFACE 'top' NATURAL(temp) = 1
  REGION 1
    LAYER 'substrate' k = 0.5
    LAYER 'film' k = 20  heat = 1e3
    START(0,0)
    NATURAL(temp) = 0
    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
PLOTS
  CONTOUR(temp) ON z = 0.1
  GRID(x,y,z)
  CONTOUR(temp) ON SURFACE 'top'
END
