// The reconnection cycle: the candidate scans, the ranking and the
// application of the candidates, pass after pass; the circle records of
// the triangles that the evaluations read; the entry the time driver
// reaches through reconnect_hook.
#include "mesh/refinement/reconnect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "geometry/domain.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/refinement/comp_refine.h"
#include "mesh/refinement/reconnect_hook.h"
#include "mesh/refinement/reconnect_support.h"

namespace {

// Indexed by ReconnectKind value, so the order has to follow the enum; reconnect_kind_name checks
// the range before it reads.
const char* const kKindNames[6] = {"NORECONNECT",  "SWAPLEG",   "SPLITLEG",
                                   "INSERTNODE",   "PURGENODE", "RECENTERNODE"};
// Indexed by RejectionTag value, 0 to 21. A tag added to the enum needs its name at the same
// position here, and the bound in rejection_tag_name raised.
const char* const kTagNames[22] = {
    "RECONNECTOK", "FLAGOFF",     "NOTINTERIOR", "MATERIALBOUNDARY", "BUSYCELL",  "BUSYLEG",
    "DEADCELL",    "DEADNODE",    "DEADSIDE",    "DEADLEG",          "NOTFLAT",   "BCBOUNDARY",
    "CONCAVE",     "WORSERATIO",  "WORSELENGTH", "INVERTED",         "BADCUTUP",  "BADRECONNECT",
    "BADBOUNDARY", "BADDIVV",     "LOOPING",     "BLOCKED"};

void progress_start(const CompMesh& m, const char* caption, int total) {
  if (m.owner && m.owner->job && have_window_services())
    window_services().progress_start(m.owner->job->item(), caption, total);
}

// Counts below 1 are dropped, as is everything when the mesh has no owning job or there are no
// window services.
void progress_increment(const CompMesh& m, int n) {
  if (m.owner && m.owner->job && n >= 1 && have_window_services())
    window_services().progress_increment(m.owner->job->item(), n);
}

void size_marks(BitVector& v, int32_t n) {
  v.resize(n, n);
  v.clear_all();
}

// The walk of one scan: the members of the reval set and of the relinked
// set in increasing order, up to the last member of the reval set.
template <class Weigh>
int32_t scan(CompMesh& m, int kind, const BitVector& relinked, const BitVector& reval,
             Weigh weigh) {
  // The three lists are shared by all kinds, so each scan discards the candidates of the one
  // before. The caller must apply a kind's candidates before it scans the next.
  m.recweights.resize(0, 64);
  m.reckinds.resize(0, 64);
  m.recentities.resize(0, 64);
  const int32_t none = INT32_MAX;
  int32_t e = 0;
  for (;;) {
    // The reval set alone decides when the walk ends. With reval {3, 7} and relinked {5, 9} the
    // walk visits 3, 5 and 7 and then stops; 9 stays marked for the next pass.
    const int32_t r = reval.next_set(e, none);
    if (r == none) break;
    e = std::min(r, relinked.next_set(e, none));
    double weight = 0;
    // The weight tested here already carries the trigger factor where the caller's lambda applies
    // one. A weight of exactly 1 makes no candidate.
    if (weigh(e, weight) == RECONNECTOK && weight > 1) CompRefine::add_candidate(m, kind, e, weight);
  }
  // The lists stay in scan order; recorder receives the ranking as indices into them, lowest
  // weight first, which is why do_reconnections reads it from the end.
  m.recweights.sort_index(m.recorder);
  return m.recweights.size();
}

// Takes a pointer to the trigger member, so one helper serves swaps, splits, inserts and purges.
// Without an owner the factor 1.0 leaves weights as they are.
double factor(const CompMesh& m, double PDEData::*trigger) {
  return m.owner ? m.owner->*trigger : 1.0;
}

// The cavity operations come from the cavity library; a program without
// it cannot reconnect a tetrahedral mesh.
bool reconnects(const CompMesh& m) {
  if (m.ndim == 2) return true;
  if (m.ndim != 3) return false;
  const CompRefine_3d::CavityOps& ops = CompRefine_3d::cavity_ops();
  // All three operations have to be installed; a library that supplies just some of them counts as
  // absent.
  return ops.swap_leg && ops.purge_3dnode && ops.insert_3dnode;
}

int apply_one(CompMesh& m, int kind, int32_t entity, Evaluator* ev) {
  if (!reconnects(m)) Exec_Error("3-D mesh reconnection is not available");
  // The range is tested before the dimension is, so a bad kind raises the same error for 2-D and
  // 3-D meshes.
  if (kind < NORECONNECT || kind > RECENTERNODE) Exec_Error("ILLEGAL RECONNECT TAG");
  if (m.ndim == 3) return CompRefine_3d::apply(m, kind, entity, ev);
  switch (kind) {
    case NORECONNECT:
      return BLOCKED;
    case SWAPLEG:
      return CompRefine_2d::swap_side(m, entity, ev);
    case SPLITLEG:
      return CompRefine_2d::split_side(m, entity, ev);
    case INSERTNODE:
      return CompRefine_2d::insert_2dnode(m, entity, ev);
    case PURGENODE:
      return CompRefine_2d::purge_2dnode(m, entity, ev);
    case RECENTERNODE:
      return CompRefine_2d::recenter_2dnode(m, entity, ev);
    default:
      Exec_Error("ILLEGAL RECONNECT TAG");
  }
}

// NORECONNECT has no scan, so a 0 in the script's list of kinds ends in the error below, whereas
// apply_one accepts it in 2-D and answers BLOCKED.
int32_t evaluate_kind(CompMesh& m, int kind) {
  switch (kind) {
    case SWAPLEG:
      return CompRefine::evaluate_swaps(m);
    case SPLITLEG:
      return CompRefine::evaluate_splits(m);
    case INSERTNODE:
      return CompRefine::evaluate_inserts(m);
    case PURGENODE:
      return CompRefine::evaluate_purges(m);
    case RECENTERNODE:
      return CompRefine::evaluate_recenters(m);
    default:
      Exec_Error("ILLEGAL RECONNECT TAG");
  }
}

// The entry of the time driver: the periodic repair, then the passes. A
// repair that moved triangles while the passes changed nothing still
// leaves a compressed, checked mesh behind.
int32_t run_reconnection(CompMesh& m, PDEData& pd, Evaluator& ev) {
  if (!pd.reconnect_given || !m.refinedata) return 0;
  m.validborders = 0;
  int32_t moved = 0;
  // The repair runs ahead of the passes, so the circle records that do_reconnections builds
  // already describe the moved triangles.
  if (m.domain && m.domain->periodics.count > 0) moved = CompRefine::reconnect_periodics(m, &ev);
  const int32_t applied = CompRefine::do_reconnections(m, &ev);
  // When applied is above 0, do_reconnections has compressed and checked the mesh itself, periodic
  // moves included. With 3 moves and no applied change, that is done here and 3 is returned.
  if (moved > 0 && applied == 0) {
    m.mesh_compress(319, 0);
    if (const char* fault = m.check_mesh("AFTER RECONNECT_2D_PERIODICS", 319)) Exec_Error(fault);
  }
  return applied + moved;
}

}  // namespace

