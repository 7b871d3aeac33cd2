TITLE 'counts and widths'
SELECT
  NGRID = 4
VARIABLES
  u
EQUATIONS
  div(grad(u)) + 4 = 0
BOUNDARIES
  REGION 1
    START 'outer' (0,0) VALUE(u)=0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
PLOTS
  FIELDMAP(u)
END
