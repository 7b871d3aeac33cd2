// Leg scans of a fresh tetrahedral mesh: legs much longer than the local
// spacing, and flat cells, are removed by leg removal.
#include <algorithm>
#include <cmath>

#include "base/trace.h"
#include "control/global_data.h"
#include "control/pde_thread.h"
#include "mesh/model/comp_mesh.h"
#include "numerics/geometric_primitives.h"

CompMesh::RemoveLeg CompMesh::remove_leg_hook = nullptr;

namespace {

double dist2(const DPoint3& p, const DPoint3& q) {
  const double dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
  return dx * dx + dy * dy + dz * dz;
}

}  // namespace

int32_t CompMesh::scan_legs_3d(int32_t region, double q) {
  KX_TRACE_THREAD("CompMesh::scan_legs_3d", thread_slot);
  const bool timing = ms_timing();
  const uint32_t mark = timing ? GlobalData::elapsed_ms(0) : 0;
  const bool spaced = nodescale.size() >= nnodes;
  int32_t removed = 0;
  LVector nabors{"nabors"};
  for (int32_t i = 1; i <= nnodes; ++i) {
    if (node_live(i) && nodekind[i] == Interior && (region == 0 || nbdid[i] == region)) {
      node_nabors(nabors, i);
      double best = 0;
      int32_t far = 0;
      for (int32_t k = 1; k <= nabors.size(); ++k) {
        const int32_t n = nabors[k];
        if (common_face(i, n) > 0) continue;
        const double s = spaced ? nodescale[n] * nodescale[i] : 1.0;
        const double e = dist2(pos[i], pos[n]) / s;
        if (e > best) {
          best = e;
          far = n;
        }
      }
      if (far > 0 && best > q * q && remove_leg_hook && remove_leg_hook(*this, i, far, q, 0.2))
        ++removed;
    }
    if (i % 4096 == 0) test_interrupt();
  }
  if (timing)
    std::fprintf(debug(), "Timing: SCAN_LEGS3 TIME = %d MS\n",
                 static_cast<int>(GlobalData::elapsed_ms(mark)));
  return removed;
}

int32_t CompMesh::scan_flat_cells(int32_t region) {
  KX_TRACE_THREAD("CompMesh::scan_flat_cells", thread_slot);
  const bool timing = ms_timing();
  const uint32_t mark = timing ? GlobalData::elapsed_ms(0) : 0;
  int32_t resolved = 0;
  for (int32_t c = 1; c <= ncells; ++c) {
    if ((c - 1) % 4096 == 0 && c > 1) test_interrupt();
    if (!cell_live(c) || (region != 0 && cellreg[c] != region)) continue;
    double length[7] = {0, 0, 0, 0, 0, 0, 0};
    bool on_face[7] = {false, false, false, false, false, false, false};
    double shortest = 1e300;
    for (int l = 1; l <= 6; ++l) {
      const int32_t a = nodix(c, kTetLeg[l][0]), b = nodix(c, kTetLeg[l][1]);
      length[l] = std::sqrt(dist2(pos[a], pos[b]));
      on_face[l] = common_face(a, b) > 0;
      shortest = std::min(shortest, length[l]);
    }
    const double volume = cell_volume3(c);
    double least = 1e300;
    for (int l = 1; l <= 3; ++l) {
      const int m = l + 3;
      least = std::min(least, segment_segment_distance3(
                                  pos[nodix(c, kTetLeg[l][0])], pos[nodix(c, kTetLeg[l][1])],
                                  pos[nodix(c, kTetLeg[m][0])], pos[nodix(c, kTetLeg[m][1])]));
    }
    if (!(volume < 0 || 0.4 * shortest > least)) continue;
    for (int attempt = 0; attempt < 6; ++attempt) {
      int pick = 0;
      for (int l = 1; l <= 6; ++l)
        if (!on_face[l] && length[l] > 0 && (pick == 0 || length[l] > length[pick])) pick = l;
      if (pick == 0) break;
      const int32_t a = nodix(c, kTetLeg[pick][0]), b = nodix(c, kTetLeg[pick][1]);
      if (remove_leg_hook && remove_leg_hook(*this, a, b, 2.0, 0.2)) {
        ++resolved;
        break;
      }
      length[pick] *= 0.01;
    }
  }
  if (timing)
    std::fprintf(debug(), "Timing: Scan_Flat_Cells ms=%d\n",
                 static_cast<int>(GlobalData::elapsed_ms(mark)));
  return resolved;
}
