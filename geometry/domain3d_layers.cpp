// The surface and layer domains of a layered domain: each surface and each
// layer becomes a planar domain of the base regions that exist there,
// analysed like a 2-D domain; surfaces are then lifted to their heights.
// Also the matching of entities between neighbouring surfaces and the
// debug views.
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/pde_data.h"
#include "equations/bc_table.h"
#include "equations/formulas.h"
#include "expr/tree.h"
#include "expr/tree_vector.h"
#include "geometry/domain3d_support.h"
#include "geometry/domain_evaluation.h"
#include "geometry/domain_spec.h"
#include "geometry/domain_view.h"
#include "geometry/surface_trees.h"

// sheet_funs must run first: it makes the surface domains, the layer domains between them, and the
// trees that give each surface its height. layer_surfaces then selects what the base regions need
// in each domain, copies and renumbers it, and sets heights at joints and edge midpoints while the
// shared limits grow to hold them. surface_domain relies on the align and merge lists left by
// domain_surface to tie edges and regions to the surface below. Numbers count from 1 with 0 for
// none, layer k lies between surfaces k and k+1, and the base numbers lead from a copy back to the
// lists of the whole domain.
DomainSpec::SheetsView DomainSpec::sheets_view = nullptr;

namespace layered {

// The owner is a pointer to the problem's pointer, so both levels are tested before the reference
// is formed.
PDEData& problem_of(const Domain& d) {
  if (!d.owner || !*d.owner) Exec_Error("Layered domain: the domain has no problem");
  return **d.owner;
}

FILE* debug_file() {
  ThreadContext* c = current_thread_context(-1);
  return c ? c->debug_file : nullptr;
}

// find gives the 1-based place of the value and 0 when it is absent, hence the test for > 0. The
// range test comes first because a table may hold fewer rows than there are layers.
bool listed(const LVector2& table, int32_t layer, int32_t value) {
  return layer >= 1 && layer <= table.size() && table[layer].find(value) > 0;
}

// k is tested against the row's own length, so rows may differ in length. domain_inclusions leans
// on this at the top surface n, where it asks for layer n although the layers end at n-1.
bool bit(const BitVector2& map, int32_t region, int32_t k) {
  if (region < 1 || region > map.size() || k < 1) return false;
  const BitVector& row = map[region];
  return k <= row.size() && row.test(k) != 0;
}

// region is the number within s, not the base number. For a surface z = 2 + x the tree is z - (2 +
// x); at x = 1, z = 0 it gives -3, and the result is 3.
double height(const Domain& s, int32_t region, double x, double y) {
  const Tree* t = s.sheetreg && region >= 1 && region <= s.sheetreg->size()
                      ? (*s.sheetreg)[region]
                      : nullptr;
  if (!t) return 0;
  bool ok = true;
  // The tree is z - f: at z = 0 it gives -f.
  return -DomainEvaluation::value_at(DomainEvaluation::of(s), t, DPoint3{x, y, 0}, ok);
}

}  // namespace layered

using layered::bit;
using layered::height;
using layered::listed;
using layered::problem_of;

// ---- surface functions ----

void DomainSpec::start_base_domain(Domain& t) {
  t.axial = axial;
  t.short_copy(*this);
  t.regionnames.assign(regionnames);
  t.layernames.assign(layernames);
  t.sheetnames.assign(sheetnames);
  t.mesh_control = mesh_control;
}

// Every surface gets its regions before domain_surface runs, and the continuity test comes last
// because its tolerance is taken from the z range that domain_surface has built up in limits over
// all surfaces.
void DomainSpec::layer_surfaces() {
  const int32_t n = sheetdomains.count;
  for (int32_t k = 1; k <= n; ++k) domain_inclusions(k);
  for (int32_t k = 1; k <= n - 1; ++k) mix_domains(k);
  for (int32_t k = n - 1; k >= 1; --k) mix_domains(k);
  for (int32_t k = 1; k <= n; ++k) domain_surface(k);
  limits.update();
  sheet_continuity();
}

