// Constant folding of the builder: expressions given where the script needs
// a number are simplified, classified and evaluated by the problem's own
// evaluator at parse time.
#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "equations/fit_list.h"
#include "equations/formulas.h"
#include "expr/expr_evaluator.h"
#include "expr/modifier.h"
#include "expr/parameter.h"
#include "expr/tree.h"
#include "script/pde_parser_data.h"

namespace {

Parameter* parameters_of(PDEData* problem) {
  return problem && problem->formulas ? problem->formulas->parameters : nullptr;
}

// Whether tree refers to the stage or to an optimised parameter, directly or
// through parameter definitions. seen stops a definition cycle.
bool stage_dependent(const Tree* t, const Parameter* table, NVector& seen) {
  if (t == nullptr) return false;
  if (t->op == TreeOp::stageval || t->op == TreeOp::stageparam) return true;
  if (t->op == TreeOp::subref) return false;
  // A parameter or function keeps its expression in its record, so the definition is walked too.
  // An index enters seen before its definition is followed: with a = b + 1 and b = a, the walk
  // goes through a and b and stops at the second a.
  if ((t->op == TreeOp::param || t->op == TreeOp::function) && table != nullptr) {
    const ParameterRecord* rec = table->record(t->index);
    if (rec != nullptr && seen.find(static_cast<uint16_t>(t->index)) == 0) {
      seen.push(static_cast<uint16_t>(t->index));
      // The optimiser gives such a parameter new values from solve to solve, so it counts as
      // staged whatever its definition says.
      if (rec->optimized) return true;
      if (stage_dependent(rec->definition, table, seen)) return true;
    }
  }
  for (int k = 1; k <= t->nleaf && k <= 3; ++k)
    if (stage_dependent(t->leaf(k), table, seen)) return true;
  return false;
}

// The node itself is compared before the walk is cut at leaves and subrefs, so an operator that is
// itself a leaf can still be found.
bool contains_op(const Tree* t, int op) {
  if (t == nullptr) return false;
  if (t->op == op) return true;
  if (t->group == TreeGroup::leafops || t->op == TreeOp::subref) return false;
  for (int k = 1; k <= t->nleaf && k <= 3; ++k)
    if (contains_op(t->leaf(k), op)) return true;
  return false;
}

// Same walk as contains_op, but it hands back the first match in depth-first order; the node still
// belongs to the tree.
const Tree* find_op(const Tree* t, int op) {
  if (t == nullptr) return nullptr;
  if (t->op == op) return t;
  if (t->group == TreeGroup::leafops || t->op == TreeOp::subref) return nullptr;
  for (int k = 1; k <= t->nleaf && k <= 3; ++k)
    if (const Tree* f = find_op(t->leaf(k), op)) return f;
  return nullptr;
}

FitList& fit_list_of(PDEData* problem) {
  FitList* list = problem && problem->formulas ? problem->formulas->fits : nullptr;
  if (list == nullptr) UNCLE("The problem has no integral list");
  return *list;
}

bool is_integral_leaf(const Tree* t) {
  return t != nullptr && (t->op == TreeOp::areaint || t->op == TreeOp::volint ||
                          t->op == TreeOp::surfint || t->op == TreeOp::bdryint);
}

}  // namespace

// The order matters: the tree is simplified, classified and only then evaluated. With keep false
// the tree is consumed, both on success and when an error leaves the try block.
double PDEParserData::constize(Tree* tree, const TextLoc& where, bool keep) {
  KX_TRACE_THREAD("PDEParserData::constize", thread);
  PDEData* pd = problem();
  if (analyzer == nullptr) UNCLE("PDEParserData::constize: no expression analyser");
  ExprEvaluator& ev = ExprEvaluator::for_problem(pd);
  // Analyser and evaluator are set to the same region, or a parameter with regional definitions
  // could be simplified for one region and evaluated for another.
  analyzer->mode = cur_region;
  ev.set_region(cur_region);
  uint8_t changed = 0;
  Tree* t = tree;
  double v;
  try {
    analyzer->simplify_in_place(t, changed);
    const int rhs = analyzer->classify_rhs(t);
    analyzer->classify_value(t, 0);
    // An expression such as 2 * 3 goes on and yields 6; one that is classified as anything but
    // constant is refused here, before the evaluator sees it.
    if (rhs != RHSClass::Constex)
      Parse_Error(where, "A Constant value is required", nullptr, nullptr);
    // Parameters are noted as used while the tree still exists, as it may be freed a few steps
    // below.
    if (Parameter* table = parameters_of(pd)) table->collect_params(t, table->used);
    v = ev.eval(t);
  } catch (...) {
    // A tree the caller handed over has no other owner.
    if (!keep) Free_Tree(t);
    throw;
  }
  if (!keep) Free_Tree(t);
  return v;
}

