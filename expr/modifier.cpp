/*
 * Manages the state an analyser carries between operations, supplies the functions that create and
 * destroy a problem's analyser, Parameter and Metric, and stores the hooks through which other
 * code provides regional trees, index evaluation and load transfer. register_expression_parts
 * passes the create and destroy functions to the owned-part registry. The hooks are plain pointers
 * shared by the whole program, null until set.
 */
#include "expr/modifier.h"

#include <cstdio>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "control/owned_part.h"
#include "control/pde_data.h"
#include "equations/fit_list.h"
#include "expr/analysis_hooks.h"
#include "expr/metric.h"
#include "expr/parameter.h"
#include "expr/tree.h"

namespace {

AnalysisHooks::RegionalTree g_regional_tree = nullptr;
AnalysisHooks::EvalIndex g_eval_index = nullptr;
AnalysisHooks::TransferLoads g_transfer_loads = nullptr;

// A null handle gives an analyser with no problem; mode and stage start at 0 until bind sets
// others.
Modifier* make_modifier(ProblemHandle handle) {
  return new Modifier(handle != nullptr ? *handle : nullptr, 0, 0);
}
void free_modifier(Modifier* m) {
  delete m;
}

Parameter* make_parameter(ProblemHandle handle) {
  Parameter* p = new Parameter();
  p->problem = handle != nullptr ? *handle : nullptr;
  return p;
}
void free_parameter(Parameter* p) {
  delete p;
}

// init stores the problem, which select_system later needs to reach the coordinate names.
Metric* make_metric(ProblemHandle handle) {
  Metric* m = new Metric();
  m->init(handle != nullptr ? *handle : nullptr);
  return m;
}
void free_metric(Metric* m) {
  delete m;
}

}  // namespace

Modifier::Modifier(PDEData* bound_problem, int32_t bound_mode, int32_t bound_stage) {
  bind(bound_problem, bound_mode, bound_stage);
}

// Only the classifier stacks are released; the trees in callargs belong to others.
Modifier::~Modifier() {
  argfuncs.release();
  argclasses.Release(true);
}

void Modifier::bind(PDEData* bound_problem, int32_t bound_mode, int32_t bound_stage) {
  problem = bound_problem;
  thread = static_cast<int16_t>(current_thread_index(-1));
  changed = 0;
  expandfuncs = 0;
  mode = bound_mode;
  stage = bound_stage;
  calllevel = 0;
  // Entries left by a classification that ended in an error are dropped here, so the next one
  // starts at depth 0.
  if (argclasses.capacity() > 0) argclasses.Resize(0, 0);
  if (argfuncs.capacity() > 0) argfuncs.resize(0, 0);
  intercept_count = 0;
  for (int i = 0; i < 4; ++i) intercept_a[i] = intercept_b[i] = intercept_c[i] = 0;
  class_depth_ = 0;
}

// node must not be null. The debug line is skipped when the thread has no context or debug file,
// but the error is raised either way.
void Modifier::trap_expand_vecops(const Tree* node) const {
  ThreadContext* context = current_thread_context(-1);
  if (context != nullptr && context->debug_file != nullptr)
    std::fputs("TRAP ILLEGAL EXPAND_VECOPS\n", context->debug_file);
  node->illegal_operator("Expression Analyzer");
}

void register_expression_parts() {
  register_owned_part<Modifier>("Modifier", make_modifier, free_modifier);
  register_owned_part<Parameter>("Parameter", make_parameter, free_parameter);
  register_owned_part<Metric>("Metric", make_metric, free_metric);
  register_fit_list();
}

// ---- hooks ----

void AnalysisHooks::set_regional_tree(RegionalTree hook) {
  g_regional_tree = hook;
}
void AnalysisHooks::set_eval_index(EvalIndex hook) {
  g_eval_index = hook;
}
void AnalysisHooks::set_transfer_loads(TransferLoads hook) {
  g_transfer_loads = hook;
}
// The getters return the stored pointer even when it is null, so callers must test it;
// Parameter::regional_tree does its own test and raises an internal error.
AnalysisHooks::RegionalTree AnalysisHooks::regional_tree() {
  return g_regional_tree;
}
AnalysisHooks::EvalIndex AnalysisHooks::eval_index() {
  return g_eval_index;
}
AnalysisHooks::TransferLoads AnalysisHooks::transfer_loads() {
  return g_transfer_loads;
}

Tree* Parameter::regional_tree(PDEData* problem, int record, int region, int column) {
  if (g_regional_tree == nullptr) UNCLE("regional_tree: no integral list is registered");
  return g_regional_tree(problem, record, region, column);
}
