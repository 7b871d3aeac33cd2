#include "solvers/solver_drivers.h"

#include "containers/ivector.h"
#include "control/pde_data.h"
#include "control/run_drivers.h"
#include "solvers/strategy_presets.h"

namespace {
// Each driver starts by taking the script's solver selections (method,
// preconditioner, DIRECT and its limits) into the strategy it solves with:
// the run stage has applied the SELECT lists of this solve just before.
int32_t ss_shell(PDEData& p, const NVector& sets, bool show_plots) {
  load_strategy_selectors(p);
  return p.ss_shell(sets, show_plots);
}
int32_t real_eigen(PDEData& p) {
  load_strategy_selectors(p);
  return p.real_eigen();
}
int32_t complex_eigen(PDEData& p) {
  load_strategy_selectors(p);
  return p.complex_eigen();
}
void ss_status(PDEData& p) {
  p.ss_status();
}
void eig_status(PDEData& p) {
  p.eig_status();
}
int32_t evolve(PDEData& p) {
  load_strategy_selectors(p);
  return p.evolve();
}
void tr_status(PDEData& p) {
  p.tr_status();
}
}  // namespace

void install_solver_drivers() {
  RunDrivers d = run_drivers();
  d.ss_shell = ss_shell;
  d.real_eigen = real_eigen;
  d.complex_eigen = complex_eigen;
  d.ss_status = ss_status;
  d.eig_status = eig_status;
  d.evolve = evolve;
  d.tr_status = tr_status;
  install_run_drivers(d);
}
