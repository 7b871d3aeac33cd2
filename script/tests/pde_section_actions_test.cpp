// Section actions over whole scripts: variables of every form, equations and
// their sets, initial values, constraints, coordinates and time.
#include <gtest/gtest.h>

#include "script/tests/script_actions.h"

namespace {

using SectionActions = ScriptActionsTest;

TEST_F(SectionActions, Smoke) {
  parse_ok("TITLE 'a'\nVARIABLES u\nEQUATIONS u = 1 + x\nEND");
  EXPECT_EQ(pd().nvars, 1);
  EXPECT_EQ(equations().count(), 1);
}

}  // namespace
