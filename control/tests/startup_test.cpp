// The engine's start-up registrations reach the problem object: the DEBUG
// flag of the calling thread's job, the coordinate names, the parser parts.
#include "control/startup.h"

#include <gtest/gtest.h>

#include "base/eval_workspace_head.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "control/owned_part.h"
#include "control/pde_data.h"
#include "expr/tree.h"
#include "script/pde_parser_data.h"

// Checks that after register_engine_parts the base code reaches a problem through the hooks alone:
// a DEBUG flag through the calling thread's context, a coordinate name through coord_name_hook,
// and a destroy function for the parser data.
TEST(Startup, RegistrationsReachTheProblem) {
  register_engine_parts();
  PDEData* slot = nullptr;
  PDEData p(nullptr, &slot, "a", "", 1, 0);
  BString name;
  name.assign_cstr("PRINT");
  p.debug_names.push(name);
  p.debug_restrictions.push(0);
  p.debug_values.push(9);
  p.coordinate_names.resize(3, 10);
  p.coordinate_names[2].assign_cstr("R");

  ThreadContext* context = current_thread_context(-1);
  EvalWorkspaceHead* saved = context->eval_workspace;
  EvalWorkspaceHead workspace;
  workspace.problem = &slot;
  context->eval_workspace = &workspace;
  EXPECT_EQ(thread_dbflag("print"), 9);
  // The workspace is a local of this test, so the thread's context must get its former pointer
  // back before the test ends.
  context->eval_workspace = saved;

  ASSERT_NE(coord_name_hook(), nullptr);
  const BString* r = coord_name_hook()(&p, 2);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->c_str(), "R");
  EXPECT_NE(OwnedPart<PDEParserData>::destroy, nullptr);
}
