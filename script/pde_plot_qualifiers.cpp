// Plot qualifier actions: keyword flags and settings, ZOOM, FRAME, views,
// the ON selectors, LEVELS, POINTS and RANGE; the SELECT forms of the views.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/owned_part.h"
#include "control/pde_data.h"
#include "drawing/plot_style.h"
#include "drawing/view_point.h"
#include "expr/modifier.h"
#include "expr/tree.h"
#include "geometry/domain.h"
#include "geometry/loop.h"
#include "plots/plot.h"
#include "plots/plot_base.h"
#include "plots/plot_kinds.h"
#include "script/pde_actions.h"
#include "script/pde_parser_data.h"
#include "script/pde_parser_value.h"

namespace {

// Empties the slot as it hands the tree over, so the plot or plot base field that receives it does
// not share it with the parser value.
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

// Covers everything from the start of a to the end of b, including the punctuation between them.
// The location is extended on a copy, so a keeps its own.
BString text_between(PDEParserValue& a, const PDEParserValue& b) {
  PDEParserValue span;
  span.where = a.where;
  span.where.extend_to(b.where);
  BString out;
  span.get_location(out);
  return out;
}

// Extends the newest name instead of adding one, so that an ON list gathers in the label begun by
// on_head. Names count from 1, which makes names[length] the last.
void append_label(Plot* p, const BString& text) {
  if (p->names.length() == 0) {
    p->names.push(text);
    return;
  }
  p->names[p->names.length()].append(text);
}

// Does not return, so code after a call may rely on the name being a legal one.
[[noreturn]] void illegal_name(const PDEParserValue& v, const BString& name) {
  Parse_Error(v.where, "Illegal Name ", name.c_str(), nullptr);
}

const BString& name_of(const PDEParserValue& v) { return v.text; }

// Gives the value that puts the logarithm on the dependent axis: the second axis (2) for kinds 1
// and 10, the third (4) for the others.
int log_default(const Plot* p) { return p->kind == 1 || p->kind == 10 ? 2 : 4; }

// An angle in degrees: a tree marked RADIANS is converted first.
double angle_of(PDEParserData& d, PDEParserValue& v) {
  // The mark sits on the tree, so it is read before constize works on the value. A marked pi/2
  // comes out as 90, while an unmarked 90 passes unchanged.
  const bool radians = v.tree && (v.tree->bitflags & Tree::RADIANS);
  const double a = d.constize(v, false);
  return radians ? a * 57.29577951308232 : a;
}

// Pairs a keyword with its effect. The setters capture nothing, so they convert to plain function
// pointers and the table needs no setup code.
struct FlagWord {
  const char* name;
  void (*set)(Plot& p, PlotBase* b);
};

// plot_flag takes the first entry that matches, ignoring case. In logaxes the first axis counts 1,
// the second 2 and the third 4, so LOGLINLOG is 1 + 4 = 5. LOG and LINLOG depend on the plot kind
// through log_default, while LOGLOG sets all three. Setters overwrite, so of two opposing words,
// such as MERGE and NOMERGE, the later one in the script wins.
const FlagWord kFlagWords[] = {
    {"INTEGRATE", [](Plot& p, PlotBase*) { p.dointegrate = 1; }},
    {"AREA_INTEGRATE", [](Plot& p, PlotBase*) { p.dointegrate = 1; p.surfaceintegral = 0; }},
    {"LINE_INTEGRATE", [](Plot& p, PlotBase*) { p.dointegrate = 1; p.surfaceintegral = 0; }},
    {"SURF_INTEGRATE", [](Plot& p, PlotBase*) { p.dointegrate = 1; p.surfaceintegral = 1; }},
    {"VOL_INTEGRATE", [](Plot& p, PlotBase*) { p.dointegrate = 1; p.surfaceintegral = 1; }},
    {"MONO", [](Plot& p, PlotBase*) { p.style->set_color_mode(PlotStyle::kGray); }},
    {"GRAY", [](Plot& p, PlotBase*) { p.style->set_color_mode(PlotStyle::kGray); }},
    {"BLACK", [](Plot& p, PlotBase*) { p.style->set_color_mode(PlotStyle::kBlack); }},
    {"MESH", [](Plot& p, PlotBase*) { p.meshview = 1; }},
    {"NORM", [](Plot& p, PlotBase*) { p.norm = 1; }},
    {"DROPOUT", [](Plot& p, PlotBase*) { p.dropout = 1; }},
    {"LABELNODES", [](Plot& p, PlotBase*) { p.labelnodes = 1; }},
    {"LABELCELLS", [](Plot& p, PlotBase*) { p.labelcells = 1; }},
    {"NOTIPS", [](Plot& p, PlotBase*) { p.notips = 1; }},
    {"PAINTED", [](Plot& p, PlotBase*) { p.painted = 1; }},
    {"PAINT", [](Plot& p, PlotBase*) { p.painted = 1; }},
    {"NOPAINT", [](Plot& p, PlotBase*) { p.painted = 0; }},
    {"NOLINES", [](Plot& p, PlotBase*) { p.nolines = 1; }},
    {"STAGES", [](Plot& p, PlotBase*) { p.stages = 1; }},
    {"MERGE", [](Plot& p, PlotBase*) { p.merge = 1; }},
    {"NOMERGE", [](Plot& p, PlotBase*) { p.merge = 0; }},
    {"NOHEADER", [](Plot& p, PlotBase*) { p.noheader = 1; }},
    {"NOMINMAX", [](Plot& p, PlotBase*) { p.minmax = 0; }},
    {"NOTAGS", [](Plot& p, PlotBase*) { p.notags = 1; }},
    {"EMF", [](Plot& p, PlotBase*) { p.emfsize = 2048; }},
    {"EPS", [](Plot& p, PlotBase*) { p.epssize = 2048; }},
    {"SVG", [](Plot& p, PlotBase*) { p.svgsize = 2048; }},
    {"PNG", [](Plot& p, PlotBase*) { p.pngsize = 2048; }},
    {"JPEG", [](Plot& p, PlotBase*) { p.jpgsize = 2048; }},
    {"JPG", [](Plot& p, PlotBase*) { p.jpgsize = 2048; }},
    {"LOG", [](Plot& p, PlotBase*) { p.logaxes = static_cast<uint8_t>(log_default(&p)); }},
    {"LINLOG", [](Plot& p, PlotBase*) { p.logaxes = static_cast<uint8_t>(log_default(&p)); }},
    {"LINLIN", [](Plot& p, PlotBase*) { p.logaxes = 0; }},
    {"LINLINLIN", [](Plot& p, PlotBase*) { p.logaxes = 0; }},
    {"LOGLIN", [](Plot& p, PlotBase*) { p.logaxes = 1; }},
    {"LOGLINLIN", [](Plot& p, PlotBase*) { p.logaxes = 1; }},
    {"LINLOGLIN", [](Plot& p, PlotBase*) { p.logaxes = 2; }},
    {"LOGLOGLIN", [](Plot& p, PlotBase*) { p.logaxes = 3; }},
    {"LINLINLOG", [](Plot& p, PlotBase*) { p.logaxes = 4; }},
    {"LOGLINLOG", [](Plot& p, PlotBase*) { p.logaxes = 5; }},
    {"LINLOGLOG", [](Plot& p, PlotBase*) { p.logaxes = 6; }},
    {"LOGLOG", [](Plot& p, PlotBase*) { p.logaxes = 7; }},
    {"LOGLOGLOG", [](Plot& p, PlotBase*) { p.logaxes = 7; }},
    {"TRACE", [](Plot& p, PlotBase*) { p.traces = 1; }},
    {"TRACES", [](Plot& p, PlotBase*) { p.traces = 1; }},
    {"FLUX_SPACING", [](Plot& p, PlotBase*) { p.fluxspacing = 1; }},
};

// The plot kinds that accept PAINTREGIONS and PAINTMATERIALS; plot_flag rejects these words for
// the others.
bool paints_regions(const Plot& p) { return p.kind == 3 || p.kind == 5 || p.kind == 20; }

}  // namespace