// Starts afresh: both domain lists are emptied, then n surfaces and n-1 layers are made. Three
// surfaces give two layers, added while k is 2 and 3. The trees are stored here under base region
// numbers; domain_inclusions moves them later to the numbers within each surface.
void DomainSpec::sheet_funs() {
  KX_TRACE_THREAD("DomainSpec::sheet_funs", thread);
  PDEData& pd = problem_of(*this);
  const int32_t d = regions.count;
  const int32_t n = sheetnames.length();
  sheetdomains.clear();
  layerdomains.clear();
  for (int32_t k = 1; k <= n; ++k) {
    Domain& s = *sheetdomains[sheetdomains.add_domain(owner)];
    TreeVector** lists[3] = {&s.sheetreg, &s.gradsheet, &s.curvsheet};
    // The three lists are made the same length, one slot per base region. A region without a
    // surface function leaves its slots unset, and height then returns 0 for it.
    for (TreeVector** l : lists) {
      if (!*l) *l = new TreeVector;
      (*l)->create(d, d);
    }
    s.tablesurface.resize(d, d);
    s.tablesurface.fill(0);
    s.surface_number = k;
    const Tree* own = sheetfuns && k <= sheetfuns->size() ? (*sheetfuns)[k] : nullptr;
    // The surface holds its own copy of the function; the trees of the regions are built from the
    // source in sheetfuns, which may be that of the surface below.
    s.surface_function = copy_tree(own);
    s.surface_name.assign_cstr(sheetnames[k].c_str());
    if (k < n && k <= layernames.length()) s.layer_name.assign_cstr(layernames[k].c_str());
    if (k <= sheetlocs.count()) s.location = sheetlocs[k];
    s.axial = axial;
    // Surface 1 has no layer beneath it, so layer k-1 is added together with surface k.
    if (k > 1) layerdomains.add_domain(owner);
    check_surface_parameters(pd, s.surface_function);
    int32_t tables = 0;
    for (int32_t r = 1; r <= d; ++r) {
      // A region merged in the layer below takes that layer's bottom
      // surface for its top too.
      const Tree* source = own;
      if (k > 1 && listed(layermerge, k - 1, r)) source = (*sheetfuns)[k - 1];
      if (!source) continue;
      SurfaceTrees st = region_surface_trees(pd, r, source);
      if (st.table) {
        s.tablesurface[r] = 1;
        s.surface_table = const_cast<Table*>(st.table);
        ++tables;
      }
      if (st.bent) curved_surfaces = 1;
      (*s.sheetreg)[r] = st.value;
      (*s.gradsheet)[r] = st.gradient;
      (*s.curvsheet)[r] = st.curvature;
    }
    // The surface takes the regular mesh setting of the problem when all its regions come from
    // tables; a single region given by a formula, or without a function, prevents it.
    if (d > 0 && tables == d) s.regular_mesh = pd.regular_mesh;
  }
}

void DomainSpec::mix_domains(int32_t) { KX_TRACE_THREAD("DomainSpec::mix_domains", thread); }

// ---- inclusions and copies ----

void DomainSpec::mark_edge_joints(Domain& d, int32_t e) {
  if (e < 0) e = -e;
  if (e < 1 || e > edges.count) return;
  d.selected_edges.push_unique_nonzero(e);
  d.selected_joints.push_unique_nonzero(edges[e]->joint1);
  d.selected_joints.push_unique_nonzero(edges[e]->joint2);
}

namespace {

// Region r's loops, their edges and joints selected in d.
void select_region(DomainSpec& spec, Domain& d, const Region& r) {
  for (int32_t l = 1; l <= r.loops.size(); ++l) {
    const int32_t loop = r.loops[l];
    if (loop < 1 || loop > spec.loops.count) continue;
    d.selected_loops.push_unique(loop);
    const LVector& list = spec.loops[loop]->edges;
    for (int32_t i = 1; i <= list.size(); ++i) spec.mark_edge_joints(d, list[i]);
  }
}

// The tree already at the target is freed before it is overwritten, and the source slot is set to
// null so that one tree never has two owners. from and to must differ: with equal numbers the tree
// would be freed and then lost.
void move_tree(TreeVector* v, int32_t from, int32_t to) {
  if (!v || from > v->size() || to > v->size()) return;
  Tree* t = (*v)[to];
  Free_Tree(t);
  (*v)[to] = (*v)[from];
  (*v)[from] = nullptr;
}

void clear_selection(Domain& d) {
  d.dimension = 2;
  d.selected_joints.resize(0, -1);
  d.selected_edges.resize(0, -1);
  d.selected_loops.resize(0, -1);
}

}  // namespace

