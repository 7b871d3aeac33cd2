// Plot actions: the PLOTS, MONITORS and HISTORIES sections, the plot and
// export commands, their qualifiers, report lines and plot times.
#include <cmath>
#include <cstdio>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "datafiles/data_export.h"
#include "drawing/plot_style.h"
#include "drawing/view_point.h"
#include "expr/modifier.h"
#include "expr/tree.h"
#include "geometry/domain.h"
#include "geometry/loop.h"
#include "plots/plot.h"
#include "plots/plot_base.h"
#include "plots/plot_kinds.h"
#include "plots/plot_list.h"
#include "script/pde_actions.h"
#include "script/pde_parser_data.h"
#include "script/pde_parser_value.h"

namespace {

// The value's tree, taken from the value stack (so an error later frees it
// once, with its new owner).
Tree* take(PDEParserValue& v) {
  Tree* t = v.tree;
  v.tree = nullptr;
  return t;
}

BString text_of(PDEParserValue& v) {
  BString out;
  v.get_location(out);
  return out;
}

// The text from a to b.
BString text_between(PDEParserValue& a, const PDEParserValue& b) {
  // A scratch value carries the joined range, so neither argument's own location is widened. For
  // the items of (u, v) the result runs from u through v, comma included.
  PDEParserValue span;
  span.where = a.where;
  span.where.extend_to(b.where);
  BString out;
  span.get_location(out);
  return out;
}

void push_label(Plot* p, const BString& text) { p->names.push(text); }

// The regions' boxes from the boundaries read so far, for ON REGION to copy
// into its zoom box.
void bound_regions(PDEParserData& d) {
  if (Domain* g = d.problem()->domain) g->bound_regions();
}

}  // namespace

// ---- sections ----

void PDEParser::plots(PDEParserValue*) {
  KX_TRACE_THREAD("PDEParserActions::plots", data->thread);
  data->plot_list_kind = 2;
  // Plot expressions are classified and folded in cur_region, so a region left from an earlier
  // section must not stay selected here.
  data->cur_region = 0;
  if (data->analyzer) data->analyzer->mode = 0;
  bound_regions(*data);
  // Plots are entered in the plot time in force; clearing it keeps one left by an earlier section
  // from collecting the plots of this one.
  data->cur_plottime = nullptr;
  data->section = 14;
  // PLOTS resets this value while monitors leaves it alone; the two otherwise differ in the list
  // kind, 2 here and 1 there.
  data->problem()->latest_plot_time = 0;
}

void PDEParser::monitors(PDEParserValue*) {
  KX_TRACE_THREAD("PDEParserActions::monitors", data->thread);
  data->plot_list_kind = 1;
  data->cur_region = 0;
  if (data->analyzer) data->analyzer->mode = 0;
  bound_regions(*data);
  data->cur_plottime = nullptr;
  data->section = 14;
}

void PDEParser::histories(PDEParserValue*) {
  KX_TRACE_THREAD("PDEParserActions::histories", data->thread);
  data->plot_list_kind = 2;
  PDEData* pd = data->problem();
  // Without a plot time on record, one is made that holds just the problem's end time;
  // new_plottime must run first because it sets cur_plottime. When there already is one, nothing
  // is added and cur_plottime stays as it was.
  if (pd->plot_times.count == 0) {
    data->new_plottime();
    data->cur_plottime->times.push(pd->endtime);
  }
}

// ---- end of a command ----

namespace {

// Gives a problem with modes one plot per mode: the plot itself becomes mode 1 and copies take 2
// up to modes, so modes = 3 lists two copies. Kind 11, the summary, stays single.
void replicate_modes(PDEParserData& d, Plot* plot) {
  PDEData* pd = d.problem();
  if (pd->modes <= 0 || plot->kind == 11) return;
  plot->mode = 1;
  for (int m = 2; m <= pd->modes; ++m) {
    Plot* copy = plot->replicate(static_cast<uint16_t>(m));
    // list_plot is chosen by the static type of its argument, and copy is a plain Plot pointer.
    // Without the cast a copied export, kinds 13 to 19, would be entered as an ordinary plot
    // instead of in the export list.
    if (plot->kind >= 13 && plot->kind <= 19)
      d.list_plot(static_cast<DataExport*>(copy), copy->location);
    else
      d.list_plot(copy, copy->location);
  }
}

}  // namespace

