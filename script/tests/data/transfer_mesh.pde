! Continues an earlier heat-flow run on its own mesh: the mesh and the old
! temperature come from the earlier run's transfer file, and the new run
! adds a heat source that follows the old field.
TITLE 'Heat flow on the mesh of an earlier run'
COORDINATES CARTESIAN2
VARIABLES
  temp
DEFINITIONS
  k = 1
  TRANSFERMESH('transfer_source.xfr', old_temp)
  source = 10*old_temp
EQUATIONS
  temp: div(k*grad(temp)) + source = 0
BOUNDARIES
  REGION 1
    START(0,0)
    VALUE(temp) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
PLOTS
  CONTOUR(temp)
  CONTOUR(temp - old_temp) AS 'change'
END
