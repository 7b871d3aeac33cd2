// The merge hooks of the computational mesh: before a merge the cells it
// changes go into the split elements; afterwards the survivors take the
// old field's values where their functions moved, add up the measures of
// the cells they absorbed and give back their last split code.
#include "base/trace.h"
#include "mesh/model/comp_mesh.h"

namespace {

uint32_t side_bit(int k) {
  return 1u << (k + 3);
}

void pop_code(NVector2& codes, int32_t cell) {
  if (codes.size() >= cell && codes[cell].size() > 0) codes[cell].pop();
}

}  // namespace

void CompMesh::fill_split2(int32_t l, int32_t q) {
  KX_TRACE_THREAD("CompMesh::fill_split2", thread_slot);
  if (ucoflist.size() > 0 && cofsbuilt) {
    klist.resize(0, 1);
    flist.resize(0, 1);
    klist.push(l);
    flist.push(static_cast<int32_t>(DOF_MASK_INTERIOR));
    DVector measures;
    interpolate_split(klist, flist, measures, splitelements, 0);
  }
  measure[l] += measure[q];
  pop_code(splitnode, l);
  cellflags[l] |= CELL_MERGED;
}

void CompMesh::save_reconnect(int32_t c1, int32_t c2, int32_t c3, int32_t c4) {
  if (ucoflist.size() == 0 || !cofsbuilt) return;
  LVector cells{"reconnect cells"};
  cells.push_unique_nonzero2(c1, c2);
  cells.push_unique_nonzero2(c3, c4);
  load_elements(cells, splitelements);
}

void CompMesh::fill_reconnect(int32_t, int32_t c1, int r1, int32_t c2, int, int32_t c3,
                              int32_t c4) {
  KX_TRACE_THREAD("CompMesh::fill_reconnect", thread_slot);
  if (ucoflist.size() > 0 && cofsbuilt && c1 > 0) {
    klist.resize(0, 2);
    flist.resize(0, 2);
    // c1's restored side is the one opposite the vertex at r1's first
    // place; its end nodes are unchanged, so the side and the interior
    // are what moved.
    const int* R = kTriRotation[r1 >= 1 && r1 <= 3 ? r1 : 1];
    klist.push(c1);
    flist.push(static_cast<int32_t>(side_bit(R[1]) | DOF_MASK_INTERIOR));
    if (c2 > 0) {
      klist.push(c2);
      flist.push(static_cast<int32_t>(DOF_MASK_INTERIOR));
    }
    DVector measures;
    interpolate_split(klist, flist, measures, splitelements, 0);
  }
  if (c4 > 0) measure[c1] += measure[c4];
  pop_code(splitnode, c1);
  cellflags[c1] |= CELL_MERGED;
  if (c2 > 0) {
    if (c3 > 0) measure[c2] += measure[c3];
    pop_code(splitnode, c2);
    cellflags[c2] |= CELL_MERGED;
  }
  if (refinedata && update_circles_hook) {
    update_circles_hook(*this, c1);
    if (c2 > 0) update_circles_hook(*this, c2);
  }
}

void CompMesh::save_split3(const LVector& survivors, const LVector& partners) {
  if (ucoflist.size() == 0 || !cofsbuilt) return;
  LVector cells{"merge pairs"};
  for (int32_t i = 1; i <= survivors.size(); ++i) {
    cells.push(survivors[i]);
    cells.push(i <= partners.size() ? partners[i] : survivors[i]);
  }
  load_elements(cells, splitelements);
}

void CompMesh::fill_split3(int32_t s, uint32_t mask, int32_t q, int) {
  KX_TRACE_THREAD("CompMesh::fill_split3", thread_slot);
  if (ucoflist.size() > 0 && cofsbuilt) {
    klist.resize(0, 1);
    flist.resize(0, 1);
    klist.push(s);
    flist.push(static_cast<int32_t>(mask));
    DVector measures;
    interpolate_split(klist, flist, measures, splitelements, 0);
  }
  measure[s] += measure[q];
}