double PDEParserData::constize(PDEParserValue& value, bool keep) {
  Tree* t = value.tree;
  // Detached before the call below, since that call frees the tree and the value must not be left
  // pointing to it.
  value.tree = nullptr;
  if (!keep) return constize(t, value.where, false);
  // Keep: the value holds whatever tree simplification left.
  KX_TRACE_THREAD("PDEParserData::constize", thread);
  PDEData* pd = problem();
  if (analyzer == nullptr) UNCLE("PDEParserData::constize: no expression analyser");
  ExprEvaluator& ev = ExprEvaluator::for_problem(pd);
  analyzer->mode = cur_region;
  ev.set_region(cur_region);
  uint8_t changed = 0;
  // The tree goes back into the value and is simplified through that field, so a replaced root is
  // picked up, and if an error follows the tree still has its owner.
  value.tree = t;
  analyzer->simplify_in_place(value.tree, changed);
  t = value.tree;
  int rhs = analyzer->classify_rhs(t);
  analyzer->classify_value(t, 0);
  if (rhs != RHSClass::Constex)
    Parse_Error(value.where, "A Constant value is required", nullptr, nullptr);
  if (Parameter* table = parameters_of(pd)) table->collect_params(t, table->used);
  return ev.eval(t);
}

// Tests without committing: the work is done on a copy, and an expression that is not constant
// gives false instead of a parse error. out is written only when a number was computed, so a null
// tree gives true and leaves out as the caller set it.
bool PDEParserData::if_constant(const Tree* tree, double& out) {
  KX_TRACE_THREAD("PDEParserData::if_constant", thread);
  if (tree == nullptr) return true;
  PDEData* pd = problem();
  if (analyzer == nullptr) UNCLE("PDEParserData::if_constant: no expression analyser");
  analyzer->mode = cur_region;
  uint8_t changed = 0;
  Tree* t = copy_tree(tree);
  int rhs;
  try {
    analyzer->simplify_in_place(t, changed);
    rhs = analyzer->classify_rhs(t);
    analyzer->classify_value(t, 0);
    // Parameters are noted as used even when the answer turns out to be false.
    if (Parameter* table = parameters_of(pd)) table->collect_params(t, table->used);
    if (rhs == RHSClass::Constex) {
      ExprEvaluator& ev = ExprEvaluator::for_problem(pd);
      ev.set_region(cur_region);
      out = ev.eval(t);
    }
  } catch (...) {
    Free_Tree(t);
    throw;
  }
  Free_Tree(t);
  return rhs == RHSClass::Constex;
}

double PDEParserData::stageize(Tree* tree, const TextLoc& where) {
  KX_TRACE_THREAD("PDEParserData::stageize", thread);
  PDEData* pd = problem();
  NVector seen;
  // Tested before folding, because constize frees the tree and returns only a number, in which the
  // dependence can no longer be seen. The flag is raised but not cleared. The :: is needed since
  // the member of the same name hides the free function.
  if (pd != nullptr && ::stage_dependent(tree, parameters_of(pd), seen)) pd->staged_geometry = 1;
  return constize(tree, where, false);
}

bool PDEParserData::stage_dependent(const Tree* tree) {
  NVector seen;
  return ::stage_dependent(tree, parameters_of(problem()), seen);
}

double PDEParserData::stageize(PDEParserValue& value) {
  Tree* t = value.tree;
  value.tree = nullptr;
  return stageize(t, value.where);
}

double PDEParserData::stageize(Tree* tree) {
  TextLoc where;
  if (tree != nullptr) where = tree->where;
  return stageize(tree, where);
}

bool PDEParserData::regional_select(PDEParserValue& value, IDRecord*, Tree* tree) {
  KX_TRACE_THREAD("PDEParserData::regional_select", thread);
  constize(tree, value.where, false);
  return false;
}

