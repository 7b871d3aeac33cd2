// NodeFront2d::relax_hooks: the improvement passes over a finished 2-D
// mesh (spacing refresh, long-side scan, relaxation).
#include "base/trace.h"
#include "geometry/domain.h"
#include "geometry/domain_entities.h"
#include "mesh/generation/node_front2d.h"
#include "mesh/model/comp_mesh.h"

// Relaxes the mesh once, then runs up to five passes that recompute the spacing at live interior
// nodes, scan the legs and relax again while the scan still reports a count. Each pass leaves the
// members region and spaces at the last node's values. A positive stop code returns 0, dropping
// counts already summed and skipping the final compress.
int32_t NodeFront2d::relax_hooks(int kind) {
  KX_TRACE_THREAD("NodeFront2d::relax_hooks", thread_slot);
  static const LVector kNoRegions;
  const LVector& excluded = domain != nullptr ? domain->align_regions : kNoRegions;
  CompMesh& m = *compmesh;
  const CoreMesh::SurfaceTable surfaces = domain != nullptr ? domain->sheetreg : nullptr;
  const CoreMesh::SurfaceTable gradients = domain != nullptr ? domain->gradsheet : nullptr;
  auto relax = [&] {
    m.relax_select(kind, &m.nodescale, surfaces, gradients, 0.01, evaluator, excluded);
  };
  relax();
  int32_t total = 0;
  // The refresh sets `region` per node; the spacing query then takes that
  // region's own border tree.
  for (int pass = 0; pass < 5; ++pass) {
    if (m.nodescale.size() < m.nnodes) m.nodescale.resize(m.nnodes, m.nnodes);
    for (int32_t i = 1; i <= m.nnodes; ++i) {
      if (!m.node_live(i) || m.nodekind[i] != Interior) continue;
      // A node with id 0 is queried as region 1.
      region = std::max<int32_t>(m.nbdid[i], 1);
      if (domain != nullptr && region <= domain->regions.count)
        spaces.assign(domain->regions[region]->spaces);
      double h = 0;
      fspace_feature2(h, m.pos[i]);
      // If the curvature limit fails, the query returns false but leaves the border spacing in h,
      // so h is set either way.
      m.nodescale[i] = h;
    }
    if (domain == nullptr) break;
    if (stop_code() > 0) return 0;
    const int32_t n = m.scan_legs2(excluded);
    total += n;
    if (stop_code() > 0) return 0;
    // Scan counts of 7, 2 and 0 end here in the third pass, with total 9 and three relaxations
    // run.
    if (n < 1) break;
    relax();
    if (stop_code() > 0) return 0;
  }
  if (total > 0) m.mesh_compress(0x13f, 0);
  return total;
}