// The two region painting words are handled ahead of the table because they depend on the plot
// kind and also write to the plot base. Both switch painting on. PAINTMATERIALS clears
// paintregions, so it undoes an earlier PAINTREGIONS.
void PDEParser::plot_flag(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::plot_flag", data->thread);
  const BString& name = name_of(args[0]);
  Plot& p = *data->cur_plot;
  PlotBase* b = data->cur_plotbase;
  if (name.compare_nocase_cstr("PAINTREGIONS") == 0 || name.compare_nocase_cstr("PAINTMATERIALS") == 0) {
    if (!paints_regions(p)) illegal_name(args[0], name);
    const uint8_t regions = name.compare_nocase_cstr("PAINTREGIONS") == 0;
    p.painted = 1;
    p.paintregions = regions;
    // The plot base carries its own copy of the choice, which has to agree with the plot's
    // whenever a base exists.
    if (b) b->byregion = regions;
    return;
  }
  for (const FlagWord& w : kFlagWords)
    if (name.compare_nocase_cstr(w.name) == 0) {
      w.set(p, b);
      return;
    }
  illegal_name(args[0], name);
}

// LOG with a value selects the same axes as the bare word and adds a limit, cut to a whole number:
// 5.7 is stored as 5. Other names go to exportmods, where a nonzero result means the name was not
// accepted; the 1 fills the place of the second number that plot_setting2 reads from the script.
void PDEParser::plot_setting1(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::plot_setting1", data->thread);
  const BString& name = name_of(args[0]);
  if (name.compare_nocase_cstr("LOG") == 0) {
    Plot& p = *data->cur_plot;
    p.logaxes = static_cast<uint8_t>(log_default(&p));
    p.loglimit = static_cast<int16_t>(static_cast<int>(data->constize(args[2], false)));
    return;
  }
  if (data->exportmods(name, args[2], 1) != 0) illegal_name(args[0], name);
}

