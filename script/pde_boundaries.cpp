// Builder methods of the BOUNDARIES section: regions, boundary paths and
// their segments, labels, fillets and bevels, periodic definitions, and the
// boundary-condition working rows that become condition sets on edges,
// joints and region surfaces.
#include <cmath>
#include <cstdio>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "equations/bc_table.h"
#include "equations/formulas.h"
#include "expr/metric.h"
#include "expr/modifier.h"
#include "expr/parameter.h"
#include "expr/tree.h"
#include "geometry/domain_fillet.h"
#include "geometry/domain_spec.h"
#include "geometry/edge.h"
#include "geometry/loop.h"
#include "script/pde_parser_data.h"
#include "script/pde_parser_value.h"
#include "script/pde_sym_table.h"
#include "solvers/periodic.h"

namespace {

// The %d is filled in merge_into with the nonzero value that merge_sets returns on a conflict,
// which the text shows as the variable's number.
constexpr const char* kConflict =
    "Domain Boundary Condition Conflict!\nMore than one definition of the BC\nfor variable %d at "
    "a point or on a boundary.";

// Rows 1..rows of n entries each, zero-filled.
void size_rows(NVector2& rows, int n_rows, int n) {
  // Rows and columns both count from 1, so row k stands for a surface or layer and entry v for a
  // variable. Each row is zeroed after sizing, because a 0 entry means no condition has been given
  // for that variable.
  rows.Resize(n_rows, n_rows);
  for (int k = 1; k <= n_rows; ++k) {
    rows[k].resize(n, n);
    rows[k].fill(0);
  }
}

// Only ever lengthens the vector, and zeroes just the added tail, so tags stored earlier survive.
// Growing from 3 entries to 5 clears entries 4 and 5 and leaves 1 to 3 alone; a vector that is
// already long enough is untouched.
void grow_to(NVector& v, int n) {
  if (v.size() < n) {
    int old = v.size();
    v.resize(n, n);
    for (int i = old + 1; i <= n; ++i) v[i] = 0;
  }
}

// Adds rows but neither sizes nor fills them, unlike size_rows; entries are pushed into a row when
// there is something to store.
void grow_rows(NVector2& rows, int n_rows) {
  if (rows.size() < n_rows) rows.Resize(n_rows, n_rows);
}

// Labels that differ only in letter case count as the same name.
bool same_name(const BString& a, const BString& b) {
  return a.compare_nocase(b) == 0;
}

}  // namespace

DomainSpec& PDEParserData::domain_spec() const {
  PDEData* pd = problem();
  if (pd == nullptr || pd->domain_spec == nullptr) UNCLE("PDEParserData: no domain description");
  return *pd->domain_spec;
}

// Folds the working row into the condition set that tag refers to and points tag at the result.
// Tag 0 means no set yet, so the row is looked up or added as it stands. On a conflict Parse_Error
// does not return, and tag keeps its old value.
void PDEParserData::merge_into(int32_t& tag, const NVector& row, const TextLoc& where) {
  BCTable& bcs = formulas()->bcs;
  if (tag == 0) {
    tag = bcs.find_or_add_set(row);
    return;
  }
  // The merge is done in the scratch row mergbcid and not in the table's own set, because
  // find_or_add_set hands the same set number to equal rows and other edges or joints may carry
  // this tag.
  mergbcid.assign(bcs.sets[tag]);
  int conflict = bcs.merge_sets(mergbcid, row);
  if (conflict != 0) {
    char text[200];
    std::snprintf(text, sizeof text, kConflict, conflict);
    Parse_Error(where, text, nullptr, nullptr);
  }
  tag = bcs.find_or_add_set(mergbcid);
}

// ---- the section and its regions ----

