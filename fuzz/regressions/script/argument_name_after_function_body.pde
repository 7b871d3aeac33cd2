VARIABLES u
DEFINITIONS size = 1 turn = 3 RADIANs twice(a) = 20a
^2 = size^2) BY(+y) TO (0,LOSE
 ARC(CENTR=5.CLOSE
END
