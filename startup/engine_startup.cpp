/*
 * Prepares the process for running jobs: it tunes malloc, lets the subsystems register themselves,
 * fills the stage and driver tables and manages the main thread's evaluation workspace. The steps
 * communicate through shared tables and the thread context rather than through arguments or
 * results, so a step run too early may go unnoticed.
 */
#include "startup/engine_startup.h"

#include <malloc.h>

#include "base/eval_workspace_head.h"
#include "base/thread_context.h"
#include "control/control_stages.h"
#include "control/grid_stage.h"
#include "control/job_stages.h"
#include "control/startup.h"
#include "datafiles/obj_import.h"
#include "datafiles/table_script_link.h"
#include "datafiles/transfer.h"
#include "equations/curve_function.h"
#include "equations/domain_evaluation.h"
#include "equations/element.h"
#include "equations/evaluator.h"
#include "equations/fit_ops.h"
#include "equations/formulas.h"
#include "expr/modifier.h"
#include "geometry/domain_fillet.h"
#include "mesh/model/comp_mesh_parts.h"
#include "mesh/refinement/reconnect3d.h"
#include "mesh/refinement/refinement_parts.h"
#include "numerics/dnurbcurve.h"
#include "plots/domain_drawing_view.h"
#include "plots/plot_driver.h"
#include "plots/plot_mesh.h"
#include "solvers/basis.h"
#include "solvers/fsparse_matrix.h"
#include "solvers/solution_set.h"
#include "solvers/solver_drivers.h"
#include "solvers/strategy_presets.h"

void engine_allocator_setup() {
  // Large blocks from the heap rather than from maps of their own, and the
  // heap's free top kept: 1 GiB bounds both.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

// Has to precede create_main_workspace, which looks up the workspace factory that is set during
// these calls.
void register_all_engine_parts() {
  register_nurbs_work_hooks();
  register_expression_parts();
  register_evaluation_parts();
  register_fit_operations();
  register_domain_script_hooks();
  register_curve_function_setup();
  register_domain_evaluation_setup();
  register_domain_drawing_view();
  register_table_file_parts();
  register_obj_import_parts();
  build_basis_tables();
  build_quadrature_tables();
  // Before the script language's: the solvers' preset reads the DEFAULT_
  // method switch that the script's preset clears.
  register_solver_strategy_parts();
  register_solution_set_parts();
  register_master_matrix_parts();
  register_engine_parts();
  register_transfer_parts();
  register_comp_mesh_parts();
  register_analysis_parts();
  register_refinement_parts();
  register_reconnection3d();
  register_plot_mesh_parts();
}

// Jobs later reach the engine through the entries set here, which are read back with job_stages()
// and run_drivers().
void install_engine_stages() {
  install_control_stages();
  install_grid_stages();
  install_solver_drivers();
  install_plot_driver();
}

void create_main_workspace() {
  ThreadContext* main = current_thread_context(0);
  const JobStages& stages = job_stages();
  // Without a registered factory this yields only the base head and raises no error, leaving the
  // main thread without the evaluator's own workspace.
  EvalWorkspaceHead* made = stages.make_workspace ? stages.make_workspace() : new EvalWorkspaceHead();
  // The new workspace is made before the old one goes, so if making it throws, the old one stays
  // in place. Pointers to the old workspace held elsewhere are invalid from here on.
  delete main->eval_workspace;
  main->eval_workspace = made;
}

void release_main_workspace() {
  ThreadContext* main = current_thread_context(0);
  delete main->eval_workspace;
  // Clearing the pointer makes a second release harmless and lets create_main_workspace run again,
  // since it deletes whatever the pointer holds.
  main->eval_workspace = nullptr;
}