void PDEParserData::boundstart(const PDEParserValue& value) {
  KX_TRACE_THREAD("PDEParserData::boundstart", thread);
  build_coords();
  PDEData* pd = problem();
  axis = pd->axis_letter;
  DomainSpec& d = domain_spec();
  // With no surfaces given, a single zero surface is added, together with its empty name and its
  // location so that the three lists stay in step. This makes surface_count at least 1, and row 1
  // of the working tables exists in 2D problems as well.
  if (d.sheetfuns == nullptr) d.sheetfuns = new TreeVector();
  if (d.sheetfuns->size() == 0) {
    d.sheetfuns->push(new Tree(TreeOp::realzero));
    d.sheetnames.push(BString());
    d.sheetlocs.push(value.where);
  }
  surface_count = d.sheetfuns->size();
  if (pd->dimensions == 3 && surface_count < 2)
    raise_at(value.where, "3D Requires at least two surfaces\nin the EXTRUSION section");
  // The columns of the working rows come from last_variable as it is now, so the variables must be
  // known before the section starts.
  int n = pd->last_variable;
  size_rows(curbcid, surface_count, n);
  size_rows(curpvalid, surface_count, n);
  size_rows(curdurfbcid, surface_count, n);
  size_rows(gsurfbcid, surface_count, n);
  size_rows(cursheetbcid, surface_count, n);
  mergbcid.resize(n, n);
  mergbcid.fill(0);
  // A 0 spacing for a layer or surface means none was given, and log_seg then falls back on
  // path_spacing.
  layerspace.resize(surface_count, surface_count);
  layerspace.fill(0);
  sheetspace.resize(surface_count, surface_count);
  sheetspace.fill(0);
  d.layerspaces.Resize(surface_count, surface_count);
  d.sheetspaces.Resize(surface_count, surface_count);
  d.layerregspaces.Resize(surface_count, surface_count);
  d.sheetregspaces.Resize(surface_count, surface_count);
  d.layeredgespaces.Resize(surface_count, surface_count);
  d.sheetedgespaces.Resize(surface_count, surface_count);
  grow_to(d.sheetbc, surface_count);
  d.sheetregbc.Resize(surface_count, surface_count);
  d.layeredgebc.Resize(surface_count, surface_count);
  d.sheetedgebc.Resize(surface_count, surface_count);
  d.bmerge.Resize(surface_count, surface_count);
  d.layerreginactive.Resize(surface_count, surface_count);
  d.layerregexplicit.Resize(surface_count, surface_count);
  // These tables are sized here only if the reconnect controls were given already; nextregion
  // checks their size again because the flag may turn on later.
  if (pd->reconnect_given) {
    d.layerreginsert.Resize(surface_count, surface_count);
    d.layerregpurge.Resize(surface_count, surface_count);
    d.layerregsplit.Resize(surface_count, surface_count);
    d.layerregswap.Resize(surface_count, surface_count);
    d.layerregrecenter.Resize(surface_count, surface_count);
  }
  cur_region = 0;
  if (analyzer) analyzer->mode = 0;
  cur_loop = 0;
  path_spacing = 0;
  section = 13;
  boundaries_seen = 1;
}

// Adds a region, makes it current and extends every per-region table to index r before anything is
// stored there. Working conditions and spacings from the previous region are dropped by clear_bc,
// and cur_loop goes back to 0, so setbc refuses edge conditions until a path has begun.
int PDEParserData::nextregion(int kind, const PDEParserValue& value) {
  KX_TRACE_THREAD("PDEParserData::nextregion", thread);
  PDEData* pd = problem();
  DomainSpec& d = domain_spec();
  int r = d.regions.add_region(kind, 0, 1);
  Region* region = d.regions[r];
  region->location = value.where;
  cur_region = r;
  if (analyzer) analyzer->mode = r;
  if (r > pd->nregions) pd->nregions = r;
  if (kind == excludereg) d.exclusions.push(r);
  feature_region = kind == featurereg ? 1 : 0;
  clear_bc(surface_count);
  cur_layer = cur_surface = 0;
  cur_loop = 0;
  // One bit per layer and per surface; all set until a LIMITED tag clears them.
  if (d.layermap.size() < r) d.layermap.Resize(r, r);
  if (d.sheetmap.size() < r) d.sheetmap.Resize(r, r);
  d.layermap[r].resize(surface_count + 1, surface_count + 1);
  d.sheetmap[r].resize(surface_count + 1, surface_count + 1);
  for (int k = 1; k <= surface_count; ++k) {
    d.layermap[r].set(k);
    d.sheetmap[r].set(k);
  }
  // The mesh control in force when the region opens is attached to it; 0 means there is none.
  if (d.mesh_control > 0) region->spaces.push(static_cast<uint16_t>(d.mesh_control));
  if (d.regionnames.length() < r) d.regionnames.resize(r, r);
  grow_rows(d.regspaces, r);
  grow_rows(d.reginactive, r);
  grow_rows(d.regexplicit, r);
  // The outer index of these tables is the surface or layer and the inner one the region, so each
  // of the surface_count tables has to reach r.
  for (int k = 1; k <= surface_count; ++k) {
    grow_rows(d.layerregspaces[k], r);
    grow_rows(d.sheetregspaces[k], r);
    grow_to(d.sheetregbc[k], r);
    grow_rows(d.layerreginactive[k], r);
    grow_rows(d.layerregexplicit[k], r);
  }
  int n = pd->last_variable;
  // Every variable starts out active in a new region.
  region->varactive.resize(n, n);
  region->varactive.fill(1);
  if (pd->reconnect_given) {
    // RECONNECT may first be given inside an earlier region, after the
    // section sized its tables.
    for (BVector2* t : {&d.layerreginsert, &d.layerregpurge, &d.layerregsplit, &d.layerregswap,
                        &d.layerregrecenter})
      if (t->size() < surface_count) t->Resize(surface_count, surface_count);
    // Copies the reconnect settings in force now into entry r of each table, so a later change
    // affects later regions only. The two arrays are paired by position: a setting added to one
    // needs its partner at the same place in the other.
    for (int k = 1; k <= surface_count; ++k) {
      BVector* tables[5] = {&d.layerreginsert[k], &d.layerregpurge[k], &d.layerregsplit[k],
                            &d.layerregswap[k], &d.layerregrecenter[k]};
      uint8_t values[5] = {pd->reconnect_insert, pd->reconnect_purge, pd->reconnect_split,
                           pd->reconnect_swap, pd->reconnect_recenter};
      for (int t = 0; t < 5; ++t) {
        if (tables[t]->size() < r) tables[t]->resize(r, r);
        (*tables[t])[r] = values[t];
      }
    }
    region->insert = pd->reconnect_insert;
    region->purge = pd->reconnect_purge;
    region->split = pd->reconnect_split;
    region->swap = pd->reconnect_swap;
    region->recenter = pd->reconnect_recenter;
  }
  return r;
}

