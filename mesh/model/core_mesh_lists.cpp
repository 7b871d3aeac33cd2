// CoreMesh side and leg lists built from the cells, the boundary tags of new
// sides, and the boundary queries on nodes.
#include "base/trace.h"
#include "mesh/model/core_mesh.h"

void CoreMesh::build_side_lists(bool refs) {
  KX_TRACE_THREAD("CoreMesh::build_side_lists", thread_slot);
  nsides = 0;
  sidix.name = "sidix";
  if (sidix.I != ncells || sidix.J != nvert || sidix.row_capacity() < maxcells)
    sidix.Reshape(ncells, nvert, std::max(maxcells, ncells));
  if (refs) srefnode.len = 0;
  validsides = 1;
  validsiderefs = refs ? 1 : 0;
  for (int32_t i = 1; i <= ncells; ++i) {
    if (!cell_live(i)) continue;
    for (int k = 1; k <= nvert; ++k) {
      const int32_t e = nabor(i, k);
      if (e > 0 && e < i) {
        const int slot = find_nabor_slot(e, i);
        const int32_t s = slot ? sidix(e, slot) : 0;
        if (s > 0) {
          sidix(i, k) = s;
          add_sidecell(s, i);
          continue;
        }
      }
      const int32_t s = new_side(i, 0);
      sidix(i, k) = s;
      if (refs) {
        if (srefnode.size() < s) {
          const int32_t old = srefnode.size();
          srefnode.resize(s, std::max(s, maxsides));
          for (int32_t j = old + 1; j <= s; ++j) srefnode[j] = 0;
        }
        srefnode[s] = nodix(i, ndim == 2   ? kTriSide[k][0]
                               : ndim == 1 ? kSegmentSide[k]
                                           : kTetFace[k][0]);
      }
    }
    infer_sbdid(i);
  }
}

void CoreMesh::build_leg_lists(bool refs) {
  KX_TRACE_THREAD("CoreMesh::build_leg_lists", thread_slot);
  nlegs = 0;
  legix.name = "legix";
  if (legix.I != ncells || legix.J != 6 || legix.row_capacity() < maxcells)
    legix.Reshape(ncells, 6, std::max(maxcells, ncells));
  validlegs = 1;
  validlegrefs = refs ? 1 : 0;
  lrefnode.len = 0;
  LVector shared;
  for (int32_t j = 1; j <= ncells; ++j) {
    if (!cell_live(j)) continue;
    if (curveall) cellflags[j] |= CELL_WARP;
    for (int l = 1; l <= 6; ++l) {
      const int32_t a = nodix(j, kTetLeg[l][0]), b = nodix(j, kTetLeg[l][1]);
      int32_t found = 0;
      if (a != 0 && b != 0) {
        shared.len = 0;
        find_common_cells(shared, a, b);
        for (int32_t i = 1; i <= shared.size() && found == 0; ++i) {
          const int32_t h = shared[i];
          if (h <= 0 || h >= j) continue;
          for (int m = 1; m <= 6 && found == 0; ++m) {
            const int32_t p = nodix(h, kTetLeg[m][0]), q = nodix(h, kTetLeg[m][1]);
            if ((p == a && q == b) || (p == b && q == a)) found = legix(h, m);
          }
        }
      }
      if (found > 0) {
        legix(j, l) = found;
        legcells[found].push_unique(j);
        continue;
      }
      const int32_t leg = new_leg(j, 0);
      legix(j, l) = leg;
      if (refs) {
        if (lrefnode.size() < leg) {
          const int32_t old = lrefnode.size();
          lrefnode.resize(leg, std::max(leg, maxlegs));
          for (int32_t k = old + 1; k <= leg; ++k) lrefnode[k] = 0;
        }
        lrefnode[leg] = a;
      }
    }
  }
}

void CoreMesh::infer_sbdid(int32_t cell) {
  KX_TRACE_THREAD("CoreMesh::infer_sbdid", thread_slot);
  if (domain == nullptr) return;
  if (ndim == 1) {
    for (int slot : {2, 1}) {
      const int32_t n = nodix(cell, slot);
      if (n <= 0 || nodekind[n] != Joint) continue;
      const int32_t s = sidix(cell, slot == 2 ? 1 : 2);
      sidekind[s] = Joint;
      sbdid[s] = nbdid[n];
      cellflags[cell] |= CELL_BOUND;
    }
  } else if (ndim == 2) {
    for (int k = 1; k <= 3; ++k) {
      const int32_t e = common_edge(nodix(cell, kTriSide[k][0]), nodix(cell, kTriSide[k][1]));
      if (e <= 0) continue;
      const int32_t s = sidix(cell, k);
      const int32_t other = nabor(cell, k);
      sidekind[s] = Edge;
      sbdid[s] = e;
      cellflags[cell] |= CELL_BOUND;
      if (other > 0) cellflags[other] |= CELL_BOUND;
      if (curveall && gbasis && gbasis->id != kTri3 && order > 1) {
        sideflags[s] |= SIDE_WARP;
        cellflags[cell] |= CELL_WARP;
        if (other > 0) cellflags[other] |= CELL_WARP;
      }
    }
  } else if (ndim == 3) {
    for (int k = 1; k <= 4; ++k) {
      const int32_t s = sidix(cell, k);
      if (sbdid_tags.I > 0) sbdid[s] = sbdid_tags(cell, k);
      if (sbdid[s] <= 0) continue;
      cellflags[cell] |= CELL_BOUND;
      sidekind[s] = Face;
    }
  }
}

bool CoreMesh::cell_in_region(int32_t cell, int32_t id) const {
  if (!cell_live(cell)) return false;
  if (id == 0) return true;
  if (id > 0) return cellreg[cell] == id;
  return cellmat[cell] == -id;
}

int32_t CoreMesh::common_edge(int32_t a, int32_t b) const {
  if (nodekind[a] == Edge && nodekind[b] == Edge && nbdid[a] == nbdid[b]) return nbdid[a];
  return 0;
}

int32_t CoreMesh::common_face(int32_t, int32_t) const {
  return 0;
}
