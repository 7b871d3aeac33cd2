! Heat flow driven by the solution of an earlier run: the temperature and
! the conductivity of that run are read from its transfer file.
TITLE 'Heat from an earlier run'
COORDINATES CARTESIAN2
VARIABLES
  temp
DEFINITIONS
  k = 1
  TRANSFER('transfer_source.xfr', old_temp, old_k)
  source = old_k*old_temp
EQUATIONS
  temp: div(k*grad(temp)) + source = 0
BOUNDARIES
  REGION 1
    START(0,0)
    VALUE(temp) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
PLOTS
  CONTOUR(temp)
  CONTOUR(old_temp)
END