// Closes the current region: first the surface conditions gathered in curdurfbcid become one set
// per surface, then, for an included region, each parameter left without a default must have a
// definition here. The sets are stored for every kind of region because that step comes before the
// kind is tested.
void PDEParserData::endregion(const PDEParserValue& value) {
  KX_TRACE_THREAD("PDEParserData::endregion", thread);
  PDEData* pd = problem();
  DomainSpec& d = domain_spec();
  BCTable& bcs = formulas()->bcs;
  grow_to(d.sheetbc, surface_count);
  int r = cur_region;
  for (int k = 1; k <= surface_count; ++k) {
    grow_to(d.sheetregbc[k], r);
    d.sheetregbc[k][r] = static_cast<uint16_t>(bcs.find_or_add_set(curdurfbcid[k]));
  }
  Region* region = d.regions[r];
  if (region == nullptr || region->kind != includereg) return;
  Parameter* table = parameters();
  const NVector& undefined = pd->undefined_parameters;
  for (int i = 1; i <= undefined.size(); ++i) {
    int p = undefined[i];
    ParameterRecord* rec = table->record(p);
    if (rec == nullptr) continue;
    const char* name = rec->symbol ? rec->symbol->name.c_str() : "?";
    // A missing definition and one whose top node is undef both count as undefined. Layer 0 is
    // used for problems of fewer than three dimensions.
    auto defined = [&](int layer) {
      const Tree* t = table->get_definition(p, r, layer);
      return t != nullptr && t->op != TreeOp::undef;
    };
    char text[400];
    if (pd->dimensions < 3) {
      if (!defined(0)) {
        std::snprintf(text, sizeof text,
                      "%s is undefined in region %d\nProvide a definition in that region,or "
                      "declare a default value in Definitions",
                      name, r);
        raise_at(value.where, text);
      }
      continue;
    }
    // Layers lie between surfaces, so there is one fewer of them: 3 surfaces give layers 1 and 2
    // to check.
    for (int j = 1; j <= surface_count - 1; ++j) {
      // A layer whose bit is cleared does not contain this region, so it needs no definition.
      if (d.layermap.size() >= r && !d.layermap[r].test(j)) continue;
      // Void and merged layers are exempt as well. The size tests come first because these lists
      // may be shorter than the number of layers.
      bool voided = j <= d.layervoid.size() && d.layervoid[j].find(r) > 0;
      bool merged = j <= d.layermerge.size() && d.layermerge[j].find(r) > 0;
      if (voided || merged || defined(j)) continue;
      char label[200];
      DomainScriptHooks::label(d, label, sizeof label, r, j);
      std::snprintf(text, sizeof text,
                    "%s is undefined in %s\nProvide a definition in that region/layer,or declare "
                    "a default value in Definitions",
                    name, label);
      raise_at(value.where, text);
    }
  }
}

// ---- segments ----

