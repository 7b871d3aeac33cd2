// Curved boundary midsides in 2-D (the bulge of every boundary side on a
// curved domain edge), the Jacobian ratios of curved tetrahedra, and the
// split of cells linked to themselves across a periodic pair.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "geometry/domain.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/entity_arrays.h"

// Hook for splitting the leg between two nodes. It may stay null as long as
// split_doubly_bounded_cells finds no cell to split; otherwise that function raises an execution
// error.
CompMesh::LegSplit CompMesh::split_around_leg = nullptr;

// Stores for each side on a curved domain edge the offset from its chord midpoint to the curve.
// The corner nodes are not moved.
void CompMesh::midsides2() {
  KX_TRACE_THREAD("CompMesh::midsides2", thread_slot);
  if (domain == nullptr || ndim != 2) return;
  size_array(bulge, "bulge", nsides, maxsides);
  for (int32_t i = 1; i <= ncells; ++i) {
    if (!cell_live(i)) continue;
    for (int k = 1; k <= 3; ++k) {
      const int32_t S = sidix(i, k);
      if (S <= 0) continue;
      const int32_t E = sbdid[S];
      if (E <= 0 || E > domain->edges.count) continue;
      const int32_t n = nabor(i, k);
      // A side shared by two cells is handled once, from the lower cell number: for cells 4 and 9,
      // cell 4 does the work and cell 9 skips it. Zero means there is no neighbour.
      if (!(n == 0 || n > i)) continue;
      const class Edge& edge = *domain->edges[E];
      if (edge.shape == edge_line) continue;
      const DPoint3& a = pos[nodix(i, kTriSide[k][0])];
      const DPoint3& b = pos[nodix(i, kTriSide[k][1])];
      const DPoint3 m{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
      DPoint2 q{m.x, m.y};
      edge.push_to_curve(q);
      // With ends (0,0) and (2,0) and the curve point (1,0.5), the midpoint is (1,0) and the bulge
      // (0,0.5,0).
      bulge[S] = DPoint3{q.x - m.x, q.y - m.y, 0.0};
    }
  }
}

// Flags the curved sides and their cells first, then lets midsides2 compute the bulges. Nothing
// happens for order below 2 or the kTri3 geometry basis.
void CompMesh::curve_boundary_sides2() {
  KX_TRACE_THREAD("CompMesh::curve_boundary_sides2", thread_slot);
  if (domain == nullptr || ndim != 2 || !curved || !validsides || order < 2 || !gbasis ||
      gbasis->id == kTri3)
    return;
  for (int32_t i = 1; i <= ncells; ++i) {
    if (!cell_live(i)) continue;
    for (int k = 1; k <= 3; ++k) {
      const int32_t s = sidix(i, k);
      if (s <= 0 || sidekind[s] != Edge) continue;
      const int32_t e = sbdid[s];
      if (e < 1 || e > domain->edges.count || !domain->edges[e]->curved_in_plane()) continue;
      sideflags[s] |= SIDE_WARP;
      cellflags[i] |= CELL_WARP;
      const int32_t other = nabor(i, k);
      // The neighbour shares the bent side, so it must carry the flag as well, even if its own
      // sides are all straight.
      if (other > 0) cellflags[other] |= CELL_WARP;
    }
  }
  midsides2();
}

// ---- Jacobian ratios ----

double CompMesh::nodal_jacobian(int32_t c, int t) const {
  // Gives the signed Jacobian determinant of the quadratic tetrahedron at corner t, or that of the
  // straight tetrahedron for t = 0.
  DPoint3 x[5];
  for (int v = 1; v <= 4; ++v) x[v] = pos[nodix(c, v)];
  DPoint3 b[7];
  for (int l = 1; l <= 6; ++l) {
    // Without a usable leg number or a stored bulge the leg counts as straight.
    const int32_t leg = legix.J >= 6 && c <= legix.I ? legix(c, l) : 0;
    b[l] = leg > 0 && leg <= bulge.size() ? bulge[leg] : DPoint3{0, 0, 0};
  }
  auto sub = [](const DPoint3& p, const DPoint3& q) { return DPoint3{p.x - q.x, p.y - q.y, p.z - q.z}; };
  // A bulge enters the map as 4*Li*Lj*b, whose slope at a corner is 4 times the bulge. That is
  // where the factor 4 comes from.
  auto add4 = [](DPoint3& v, const DPoint3& w, double f) {
    v.x += 4 * f * w.x;
    v.y += 4 * f * w.y;
    v.z += 4 * f * w.z;
  };
  DPoint3 A = sub(x[1], x[4]), B = sub(x[2], x[4]), C = sub(x[3], x[4]);
  // Only the three legs meeting at corner t contribute, because the other bulge terms have zero
  // slope there. The fourth coordinate is 1 minus the other three, so the leg from t to corner 4
  // enters with a minus sign at corners 1 to 3.
  switch (t) {
    case 1:
      add4(A, b[4], -1);
      add4(B, sub(b[3], b[4]), 1);
      add4(C, sub(b[2], b[4]), 1);
      break;
    case 2:
      add4(A, sub(b[3], b[5]), 1);
      add4(B, b[5], -1);
      add4(C, sub(b[1], b[5]), 1);
      break;
    case 3:
      add4(A, sub(b[2], b[6]), 1);
      add4(B, sub(b[1], b[6]), 1);
      add4(C, b[6], -1);
      break;
    case 4:
      add4(A, b[4], 1);
      add4(B, b[5], 1);
      add4(C, b[6], 1);
      break;
    default:
      break;
  }
  const DPoint3 bc{B.y * C.z - B.z * C.y, B.z * C.x - B.x * C.z, B.x * C.y - B.y * C.x};
  // The sign fixes the orientation: corners (1,0,0), (0,1,0), (0,0,1) and the origin give -1, and
  // swapping the first two gives 1. The ratios below count positive values as properly oriented.
  return -(A.x * bc.x + A.y * bc.y + A.z * bc.z);
}

double CompMesh::jacobian_ratio(int32_t c) {
  KX_TRACE_THREAD("CompMesh::jacobian_ratio", thread_slot);
  if (!(cellflags[c] & CELL_WARP)) return 1.0;
  const double j0 = nodal_jacobian(c, 0);
  double jmin = 1e300;
  for (int t = 1; t <= ndim + 1; ++t) jmin = std::min(jmin, nodal_jacobian(c, t));
  // Straight value over the smallest corner value: 6 against 2 gives 3. A corner that is flat or
  // turned over gets the fixed ratio 100 instead of a division by zero or a negative result.
  return jmin > 0 ? j0 / jmin : 100.0;
}

double CompMesh::leg_jacobian_ratio(int32_t a, int32_t b, int32_t leg) {
  KX_TRACE_THREAD("CompMesh::leg_jacobian_ratio", thread_slot);
  double ratio = 1.0;
  if (leg < 1 || leg > legcells.size()) return ratio;
  const LVector& cells = legcells[leg];
  for (int32_t i = 1; i <= cells.size(); ++i) {
    const int32_t c = cells[i];
    if (c < 1 || c > ncells || !(cellflags[c] & CELL_WARP)) continue;
    const double j0 = nodal_jacobian(c, 0);
    // Only the corners at the leg's two ends count, and the worst cell around the leg decides.
    const double e = std::min(nodal_jacobian(c, node_slot(c, a)), nodal_jacobian(c, node_slot(c, b)));
    ratio = std::max(ratio, j0 / e);
    // Comes after the max because a zero or negative e makes the quotient infinite or negative;
    // this replaces it with 100.
    if (!(e > 0)) ratio = 100.0;
  }
  return ratio;
}

// The return value tells a set without curved cells from one whose worst ratio happens to be 1.0;
// both leave ratio at 1.0.
bool CompMesh::max_jacobian_ratio(const LVector& cells, double& ratio) {
  KX_TRACE_THREAD("CompMesh::max_jacobian_ratio", thread_slot);
  ratio = 1.0;
  bool curved_seen = false;
  for (int32_t i = 1; i <= cells.size(); ++i) {
    const int32_t c = cells[i];
    if (c < 1 || c > ncells || !(cellflags[c] & CELL_WARP)) continue;
    curved_seen = true;
    ratio = std::max(ratio, jacobian_ratio(c));
  }
  return curved_seen;
}

// ---- self-linked periodic cells ----

int32_t CompMesh::split_doubly_bounded_cells() {
  // Each pass looks for one live cell with two faces linked to itself, splits it and scans again
  // from cell 1, since the split changes the mesh. Every pass adds a split or a refusal.
  if (ndim != 3) return 0;
  // Cells whose split was refused stay self-linked; the restarted scan
  // passes over them so that it ends.
  std::vector<uint8_t> refused;
  int32_t splits = 0;
  for (;;) {
    // Splitting can add cells, so the marks grow with ncells. Old marks are kept and new cells
    // start unmarked.
    refused.resize(static_cast<size_t>(ncells) + 1, 0);
    int32_t j = 0;
    int f1 = 0, f2 = 0;
    for (int32_t c = 1; c <= ncells && j == 0; ++c) {
      if (!cell_live(c) || refused[c]) continue;
      int first = 0, second = 0;
      // A link to the cell itself is stored as its negated number. In cell 7, neighbours (-7, 0,
      // -7, 12) give first = 1 and second = 3; a single such face is not enough.
      for (int k = 1; k <= 4; ++k)
        if (nabor(c, k) == -c) {
          if (!first)
            first = k;
          else if (!second)
            second = k;
        }
      if (second) {
        j = c;
        f1 = first;
        f2 = second;
      }
    }
    if (j == 0) return splits;
    if (split_around_leg == nullptr)
      Exec_Error("Self-linked periodic cells need the refinement split of a leg");
    const int32_t p = nodix(j, f1), q = nodix(j, f2);
    if (split_around_leg(*this, p, q))
      ++splits;
    else
      refused[j] = 1;
    test_interrupt();
  }
}