void PDEParser::plot_setting2(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::plot_setting2", data->thread);
  const BString& name = name_of(args[0]);
  // The second number is evaluated here, while the first is passed on as a parser value for
  // exportmods to deal with.
  const int second = static_cast<int>(data->constize(args[3], false));
  if (data->exportmods(name, args[2], second) != 0) illegal_name(args[0], name);
}

// The name is checked before the value is evaluated, so an unknown word is reported first. The
// check also allows the last branch below to stand for FONT without testing it.
void PDEParser::plot_assign(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::plot_assign", data->thread);
  const BString& name = name_of(args[0]);
  Plot& p = *data->cur_plot;
  const bool known = name.compare_nocase_cstr("CONTOURS") == 0 ||
                     name.compare_nocase_cstr("LEVELS") == 0 ||
                     name.compare_nocase_cstr("FIELDLINES") == 0 ||
                     name.compare_nocase_cstr("PENWIDTH") == 0 ||
                     name.compare_nocase_cstr("FLUX_SPACING") == 0 ||
                     name.compare_nocase_cstr("FONT") == 0;
  if (!known) illegal_name(args[0], name);
  const double value = data->constize(args[2], false);
  const bool pen = name.compare_nocase_cstr("PENWIDTH") == 0;
  // The limits are those of the 16-bit unsigned field. Written as a negated range, the test also
  // catches a value that is not a number.
  if (pen && !(value >= 0 && value <= 65535))
    Parse_Error(args[2].where, "PENWIDTH must be from 0 to 65535", nullptr, nullptr);
  // Converting a double that does not fit an int is undefined in C++, so a magnitude of 1e9 or
  // more, or a value that is not a number, becomes 0. Otherwise the fraction is dropped: 30.9
  // gives 30.
  const int n = std::fabs(value) < 1e9 ? static_cast<int>(value) : 0;
  if (name.compare_nocase_cstr("CONTOURS") == 0 || name.compare_nocase_cstr("LEVELS") == 0)
    p.contours = static_cast<int16_t>(n);
  else if (name.compare_nocase_cstr("FIELDLINES") == 0)
    p.fieldlines = static_cast<int16_t>(n);
  else if (pen)
    p.penwidth = static_cast<uint16_t>(n);
  else if (name.compare_nocase_cstr("FLUX_SPACING") == 0)
    p.fluxspacing = static_cast<uint8_t>(n);
  else
    p.font = static_cast<int16_t>(n);
}