const char* reconnect_kind_name(int kind) {
  return kind >= 0 && kind <= 5 ? kKindNames[kind] : "?";
}

const char* rejection_tag_name(int tag) {
  return tag >= 0 && tag <= 21 ? kTagNames[tag] : "?";
}

void register_reconnection() {
  reconnect_hook() = run_reconnection;
  // The hook carries no evaluator; the null makes update_circles fall back to the owner's.
  CompMesh::update_circles_hook = [](CompMesh& mesh, int32_t cell) {
    mesh.update_circles(cell, nullptr);
  };
}

// ---- circle records ----

void CompMesh::update_circles(int32_t k, Evaluator* ev) {
  // A cell that is out of range or dead, or a mesh that is not 2-D, is passed over silently, so
  // callers need not test first.
  if (!refinedata || ndim != 2 || k < 1 || k > ncells || !cell_live(k)) return;
  if (!owner || !reconnect_support::region_allows(owner->anyreconnect, cellreg[k])) return;
  KX_TRACE_THREAD("CompMesh::update_circles", thread_slot);
  // Cells made by an operation can lie past the end of the tables built at the start of the cycle.
  // Since k is at most ncells, sizing to ncells covers it.
  if (circles.length < k || xcircles.length < k || refarea.size() < k) {
    circles.resize(ncells, maxcells);
    xcircles.resize(ncells, maxcells);
    refarea.resize(ncells, maxcells);
  }
  if (!ev) ev = owner->evaluator;
  const int32_t n[3] = {nodix(k, 1), nodix(k, 2), nodix(k, 3)};
  DPoint2 p[3], q[3];
  for (int i = 0; i < 3; ++i) {
    // Two sets of corners are kept: p as the nodes stand now, q after a move over deltat. They
    // feed circles and xcircles respectively.
    p[i] = reconnect_support::at(*this, n[i]);
    q[i] = reconnect_support::moved(*this, n[i], owner->deltat);
  }
  circles[k].compute2(p[0], p[1], p[2]);
  // The node scales are refreshed before refarea reads them; in the other order the reference area
  // would rest on stale spacings.
  for (int i = 0; i < 3; ++i) CompRefine::update_nodescale(*this, n[i], ev);
  const bool have_scales = nodescale.size() >= std::max({n[0], n[1], n[2]});
  if (have_scales) {
    double sum = 0;
    for (int i = 0; i < 3; ++i) sum += nodescale[n[i]] * nodescale[n[i]];
    // Half the mean squared spacing of the corners: with all three scales at 2 the sum is 12, the
    // mean 4 and the reference area 2.
    refarea[k] = sum * (1.0 / 3.0) * 0.5;
  }
  xcircles[k].compute2(q[0], q[1], q[2]);
  if (owner->cellscale_given && have_scales) {
    const double limit = owner->xerrlim > 0 ? owner->xerrlim : owner->errlim;
    const double m = k <= measure.size() ? measure[k] : 0;
    // The cap shrinks as the cell's measure exceeds the limit. With area 0.21650635 and cellscale
    // 1, a measure equal to the limit gives F = 1, and four times the limit gives 0.25. The floor
    // of 1e-37 keeps a zero measure from dividing by zero.
    const double F = limit / std::max(1e-37, m) * std::sqrt(std::fabs(circles[k].area) / 0.21650635) *
                     owner->cellscale;
    // The cap can lower a scale but not raise it. refarea[k] was computed above from the scales
    // before this cap.
    for (int i = 0; i < 3; ++i) nodescale[n[i]] = std::min(nodescale[n[i]], F);
  }
}

