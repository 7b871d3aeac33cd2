// Boundary-condition sets carried down to joints and edges, the JUMP
// lists, the joints in use, and the fixed-point and history-point checks.
#include <cmath>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "equations/bc_table.h"
#include "control/pde_data.h"
#include "equations/formulas.h"
#include "geometry/domain.h"
#include "plots/plot.h"

namespace {

// Expands a set into a work row of exactly the given number of variables. A two-entry set with
// four variables gives its two entries and then two zeros, and set 0 or an unknown number gives
// all zeros, so the work row never holds leftovers of the previous item.
void load_set(const BCTable& t, int32_t set, NVector& work, int32_t variables) {
  work.resize(variables, variables);
  work.fill(0);
  if (set <= 0 || set > t.sets.size()) return;
  const NVector& row = t.sets[set];
  for (int32_t v = 1; v <= row.size() && v <= variables; ++v) work[v] = row[v];
}

// A set number of 0 or beyond the table leaves the work row as it is.
void merge_tag(const BCTable& t, int32_t set, NVector& work) {
  if (set <= 0 || set > t.sets.size()) return;
  t.merge_sets(work, t.sets[set]);
}

// Whether any variable of the set has a JUMP record.
bool has_jump(const Formulas& a, int32_t set) {
  const BCTable& t = a.bcs;
  if (set <= 0 || set > t.sets.size()) return false;
  const NVector& row = t.sets[set];
  for (int32_t v = 1; v <= row.size(); ++v) {
    // A variable without a condition has no record, hence the null test.
    const BCRecord* r = t.record(row[v]);
    if (r && r->kind == bc_jmp) return true;
  }
  return false;
}

}  // namespace

// Each joint starts from its own set, then takes in the sets of its edges and finally those of its
// faces; the combined row is stored back as a set number. The edge and face lists of the joints
// must be complete before this runs. A bad edge number stops the build, while a face number out of
// range is skipped.
void Domain::joint_bcs(Formulas& analysis, int32_t variables) {
  KX_TRACE_THREAD("Domain::joint_bcs", thread);
  BCTable& t = analysis.bcs;
  NVector work;
  for (int32_t j = 1; j <= joints.count; ++j) {
    Joint* jt = joints[j];
    if (!jt) Exec_Error("INVALID JOINT ENTRY");
    load_set(t, jt->bcset, work, variables);
    for (int32_t i = 1; i <= jt->edges.size(); ++i) {
      const int32_t e = jt->edges[i];
      if (e < 1 || e > edges.count || !edges[e]) Exec_Error("INVALID EDGE ENTRY");
      merge_tag(t, edges[e]->bcset, work);
    }
    for (int32_t i = 1; i <= jt->faces.size(); ++i) {
      const int32_t f = jt->faces[i];
      if (f >= 1 && f <= faces.count) merge_tag(t, faces[f]->bcset, work);
    }
    jt->bcset = t.find_or_add_set(work);
  }
}

// The same scheme one level up: an edge combines its own set with those of the faces that list it.
void Domain::edge_bcs(Formulas& analysis, int32_t variables) {
  KX_TRACE_THREAD("Domain::edge_bcs", thread);
  BCTable& t = analysis.bcs;
  NVector work;
  for (int32_t k = 1; k <= edges.count; ++k) {
    Edge* e = edges[k];
    if (!e) Exec_Error("INVALID EDGE ENTRY");
    load_set(t, e->bcset, work, variables);
    for (int32_t i = 1; i <= e->faces.size(); ++i) {
      const int32_t f = e->faces[i];
      if (f >= 1 && f <= faces.count) merge_tag(t, faces[f]->bcset, work);
    }
    e->bcset = t.find_or_add_set(work);
  }
}

void Domain::map_jumps1(const Formulas& analysis) {
  KX_TRACE_THREAD("Domain::map_jumps1", thread);
  for (int32_t j = 1; j <= joints.count; ++j) {
    Joint& jt = *joints[j];
    // The flag is cleared first so that it reflects the present condition set and not an earlier
    // pass.
    jt.flags &= ~joint_jump;
    if (!has_jump(analysis, jt.bcset)) continue;
    // A jump needs material on both sides, so the joint must list two regions, neither of them 0.
    if (jt.regions.size() < 2 || jt.regions[1] == 0 || jt.regions[2] == 0)
      Parse_Error(jt.location, "JUMP condition on exterior boundary", nullptr, nullptr);
    jt.flags |= joint_jump;
    jump_joints.push_unique_nonzero(j);
  }
}