// Selects what surface k and the layer under it need, still in base numbers; domain_copy makes the
// copies. A region belongs to the surface if it exists in the layer below, in the layer above, or
// on the surface itself, but to the layer domain only if it exists in that layer.
void DomainSpec::domain_inclusions(int32_t k) {
  KX_TRACE_THREAD("DomainSpec::domain_inclusions", thread);
  if (k < 1 || k > sheetdomains.count) Exec_Error("DomainSpec::domain_inclusions: no such surface");
  Domain& s = *sheetdomains[k];
  Domain* l = k >= 2 && k - 1 <= layerdomains.count ? layerdomains[k - 1] : nullptr;
  clear_selection(s);
  if (l) clear_selection(*l);
  for (int32_t r = 1; r <= regions.count; ++r) {
    const bool below = k >= 2 && bit(layermap, r, k - 1);
    const bool above = bit(layermap, r, k);
    const bool on = bit(sheetmap, r, k);
    if (!below && !above && !on) continue;
    // The copy may get a lower number than the base region. If regions 1 and 3 exist here but 2
    // does not, region 3 becomes number 2, and base keeps the 3 for later lookups in the layer and
    // merge tables.
    const int32_t i = s.regions.copy_region(*regions[r]);
    s.regions[i]->base = r;
    if (i != r) {
      // The trees follow the region to its number in this surface.
      move_tree(s.sheetreg, r, i);
      move_tree(s.gradsheet, r, i);
      move_tree(s.curvsheet, r, i);
      // The table mark moves along with the trees, or it would describe a different region after
      // the renumbering.
      if (r <= s.tablesurface.size() && i <= s.tablesurface.size()) {
        s.tablesurface[i] = s.tablesurface[r];
        s.tablesurface[r] = 0;
      }
    }
    select_region(*this, s, *regions[r]);
    if (below && l) {
      const int32_t j = l->regions.copy_region(*regions[r]);
      l->regions[j]->base = r;
      select_region(*this, *l, *regions[r]);
    }
  }
  bool bounded = false;
  for (int32_t j = 1; j <= joints.count; ++j) {
    Joint& jt = *joints[j];
    // A point fixed in the plane alone goes into every surface and layer, since this runs for each
    // k. A point with a height of its own has to lie on the surface to be taken in.
    if (jt.flags & joint_fixpoint) {
      s.selected_joints.push_unique_nonzero(j);
      if (l) l->selected_joints.push_unique_nonzero(j);
    } else if (jt.flags & joint_fixpoint3) {
      // The region bounds are brought up to date before the first find_region, at most once per
      // call, and not at all when no such point is left.
      if (!bounded) {
        bound_regions();
        bounded = true;
      }
      const int32_t r = find_region(DPoint2{jt.pos[0], jt.pos[1]});
      if (r == 0) continue;
      // find_region answers with a base number, but the trees now sit under the surface's own
      // numbers, so the region is looked up by its base and i, not r, is passed to height.
      for (int32_t i = 1; i <= s.regions.count; ++i) {
        if (s.regions[i]->base != r) continue;
        const double z = height(s, i, jt.pos[0], jt.pos[1]);
        // Surfaces are handled from k = 1 upwards and the flag is cleared on the base joint, so
        // where two surfaces meet at the point the lower one takes it.
        if (std::fabs(z - jt.pos[2]) < limits.fuzz) {
          s.selected_joints.push_unique_nonzero(j);
          // It now belongs to this surface, not to the free points.
          jt.flags &= ~static_cast<uint32_t>(joint_fixpoint3);
        }
        // A base region is copied into a surface once, so the search ends at its copy whether or
        // not the height agreed.
        break;
      }
    }
  }
}

namespace {

// Sorting a copy leaves the selection untouched and lets the copied items follow the order of the
// base numbers rather than the order in which the regions were walked.
void sorted_copy(LVector& out, const LVector& in) {
  out.assign(in);
  out.sort();
}

// Returns null for a row the table lacks, which append_spaces takes as nothing to add, so the
// tables may be shorter than the lists they describe.
const NVector* nested_row(const NVector2& t, int32_t i) {
  return i >= 1 && i <= t.size() ? &t[i] : nullptr;
}

const NVector* nested_row(const NVector3& t, int32_t a, int32_t i) {
  if (a < 1 || a > t.size()) return nullptr;
  return i >= 1 && i <= t[a].size() ? &t[a][i] : nullptr;
}

int32_t tag_at(const NVector2& t, int32_t a, int32_t i) {
  const NVector* row = nested_row(t, a);
  return row && i >= 1 && i <= row->size() ? (*row)[i] : 0;
}

// A spacing named for both a whole layer and one of its edges is entered once.
void append_spaces(NVector& to, const NVector* from) {
  if (!from) return;
  for (int32_t i = 1; i <= from->size(); ++i) to.push_unique_nonzero((*from)[i]);
}

}  // namespace

