DEFINITIONS
p = 2
f = TABULATE VERSUS p(0, 1) : t^2
a = A,RRAY VERSUS pONS
p = 2
f = TABULATE VERSUS p(0, 1) : _radius =0, 1) : p
MIN_FEND
