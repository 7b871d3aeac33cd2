TITLE 'a'
#include 'pipe'
END
