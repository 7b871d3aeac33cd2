// The 3-D domain of a layered domain: the joints, edges, loops and patches
// of every surface, shared where two surfaces coincide, then the vertical
// edges, sidewalls and bricks of each layer (domain3d_walls.cpp), the
// live flags, condition sets, z-periodic pairing and activity.
#include <cmath>
#include <cstdio>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "equations/bc_table.h"
#include "equations/formulas.h"
#include "expr/metric.h"
#include "expr/modifier.h"
#include "expr/tree.h"
#include "expr/tree_vector.h"
#include "geometry/domain3d_support.h"
#include "geometry/domain_evaluation.h"
#include "geometry/domain_spec.h"

using layered::listed;
using layered::problem_of;

namespace {

// Looks up a 1-based table of maps. A row or column out of range gives 0, the same value as an
// unmapped item, so callers test only for 0. With 4 items in row 2, entry(map, 2, 5) is 0.
int32_t entry(const NVector2& map, int32_t k, int32_t i) {
  if (k < 1 || k > map.size()) return 0;
  const NVector& row = map[k];
  return i >= 1 && i <= row.size() ? row[i] : 0;
}

// Sizes row k for n items and clears it, so that an item not yet given a 3-D number reads as 0
// through entry.
void size_row(NVector2& map, int32_t k, int32_t n) {
  map[k].resize(n, n);
  map[k].fill(0);
}

// Null when the surface has no formula table or the region lies outside it; callers then leave out
// the comparison of heights.
const Tree* region_tree(const Domain& d, int32_t region) {
  return d.sheetreg && region >= 1 && region <= d.sheetreg->size() ? (*d.sheetreg)[region]
                                                                    : nullptr;
}

// Picks one region whose formula can stand for the surface along the edge: the first of the region
// list, or, with no list, left if it is positive and otherwise right.
int32_t first_region(const Edge& e) {
  if (e.regions.size() > 0) return e.regions[1];
  return e.left > 0 ? e.left : e.right;
}

// True when the surface has a table of its own or any entry of tablesurface is set.
// find_edge_replica uses this to turn off its check for surfaces that merge part way along an
// edge.
bool table_defined(const Domain& d) {
  if (d.surface_table) return true;
  for (int32_t i = 1; i <= d.tablesurface.size(); ++i)
    if (d.tablesurface[i]) return true;
  return false;
}

// Adds only nonzero numbers that the target does not hold yet, so several sources can be appended
// in turn without repeats.
void append_spaces(NVector& to, const NVector& from) {
  for (int32_t i = 1; i <= from.size(); ++i) to.push_unique_nonzero(from[i]);
}

// Gives null for a row that does not exist, which append_row and the activity marking take as an
// empty list. The overload below does the same for tables with one more index.
const NVector* row_of(const NVector2& t, int32_t i) {
  return i >= 1 && i <= t.size() ? &t[i] : nullptr;
}

const NVector* row_of(const NVector3& t, int32_t a, int32_t i) {
  if (a < 1 || a > t.size()) return nullptr;
  return i >= 1 && i <= t[a].size() ? &t[a][i] : nullptr;
}

void append_row(NVector& to, const NVector* from) {
  if (from) append_spaces(to, *from);
}

// Reads a flag with the same rule as entry: outside the table it is 0.
uint8_t byte_at(const BVector2& t, int32_t a, int32_t i) {
  if (a < 1 || a > t.size()) return 0;
  return i >= 1 && i <= t[a].size() ? t[a][i] : 0;
}

// Where a layer is merged over a region its two surfaces are one: the
// upper patch is merged into the lower one (or into what that one was
// merged into), which takes the bricks on both sides and both condition
// sets, as a pinched-out region's do. The layer meshes tag the sides with
// the merge target, so its record must say what lies on either side.
void merge_layer_faces(DomainSpec& spec, Domain& t, BCTable& bcs) {
  const int32_t layers = spec.layerdomains.count;
  // Layer k lies between surfaces k and k + 1. Going upward matters: with layers 1 and 2 both
  // merged over a region, the first step points surface 2 at patch F1, and the second then finds
  // F1 as its lower patch and merges the patch of surface 3 into it too.
  for (int32_t k = 1; k <= layers && k + 1 <= spec.sheetdomains.count; ++k) {
    const Domain& d = *spec.layerdomains[k];
    for (int32_t r = 1; r <= d.regions.count; ++r) {
      const Region& reg = *d.regions[r];
      if (reg.kind != includereg || !listed(spec.layermerge, k, reg.base)) continue;
      const int32_t rb = DomainSpec::match_region(spec.sheetdomains[k]->regions, reg);
      const int32_t ra = DomainSpec::match_region(spec.sheetdomains[k + 1]->regions, reg);
      int32_t fl = rb > 0 ? entry(spec.sheetfacemap, k, rb) : 0;
      const int32_t fu = ra > 0 ? entry(spec.sheetfacemap, k + 1, ra) : 0;
      if (fl < 1 || fu < 1 || fl > t.faces.count || fu > t.faces.count) continue;
      // Follows the merge links to the patch that is still its own. The guard stops the walk after
      // as many steps as there are layers, so a ring of links cannot loop forever.
      for (int guard = 0; t.faces[fl]->merge > 0 && t.faces[fl]->merge != fl && guard < layers; ++guard)
        fl = t.faces[fl]->merge;
      if (fl == fu) continue;
      Face& lower = *t.faces[fl];
      Face& upper = *t.faces[fu];
      upper.merge = fl;
      // Later lookups through the map now reach the surviving patch instead of the merged one.
      spec.sheetfacemap[k + 1][ra] = static_cast<uint16_t>(fl);
      // The lower patch keeps its left brick and takes the upper one's right brick, unless that is
      // 0, in which case its own right stays. Both records are then made equal, so either number
      // tells the same sides.
      if (upper.right > 0) lower.right = upper.right;
      upper.left = lower.left;
      upper.right = lower.right;
      lower.bcset = bcs.combine_tags(lower.bcset, upper.bcset);
    }
  }
}

}  // namespace

