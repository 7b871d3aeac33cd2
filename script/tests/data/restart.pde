! Restarts a transient heat-up from the state that an earlier run saved:
! mesh, time and temperature come from the restart file.
TITLE 'Heat-up restarted'
COORDINATES CARTESIAN2
VARIABLES
  temp (threshold=0.01)
DEFINITIONS
  k = 1
  heat = 5
INITIAL VALUES
  RESTART('transfer_source.xfr')
EQUATIONS
  temp: div(k*grad(temp)) + heat = dt(temp)
BOUNDARIES
  REGION 1
    START(0,0)
    VALUE(temp) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
TIME 0 TO 2
PLOTS
  FOR t = 0 BY 0.5 TO 2
    CONTOUR(temp)
END
