TITLE 'b'
DEFINITIONS
  k = x**2**3                      E 'b'
DEFINITIONS
  k = 1**2  #include '
END