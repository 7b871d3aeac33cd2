// The 1-D and 2-D domain build: the parsed joints, edges, loops and regions
// become a consistent planar topology (edges split at joints and crossings,
// duplicates merged, left and right regions tagged), then the condition
// sets, jumps, point checks, periodic pairs and the activity map.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "equations/bc_table.h"
#include "equations/formulas.h"
#include "expr/tree.h"
#include "geometry/domain.h"
#include "geometry/domain_evaluation.h"
#include "geometry/domain_view.h"

namespace {

// Null when the thread has no context or no debug file is open; callers test it before printing.
FILE* debug_file() {
  ThreadContext* c = current_thread_context(-1);
  return c ? c->debug_file : nullptr;
}

void debug_location(FILE* f, const TextLoc& loc) {
  if (!f) return;
  std::fprintf(f, " at line %d column %d\n", int(loc.start_line), int(loc.start_column));
}

// Stops the build when the domain has no owner, so the callers can use the reference without a
// test.
PDEData& problem_of(const Domain& d) {
  if (!d.owner || !*d.owner) Exec_Error("Domain build: the domain has no problem");
  return **d.owner;
}

Formulas& formulas_of(const Domain& d) {
  PDEData& p = problem_of(d);
  if (!p.formulas) Exec_Error("Domain build: the problem has no equation records");
  return *p.formulas;
}

int32_t magnitude(int32_t k) { return k < 0 ? -k : k; }

// The job's progress panel (the batch program shows none).
void progress_start(const Domain& d, const char* caption, int total) {
  const PDEData* p = d.owner ? *d.owner : nullptr;
  if (p && have_window_services())
    window_services().progress_start(p->job ? p->job->item() : nullptr, caption, total);
}

void progress_step(const Domain& d) {
  const PDEData* p = d.owner ? *d.owner : nullptr;
  if (p && have_window_services())
    window_services().progress_increment(p->job ? p->job->item() : nullptr, 1);
}

// Edges that meet in a joint are left out of the crossing search, since their common end would
// otherwise be found as a crossing again and again.
bool shares_joint(const Edge& a, const Edge& b) {
  return a.joint1 == b.joint1 || a.joint1 == b.joint2 || a.joint2 == b.joint1 ||
         a.joint2 == b.joint2;
}

bool is_arc(const Edge& e) { return e.shape == edge_arc || e.shape == edge_erc; }

// The larger of the two radii of an arc.
double larger_radius(const Edge& e) { return std::fmax(std::fabs(e.arc.r1), std::fabs(e.arc.r2)); }

// Whether edges i and k are duplicates of one curve between the same two
// joints.
bool same_curve(const Edge& i, const Edge& k, double tolerance) {
  const bool joints_match = (i.joint1 == k.joint1 && i.joint2 == k.joint2) ||
                            (i.joint1 == k.joint2 && i.joint2 == k.joint1);
  if (!joints_match) return false;
  // Two straight edges between the same joints cannot differ, so nothing more is compared.
  if (i.shape == edge_line && k.shape == edge_line) return true;
  if (is_arc(i) && is_arc(k))
    return std::fabs(i.arc.cx - k.arc.cx) < tolerance && std::fabs(i.arc.cy - k.arc.cy) < tolerance;
  if (i.shape == edge_cubic && k.shape == edge_cubic) return true;
  if (i.shape == edge_implicit && k.shape == edge_implicit) {
    // The script tree is preferred and the curve tree is the fallback; a missing tree on either
    // side means no match.
    const Tree* a = i.implicit.trees ? i.implicit.trees->script : i.implicit.curve;
    const Tree* b = k.implicit.trees ? k.implicit.trees->script : k.implicit.curve;
    return a && b && equal_trees(a, b);
  }
  return false;
}

// The region's tag (else its base, else its number) for messages.
int32_t region_tag(const Region& r) {
  if (r.tag) return r.tag;
  if (r.base) return r.base;
  return r.number;
}

// Compares signed edge numbers position by position. This works only after duplicate edges are
// merged, because until then two identical outlines can be built from different edge numbers.
bool same_loops(const Domain& d, const Region& a, const Region& b) {
  if (a.loops.size() != b.loops.size()) return false;
  for (int32_t l = 1; l <= a.loops.size(); ++l) {
    const LVector& ea = d.loops[a.loops[l]]->edges;
    const LVector& eb = d.loops[b.loops[l]]->edges;
    if (ea.size() != eb.size()) return false;
    for (int32_t i = 1; i <= ea.size(); ++i)
      if (ea[i] != eb[i]) return false;
  }
  return true;
}

// Copies the per-region activity lists into one table of variables by regions. A variable past the
// end of a region's list counts as inactive: with 3 variables and a list of 2, the third entry is
// 0.
void fill_varactive(Domain& d) {
  PDEData& p = problem_of(d);
  const int32_t nv = p.nvars, nr = d.regions.count;
  p.varactive.Create(nv, nr, nv);
  p.varactive.name = "varactive";
  for (int32_t r = 1; r <= nr; ++r) {
    const BVector& act = d.regions[r]->varactive;
    for (int32_t v = 1; v <= nv; ++v) p.varactive(v, r) = v <= act.size() ? act[v] : 0;
  }
}

}  // namespace

