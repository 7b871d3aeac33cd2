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
  if ((t->op == TreeOp::param || t->op == TreeOp::function) && table != nullptr) {
    const ParameterRecord* rec = table->record(t->index);
    if (rec != nullptr && seen.find(static_cast<uint16_t>(t->index)) == 0) {
      seen.push(static_cast<uint16_t>(t->index));
      if (rec->optimized) return true;
      if (stage_dependent(rec->definition, table, seen)) return true;
    }
  }
  for (int k = 1; k <= t->nleaf && k <= 3; ++k)
    if (stage_dependent(t->leaf(k), table, seen)) return true;
  return false;
}

bool contains_op(const Tree* t, int op) {
  if (t == nullptr) return false;
  if (t->op == op) return true;
  if (t->group == TreeGroup::leafops || t->op == TreeOp::subref) return false;
  for (int k = 1; k <= t->nleaf && k <= 3; ++k)
    if (contains_op(t->leaf(k), op)) return true;
  return false;
}

const Tree* find_op(const Tree* t, int op) {
  if (t == nullptr) return nullptr;
  if (t->op == op) return t;
  if (t->group == TreeGroup::leafops || t->op == TreeOp::subref) return nullptr;
  for (int k = 1; k <= t->nleaf && k <= 3; ++k)
    if (const Tree* f = find_op(t->leaf(k), op)) return f;
  return nullptr;
}

bool is_integral_leaf(const Tree* t) {
  return t != nullptr && (t->op == TreeOp::areaint || t->op == TreeOp::volint ||
                          t->op == TreeOp::surfint || t->op == TreeOp::bdryint);
}

}  // namespace

double PDEParserData::constize(Tree* tree, const TextLoc& where, bool keep) {
  KX_TRACE_THREAD("PDEParserData::constize", thread);
  PDEData* pd = problem();
  if (analyzer == nullptr) UNCLE("PDEParserData::constize: no expression analyser");
  ExprEvaluator& ev = ExprEvaluator::for_problem(pd);
  analyzer->mode = cur_region;
  ev.set_region(cur_region);
  uint8_t changed = 0;
  Tree* t = analyzer->simplify(tree, changed);
  int rhs = analyzer->classify_rhs(t);
  analyzer->classify_value(t, 0);
  if (rhs != RHSClass::Constex) {
    if (!keep) Free_Tree(t);
    Parse_Error(where, "A Constant value is required", nullptr, nullptr);
  }
  if (Parameter* table = parameters_of(pd)) table->collect_params(t, table->used);
  double v;
  try {
    v = ev.eval(t);
  } catch (...) {
    if (!keep) Free_Tree(t);
    throw;
  }
  if (!keep) Free_Tree(t);
  return v;
}

double PDEParserData::constize(PDEParserValue& value, bool keep) {
  Tree* t = value.tree;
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
  t = analyzer->simplify(t, changed);
  value.tree = t;
  int rhs = analyzer->classify_rhs(t);
  analyzer->classify_value(t, 0);
  if (rhs != RHSClass::Constex)
    Parse_Error(value.where, "A Constant value is required", nullptr, nullptr);
  if (Parameter* table = parameters_of(pd)) table->collect_params(t, table->used);
  return ev.eval(t);
}

bool PDEParserData::if_constant(const Tree* tree, double& out) {
  KX_TRACE_THREAD("PDEParserData::if_constant", thread);
  if (tree == nullptr) return true;
  PDEData* pd = problem();
  if (analyzer == nullptr) UNCLE("PDEParserData::if_constant: no expression analyser");
  analyzer->mode = cur_region;
  uint8_t changed = 0;
  Tree* t = analyzer->simplify(copy_tree(tree), changed);
  int rhs;
  try {
    rhs = analyzer->classify_rhs(t);
    analyzer->classify_value(t, 0);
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
  if (pd != nullptr && stage_dependent(tree, parameters_of(pd), seen)) pd->staged_geometry = 1;
  return constize(tree, where, false);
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

bool PDEParserData::integrals_only(const Tree* t) {
  if (is_integral_leaf(t)) return true;
  if (t == nullptr || (t->op != TreeOp::addop && t->op != TreeOp::subop)) return false;
  return integrals_only(t->left) && integrals_only(t->right);
}
