// Problems read by the real parser and set up for assembly as a run does:
// the grid stage meshes the script's domain (through the mesh model's
// generators), the equation analysis builds the weak forms, the run stage
// fixes orders and quadrature rules, and the driver's set-up tabulates the
// conditions and maps the unknowns. A worker pool of the test's size can
// stand in for the job's: its workers get workspaces bound to the problem.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/service_thread_vector.h"
#include "base/thread_context.h"
#include "base/window_services.h"
#include "control/grid_stage.h"
#include "control/pde_data.h"
#include "control/startup.h"
#include "datafiles/transfer.h"
#include "equations/domain_evaluation.h"
#include "equations/element.h"
#include "equations/equation.h"
#include "equations/evaluator.h"
#include "equations/fit_ops.h"
#include "equations/formulas.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/comp_mesh_parts.h"
#include "script/tests/script_domain_actions.h"
#include "solvers/basis.h"
#include "solvers/fsparse_matrix.h"
#include "solvers/master_matrix.h"
#include "solvers/residual.h"
#include "solvers/solution_set.h"

// The batch program's services as far as a run without a job reaches
// them: no windows, pauses and progress recorded.
class BatchLikeServices : public PauseRecorder {
 public:
  bool is_batch() const override { return true; }
  void console_interrupt_poll(PDEData*) override {}
  void console_tick(PDEData&) override {}
  void node_status_reset(JobRecord*, int) override {}
  void node_status_push(JobRecord*, int, double) override {}
  void node_status_sync(JobRecord*) override {}
};

class ResidualFixture : public ScriptDomainTest {
 protected:
  static void SetUpTestSuite() {
    ScriptDomainTest::SetUpTestSuite();
    register_engine_parts();
    register_domain_evaluation_setup();
    register_fit_operations();
    register_solution_set_parts();
    register_master_matrix_parts();
    register_comp_mesh_parts();
    register_transfer_parts();
    install_grid_stages();
    build_basis_tables();
    build_quadrature_tables();
  }
  void SetUp() override {
    ScriptDomainTest::SetUp();
    set_window_services(&services_);
    null_file_ = std::fopen("/dev/null", "w");
  }
  void TearDown() override {
    use_workers(0);
    set_window_services(nullptr);
    services_.messages.clear();
    services_.phases.clear();
    ScriptDomainTest::TearDown();
    if (null_file_) std::fclose(null_file_);
    null_file_ = nullptr;
  }

  // Parses the script and takes the problem to the point where a driver
  // builds its first residual: mesh, analysis, orders and rules, active
  // variables of the first equation set, tables and master map.
  void prepare(const std::string& script) {
    parse_ok(script);
    PDEData& p = pd();
    ASSERT_NE(p.mesh, nullptr);
    p.do_gridgen();
    p.formulas->analyze_eq();
    CompMesh& m = *p.mesh;
    p.check_select_override();
    const int32_t before = p.current_order;
    p.current_order = p.order_selection();
    if (p.current_order != before) m.set_basis(p.dimensions, p.current_order, p.geometric_order);
    p.set_quadratures();
    p.solutions[0]->resize_vectors(m.meshdof, m.cofmax);
    for (int32_t v = 1; v <= p.nvars; ++v) p.solutions[0]->values[v].fill(0);
    NVector vars, eqs;
    bool nonlinear = false;
    ASSERT_TRUE(p.equation_groups->group(1)->get_sets(vars, eqs, nonlinear));
    p.active_vars.resize(0, vars.size());
    p.active_var_indices.resize(0, vars.size());
    for (int32_t i = 1; i <= vars.size(); ++i) {
      p.active_vars.push(vars[i]);
      p.active_var_indices.push(eqs[i]);
    }
    p.nactive = vars.size();
    p.fullResidual = 1;
    p.timeResidual = 0;
    p.bcs_tabulated = 0;
    p.maps_built = 0;
    p.master->set_strategy(p.strategies[0]);
    p.map_active_coefficients();
    p.map_master();
    p.master->pool = &pool_;
  }

  // The residual with n workers (0: on the test's thread).
  void residual(int workers) {
    use_workers(workers);
    pd().build_residual(pd().solutions[0], false, false, 0);
  }

  // Runs the job on every worker of the pool with the worker's slot.
  void on_workers(void (*job)(void*, int, int, int, int), void* data) {
    if (pool_ != nullptr) pool_->parallel_service(job, data, pool_->count(), "ResidualFixture");
  }

  // A pool of n workers whose workspaces are bound to the problem (n = 0:
  // none).
  void use_workers(int n) {
    if (pool_ != nullptr) {
      on_workers(
          [](void*, int, int, int, int slot) {
            ThreadContext* c = current_thread_context(slot);
            delete c->eval_workspace;
            c->eval_workspace = nullptr;
          },
          nullptr);
      delete pool_;
      pool_ = nullptr;
    }
    if (n <= 0) return;
    pool_ = new ServiceThreadVector(n, null_file_, null_file_);
    on_workers([](void* data, int, int, int,
                  int slot) { thread_workspace(slot).bind(static_cast<PDEData* const*>(data)); },
               const_cast<PDEData**>(problem_->handle));
  }

  // The field variable's coefficients of f's interpolant: per cell the
  // combination of the (hierarchical) basis functions that matches f at
  // their nodal points. A function of the element space is reproduced.
  void interpolate(int32_t v, const std::function<double(double, double)>& f) {
    interpolate_into(pd().solutions[0]->values[v], f);
  }
  void interpolate_into(DVector& u, const std::function<double(double, double)>& f) {
    interpolate_by_region(u, [&f](double x, double y, int32_t) { return f(x, y); });
  }
  // The same with a function of the cell's region too: the two sides of a
  // contact boundary hold their own coefficients.
  void interpolate_by_region(DVector& u, const std::function<double(double, double, int32_t)>& f) {
    CompMesh& m = *pd().mesh;
    Element el;
    el.bind_mesh(&m);
    DVector row;
    for (int32_t c = 1; c <= m.ncells; ++c) {
      if (!m.cell_live(c)) continue;
      m.load_element(&el, c);
      const int n = el.NCOF;
      std::vector<std::vector<double>> a(n, std::vector<double>(n + 1));
      for (int i = 1; i <= n; ++i) {
        el.locator.set_local(m.coef_descriptor(i, c).L);
        el.locator.basis_values(row, m.basis);
        for (int j = 1; j <= n; ++j) a[i - 1][j - 1] = row[j];
        a[i - 1][n] = f(el.locator.x, el.locator.y, m.cellreg[c]);
      }
      for (int k = 0; k < n; ++k) {  // elimination with partial pivoting
        int p = k;
        for (int i = k + 1; i < n; ++i)
          if (std::fabs(a[i][k]) > std::fabs(a[p][k])) p = i;
        std::swap(a[k], a[p]);
        for (int i = 0; i < n; ++i) {
          if (i == k || a[i][k] == 0) continue;
          const double q = a[i][k] / a[k][k];
          for (int j = k; j <= n; ++j) a[i][j] -= q * a[k][j];
        }
      }
      for (int i = 1; i <= n; ++i) u[el.ecofix[i]] = a[i - 1][n] / a[i - 1][i - 1];
    }
  }

  double rhs_max() const {
    const DVector& r = problem_->master->rhs;
    double worst = 0;
    for (int32_t i = 1; i <= r.size(); ++i) worst = std::fmax(worst, std::fabs(r[i]));
    return worst;
  }

  BatchLikeServices services_;
  ServiceThreadVector* pool_ = nullptr;
  FILE* null_file_ = nullptr;
};
