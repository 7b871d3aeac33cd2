// The split of a triangle into three, or of a tetrahedron into four,
// around a node inside it (the node fronts and the layered 3-D mesher
// insert their free points this way).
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

void CoreMesh::split_cell_at_node3(int32_t a, int32_t B) {
  KX_TRACE_THREAD("CoreMesh::split_cell_at_node3", thread_slot);
  const int32_t N1 = nodix(a, 1), N2 = nodix(a, 2), N3 = nodix(a, 3), N4 = nodix(a, 4);
  const int32_t old1 = nabor(a, 1), old2 = nabor(a, 2), old3 = nabor(a, 3);
  const int32_t region = cellreg[a];
  const int32_t c1 = make_tetrahedron(N2, N4, N3, B, region);
  const int32_t c2 = make_tetrahedron(N3, N4, N1, B, region);
  const int32_t c3 = make_tetrahedron(N1, N4, N2, B, region);
  nodix(a, 4) = B;
  remove_nodecell(N4, a);
  new_nodecell(B, a);
  // The old neighbours may be periodic links (negative): set directly.
  const int32_t rows[3][5] = {{c1, c2, a, c3, old1}, {c2, c3, a, c1, old2}, {c3, c1, a, c2, old3}};
  for (const auto& r : rows)
    for (int k = 1; k <= 4; ++k) nabor(r[0], k) = r[k];
  nabor(a, 1) = c1;
  nabor(a, 2) = c2;
  nabor(a, 3) = c3;
  try_patch_nabor(old1, a, c1);
  try_patch_nabor(old2, a, c2);
  try_patch_nabor(old3, a, c3);
}
