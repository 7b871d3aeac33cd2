// Cleanup of a freshly grown tetrahedral region: degenerate cells are
// collapsed along their shortest leg (CompMesh::merge_check), and the
// region is relaxed between scans for flat cells and over-long legs
// (NodeFront3d::relax_hooks3).
#include "geometry/domain.h"  // before the mesh headers: their node kinds hide the domain's classes

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/service_thread_vector.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "equations/element.h"
#include "mesh/generation/front_mesh.h"
#include "mesh/generation/node_front3d.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/refinement/core_refine.h"

void CompMesh::merge_check() {
  KX_TRACE_THREAD("CompMesh::merge_check", thread_slot);
  if (ndim != 3) return;
  Element work;
  LVector cells{"cells"}, shared{"shared"};
  int32_t merged = 0;
  for (int32_t c = 1; c <= ncells; ++c) {
    if (!cell_live(c)) continue;
    // Straight cells are measured by their corners; a curved one needs the
    // element's geometry.
    const double measure = (cellflags[c] & CELL_WARP) && gbasis ? cell_area(c, &work)
                                                                : cell_volume3(c);
    if (measure > 0) continue;
    int32_t a = 0, b = 0;
    double s = 1e300;
    for (int l = 1; l <= 6; ++l) {
      const int32_t p = nodix(c, kTetLeg[l][0]), q = nodix(c, kTetLeg[l][1]);
      const double d = std::sqrt((pos[p].x - pos[q].x) * (pos[p].x - pos[q].x) +
                                 (pos[p].y - pos[q].y) * (pos[p].y - pos[q].y) +
                                 (pos[p].z - pos[q].z) * (pos[p].z - pos[q].z));
      if (d < s) {
        s = d;
        a = p;
        b = q;
      }
    }
    int32_t n1 = 0, n2 = 0;
    double L = 0;
    longest_leg3(c, n1, n2, L, 0, 0);
    if (!(s < 0.1 * L)) continue;
    cells.len = 0;
    if (merge_nodes(a, b, cells, shared) == 0) continue;
    check_mesh("Merge_Check", 17, 0);
    ++merged;
  }
  if (merged > 0) mesh_compress(0x13f, 0);
}

namespace {

// The radius ratio below which a cell is worth a leg removal after the
// passes.
constexpr double kLeastShape = 0.3;

// Below this many nodes the hand-over costs more than it saves.
constexpr int32_t kParallelSpacingNodes = 2000;

struct SpacingJob {
  CompMesh* mesh = nullptr;
  int32_t region = 0;
};

// The border part of the spacing of each interior node of the region: each
// worker writes only its own nodes' entries, from positions no one moves.
void spacing_worker(void* data, int first, int last, int, int slot) {
  KX_TRACE_THREAD("NodeFront3d::relax_hooks3:spacing", slot);
  const auto& job = *static_cast<const SpacingJob*>(data);
  CompMesh& m = *job.mesh;
  const LDVector& border = m.borders[job.region];
  const BoxGrid& grid = m.borderboxes[job.region];
  for (int32_t n = first; n <= last; ++n)
    if (m.node_live(n) && m.nodekind[n] == Interior && m.nbdid[n] == job.region)
      m.nodescale[n] = m.boxed_border_spacing(m.pos[n], border, grid.box_at(m.pos[n]));
}

}  // namespace

// The spacing of the region's interior nodes, as boxed_bspace_feature gives
// it node by node.
void NodeFront3d::interior_spacing3(int32_t r) {
  CompMesh& m = *compmesh;
  ServiceThreadVector* pool = m.mesh_workers();
  BoxGrid& grid = m.borderboxes[r];
  // The one-box lookup reads nothing the loop writes, so it goes to the
  // workers; the controls, which may evaluate formulas and refuse a size,
  // follow here in node order.
  const bool boxed = !grid.empty() && !(m.owner && m.owner->dofullborder) && grid.reach == 0;
  if (!(pool && pool->count() > 1 && boxed && m.nnodes >= kParallelSpacingNodes &&
        m.nodescale.size() >= m.nnodes)) {
    for (int32_t n = 1; n <= m.nnodes; ++n)
      if (m.node_live(n) && m.nodekind[n] == Interior && m.nbdid[n] == r)
        m.nodescale[n] = m.boxed_bspace_feature(m.pos[n], m.borders[r], grid, spaces, formulas);
    return;
  }
  SpacingJob job;
  job.mesh = &m;
  job.region = r;
  pool->parallel_service(spacing_worker, &job, m.nnodes, "NodeFront3d::relax_hooks3:spacing");
  if (spaces.size() == 0) return;
  for (int32_t n = 1; n <= m.nnodes; ++n)
    if (m.node_live(n) && m.nodekind[n] == Interior && m.nbdid[n] == r) {
      double s = m.nodescale[n];
      for (int32_t i = 1; i <= spaces.size(); ++i)
        s = std::min(s, m.control_size(spaces[i], m.pos[n], formulas));
      m.nodescale[n] = s;
    }
}

int32_t NodeFront3d::relax_hooks3(int32_t r) {
  KX_TRACE_THREAD("NodeFront3d::relax_hooks3", thread_slot);
  CompMesh& m = *compmesh;
  const uint32_t mark = GlobalData::elapsed_ms(0);
  const int type = owner && owner->relax3 != 0 ? owner->relax3 : 6;
  m.do_relax3(type, r, 0.01, 1.0);
  if (m.borders.size() < r) {
    const int32_t old = m.borders.size();
    m.borders.Resize(r, r);
    for (int32_t i = old + 1; i <= r; ++i) m.borders[i].len = 0;
  }
  if (m.borderboxes.count < r) m.borderboxes.resize(r, r);
  int32_t total = 0;
  for (int p = 0; p < 10; ++p) {
    interior_spacing3(r);
    m.removedlegs1.len = 0;
    m.removedlegs2.len = 0;
    const int32_t flat = m.scan_flat_cells(r);
    if (flat > 0) m.do_relax3(type, r, 0.01, 1.0);
    const int32_t longlegs = m.scan_legs_3d(r, 1.4 - 0.025 * p);
    if (longlegs > 0) m.do_relax3(type, r, 0.01, 1.0);
    total += flat + longlegs;
    if (grid_failure() > 0) return 0;
    if (owner) owner->check_interrupt();
    if (flat + longlegs == 0) break;
  }
  // The few cells still badly shaped want a change of topology, which no
  // relaxation makes.
  total += CoreRefine::improve_cells3(m, r, kLeastShape);
  if (total > 0) m.mesh_compress(0x13f, 0);
  if (ms_timing()) {
    ThreadContext* context = current_thread_context(-1);
    FILE* out = context && context->trace_file ? context->trace_file : m.debug();
    std::fprintf(out, "RELAX_HOOKS3 TIME = %d MS\n",
                 static_cast<int>(GlobalData::elapsed_ms(mark)));
  }
  return total;
}
