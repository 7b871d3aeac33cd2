// The few members of the problem object (PDEData) that the parser, the
// scanner and the builder's own checks read or write, gathered in one place
// so that these files do not depend on the problem record's layout.
// Internal to script/.
#ifndef KX_SCRIPT_PDE_PROBLEM_LINK_H
#define KX_SCRIPT_PDE_PROBLEM_LINK_H

#include "base/bstring.h"
#include "base/text_loc.h"

class PDEData;
class symtab;

namespace pde_problem {

// Thread index of the job thread that owns the problem.
int thread_index(const PDEData* problem);
// The problem's scope stack (scope 1 = the global names).
symtab* scopes(PDEData* problem);
// Folder of the script, with its trailing separator (empty when none).
const BString& script_folder(const PDEData* problem);
// The current stage (0 before the first stage).
int current_stage(const PDEData* problem);
// Records that an include name depends on the stage.
void mark_staged_include(PDEData* problem);
// The problem is time dependent.
bool time_dependent(const PDEData* problem);
// Records the script location of END.
void set_end_location(PDEData* problem, const TextLoc& where);
// Depth of the open REPEAT loops and the location of the innermost one.
int repeat_depth(const PDEData* problem);
TextLoc innermost_repeat_location(const PDEData* problem);

}  // namespace pde_problem

#endif  // KX_SCRIPT_PDE_PROBLEM_LINK_H
