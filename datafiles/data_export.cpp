#include "datafiles/data_export.h"

#include "base/rt_exception.h"
#include "control/owned_part.h"
#include "control/pde_data.h"

#include <cstdio>

DataExportHooks& data_export_hooks() {
  static DataExportHooks hooks;
  return hooks;
}

DataExport::DataExport(int32_t kind_code, ProblemHandle handle) {
  Plot_init(kind_code, handle);
  transferversion = kTransferVersion;
  const PDEData* pde = handle ? *handle : nullptr;
  if (pde) cutoff = pde->spcutoff;
  if (data_export_hooks().debug_flag) debug = data_export_hooks().debug_flag(handle) != 0;
}

DataExport::~DataExport() {
  destroy_owned_part(cdf);
  if (stream) std::fclose(stream);
}

void DataExport::do_plot(bool count, Evaluator* evaluator, Evaluator* evaluator2) {
  if (!data_export_hooks().do_plot) {
    char text[96];
    std::snprintf(text, sizeof text, "Export kind %d: exporting is not available in this build",
                  static_cast<int>(kind));
    UNCLE(text);
  }
  data_export_hooks().do_plot(*this, count, evaluator, evaluator2);
}