// ---- splitting ----

int32_t Domain::split_edge(int32_t e, int32_t j) {
  KX_TRACE_THREAD("Domain::split_edge", thread);
  // The new piece gets number n and the remainder keeps number e, so loops that use e need n added
  // next to it, and nothing else is renumbered.
  const int32_t n = edges.split(e, j, limits);
  for (int32_t l = 1; l <= loops.count; ++l) {
    LVector& list = loops[l]->edges;
    // Walking backward keeps an insertion from shifting entries still to be visited. A loop that
    // runs along the edge gets n, e and one that runs against it gets -e, -n, so both still pass
    // through the new joint in order.
    for (int32_t i = list.size(); i >= 1; --i) {
      if (list[i] == e)
        list.insert_at(i, n);
      else if (list[i] == -e)
        list.insert_at(i + 1, -n);
    }
  }
  Edge& made = *edges[n];
  const Edge& old = *edges[e];
  made.bcset = old.bcset;
  // The new piece inherits the periodic map, and the cutting joint needs an image too, because it
  // now ends two periodic pieces.
  if (old.maps[0] != 0) {
    made.maps[0] = old.maps[0];
    made.flags |= edge_periodic;
    joints[j]->add_periodic_image(old.maps[0]);
  }
  return n;
}

// Alternates two passes: joints lying on the inside of an edge cut it, then edges that cross get a
// joint at the crossing and are cut there. New pieces go through the same loops, since the edge
// count is read afresh at each step.
void Domain::split_edges() {
  KX_TRACE_THREAD("Domain::split_edges", thread);
  const double half[3] = {limits.xtol, limits.ytol, limits.ztol};
  const double gridlock = limits.gridlock;
  // Every split adds an edge, and every piece is at least gridlock long (a
  // joint split) or starts at a crossing found anew: the bound only guards
  // against a curve routine that reports the same crossing forever.
  const int64_t bound = 1000 + 50LL * (edges.count + joints.count) * (edges.count + 1);
  int64_t rounds = 0;
  for (;;) {
    int32_t splits = 0;
    for (int32_t j = 1; j <= joints.count; ++j) {
      const Joint& jt = *joints[j];
      const DPoint3 p{jt.pos[0], jt.pos[1], jt.pos[2]};
      for (int32_t k = 1; k <= edges.count; ++k) {
        const Edge& e = *edges[k];
        if (e.joint1 == j || e.joint2 == j) continue;
        // Vertical lines and three-dimensional arcs are not cut here.
        if (e.shape == edge_vline || e.shape == edge_arc3) continue;
        DPoint3 q;
        e.distance_to_point(p, q, limits.fuzz);
        const double at[3] = {q.x, q.y, q.z};
        if (!jt.in_box(at, half)) continue;
        const Joint& a = *joints[e.joint1];
        const Joint& b = *joints[e.joint2];
        const double da = std::hypot(q.x - a.pos[0], q.y - a.pos[1]);
        const double db = std::hypot(q.x - b.pos[0], q.y - b.pos[1]);
        // A joint this close to an end would cut off a piece no longer than gridlock. With
        // gridlock 0.01, a joint lying 0.004 from an end leaves the edge whole.
        if (da <= gridlock || db <= gridlock) continue;
        split_edge(k, j);
        ++splits;
        if (++rounds > bound) Exec_Error("Domain::split_edges: the edge splits do not end");
      }
    }
    // Crossing pass.
    bool crossed = true;
    while (crossed) {
      crossed = false;
      if (owner && *owner) (*owner)->check_interrupt();
      // Each restart scans from the first edge again.
      progress_start(*this, "Edge Crosses", edges.count);
      for (int32_t ia = 1; ia <= edges.count && !crossed; ++ia) {
        progress_step(*this);
        for (int32_t ib = ia + 1; ib <= edges.count && !crossed; ++ib) {
          const Edge& a = *edges[ia];
          const Edge& b = *edges[ib];
          // Crossings are not computed for cubic and implicit curves. As the outer edge, such a
          // curve has no pair to test, so the inner loop ends; as the inner edge, only that pair
          // is skipped.
          if (a.shape == edge_cubic || a.shape == edge_implicit) break;
          if (b.shape == edge_cubic || b.shape == edge_implicit) continue;
          if (shares_joint(a, b)) continue;
          DPoint2Vector& out = edges.work_points;
          int found = 0;
          if (a.shape == edge_line) {
            found = b.cross_segment(out, DPoint2{a.jx(1), a.jy(1)}, DPoint2{a.jx(2), a.jy(2)}, 1e-6);
          } else if (b.shape == edge_line) {
            found = a.cross_segment(out, DPoint2{b.jx(1), b.jy(1)}, DPoint2{b.jx(2), b.jy(2)}, 1e-6);
          } else if (is_arc(a) && is_arc(b)) {
            const double dc = std::hypot(a.arc.cx - b.arc.cx, a.arc.cy - b.arc.cy);
            // Arcs whose centres lie farther apart than the sum of their larger radii cannot meet:
            // radii 2 and 3 with centres 6 apart skip the costlier test.
            if (dc <= larger_radius(a) + larger_radius(b)) found = b.cross_edge(out, a, 1e-6);
          }
          if (found <= 0) continue;
          // Only the first crossing is used. Any further ones are found when the scan restarts on
          // the cut pieces.
          const double at[3] = {out[1].x, out[1].y, 0};
          const int32_t j = joints.find_or_add_joint(at, limits, 0);
          joints[j]->location = joints[b.joint1]->location;
          // The joint found may be an end joint of one of the edges (it lay
          // within the merge box): that edge is not split, since the cut
          // would leave a piece of length zero.
          int32_t cut = 0;
          // The edges are fetched again by number, because adding a joint or splitting an edge may
          // change the tables behind the earlier references.
          if (edges[ib]->joint1 != j && edges[ib]->joint2 != j) {
            split_edge(ib, j);
            ++cut;
          }
          if (edges[ia]->joint1 != j && edges[ia]->joint2 != j) {
            split_edge(ia, j);
            ++cut;
          }
          // A pair in which nothing was cut must not count as crossed, or the scan would restart
          // on the same pair without progress.
          if (cut == 0) continue;
          crossed = true;
          if (++rounds > bound) Exec_Error("Domain::split_edges: the edge crossings do not end");
        }
      }
    }
    // Another round is needed only if the joint pass cut something.
    if (splits == 0) break;
  }
}