// Copies the selected items into d and renumbers every reference among them. a is the layer number
// and b the surface number; domain_surface passes one of them and 0 for the other. It may run once
// per domain after domain_inclusions: a second run would copy the items again and send loop
// numbers already renumbered through the map anew.
void DomainSpec::domain_copy(Domain& d, int32_t a, int32_t b) {
  KX_TRACE_THREAD("DomainSpec::domain_copy", thread);
  PDEData& pd = problem_of(*this);
  BCTable* bcs = pd.formulas ? &pd.formulas->bcs : nullptr;
  // Each map leads from a base number to the number in d, with 0 for an item that was not copied.
  // If base joint 7 is the third one copied into an empty list, jmap[7] is 3. Joints come before
  // edges and edges before loops because each step reads the map filled by the one before.
  NVector jmap, emap, lmap;
  jmap.resize(joints.count, joints.count);
  jmap.fill(0);
  emap.resize(edges.count, edges.count);
  emap.fill(0);
  lmap.resize(loops.count, loops.count);
  lmap.fill(0);
  LVector order;
  sorted_copy(order, d.selected_joints);
  for (int32_t n = 1; n <= order.size(); ++n) {
    const int32_t i = order[n];
    if (i < 1 || i > joints.count) continue;
    const int32_t j = d.joints.copy_joint(*joints[i]);
    d.joints[j]->base = i;
    jmap[i] = static_cast<uint16_t>(j);
  }
  sorted_copy(order, d.selected_edges);
  for (int32_t n = 1; n <= order.size(); ++n) {
    const int32_t i = order[n];
    if (i < 1 || i > edges.count) continue;
    const Edge& src = *edges[i];
    const int32_t k = d.edges.copy_edge(src);
    emap[i] = static_cast<uint16_t>(k);
    Edge& e = *d.edges[k];
    // An end joint that was not selected becomes 0 instead of keeping a base number, which would
    // point at some other joint in d.
    e.joint1 = src.joint1 >= 1 && src.joint1 <= jmap.size() ? jmap[src.joint1] : 0;
    e.joint2 = src.joint2 >= 1 && src.joint2 <= jmap.size() ? jmap[src.joint2] : 0;
    e.bcset = src.bcset;
    // Spacings and boundary conditions given for the layer or the surface are added to those the
    // edge has from the base plane; the tables are indexed by the base edge number i, not by k.
    if (a > 0) {
      append_spaces(e.spaces, nested_row(layerspaces, a));
      append_spaces(e.spaces, nested_row(layeredgespaces, a, i));
      if (bcs) e.bcset = bcs->combine_tags(e.bcset, tag_at(layeredgebc, a, i));
    }
    if (b > 0) {
      append_spaces(e.spaces, nested_row(sheetspaces, b));
      append_spaces(e.spaces, nested_row(sheetedgespaces, b, i));
      if (bcs) e.bcset = bcs->combine_tags(e.bcset, tag_at(sheetedgebc, b, i));
    }
  }
  sorted_copy(order, d.selected_loops);
  for (int32_t n = 1; n <= order.size(); ++n) {
    const int32_t i = order[n];
    if (i < 1 || i > loops.count) continue;
    const int32_t m = d.loops.copy_loop(*loops[i]);
    lmap[i] = static_cast<uint16_t>(m);
    Loop& loop = *d.loops[m];
    loop.base = i;
    loop.sheet = b;
    for (int32_t x = 1; x <= loop.edges.size(); ++x) {
      const int32_t s = loop.edges[x];
      // The sign carries the direction and must survive the renumbering: with emap[12] = 5, an
      // entry of -12 becomes -5.
      const int32_t mag = s < 0 ? -s : s;
      if (mag < 1 || mag > emap.size() || emap[mag] == 0) continue;
      const int32_t e = emap[mag];
      loop.edges[x] = s < 0 ? -e : e;
      d.edges[e]->loops.push_unique(i);
    }
  }
  // The regions were copied earlier, in domain_inclusions, and hold base loop numbers until this
  // point.
  for (int32_t r = 1; r <= d.regions.count; ++r) {
    LVector& list = d.regions[r]->loops;
    for (int32_t x = 1; x <= list.size(); ++x)
      if (list[x] >= 1 && list[x] <= lmap.size() && lmap[list[x]] != 0) list[x] = lmap[list[x]];
  }
  d.periodics.copy_plist(periodics, false, jmap, emap, empty_renumbering());
  d.limits = limits;
  d.exclusions.assign(exclusions);
}

