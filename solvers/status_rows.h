// The rows of the status panel that the steady and eigenvalue drivers
// share: the problem, its times, stage, grid, mesh counts, unknowns and
// memory. Made only where the program has a panel (not the batch one).
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/bstring.h"
#include "base/window_services.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "mesh/model/comp_mesh.h"

class StatusRows {
 public:
  // Clears the panel's report and writes the common rows.
  explicit StatusRows(PDEData& p) : ws_(window_services()), item_(p.job->item()) {
    ws_.clear_report(item_, 1, false);
    text(p.problem_name.c_str(), "");
    p.show_times(0, false);
    if (p.stages > 1) integer("Stage", p.stage);
    integer("Grid", p.grid_number);
    integer("Nodes", p.mesh_nodes());
    const int32_t cells = p.mesh_cells();
    integer(p.cell_limit > 0 && cells >= p.cell_limit ? "Cells>Limit" : "Cells", cells);
    const int32_t dof = p.mesh ? p.mesh->meshdof : 0;
    integer("DOF", dof);
    integer("Unknowns", static_cast<int64_t>(dof) * p.nvars + p.nglobals + p.nconstraints);
    integer("Mem(KiB)", p.job->memory_kib(false));
  }
  void text(const char* label, const char* value) { ws_.report_text(item_, 0, label, value, false); }
  void integer(const char* label, int64_t v) {
    char value[32];
    std::snprintf(value, sizeof value, "%lld", static_cast<long long>(v));
    text(label, value);
  }
  void real(const char* label, double v) {
    BString value;
    value.set_double(v);
    text(label, value.c_str());
  }

 private:
  WindowServices& ws_;
  JobRecord* item_;
};