void PDEParser::plot_switch(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::plot_switch", data->thread);
  const BString& name = name_of(args[0]);
  if (name.compare_nocase_cstr("FLUX_SPACING") != 0) illegal_name(args[0], name);
  // Any nonzero switch value is stored as 1.
  data->cur_plot->fluxspacing = args[2].ival ? 1 : 0;
}

// ---- ZOOM, FRAME, views ----

namespace {

// Installs a zoom window given as origin and extent trees. The list and the six named fields refer
// to the same trees, so they must be replaced together; a field left from an earlier zoom would
// point at a tree the list has let go.
void zoom_trees(PDEParserData& d, PDEParserValue* args, PDEParserValue& last, Tree* x, Tree* y,
                Tree* z, Tree* dx, Tree* dy, Tree* dz) {
  PlotBase* b = d.cur_plotbase;
  b->zoomtrees.release(true);
  // A two-dimensional zoom passes null for z and dz. The list leaves nulls out, while the named
  // fields keep them as the sign that the axis is not given.
  for (Tree* t : {x, y, z, dx, dy, dz})
    if (t) b->zoomtrees.push(t);
  b->zxtree = x;
  b->zytree = y;
  b->zztree = z;
  b->zdxtree = dx;
  b->zdytree = dy;
  b->zdztree = dz;
  b->zoomed = 1;
  b->fullgrid = 0;
  b->zoomloc = args[0].where;
  d.cur_plot->names.push(text_between(args[0], last));
}

}  // namespace

// Asks for a fitted zoom without any trees, so zoomfit is the mark that separates it from a zoom
// with a written window.
void PDEParser::zoom_auto(PDEParserValue*) {
  data->cur_plotbase->zoomed = 1;
  data->cur_plotbase->zoomfit = 1;
}

void PDEParser::zoom3(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::zoom3", data->thread);
  // Taken into a local first because the order in which call arguments are evaluated is
  // unspecified, and the tree is used twice below. The y extent gets a copy, so that no tree
  // stands twice in the zoom list.
  Tree* s = take(args[4]);
  zoom_trees(*data, args, args[5], take(args[2]), take(args[3]), nullptr, s, copy_tree(s), nullptr);
}

// Each take empties a different slot, so their order does not matter. The label still comes out
// whole because zoom_trees builds it from locations and not from trees.
void PDEParser::zoom4(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::zoom4", data->thread);
  zoom_trees(*data, args, args[6], take(args[2]), take(args[3]), nullptr, take(args[4]),
             take(args[5]), nullptr);
}

void PDEParser::zoom6(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::zoom6", data->thread);
  zoom_trees(*data, args, args[8], take(args[2]), take(args[3]), take(args[4]), take(args[5]),
             take(args[6]), take(args[7]));
}

void PDEParser::frame4(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::frame4", data->thread);
  const double x = data->constize(args[2], false), y = data->constize(args[3], false);
  const double w = data->constize(args[4], false), h = data->constize(args[5], false);
  PlotBase* b = data->cur_plotbase;
  // Turns origin and size into two opposite corners, with a z range wide enough to leave that
  // direction open in practice. The values 1, 2, 3, 4 give x from 1 to 4 and y from 2 to 6.
  b->framebox = {x, y, -1e300, x + w, y + h, 1e300};
  b->framed = 1;
}

void PDEParser::frame6(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::frame6", data->thread);
  double v[6];
  for (int i = 0; i < 6; ++i) v[i] = data->constize(args[2 + i], false);
  PlotBase* b = data->cur_plotbase;
  // The first three values are the corner and the last three the sizes, so each upper limit is a
  // sum of a pair three places apart.
  b->framebox = {v[0], v[1], v[2], v[0] + v[3], v[1] + v[4], v[2] + v[5]};
  b->framed = 1;
}