// ---- merging ----

void Domain::replace_edge(int32_t removed, int32_t kept, Formulas& analysis, int32_t variables) {
  KX_TRACE_THREAD("Domain::replace_edge", thread);
  // Folds the removed edge into the kept one and closes the gap in the table. A negative kept
  // number says that the two run in opposite directions. The magnitude of kept must be smaller
  // than removed: the loops receive it unchanged while higher numbers move down by one.
  Edge& r = *edges[removed];
  Edge& k = *edges[magnitude(kept)];
  for (int32_t i = 1; i <= r.base.size(); ++i) k.base.push_unique(r.base[i]);
  for (int32_t i = 1; i <= r.loops.size(); ++i) k.loops.push_unique(r.loops[i]);
  for (int32_t i = 1; i <= r.names.length(); ++i) {
    bool have = false;
    for (int32_t n = 1; n <= k.names.length() && !have; ++n)
      have = std::strcmp(k.names[n].c_str(), r.names[i].c_str()) == 0;
    if (!have) k.names.push_cstr(r.names[i].c_str());
  }
  BCTable& table = analysis.bcs;
  if (r.bcset != 0) {
    // With no set on the kept edge, or the same one, the number can be taken over directly; only
    // two different sets need merging.
    if (k.bcset == 0 || k.bcset == r.bcset) {
      k.bcset = r.bcset;
    } else {
      NVector work;
      work.resize(variables, variables);
      work.fill(0);
      const NVector& mine = table.sets[k.bcset];
      for (int32_t v = 1; v <= mine.size() && v <= variables; ++v) work[v] = mine[v];
      const int32_t conflict = table.merge_sets(work, table.sets[r.bcset]);
      // A nonzero result means that the two sets disagree, and it is passed on to the error report
      // at the removed edge's location.
      if (conflict != 0) {
        if (FILE* f = debug_file()) {
          std::fprintf(f, "BC Conflict Edges (%d,%d) bcset %d::%d ", magnitude(kept), removed,
                       k.bcset, r.bcset);
          debug_location(f, r.location);
          std::fflush(f);
        }
        bc_conflict_error(conflict, r.location);
      }
      k.bcset = table.find_or_add_set(work);
    }
  }
  for (int32_t i = 1; i <= r.spaces.size(); ++i) k.spaces.push_unique_nonzero(r.spaces[i]);
  for (int32_t l = 1; l <= loops.count; ++l) {
    LVector& list = loops[l]->edges;
    for (int32_t i = 1; i <= list.size(); ++i) {
      // Removing edge 5 in favour of -2 turns 5 into -2, -5 into 2, 7 into 6 and -7 into -6;
      // entries below 5 stay.
      if (list[i] == removed)
        list[i] = kept;
      else if (list[i] == -removed)
        list[i] = -kept;
      else if (list[i] > removed)
        --list[i];
      else if (list[i] < -removed)
        ++list[i];
    }
  }
  // The larger map number wins, so a periodic map present on just one of the two edges survives
  // the merge.
  k.maps[0] = std::max(k.maps[0], r.maps[0]);
  if (k.maps[0] != 0) k.flags |= edge_periodic;
  // Everything worth keeping has been copied by now; the reference r must not be used after this
  // line.
  delete edges.items[removed];
  for (int32_t i = removed; i < edges.count; ++i) {
    edges.items[i] = edges.items[i + 1];
    edges.items[i]->number = i;
  }
  edges.items[edges.count] = nullptr;
  --edges.count;
}

