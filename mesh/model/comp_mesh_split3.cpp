// The 3-D split hook of the computational mesh: after each old/new cell
// pair the new and halved entities take the old field's values, the
// measures are divided, periodic faces are recorded for the image split
// and the split codes kept. The image split itself belongs to mesh
// refinement, which registers it.
#include "base/trace.h"
#include "mesh/model/comp_mesh.h"

CompMesh::ImageSplit3 CompMesh::subdivide_image3_hook = nullptr;

void CompMesh::fix_split3(int32_t u, int r, int, uint32_t mask_u, int32_t w, uint32_t mask_w,
                          int i) {
  KX_TRACE_THREAD("CompMesh::fix_split3", thread_slot);
  const int* row = kTetRotation[r / 10][r % 10];
  if (ucoflist.size() > 0 && cofsbuilt) {
    klist.resize(0, 2);
    flist.resize(0, 2);
    klist.push(u);
    flist.push(static_cast<int32_t>(mask_u));
    klist.push(w);
    flist.push(static_cast<int32_t>(mask_w));
    DVector measures;
    // Only the pair's own old cell: the other saved cells lie elsewhere.
    interpolate_split(klist, flist, measures, splitelements, i);
  }
  const double m = measure[u] * splitfactor;
  measure[u] = measure[w] = m;
  cellflags[u] |= CELL_SPLITTED;
  cellflags[w] |= CELL_SPLITTED;
  if (sideimaged) {
    BoundarySplit& image = splitimages.image[1];
    bool added = false;
    // W is (N2, P, Y, X): its face 4 halves u's face opposite X, its face
    // 3 u's face opposite Y.
    if (nabor(u, row[3]) < 0) {
      image.add_side(u, row[3], w, 4);
      added = true;
    }
    if (nabor(u, row[4]) < 0) {
      image.add_side(u, row[4], w, 3);
      added = true;
    }
    if (added) image.set_axis(nodix(u, row[1]), nodix(w, 1));
  }
  if (splithistory) {
    splitnode[u].push(static_cast<uint16_t>(row[1] * 16 + row[2]));
    splitnode[w].push(static_cast<uint16_t>(16 + 2));
  }
}

void CompMesh::subdivide_image3(CellEnvironment& env) {
  if (subdivide_image3_hook) subdivide_image3_hook(*this, env);
}
