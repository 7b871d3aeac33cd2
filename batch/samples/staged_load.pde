! A cantilever beam under three force levels, solved one stage after the
! other; the tip deflection of every stage is collected at the end.
TITLE 'Staged cantilever force'
SELECT
  STAGES = 3
  AUTOSTAGE ON
  ORDER = STAGED(1, 2, 2)
COORDINATES CARTESIAN2
VARIABLES
  w
DEFINITIONS
  force = STAGED(100, 200 BY 100 TO 300)
  soft = STAGED(ON, OFF, OFF)
  EI = 2e4
EQUATIONS
  w: EI*div(grad(w)) + force*(STAGE/3) = 0
BOUNDARIES
  REGION 1
    START(0,0)
    VALUE(w) = 0 LINE TO (0,0.2)
    NATURAL(w) = 0 LINE TO (5,0.2) TO (5,0) TO CLOSE
PLOTS
  CONTOUR(w) AS 'deflection'
  STAGE_HISTORY(VAL(w, 5, 0.1)) AS 'tip deflection'
  SUMMARY('Stage results')
    REPORT(STAGE) REPORT(force) REPORT(VAL(w, 5, 0.2)) AS 'tip'
END