// True for an integral, or for sums and differences made of integrals alone: A + B - C passes,
// while 2 * A or A + 1 does not. Null gives false.
bool PDEParserData::integrals_only(const Tree* t) {
  if (is_integral_leaf(t)) return true;
  if (t == nullptr || (t->op != TreeOp::addop && t->op != TreeOp::subop)) return false;
  return integrals_only(t->left) && integrals_only(t->right);
}

namespace {

// Steps shared by the integral makers: the simplified, classified integrand
// stays with its value; the record gets the location and the argument flag;
// the result becomes the record's leaf.
Tree* simplified_integrand(Modifier* analyzer, PDEParserValue& integrand) {
  if (analyzer == nullptr) UNCLE("PDEParserData: no expression analyser");
  uint8_t changed = 0;
  analyzer->simplify_in_place(integrand.tree, changed);
  analyzer->classify_rhs(integrand.tree);
  analyzer->classify_value(integrand.tree, 0);
  return integrand.tree;
}

int finish_integral(FitList& list, int number, PDEParserValue& result,
                    const PDEParserValue& integrand, int op) {
  FitRecord& r = *list.record(number);
  r.where = result.where;
  if (contains_op(integrand.tree, TreeOp::fargop)) r.argument_flag = 1;
  // The leaf carries only the record's number; the integrand is not attached below it.
  Tree* leaf = new Tree(op, integrand.where);
  leaf->index = number;
  result.tree = leaf;
  return number;
}

}  // namespace

int PDEParserData::make_integral_is(PDEParserValue& result, PDEParserValue& integrand,
                                    int qualifier, const BString& name, int op) {
  KX_TRACE_THREAD("PDEParserData::make_integral_is", thread);
  FitList& list = fit_list_of(problem());
  Tree* t = simplified_integrand(analyzer, integrand);
  // The lookup gets the simplified tree, so it must come after simplified_integrand; the number it
  // returns can belong to a record already in the list.
  int number = list.find_or_add_selected(t, qualifier, name, op);
  finish_integral(list, number, result, integrand, op);
  // EDGE_DISTANCE inside the integrand measures along the selected path
  // unless it names its own.
  if (const Tree* edge = find_op(t, TreeOp::Edgedistop)) {
    if (FitRecord* er = list.record(edge->index)) {
      if (er->names.length() == 0)
        er->names.push(name);
      else if (er->names[1].empty())
        er->names[1].assign(name);
    }
  }
  return number;
}

int PDEParserData::make_integral_ss(PDEParserValue& result, PDEParserValue& integrand,
                                    const BString& name1, const BString& name2, int op) {
  KX_TRACE_THREAD("PDEParserData::make_integral_ss", thread);
  FitList& list = fit_list_of(problem());
  Tree* t = simplified_integrand(analyzer, integrand);
  // The selections go as one list into a single lookup, with the qualifier fixed at 0.
  BStringVector names;
  names.push(name1);
  names.push(name2);
  return finish_integral(list, list.find_or_add_multi_selected(t, 0, names, op), result, integrand,
                         op);
}

int PDEParserData::make_integral_sss(PDEParserValue& result, PDEParserValue& integrand,
                                     const BString& name1, const BString& name2,
                                     const BString& name3, int op) {
  KX_TRACE_THREAD("PDEParserData::make_integral_sss", thread);
  FitList& list = fit_list_of(problem());
  Tree* t = simplified_integrand(analyzer, integrand);
  BStringVector names;
  names.push(name1);
  names.push(name2);
  names.push(name3);
  return finish_integral(list, list.find_or_add_multi_selected(t, 0, names, op), result, integrand,
                         op);
}

void PDEParserData::make_posop(PDEParserValue& result, PDEParserValue& name, Formulas* formulas,
                               Tree* argument, int op) {
  KX_TRACE_THREAD("PDEParserData::make_posop", thread);
  FitList* list = formulas ? formulas->fits : nullptr;
  if (list == nullptr) UNCLE("PDEParserData::make_posop: no integral list");
  // No integrand is passed, so the record is looked up by name and operator. The argument hangs on
  // the new leaf instead and is not part of the lookup.
  int number = list->find_or_add_selected(nullptr, 0, name.text, op);
  Tree* leaf = new Tree(op, name.where);
  leaf->index = number;
  leaf->refname = result.id;
  leaf->set_leaf(1, argument);
  result.tree = leaf;
  // The name is let go only after the lookup has used it.
  name.text.release();
}