// ---- completing the surfaces ----

void DomainSpec::show_dbdomain(Domain& d, const char* word, int32_t number, const char* name,
                               bool pause) {
  KX_TRACE_THREAD("DomainSpec::show_dbdomain", thread);
  PDEData& pd = problem_of(*this);
  char title[400];
  // The name comes from the script: an argument, never the format.
  if (name && *name)
    std::snprintf(title, sizeof title, "%s %d '%s' Domain", word, number, name);
  else
    std::snprintf(title, sizeof title, "%s %d Domain", word, number);
  // Without a view the drawing is skipped, but the pause below still takes place if asked for.
  if (std::unique_ptr<DomainView> v = DomainView::for_problem(owner)) {
    v->select_list(1);
    const DRect3& b = d.limits.box;
    v->frame(b.x0, b.y0, b.x1, b.y1, pd.axis_labels[0].c_str(), pd.axis_labels[1].c_str());
    d.show_domain(*v, -1, false);
    v->set_font(0, 0, 0);
    v->set_text_align(0, 1);
    v->set_text_color(v->default_colour());
    v->page_text(title, 0, 1);
    v->swap_redraw();
    v->explode();
  }
  if (pause) pd.pause_quit(title, false);
}

void DomainSpec::show_sheets(const DPoint3& p) {
  KX_TRACE_THREAD("DomainSpec::show_sheets", thread);
  // The view is a hook that starts as null; until one is set the call does nothing, so the error
  // reports can call this in programs without a display.
  if (sheets_view) sheets_view(*this, p);
}

// p.z and z are the two heights found at the same x and y, and Err is their distance. The text
// goes to the debug file with the call chain before the view and the pause, so it is on record
// even if the job ends there.
void DomainSpec::discontinuous(int32_t k, const DPoint3& p, double z) {
  KX_TRACE_THREAD("DomainSpec::discontinuous", thread);
  PDEData& pd = problem_of(*this);
  char text[300];
  std::snprintf(text, sizeof text, "Surface %d is discontinuous at (%g,%g) Z=%g <> %g, Err=%g\n", k,
                p.x, p.y, p.z + 0.0, z + 0.0, std::fabs(z - p.z));  // no "-0" from a negated height
  if (FILE* f = layered::debug_file()) {
    std::fputs(text, f);
    if (ThreadContext* c = current_thread_context(-1))
      if (c->tb) c->tb->print_chain(f, 10);
  }
  show_sheets(p);
  pd.pause_quit(text, false);
}

// Needs e.joints to be set and both end joints to be valid, as they are used unchecked. The edge
// is reported by the last of its base numbers, or 0 if it has none.
void DomainSpec::align_error(const Edge& e, int32_t layer) {
  KX_TRACE_THREAD("DomainSpec::align_error", thread);
  PDEData& pd = problem_of(*this);
  const int32_t base = e.base.size() > 0 ? e.base[e.base.size()] : 0;
  const JointList& js = *e.joints;
  const Joint& a = *js[e.joint1];
  const Joint& b = *js[e.joint2];
  char text[400];
  std::snprintf(text, sizeof text,
                "Can't Align Edge %d in Layer %d\n(%g,%g) to (%g,%g)\nClick 'Domain' to examine "
                "boundaries.",
                base, layer, a.pos[0], a.pos[1], b.pos[0], b.pos[1]);
  show_sheets(DPoint3{a.pos[0], a.pos[1], a.pos[2]});
  pd.pause_quit(text, false);
}