// Closes a plot command. The order matters: queued arguments are expanded into the plot, then its
// domain is assigned, then the checks read that domain, and the mode copies come last so that they
// are taken from a complete and accepted plot.
void PDEParser::plot_done(PDEParserValue*) {
  KX_TRACE_THREAD("PDEParserActions::plot_done", data->thread);
  Plot* plot = data->cur_plot;
  if (!plot) return;
  PDEData* pd = data->problem();
  for (int32_t i = 1; i <= data->plot_args.size(); ++i) {
    Tree* t = data->plot_args[i];
    // list_plot_arg owns the tree from the call on. Clearing the slot first keeps a parse error
    // raised inside it from leaving one tree with two owners.
    data->plot_args[i] = nullptr;
    data->list_plot_arg(t, data->plot_labels[i]);
  }
  data->plot_args.resize(0, data->plot_args.size());
  if (plot->plotbase) {
    // The assigned domain replaces the plot's own pointer and cur_plotbase follows, so both name
    // the same object in the checks below.
    plot->plotbase = PlotBase::assign_plotbase(pd->plot_bases);
    data->cur_plotbase = plot->plotbase;
  }
  if (!Plot::is_data_export(plot->kind) && plot->plotbase) {
    PlotBase* b = plot->plotbase;
    // The path may come from an ON boundary (onloop), from FROM and TO (fromto) or from a VS
    // clause with an array (arraygrid); one of them is enough. One-dimensional problems need none.
    if (plot->kind == 1 && pd->dimensions > 1 && b->onloop == 0 && !b->fromto && !b->arraygrid)
      Parse_Error(plot->location, "ELEVATION has no path definition", nullptr, nullptr);
    // Field lines start along an ON boundary (and at AT points, which a
    // plot command cannot give): a FIELDMAP without them is an empty page.
    if (plot->fieldlines2 && plot->atpoints.size() == 0 && b->onloop == 0)
      Parse_Error(plot->location, "FIELDMAP has no start points: draw it ON a boundary", nullptr,
                  nullptr);
    // In three dimensions a plot needs a surface or a cutting plane, unless it draws an array or
    // matrix or its kind is exempt: elevation 1, 3-D grid 5, summaries 11 and 12, GL grid 20, GL
    // contour 21. A CONTOUR, kind 6, with neither is refused.
    const int k = plot->kind;
    if (pd->dimensions == 3 && !plot->versusarray && !plot->matrixplot && b->onsurface == 0 &&
        !b->oncutplane && k != 1 && k != 5 && k != 11 && k != 12 && k != 20 && k != 21)
      Parse_Error(plot->location, "2D Localization Required", nullptr, nullptr);
  }
  replicate_modes(*data, plot);
}

// ---- plot commands ----

namespace {

// Nothing owns the new plot until list_plot takes it, so callers list it at once, before any other
// step that could raise a parse error. cur_plot is set here because the qualifier actions reach
// the plot through it.
template <class T>
T* make_plot(PDEParserData& d, int32_t kind) {
  auto* p = new T(kind, d.problem_slot);
  d.cur_plot = p;
  return p;
}

}  // namespace

void PDEParser::contour(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::contour", data->thread);
  // The plot is located at its argument, not at the keyword. Listing comes first, so the problem
  // already owns the plot when start_2d_plot fills it through cur_plot.
  data->list_plot(make_plot<ContourPlot>(*data, 6), args[2].where);
  data->start_2d_plot(args[0], args[2]);
}

void PDEParser::contour_fieldmap(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::contour_fieldmap", data->thread);
  data->list_plot(make_plot<ContourPlot>(*data, 6), args[3].where);
  data->start_2d_plot(args[0], args[3]);
  // The plot is still kind 6. Unlike fieldlines2, this flag does not make plot_done ask for start
  // points.
  data->cur_plot->fieldlines1 = 1;
}

void PDEParser::fieldmap(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::fieldmap", data->thread);
  data->list_plot(make_plot<ContourPlot>(*data, 6), args[2].where);
  data->start_2d_plot(args[0], args[2]);
  // plot_done tests this flag and refuses the plot when there is no place for its lines to start.
  data->cur_plot->fieldlines2 = 1;
}

