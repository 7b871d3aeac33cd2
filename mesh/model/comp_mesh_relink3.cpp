// The faces and legs of a 3-D cavity recorded by nodes before its cells
// are cut out, and the new cells linked back to them: the outer faces take
// the saved sides and the neighbours beyond, the legs the saved legs.
#include "base/trace.h"
#include "mesh/model/comp_mesh.h"

void CompMesh::refresh_face3(int32_t cell, int k) {
  KX_TRACE_THREAD("CompMesh::refresh_face3", thread_slot);
  int32_t p, q, r;
  face_nodes3(p, q, r, cell, k);
  const int32_t side = validsides ? sidix(cell, k) : 0;
  save_face3(p, q, r, side, nabor(cell, k), 0);
  if (!validlegs) return;
  for (int i = 0; i < 3; ++i) {
    const int l = kTetFaceLegs[k][i];
    int32_t a, b;
    cell_leg_nodes3(a, b, cell, l);
    save_lbdid(a, b, legix(cell, l), 0);
  }
}

void CompMesh::relink_cells3(const LVector& cells, LVector* flags) {
  KX_TRACE_THREAD("CompMesh::relink_cells3", thread_slot);
  for (int32_t i = 1; i <= cells.size(); ++i) {
    const int32_t cell = cells[i];
    if (cell <= 0) continue;
    const bool masked = flags && i <= flags->size();
    for (int j = 1; j <= 4; ++j) {
      int32_t p, q, r;
      face_nodes3(p, q, r, cell, j);
      const int32_t row = find_saved_face(p, q, r);
      if (row == 0) continue;
      const int32_t s = sbdidsave(row, 4), n = sbdidsave(row, 5), g = sbdidsave(row, 6);
      nabor(cell, j) = n;
      if (validsides && s > 0) {
        sidix(cell, j) = s;
        if (sideflags[s] & SIDE_WARP) cellflags[cell] |= CELL_WARP;
        set_sidecell(s, cell, n);
      }
      if (g > 0 && masked) (*flags)[i] |= 1 << (j + 3);
      if (n > 0) {
        const int slot = find_face_slot3(n, p, r, q);
        if (slot > 0)
          nabor(n, slot) = cell;
        else
          trapnabor(cell, n, "relink_cells3");
      }
    }
    if (!validlegs) continue;
    for (int j = 1; j <= 6; ++j) {
      int32_t a, b;
      cell_leg_nodes3(a, b, cell, j);
      const int32_t row = find_saved_leg(a, b);
      if (row == 0) continue;
      const int32_t l = lbdidsave(row, 3), g = lbdidsave(row, 4);
      if (l <= 0) continue;
      legix(cell, j) = l;
      add_legcell(l, cell);
      if (legflags[l] & LEG_WARP) cellflags[cell] |= CELL_WARP;
      if (g > 0 && masked) (*flags)[i] |= 1 << (j + 7);
    }
  }
}