void PDEParserData::log_seg(int e, const TextLoc& where) {
  // Enters a new or reused edge into the current path and turns the working state into data on
  // that edge. The sign of e gives the direction in which the path runs along the edge, so loops
  // store e itself while all per-edge tables are indexed by its absolute value m.
  KX_TRACE_THREAD("PDEParserData::log_seg", thread);
  DomainSpec& d = domain_spec();
  int m = e < 0 ? -e : e;
  Edge* edge = d.edges[m];
  Loop* loop = d.loops[cur_loop];
  if (loop && loop->edges.find(e) == 0) loop->edges.push(e);
  if (cur_loop > 0) edge->loops.push_unique(cur_loop);
  // Each label still open collects the edge too, so one edge may belong to the path and to several
  // labelled loops at once.
  for (int i = 1; i <= label_loops.size(); ++i) {
    if (!label_open[i]) continue;
    Loop* label = d.loops[label_loops[i]];
    if (label->edges.find(e) == 0) label->edges.push(e);
    edge->loops.push_unique(label_loops[i]);
  }
  if (feature_region) edge->flags |= edge_feature;
  edge->location = where;
  // Both end joints receive the periodic image along with the edge.
  if (cur_periodic > 0) {
    edge->add_periodic_image(cur_periodic);
    d.joints[edge->joint1]->add_periodic_image(cur_periodic);
    d.joints[edge->joint2]->add_periodic_image(cur_periodic);
  }
  // With one surface the tag lives on the edge itself and the layer tables are skipped. Merging,
  // not overwriting, matters when an edge is logged again for a second region: conditions from
  // both sides are kept, and a clash is reported.
  if (surface_count <= 1) {
    merge_into(edge->bcset, curbcid[1], where);
    edge->bc2d = 1;
    if (path_spacing > 0) edge->spaces.push(static_cast<uint16_t>(path_spacing));
    return;
  }
  // The tables are grown to the full edge count and not just to m, so every existing edge has an
  // entry.
  int count = d.edges.count;
  for (int k = 1; k <= surface_count; ++k) {
    grow_rows(d.layeredgespaces[k], count);
    grow_rows(d.sheetedgespaces[k], count);
    // A spacing set for this layer or surface wins over the path's spacing. With layerspace 0 and
    // path_spacing 4 the edge gets 4; with layerspace 2 it gets 2; with both 0 nothing is pushed.
    int ls = layerspace[k] > 0 ? layerspace[k] : path_spacing;
    int ss = sheetspace[k] > 0 ? sheetspace[k] : path_spacing;
    if (ls > 0) d.layeredgespaces[k][m].push(static_cast<uint16_t>(ls));
    if (ss > 0) d.sheetedgespaces[k][m].push(static_cast<uint16_t>(ss));
    grow_to(d.layeredgebc[k], count);
    grow_to(d.sheetedgebc[k], count);
    // The tables hold 16-bit tags while merge_into updates an int32_t by reference, so the tag
    // goes out through a local and is written back.
    int32_t tag = d.layeredgebc[k][m];
    merge_into(tag, curbcid[k], where);
    d.layeredgebc[k][m] = static_cast<uint16_t>(tag);
    tag = d.sheetedgebc[k][m];
    merge_into(tag, cursheetbcid[k], where);
    d.sheetedgebc[k][m] = static_cast<uint16_t>(tag);
    grow_to(d.bmerge[k], count);
  }
  // Layer numbers outside 1 to surface_count are ignored. has_merges is set only when a merge was
  // really marked.
  for (int i = 1; i <= merge_layers.size(); ++i) {
    int layer = merge_layers[i];
    if (layer < 1 || layer > surface_count) continue;
    d.bmerge[layer][m] = 1;
    d.has_merges = 1;
  }
}

// Opens a label with a loop of its own, which log_seg fills until the label is closed.
// label_loops, loop_labels and label_open are parallel lists, so the three pushes belong together.
// A closed label stays in the lists, so its name cannot be used again.
void PDEParserData::start_loopalias(const BString& name) {
  for (int i = 1; i <= loop_labels.length(); ++i)
    if (same_name(loop_labels[i], name)) Parse_Error(TextLoc(), "Duplicate Label", nullptr, nullptr);
  DomainSpec& d = domain_spec();
  int loop = d.loops.new_loop();
  d.loops[loop]->name.assign(name);
  label_loops.push(static_cast<uint16_t>(loop));
  loop_labels.push(name);
  label_open.push(1);
}

