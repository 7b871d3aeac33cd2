#include "control/pde_data.h"

#include "base/eval_workspace_head.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/owned_part.h"
#include "control/pde_thread.h"
#include "equations/formulas.h"
#include "expr/tree.h"

namespace {

// Operator codes of the prebuilt trees.
constexpr int kPrebuiltOp1 = 114;
constexpr int kPrebuiltOp2 = 30;
constexpr int kPrebuiltOp3 = 72;
constexpr int kPrebuiltOp4 = 75;
constexpr int kPrebuiltOp5 = 115;

}  // namespace

PDEData::PDEData(PDEThread* job_thread, PDEData** problem_slot, const char* script_name,
                 const char* folder, int32_t current_stage, uint8_t member)
    : job(job_thread) {
  KX_TRACE("PDEData::constructor");
  thread_slot = static_cast<int16_t>(current_thread_index(-1));
  interrupt_code = 0;
  run_flags = 0;
  if (script_name) problem_name.assign_cstr(script_name);
  if (folder) script_folder.assign_cstr(folder);

  // The handle is the job thread's slot; a problem without a job uses its
  // own slot so sub-objects still reach it.
  if (problem_slot) {
    *problem_slot = this;
    handle = problem_slot;
  } else {
    own_slot = this;
    handle = &own_slot;
  }

  // Window links of the job's tab (none in the batch program).
  if (job) window_services().attach_problem(job->item(), this);

  stage = current_stage;
  xmaxerr.kind = 'x';
  tmaxerr.kind = 'x';
  batch_member = member;
  refineobj = 1;
  tunnelobj = 1;
  clear_table_error();

  // Owned sub-objects; a sub-object built before a later one throws is
  // released by the members' destructors through the cleanup below.
  try {
    // The solution sets and the eigenmode list are containers of the
    // problem: made empty here, sized by the run once its counts are known.
    for (auto*& s : solutions) s = create_owned_part<SolutionSet>(handle);
    eigenmodes = create_owned_part<SolutionSetList>(handle);
    domain_spec = new DomainSpec(handle);
    domain = domain_spec;
    mesh = create_owned_part<CompMesh>(handle);
    equation_groups = create_owned_part<EquationGroupList>(handle);
    for (auto*& s : strategies) s = create_owned_part<SparseCGStrategy>(handle);
    master = create_owned_part<MasterMatrix>(handle);
    formulas = new Formulas(handle);
    metric = create_owned_part<Metric>(handle);

    Tree* t1 = new Tree(kPrebuiltOp1);
    t1->set_leaf(1, new Tree(kPrebuiltOp2));
    Tree* t2 = new Tree(kPrebuiltOp3);
    t2->set_leaf(1, t1);
    Tree* t3 = new Tree(kPrebuiltOp4);
    t3->set_leaf(1, t1);
    Tree* t4 = new Tree(kPrebuiltOp5);
    t4->set_leaf(1, t2);
    prebuilt[0] = t4;
    prebuilt[1] = t2;
    prebuilt[2] = t3;
    prebuilt[3] = t1;
    prebuilt[4] = new Tree(kPrebuiltOp3);
    prebuilt[5] = new Tree(kPrebuiltOp4);
    prebuilt[6] = new Tree(kPrebuiltOp3);

    evaluator = create_owned_part<Evaluator>(handle);
  } catch (...) {
    release_owned();
    throw;
  }

  // The job thread's evaluation workspace now reaches this problem. A
  // problem without a job leaves the caller's workspace alone.
  if (job) {
    ThreadContext* context = current_thread_context(-1);
    if (context->eval_workspace) context->eval_workspace->bind(handle);
  }
  if (dvector_pool.len != 0 || dvector_pool.capacity() < 100) dvector_pool.resize(0, 100);
  if (lvector_pool.len != 0 || lvector_pool.capacity() < 100) lvector_pool.resize(0, 100);

  default_coordinate_names.resize(10, 10);
  default_coordinate_names[1].assign_cstr("X");
  default_coordinate_names[2].assign_cstr("Y");
  default_coordinate_names[3].assign_cstr("Z");
  default_coordinate_names[6].assign_cstr("T");
}

PDEData::~PDEData() {
  KX_TRACE_DTOR("PDEData::destructor");
  release_owned();
}

void PDEData::release_owned() noexcept {
  destroy_owned_part(obj_import);
  if (domain3d != domain_spec) delete domain3d;
  domain3d = nullptr;
  delete domain_spec;
  domain_spec = nullptr;
  domain = nullptr;
  destroy_owned_part(mesh);
  delete formulas;
  formulas = nullptr;
  destroy_owned_part(status_drawing);
  eigenvalue_plot = nullptr;
  destroy_owned_part(eigen_page);
  destroy_owned_part(parser);
  destroy_owned_part(parser_data);
  for (Tree*& t : tree_slots) Free_Tree(t);
  free_prebuilt();
  Free_Tree(halt_tree);
  destroy_owned_part(halt_fits);
  destroy_owned_part(gexpliciteq);
  destroy_owned_part(mesh_control_trees);
  destroy_owned_part(transfers);
  mesh_transfer = mesh_import = nullptr;
  destroy_owned_part(variables);
  destroy_owned_part(equation_groups);
  for (auto*& s : variable_sets) destroy_owned_part(s);
  destroy_owned_part(vbccofs);
  destroy_owned_part(nonjumpcofs);
  destroy_owned_part(rigidcofs);
  for (auto*& s : solutions) destroy_owned_part(s);
  destroy_owned_part(eigenmodes);
  for (auto*& s : strategies) destroy_owned_part(s);
  for (auto*& q : quadratures) destroy_owned_part(q);
  destroy_owned_part(sparse_cg);
  destroy_owned_part(master);
  destroy_owned_part(fsparse);
  plots.release();
  plot_bases.release();
  plot_times.release();
  destroy_owned_part(default_view);
  destroy_owned_part(status_view);
  destroy_owned_part(evaluator);
  destroy_owned_part(metric);
}

// T1 is the leaf of both T2 and T3 (and T2 the leaf of T4): it is freed
// once, with T4, after T3 lets go of it.
void PDEData::free_prebuilt() noexcept {
  Tree* t3 = prebuilt[2];
  if (t3 && prebuilt[3] && t3->leaf(1) == prebuilt[3]) t3->set_leaf(1, nullptr);
  Free_Tree(prebuilt[0]);
  prebuilt[1] = nullptr;
  prebuilt[3] = nullptr;
  Free_Tree(prebuilt[2]);
  for (int i = 4; i < 7; ++i) Free_Tree(prebuilt[i]);
}

const BString* PDEData::coordinate_name(int n) const {
  return n >= 1 && n <= coordinate_names.length() ? &coordinate_names[n] : nullptr;
}

// Here rather than with the parse stage: the script's ORDER actions call it.
void PDEData::check_order(int32_t value, const TextLoc& where) {
  if (value < 1 || value > 3) Parse_Error(where, "Illegal Polynomial Order", nullptr, nullptr);
}

void PDEData::check_order(double value, const TextLoc& where) {
  check_order(value >= 1 && value <= 3 ? static_cast<int32_t>(value) : 0, where);
}
