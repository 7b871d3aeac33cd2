// Control: plot set-up after a parse (pane and file numbering, the status
// drawings, the graphics-file header), the group header of the graphics
// file, and the eigenvalue list.
#include <cstdint>
#include <cstdio>

#include "base/bfile.h"
#include "base/rt_exception.h"
#include "base/signal_guard.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/global_data.h"
#include "control/owned_part.h"
#include "control/pde_data.h"
#include "control/task_list.h"
#include "plots/plot.h"

namespace {

// Export requests (TABLE, CDF, TECPLOT, VTK, TRANSFER ...) write files and
// take neither a pane nor a place in the graphics file.
bool is_export(const Plot* plot) {
  return plot->kind >= 13 && plot->kind <= 18;
}

// Stage counts and numbers go into 16-bit fields. An optimising run counts
// 268435455 stages (its passes repeat until the optimiser stops), which a
// 16-bit field cannot hold: such values are written as the largest one,
// never wrapped, so a file of many stages never reads as unstaged.
uint16_t stage_field(int32_t value) {
  if (value < 0) return 0;
  return value > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(value);
}

const char* plot_title(const Plot* plot) {
  return plot->names.length() >= 1 ? plot->names[1].c_str() : "";
}

}  // namespace

void PDEData::eig_caption(int32_t mode, int32_t pane, const char* title) {
  KX_TRACE_THREAD("Control::eig_caption", thread_slot);
  if (mode < 1) {
    window_services().set_pane_caption(*this, pane, title);
    return;
  }
  char text[300];
  std::snprintf(text, sizeof text, "%s #%d", title ? title : "", mode);
  window_services().set_pane_caption(*this, pane, text);
}

void PDEData::initialize_plots() {
  KX_TRACE_THREAD("Control::initialize_plots", thread_slot);
  signal_guard("Control::initialize_plots", [&] { set_up_plots(); });
}

void PDEData::set_up_plots() {
  WindowServices& ws = window_services();
  TaskList& tasks = task_list();
  const int slot = current_thread_index(-1);
  auto sync = [&] { tasks.sync("Control::initialize_plots", slot); };
  const bool eigen = modes > 0;

  // 1. Pane lists and count.
  monitor_panes.resize(0, 0);
  plot_panes.resize(0, 0);
  int32_t shown_plots = 0;
  for (int32_t i = 1; i <= plot_numbers.size(); ++i) {
    const Plot* plot = plots.plot(plot_numbers[i]);
    if (plot && !is_export(plot)) ++shown_plots;
  }
  pane_count = monitor_list.size() + shown_plots;

  // 2. The plot panel, once per run.
  if (stage <= 1) {
    ws.progress_start(job_item(), "Create Plot Panel", 100);
    ws.create_plot_panel(*this, pane_count + (eigen ? 1 : 0), global_data().major_version);
    sync();
  }

  // 3. The eigenvalue list takes pane 1.
  int32_t base = 0;
  if (eigen) {
    monitor_panes.push(1);
    plot_panes.push(1);
    ws.set_pane_plot(*this, 1, eigenvalue_plot);
    base = 1;
    if (hardmonitor) {
      ws.askok(job_item(), nullptr, "HARDMONITOR is not supported in Eigenvalue problems.", 1);
      hardmonitor = 0;
    }
  }
  sync();

  // 4. Monitors: a file number only with HARDMONITOR.
  int32_t pane = base;
  int32_t file = base;
  for (int32_t i = 1; i <= monitor_list.size(); ++i) {
    Plot* monitor = plots.plot(monitor_list[i]);
    if (!monitor) continue;
    ++pane;
    if (hardmonitor) monitor->plotnumber = ++file;
    monitor->pane = static_cast<uint16_t>(pane);
    if (eigen)
      eig_caption(monitor->mode, pane, plot_title(monitor));
    else
      ws.set_pane_caption(*this, pane, plot_title(monitor));
    ws.set_pane_plot(*this, pane, monitor);
    monitor_panes.push(static_cast<uint16_t>(pane));
  }
  sync();

  // 5. Plots.
  for (int32_t i = 1; i <= plot_numbers.size(); ++i) {
    Plot* plot = plots.plot(plot_numbers[i]);
    if (!plot || is_export(plot)) continue;
    ++pane;
    plot->plotnumber = ++file;
    plot->pane = static_cast<uint16_t>(pane);
    if (eigen)
      eig_caption(plot->mode, pane, plot_title(plot));
    else
      ws.set_pane_caption(*this, pane, plot_title(plot));
    ws.set_pane_plot(*this, pane, plot);
    plot_panes.push(static_cast<uint16_t>(pane));
  }
  sync();

  // 6. The status drawing of the problem (made by the drawing subsystem;
  // null while none is registered), then the side panel's two status
  // windows, the first of which shows it. The batch program shows no
  // status view: its problems have no status drawing.
  if (!status_drawing && !ws.is_batch()) status_drawing = create_owned_part<FDrawing>(handle);
  ws.create_status_drawings(*this);

  // 7. The graphics-file header, once per run.
  BFile* stream = static_cast<BFile*>(graphics_file);
  if (stage <= 1 && stream) write_graphics_header(*stream, file);

  // 8. The status column.
  ws.resize_side_panel(*this, status_window, job_workers());
  sync();
}