void CompMesh::build_circles(Evaluator* ev) {
  circles.resize_named(ncells, maxcells, "circles");
  xcircles.resize_named(ncells, maxcells, "xcircles");
  refarea.resize(ncells, maxcells);
  for (int32_t c = 1; c <= ncells; ++c)
    if (cell_live(c)) update_circles(c, ev);
}

// ---- candidates ----

void CompRefine::add_candidate(CompMesh& m, int32_t kind, int32_t entity, double weight) {
  // The three lists run in parallel: one index names the weight, kind and entity of the same
  // candidate, so they must be pushed and reset together.
  m.recweights.push(weight);
  m.reckinds.push(kind);
  m.recentities.push(entity);
}

// Marks the cell with its nodes and its sides or legs, which puts them before later scans of this
// pass and into the reval sets of the next. The cell's records are refreshed at once, because
// later evaluations read them.
void CompRefine::mark_relinked(CompMesh& m, int32_t cell, Evaluator* ev) {
  m.relinkedcells.set(cell);
  for (int k = 1; k <= m.nvert; ++k) m.relinkednodes.set(m.nodix(cell, k));
  if (m.ndim == 2) {
    m.update_circles(cell, ev);
    if (m.validsides)
      for (int k = 1; k <= 3; ++k)
        if (m.sidix(cell, k) > 0) m.relinkedlegs.set(m.sidix(cell, k));
  } else if (m.ndim == 3) {
    CompRefine_3d::get_cell_reconnect_data_3d(m, cell, ev);
    if (m.validlegs)
      for (int k = 1; k <= 6; ++k) {
        const int32_t l = m.legix(cell, k);
        // The marks were sized to the leg count at the start of the cycle, so a leg numbered
        // beyond them is left unmarked.
        if (l > 0 && l <= m.relinkedlegs.size()) m.relinkedlegs.set(l);
      }
  }
}

int32_t CompRefine::evaluate_swaps(CompMesh& m) {
  // A kind that is switched off returns before the candidate lists are reset. The old entries
  // remain, but the count of 0 keeps the caller from applying them.
  if (!m.owner || !m.owner->reconnect_swap) return 0;
  const double f = factor(m, &PDEData::swaptrigger);
  if (m.ndim == 3)
    return scan(m, SWAPLEG, m.relinkedlegs, m.revallinks, [&](int32_t e, double& w) {
      return CompRefine_3d::evaluate(m, SWAPLEG, e, w);
    });
  return scan(m, SWAPLEG, m.relinkedlegs, m.revallinks, [&](int32_t s, double& w) {
    const int tag = CompRefine_2d::evaluate_swapside(m, s, w);
    // The trigger shifts the threshold of 1 in scan: a raw weight of 0.9 with a trigger of 1.2
    // becomes 1.08 and is a candidate, while 1.8 with 0.5 becomes 0.9 and is not.
    w *= f;
    return tag;
  });
}