// Merges each later duplicate into the earlier edge, then, if the problem asks for it, reports
// regions with identical outlines. The region check must come second, as it compares edge numbers
// that agree only after the merge.
void Domain::merge_edges(Formulas& analysis, int32_t variables) {
  KX_TRACE_THREAD("Domain::merge_edges", thread);
  for (int32_t i = 1; i <= edges.count; ++i) {
    for (int32_t k = i + 1; k <= edges.count; ++k) {
      const Edge& a = *edges[i];
      const Edge& b = *edges[k];
      if (!same_curve(a, b, limits.fuzz)) continue;
      // Equal first joints mean the same direction. If edge i joins 2 to 5 and edge k joins 5 to
      // 2, k is replaced by -i.
      replace_edge(k, a.joint1 == b.joint1 ? i : -i, analysis, variables);
      k = i;  // search again over the shortened list
    }
  }
  const PDEData* p = owner ? *owner : nullptr;
  if (!p || !p->check_dup_regions) return;
  for (int32_t k = 1; k <= regions.count; ++k) {
    const Region& rk = *regions[k];
    // Feature regions may share an outline with another region and are not reported.
    if (rk.kind == featurereg) continue;
    for (int32_t j = k + 1; j <= regions.count; ++j) {
      const Region& rj = *regions[j];
      if (rj.kind == featurereg || rj.loops.size() != rk.loops.size()) continue;
      if (!same_loops(*this, rk, rj)) continue;
      char text[500];
      std::snprintf(text, sizeof text,
                    "Region %d %s is a Duplicate of Region %d %s.\nEach distinct region must "
                    "appear only once.\nAll layer controls should appear in that one declaration.",
                    region_tag(rj), rj.name.c_str(), region_tag(rk), rk.name.c_str());
      if (FILE* f = debug_file()) {
        std::fprintf(f, "%s", text);
        debug_location(f, rj.location);
      }
      Parse_Error(rj.location, text, nullptr, nullptr);
    }
  }
}

