TITLE 'a'
#include '/dev/zero'
END