// ---- shared joints and edges ----

int32_t DomainSpec::test_merge_joint(int32_t k, const Joint& j) {
  // Called when no 3-D joint lies near enough to j. It gives the 3-D number of the matching joint
  // on the surface below if j touches something merged across layer k - 1, and otherwise 0, upon
  // which the caller adds a new joint. Surface 1 has nothing below it.
  if (!has_merges || k < 2) return 0;
  const Domain& b = *sheetdomains[k - 1];
  const Domain& u = *sheetdomains[k];
  bool merged = false;
  for (int32_t i = 1; i <= j.regions.size() && !merged; ++i) {
    const int32_t r = j.regions[i];
    if (r >= 1 && r <= u.regions.count && listed(layermerge, k - 1, u.regions[r]->base))
      merged = true;
  }
  // A joint also counts as merged when one of its edges derives from a boundary whose entry in the
  // bmerge row for this layer is nonzero, even if none of its regions is merged.
  for (int32_t i = 1; i <= j.edges.size() && !merged; ++i) {
    const int32_t e = j.edges[i];
    if (e < 1 || e > u.edges.count) continue;
    const LVector& base = u.edges[e]->base;
    for (int32_t x = 1; x <= base.size() && !merged; ++x) {
      const NVector* row = row_of(bmerge, k - 1);
      if (row && base[x] >= 1 && base[x] <= row->size() && (*row)[base[x]] != 0) merged = true;
    }
  }
  if (!merged) return 0;
  const int32_t m = match_joint(b.joints, j);
  if (m == 0) return 0;
  // The caller's joint is moved despite the const reference, so that the surface's own record lies
  // exactly where the joint below it does.
  Joint& moved = const_cast<Joint&>(j);
  for (int i = 0; i < 3; ++i) moved.pos[i] = b.joints[m]->pos[i];
  return entry(sheetjointmap, k - 1, m);
}