// Closing only clears the open flag; the loop and the edges it has collected remain. An unknown
// name is an error here, whereas the overload taking an index ignores one out of range.
void PDEParserData::end_loopalias(const BString& name) {
  for (int i = 1; i <= loop_labels.length(); ++i)
    if (same_name(loop_labels[i], name)) {
      label_open[i] = 0;
      return;
    }
  Parse_Error(TextLoc(), "Label does not exist", nullptr, nullptr);
}

void PDEParserData::end_loopalias(int label) {
  if (label >= 1 && label <= label_open.size()) label_open[label] = 0;
}

void PDEParserData::check_joint(const double p[3], const TextLoc& where) {
  // Beyond this size the lengths, areas and spacings worked out from the
  // points overflow; no model is drawn that large.
  constexpr double kLargestCoordinate = 1e30;
  // The test is written as a negated <= so that NaN, for which every comparison is false, is
  // refused along with infinities and oversized values.
  for (int a = 0; a < 3; ++a)
    if (!(std::fabs(p[a]) <= kLargestCoordinate))
      raise_at(where, "Boundary point out of range: coordinates are at most 1e30 in size");
  PDEData* pd = problem();
  // The radius is the second coordinate in system 5 and the first in system 6. Without a metric
  // the system counts as 0 and no radius test is made.
  int system = pd->metric ? pd->metric->system : 0;
  if ((system == 5 && p[1] < 0) || (system == 6 && p[0] < 0))
    raise_at(where, "Negative Radius is Illegal in Cylindrical Geometry.");
}

namespace {

// The parameter an ARRAY or MATRIX value names, or 0.
int named_parameter(const PDEParserValue& v, int kind) {
  // Returns the parameter's index only if the identifier exists and has the wanted kind. Callers
  // treat 0 as a type error.
  return v.id && v.id->kind == kind ? v.id->value : 0;
}

}  // namespace

// Points of a LINE LIST, in order, from the current joint.
static void list_path(PDEParserData* data, const DVector& xs, const DVector& ys,
                      const TextLoc& where, bool spline) {
  DomainSpec& d = data->domain_spec();
  if (spline) {
    // The joint list starts with the current joint, so it is always one longer than the edge list:
    // three new distinct points give 4 joints and 3 edges.
    data->spline_joints.resize(0, 0);
    data->spline_edges.resize(0, 0);
    data->spline_joints.push(data->cur_joint);
  }
  for (int i = 1; i <= xs.size(); ++i) {
    double p[3] = {xs[i], ys[i], 0};
    data->check_joint(p, where);
    int j = d.joints.find_or_add_joint(p, d.limits, data->axis);
    // A point that resolves to the joint already reached is skipped, since it would make an edge
    // from a joint to itself.
    if (j == data->cur_joint) continue;
    if (spline) data->spline_joints.push(j);
    d.joints[j]->location = where;
    int e = spline ? d.edges.new_edge(data->cur_joint, j, data->path_name.c_str())
                   : d.edges.make_line_edge(data->cur_joint, j, d.limits,
                                            data->path_name.c_str());
    data->log_seg(e, where);
    if (spline) data->spline_edges.push(e);
    data->cur_joint = j;
  }
  if (spline) {
    // The spline is shaped only after the loop, when all its joints are known; until then the
    // edges are just connections between neighbours. The lists are emptied so that the next spline
    // does not pick them up.
    DomainScriptHooks::make_spline_edges(d, data->spline_joints, data->spline_edges);
    data->spline_joints.resize(0, 0);
    data->spline_edges.resize(0, 0);
  }
}

void PDEParserData::bdryarray(PDEParserValue& x, PDEParserValue& y, bool spline) {
  KX_TRACE_THREAD("PDEParserData::bdryarray", thread);
  int px = named_parameter(x, SymKind::ArrayName);
  if (px == 0) raise_at(x.where, "Array Required");
  int py = named_parameter(y, SymKind::ArrayName);
  if (py == 0) raise_at(y.where, "Array Required");
  Parameter* table = parameters();
  const TreeVector& ex = table->record(px)->elements;
  const TreeVector& ey = table->record(py)->elements;
  // The arrays are paired by position, one giving x and the other y, so their lengths must agree.
  if (ex.size() != ey.size()) raise_at(y.where, "ARRAY lengths don't match");
  DVector xs("xa"), ys("ya");
  DomainSpec& d = domain_spec();
  for (int i = 1; i <= ex.size(); ++i) {
    double a = 0, b = 0;
    if (!if_constant(ex[i], a)) raise_at(x.where, "A Constant value is required");
    if (!if_constant(ey[i], b)) raise_at(y.where, "A Constant value is required");
    xs.push(a);
    ys.push(b);
    // The limits take in every point before list_path runs, because joint lookup and line creation
    // there are given d.limits. Constants are checked in this loop too, so a bad value is reported
    // before any edge is made.
    d.limits.extend_xyz(a, b, 0);
    d.limits.adjust_fuzz();
  }
  list_path(this, xs, ys, y.where, spline);
}

