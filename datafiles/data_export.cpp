/*
 * Constructs and destroys export requests and sends a draw to the function registered for its
 * kind. Set-up, writers and the netCDF close are reached through one process-wide hook table,
 * which start-up code must fill before the first draw. A draw runs set-up, then the writer, then
 * the interrupt test; the netCDF object stays with the export between draws until the closing pass
 * over the problem's export list.
 */
#include "datafiles/data_export.h"

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/owned_part.h"
#include "control/pde_data.h"

#include <cstdio>

DataExportHooks& data_export_hooks() {
  // Built at the first call, so registration code can use it whatever the start-up order.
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

namespace {

[[noreturn]] void not_available(int32_t kind) {
  char text[96];
  std::snprintf(text, sizeof text, "Export kind %d: exporting is not available in this build",
                static_cast<int>(kind));
  UNCLE(text);
}

Plot* make_export(int32_t kind, ProblemHandle problem) { return new DataExport(kind, problem); }

}  // namespace

void register_data_export_records() { plot_hooks().make_export = make_export; }

void DataExport::do_plot(bool count, Evaluator* evaluator, Evaluator* evaluator2) {
  KX_TRACE("DataExport::do_plot");
  const DataExportHooks& hooks = data_export_hooks();
  if (kind >= 13 && kind <= 19) {
    DataExportHooks::Writer writer = hooks.writers[kind];
    // Kind 19 skips the plot set-up, so a missing plot_setup hook does not stop it.
    if (!writer || (kind != 19 && !hooks.plot_setup)) not_available(kind);
    if (kind == 19) {
      ++framecount;
    } else {
      hooks.plot_setup(*this, count, evaluator, evaluator2);
    }
    writer(*this, evaluator);
  }
  PDEData* pde = problem ? *problem : nullptr;
  if (pde) pde->test_interrupt(threadindex);
}

void DataExport::close_cdf_exports(PDEData& pde) {
  KX_TRACE("DataExport::close_cdf_exports");
  for (int32_t i = 1; i <= pde.export_list.size(); ++i) {
    Plot* p = pde.plots.plot(pde.export_list[i]);
    if (!p || p->kind != 13 || p->source) continue;
    auto* e = static_cast<DataExport*>(p);
    if (!e->cdf) continue;
    if (!data_export_hooks().close_cdf) not_available(13);
    // A failed close is reported and the loop goes on to the remaining exports.
    if (!data_export_hooks().close_cdf(*e->cdf))
      pde.report_unwritable(e->exportname.c_str(), "the file could not be completed");
  }
}
