// The mesh dump of the grid stage: the initial mesh as a transfer file.
#include <cstdio>
#include <memory>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "datafiles/data_export.h"

void PDEData::mesh_dump() {
  KX_TRACE_THREAD("Control::mesh_dump", thread_slot);
  const DataExportHooks& hooks = data_export_hooks();
  if (!hooks.transfer_export)
    UNCLE("Control::mesh_dump: the transfer writer is not registered in this build");
  auto dump = std::make_unique<DataExport>(19, handle);
  dump->userfile.join(problem_name.c_str(), global_data().initial_mesh_suffix.c_str());
  // A file that could not be made or was cut short has been reported by
  // the writer; the log only names a whole one.
  if (!hooks.transfer_export(*dump, evaluator)) return;
  char text[1200];
  std::snprintf(text, sizeof text, "Mesh dump written to %s\n", dump->exportname.c_str());
  log_line(text);
}
