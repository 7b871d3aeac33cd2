// The refinement pass: error sort, merge and split walks, sweeps, the
// cell cap and the final compression; the candidate count and the node
// scale update that the drivers and the reconnection use around it.
#include <algorithm>
#include <cstdio>

#include "base/trace.h"
#include "base/window_services.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "geometry/domain.h"
#include "geometry/domain_entities.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/refinement/comp_refine.h"
#include "mesh/refinement/core_refine.h"

namespace {

// The factor of each split child's measure; its square bounds the
// generations of one call (see the cap in refine).
constexpr double kSplitFactor = 0.25;

JobRecord* progress_item(const CompMesh& m) {
  return m.owner && m.owner->job ? m.owner->job->item() : nullptr;
}

void progress_start(const CompMesh& m, const char* caption, int total) {
  if (m.owner && have_window_services())
    window_services().progress_start(progress_item(m), caption, total);
}

void progress_increment(const CompMesh& m, int n) {
  if (m.owner && n >= 1 && have_window_services())
    window_services().progress_increment(progress_item(m), n);
}

bool merge_blocked(const CompMesh& m, int32_t cell) {
  if (!m.owner) return false;
  const BVector& any = m.owner->anyreconnect;
  const int32_t r = m.cellreg[cell];
  return r >= 1 && r <= any.size() && any[r] != 0;
}

int merge_one(CompMesh& m, int32_t k, double level) {
  switch (m.ndim) {
    case 1:
      return CompRefine::merge_cell1(m, k, level);
    case 2:
      return CompRefine::merge_cell2(m, k, level);
    default:
      return CompRefine::merge_cell3(m, k, level);
  }
}

// A work vector of the problem's pool, or the call's own without a
// problem; given back on every exit.
struct WorkVector {
  explicit WorkVector(CompMesh& m) : pool(m.owner ? &m.owner->dvector_pool : nullptr) {
    v = pool ? pool->get_work(0, std::max<int32_t>(1, m.ncells)) : &own;
  }
  ~WorkVector() {
    if (pool) pool->free_work(*v);
  }
  DVectorPool* pool;
  DVector own{"refine snapshot"};
  DVector* v;
};

}  // namespace

int CompRefine::refine(CompMesh& m, int32_t cell_limit, bool merge, double split_level,
                       double merge_level) {
  KX_TRACE_THREAD("CompRefine::refine", m.thread_slot);
  m.splitfactor = kSplitFactor;
  const bool timing = ms_timing();
  const uint32_t start = timing ? GlobalData::elapsed_ms(0) : 0;
  FILE* log = m.debug();
  if (merge_level < 0) merge_level = 0;

  // With the cap, a cell's line of descent is split at most three times
  // in one call: after three splits it carries 0.2525 x the split level.
  const double cap = split_level * 1.01 / (kSplitFactor * kSplitFactor);
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) continue;
    m.cellflags[c] &= static_cast<uint16_t>(~(CELL_SPLITTED | CELL_MERGED));
    if (m.measure[c] > cap) m.measure[c] = cap;
  }

  WorkVector work(m);
  DVector& snapshot = *work.v;
  LVector korder{"korder"};
  LVector numbers{"refine tie"};
  int merges = 0, splits = 0;
  for (int sweep = 1; sweep <= kMaxSweeps; ++sweep) {
    // a. The snapshot in ascending order; equal errors by cell number.
    const int32_t count = m.ncells;
    snapshot.resize(count, count);
    numbers.resize(count, count);
    for (int32_t c = 1; c <= count; ++c) {
      snapshot[c] = m.measure[c];
      numbers[c] = c;
    }
    snapshot.sort_index2(korder, numbers);

    // b. Merge walk over the cells below the merge level.
    if (merge) {
      for (int32_t at = 1; at <= korder.size() && at <= m.ncells; ++at) {
        const int32_t k = korder[at];
        if (!m.cell_live(k) || merge_blocked(m, k)) continue;
        if (snapshot[k] > merge_level) break;
        if (m.cellflags[k] & (CELL_SPLITTED | CELL_MERGED)) continue;
        if (m.measure[k] < merge_level) merges += merge_one(m, k, merge_level);
      }
    }
    if (timing)
      std::fprintf(log, "Timing: Merge ms=%d\n", static_cast<int>(GlobalData::elapsed_ms(start)));

    // d, e. Live cells, and the split candidates from the top.
    int32_t live = m.ncells - m.deadcells;
    int32_t n = 0;
    for (int32_t at = korder.size(); at >= 1; --at) {
      const int32_t k = korder[at];
      if (!m.cell_live(k)) continue;
      if (snapshot[k] < split_level) break;
      ++n;
    }
    // f.
    progress_start(m, "Refine Mesh", n);
    const int32_t step = n / 20 + 1;

    // g. Split walk from the largest error down.
    double stop = 0;
    int32_t handed = 0, made = 0, visited = 0;
    for (int32_t at = korder.size(); at >= 1; --at) {
      const int32_t k = korder[at];
      if (k > m.ncells || !m.cell_live(k)) continue;
      stop = snapshot[k];
      if (stop < split_level) break;
      if (live > cell_limit) break;
      ++visited;
      if (visited % step == 0) progress_increment(m, step);
      if (!(m.cellflags[k] & CELL_MERGED) && m.measure[k] > split_level) {
        if (CoreRefine::refine_cell(m, k) > 0) ++made;
        ++handed;
        live = m.ncells - m.deadcells;
      }
      if (at % 256 == 0) {
        if (m.owner)
          m.owner->check_interrupt();
        else
          m.test_interrupt();
      }
    }
    splits += handed;
    // h.
    if (timing)
      std::fprintf(log, "Timing: Split ms=%d\n", static_cast<int>(GlobalData::elapsed_ms(start)));
    merge_level *= 1.5;
    // A cell that its split refuses stays above the level: counting only
    // the splits made ends the sweeps instead of repeating them for ever.
    if (handed == 0 || made == 0) break;
    if (merge_level > 0.5 * stop) break;
  }

  if (m.deadnodes + m.deadcells + m.deadsides + m.deadlegs > 0) m.mesh_compress(319, 0);
  if (timing)
    std::fprintf(log, "Timing: Refine ms=%d\n", static_cast<int>(GlobalData::elapsed_ms(start)));
  return merges + splits;
}