void PDEParser::contour2(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::contour2", data->thread);
  data->list_plot(make_plot<ContourPlot>(*data, 6), args[2].where);
  TextLoc where = args[2].where;
  where.extend_to(args[4].where);
  // The label is the script text of both components, so CONTOUR(u, v) is labelled "u, v".
  data->arg_text = text_between(args[2], args[4]);
  // Both trees leave the value stack before the call, because plot2d_spec owns them from then on.
  Tree* t1 = take(args[2]);
  Tree* t2 = take(args[4]);
  data->plot2d_spec(t1, t2, data->arg_text, where);
}

void PDEParser::surface_plot(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::surface_plot", data->thread);
  data->list_plot(make_plot<SurfacePlot>(*data, 7), args[2].where);
  data->start_2d_plot(args[0], args[2]);
}

void PDEParser::glsurface(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::glsurface", data->thread);
  Plot* p = make_plot<GLSurfacePlot>(*data, 22);
  data->list_plot(p, args[0].where);
  // new_plotbase also makes the domain cur_plotbase, through which later qualifiers change it; the
  // plot has to hold the same pointer.
  p->plotbase = data->new_plotbase(0, args[0].where, 0);
  data->arg_text = text_of(args[2]);
  // The expression's text serves twice, as the title and as the label of the expression.
  data->start_plotlist(take(args[2]), data->arg_text, data->arg_text);
}

void PDEParser::glcontour(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::glcontour", data->thread);
  // Tested before the plot exists, so a refused expression leaves nothing listed, and its tree is
  // still on the value stack to be freed from there.
  if (data->plot_value_class(args[2].tree) != ValClass::Scalar)
    Parse_Error_at_tree(args[2].tree, "Illegal Expression for GLContour", nullptr, nullptr);
  Plot* p = make_plot<GLContourPlot>(*data, 21);
  data->list_plot(p, args[0].where);
  p->plotbase = data->new_plotbase(0, args[0].where, 0);
  data->arg_text = text_of(args[2]);
  data->start_plotlist(take(args[2]), data->arg_text, data->arg_text);
}

namespace {

void grid_settings(PDEParserData& d, Plot* p) {
  PDEData* pd = d.problem();
  // Works on cur_plotbase, so callers must run new_plotbase first. Painting by region is marked on
  // both the domain and the plot, plain painting on the plot alone.
  d.cur_plotbase->gridform = 1;
  if (pd->paintgrid) p->painted = 1;
  if (pd->paintregions) {
    d.cur_plotbase->byregion = 1;
    p->paintregions = 1;
  }
}

}  // namespace

void PDEParser::grid1(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::grid1", data->thread);
  Plot* p = make_plot<MeshPlot>(*data, 2);
  data->list_plot(p, args[0].where);
  p->plotbase = data->new_plotbase(data->problem()->ngrid, args[0].where, 0);
  data->arg_text = text_of(args[2]);
  // Pushed directly instead of through start_plotlist, so that title and label can be the fixed
  // text below; the argument's own text becomes the axis label.
  p->expressions.push(take(args[2]));
  p->names.push_cstr("Mesh Node Count");
  p->exprnames.push_cstr("Mesh Node Count");
  data->cur_plotbase->axistag = 8;
  data->cur_plotbase->axlabel = data->arg_text;
  data->cur_plotbase->gridform = 1;
  p->style->set_curve_kind(5);
}

void PDEParser::grid2(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::grid2", data->thread);
  Plot* p = make_plot<MeshPlot>(*data, 3);
  data->list_plot(p, args[0].where);
  p->plotbase = data->new_plotbase(data->problem()->ngrid, args[0].where, 0);
  data->arg_text = text_between(args[2], args[4]);
  // start_plotlist leaves exactly one expression in the plot, so it must run before the second is
  // pushed; in the other order the second would be lost.
  data->start_plotlist(take(args[2]), data->arg_text, data->arg_text);
  p->expressions.push(take(args[4]));
  grid_settings(*data, p);
}