// ---- left and right regions ----

void Domain::tag_edges() {
  KX_TRACE_THREAD("Domain::tag_edges", thread);
  // Finds the region on each side of every edge by probing near two points at either side of its
  // middle. Both probes on a side must agree, and up to five attempts are made, each farther from
  // the middle. From the result the edge is kept live, turned off or marked as a feature.
  const PDEData* p = owner ? *owner : nullptr;
  const bool ghosts = p && p->ghost_boundaries;
  // Edges whose region searches never agreed: they stay live, as the user
  // was told, and the covered-edge pass below does not judge their regions.
  std::vector<bool> untagged(static_cast<size_t>(edges.count) + 1, false);
  for (int32_t k = 1; k <= edges.count; ++k) {
    Edge& e = *edges[k];
    // Edges start live, and the flag is only taken away below once the regions are known.
    e.flags |= edge_live;
    e.regions.resize(0, -1);
    const double length = e.length;
    bool tagged = false;
    bool left_failed = false;
    DPoint2 first_left{0, 0}, first_right{0, 0};
    for (int attempt = 1; attempt <= 5 && !tagged; ++attempt) {
      // For length 10, the first attempt takes points at 4.5909 and 5.4091 along the edge and the
      // fifth at 3.0705 and 6.9295.
      double h = 0.03801 * length;
      DPoint2 a, b;
      e.point_at_distance(a, 0.4971 * length - attempt * h);
      e.point_at_distance(b, 0.5029 * length + attempt * h);
      for (int32_t m = 1; m <= edges.count; ++m) {
        if (m == k) continue;
        DPoint3 q;
        const double da = edges[m]->distance_to_point(DPoint3{a.x, a.y, 0}, q, limits.fuzz);
        const double db = edges[m]->distance_to_point(DPoint3{b.x, b.y, 0}, q, limits.fuzz);
        // The offset shrinks to about 0.37 of the distance to the nearest other edge, so a probe
        // cannot step over a neighbour into the region beyond. For length 10 it starts at 0.3801;
        // a neighbour at distance 0.5 reduces it to 0.187.
        const double near = 0.37408 * std::fmin(da, db);
        if (near < h) h = near;
      }
      double ux = b.x - a.x, uy = b.y - a.y;
      const double ul = std::hypot(ux, uy);
      if (ul > 0) {
        ux /= ul;
        uy /= ul;
      } else {
        ux = uy = 0;
      }
      // The chord direction turned a quarter to the left: an edge running along +x has its left
      // side towards +y. The left and right tags follow from this.
      const double nx = -uy, ny = ux;
      const DPoint2 la{a.x + h * nx, a.y + h * ny}, lb{b.x + h * nx, b.y + h * ny};
      const DPoint2 ra{a.x - h * nx, a.y - h * ny}, rb{b.x - h * nx, b.y - h * ny};
      const int32_t l1 = find_region(la), l2 = find_region(lb);
      const int32_t r1 = find_region(ra), r2 = find_region(rb);
      if (attempt == 1) {
        first_left = la;
        first_right = ra;
      }
      // Zero is an acceptable agreement, as it means that the side lies outside all regions.
      if (l1 == l2 && r1 == r2) {
        e.left = l1;
        e.right = r1;
        e.regions.push_unique_nonzero(l1);
        e.regions.push_unique_nonzero(r1);
        tagged = true;
        break;
      }
      FILE* f = debug_file();
      if (l1 != l2) {
        left_failed = true;
        if (f) std::fprintf(f, "Tag_Edge %d Left FAILS (%d,%d)\n", k, l1, l2);
      } else {
        left_failed = false;
        if (f) std::fprintf(f, "Tag_Edge %d Right FAILS (%d,%d)\n", k, r1, r2);
      }
    }
    if (!tagged) {
      untagged[k] = true;
      // The side that failed in the last attempt decides which probe is shown, but the position is
      // that of the first attempt, closest to the middle.
      if (left_failed)
        show_error_view(first_left, "x", "Region searches disagree");
      else
        show_error_view(first_right, "o", "Region searches disagree");
      continue;
    }
    // An edge with no region on either side bounds nothing. One with the same region on both sides
    // separates nothing either and stays live only as a feature; the ghost_boundaries option turns
    // such edges into features.
    if (e.left == 0 && e.right == 0) {
      e.flags &= ~static_cast<uint32_t>(edge_live);
    } else if (e.left == e.right) {
      if (ghosts)
        e.flags |= edge_feature;
      else if ((e.flags & edge_feature) == 0)
        e.flags &= ~static_cast<uint32_t>(edge_live);
    }
  }
  for (int32_t r = 1; r <= regions.count; ++r) {
    const Region& reg = *regions[r];
    for (int32_t l = 1; l <= reg.loops.size(); ++l) {
      const int32_t loop = reg.loops[l];
      if (loop < 1 || loop > loops.count) continue;
      const LVector& list = loops[loop]->edges;
      for (int32_t i = 1; i <= list.size(); ++i) {
        const int32_t m = magnitude(list[i]);
        if (m < 1 || m > edges.count || untagged[m]) continue;
        Edge& e = *edges[m];
        if ((e.flags & edge_feature) == 0 && e.left == e.right && e.left != r)
          e.flags &= ~static_cast<uint32_t>(edge_live);
      }
    }
  }
}

