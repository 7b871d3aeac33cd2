#include "batch/engine_parts.h"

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
#include "mesh/refinement/refinement_parts.h"
#include "numerics/dnurbcurve.h"
#include "plots/domain_drawing_view.h"
#include "plots/plot_mesh.h"
#include "solvers/basis.h"
#include "solvers/fsparse_matrix.h"
#include "solvers/solution_set.h"
#include "solvers/strategy_presets.h"

namespace {

// The batch program has no progress display, status pad or status plot: a
// sparse solve reports nothing (its interrupt checks still run).
class ConsoleSolverFeedback : public SolverFeedback {
 public:
  void progress_start(PDEData&, const char*, int32_t) override {}
  void progress_update(PDEData&, int32_t) override {}
  void residual_point(PDEData&, double) override {}
  int32_t status_line(PDEData&, const char*) override { return 0; }
  void clear_status_from(PDEData&, int32_t) override {}
};

}  // namespace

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
  static ConsoleSolverFeedback console_feedback;
  set_solver_feedback(&console_feedback);
  register_engine_parts();
  register_transfer_parts();
  register_comp_mesh_parts();
  register_analysis_parts();
  register_refinement_parts();
  register_plot_mesh_parts();
}