void PDEParser::grid3(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::grid3", data->thread);
  // Kind 4 in two dimensions, otherwise 5, the kind that plot_done exempts from needing a surface
  // or cutting plane.
  Plot* p = make_plot<MeshPlot>(*data, data->problem()->dimensions == 2 ? 4 : 5);
  data->list_plot(p, args[0].where);
  p->plotbase = data->new_plotbase(0, args[0].where, 0);
  data->arg_text = text_between(args[2], args[6]);
  data->start_plotlist(take(args[2]), data->arg_text, data->arg_text);
  p->expressions.push(take(args[4]));
  p->expressions.push(take(args[6]));
  grid_settings(*data, p);
}

void PDEParser::glgrid(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::glgrid", data->thread);
  Plot* p = make_plot<GLMeshPlot>(*data, 20);
  data->list_plot(p, args[0].where);
  p->plotbase = data->new_plotbase(0, args[0].where, 0);
  // This may run before the expressions are set, as it touches flags only, but not before
  // new_plotbase.
  grid_settings(*data, p);
  data->arg_text = text_between(args[2], args[6]);
  data->start_plotlist(take(args[2]), data->arg_text, data->arg_text);
  p->expressions.push(take(args[4]));
  p->expressions.push(take(args[6]));
}

void PDEParser::vector_plot2(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::vector2", data->thread);
  Plot* p = make_plot<VectorPlot>(*data, 8);
  data->list_plot(p, args[0].where);
  // The final 1 marks the domain as splittable, as in elevation; the grid, GL, summary and export
  // commands pass 0.
  p->plotbase = data->new_plotbase(data->problem()->vectorgrid, args[0].where, 1);
  data->cur_plotbase->vectors = 1;
  data->arg_text = text_between(args[2], args[4]);
  TextLoc where = args[0].where;
  where.extend_to(args[5].where);
  // The two components are joined under one vector node, so the plot holds a single expression,
  // just as vector_plot1 does with its one argument. The node's location runs from the keyword to
  // args[5], beyond both components.
  auto* v = new Tree(TreeOp::vector, where);
  v->left = take(args[2]);
  v->right = take(args[4]);
  data->start_plotlist(v, data->arg_text, data->arg_text);
}

void PDEParser::vector_plot1(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::vector1", data->thread);
  Plot* p = make_plot<VectorPlot>(*data, 8);
  data->list_plot(p, args[0].where);
  p->plotbase = data->new_plotbase(data->problem()->vectorgrid, args[0].where, 1);
  data->cur_plotbase->vectors = 1;
  data->arg_text = text_of(args[2]);
  data->start_plotlist(take(args[2]), data->arg_text, data->arg_text);
}

namespace {

void summary_plot(PDEParserData& d, PDEParserValue& keyword, const BString* title, int32_t kind) {
  PDEData* pd = d.problem();
  auto* p = new SummaryPlot(kind, d.problem_slot);
  d.cur_plot = p;
  // Kind 11 in a problem with modes bypasses list_plot, so index and location are set by hand and
  // no domain is made. A second SUMMARY is also kept in plots, but pd->summary_plot stays with the
  // first.
  if (kind == 11 && pd->modes > 0) {
    // The problem's one summary page: kept with the plots, not listed.
    const int32_t n = pd->plots.push(p);
    p->plotindex = static_cast<int16_t>(n);
    p->location = keyword.where;
    if (!pd->summary_plot) pd->summary_plot = p;
  } else {
    d.list_plot(p, keyword.where);
    p->plotbase = d.new_plotbase(0, keyword.where, 0);
  }
  // Emptied first so that the title becomes names[1], the entry that plot_title replaces.
  p->names.resize(0, p->names.length());
  p->names.push(title ? *title : BString("SUMMARY"));
}

}  // namespace

void PDEParser::summary(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::summary", data->thread);
  summary_plot(*data, args[0], nullptr, 11);
}

void PDEParser::summary_titled(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::summary_titled", data->thread);
  summary_plot(*data, args[0], &args[2].text, 11);
}

// Kind 12 goes through list_plot even when the problem has modes, and plot_done then replicates it
// for each mode, which it does not do for kind 11.
void PDEParser::modal_summary(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::modal_summary", data->thread);
  summary_plot(*data, args[0], nullptr, 12);
}