namespace {

// The pointer a is the first value, wherever it stands in the production, which lets the plot and
// SELECT forms share this code. The eye position is used as given and just the third value is
// treated as an angle.
void set_viewpoint(PDEParserData& d, ViewPoint& view, PDEParserValue* a) {
  const double x = d.constize(a[0], false), y = d.constize(a[1], false);
  view.set_eye_elevation(x, y, angle_of(d, a[2]));
}

void set_viewangle2(PDEParserData& d, ViewPoint& view, PDEParserValue* a) {
  // Evaluated in its own statement so that the two angles are worked out in script order; inside
  // one call the order would be open. This form has no distance, so 3 is used.
  const double t = angle_of(d, a[0]);
  view.set_view(3, t, angle_of(d, a[1]));
}

void set_viewangle3(PDEParserData& d, ViewPoint& view, PDEParserValue* a) {
  const double dist = d.constize(a[0], false);
  const double t = angle_of(d, a[1]);
  view.set_view(dist, t, angle_of(d, a[2]));
}

// The view that the SELECT forms write to is made on first use and then kept by the problem, so
// several SELECT settings work on one record.
ViewPoint& default_view(PDEData* pd) {
  if (!pd->default_view) pd->default_view = create_owned_part<ViewPoint>(pd->own_slot ? &pd->own_slot : nullptr);
  if (!pd->default_view) UNCLE("The problem's view records are not registered in this build");
  return *pd->default_view;
}

}  // namespace

void PDEParser::viewpoint(PDEParserValue* args) {
  set_viewpoint(*data, *data->cur_plot->view, &args[2]);
}
void PDEParser::viewangle2(PDEParserValue* args) {
  set_viewangle2(*data, *data->cur_plot->view, &args[2]);
}
void PDEParser::viewangle3(PDEParserValue* args) {
  set_viewangle3(*data, *data->cur_plot->view, &args[2]);
}
// The SELECT forms change the problem's default view instead of the current plot's. Their values
// start one slot later, at 3 instead of 2.
void PDEParser::select_viewpoint(PDEParserValue* args) {
  set_viewpoint(*data, default_view(data->problem()), &args[3]);
}
void PDEParser::select_viewangle2(PDEParserValue* args) {
  set_viewangle2(*data, default_view(data->problem()), &args[3]);
}
void PDEParser::select_viewangle3(PDEParserValue* args) {
  set_viewangle3(*data, default_view(data->problem()), &args[3]);
}

// ---- ON selectors ----

namespace {

// The result may be null when the problem has no domain, so callers test it before use.
Domain* geometry(PDEParserData& d) { return d.problem()->domain; }

void check_no_path(PDEParserData& d, const TextLoc& where) {
  if (d.cur_plotbase->fromto)
    Parse_Error(where, "FROM and ON are mutually exclusive", nullptr, nullptr);
}

// Keeps the order of first mention and drops repeats: selecting 2, 3, 2 leaves 2, 3.
void add_unique(NVector& list, int32_t n) {
  for (int32_t i = 1; i <= list.size(); ++i)
    if (list[i] == n) return;
  list.push(n);
}

int32_t region_count(PDEParserData& d) {
  Domain* g = geometry(d);
  return g ? g->regions.count : 0;
}

}  // namespace

// Starts a new label with a trailing blank, ready for append_label to add the selected numbers or
// names. It has to run before the region and layer selectors, or their text would be joined to the
// previous name.
void PDEParser::on_head(PDEParserValue* args) {
  BString head = text_between(args[0], args[1]);
  head.append_cstr(" ");
  data->cur_plot->names.push(head);
}

