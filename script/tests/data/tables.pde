! 2-D Cartesian: heat flow in a plate whose material data come from tables
! (the two table files lie next to this script)
TITLE 'Tabulated material data'
COORDINATES CARTESIAN2
VARIABLES
  temp
DEFINITIONS
  ! conductivity against temperature, read from a file and smoothed
  k = SMOOTH(0.05) TABLE('conductivity.tbl', temp)
  ! two tables of one file, by position, as cubic splines
  SPLINE TABLEDEF('properties.tbl', density, heat_capacity)
  ! a heat source tabulated over x from an expression
  xs = ARRAY(0, 0.5, 1, 1.5, 2)
  source = TABULATE VERSUS x(xs) : 4*exp(-x^2)
  ! a wall profile over y from a list, with steps between its nodes
  wall = BLOCK(0.2) TABULATE VERSUS y(0, 0.5, 1) : LIST(0, 1, 0.5)
  ! a correction factor over the plate from a grid of constants
  factor = TABULATE VERSUS x(0, 2) VERSUS y(0, 0.5, 1) : LIST((1, 1.1), (1.05, 1.2), (1.1, 1.3))
  rhocp = density*heat_capacity
  ! the tabulated source at the middle of the plate, looked up once
  mid_source = LOOKUP(source, 1, 0.5)
EQUATIONS
  temp: div(k*grad(temp)) + factor*source = 0
BOUNDARIES
  REGION 1
    START(0,0)
    VALUE(temp) = wall LINE TO (2,0)
    NATURAL(temp) = 0  LINE TO (2,1)
    NATURAL(temp) = 0  LINE TO (0,1)
    VALUE(temp) = 0    LINE TO CLOSE
PLOTS
  CONTOUR(temp)
  ELEVATION(temp) FROM (0,0.5) TO (2,0.5)
END