void Domain::map_jumps2(const Formulas& analysis) {
  KX_TRACE_THREAD("Domain::map_jumps2", thread);
  for (int32_t k = 1; k <= edges.count; ++k) {
    Edge& e = *edges[k];
    e.flags &= ~edge_jump;
    if (has_jump(analysis, e.bcset)) {
      // Only in two dimensions do the left and right regions decide whether an edge is exterior;
      // they must be tagged before this call.
      if (dimension == 2 && (e.left == 0 || e.right == 0))
        Parse_Error(e.location, "JUMP condition on exterior boundary", nullptr, nullptr);
      e.flags |= edge_jump;
      jump_edges.push_unique_nonzero(k);
    }
    for (int32_t i = 1; i <= e.faces.size(); ++i) {
      const int32_t f = e.faces[i];
      // An edge bordering a jump face is flagged too, but it enters jump_edges only if its own set
      // has a jump.
      if (f >= 1 && f <= faces.count && faces[f]->jump) e.flags |= edge_jump;
    }
  }
}

// Faces go first because the edge pass called at the end reads their jump marks.
void Domain::map_jumps3(const Formulas& analysis) {
  KX_TRACE_THREAD("Domain::map_jumps3", thread);
  for (int32_t f = 1; f <= faces.count; ++f) {
    Face& fc = *faces[f];
    fc.jump = 0;
    if (!has_jump(analysis, fc.bcset)) continue;
    fc.jump = 1;
    jump_faces.push_unique_nonzero(f);
  }
  map_jumps2(analysis);
}

// A joint is live when at least one live edge ends in it, so the edges' live flags must be settled
// beforehand. A fixed point is live whatever its edges are, but must lie in some region.
void Domain::qualify_joints() {
  KX_TRACE_THREAD("Domain::qualify_joints", thread);
  for (int32_t j = 1; j <= joints.count; ++j) {
    Joint& jt = *joints[j];
    jt.live = 0;
    for (int32_t i = 1; i <= jt.edges.size(); ++i) {
      const int32_t k = jt.edges[i];
      if (k < 1 || k > edges.count) continue;
      const Edge& e = *edges[k];
      if (e.live_edge() && (e.joint1 == j || e.joint2 == j)) jt.live = 1;
    }
    if (jt.flags & joint_fixpoint) {
      if (find_region_xy(jt.pos[0], jt.pos[1]) == 0)
        Parse_Error(jt.location, "Fixed Point is Outside Domain!",
                    "\nClick 'Controls|Domain Review' to examine domain.", nullptr);
      jt.live = 1;
    }
  }
}

// A point on the boundary may fail the region search through rounding, so it is also tried
// slightly above and below. If all three miss, it still passes within one percent of the domain's
// range from an edge: 0.1 for a range of 10. With no edges the distance stays at 1e300 and the
// error is raised.
void Domain::check_history_point(double x, double y, double t, const TextLoc& location) const {
  if (find_region_xy(x, y) || find_region_xy(x, y + t) || find_region_xy(x, y - t)) return;
  double best = 1e300;
  DPoint3 q;
  for (int32_t k = 1; k <= edges.count; ++k)
    best = std::fmin(best, edges[k]->distance_to_point(DPoint3{x, y, 0}, q, 0));
  if (best <= 0.01 * limits.max_range) return;
  char where[80];
  std::snprintf(where, sizeof where, "\n(%g,%g)", x, y);
  Parse_Error(location, "History point is outside domain.", where,
              "\nClick 'Controls|Domain Review' to examine domain.");
}

void Domain::check_history_points(const PointEvaluation& eval_point) const {
  KX_TRACE_THREAD("Domain::check_history_points", thread);
  if (!owner || !*owner) return;
  const PlotList& plots = (*owner)->plots;
  for (int32_t n = 1; n <= plots.count; ++n) {
    const Plot* plot = plots.plot(n);
    if (!plot || plot->kind != 10) continue;
    for (int32_t i = 1; i <= plot->atpoints.size(); ++i) {
      DPoint3 p{0, 0, 0};
      eval_point(plot->atpoints[i], p);
      // Only x and y of the evaluated point are tested, with the domain's fuzz as the vertical
      // shift.
      check_history_point(p.x, p.y, limits.fuzz, plot->location);
    }
  }
}