// ---- the builds ----

void Domain::domain_analysis2() {
  KX_TRACE_THREAD("Domain::domain_analysis2", thread);
  // The order matters. Splitting comes before merging, because overlapping edges become
  // recognisable duplicates once they are cut at the same joints. Tagging needs the merged edges,
  // and the joints can be qualified only when the live flags are final.
  PDEData& p = problem_of(*this);
  Formulas& f = formulas_of(*this);
  exclusions.resize(0, -1);
  for (int32_t r = 1; r <= regions.count; ++r)
    if (regions[r]->kind == excludereg) exclusions.push(r);
  if (periodics.count > 0) {
    Evaluator& ev = DomainEvaluation::of(*this);
    // The evaluator hooks are registered from elsewhere, so a missing one is reported before it is
    // called.
    if (!DomainEvaluation::periodic_maps) Exec_Error("DomainEvaluation: periodic maps not registered");
    get_periodic_transforms(2, DomainEvaluation::periodic_maps(ev, periodics));
  }
  if (feature_induction > 0) split_edges();
  merge_edges(f, p.nvars);
  edges.joinings();
  bound_regions();
  tag_edges();
  joint_bcs(f, p.nvars);
  sort_materials(f);
  find_reglist();
  qualify_joints();
}

// Runs the planar analysis, marks the jumps, optionally shows the regions for review, and then
// completes point checks, periodic pairs and activity tables. Marking jumps has to wait for the
// analysis, since the exterior test reads the left and right tags.
int Domain::build_2d_domain() {
  KX_TRACE_THREAD("Domain::build_2d_domain", thread);
  PDEData& p = problem_of(*this);
  domain_analysis2();
  map_jumps2(formulas_of(*this));
  if (p.domain_review || p.getdbflag("DOMAIN")) {
    std::unique_ptr<DomainView> view = DomainView::for_problem(owner);
    char text[300];
    for (int32_t r = 1; r <= regions.count; ++r) {
      const Region& reg = *regions[r];
      if (reg.kind != includereg) continue;
      if (reg.name.length() > 0)
        std::snprintf(text, sizeof text, "Region %d %s", region_tag(reg), reg.name.c_str());
      else
        std::snprintf(text, sizeof text, "Region %d", region_tag(reg));
      // The view may be absent; the pauses with the region names still take place.
      if (view) {
        view->explode();
        view->select_list(1);
        show_region(*view, r, true);
        view->set_text_align(0, 0);
        view->page_text(text, 0, 0);
        view->swap_redraw();
      }
      char message[300];
      if (reg.name.length() > 0)
        std::snprintf(message, sizeof message, "Region %d\n%s", region_tag(reg), reg.name.c_str());
      else
        std::snprintf(message, sizeof message, "Region %d", region_tag(reg));
      p.pause_quit(message, false);
    }
    if (view) {
      view->explode();
      view->select_list(1);
      const DRect3& b = limits.box;
      view->frame(b.x0, b.y0, b.x1, b.y1, p.axis_labels[0].c_str(), p.axis_labels[1].c_str());
      show_domain(*view, -1, false);
      view->swap_redraw();
    }
    p.pause_quit("Domain Boundaries", false);
  }
  // History points are checked only when a point evaluator has been registered; otherwise the
  // check is passed over without an error.
  if (DomainEvaluation::points)
    check_history_points(DomainEvaluation::points(DomainEvaluation::of(*this), 2));
  periodic_edges();
  p.gvaractive.name = "gvaractive";
  p.gvaractive.resize(p.nglobals, p.nglobals);
  fill_varactive(*this);
  return 1;
}

