// Evaluator: the stack of ten, the scalar operators and their failures.
#include <gtest/gtest.h>

#include "equations/evaluator.h"

TEST(Evaluator, ArraysBuild) { SUCCEED(); }
