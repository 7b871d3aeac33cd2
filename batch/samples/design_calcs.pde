! A heat sink base plate laid out from a list of fin positions: arrays and
! matrices of design data, conditions, sums, angles and the value of the
! solution at points, with the plate outline drawn through two arrays and
! one feature line per fin.
TITLE 'Heat sink base plate'
COORDINATES CARTESIAN2
VARIABLES
  temp
DEFINITIONS
  fins = 4
  ! fin positions along the base, heights and relative heat loads
  fin_x = ARRAY(0.2, 0.4, 0.6, 0.8)
  fin_h = CONST ARRAY[4] (0.01, 0.012, 0.012, 0.01)
  fin_q = FUNC ARRAY(1, 1.1, 1.1, 1)
  ! corners of the base outline
  outline_x = ARRAY(0, 1, 1, 0)
  outline_y = ARRAY(0, 0, 0.1, 0.1)
  conductivity = MATRIX((200, 0), (0, 150))   ! rolled plate: weaker across the grain
  stiffness = CONST MATRIX[2,2] ((1, 0), (0, 1))
  ! checks of the layout
  fin_count = SIZEOF(fin_x)
  total_height = SUM(i, 1, fins, 0.01 + 0.002*i)
  tilt = 15 DEGREES                   ! mounting angle, kept in radians
  back = TODEGREES(tilt)              ! and shown in degrees
  half_turn = TORADIANS(180)
  quarter = 1.5708 RADIANS
  span = DISTANCE((0,0), (1,0.1))     ! diagonal of the base
  impedance = COMPLEX(1, 0.5)         ! of the heater supply
  strain = TENSOR((1, 0), (0, 1))     ! free thermal expansion, unit form
  anchor = MOVABLE POINT(0.5, 0.05)   ! the sensor mount
  folder = CURRENT_DIRECTORY          ! where the results go
  power = ASK USER('Heater power (W)', 40)   ! 40 W unless the user answers
  ! where the left half runs hot, or anywhere along the lower half
  hot = IF temp > 80 AND x < 0.5 OR NOT (y > 0.05) THEN 1 ELSE 0
  k = 180
  source = power/(1*0.1)
  centre = EVAL(temp, 0.5, 0.05)      ! temperature under the sensor
  step = JUMP(temp)                   ! across the fin roots
  mesh_measure = CELL_SIZE*SCALE_SIZE*VOLJAC   ! to judge the mesh
  normal_flux = -k*DOT(UNORMAL, grad(temp))   ! heat flux along the normal of a boundary or a path
  h = CONST(0.5*(40 - 20))        ! film coefficient, frozen at parse time
EQUATIONS
  temp: div(k*grad(temp)) + source = 0
BOUNDARIES
  REGION 'base'
    START(0,0)
    NATURAL(temp) = -h*(temp - 20)
    LINE LIST(outline_x, outline_y) TO CLOSE
  REPEAT i = 1 TO fins
    FEATURE START(fin_x[i], 0) LINE TO (fin_x[i], 0.1)
  ENDREPEAT
PLOTS
  CONTOUR(temp) REPORT(total_height) REPORT(centre) REPORT(span) REPORT(back)
  CONTOUR(hot) AS 'hot spots'
  ELEVATION(temp, normal_flux) FROM (0,0.05) TO (1,0.05)
END