// Builds layer k-1 and surface k in full: copy, planar analysis, periodic edges, then the heights.
// The sides of edges and the region lists of joints are read after the analysis. Steps between
// regions are reported here, and the regions to be aligned or merged with the surface below are
// listed for surface_domain.
void DomainSpec::domain_surface(int32_t k) {
  KX_TRACE_THREAD("DomainSpec::domain_surface", thread);
  PDEData& pd = problem_of(*this);
  if (k < 1 || k > sheetdomains.count) Exec_Error("DomainSpec::domain_surface: no such surface");
  // The batch program shows no surface or layer domain.
  const bool batch = have_window_services() && window_services().is_batch();
  const bool review = !batch && (pd.domain_review || pd.getdbflag("DOMAIN"));
  if (k >= 2) {
    Domain& l = *layerdomains[k - 1];
    const char* name = k - 1 <= layernames.length() ? layernames[k - 1].c_str() : "";
    domain_copy(l, k - 1, 0);
    if (review) show_dbdomain(l, "Raw Layer", k - 1, name, false);
    l.domain_analysis2();
    l.periodic_edges();
    if (review) show_dbdomain(l, "Layer", k - 1, name, true);
  }
  Domain& s = *sheetdomains[k];
  const char* name = s.surface_name.c_str();
  domain_copy(s, 0, k);
  if (review) show_dbdomain(s, "Raw Surface", k, name, false);
  s.domain_analysis2();
  s.periodic_edges();
  if (review) show_dbdomain(s, "Surface", k, name, true);

  // Joint heights: a joint takes its first region's surface, or a merged
  // region's where the layer below is merged there.
  const int32_t nr = s.regions.count;
  DPoint3Vector points;
  points.resize(nr, nr);
  NVector counts;
  counts.resize(nr, nr);
  counts.fill(0);
  for (int32_t r = 1; r <= nr; ++r) points[r] = DPoint3{0, 0, 0};
  const bool merges = k >= 2 && k - 1 <= layermerge.size() && layermerge[k - 1].size() > 0;
  for (int32_t j = 1; j <= s.joints.count; ++j) {
    Joint& jt = *s.joints[j];
    if (!jt.live || jt.regions.size() == 0) continue;
    int32_t r = jt.regions[1];
    if (merges) {
      for (int32_t p = 1; p <= jt.regions.size(); ++p) {
        if (r >= 1 && r <= nr) {
          points[r].x += jt.pos[0];
          points[r].y += jt.pos[1];
          ++counts[r];
        }
        const int32_t rp = jt.regions[p];
        // A merged region overrides the first one, and the last merged region in the list wins.
        // surface_region records the choice, so that sheet_continuity passes over this joint,
        // where unmerged regions may rightly have another height.
        if (rp >= 1 && rp <= nr && listed(layermerge, k - 1, s.regions[rp]->base)) {
          r = rp;
          jt.surface_region = r;
        }
      }
    }
    jt.pos[2] = height(s, r, jt.pos[0], jt.pos[1]);
    // match_joint compares the input triples in a rotation, so they must hold the plane position
    // before pos is turned.
    if (axial)
      for (int i = 0; i < 3; ++i) jt.input[i] = jt.pos[i];
    limits.extend_xyz(jt.pos[0], jt.pos[1], jt.pos[2]);
  }
  for (int32_t r = 1; r <= nr; ++r) {
    // Counts are filled only when the layer below has merges; the test also keeps the division
    // from meeting a zero count.
    if (counts[r] == 0) continue;
    const double x = points[r].x / counts[r], y = points[r].y / counts[r];
    limits.extend_xyz(x, y, height(s, r, x, y));
  }
  // Side 0, the outside of the domain, counts as not merged, which matters in the test for
  // enclosed regions below.
  auto merged = [&](int32_t r) {
    return merges && r >= 1 && r <= nr && listed(layermerge, k - 1, s.regions[r]->base);
  };
  // The first step found for an unmerged region is kept until all its edges can be judged.
  struct Step {
    bool found = false;
    DPoint3 at{0, 0, 0};
    double z = 0;
  };
  std::vector<Step> steps(static_cast<size_t>(nr) + 1);
  auto note_step = [&](int32_t r, const DPoint3& at, double z) {
    if (r < 1 || r > nr || steps[r].found) return;
    steps[r] = Step{true, at, z};
  };
  for (int32_t i = 1; i <= s.edges.count; ++i) {
    Edge& e = *s.edges[i];
    if (!e.live_edge()) continue;
    DPoint2 m;
    e.point_at_distance(m, 0.5 * e.length);
    e.mid[0] = m.x;
    e.mid[1] = m.y;
    double z1 = 0, z2 = 0;
    // With regions on both sides the right one sets the midpoint's height, since it is written
    // last; z1 and z2 keep both for the comparison.
    if (e.left >= 1 && e.left <= nr) {
      z1 = e.mid[2] = height(s, e.left, m.x, m.y);
      limits.extend_xyz(m.x, m.y, z1);
    }
    if (e.right >= 1 && e.right <= nr) {
      z2 = e.mid[2] = height(s, e.right, m.x, m.y);
      limits.extend_xyz(m.x, m.y, z2);
    }
    // A region merged in the layer below keeps that layer's bottom; its
    // step to an unmerged neighbour is judged below, region by region.
    const bool step = merged(e.left) || merged(e.right);
    // Three cases. With no merged side a step is an error at once. With two merged sides both lie
    // on the bottom surface of the layer, so any step belongs to that surface and is not reported
    // here. With one merged side, say left at 1 and right at 2, the step is noted against the
    // right region.
    if (e.left >= 1 && e.left <= nr && e.right >= 1 && e.right <= nr &&
        std::fabs(z1 - z2) > limits.fuzz) {
      if (!step)
        discontinuous(k, DPoint3{m.x, m.y, z2}, z1);
      else if (merged(e.left) != merged(e.right))
        note_step(merged(e.left) ? e.right : e.left, DPoint3{m.x, m.y, z2}, z1);
    }
    if (e.shape == edge_arc || e.shape == edge_erc) e.arc.cz = e.mid[2];
  }
  // Shared joints and edges take the merged height, so an unmerged region
  // stepping up from a merged one comes down to it along its whole rim.
  // That closes only when merged regions surround it on every edge;
  // otherwise its rim would need a wall the surface cannot hold.
  for (int32_t r = 1; r <= nr; ++r) {
    if (!steps[r].found) continue;
    bool enclosed = true;
    // An edge with the outside or an unmerged region across it makes the region not enclosed. A
    // region at height 2 ringed by merged regions at height 1 passes; if one of its edges lies on
    // the outer boundary, the step is reported.
    for (int32_t i = 1; i <= s.edges.count && enclosed; ++i) {
      const Edge& e = *s.edges[i];
      if (!e.live_edge() || (e.left != r && e.right != r)) continue;
      const int32_t other = e.left == r ? e.right : e.left;
      if (other != r) enclosed = merged(other);  // a feature line inside r is no rim
    }
    if (!enclosed) discontinuous(k, steps[r].at, steps[r].z);
  }
  // A region is listed when it is included here and its base region also exists in the surface
  // below and in the layer between. bendadapted aligns all such regions, not just those named in
  // the table.
  if (k >= 2 && (bendadapted || (k - 1 <= layeralign.size() && layeralign[k - 1].size() > 0) ||
                 merges)) {
    const Domain& below = *sheetdomains[k - 1];
    const Domain& layer = *layerdomains[k - 1];
    for (int32_t r = 1; r <= nr; ++r) {
      const Region& reg = *s.regions[r];
      if (reg.kind != includereg) continue;
      if (!match_region(below.regions, reg) || !match_region(layer.regions, reg)) continue;
      if (bendadapted || listed(layeralign, k - 1, reg.base)) s.align_regions.push(r);
      if (listed(layermerge, k - 1, reg.base)) s.merge_regions.push(r);
    }
  }
}