void PDEParser::on_region_number(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::on_region_number", data->thread);
  BString text = text_of(args[1]);
  TextLoc where = args[1].where;
  // The number is matched against the regions' tags, and an untagged region answers to its
  // position. With tags 0, 5, 0 the number 5 finds the second region and 3 the third, but 2 finds
  // none, because the second region goes by its tag.
  const int32_t tag = static_cast<int32_t>(data->constize(args[1], false));
  Domain* g = geometry(*data);
  int32_t n = 0;
  if (g)
    for (int32_t i = 1; i <= g->regions.count; ++i)
      if (g->regions[i]->tag == tag || (g->regions[i]->tag == 0 && i == tag)) {
        n = i;
        break;
      }
  // The index is still 0 if nothing matched or there is no domain, so passing this test also means
  // that g can be used below.
  if (n < 1 || n > region_count(*data)) Parse_Error(where, "Bad REGION number.", nullptr, nullptr);
  check_no_path(*data, where);
  PlotBase* b = data->cur_plotbase;
  add_unique(b->OnRegion, n);
  // The zoom box is replaced on each call, so after several numbers it is the box of the last
  // region given.
  const double* box = g->regions[n]->box;
  b->zoombox = {box[0], box[1], box[2], box[3], box[4], box[5]};
  append_label(data->cur_plot, text);
}

// A lookup result of 0 stands for not found, and a missing domain is given the same value, so one
// test covers both.
void PDEParser::on_region_name(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::on_region_name", data->thread);
  append_label(data->cur_plot, args[1].text);
  check_no_path(*data, args[1].where);
  Domain* g = geometry(*data);
  const int32_t n = g ? g->find_region_name(args[1].text.c_str()) : 0;
  if (n == 0) Parse_Error(args[1].where, "Unknown REGION name.", nullptr, nullptr);
  add_unique(data->cur_plotbase->OnRegion, n);
}

// Layers exist in three-dimensional problems alone, hence the check before anything is evaluated.
void PDEParser::on_layer_number(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::on_layer_number", data->thread);
  if (data->problem()->dimensions != 3)
    Parse_Error(args[1].where, "Illegal PLOT Qualifier", nullptr, nullptr);
  BString text = text_of(args[1]);
  TextLoc where = args[1].where;
  const int32_t n = static_cast<int32_t>(data->constize(args[1], false));
  Domain* g = geometry(*data);
  // Layers lie between neighbouring surfaces, so there is one fewer of them: 4 surfaces allow
  // layers 1 to 3. The surface selector allows 4 as well.
  if (n < 1 || !g || n >= g->surfaces) Parse_Error(where, "Bad LAYER number.", nullptr, nullptr);
  add_unique(data->cur_plotbase->OnLayer, n);
  append_label(data->cur_plot, text);
}

void PDEParser::on_layer_name(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::on_layer_name", data->thread);
  append_label(data->cur_plot, args[1].text);
  if (data->problem()->dimensions != 3)
    Parse_Error(args[1].where, "Illegal PLOT Qualifier", nullptr, nullptr);
  Domain* g = geometry(*data);
  const int32_t n = g ? g->find_layer_name(args[1].text.c_str()) : 0;
  if (n == 0) Parse_Error(args[1].where, "Unknown LAYER name.", nullptr, nullptr);
  add_unique(data->cur_plotbase->OnLayer, n);
}

void PDEParser::on_surface_number(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::on_surface_number", data->thread);
  BString text = text_between(args[0], args[2]);
  TextLoc where = args[2].where;
  const int32_t n = static_cast<int32_t>(data->constize(args[2], false));
  Domain* g = geometry(*data);
  if (n < 1 || !g || n > g->surfaces) Parse_Error(where, "Bad SURFACE number.", nullptr, nullptr);
  // Holds a single surface, unlike the region and layer lists, so a later selection replaces the
  // earlier one.
  data->cur_plotbase->onsurface = n;
  data->cur_plot->names.push(text);
}

