TITLE 'a'
#include 'sub'
END
