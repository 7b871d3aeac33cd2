/*
 * Looks for conditionals in an equation's tree that depend on a variable, marks such an IF for the
 * evaluator and warns about it once per equation. The search is a depth-first walk that also
 * enters parameter definitions, so a conditional hidden behind a parameter is found. The warning
 * goes to the job log and the debug file, and the user may be asked whether to go on.
 */
#include <cstdio>
#include <string>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/pde_data.h"
#include "equations/equation.h"
#include "equations/formulas.h"
#include "equations/job_log.h"
#include "expr/parameter.h"
#include "expr/tree.h"

namespace {

// The first node of op, following parameters into their definitions.
Tree* first_node(Tree* t, int op, const Parameter* params, int depth) {
  // depth rises only when a parameter is expanded, so the limit of 64 stops circular definitions
  // without limiting how deep a tree may be.
  if (!t || depth > 64) return nullptr;
  if (t->op == op) return t;
  if (t->op == TreeOp::param && params && t->index >= 1 && t->index <= params->count)
    return first_node(params->record(t->index)->definition, op, params, depth + 1);
  if (t->group == TreeGroup::leafops) return nullptr;
  for (int k = 1; k <= t->nleaf && k <= 3; ++k)
    if (Tree* hit = first_node(t->leaf(k), op, params, depth)) return hit;
  return nullptr;
}

}  // namespace

bool Equation::block_conditionals(Tree* tree, const char* what) {
  KX_TRACE("Equation::block_conditionals");
  PDEData* pd = problem ? *problem : nullptr;
  const Parameter* params = pd && pd->formulas ? pd->formulas->parameters : nullptr;
  Tree* conditional = first_node(tree, TreeOp::ifthen, params, 0);
  // Leaf 3 of the IF node is its condition; the branch values are not tested for variables here.
  if (conditional && first_node(conditional->leaf(3), TreeOp::varble, params, 0)) {
    conditional->index = 1;  // the evaluator watches this IF switch
  } else {
    conditional = first_node(tree, TreeOp::ustepf, params, 0);
    if (!conditional || !first_node(conditional->leaf(1), TreeOp::varble, params, 0)) return false;
  }
  // This return comes after the IF has been marked, so further trees of the same equation still
  // get their marks although the warning is not repeated.
  if (conditional_warned) return true;
  const char* name = pd && variable >= 1 && variable <= pd->variable_names.length()
                         ? pd->variable_names[variable].c_str()
                         : "";
  char message[600];
  std::snprintf(message, sizeof message,
                "WARNING: Equation analysis shows that %s for variable %s contains a conditional "
                "expression.\nThis can cause instability or slow execution.\n",
                what, name);
  job_log_line(pd, message);
  if (FILE* debug = kx_trace.context() ? kx_trace.context()->debug_file : nullptr) {
    std::fputs(message, debug);
    std::fputs("=====================================\n", debug);
    Tree::pretty_print(conditional, debug, nullptr, "\n\n");
  }
  // Set before the question, because answering no leaves through the script error.
  conditional_warned = 1;
  if (pd && pd->report_discontinuities && have_window_services()) {
    std::string question = std::string(message) + "Continue?";
    if (!window_services().askyesno("Warning", question.c_str(), true))
      Parse_Error(tree ? tree->where : TextLoc(), question.c_str(), nullptr, nullptr);
  }
  return true;
}
