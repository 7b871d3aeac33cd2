! A BATCH list: each script runs in turn, one job after the other
BATCH
  'materials'
  'minimize', 'maximize'
END