// Compares the stored height of each joint with that of every region meeting there. The tolerance
// is a thousandth of the whole z range: for heights from 0 to 5, a difference above 0.005 is
// reported.
int DomainSpec::sheet_continuity() {
  KX_TRACE_THREAD("DomainSpec::sheet_continuity", thread);
  const double t = 0.001 * (limits.box.z1 - limits.box.z0);
  for (int32_t k = 1; k <= sheetdomains.count; ++k) {
    Domain& s = *sheetdomains[k];
    for (int32_t j = 1; j <= s.joints.count; ++j) {
      const Joint& jt = *s.joints[j];
      if (!jt.live || jt.surface_region != 0) continue;
      for (int32_t i = 1; i <= jt.regions.size(); ++i) {
        const double v = height(s, jt.regions[i], jt.pos[0], jt.pos[1]);
        if (std::fabs(v - jt.pos[2]) > t)
          discontinuous(k, DPoint3{jt.pos[0], jt.pos[1], jt.pos[2]}, v);
      }
    }
  }
  return 0;
}

// Needs domain_surface to have run for this surface, as it reads the align and merge lists. It
// drops edges and joints that fail the region test, then ties the remaining edges beside listed
// regions to their partners in the surface below.
void DomainSpec::surface_domain(int32_t k) {
  KX_TRACE_THREAD("DomainSpec::surface_domain", thread);
  if (k < 1 || k > sheetdomains.count) Exec_Error("DomainSpec::surface_domain: no such surface");
  Domain& s = *sheetdomains[k];
  // The copy made in domain_copy dates from before the heights were added, so the limits are taken
  // again.
  s.limits = limits;
  for (int32_t i = 1; i <= s.edges.count; ++i) {
    Edge& e = *s.edges[i];
    if (e.live_edge() && !test_reglist(s, e.regions, "Edge", i, e.location))
      e.flags &= ~static_cast<uint32_t>(edge_live);
  }
  for (int32_t j = 1; j <= s.joints.count; ++j) {
    Joint& jt = *s.joints[j];
    if (jt.live && !test_reglist(s, jt.regions, "Joint", j, jt.location)) jt.live = 0;
  }
  if (k < 2) return;
  const Domain& below = *sheetdomains[k - 1];
  for (int32_t i = 1; i <= s.edges.count; ++i) {
    Edge& e = *s.edges[i];
    if (!e.live_edge()) continue;
    auto considered = [&](int32_t r) {
      return r > 0 && (s.align_regions.find(r) > 0 || s.merge_regions.find(r) > 0);
    };
    const bool left = considered(e.left), right = considered(e.right);
    // An edge with no listed region on either side needs no partner, unless bendadapted asks for
    // all edges to be aligned.
    if (!left && !right) {
      if (bendadapted) align_error(e, k - 1);
      continue;
    }
    const int32_t m = match_edge(below.edges, below.joints, e, s.joints);
    if (m == 0) {
      align_error(e, k - 1);
      continue;
    }
    // This is the edge's number within the surface below; mix_edge_scale uses it to hold the two
    // edges to the same finest spacing.
    e.aligned_below = m;
    for (int32_t side : {left ? e.left : 0, right ? e.right : 0}) {
      if (side == 0) continue;
      e.merged_region = s.merge_regions.find(side) > 0 ? side : 0;
      s.regions[side]->below = match_region(below.regions, *s.regions[side]);
    }
  }
}

