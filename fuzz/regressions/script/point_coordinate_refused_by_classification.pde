! Eigenvalue: the first four vÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿibration modes of a membrane (LAMBDA)
TITLE 'Membrane modes'
SELECT MODES = 4
VARIABLES
  w
DEFINITIONS
  tension = 1
EQUATIONS
  w: tension*del2(w) + lambda*w = 0
BOUNDARIES
  REGION 1
    START(0,0)
    VALUE(w) = 0
    LINE TO (2,0) TO (2,1)
    ARC TO (1.5,1**.5) TO (1,1)
    LINE TO (0,1) TO CLOSE
PLOTS
  CONTOUR(w)
  SURFACE(w) AS 'Mode shape'
  SEXCLUDE    REPORT lambda
END
