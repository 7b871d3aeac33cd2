// The saved face and leg tables of 3-D cavity operations: the outer faces
// of a group of tetrahedra (with their tags and the neighbours beyond) and
// their legs are recorded by nodes before the group is replaced, and the
// new cells look them up by nodes to be linked back into the mesh.
#include "base/trace.h"
#include "mesh/model/comp_mesh.h"

namespace {

// Appends a row to a saved table, doubling its room when full.
int32_t append_row(LMatrix& t, int cols, std::initializer_list<int32_t> values) {
  // A table of another width restarts with no rows, so the two column layouts never mix.
  if (t.J != cols) t.Resize(0, cols, 16);
  const int32_t row = t.I + 1;
  // A full table of 16 rows gets room for 32; one without room starts at 16.
  if (row > t.row_capacity()) t.Resize(t.I, cols, 2 * std::max<int32_t>(8, t.row_capacity()));
  t.Resize(row, cols, 0);
  int j = 1;
  for (int32_t v : values) t(row, j++) = v;
  return row;
}

// Only rotations match, so the winding counts: a saved (1,2,3) is found by (2,3,1) and (3,1,2) but
// not by (1,3,2), the same face seen from its other side.
bool same_face(const LMatrix& t, int32_t row, int32_t a, int32_t b, int32_t c) {
  const int32_t p = t(row, 1), q = t(row, 2), r = t(row, 3);
  return (p == a && q == b && r == c) || (p == b && q == c && r == a) ||
         (p == c && q == a && r == b);
}

}  // namespace

int32_t CompMesh::find_saved_face(int32_t a, int32_t b, int32_t c) const {
  if (sbdidsave.J < 6) return 0;
  for (int32_t row = 1; row <= sbdidsave.I; ++row)
    if (same_face(sbdidsave, row, a, b, c)) return row;
  return 0;
}

// Returns the new row, or 0 when the face is already saved; the first record stays. Column 4 holds
// a side when refresh_face3 fills it but a tag when save_faces3 does, so relink_cells3 must read
// the former and restore_faces3 the latter.
int32_t CompMesh::save_face3(int32_t a, int32_t b, int32_t c, int32_t value, int32_t nabor_value,
                             int32_t flag) {
  if (find_saved_face(a, b, c) > 0) return 0;
  return append_row(sbdidsave, 6, {a, b, c, value, nabor_value, flag});
}

// Unlike a face, a leg has no direction: either order of its nodes finds the row.
int32_t CompMesh::find_saved_leg(int32_t a, int32_t b) const {
  if (lbdidsave.J < 4) return 0;
  for (int32_t row = 1; row <= lbdidsave.I; ++row) {
    const int32_t p = lbdidsave(row, 1), q = lbdidsave(row, 2);
    if ((p == a && q == b) || (p == b && q == a)) return row;
  }
  return 0;
}

int32_t CompMesh::save_lbdid(int32_t a, int32_t b, int32_t leg, int32_t flag) {
  if (find_saved_leg(a, b) > 0) return 0;
  return append_row(lbdidsave, 4, {a, b, leg, flag});
}

void CompMesh::save_faces3(const LVector& cells) {
  KX_TRACE_THREAD("CompMesh::save_faces3", thread_slot);
  // Earlier rows are dropped here. Four faces per cell is the most the loop can add.
  sbdidsave.Resize(0, 6, std::max<int32_t>(4, 4 * cells.size()));
  for (int32_t i = 1; i <= cells.size(); ++i) {
    const int32_t cell = cells[i];
    if (cell <= 0) continue;
    for (int k = 1; k <= 4; ++k) {
      const int32_t n = nabor(cell, k);
      // A face between two cells of the group vanishes with them; one with n <= 0 has no cell
      // beyond and is kept.
      if (n > 0 && cells.find(n) > 0) continue;
      int32_t p, q, r;
      face_nodes3(p, q, r, cell, k);
      const int32_t tag = tagged && sbdid_tags.I >= cell ? sbdid_tags(cell, k) : 0;
      if (find_saved_face(p, q, r) == 0) append_row(sbdidsave, 6, {p, q, r, tag, n, 0});
    }
  }
}

void CompMesh::restore_faces3(const LVector& cells) {
  KX_TRACE_THREAD("CompMesh::restore_faces3", thread_slot);
  for (int32_t i = 1; i <= cells.size(); ++i) {
    const int32_t cell = cells[i];
    if (cell <= 0) continue;
    for (int k = 1; k <= 4; ++k) {
      // Cleared first, so that a face without a saved row does not keep a tag left under this cell
      // number.
      if (tagged && sbdid_tags.I >= cell) sbdid_tags(cell, k) = 0;
      int32_t p, q, r;
      face_nodes3(p, q, r, cell, k);
      const int32_t row = find_saved_face(p, q, r);
      // No row means the face was not on the group's outside; its neighbour link is left as it
      // stands.
      if (row == 0) continue;
      if (tagged && sbdid_tags.I >= cell)
        sbdid_tags(cell, k) = static_cast<uint16_t>(sbdidsave(row, 4));
      const int32_t n = sbdidsave(row, 5);
      nabor(cell, k) = n;
      if (n > 0) {
        // The cell beyond sees the face with opposite winding, hence p, r, q.
        const int slot = find_face_slot3(n, p, r, q);
        if (slot > 0)
          nabor(n, slot) = cell;
        else
          trapnabor(cell, n, "restore_faces3");
      }
    }
  }
}

int32_t CompMesh::make_tetrahedron(int32_t a, int32_t b, int32_t c, int32_t d, int32_t region) {
  // These tests apply only while a fill limit is set, and they throw before the base class adds
  // anything. With a limit of 100, a call at ncells = 100 is refused. The negated comparison also
  // refuses a NaN volume.
  if (fill_limit > 0 && (ncells >= fill_limit || a == b || a == c || a == d || b == c ||
                         b == d || c == d || !(tet_volume(a, b, c, d) > 0)))
    throw FillRefused{};
  return CoreMesh::make_tetrahedron(a, b, c, d, region);
}
