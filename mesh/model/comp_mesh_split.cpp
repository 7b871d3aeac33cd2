// The split hooks of the computational mesh: the old cells are saved in the
// split elements before a split, and afterwards the new entities take the
// old field's values, the measures are divided and the split codes kept.
#include "base/trace.h"
#include "mesh/model/comp_mesh.h"

namespace {

// The basis functions of local vertex k and of local side k.
uint32_t vertex_bit(int k) {
  return 1u << (k - 1);
}
uint32_t side_bit(int k) {
  return 1u << (k + 3);
}

}  // namespace

void CompMesh::save_split1(int32_t cell) {
  if (ucoflist.size() > 0 && cofsbuilt) load_element1(cell, splitelements);
}

void CompMesh::save_split2(int32_t cell, int32_t other) {
  if (ucoflist.size() == 0 || !cofsbuilt) return;
  if (other < 1)
    load_element1(cell, splitelements);
  else
    load_element2(cell, other, splitelements);
}

void CompMesh::fill_split1(int32_t a, int32_t k) {
  KX_TRACE_THREAD("CompMesh::fill_split1", thread_slot);
  if (ucoflist.size() > 0 && cofsbuilt) {
    klist.resize(0, 2);
    flist.resize(0, 2);
    // The new node is vertex 2 of a.
    klist.push(a);
    flist.push(static_cast<int32_t>(vertex_bit(2) | DOF_MASK_INTERIOR));
    klist.push(k);
    flist.push(static_cast<int32_t>(DOF_MASK_INTERIOR));
    DVector measures;
    interpolate_split(klist, flist, measures, splitelements, 0);
  }
  if (cellflags[a] & CELL_WARP) cellflags[k] |= CELL_WARP;
  const double m = measure[a] * splitfactor;
  measure[a] = measure[k] = m;
  cellflags[a] |= CELL_SPLITTED;
  cellflags[k] |= CELL_SPLITTED;
  if (splithistory) {
    splitnode[a].push(16 + 2);
    splitnode[k].push(32 + 1);
  }
}

void CompMesh::fix_split2(int32_t a, int r, int32_t b, int rb, int32_t g, int32_t d) {
  KX_TRACE_THREAD("CompMesh::fix_split2", thread_slot);
  const int* R = kTriRotation[r];
  const int* RB = kTriRotation[b >= 1 ? rb : 1];
  if (ucoflist.size() > 0 && cofsbuilt) {
    klist.resize(0, 4);
    flist.resize(0, 4);
    klist.push(a);
    flist.push(static_cast<int32_t>(vertex_bit(R[3]) | side_bit(R[2]) | side_bit(R[1]) |
                                    DOF_MASK_INTERIOR));
    klist.push(d);
    flist.push(static_cast<int32_t>(side_bit(R[1]) | DOF_MASK_INTERIOR));
    if (b >= 1) {
      klist.push(b);
      flist.push(static_cast<int32_t>(side_bit(RB[3]) | DOF_MASK_INTERIOR));
      klist.push(g);
      flist.push(static_cast<int32_t>(DOF_MASK_INTERIOR));
    }
    DVector measures;
    interpolate_split(klist, flist, measures, splitelements, 0);
  }
  const double ma = measure[a] * splitfactor;
  measure[a] = measure[d] = ma;
  cellflags[a] |= CELL_SPLITTED;
  cellflags[d] |= CELL_SPLITTED;
  if (b >= 1) {
    const double mb = measure[b] * splitfactor;
    measure[b] = measure[g] = mb;
    cellflags[b] |= CELL_SPLITTED;
    cellflags[g] |= CELL_SPLITTED;
  }
  if (splithistory) {
    if (b >= 1) {
      splitnode[a].push(static_cast<uint16_t>(16 + R[3]));
      splitnode[b].push(static_cast<uint16_t>(32 + RB[2]));
      splitnode[g].push(static_cast<uint16_t>(48 + RB[3]));
      splitnode[d].push(static_cast<uint16_t>(64 + R[2]));
    } else {
      splitnode[d].push(static_cast<uint16_t>(16 + R[2]));
      splitnode[a].push(static_cast<uint16_t>(32 + R[3]));
    }
  }
}