int32_t CompMesh::count_refine_candidates(const DVector& errors, double split_level,
                                          double merge_level) const {
  int32_t n = 0;
  const int32_t count = std::min(ncells, errors.size());
  for (int32_t c = 1; c <= count; ++c) {
    if (!cell_live(c)) continue;
    if (errors[c] > split_level || errors[c] < merge_level) ++n;
  }
  return n;
}

void CompRefine::update_nodescale(CompMesh& m, int32_t node, Evaluator* ev) {
  double scale = 0;
  if (node_scale(m, node, ev, scale)) m.nodescale[node] = scale;
}

bool CompRefine::node_scale(CompMesh& m, int32_t node, Evaluator* ev, double& scale) {
  KX_TRACE_THREAD("CompRefine::node_scale", m.thread_slot);
  if (!m.scaled || !m.refinedata || node < 1 || node > m.nnodes || !m.node_live(node)) return false;
  if (m.nodecells[node].size() == 0 || !m.domain || m.nodescale.size() < node) return false;
  Domain& d = *m.domain;
  const CoreMesh::FormulaEvaluation eval =
      ev ? CoreMesh::formula_evaluation(*ev) : CoreMesh::FormulaEvaluation{};
  auto region_border = [&](int32_t r) -> const LDVector* {
    return r >= 1 && r <= m.borders.size() ? &m.borders[r] : nullptr;
  };
  auto add_features = [](NVector& list, const NVector& more) {
    for (int32_t i = 1; i <= more.size(); ++i)
      if (more[i] != 0 && list.find(more[i]) == 0) list.push(more[i]);
  };
  static const LDVector no_border{"no border"};
  const int32_t r0 = m.cellreg[m.nodecells[node][1]];
  NVector features{"node features"};
  if (r0 >= 1 && r0 <= d.regions.count && d.regions[r0])
    add_features(features, d.regions[r0]->spaces);
  const LDVector* b0 = region_border(r0);
  scale = m.bspace_feature(m.pos[node], b0 ? *b0 : no_border, features, eval);
  const int kind = m.nodekind[node];
  if (kind != Interior) {
    const int32_t id = m.nbdid[node];
    if (kind == Edge && id >= 1 && id <= d.edges.count && d.edges[id]) {
      add_features(features, d.edges[id]->spaces);
      if (m.ndim == 3) {
        const LVector& bounded = d.edges[id]->faces;
        for (int32_t i = 1; i <= bounded.size(); ++i) {
          const int32_t f = bounded[i] < 0 ? -bounded[i] : bounded[i];
          if (f >= 1 && f <= d.faces.count && d.faces[f])
            add_features(features, d.faces[f]->fspaces);
        }
      }
    } else if (kind == Face && id >= 1 && id <= d.faces.count && d.faces[id]) {
      add_features(features, d.faces[id]->fspaces);
    }
    const LVector& cells = m.nodecells[node];
    for (int32_t i = 1; i <= cells.size(); ++i) {
      const int32_t r = m.cellreg[cells[i]];
      NVector local{"cell features"};
      add_features(local, features);
      if (r >= 1 && r <= d.regions.count && d.regions[r]) add_features(local, d.regions[r]->spaces);
      const LDVector* b = region_border(r);
      scale = std::min(scale, m.bspace_feature(m.pos[node], b ? *b : no_border, local, eval));
    }
  }
  return true;
}