// ---- matching ----

int32_t DomainSpec::match_joint(const JointList& list, const Joint& j) const {
  // In a rotation the plane position is the input triple's first two
  // components (the position may already be Cartesian).
  const double* p = axial ? j.input : j.pos;
  for (int32_t i = 1; i <= list.count; ++i) {
    const double* q = axial ? list[i]->input : list[i]->pos;
    if (std::hypot(q[0] - p[0], q[1] - p[1]) < limits.fuzz) return i;
  }
  return 0;
}

// Finds the edge of list whose ends lie under those of e, by looking up its joints among e's
// joints and comparing numbers. Direction counts: an edge running from joint2 to joint1 does not
// match.
int32_t DomainSpec::match_edge(const EdgeList& list, const JointList& list_joints, const Edge& e,
                               const JointList& edge_joints) const {
  for (int32_t i = 1; i <= list.count; ++i) {
    const Edge& f = *list[i];
    if (f.joint1 < 1 || f.joint1 > list_joints.count || f.joint2 < 1 ||
        f.joint2 > list_joints.count)
      continue;
    if (match_joint(edge_joints, *list_joints[f.joint1]) != e.joint1) continue;
    if (match_joint(edge_joints, *list_joints[f.joint2]) == e.joint2) return i;
  }
  return 0;
}

// Numbers differ from surface to surface, so regions are compared by base; a result of 0 means the
// base region does not exist in list.
int32_t DomainSpec::match_region(const RegionList& list, const Region& r) {
  for (int32_t i = 1; i <= list.count; ++i)
    if (list[i]->base == r.base) return i;
  return 0;
}

// The joint pairs are ordered, and the first edge with exactly those ends is used in each domain.
// Both must carry the same positive merge number; two edges with merge 0 are not the same.
bool DomainSpec::same_edge(const Domain& bottom, int32_t a, int32_t b, const Domain& top,
                           int32_t c, int32_t d) {
  auto first = [](const Domain& dom, int32_t x, int32_t y) -> const Edge* {
    for (int32_t i = 1; i <= dom.edges.count; ++i)
      if (dom.edges[i]->joint1 == x && dom.edges[i]->joint2 == y) return dom.edges[i];
    return nullptr;
  };
  const Edge* eb = first(bottom, a, b);
  const Edge* et = first(top, c, d);
  return eb && et && eb->merge > 0 && eb->merge == et->merge;
}