// Gives the 3-D edge that edge e of surface k can share, or 0 if it needs its own. The joint maps
// of surfaces k - 1 and k and the edge map of k - 1 must be filled first, since edges are matched
// by their 3-D joints. It also records the result in e.merge when a live edge below joins the same
// two joints.
int32_t DomainSpec::find_edge_replica(int32_t k, Edge& e) {
  KX_TRACE_THREAD("DomainSpec::find_edge_replica", thread);
  PDEData& pd = problem_of(*this);
  const Domain& b = *sheetdomains[k - 1];
  const Domain& u = *sheetdomains[k];
  const int32_t a3 = entry(sheetjointmap, k, e.joint1);
  const int32_t c3 = entry(sheetjointmap, k, e.joint2);
  const double g = limits.gridlock;
  const bool tables = table_defined(b) || table_defined(u);
  Evaluator& ev = DomainEvaluation::of(*this);
  // Samples e between two surfaces: true when they stay coincident (or
  // the caller does not care); reports crossings and partial merges.
  auto sample = [&](const Tree* lower, const Tree* upper, const char* hint) {
    bool coincident = true;
    double previous = 0;
    // The 31 samples cut the edge into 32 equal parts and leave out both ends: a length of 3.2 is
    // sampled from 0.1 to 3.1. The ends are already known to meet when the joints are shared.
    for (int j = 1; j <= 31; ++j) {
      DPoint2 p;
      e.point_at_distance(p, j * (e.length / 32));
      bool ok = true;
      const double d = DomainEvaluation::value_at(ev, lower, DPoint3{p.x, p.y, 0}, ok) -
                       DomainEvaluation::value_at(ev, upper, DPoint3{p.x, p.y, 0}, ok);
      if (d < -g) cross_layers(k - 1, p, "are crossed", hint);
      if (std::fabs(d) > g) coincident = false;
      // Compares neighbouring samples: with a gridlock of 0.01, a gap of 0.002 followed by 0.5
      // means the surfaces part between them. The first sample has no predecessor, and its initial
      // 0 would read as touching, hence j > 1.
      if (j > 1 && !tables && ((std::fabs(previous) < g) != (std::fabs(d) < g)))
        cross_layers(k - 1, p, "merge mid-segment", hint);
      previous = d;
    }
    return coincident;
  };
  for (int32_t i = 1; i <= b.edges.count; ++i) {
    const Edge& f = *b.edges[i];
    if (!f.live_edge()) continue;
    // Both ends have to be the same 3-D joints in the same order; an edge that runs the other way
    // is not taken here.
    if (entry(sheetjointmap, k - 1, f.joint1) != a3 || entry(sheetjointmap, k - 1, f.joint2) != c3)
      continue;
    const int32_t r = entry(sheetedgemap, k - 1, i);
    const NVector* row = row_of(bmerge, k - 1);
    // A merge that was asked for, by boundary here or by region in the next loop, settles the
    // matter without sampling the surfaces.
    for (int32_t x = 1; x <= f.base.size(); ++x) {
      if (row && f.base[x] >= 1 && f.base[x] <= row->size() && (*row)[f.base[x]] != 0) {
        e.merge = r;
        return r;
      }
    }
    for (int32_t x = 1; x <= e.regions.size(); ++x) {
      const int32_t reg = e.regions[x];
      if (reg >= 1 && reg <= u.regions.count && listed(layermerge, k - 1, u.regions[reg]->base)) {
        e.merge = r;
        return r;
      }
    }
    const Tree* lower = region_tree(b, first_region(f));
    const Tree* upper = region_tree(u, first_region(e));
    int32_t result = r;
    // Sampling is left out where the formulas are equal, or in an axial domain where the shapes
    // agree. If either surface has no formula there is nothing to sample, and the edge is shared
    // as well.
    const bool skip = (axial && e.shape == f.shape) || (lower && upper && equal_trees(lower, upper));
    if (!skip && lower && upper && !sample(lower, upper, nullptr)) result = 0;
    e.merge = result;
    return result;
  }
  // On the surface that closes a rotation the edges are those of surface 1 again. The joint
  // numbers compared are the surfaces' own, not 3-D ones, so both surfaces have to number their
  // joints alike.
  if (axial && k == pd.rotation_close_surface && sheetdomains.count >= 1) {
    const Domain& first = *sheetdomains[1];
    for (int32_t i = 1; i <= first.edges.count; ++i) {
      const Edge& f = *first.edges[i];
      if (f.shape == e.shape && f.joint1 == e.joint1 && f.joint2 == e.joint2)
        return entry(sheetedgemap, 1, i);
    }
  }
  // No shared edge was found. Edges that derive from the same two base joints, in either order,
  // are still sampled, but only to report crossings and partial merges; the result is dropped and
  // the edge stays separate.
  const int32_t ba = u.joints[e.joint1]->base, bb = u.joints[e.joint2]->base;
  for (int32_t i = 1; i <= b.edges.count; ++i) {
    const Edge& f = *b.edges[i];
    if (!f.live_edge()) continue;
    const int32_t fa = b.joints[f.joint1]->base, fb = b.joints[f.joint2]->base;
    if (!((fa == ba && fb == bb) || (fa == bb && fb == ba))) continue;
    const Tree* lower = region_tree(b, first_region(f));
    const Tree* upper = region_tree(u, first_region(e));
    if (lower && upper)
      sample(lower, upper, "You should split this region into merged and unmerged subregions");
  }
  return 0;
}

// True at the first region in the list that is included. Numbers below 1 are passed over, and a
// number above the count is an error that must not return, as the line after it indexes the
// regions without an upper bound.
bool DomainSpec::test_reglist(const Domain& d, const LVector& list, const char* word,
                              int32_t number, const TextLoc& location) const {
  for (int32_t i = 1; i <= list.size(); ++i) {
    const int32_t r = list[i];
    if (r > d.regions.count) {
      char text[300];
      std::snprintf(text, sizeof text,
                    "%s %d has referenced an illegal Region number.\nThis may indicate improper "
                    "overlaying of regions.",
                    word, number);
      Parse_Error(location, text, nullptr, nullptr);
    }
    if (r >= 1 && d.regions[r]->kind == includereg) return true;
  }
  return false;
}

// ---- the build ----