void PDEParser::modal_summary_titled(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::modal_summary_titled", data->thread);
  summary_plot(*data, args[0], &args[3].text, 12);
}

// Creates the plot without expressions. They follow through elevation_arg1 and plot_arg, which
// queue them in plot_args until plot_done expands them.
void PDEParser::elevation(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::elevation", data->thread);
  PDEData* pd = data->problem();
  Plot* p = make_plot<ElevationPlot>(*data, 1);
  data->list_plot(p, args[0].where);
  p->style->set_curve_kind(5);
  p->plotbase = data->new_plotbase(pd->elevationgrid, args[0].where, 1);
  // When the problem's setting is off, both flags keep the values the plot was constructed with.
  if (pd->plotintegrate) p->dointegrate = p->surfaceintegral = 1;
}

void PDEParser::elevation_arg1(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::elevation_arg1", data->thread);
  data->arg_text = text_of(args[1]);
  // The first expression's text also becomes the title; expressions added by plot_arg bring a
  // label only.
  data->cur_plot->names.push(data->arg_text);
  data->plot_args.push(take(args[1]));
  data->plot_labels.push(data->arg_text);
}

void PDEParser::plot_arg(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::plot_arg", data->thread);
  BString label = text_of(args[2]);
  data->plot_args.push(take(args[2]));
  data->plot_labels.push(label);
}

// Just the path name is dropped. The queued expressions have to stay, since plot_done still reads
// them.
void PDEParser::elevation_done(PDEParserValue*) { data->path_name = BString(); }

void PDEParser::elevation_path(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::elevation_path", data->thread);
  PlotBase* b = data->cur_plotbase;
  if (b->OnRegion.size() > 0 || b->onsurface > 0)
    Parse_Error(args[1].where, "FROM and ON are mutually exclusive", nullptr, nullptr);
  // A repeated FROM and TO replaces the earlier end points, whose trees the domain owned. The
  // check above runs first, so a refused clause leaves them in place.
  Free_Tree(b->fromtree);
  Free_Tree(b->totree);
  b->fromtree = take(args[2]);
  b->totree = take(args[4]);
  b->fromto = 1;
  // The path text goes behind the title: after ELEVATION(u), names[1] is "u" and names[2] the text
  // from FROM to the second point.
  push_label(data->cur_plot, text_between(args[1], args[4]));
}

void PDEParser::plot_versus(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::plot_versus", data->thread);
  const int c = data->plot_value_class(args[2].tree);
  if (c == ValClass::Matrix) Parse_Error(args[2].where, "Unsupported PLOT Form", nullptr, nullptr);
  // Any class but Array and Matrix makes the clause do nothing: the tree is freed and vs_count is
  // not raised, so such a clause uses up neither axis.
  if (c != ValClass::Array) {
    Tree* unused = take(args[2]);  // nothing keeps it
    Free_Tree(unused);
    return;
  }
  PlotBase* b = data->cur_plotbase;
  // This flag lifts the 3-D surface requirement in plot_done, and arraygrid lifts the path
  // requirement of an ELEVATION.
  data->cur_plot->versusarray = 1;
  b->arraygrid = 1;
  ++data->vs_count;
  // The first array becomes the x axis and the second the y axis; a third is refused.
  if (data->vs_count == 1) {
    Free_Tree(b->xtree);
    b->axlabel = text_of(args[2]);
    b->xtree = take(args[2]);
  } else if (data->vs_count == 2) {
    Free_Tree(b->ytree);
    b->aylabel = text_of(args[2]);
    b->ytree = take(args[2]);
  } else {
    Parse_Error(args[2].where, "Too many VS clauses", nullptr, nullptr);
  }
}

// ---- exports ----