int32_t CompRefine::evaluate_splits(CompMesh& m) {
  if (!m.owner || !m.owner->reconnect_split) return 0;
  const double f = factor(m, &PDEData::splittrigger);
  if (m.ndim == 3)
    return scan(m, SPLITLEG, m.relinkedlegs, m.revallinks, [&](int32_t e, double& w) {
      return CompRefine_3d::evaluate(m, SPLITLEG, e, w);
    });
  // Splits walk the same link marks as swaps, so sides relinked by swaps earlier in the pass are
  // weighed too, up to the last reval side.
  return scan(m, SPLITLEG, m.relinkedlegs, m.revallinks, [&](int32_t s, double& w) {
    const int tag = CompRefine_2d::evaluate_splitside(m, s, w);
    w *= f;
    return tag;
  });
}

int32_t CompRefine::evaluate_inserts(CompMesh& m) {
  if (!m.owner || !m.owner->reconnect_insert) return 0;
  const double f = factor(m, &PDEData::inserttrigger);
  if (m.ndim == 3)
    return scan(m, INSERTNODE, m.relinkedcells, m.revalcells, [&](int32_t e, double& w) {
      return CompRefine_3d::evaluate(m, INSERTNODE, e, w);
    });
  return scan(m, INSERTNODE, m.relinkedcells, m.revalcells, [&](int32_t c, double& w) {
    const int tag = CompRefine_2d::evaluate_insert_2dnode(m, c, w);
    w *= f;
    return tag;
  });
}

int32_t CompRefine::evaluate_purges(CompMesh& m) {
  if (!m.owner || !m.owner->reconnect_purge) return 0;
  const double f = factor(m, &PDEData::purgetrigger);
  if (m.ndim == 3)
    return scan(m, PURGENODE, m.relinkednodes, m.revalnodes, [&](int32_t e, double& w) {
      return CompRefine_3d::evaluate(m, PURGENODE, e, w);
    });
  return scan(m, PURGENODE, m.relinkednodes, m.revalnodes, [&](int32_t n, double& w) {
    const int tag = CompRefine_2d::evaluate_purge_2dnode(m, n, w);
    w *= f;
    return tag;
  });
}

int32_t CompRefine::evaluate_recenters(CompMesh& m) {
  if (!m.owner || !m.owner->reconnect_recenter) return 0;
  if (m.ndim == 3)
    return scan(m, RECENTERNODE, m.relinkednodes, m.revalnodes, [&](int32_t e, double& w) {
      return CompRefine_3d::evaluate(m, RECENTERNODE, e, w);
    });
  // Recentering has no trigger factor; the raw weight is compared with 1.
  return scan(m, RECENTERNODE, m.relinkednodes, m.revalnodes, [&](int32_t n, double& w) {
    return CompRefine_2d::evaluate_recenter_2dnode(m, n, w);
  });
}

// ---- the cycle ----

int32_t CompRefine::reconnect_periodics(CompMesh& m, Evaluator* ev) {
  return m.ndim == 2 ? CompRefine_2d::reconnect_2d_periodics(m, ev) : 0;
}