void PDEData::write_graphics_header(BFile& out, int32_t plot_count) const {
  out.write_bstring(global_data().short_title);
  out.write_bstring(run_header);
  out.write_ushort(static_cast<uint16_t>(plot_count));
  out.write_ushort(static_cast<uint16_t>(modes));
  out.write_ushort(time_dependent ? 1 : 0);
  out.write_ushort(stage_field(stages));
  out.write_ushort(0);
}

void PDEData::put_group(int32_t n) {
  KX_TRACE_THREAD("PDEData::put_group", thread_slot);
  BFile* stream = static_cast<BFile*>(graphics_file);
  if (!stream) UNCLE("PDEData::put_group: the job has no graphics file");
  stream->write_int(mesh_nodes());
  stream->write_int(mesh_cells());
  stream->write_double(rms_error);
  stream->write_double(time_dependent ? time : 0.0);
  stream->write_int(cycle);
  stream->write_int(static_cast<int32_t>(job_elapsed_ms()));
  stream->write_ushort(stages >= 1 ? stage_field(stage) : 0);
  stream->write_ushort(static_cast<uint16_t>(grid_number));
  stream->write_ushort(static_cast<uint16_t>(n));
  stream->write_ushort(0);
}

void PDEData::eig_write(int32_t for_stage, const BString& output_folder) {
  KX_TRACE_THREAD("Control::eig_write", thread_slot);
  BString path;
  path.join(script_folder.c_str(), output_folder.c_str(), problem_name.c_str());
  if (for_stage < 1) {
    path.append_cstr("_eigen.txt");
  } else {
    char tail[32];
    std::snprintf(tail, sizeof tail, "_eigen_%d.txt", for_stage);
    path.append_cstr(tail);
  }
  FILE* file = std::fopen(path.c_str(), "w");
  if (!file) Exec_Error("Can't open Eigenvalue File");
  std::fprintf(file, "%s\n", run_header.c_str());
  std::fputs("\nEIGENVALUES\n", file);
  BString re, im;
  for (int32_t i = 1; i <= modes; ++i) {
    const double r = i <= eigenvalues_real.size() ? eigenvalues_real[i] : 0.0;
    re.format_double(r, digits, true, true);
    if (complex_eigenvalues) {
      const double m = i <= eigenvalues_imag.size() ? eigenvalues_imag[i] : 0.0;
      im.format_double(m, digits, true, true);
      std::fprintf(file, "%4d: (%s,%s)\n", i, re.c_str(), im.c_str());
    } else {
      std::fprintf(file, "%4d: %s\n", i, re.c_str());
    }
  }
  // Values a failed solve left are no result: the list says so after its
  // lines, where readers of the list do not look for modes.
  if (run_solve_faults() > 0) std::fputs("\nRESULT NOT CONVERGED (see the run log)\n", file);
  std::fclose(file);
}
