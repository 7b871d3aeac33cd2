! Transient cooling of a hot billet in a mould: time range with a halt
! test and critical times, histories of the centre temperature, and plots
! at chosen times.
TITLE 'Billet cooling'
SELECT
  DELTAT = 1e-3
COORDINATES CARTESIAN2
VARIABLES
  temp (THRESHOLD = 1)
DEFINITIONS
  k = 30    rho = 7800    cp = 460
  t_air = 20
  h = IF t < 60 THEN 50 ELSE 10      ! forced air for the first minute
  step_size = DELTAT
INITIAL VALUES
  temp = 900
EQUATIONS
  temp: rho*cp*dt(temp) = div(k*grad(temp))
BOUNDARIES
  REGION 'billet'
    START(0,0)
    NATURAL(temp) = h*(t_air - temp)
    LINE TO (0.1,0) TO (0.1,0.1) TO (0,0.1) TO CLOSE
TIME FROM 0 TO 600 BY 1e-3
  HALT temp < 100
  LIMIT 1e6
  CRITICAL 60, 120 (300)
PLOTS
  FOR t = 0, 60, 120 BY 120 TO 600
    CONTOUR(temp) PAINTED
  FOR TIME = 600
    ELEVATION(temp) FROM (0,0.05) TO (0.1,0.05)
HISTORIES
  HISTORY(temp) AT (0.05,0.05) (0.1,0.1), (0,0)
    WINDOW = 100
  HISTORY(step_size) START = 10 VERSUS t
  TIME_HISTORY(integral(temp)) WINDOW(0, 300)
END