namespace {

// Turns the export keyword into a kind, a grid size and format settings. The word is settled
// before the object is created, so an unknown one leaves nothing listed. Kinds that set no grid,
// such as 14 and 17, get a domain with 0 points.
DataExport* make_export(PDEParserData& d, PDEParserValue& header, bool empty_args) {
  PDEData* pd = d.problem();
  const BString& word = header.text;
  int32_t kind = 0;
  int32_t grid = 0;
  // -1 means the keyword has no say and the DataExport keeps the value it was built with. 0 is a
  // real setting: VTK and VTKLIN turn merge off with it.
  int version = -1;
  int merge = -1;
  bool acumesh = false;
  if (empty_args) {
    // With an empty argument list plain TRANSFER alone passes; TRANSFER6 or TRANSFER7 is refused
    // in that form.
    if (word.compare_nocase_cstr("TRANSFER") != 0)
      Parse_Error(header.where, "Unrecognized plot control", nullptr, nullptr);
    kind = 16;
    grid = pd->contourgrid;
    version = DataExport::kTransferVersion;
  } else if (word.compare_nocase_cstr("CDF") == 0) {
    kind = 13;
    grid = pd->cdfgrid;
  } else if (word.compare_nocase_cstr("TECPLOT") == 0 || word.compare_nocase_cstr("ACUMESH") == 0) {
    // Both words give kind 14 with merge on; the acumesh flag is what tells them apart.
    kind = 14;
    merge = 1;
    acumesh = word.compare_nocase_cstr("ACUMESH") == 0;
  } else if (word.compare_nocase_cstr("VTK") == 0) {
    kind = 17;
    merge = 0;
  } else if (word.compare_nocase_cstr("VTKLIN") == 0) {
    kind = 18;
    merge = 0;
  } else if (word.compare_nocase_cstr("TABLE") == 0) {
    kind = 15;
    grid = pd->contourgrid;
  } else if (word.compare_nocase_cstr("TRANSFER") == 0) {
    kind = 16;
    version = DataExport::kTransferVersion;
    grid = pd->contourgrid;
  } else if (word.compare_nocase_cstr("TRANSFER6") == 0) {
    kind = 16;
    version = 6;
    grid = pd->contourgrid;
  } else if (word.compare_nocase_cstr("TRANSFER7") == 0) {
    kind = 16;
    version = 7;
    grid = pd->contourgrid;
  } else {
    Parse_Error(header.where, "Unrecognized plot control", nullptr, nullptr);
  }
  auto* e = new DataExport(kind, d.problem_slot);
  d.cur_plot = e;
  // The static type of e selects the export form of list_plot, which has no pane limit.
  d.list_plot(e, header.where);
  if (merge >= 0) e->merge = static_cast<uint8_t>(merge);
  if (acumesh) e->acumesh = 1;
  if (version >= 0) e->transferversion = static_cast<uint8_t>(version);
  e->plotbase = d.new_plotbase(grid, header.where, 0);
  return e;
}

}  // namespace

void PDEParser::export_plot(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::export_plot", data->thread);
  DataExport* e = make_export(*data, args[0], false);
  data->arg_text = text_of(args[2]);
  e->names.push(data->arg_text);
  // Queued like the expressions of an elevation: plot_arg adds any further ones, and plot_done
  // expands them.
  data->plot_args.push(take(args[2]));
  data->plot_labels.push(data->arg_text);
}

void PDEParser::export_transfer_empty(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::export_transfer_empty", data->thread);
  make_export(*data, args[0], true);
}

void PDEParser::export_restart(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::export_restart", data->thread);
  PDEData* pd = data->problem();
  auto* e = new DataExport(19, data->problem_slot);
  data->cur_plot = e;
  data->list_plot(e, args[0].where);
  // The name is fixed by the problem: a stem of "heat" gives "heat_restart.xfr". No domain is made
  // for a restart export.
  e->exportname = pd->file_stem;
  e->exportname.append_cstr("_restart.xfr");
}

void PDEParser::export_only(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::export_only", data->thread);
  PDEData* pd = data->problem();
  PDEParserValue& list = args[3];
  // Enters t in the ascending critical_times once and in the plot's own list as often as it is
  // given. With times 1 and 3, t = 2 stops at position 2, moves 3 up and gives 1, 2, 3; a further
  // t = 3 is found equal and not entered again.
  auto add = [&](double t) {
    DVector& c = pd->critical_times;
    int32_t at = 1;
    while (at <= c.size() && c[at] < t) ++at;
    if (at > c.size() || c[at] != t) {
      c.push(0);
      for (int32_t i = c.size(); i > at; --i) c[i] = c[i - 1];
      c[at] = t;
    }
    data->cur_plot->listvalues.push(t);
  };
  // The list arrives in one of three forms: expression trees, plain numbers, or a single
  // expression in the value itself.
  if (list.trees.size() > 0) {
    for (int32_t i = 1; i <= list.trees.size(); ++i) {
      Tree* t = list.trees[i];
      // constize frees the tree, so the list gives it up first; otherwise the list would keep a
      // dangling pointer.
      list.trees[i] = nullptr;
      add(data->constize(t, t ? t->where : list.where, false));
    }
  } else if (list.numbers.size() > 0) {
    for (int32_t i = 1; i <= list.numbers.size(); ++i) add(list.numbers[i]);
  } else {
    add(data->constize(list, false));
  }
}