void DomainSpec::build_3d_domain(Domain& t) {
  // Works upward one surface at a time, and within a surface from joints to edges, loops and
  // patches, because each step translates its references through the map the step before it
  // filled. Merging, live flags, conditions, periodic pairing and activity need the whole stack
  // and come after the loop.
  KX_TRACE_THREAD("DomainSpec::build_3d_domain", thread);
  PDEData& pd = problem_of(*this);
  if (!pd.formulas) Exec_Error("DomainSpec::build_3d_domain: the problem has no equation records");
  Formulas& formulas = *pd.formulas;
  BCTable& bcs = formulas.bcs;
  Modifier analyser(&pd, 0, 0);
  const int32_t n = sheetdomains.count;
  built = &t;
  t.dimension = 3;
  t.layered_flag = 1;
  t.surfaces = n;
  t.axial = axial;

  NVector2* maps[6] = {&sheetjointmap, &sheetedgemap, &sheetloopmap,
                       &sheetfacemap,  &layeregmap,   &edgefacemap};
  // Every row starts empty, so a lookup for a surface that has not been reached gives 0 rather
  // than a number from an earlier build.
  for (NVector2* m : maps) {
    m->thread = -1;
    m->Resize(n, n);
    for (int32_t k = 1; k <= n; ++k) (*m)[k].resize(0, 0);
  }
  // A grid count of zero or less is taken as 1, which keeps the spacing divisions below from
  // dividing by zero.
  const double ngrid = pd.ngrid > 0 ? pd.ngrid : 1;
  limits.shortseg = min_spacing;
  limits.update();
  nominal_spacing = limits.max_range / ngrid;
  t.proximity = pd.aspect;
  t.limits.shortseg = t.min_spacing;
  t.limits.update();
  t.nominal_spacing = t.limits.max_range / ngrid;
  t.periodics.copy_plist(periodics, false, empty_renumbering(), empty_renumbering(),
                         empty_renumbering());
  t.curved_surfaces = curved_surfaces;
  if (sheetfuns) {
    if (!t.sheetfuns) t.sheetfuns = new TreeVector;
    t.sheetfuns->resize(sheetfuns->size(), sheetfuns->size());
    for (int32_t i = 1; i <= sheetfuns->size(); ++i) t.sheetfuns->replace(i, copy_tree((*sheetfuns)[i]));
  }
  // The matching tolerances are copied once, so the limits that grow as joints are added do not
  // change which joints count as the same while the build runs.
  const double half[3] = {t.limits.xtol, t.limits.ytol, t.limits.ztol};

  for (int32_t k = 1; k <= n; ++k) {
    Domain& s = *sheetdomains[k];
    // Joints.
    size_row(sheetjointmap, k, s.joints.count);
    for (int32_t j = 1; j <= s.joints.count; ++j) {
      Joint& jt = *s.joints[j];
      // Stored joints of an axial domain are Cartesian, so the search needs the converted point,
      // while top_z is taken from the coordinate before conversion.
      DPoint3 p{jt.pos[0], jt.pos[1], jt.pos[2]};
      if (axial && pd.metric) {
        s.top_z = std::fmax(s.top_z, jt.pos[2]);
        p = pd.metric->to_cartesian(p);
      }
      const double at[3] = {p.x, p.y, p.z};
      // Three ways to a number, in this order: a joint already near this place, the joint below if
      // a merge asks for it, and only then a new one.
      int32_t m = t.joints.find_joint_near(at, half);
      if (m == 0) m = test_merge_joint(k, jt);
      if (m == 0) {
        m = t.joints.add_joint(jt.pos, axial ? static_cast<char>(axial) : 0);
        if (axial && pd.metric) t.joints[m]->apply_projection(*pd.metric);
        t.joints[m]->base = jt.base;
      }
      sheetjointmap[k][j] = static_cast<uint16_t>(m);
      // A shared joint gets the location and flags of the last surface that uses it, while its
      // surfaces list gathers all of them.
      Joint& tj = *t.joints[m];
      tj.location = jt.location;
      tj.flags = jt.flags;
      tj.surfaces.push_unique(static_cast<uint16_t>(k));
      t.limits.extend_xyz(tj.pos[0], tj.pos[1], tj.pos[2]);
    }
    t.limits.update();
    for (int32_t j = 1; j <= s.joints.count; ++j) {
      const Joint& jt = *s.joints[j];
      if (jt.maps[0] <= 0) continue;
      Joint& tj = *t.joints[sheetjointmap[k][j]];
      tj.add_periodic_image(jt.maps[0]);
      tj.add_periodic_image(jt.maps[1]);
    }
    // Edges.
    size_row(sheetedgemap, k, s.edges.count);
    for (int32_t i = 1; i <= s.edges.count; ++i) {
      Edge& e = *s.edges[i];
      // Surface 1 has no surface below it, and find_edge_replica reads surface k - 1, so it may be
      // called only from k = 2 on.
      int32_t m = k == 1 ? 0 : find_edge_replica(k, e);
      if (m == 0) {
        m = t.edges.copy_edge(e);
        if (axial && pd.metric) {
          // The 3-D domain is Cartesian, as its joints are.
          Edge& te = *t.edges[m];
          const DPoint3 c = pd.metric->to_cartesian(DPoint3{te.mid[0], te.mid[1], te.mid[2]});
          te.mid[0] = c.x;
          te.mid[1] = c.y;
          te.mid[2] = c.z;
        }
      }
      sheetedgemap[k][i] = static_cast<uint16_t>(m);
      Edge& te = *t.edges[m];
      te.sheet = k;
      te.joint1 = entry(sheetjointmap, k, e.joint1);
      te.joint2 = entry(sheetjointmap, k, e.joint2);
      if (te.joint1) t.joints[te.joint1]->edges.push_unique(m);
      if (te.joint2) t.joints[te.joint2]->edges.push_unique(m);
      for (int32_t x = 1; x <= e.loops.size(); ++x) te.loops.push_unique(e.loops[x]);
      // The copied list holds region numbers of the flat surface. From here on the 3-D edge's list
      // means bricks, so it is emptied and filled again from the sides of the patches.
      te.regions.resize(0, -1);
    }
    for (int32_t i = 1; i <= s.edges.count; ++i) {
      const Edge& e = *s.edges[i];
      if (e.maps[0] > 0) t.edges[sheetedgemap[k][i]]->add_periodic_image(e.maps[0]);
    }
    // Loops.
    size_row(sheetloopmap, k, s.loops.count);
    for (int32_t l = 1; l <= s.loops.count; ++l) {
      const int32_t m = t.loops.copy_loop(*s.loops[l]);
      sheetloopmap[k][l] = static_cast<uint16_t>(m);
      LVector& list = t.loops[m]->edges;
      for (int32_t x = 1; x <= list.size(); ++x) {
        // The sign of a loop entry is the direction in which the edge is run through and has to
        // outlive the renumbering: if edge 3 became 17, then -3 becomes -17.
        const int32_t v = list[x];
        const int32_t e = entry(sheetedgemap, k, v < 0 ? -v : v);
        list[x] = v < 0 ? -e : e;
      }
    }
    // Surface patches.
    size_row(sheetfacemap, k, s.regions.count);
    for (int32_t r = 1; r <= s.regions.count; ++r) {
      const Region& reg = *s.regions[r];
      // An excluded region gets no patch and its map entry stays 0, which later steps take as a
      // sign to skip it.
      if (reg.kind != includereg) continue;
      const int32_t f = t.faces.add_face(face_surface);
      sheetfacemap[k][r] = static_cast<uint16_t>(f);
      Face& face = *t.faces[f];
      const int32_t base = reg.base;
      face.association = r;
      face.base = base;
      face.position = k;
      // The spacings that bear on a patch are gathered from the surface, the region, the layers on
      // either side, which are k - 1 below and k above, and the region on this surface. The lowest
      // and highest surfaces have only one such layer.
      append_row(face.fspaces, row_of(sheetspaces, k));
      append_row(face.fspaces, row_of(regspaces, base));
      if (k > 1) append_row(face.fspaces, row_of(layerregspaces, k - 1, base));
      if (k < n) append_row(face.fspaces, row_of(layerregspaces, k, base));
      append_row(face.fspaces, row_of(sheetregspaces, k, base));
      face.left = face.right = 0;
      face.function = copy_tree(s.sheetreg && r <= s.sheetreg->size() ? (*s.sheetreg)[r] : nullptr);
      face.gradient =
          copy_tree(s.gradsheet && r <= s.gradsheet->size() ? (*s.gradsheet)[r] : nullptr);
      // A gradient that is more than a constant expression marks the patch as curved, which below
      // makes its edges curves too.
      if (face.gradient && analyser.classify_rhs(face.gradient) > RHSClass::Constex) face.curved = 1;
      const int32_t sheet_tag = k <= sheetbc.size() ? sheetbc[k] : 0;
      // Combines the tag for the whole surface with the one for this region on it, so a patch can
      // carry both.
      face.bcset = bcs.combine_tags(face.bcset, sheet_tag);
      face.bcset = bcs.combine_tags(face.bcset, entry(sheetregbc, k, base));
      for (int32_t l = 1; l <= reg.loops.size(); ++l)
        face.loops.push(entry(sheetloopmap, k, reg.loops[l]));
      pd.check_interrupt();
    }
    // Edge faces.
    for (int32_t i = 1; i <= s.edges.count; ++i) {
      const Edge& e = *s.edges[i];
      Edge& te = *t.edges[sheetedgemap[k][i]];
      te.joint1 = entry(sheetjointmap, k, e.joint1);
      te.joint2 = entry(sheetjointmap, k, e.joint2);
      // An edge that is straight in the plane still has to be treated as a curve when a patch it
      // bounds is curved.
      if (te.shape != edge_line) te.flags |= edge_curve;
      for (int32_t x = 1; x <= e.regions.size(); ++x) {
        const int32_t f = entry(sheetfacemap, k, e.regions[x]);
        if (f == 0) continue;
        te.faces.push_unique(f);
        if (te.joint1) t.joints[te.joint1]->faces.push_unique(f);
        if (te.joint2) t.joints[te.joint2]->faces.push_unique(f);
        if (t.faces[f]->curved) te.flags |= edge_curve;
      }
    }
    // A layer needs both of its surfaces, so layer k - 1 gets its walls and bricks as soon as
    // surface k is complete.
    if (k >= 2) {
      sidewalls(k - 1, analyser);
      find_bricks(k - 1);
    }
    // Hands the brick numbers on the two sides of each patch to its edges and to their joints. All
    // edges are gone through after each surface, since a patch of the surface below may only now
    // have a brick above it; push_unique keeps the repeats out.
    for (int32_t i = 1; i <= t.edges.count; ++i) {
      Edge& e = *t.edges[i];
      for (int32_t x = 1; x <= e.faces.size(); ++x) {
        const int32_t f = e.faces[x];
        if (f < 1 || f > t.faces.count) continue;
        for (int32_t side : {t.faces[f]->left, t.faces[f]->right}) {
          if (side <= 0) continue;
          e.regions.push_unique(side);
          if (e.joint1) t.joints[e.joint1]->regions.push_unique(side);
          if (e.joint2) t.joints[e.joint2]->regions.push_unique(side);
        }
      }
    }
    pd.check_interrupt();
  }

  // Waits until every layer has its bricks, as the brick above a merged patch belongs to the next
  // layer up.
  if (has_merges) merge_layer_faces(*this, t, bcs);

  // Free points: 3-D points that no surface took.
  for (int32_t j = 1; j <= joints.count; ++j) {
    const Joint& jt = *joints[j];
    if (!(jt.flags & joint_fixpoint3)) continue;
    const int32_t m = t.joints.add_joint(jt.pos, 0);
    t.joints[m]->flags |= joint_fixpoint3;
    t.joints[m]->base = jt.base;
    t.joints[m]->location = jt.location;
  }
  for (int32_t i = 1; i <= t.edges.count; ++i) {
    Edge& e = *t.edges[i];
    if (e.joint1 < 1 || e.joint2 < 1) continue;
    Joint& a = *t.joints[e.joint1];
    Joint& b = *t.joints[e.joint2];
    // Both joints take the edge's bricks before the intersection, so the edge loses none and can
    // gain those that both ends share: an edge with brick 4 between joints with 4, 5, 7 and 4, 5
    // ends up with 4 and 5.
    a.regions.append_unique_nonzero(e.regions);
    b.regions.append_unique_nonzero(e.regions);
    e.regions.intersect(a.regions, b.regions);
  }
  for (int32_t j = 1; j <= t.joints.count; ++j) {
    Joint& jt = *t.joints[j];
    // A free point need not touch any brick, so it is live by its flag alone and skips the region
    // test.
    if (jt.flags & joint_fixpoint3)
      jt.live = 1;
    else
      jt.live = test_reglist(t, jt.regions, "Joint", j, jt.location) ? 1 : 0;
  }
  for (int32_t f = 1; f <= t.faces.count; ++f) {
    Face& face = *t.faces[f];
    bool live = false;
    for (int32_t side : {face.left, face.right})
      if (side >= 1 && side <= t.regions.count && t.regions[side]->kind == includereg) live = true;
    face.live = live ? 1 : 0;
  }
  for (int32_t i = 1; i <= t.edges.count; ++i) {
    Edge& e = *t.edges[i];
    // Runs backward because removing an entry shifts the ones after it. The spacing step at the
    // end indexes the bricks by these numbers without a check of its own.
    for (int32_t x = e.regions.size(); x >= 1; --x)
      if (e.regions[x] <= 0 || e.regions[x] > t.regions.count) e.regions.remove_at(x);
    // This can only take the live flag away, never give it. It reads the live marks of the
    // patches, which therefore have to be set first.
    bool keep = false;
    if (e.live_edge()) {
      if (e.joint1 >= 1 && (t.joints[e.joint1]->flags & joint_fixpoint)) keep = true;
      for (int32_t x = 1; x <= e.faces.size() && !keep; ++x) {
        const int32_t f = e.faces[x];
        if (f >= 1 && f <= t.faces.count && t.faces[f]->live) keep = true;
      }
    }
    if (!keep) e.flags &= ~static_cast<uint32_t>(edge_live);
  }
  t.edge_bcs(formulas, pd.nvars);
  t.joint_bcs(formulas, pd.nvars);
  t.sort_materials(formulas);
  if (zperiodic > 0) domain_zperiodicity(t);
  if (t.periodics.count > 0) {
    if (!DomainEvaluation::periodic_maps) Exec_Error("DomainEvaluation: periodic maps not registered");
    t.get_periodic_transforms(3, DomainEvaluation::periodic_maps(DomainEvaluation::of(t), t.periodics));
    // The z-periodic map is written z - 0: the shift between the top and
    // bottom surfaces is known only now, and the transforms just made from
    // the map would otherwise pair each surface with itself.
    if (zperiodic > 0 && zperiodic <= t.periodics.count) {
      Periodic& map = *t.periodics[zperiodic];
      // With the bottom at z = 0 and the top at z = 5 the shift is 5, and a map written z - 0
      // becomes z - 5, which brings the top down onto the bottom.
      const double shift = zperiodic_shift();
      if (!axial) {
        map.forward.m[2][3] -= shift;
      } else if (pd.metric) {
        // In a rotation the shift is an angle: the top surface turns back
        // onto the bottom about the axis.
        const double c = std::cos(shift), sn = std::sin(shift);
        // Chooses whether y (1) or x (0) turns together with z. For a quarter turn c is 0 and sn
        // is 1, so a top point with u = 0 and z = 1 goes to u = 1 and z = 0.
        const int u = pd.metric->system == 5 || pd.metric->system == 7 ? 1 : 0;
        map.forward.set_identity();
        map.forward.m[u][u] = c;
        map.forward.m[u][2] = sn;
        map.forward.m[2][u] = -sn;
        map.forward.m[2][2] = c;
      }
      // Only the forward map was changed, so the backward one has to be made again from it.
      DTransform::inverse(map.backward, map.forward);
    }
  }
  t.periodic_faces();
  t.map_jumps3(formulas);

  // Activity per brick.
  const int32_t nv = pd.nvars;
  pd.varactive.Create(nv, t.regions.count, nv);
  pd.varactive.name = "varactive";
  for (int32_t b = 1; b <= t.regions.count; ++b) {
    Region& brick = *t.regions[b];
    const int32_t h = brick.layer, m = brick.base;
    brick.varactive.resize(nv, nv);
    // Activity is 1 for a variable that is solved as usual, 0 where it is inactive and 2 where it
    // is explicit. It is kept twice, on the brick and in the problem's table, and mark writes both
    // so that they agree.
    brick.varactive.fill(1);
    for (int32_t v = 1; v <= nv; ++v) pd.varactive(v, b) = 1;
    auto mark = [&](const NVector* list, uint8_t value) {
      if (!list) return;
      for (int32_t x = 1; x <= list->size(); ++x) {
        const int32_t v = (*list)[x];
        if (v < 1 || v > nv) continue;
        brick.varactive[v] = value;
        pd.varactive(v, b) = value;
      }
    };
    mark(row_of(reginactive, m), 0);
    mark(row_of(layerreginactive, h, m), 0);
    // The explicit lists come after the inactive ones and win: a variable named in both ends up as
    // 2.
    mark(row_of(regexplicit, m), 2);
    mark(row_of(layerregexplicit, h, m), 2);
    if (pd.reconnect_given) {
      brick.split = byte_at(layerregsplit, h, m);
      brick.swap = byte_at(layerregswap, h, m);
      brick.insert = byte_at(layerreginsert, h, m);
      brick.purge = byte_at(layerregpurge, h, m);
      brick.recenter = byte_at(layerregrecenter, h, m);
    }
  }
  // Vertical edges take the spacings of the bricks and faces around them.
  for (int32_t l = 1; l <= layerdomains.count; ++l) {
    const Domain& d = *layerdomains[l];
    for (int32_t j = 1; j <= d.joints.count && j <= d.vedge.size(); ++j) {
      const int32_t ve = d.vedge[j];
      // Joints without a vertical edge, and edges that the live pass has switched off, take no
      // spacings.
      if (ve <= 0 || ve > t.edges.count || !t.edges[ve]->live_edge()) continue;
      Edge& e = *t.edges[ve];
      for (int32_t x = 1; x <= e.regions.size(); ++x)
        append_spaces(e.spaces, t.regions[e.regions[x]]->spaces);
      for (int32_t x = 1; x <= e.faces.size(); ++x)
        if (e.faces[x] >= 1 && e.faces[x] <= t.faces.count)
          append_spaces(e.spaces, t.faces[e.faces[x]]->fspaces);
    }
  }
  built = nullptr;
}

