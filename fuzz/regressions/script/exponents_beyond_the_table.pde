DEFINITIONS
  a = 1e300
  b = 1e-310
  c = 1e400
END