namespace {

// FILE is taken only by a plot that writes something.
bool plot_exports(const Plot* p) {
  return p->export_ || p->pngsize || p->svgsize || p->jpgsize || p->emfsize || p->epssize ||
         (p->kind >= 13 && p->kind <= 19);
}

}  // namespace

void PDEParser::export_file(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::export_file", data->thread);
  // The test sees the settings made so far, so an export qualifier has to stand before FILE in the
  // script. Export commands, kinds 13 to 19, pass by their kind alone.
  if (!plot_exports(data->cur_plot))
    Parse_Error(args[1].where, "No EXPORT has been specified", nullptr, nullptr);
  data->cur_plot->userfile = args[1].text;
}

void PDEParser::export_format(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::export_format", data->thread);
  data->cur_plot->format = args[1].text;
  data->cur_plot->hasformat = 1;
  // The location is kept along with the text, which is stored here unexamined.
  data->cur_plot->formatloc = args[1].where;
}

void PDEParser::export_merge(PDEParserValue*) { data->cur_plot->merge = 1; }

void PDEParser::plot_title(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::plot_title", data->thread);
  data->arg_text = args[1].text;
  Plot* p = data->cur_plot;
  // The title is entry 1. It replaces the expression text put there by the command, while later
  // entries such as a path label stay. A plot with no names yet, for instance one whose command
  // added none, gets its first entry.
  if (p->names.length() == 0)
    p->names.push(data->arg_text);
  else
    p->names[1] = data->arg_text;
}

void PDEParser::export_flag(PDEParserValue*) { data->cur_plot->export_ = 1; }

void PDEParser::export_size1(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::export_size1", data->thread);
  Plot* p = data->cur_plot;
  // The cast drops a fraction, so 50.9 becomes 50. The false argument lets constize free the tree.
  const auto n = static_cast<uint16_t>(static_cast<int>(data->constize(args[2], false)));
  // Giving a size also requests the export, so a FILE qualifier after it is accepted.
  p->export_ = 1;
  p->pointsx = p->pointsy = n;
  p->pointsz = 0;
}

void PDEParser::export_size2(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::export_size2", data->thread);
  Plot* p = data->cur_plot;
  // Both numbers are folded before the plot is changed, so an error in the second leaves its size
  // as it was.
  const auto n = static_cast<uint16_t>(static_cast<int>(data->constize(args[2], false)));
  const auto m = static_cast<uint16_t>(static_cast<int>(data->constize(args[4], false)));
  p->export_ = 1;
  p->pointsx = n;
  p->pointsy = m;
  p->pointsz = 0;
}

void PDEParser::printonly(PDEParserValue*) { data->cur_plot->exportonly = 1; }