void PDEParserData::bdrymatrix(PDEParserValue& matrix, bool spline) {
  KX_TRACE_THREAD("PDEParserData::bdrymatrix", thread);
  int p = named_parameter(matrix, SymKind::MatrixName);
  if (p == 0) raise_at(matrix.where, "Matrix Required");
  const TreeVector2& rows = parameters()->record(p)->matrix;
  // Row 1 holds the x values and row 2 the y values.
  if (rows.size() != 2) raise_at(matrix.where, "Position Matrix must have two rows");
  DVector xs("xa"), ys("ya");
  DomainSpec& d = domain_spec();
  for (int i = 1; i <= rows[1].size() && i <= rows[2].size(); ++i) {
    double a = 0, b = 0;
    if (!if_constant(rows[1][i], a) || !if_constant(rows[2][i], b))
      raise_at(matrix.where, "A Constant value is required");
    xs.push(a);
    ys.push(b);
    d.limits.extend_xyz(a, b, 0);
  }
  list_path(this, xs, ys, matrix.where, spline);
}

// Prepares a corner by splitting its joint: the old joint is copied, a flagged edge links the two,
// and the path goes on from the copy. If the corner is the path's start, the first edge has to be
// moved to the copy, as no later segment will begin there.
void PDEParserData::bevlet(uint32_t bits, const TextLoc& where, double radius) {
  KX_TRACE_THREAD("PDEParserData::bevlet", thread);
  if (in_spline) raise_at(where, "Illegal in Spline");
  DomainSpec& d = domain_spec();
  int old = cur_joint;
  int j = d.joints.copy_joint(*d.joints[old]);
  if (old == start_joint) {
    // The corner closes the path: the path's first edge now starts at the copy.
    int attached = 0;
    // Counts the live edges that touch the corner. Exactly two are required, the closing edge and
    // the path's first edge; with a third there would be no single pair of sides to round or bevel
    // between.
    for (int k = 1; k <= d.edges.count; ++k) {
      Edge* e = d.edges[k];
      if (e->live_edge() && (e->joint1 == old || e->joint2 == old)) ++attached;
    }
    if (attached != 2) {
      FILE* debug = kx_trace.context() ? kx_trace.context()->debug_file : nullptr;
      if (debug) d.joints[old]->print_joint(debug, d);
      raise_at(where, "Fillet or Bevel can be applied\nonly to joints with two attached edges");
    }
    Loop* loop = d.loops[cur_loop];
    int first = loop && loop->edges.size() > 0 ? loop->edges[1] : 0;
    Edge* fe = first != 0 ? d.edges[first < 0 ? -first : first] : nullptr;
    int& from = first > 0 ? fe->joint1 : fe->joint2;
    if (fe == nullptr || from != old) raise_at(where, "Joint List inconsistency at Fillet");
    from = j;
  }
  int e = d.edges.new_edge(old, j, path_name.c_str());
  log_seg(e, where);
  Edge* edge = d.edges[e];
  edge->flags |= bits;
  // The radius waits in the arc record until filletize shapes the corner.
  edge->arc.r1 = radius;
  cur_joint = j;
  // The conditions in force at the corner also go to its original joint, merged with whatever set
  // it already has.
  int32_t tag = d.joints[old]->bcset;
  merge_into(tag, curbcid[1], where);
  d.joints[old]->bcset = tag;
}

// Adds a periodic definition and returns its index. The three trees are taken over by the map.
// Working conditions are cleared first, so none given earlier carry over to the periodic path.
int PDEParserData::new_periodic(Tree* x, Tree* y, Tree* z, const TextLoc& where, double sign) {
  KX_TRACE_THREAD("PDEParserData::new_periodic", thread);
  clear_bc(surface_count);
  PDEData* pd = problem();
  PeriodicList& list = domain_spec().periodics;
  int n = list.one_more();
  Periodic* p = list[n];
  Tree* map = new Tree(TreeOp::vector, where);
  map->set_leaf(1, x);
  map->set_leaf(2, y);
  map->set_leaf(3, z);
  // Images beyond the problem's dimension are not part of the map.
  for (int k = pd->dimensions + 1; k <= 3; ++k) {
    // The leaf is detached before it is freed so that the map holds no pointer to it. In a 2D
    // problem the third image is freed and nleaf becomes 2.
    Tree* unused = map->leaf(k);
    map->set_leaf(k, nullptr);
    Free_Tree(unused);
  }
  map->nleaf = static_cast<uint8_t>(pd->dimensions);
  p->map = map;
  int nv = pd->last_variable;
  p->image_vars.resize(nv, nv);
  p->weights.resize(nv, nv);
  p->flags.resize(nv, nv);
  // By default each variable is its own image, and sign becomes the weight for all of them.
  for (int i = 1; i <= nv; ++i) {
    p->image_vars[i] = static_cast<uint16_t>(i);
    p->weights[i] = sign;
    p->flags[i] = 0;
  }
  return n;
}

