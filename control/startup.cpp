#include "control/startup.h"

#include "base/runtime_hooks.h"
#include "control/config.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "control/run_presets.h"
#include "control/task_list.h"
#include "datafiles/data_export.h"
#include "equations/equation.h"
#include "expr/tree.h"
#include "plots/plot.h"
#include "script/pde_parser_data.h"
#include "script/script_switches.h"
#include "solvers/variable_list.h"

namespace {

const BString* coordinate_name_of(PDEData* problem, int n) {
  return problem ? problem->coordinate_name(n) : nullptr;
}

int dbflag_of(PDEData* problem, const char* name) {
  return problem ? problem->getdbflag(name) : 0;
}

// The one-time parser notices are remembered in the preferences file; with
// no preferences record (a test, or a program without one) nothing can keep
// them from showing again, so each claim succeeds.
bool claim_atan2_notice() {
  Config* c = global_data().preferences;
  return c == nullptr || c->mark_atan2_notice_shown();
}
bool claim_transfer_mesh_time_notice() {
  Config* c = global_data().preferences;
  return c == nullptr || c->mark_transfer_mesh_time_notice_shown();
}

void reset_script_language(PDEData&, bool clear_debug) { reset_script_switches(clear_debug); }

}  // namespace

void register_engine_parts() {
  register_script_parts();
  register_plot_records();
  register_equation_records();
  register_variable_records();
  NoticeFlags notices;
  notices.claim_atan2_notice = claim_atan2_notice;
  notices.claim_transfer_mesh_time_notice = claim_transfer_mesh_time_notice;
  set_notice_flags(notices);
  register_preset_hook(reset_script_language);
  register_data_export_records();
  set_coord_name_hook(coordinate_name_of);
  set_dbflag_hook(dbflag_of);
  // The clock needs no registration: GlobalData::clock_ms forwards to the
  // base runtime's clock, so a hook back to it would call itself.
  task_list();
}

void empty_hook() {}
