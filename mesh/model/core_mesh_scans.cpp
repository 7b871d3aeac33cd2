// Side scans of a fresh 2-D mesh: subdivision of long sides and swaps of
// diagonals that even the areas of triangle pairs.
#include <algorithm>
#include <cmath>

#include "base/trace.h"
#include "mesh/model/core_mesh.h"

CoreMesh::RefineCell2 CoreMesh::refine_cell2_hook = nullptr;

namespace {

DPoint3 sub(const DPoint3& u, const DPoint3& v) {
  return {u.x - v.x, u.y - v.y, u.z - v.z};
}
double norm(const DPoint3& u) {
  return std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
}
DPoint3 cross(const DPoint3& u, const DPoint3& v) {
  return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}
double ratio(double p, double q) {
  const double hi = std::max(p, q);
  return hi > 0 ? std::min(p, q) / hi : 0.0;
}

}  // namespace

void CoreMesh::swap_diagonal2(int32_t a, int j, int32_t b, int k) {
  KX_TRACE_THREAD("CoreMesh::swap_diagonal2", thread_slot);
  const int j1 = kTriNext[j], j2 = kTriNext[j1];
  const int k1 = kTriNext[k], k2 = kTriNext[k1];
  const int32_t A = nodix(a, j), V1 = nodix(a, j1), V2 = nodix(a, j2);
  const int32_t B = nodix(b, k);
  const int32_t a_opp_v1 = nabor(a, j1);
  const int32_t b_opp_v2 = nabor(b, k1);
  nodix(a, j2) = B;
  nodix(b, k2) = A;
  nabor(a, j) = b_opp_v2;
  nabor(a, j1) = b;
  nabor(b, k) = a_opp_v1;
  nabor(b, k1) = a;
  patch_nabor(b_opp_v2, b, a);
  patch_nabor(a_opp_v1, a, b);
  remove_nodecell(V2, a);
  remove_nodecell(V1, b);
  new_nodecell(A, b);
  new_nodecell(B, a);
  ++changestamp;
}

int32_t CoreMesh::scan_legs2(const LVector& excluded) {
  KX_TRACE_THREAD("CoreMesh::scan_legs2", thread_slot);
  const int32_t count = ncells;
  const bool spaced = nodescale.size() >= nnodes;
  int32_t changed = 0;
  for (int32_t c = 1; c <= count; ++c) {
    if (!cell_live(c) || excluded.find(cellreg[c]) > 0) continue;
    // Side lengths by opposite corner, once measured.
    double side[4] = {0, 0, 0, 0};
    bool measured = false;
    if (spaced && refine_cell2_hook) {
      const int32_t u = nodix(c, 1), p = nodix(c, 2), o = nodix(c, 3);
      side[1] = norm(sub(pos[p], pos[o]));
      side[2] = norm(sub(pos[o], pos[u]));
      side[3] = norm(sub(pos[u], pos[p]));
      measured = true;
      const double longest = std::max({side[1], side[2], side[3]});
      if (longest > 2 * (nodescale[u] + nodescale[p] + nodescale[o]) / 3) {
        std::fprintf(debug(), "SUBDIVIDE %d\n", c);
        const int32_t before = ncells;
        measured = false;  // the refinement may have moved things
        refine_cell2_hook(*this, c, true);
        if (ncells > before) {
          ++changed;
          continue;
        }
      }
    }
    // The swap keeps nodix, nabor and nodecells only: a mesh that already
    // has its side tables is not re-diagonalised here.
    if (validsides) continue;
    for (int j = 1; j <= 3; ++j) {
      const int32_t u = nodix(c, j);
      const int32_t p = nodix(c, kTriRotation[j][2]), o = nodix(c, kTriRotation[j][3]);
      const int32_t F = nabor(c, j);
      if (F <= 0 || !cell_live(F)) continue;
      const int slot = find_nabor_slot(F, c);
      if (slot == 0) continue;
      const int32_t R = nodix(F, slot);
      const DPoint3 &U = pos[u], &P = pos[p], &O = pos[o], &Q = pos[R];
      const double across = norm(sub(Q, U));
      // The length test first: most sides fail it, and it is cheaper than
      // the side lookup.
      if (!(across < 0.8 * (measured ? side[j] : norm(sub(O, P))))) continue;
      if (common_edge(p, o) > 0) continue;
      if ((nodeflags[p] & NODE_FROZEN) && (nodeflags[o] & NODE_FROZEN)) continue;
      DPoint3 N1 = cross(sub(P, U), sub(P, Q));
      N1 = DPoint3{-N1.x, -N1.y, -N1.z};
      const DPoint3 N2 = cross(sub(O, U), sub(O, Q));
      if (!(N1.x * N2.x + N1.y * N2.y + N1.z * N2.z > 0)) continue;
      const double A1 = norm(cross(sub(O, U), sub(P, U)));
      const double A2 = norm(cross(sub(O, Q), sub(P, Q)));
      const double B1 = norm(N2), B2 = norm(N1);
      if (!(ratio(A1, A2) < ratio(B1, B2))) continue;
      swap_diagonal2(c, j, F, slot);
      ++changed;
      break;
    }
  }
  return changed;
}