// Loops, regions, layers and surfaces share one set of names. The result is true or there is no
// return at all, because Parse_Error throws on a duplicate.
bool PDEParserData::uniquename(const BString& name, const TextLoc& where) {
  DomainSpec& d = domain_spec();
  const char* n = name.c_str();
  if (d.loops.find_loop_name(n) > 0 || d.find_region_name(n) > 0 || d.find_layer_name(n) > 0 ||
      d.find_sheet_name(n) > 0) {
    char text[300];
    std::snprintf(text, sizeof text, "Duplicated Domain component Name: %s\n", n);
    Parse_Error(where, text, "Component names must be unique.", nullptr);
  }
  return true;
}

// ---- boundary conditions ----

void PDEParserData::applybc(int kind, IDRecord* s, Tree* tree, const TextLoc& where) {
  // The tree is handed over by the call, so the caller must not free it, and paths that cannot use
  // it free it here. A null tree is a condition without a value, allowed for plain scalar
  // variables only.
  KX_TRACE_THREAD("PDEParserData::applybc", thread);
  if (s == nullptr || s->value == 0) {
    Free_Tree(tree);
    return;
  }
  BCTable& bcs = formulas()->bcs;
  int n = s->value;
  // Records the tree (taken) for variable v; a shared record frees it.
  auto record = [&](Tree* t, int v) {
    int before = bcs.count;
    int index = bcs.find_or_add_record(t, kind, v, bc_place);
    // An index no higher than the old count means an equal record was found and t was not stored.
    // With 7 records before, index 5 is shared and t is freed, while index 8 is new and keeps it.
    if (index <= before) Free_Tree(t);
    setbc(v, index, where);
  };
  if (tree == nullptr) {
    if (s->kind == SymKind::ComplexVariable) raise_at(where, "Complex value required");
    if (s->kind == SymKind::VectorVariable) raise_at(where, "Vector value required");
    if (s->kind != SymKind::Variable) raise_at(where, "Cannot generate BC for this variable type");
    setbc(n, bcs.find_or_add_record(nullptr, kind, n, bc_place), where);
    return;
  }
  // The location is copied because the error paths below free the tree before they report.
  const TextLoc at = tree->where;
  int vclass = 0;
  if (analyzer) {
    try {
      vclass = analyzer->classify_value(tree, 0);
    } catch (...) {
      // The tree was handed over.
      Free_Tree(tree);
      throw;
    }
  }
  switch (s->kind) {
    case SymKind::ComplexVariable: {
      if (vclass != ValClass::Complex) {
        Free_Tree(tree);
        raise_at(at, "Complex value required");
      }
      // A complex variable takes two slots, the real part at n and the imaginary part at n + 1.
      // The copy has to be made before record(re, n), which may free the original along with its
      // node.
      Tree* im = new Tree(TreeOp::imagpart, at);
      im->set_leaf(1, copy_tree(tree));
      Tree* re = new Tree(TreeOp::realpart, at);
      re->set_leaf(1, tree);
      record(re, n);
      record(im, n + 1);
      return;
    }
    case SymKind::VectorVariable: {
      if (vclass != ValClass::Vector) {
        Free_Tree(tree);
        raise_at(at, "Vector value required");
      }
      static const int comps[3] = {167, 168, 169};
      bool first = true;
      for (int slot = 1; slot <= 3; ++slot) {
        int v = s->comp[slot - 1];
        if (v == 0) continue;
        Tree* c = new Tree(comps[slot - 1], at);
        c->set_leaf(1, first ? tree : copy_tree(tree));
        first = false;
        record(c, v);
      }
      if (first) Free_Tree(tree);
      return;
    }
    case SymKind::Variable:
      if (vclass != ValClass::Scalar) {
        Free_Tree(tree);
        raise_at(at, "Scalar value required");
      }
      record(tree, n);
      return;
    default:
      Free_Tree(tree);
      raise_at(where, "Cannot generate BC for this variable type");
  }
}

