! A heated plate whose results go to other programs: the export formats,
! printed values on chosen points, and the debug and print lists an
! engineer turns on while checking a model.
TITLE 'Plate results for post-processing'
SELECT
  DEBUG(GRID, EXPORT = 2, HISTORY)
  PRINT(MATRIX, GRID)
  RECONNECT(SWAP, PURGE)     ! mesh reconnection passes to use
  DELAY = 2                  ! pause between stages
COORDINATES CARTESIAN2
VARIABLES
  temp
DEFINITIONS
  k = 15
  q = 1e4
EQUATIONS
  temp: div(k*grad(temp)) + q = 0
BOUNDARIES
  REGION 'plate'
    START(0,0)
    VALUE(temp) = 20
    LINE TO (1,0) TO (1,0.5) TO (0,0.5) TO CLOSE
  REGION 'insert'
    k = 200
    START(0.4,0.1) LINE TO (0.6,0.1) TO (0.6,0.4) TO (0.4,0.4) TO CLOSE
PLOTS
  CONTOUR(temp) EXPORT FORMAT '#x#b#y#b#1' FILE 'temp_grid.txt'
  GLCONTOUR(temp)
  GLSURFACE(temp)
  GLGRID(x, y, temp)
  CONTOUR(temp) ON REGIONS 'insert', 'plate' PRINT MERGE
  ELEVATION(temp) FROM (0,0.25) TO (1,0.25) PRINTONLY POINTS = 51
  CDF(temp, k*grad(temp)) FILE 'plate.cdf'
  TECPLOT(temp) FILE 'plate.plt'
  ACUMESH(temp)
  VTK(temp, k) AS 'plate fields' FILE 'plate.vtk'
  VTKLIN(temp) FILE 'plate_linear.vtk'
  TRANSFER6(temp) FILE 'plate.xfr'
  TRANSFER7(temp) FILE 'plate7.xfr'
  CONTOUR(temp) EXPORT ONLY(1, 2)
END
