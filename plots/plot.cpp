#include "plots/plot.h"

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/owned_part.h"
#include "control/pde_data.h"
#include "expr/tree.h"
#include "plots/plot_base.h"
#include "plots/plot_kinds.h"

#include <cstdio>

PlotHooks& plot_hooks() {
  static PlotHooks hooks;
  return hooks;
}

namespace {

void delete_plot(Plot* plot) { delete plot; }
void delete_plot_base(PlotBase* base) { delete base; }

}  // namespace

void register_plot_records() {
  register_owned_part<Plot>("Plot", nullptr, delete_plot);
  register_owned_part<PlotBase>("PlotBase", nullptr, delete_plot_base);
}

Plot::Plot() : threadindex(static_cast<int16_t>(current_thread_index(-1))) {
  // The owned parts come from another subsystem; a failure part-way frees
  // the ones already made (the members free themselves).
  try {
    drawing = create_owned_part<FDrawing>(nullptr);
    style = create_owned_part<PlotStyle>(nullptr);
    view = create_owned_part<ViewPoint>(nullptr);
  } catch (...) {
    destroy_owned_part(view);
    destroy_owned_part(style);
    destroy_owned_part(drawing);
    throw;
  }
}

Plot::~Plot() {
  Free_Tree(rangemin);
  Free_Tree(rangemax);
  Free_Tree(extratree);
  // The tree vectors own their trees; their destructors free only arrays.
  atpoints.release(true);
  exprlists.release(true);
  expressions.release(true);
  reportlists.release(true);
  reportforms.release(true);
  destroy_owned_part(view);
  destroy_owned_part(style);
  destroy_owned_part(drawing);
}

void Plot::Plot_init(int32_t kind_code, ProblemHandle handle) {
  problem = handle;
  kind = kind_code;
  const PDEData* pde = handle ? *handle : nullptr;
  if (pde) {
    notips = pde->notips;
    painted = pde->painted;
    merge = pde->printmerge;
    minmax = pde->nominmax ? 0 : 1;
    notags = pde->notags;
    loglimit = static_cast<int16_t>(pde->loglimit);
    contours = static_cast<int16_t>(pde->contours);
    penwidth = static_cast<uint16_t>(pde->penwidth);
  } else {
    minmax = 1;  // NOMINMAX is off by default
  }
  if (plot_hooks().init_style) plot_hooks().init_style(*this);
}

void HookedPlot::do_plot(bool count, Evaluator* evaluator, Evaluator* evaluator2) {
  // Plotting belongs to the plots subsystem proper; a build without it must
  // say so rather than leave the request silently undone.
  if (!plot_hooks().do_plot) {
    char text[96];
    std::snprintf(text, sizeof text, "Plot kind %d: plotting is not available in this build",
                  static_cast<int>(kind));
    UNCLE(text);
  }
  plot_hooks().do_plot(*this, count, evaluator, evaluator2);
}