// ---- z-periodic pairing ----

double DomainSpec::zperiodic_shift() const {
  // Measures the shift between the first joints of the two surfaces and takes it as good for the
  // whole surface, so the top has to be the bottom moved by one constant amount. With fewer than
  // two surfaces, or a surface without joints, it is 0.
  const int32_t n = sheetdomains.count;
  if (n < 2) return 0;
  const Domain& bottom = *sheetdomains[1];
  const Domain& top = *sheetdomains[n];
  if (top.joints.count == 0 || bottom.joints.count == 0) return 0;
  return top.joints[1]->pos[2] - bottom.joints[1]->pos[2];
}

// Pairs the top surface with the bottom one patch by patch, edge by edge and joint by joint. Items
// are paired by their position in the lists, so both surfaces must have been divided alike; the
// base numbers are compared to confirm it, and a mismatch is an error.
void DomainSpec::domain_zperiodicity(Domain& t) {
  KX_TRACE_THREAD("domainspec::domain_zperiodicity", thread);
  const int32_t p = zperiodic;
  const int32_t n = sheetdomains.count;
  if (p < 1 || p > t.periodics.count || n < 2) return;
  const TextLoc where = n <= sheetlocs.count() ? sheetlocs[n] : TextLoc();
  const char* mismatch = "Periodic top and bottom surface meshes don't match!\nTry a larger NGRID.";
  if (sheetfacemap[1].size() != sheetfacemap[n].size()) Parse_Error(where, mismatch, nullptr, nullptr);
  const Domain& top = *sheetdomains[n];
  Periodic& map = *t.periodics[p];
  map.forward.m[2][3] = zperiodic_shift();
  for (int32_t i = 1; i <= top.regions.count; ++i) {
    if (top.regions[i]->kind != includereg) continue;
    const int32_t tf = entry(sheetfacemap, n, i), bf = entry(sheetfacemap, 1, i);
    // A missing patch is reported with base 0. Patches that both exist must still derive from the
    // same region of the specification.
    const int32_t tbase = tf ? t.faces[tf]->base : 0, bbase = bf ? t.faces[bf]->base : 0;
    if (tf == 0 || bf == 0 || tbase != bbase) {
      char text[400];
      std::snprintf(text, sizeof text,
                    "Periodic top and bottom surfaces don't match!\nBottom region %d derives from "
                    "specification region %d\nTop region %d derives from specification region %d\n",
                    i, bbase, i, tbase);
      if (FILE* f = layered::debug_file()) std::fputs(text, f);
      Parse_Error(where, text, nullptr, nullptr);
    }
    Face& top_face = *t.faces[tf];
    Face& bottom_face = *t.faces[bf];
    // The roles are not equal: the bottom patch records the top one as its image, while the top
    // patch records only the map. The pair is entered with the bottom first.
    top_face.pmaster = p;
    bottom_face.pimage = tf;
    bottom_face.pimage_map = p;
    map.face_pairs.add_pair(bf, tf);
    if (top_face.loops.size() != bottom_face.loops.size()) Exec_Error(mismatch);
    for (int32_t l = 1; l <= top_face.loops.size(); ++l) {
      const int32_t tl = top_face.loops[l], bl = bottom_face.loops[l];
      if (tl < 1 || bl < 1) Exec_Error(mismatch);
      const LVector& te = t.loops[tl]->edges;
      const LVector& be = t.loops[bl]->edges;
      if (te.size() != be.size()) Exec_Error(mismatch);
      for (int32_t x = 1; x <= te.size(); ++x) {
        // The sign gives only the direction within the loop and is dropped to index the edge.
        const int32_t et = te[x] < 0 ? -te[x] : te[x];
        const int32_t eb = be[x] < 0 ? -be[x] : be[x];
        Edge& top_edge = *t.edges[et];
        Edge& bottom_edge = *t.edges[eb];
        const int32_t tb = top_edge.base.size() ? top_edge.base[1] : 0;
        const int32_t bb = bottom_edge.base.size() ? bottom_edge.base[1] : 0;
        if (tb != bb) {
          char text[400];
          std::snprintf(text, sizeof text,
                        "Periodic top and bottom surfaces don't match!\nBottom edge %d derives from "
                        "specification edge %d\nTop edge %d derives from specification edge %d",
                        eb, bb, et, tb);
          if (FILE* f = layered::debug_file()) std::fputs(text, f);
          Parse_Error(where, text, nullptr, nullptr);
        }
        top_edge.add_periodic_image(p);
        bottom_edge.pimage = et;
        bottom_edge.pimage_map = p;
        bottom_edge.flags |= edge_periodic;
        if (top_edge.joint1) t.joints[top_edge.joint1]->add_periodic_image(p);
        if (top_edge.joint2) t.joints[top_edge.joint2]->add_periodic_image(p);
        // Joints are paired first with first and second with second, so the two edges are expected
        // to run the same way. A corner shared by several edges is simply set again.
        if (bottom_edge.joint1) {
          t.joints[bottom_edge.joint1]->pimage = top_edge.joint1;
          t.joints[bottom_edge.joint1]->pimage_map = p;
        }
        if (bottom_edge.joint2) {
          t.joints[bottom_edge.joint2]->pimage = top_edge.joint2;
          t.joints[bottom_edge.joint2]->pimage_map = p;
        }
      }
    }
  }
}
