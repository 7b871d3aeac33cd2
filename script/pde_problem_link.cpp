#include "script/pde_problem_link.h"

#include "base/rt_exception.h"
#include "control/pde_data.h"
#include "script/pde_parser.h"

namespace pde_problem {

namespace {
// Action code of the REPEAT header (the first of the three forms).
constexpr int kRepeatAction = 479;
}  // namespace

int thread_index(const PDEData* problem) { return problem ? problem->thread_slot : 0; }

symtab* scopes(PDEData* problem) { return problem ? &problem->scopes : nullptr; }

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

// Loops are pushed only by the REPEAT action; while that action is not part
// of the build no loop can be open. Once it is, the stack must be read here.
int repeat_depth(const PDEData*) {
  if (PDEParser::action_routine(kRepeatAction))
    TRAP("The REPEAT stack is not linked to the end-of-script check");
  return 0;
}

TextLoc innermost_repeat_location(const PDEData*) { return TextLoc(); }

}  // namespace pde_problem
