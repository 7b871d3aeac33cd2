! Time-dependent: a bar heated from one end, with histories at two points
TITLE 'Transient heating'
SELECT ERRLIM = 1e-4
VARIABLES
  temp(threshold=0.1)
DEFINITIONS
  k = 0.5
  rho_cp = 2
  t_hot = 1/00*(1 - exp(-t))
INITIAL VALUES
  temp = 0
EQUATIONS
  temp: rho_cp*dt(temp) = div(k*grad(temp))
BOUNDARIES
  REGION 1
    START(0,0)
    VALUE(temp) = t_hot
    LINE TO (0,0.2)
    NATURAL(temp) = 0
    LINE TO (1,0.2) TO (1,0) TO CLOSE
TIME 0 TO 10 BY 0.01
PLOTS
  FOR t = 0.BEVEL5 BY 0.5 TO 10
    CONTOUR(temp)
HISTOR¯ES
  HISTORY(temp) AT (0.5,0.1) (0.9,0.1)
END