void PDEParser::on_surface_name(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::on_surface_name", data->thread);
  // The label is put together from fixed words and the name, so it reads the same however the
  // script spaced or capitalised the keywords.
  BString label("ON SURFACE ");
  label.append(args[2].text);
  data->cur_plot->names.push(label);
  Domain* g = geometry(*data);
  const int32_t n = g ? g->find_sheet_name(args[2].text.c_str()) : 0;
  if (n == 0) Parse_Error(args[2].where, "Unknown SURFACE name.", nullptr, nullptr);
  data->cur_plotbase->onsurface = n;
  data->flatplot();
}

namespace {

// Describes the plane x = x0 by the difference x - x0, which is zero on the plane: z = 2 becomes
// the tree z - 2. Label and location are read before the two sides are taken over.
void cut_plane(PDEParserData& d, PDEParserValue& head, PDEParserValue& x, PDEParserValue& x0) {
  PlotBase* b = d.cur_plotbase;
  BString label = text_between(head, x0);
  TextLoc where = x0.where;
  Tree* left = take(x);
  Tree* right = take(x0);
  auto* cut = new Tree(TreeOp::subop, where);
  cut->left = left;
  cut->right = right;
  if (d.analyzer == nullptr) UNCLE("PDEParserData: no expression analyser");
  // The level-set tree of the cut and its gradient, the plane's normal;
  // ON R = r in a cylinder system is refused here.
  Tree* surface = nullptr;
  Tree* normal = nullptr;
  d.analyzer->surface_gradient(surface, normal, cut);
  // The old trees are freed only after surface_gradient has come back, so a refusal there leaves
  // an earlier cut as it was.
  Free_Tree(b->cutplanetree);
  Free_Tree(b->cutplanenormal);
  b->cutplanetree = surface;
  b->cutplanenormal = normal;
  b->oncutplane = 1;
  b->fullgrid = 0;
  d.cur_plot->names.push(label);
}

}  // namespace

void PDEParser::on_cut(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::on_cut", data->thread);
  // ON x = x0, or ON SURFACE x = x0 (the keyword carries no tree).
  if (args[1].tree)
    cut_plane(*data, args[0], args[1], args[3]);
  else
    cut_plane(*data, args[0], args[2], args[4]);
}

// Resolves a bare name by trying boundary loops, then regions and, in three dimensions, surfaces
// and layers. The first hit decides: a name shared by a region and a layer selects the region. The
// name is also kept in path_name before it is known what it refers to.
void PDEParser::on_name(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::on_name", data->thread);
  const BString& name = args[1].text;
  BString label("ON ");
  label.append(name);
  data->cur_plot->names.push(label);
  data->path_name = name;
  PlotBase* b = data->cur_plotbase;
  Domain* g = geometry(*data);
  if (g) {
    const int32_t loop = g->loops.find_loop_name(name.c_str());
    if (loop > 0) {
      // A loop name must be unique to serve as a path, so the loops after the match are searched
      // for the same name, ignoring case. Empty entries are passed over.
      for (int32_t i = loop + 1; i <= g->loops.count; ++i)
        if (g->loops[i] && g->loops[i]->name.compare_nocase(name) == 0)
          Parse_Error(args[1].where, "Conflicting Boundary Names", nullptr, nullptr);
      b->onloop = loop;
      return;
    }
    const int32_t region = g->find_region_name(name.c_str());
    if (region > 0) {
      add_unique(b->OnRegion, region);
      return;
    }
    if (data->problem()->dimensions == 3) {
      const int32_t sheet = g->find_sheet_name(name.c_str());
      if (sheet > 0) {
        b->onsurface = sheet;
        data->flatplot();
        return;
      }
      const int32_t layer = g->find_layer_name(name.c_str());
      if (layer > 0) {
        add_unique(b->OnLayer, layer);
        return;
      }
    }
  }
  char message[300];
  // snprintf cuts the text to the buffer, so a very long name shortens the message and cannot run
  // past its end.
  std::snprintf(message, sizeof message, "Unknown Name: %s", name.c_str());
  Parse_Error(args[1].where, message, nullptr, nullptr);
}

