/*
 * Every accessor accepts a null problem and then returns a neutral value or does nothing.
 */
#include "script/pde_problem_link.h"

#include "base/rt_exception.h"
#include "control/pde_data.h"
#include "equations/formulas.h"
#include "script/repeat_stack.h"

namespace pde_problem {

int thread_index(const PDEData* problem) { return problem ? problem->thread_slot : 0; }

symtab* scopes(PDEData* problem) { return problem ? &problem->scopes : nullptr; }

// The static empty string outlives the call, so the returned reference stays valid without a
// problem.
const BString& script_folder(const PDEData* problem) {
  static const BString empty;
  return problem ? problem->script_folder : empty;
}

int current_stage(const PDEData* problem) { return problem ? problem->stage : 0; }

void mark_staged_include(PDEData* problem) {
  if (problem) problem->staged_include = 1;
}

bool time_dependent(const PDEData* problem) { return problem && problem->time_dependent != 0; }

void set_end_location(PDEData* problem, const TextLoc& where) {
  if (problem) problem->end_location = where;
}

int repeat_depth(const PDEData* problem) {
  // The loop stack hangs off the formulas, so a problem lacking either counts as having no open
  // loop.
  const RepeatStack* loops = problem && problem->formulas ? problem->formulas->loops : nullptr;
  return loops ? loops->depth() : 0;
}

TextLoc innermost_repeat_location(const PDEData* problem) {
  const RepeatStack* loops = problem && problem->formulas ? problem->formulas->loops : nullptr;
  const RepeatLoop* loop = loops ? loops->innermost() : nullptr;
  // This is the place of the header value read last, not of the REPEAT word; ENDREPEAT rereads
  // from just after it.
  return loop ? loop->where : TextLoc();
}

}  // namespace pde_problem