// Writes a record index into the working row that the current state selects; a later condition for
// the same variable replaces the earlier one. Nothing reaches an edge or region until log_seg or
// endregion turns the rows into sets.
void PDEParserData::setbc(int v, int index, const TextLoc& where) {
  PDEData* pd = problem();
  // After an OBJ import there are no drawn paths to attach to, so conditions go to one list by
  // variable, before any of the placement rules apply.
  if (pd->obj_imported) {
    grow_to(import_bcid, v);
    import_bcid[v] = static_cast<uint16_t>(index);
    return;
  }
  if (v < 1 || v > pd->last_variable) return;
  // On a surface, a condition inside a path belongs to the edges there, and one outside belongs to
  // the region's whole surface, which endregion stores.
  if (cur_surface > 0) {
    NVector2& rows = cur_loop > 0 ? cursheetbcid : curdurfbcid;
    rows[cur_surface][v] = static_cast<uint16_t>(index);
    return;
  }
  if (cur_loop == 0)
    raise_at(where, "Boundary conditions must be placed\ninside the boundary path\n(after START)");
  if (cur_layer > 0) {
    curbcid[cur_layer][v] = static_cast<uint16_t>(index);
    return;
  }
  // With neither layer nor surface named, the condition covers every row: with 3 surfaces,
  // variable 2 is written at entry 2 of all three.
  for (int k = 1; k <= curbcid.size(); ++k) curbcid[k][v] = static_cast<uint16_t>(index);
}

// Forgets the edge conditions, spacings and merge layers, and sets the surface rows back to those
// in gsurfbcid, not to zero. The second loop bound lets it run before the rows have been sized
// that far.
void PDEParserData::clear_bc(int rows) {
  for (int k = 1; k <= rows && k <= curbcid.size(); ++k) {
    curbcid[k].fill(0);
    cursheetbcid[k].fill(0);
    curdurfbcid[k].assign(gsurfbcid[k]);
  }
  path_spacing = 0;
  layerspace.fill(0);
  sheetspace.fill(0);
  merge_layers.resize(0, 0);
}

void PDEParserData::pointbc(int kind, IDRecord* s, Tree* tree, const TextLoc& where) {
  KX_TRACE_THREAD("PDEParserData::pointbc", thread);
  BCTable& bcs = formulas()->bcs;
  auto record = [&](Tree* t, int v) {
    // Point conditions get a record of their own each time and are not shared as in applybc. They
    // wait in row 1 of curpvalid until apply_pointbcs.
    int index = bcs.new_record();
    bcs.set_record(index, t, kind, v, bc_level_point);
    curpvalid[1][v] = static_cast<uint16_t>(index);
  };
  if (s && s->kind == SymKind::Variable) {
    record(tree, s->value);
  } else if (s && s->kind == SymKind::ComplexVariable) {
    Tree* im = new Tree(TreeOp::imagpart, where);
    im->set_leaf(1, copy_tree(tree));
    Tree* re = new Tree(TreeOp::realpart, where);
    re->set_leaf(1, tree);
    record(re, s->value);
    record(im, s->value + 1);
  } else if (s && s->kind == SymKind::VectorVariable) {
    static const int comps[3] = {167, 168, 169};
    bool first = true;
    // Components without a variable are skipped. For comp {3, 0, 5} the tree goes under the first
    // component for variable 3, and a copy under the third for variable 5.
    for (int slot = 1; slot <= 3; ++slot) {
      int v = s->comp[slot - 1];
      if (v == 0) continue;
      Tree* c = new Tree(comps[slot - 1], where);
      c->set_leaf(1, first ? tree : copy_tree(tree));
      first = false;
      record(c, v);
    }
    if (first) Free_Tree(tree);
  } else {
    Free_Tree(tree);
  }
  ++pending_point_bcs;
}

// Puts the waiting point conditions on one joint as a single set, replacing the joint's tag where
// merge_into would combine. The rows and the counter are cleared even for a joint number out of
// range, so the conditions cannot slip to a later joint.
void PDEParserData::apply_pointbcs(int joint) {
  if (pending_point_bcs <= 0) return;
  DomainSpec& d = domain_spec();
  if (joint >= 1 && joint <= d.joints.count)
    d.joints[joint]->bcset = formulas()->bcs.find_or_add_set(curpvalid[1]);
  for (int k = 1; k <= curpvalid.size(); ++k) curpvalid[k].fill(0);
  pending_point_bcs = 0;
}