// Fills the plot part of the action table. The index alone ties a routine to its production, and
// each routine reads its args by fixed positions, so the numbers here must change together with
// the grammar's.
void add_plot_actions(PDEParser::ActionRoutine* r) {
  // These three entries stand apart; the rest form one unbroken block from 299 to 397.
  r[30] = &PDEParser::select_viewpoint;
  r[31] = &PDEParser::select_viewangle2;
  r[32] = &PDEParser::select_viewangle3;
  r[299] = &PDEParser::plots;
  r[300] = &PDEParser::monitors;
  r[301] = &PDEParser::plot_done;
  r[302] = &PDEParser::history_done;
  r[303] = &PDEParser::report;
  r[304] = &PDEParser::report_as;
  r[305] = &PDEParser::report_text;
  r[306] = &PDEParser::report_text_paren;
  r[307] = &PDEParser::report_multi_as;
  r[308] = &PDEParser::report_multi;
  r[309] = &PDEParser::report_multi_next;
  r[310] = &PDEParser::elevation_done;
  r[311] = &PDEParser::elevation_path;
  r[312] = &PDEParser::plot_versus;
  r[313] = &PDEParser::elevation_arg1;
  // One routine serves both productions, so both must have the added expression at position 2.
  r[314] = r[336] = &PDEParser::plot_arg;
  r[315] = &PDEParser::elevation;
  r[316] = &PDEParser::contour;
  r[317] = &PDEParser::contour2;
  r[318] = &PDEParser::contour_fieldmap;
  r[319] = &PDEParser::fieldmap;
  r[320] = &PDEParser::glcontour;
  r[321] = &PDEParser::surface_plot;
  r[322] = &PDEParser::glsurface;
  r[323] = &PDEParser::grid1;
  r[324] = &PDEParser::grid2;
  r[325] = &PDEParser::grid3;
  r[326] = &PDEParser::glgrid;
  r[327] = &PDEParser::vector_plot2;
  r[328] = &PDEParser::vector_plot1;
  r[329] = &PDEParser::summary;
  r[330] = &PDEParser::summary_titled;
  r[331] = &PDEParser::modal_summary;
  r[332] = &PDEParser::modal_summary_titled;
  r[333] = &PDEParser::export_restart;
  r[334] = &PDEParser::export_plot;
  r[335] = &PDEParser::export_transfer_empty;
  r[337] = &PDEParser::export_only;
  r[338] = &PDEParser::export_file;
  r[339] = &PDEParser::export_format;
  r[340] = &PDEParser::export_merge;
  r[341] = &PDEParser::plot_title;
  r[342] = &PDEParser::export_flag;
  r[343] = &PDEParser::export_size1;
  r[344] = &PDEParser::export_size2;
  r[345] = &PDEParser::printonly;
  r[346] = &PDEParser::zoom_auto;
  r[347] = &PDEParser::zoom3;
  r[348] = &PDEParser::zoom4;
  r[349] = &PDEParser::zoom6;
  r[350] = &PDEParser::viewpoint;
  r[351] = &PDEParser::viewangle2;
  r[352] = &PDEParser::viewangle3;
  r[353] = &PDEParser::plot_flag;
  r[354] = &PDEParser::plot_setting1;
  r[355] = &PDEParser::plot_setting2;
  r[356] = &PDEParser::plot_assign;
  r[357] = &PDEParser::plot_switch;
  r[358] = &PDEParser::on_name;
  r[359] = r[371] = &PDEParser::on_cut;
  r[360] = &PDEParser::on_grid2;
  r[361] = &PDEParser::on_grid3;
  r[362] = &PDEParser::frame4;
  r[363] = &PDEParser::frame6;
  r[364] = &PDEParser::on_region_number;
  r[365] = &PDEParser::on_region_name;
  r[366] = &PDEParser::on_head;
  r[367] = &PDEParser::on_layer_number;
  r[368] = &PDEParser::on_layer_name;
  r[369] = &PDEParser::on_surface_name;
  r[370] = &PDEParser::on_surface_number;
  r[372] = r[373] = &PDEParser::levels;
  r[374] = r[375] = &PDEParser::points1;
  r[376] = &PDEParser::points2;
  r[377] = &PDEParser::points3;
  r[378] = r[379] = &PDEParser::range;
  r[380] = r[381] = &PDEParser::fixed_range;
  r[382] = &PDEParser::plot_for;
  r[383] = &PDEParser::plot_for_time;
  r[384] = &PDEParser::plot_time_more;
  r[385] = &PDEParser::plot_time_by;
  r[386] = &PDEParser::histories;
  r[387] = &PDEParser::history_window_range;
  r[388] = &PDEParser::history_window;
  r[389] = &PDEParser::history_start;
  r[390] = &PDEParser::history_versus;
  r[391] = &PDEParser::history_first;
  r[392] = &PDEParser::history_next;
  r[393] = &PDEParser::history_head;
  r[394] = &PDEParser::time_history_head;
  r[395] = &PDEParser::stage_history_head;
  r[396] = r[397] = &PDEParser::history_at;
}
