// The split of a triangle into three around a node inside it (the node
// front inserts its free points this way).
#include "base/trace.h"
#include "mesh/model/core_mesh.h"

void CoreMesh::split_cell_at_node2(int32_t a, int32_t P) {
  KX_TRACE_THREAD("CoreMesh::split_cell_at_node2", thread_slot);
  const int32_t N1 = nodix(a, 1), N2 = nodix(a, 2), N3 = nodix(a, 3);
  const int32_t across1 = nabor(a, 1), across2 = nabor(a, 2);
  nodecells[P].len = 0;
  const int32_t q = new_cell(cellreg[a]);
  const int32_t d = new_cell(cellreg[a]);
  nodix(q, 1) = N2;
  nodix(q, 2) = N3;
  nodix(q, 3) = P;
  nabor(q, 1) = d;
  nabor(q, 2) = a;
  nabor(q, 3) = across1;
  nodix(d, 1) = N3;
  nodix(d, 2) = N1;
  nodix(d, 3) = P;
  nabor(d, 1) = a;
  nabor(d, 2) = q;
  nabor(d, 3) = across2;
  nodix(a, 3) = P;
  nabor(a, 1) = q;
  nabor(a, 2) = d;
  patch_nabor(across1, a, q);
  patch_nabor(across2, a, d);
  new_nodecell(N2, q);
  patch_nodecell(N3, a, q);
  new_nodecell(N3, d);
  new_nodecell(N1, d);
  new_nodecells(P, {q, d, a});
}
