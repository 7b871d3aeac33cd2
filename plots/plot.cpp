/*
 * Manages the life of plot records: construction with their own drawing, style and view, settings
 * taken from the problem, copying for another mode, and destruction. Plotting itself is reached
 * through the plot_hooks table, which other subsystems fill at start-up; HookedPlot::do_plot and
 * the export cases of construct_kind test their entry before calling it. Ownership is the rule to
 * keep in mind: trees and the three drawing parts belong to one plot each, while problem, plotbase
 * and source are borrowed.
 */
#include "plots/plot.h"

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/owned_part.h"
#include "control/pde_data.h"
#include "drawing/drawing.h"
#include "drawing/plot_style.h"
#include "drawing/view_point.h"
#include "expr/tree.h"
#include "plots/plot_base.h"
#include "plots/plot_kinds.h"

#include <cstdio>

PlotHooks& plot_hooks() {
  // Built on the first call, so registration code may use the table regardless of the order in
  // which static objects are set up.
  static PlotHooks hooks;
  return hooks;
}

namespace {

// Plot's destructor is virtual, so deleting through the base pointer also destroys the members of
// the derived kind.
void delete_plot(Plot* plot) { delete plot; }
void delete_plot_base(PlotBase* base) { delete base; }

ViewPoint* make_view(ProblemHandle) {
  auto* view = new ViewPoint();
  view->set_default();
  return view;
}
void delete_view(ViewPoint* view) { delete view; }

// The status drawing of a problem (the side panel's mesh pane): colour, on
// a white page, as the plots draw.
FDrawing* make_status_drawing(ProblemHandle) {
  // One style serves all status drawings; being static, it stays valid however long any of them
  // lives.
  static const PlotStyle style = [] {
    PlotStyle s;
    s.init(PlotStyle::kColor, 1, 0, 0);
    return s;
  }();
  return new FDrawing(nullptr, &style, nullptr);
}
void delete_status_drawing(FDrawing* drawing) { delete drawing; }

}  // namespace

void register_plot_records() {
  // Plot and PlotBase get no make function, only a destroy function; Plot is abstract and its
  // objects come from the constructors of the kinds.
  register_owned_part<Plot>("Plot", nullptr, delete_plot);
  register_owned_part<PlotBase>("PlotBase", nullptr, delete_plot_base);
  // The problem's default view, which the SELECT view items set.
  register_owned_part<ViewPoint>("ViewPoint", make_view, delete_view);
  register_owned_part<FDrawing>("FDrawing", make_status_drawing, delete_status_drawing);
}

Plot::Plot() : threadindex(static_cast<int16_t>(current_thread_index(-1))) {
  // A failure part-way frees the parts already made (the members free
  // themselves).
  try {
    drawing = new FDrawing();
    style = new PlotStyle();
    style->init(PlotStyle::kColor, 1, 0, 0);
    view = new ViewPoint();
    view->set_default();
  } catch (...) {
    // The three pointers start as null in the class, so deleting a part not yet made does nothing.
    // This cleanup is needed because the destructor does not run for a constructor that throws.
    delete view;
    delete style;
    delete drawing;
    throw;
  }
  drawing->set_style(style);
}

Plot::~Plot() {
  // A tree member added to Plot needs a line here and a deep copy in replicate, otherwise it leaks
  // or is freed twice.
  Free_Tree(rangemin);
  Free_Tree(rangemax);
  Free_Tree(extratree);
  // The tree vectors own their trees; their destructors free only arrays.
  atpoints.release(true);
  exprlists.release(true);
  expressions.release(true);
  reportlists.release(true);
  reportforms.release(true);
  delete view;
  delete style;
  delete drawing;
}

void Plot::Plot_init(int32_t kind_code, ProblemHandle handle) {
  problem = handle;
  kind = kind_code;
  const PDEData* pde = handle ? *handle : nullptr;
  if (pde) {
    // These are copies taken once; a later change to the problem's settings does not reach a plot
    // already initialised.
    notips = pde->notips;
    painted = pde->painted;
    merge = pde->printmerge;
    // The sense is reversed: the problem stores the switch that turns the marks off, the plot the
    // one that turns them on.
    minmax = pde->nominmax ? 0 : 1;
    notags = pde->notags;
    loglimit = static_cast<int16_t>(pde->loglimit);
    contours = static_cast<int16_t>(pde->contours);
    penwidth = static_cast<uint16_t>(pde->penwidth);
  } else {
    minmax = 1;  // NOMINMAX is off by default
  }
  // Without a problem the style keeps the program's defaults (thermal
  // colours, first font, upright).
  const int thermal = pde ? pde->thermal_colors : 1;
  const int font_index = pde ? pde->font : 0;
  const int font_bits = pde ? pde->font_style : 0;
  // Replaces the provisional style settings of the constructor with the problem's colours and
  // font.
  style->init(PlotStyle::kColor, thermal, font_index, font_bits);
  style->set_text_sizes(0, 0, 0, 0);
  drawing->set_style(style);
}