// Builds the scales and records, marks the whole mesh as changed, then runs the passes and tidies
// the tables. With zero or negative passes the preparation still happens and 0 changes are
// reported.
int32_t CompRefine::do_reconnections(CompMesh& m, Evaluator* ev) {
  KX_TRACE_THREAD("CompRefine::do_reconnections", m.thread_slot);
  if (!m.owner) TRAP("Mesh reconnection needs the mesh's problem");
  if (!reconnects(m)) Exec_Error("3-D mesh reconnection is not available");
  PDEData& pd = *m.owner;
  if (!ev) ev = pd.evaluator;
  const int passes = static_cast<int>(pd.reconnect_passes);
  progress_start(m, "Mesh Reconnect", std::max(passes, 0));
  std::fprintf(m.debug(), "Mesh Reconnect Cycle=%d\n", pd.cycle);

  // With timing on, the records before the passes, the whole call and
  // the recentering within it.
  const bool timing = ms_timing() || pd.getdbflag("TIMING");
  const int64_t began = timing ? GlobalData::clock_ms() : 0;
  if (m.ndim == 3)
    CompRefine_3d::build_border_scales(m, ev);
  else
    CompRefine_2d::build_border_scales(m, ev);
  const int64_t scaled = timing ? GlobalData::clock_ms() : 0;
  if (pd.reconnect_given) {
    if (m.ndim == 3)
      m.build_spheres(ev);
    else
      m.build_circles(ev);
  }
  const int64_t recorded = timing ? GlobalData::clock_ms() : 0;

  size_marks(m.revalcells, m.ncells);
  size_marks(m.relinkedcells, m.ncells);
  size_marks(m.revalnodes, m.nnodes);
  size_marks(m.relinkednodes, m.nnodes);
  // Links are legs in 3-D and sides in 2-D; revallinks and relinkedlegs hold whichever applies,
  // despite the second name.
  m.nlinks = m.ndim == 3 ? m.nlegs : m.nsides;
  size_marks(m.revallinks, m.nlinks);
  size_marks(m.relinkedlegs, m.nlinks);
  // Everything starts out as relinked, so the first pass weighs the whole mesh.
  m.relinkedcells.set_range(1, m.ncells);
  m.relinkednodes.set_range(1, m.nnodes);
  m.relinkedlegs.set_range(1, m.nlinks);

  int32_t applied = 0;
  const int64_t started = GlobalData::clock_ms();
  int64_t recentering = 0;
  for (int pass = 1; pass <= passes; ++pass) {
    // What the last pass changed becomes this pass's reval set, and the relinked sets are emptied
    // to collect new changes. Copying must precede clearing. After a pass without changes the
    // reval sets are empty and later scans end at once.
    m.revalcells.assign(m.relinkedcells);
    m.revalnodes.assign(m.relinkednodes);
    m.revallinks.assign(m.relinkedlegs);
    m.relinkedcells.clear_all();
    m.relinkednodes.clear_all();
    m.relinkedlegs.clear_all();
    for (int32_t i = 1; i <= pd.reconnect_codes.size(); ++i) {
      const int kind = pd.reconnect_codes[i];
      // Each kind is weighed just before it is applied, so it sees the changes made by the kinds
      // listed ahead of it.
      const int32_t count = evaluate_kind(m, kind);
      for (int32_t j = count; j >= 1; --j) {
        // Leaves just the candidate loop. While the code stays above 102, later kinds are still
        // weighed but nothing more is applied, and control reaches the compression and check
        // below.
        if (pd.interrupt_code.load() > 102) break;
        const int32_t c = m.recorder[j];
        const int64_t at = timing ? GlobalData::clock_ms() : 0;
        // Candidates were weighed together, so an earlier change can make a later one
        // inapplicable; a refused candidate is not counted.
        if (apply_one(m, m.reckinds[c], m.recentities[c], ev) == RECONNECTOK) ++applied;
        if (timing && m.reckinds[c] == RECENTERNODE) recentering += GlobalData::clock_ms() - at;
        // Polls once per 64 candidates and after the last: with 130 candidates, at j = 129, 65 and
        // 1.
        if ((j - 1) % 64 == 0) pd.check_interrupt();
      }
    }
    progress_increment(m, 1);
  }
  if (applied > 0) {
    // Operations leave dead entities in the tables; they are squeezed out before the check, which
    // returns null when it finds no fault.
    m.mesh_compress(319, 0);
    if (const char* fault = m.check_mesh("AFTER DO_RECONNECTIONS_3D", 319,
                                         std::max<int>(m.dbrefine, m.dbcompmesh)))
      Exec_Error(fault);
  } else if (m.deadcells + m.deadsides + m.deadlegs + m.deadnodes > 0) {
    // Refused refills leave what they made and pruned at the end of the
    // tables: dropped, no live entity is renumbered.
    m.mesh_compress(319, 0);
  }
  // Reconnect time runs from before the first pass through compression and check, and includes the
  // recenter time. Borders and Records cover the preparation ahead of it.
  if (timing)
    std::fprintf(m.debug(),
                 "Timing: Reconnect ms=%d Recenter ms=%d Changes=%d Borders ms=%d Records ms=%d\n",
                 static_cast<int>(GlobalData::clock_ms() - started), static_cast<int>(recentering),
                 applied, static_cast<int>(scaled - began), static_cast<int>(recorded - scaled));
  return applied;
}