// The coordinate expressions stand in slots 3 and 5 with other symbols between them, while the
// label runs on to slot 6. Trees from an earlier grid are freed before their fields are refilled.
void PDEParser::on_grid2(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::on_grid2", data->thread);
  PlotBase* b = data->cur_plotbase;
  data->cur_plot->names.push(text_between(args[0], args[6]));
  Free_Tree(b->gonxtree);
  Free_Tree(b->gonytree);
  b->gonxtree = take(args[3]);
  b->gonytree = take(args[5]);
}

// As on_grid2, with the third expression in slot 7 and the end of the label in slot 8.
void PDEParser::on_grid3(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::on_grid3", data->thread);
  PlotBase* b = data->cur_plotbase;
  data->cur_plot->names.push(text_between(args[0], args[8]));
  Free_Tree(b->gonxtree);
  Free_Tree(b->gonytree);
  Free_Tree(b->gonztree);
  b->gonxtree = take(args[3]);
  b->gonytree = take(args[5]);
  b->gonztree = take(args[7]);
}

// ---- LEVELS, POINTS, RANGE ----

void PDEParser::levels(PDEParserValue* args) {
  // Adds one level per call, so the list keeps the order of the script.
  data->cur_plot->levels.push(data->constize(args[1], false));
}

namespace {

int32_t count_of(PDEParserData& d, PDEParserValue& v) {
  // An error is reported at the expression itself when there is a tree, and at the parser value's
  // place otherwise.
  const TextLoc where = v.tree ? v.tree->where : v.where;
  const double n = d.constize(v, false);
  // Both limits are tested on the double, before the cast, and in negated form so that a value
  // that is not a number is refused too. What is left fits an int32_t and loses its fraction: 10.9
  // gives 10 points, while 0.5 is refused.
  if (!(std::fabs(n) <= PlotBase::kMaxPoints)) {
    char text[120];
    std::snprintf(text, sizeof text, "Too many POINTS (at most %d along an axis)", PlotBase::kMaxPoints);
    d.raise_at(where, text);
  }
  // A plot or export grid needs a point on each axis.
  if (!(n >= 1)) d.raise_at(where, "POINTS must be at least 1");
  return static_cast<int32_t>(n);
}

}  // namespace

// An opening parenthesis carries no tree, so a tree in slot 2 marks the form without parentheses.
void PDEParser::points1(PDEParserValue* args) {
  // POINTS = n and POINTS = ( n ).
  PDEParserValue& n = args[2].tree ? args[2] : args[3];
  data->cur_plotbase->npointx = count_of(*data, n);
}

void PDEParser::points2(PDEParserValue* args) {
  data->cur_plotbase->npointx = count_of(*data, args[3]);
  data->cur_plotbase->npointy = count_of(*data, args[4]);
}

void PDEParser::points3(PDEParserValue* args) {
  data->cur_plotbase->npointx = count_of(*data, args[3]);
  data->cur_plotbase->npointy = count_of(*data, args[4]);
  data->cur_plotbase->npointz = count_of(*data, args[5]);
}

namespace {

// The limits are stored as trees and not evaluated here, so ownership passes to the plot and the
// previous pair must be freed first. The fixed flag is set but not cleared, so a plain RANGE that
// follows a fixed one changes the limits and keeps the flag.
void set_range(PDEParserData& d, PDEParserValue& a, PDEParserValue& b, bool fixed) {
  Plot* p = d.cur_plot;
  Free_Tree(p->rangemin);
  Free_Tree(p->rangemax);
  p->rangemin = take(a);
  p->rangemax = take(b);
  if (fixed) p->fixedrange = 1;
}

}  // namespace

void PDEParser::range(PDEParserValue* args) {
  // RANGE ( a , b ) and RANGE = ( a , b ).
  if (args[2].tree)
    set_range(*data, args[2], args[3], false);
  else
    set_range(*data, args[3], args[4], false);
}

// Has the same two forms as range, with each value one slot further on.
void PDEParser::fixed_range(PDEParserValue* args) {
  if (args[3].tree)
    set_range(*data, args[3], args[4], true);
  else
    set_range(*data, args[4], args[5], true);
}