namespace {

// Maps a kind code to its class. The constructors run Plot_init, so the result already holds the
// problem's settings. Code 9 has no class and ends in the default error, like any code outside 1
// to 22.
Plot* construct_kind(int32_t kind, ProblemHandle problem) {
  switch (kind) {
    case 1: return new ElevationPlot(kind, problem);
    case 2: case 3: case 4: case 5: return new MeshPlot(kind, problem);
    case 6: return new ContourPlot(kind, problem);
    case 7: return new SurfacePlot(kind, problem);
    case 8: return new VectorPlot(kind, problem);
    case 10: return new HistoryPlot(kind, problem);
    case 11: case 12: return new SummaryPlot(kind, problem);
    case 13: case 14: case 15: case 16: case 17: case 18: case 19:
      // The export classes are not known here, so they can be made only through the hook.
      if (!plot_hooks().make_export)
        UNCLE("Plot::replicate: the export kinds are not registered in this build");
      return plot_hooks().make_export(kind, problem);
    case 20: return new GLMeshPlot(kind, problem);
    case 21: return new GLContourPlot(kind, problem);
    case 22: return new GLSurfacePlot(kind, problem);
    default: UNCLE("Unknown plot kind in Plot::replicate");
  }
  return nullptr;
}

Tree* copy_or_null(const Tree* t) { return t ? copy_tree(t) : nullptr; }

}  // namespace

const Tree* Plot::report_tree(int32_t item, int32_t k) const {
  // Forms may be missing for a whole item, for a single value, or be present but null; each case
  // falls through to the script's expression. With forms for item 1 only, item 2 is answered from
  // reportlists.
  if (item >= 1 && item <= reportforms.size() && k >= 1 && k <= reportforms[item].size() &&
      reportforms[item][k] != nullptr)
    return reportforms[item][k];
  if (item >= 1 && item <= reportlists.size() && k >= 1 && k <= reportlists[item].size())
    return reportlists[item][k];
  return nullptr;
}

Plot* Plot::replicate(uint16_t new_mode) const {
  KX_TRACE("Plot::replicate");
  // Plot_init has run on the copy by now, so a member not assigned below keeps the problem's
  // setting or its class default; penwidth, for one, comes from the problem again. A new member
  // that replicas need must be added to this list.
  Plot* copy = construct_kind(kind, problem);
  try {
    copy->acumesh = acumesh;
    copy->versusarray = versusarray;
    copy->traces = traces;
    copy->minmax = minmax;
    copy->transferversion = transferversion;
    copy->dropout = dropout;
    copy->fixedrange = fixedrange;
    copy->hasformat = hasformat;
    copy->dointegrate = dointegrate;
    copy->monitor = monitor;
    copy->matrixplot = matrixplot;
    copy->merge = merge;
    copy->noheader = noheader;
    copy->norm = norm;
    copy->notags = notags;
    copy->notips = notips;
    copy->painted = painted;
    copy->paintregions = paintregions;
    copy->export_ = export_;
    copy->exportonly = exportonly;
    copy->meshview = meshview;
    copy->versus = versus;
    copy->surfaceintegral = surfaceintegral;
    copy->loglimit = loglimit;
    copy->contours = contours;
    copy->pointsx = pointsx;
    copy->pointsy = pointsy;
    copy->pointsz = pointsz;
    copy->plotindex = plotindex;
    copy->listindex = listindex;
    copy->pane = pane;
    copy->pngsize = pngsize;
    copy->svgsize = svgsize;
    copy->jpgsize = jpgsize;
    copy->emfsize = emfsize;
    copy->epssize = epssize;
    copy->pngpen = pngpen;
    copy->svgpen = svgpen;
    copy->jpgpen = jpgpen;
    copy->emfpen = emfpen;
    copy->epspen = epspen;
    copy->kind = kind;
    copy->logaxes = logaxes;
    // Only the pointer is shared, as the domain belongs to the problem's list.
    copy->plotbase = plotbase;
    copy->location = location;
    copy->formatloc = formatloc;
    copy->userfile = userfile;
    copy->format = format;
    copy->names.assign(names);
    copy->levels.assign(levels);
    *copy->view = *view;
    // Both plots free their trees on destruction, so the copy must have its own; the tree vectors
    // below use copy for the same reason, where plain vectors use assign.
    copy->rangemin = copy_or_null(rangemin);
    copy->rangemax = copy_or_null(rangemax);
    copy->reportnames.assign(reportnames);
    copy->reportforms.copy(reportforms);
    copy->reportlists.copy(reportlists);
    copy->expressions.copy(expressions);
    copy->atpoints.copy(atpoints);
    copy->exprnames.assign(exprnames);
    copy->atindex.assign(atindex);
    copy->extratree = copy_or_null(extratree);
    copy->axistitle = axistitle;
    copy->listvalues.assign(listvalues);
    // Copies into the style the new plot already owns, so its drawing goes on pointing at the
    // right object.
    copy->style->copy(*style);
  } catch (...) {
    // The copy is complete enough for its destructor at every step, which frees whatever trees it
    // has received so far.
    delete copy;
    throw;
  }
  copy->mode = new_mode;
  // Not owned and not counted: the original has to outlive any use of the copy's source. The cast
  // is needed because replicate is const.
  copy->source = const_cast<Plot*>(this);
  return copy;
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
  // One function serves all hooked kinds and receives the plot itself, whose kind tells it what to
  // draw.
  plot_hooks().do_plot(*this, count, evaluator, evaluator2);
}
