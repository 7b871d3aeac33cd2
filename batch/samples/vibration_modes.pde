! The first four vibration modes of a clamped membrane with a stiffening
! rib: an eigenvalue problem, its mode shapes and the modal summary.
TITLE 'Membrane modes'
SELECT
  MODES = 4
COORDINATES CARTESIAN2
VARIABLES
  w
DEFINITIONS
  tension = 1
  density = 1
  frequency = sqrt(LAMBDA)/(2*pi)
EQUATIONS
  w: div(tension*grad(w)) + LAMBDA*density*w = 0
BOUNDARIES
  REGION 'membrane'
    START(0,0)
    VALUE(w) = 0
    LINE TO (2,0) TO (2,1) TO (0,1) TO CLOSE
  REGION 'rib'
    tension = 5
    START(0.9,0) LINE TO (1.1,0) TO (1.1,1) TO (0.9,1) TO CLOSE
PLOTS
  CONTOUR(w) AS 'mode shape' REPORT(MODE) REPORT(LAMBDA) AS 'eigenvalue'
  SURFACE(w) VIEWPOINT(-1, -2, 1)
  MODAL SUMMARY('Frequencies')
    REPORT(RLAMBDA) REPORT(ILAMBDA) REPORT(frequency)
  SUMMARY
    REPORT('Clamped edges, rib of five times the tension')
END