// Edges here are segments along a line and joints are the boundaries between regions, so regions
// are assigned from the loops directly and no probing is done. Jumps are then looked for on joints
// instead of edges.
int Domain::build_1d_domain() {
  KX_TRACE_THREAD("Domain::build_1d_domain", thread);
  PDEData& p = problem_of(*this);
  Formulas& f = formulas_of(*this);
  split_edges();
  merge_edges(f, p.nvars);
  for (int32_t r = 1; r <= regions.count; ++r) {
    const Region& reg = *regions[r];
    if (reg.kind != includereg) continue;
    for (int32_t l = 1; l <= reg.loops.size(); ++l) {
      const int32_t loop = reg.loops[l];
      if (loop < 1 || loop > loops.count) continue;
      const LVector& list = loops[loop]->edges;
      for (int32_t i = 1; i <= list.size(); ++i) {
        const int32_t m = magnitude(list[i]);
        if (m < 1 || m > edges.count) continue;
        Edge& e = *edges[m];
        e.regions.push_unique_nonzero(r);
        // A segment lies inside its region, so both sides get the same number.
        e.left = e.right = r;
      }
    }
  }
  // Merging deletes and renumbers edges, so the joints' old edge lists are thrown away and built
  // again from the edges' end joints.
  for (int32_t j = 1; j <= joints.count; ++j) joints[j]->edges.resize(0, -1);
  for (int32_t k = 1; k <= edges.count; ++k) {
    const Edge& e = *edges[k];
    for (int32_t j : {e.joint1, e.joint2}) {
      if (j < 1 || j > joints.count) continue;
      Joint& jt = *joints[j];
      jt.edges.push_unique_nonzero(k);
      // Joints collect the regions of the segments that meet in them. The jump check relies on
      // this: a joint between two regions lists both, and one at the end of the domain lists one.
      jt.regions.append_unique_nonzero(e.regions);
    }
  }
  fill_varactive(*this);
  map_jumps1(f);
  if (periodics.count > 0) {
    Evaluator& ev = DomainEvaluation::of(*this);
    if (!DomainEvaluation::periodic_maps) Exec_Error("DomainEvaluation: periodic maps not registered");
    get_periodic_transforms(1, DomainEvaluation::periodic_maps(ev, periodics));
  }
  periodic_joints();
  return 1;
}
