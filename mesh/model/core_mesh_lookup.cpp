// CoreMesh lookups: slots within a cell, cells shared by nodes, the
// neighbourhood of a node, and the bridge to the element workspace.
#include <emmintrin.h>

#include <cmath>
#include <cstring>

#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "equations/element.h"
#include "mesh/model/core_mesh.h"

// ---- slots ----

int CoreMesh::nabor_slot(int32_t cell, int32_t value) const {
  // Cell numbers start at 1. This wrapper answers 0 for a cell of 0 or below before the tables are
  // indexed; the find_ variants leave that check to their callers.
  return cell <= 0 ? 0 : find_nabor_slot(cell, value);
}

// Side slot k lies opposite corner k, and the pair must run in the cell's corner order. With
// corners (5, 8, 9), the pair (8, 9) gives 1, (9, 5) gives 2 and (5, 8) gives 3, while (8, 5)
// gives 0.
int CoreMesh::find_side_slot2(int32_t cell, int32_t a, int32_t b) const {
  const int32_t P = nodix(cell, 1), Q = nodix(cell, 2), R = nodix(cell, 3);
  if (a == Q && b == R) return 1;
  if (a == R && b == P) return 2;
  if (a == P && b == Q) return 3;
  return 0;
}

int CoreMesh::side_slot2(int32_t cell, int32_t a, int32_t b) const {
  return cell <= 0 ? 0 : find_side_slot2(cell, a, b);
}

// Takes the pair in either direction. Two cells sharing a side in consistent orientation hold its
// nodes in opposite order, so a caller that does not know which cell it has needs both tries.
int CoreMesh::any_side_slot2(int32_t cell, int32_t a, int32_t b) const {
  if (cell <= 0) return 0;
  const int s = find_side_slot2(cell, a, b);
  return s != 0 ? s : find_side_slot2(cell, b, a);
}

// Yields the side's number in the mesh, not its slot, and 0 when the cell does not hold the pair
// in this direction.
int32_t CoreMesh::find_cell_side2(int32_t cell, int32_t a, int32_t b) const {
  const int s = find_side_slot2(cell, a, b);
  return s == 0 ? 0 : sidix(cell, s);
}

int32_t CoreMesh::cell_side2(int32_t cell, int32_t a, int32_t b) const {
  return cell <= 0 ? 0 : find_cell_side2(cell, a, b);
}

// The three rotations of a face count as the same face, but its mirror image does not: for a face
// (3, 7, 9), the triple (7, 9, 3) matches and (3, 9, 7) does not. The neighbour search relies on
// this, asking the cell across for the face with two nodes swapped.
int CoreMesh::find_face_slot3(int32_t cell, int32_t a, int32_t b, int32_t c) const {
  for (int k = 1; k <= 4; ++k) {
    const int32_t p = nodix(cell, kTetFace[k][0]), q = nodix(cell, kTetFace[k][1]),
                  r = nodix(cell, kTetFace[k][2]);
    if ((p == a && q == b && r == c) || (p == b && q == c && r == a) ||
        (p == c && q == a && r == b))
      return k;
  }
  return 0;
}

// Swapping the last two nodes turns the orientation round, so the two calls together cover the six
// orders of three nodes.
int CoreMesh::any_face_slot3(int32_t cell, int32_t a, int32_t b, int32_t c) const {
  const int s = find_face_slot3(cell, a, b, c);
  return s != 0 ? s : find_face_slot3(cell, a, c, b);
}

int32_t CoreMesh::cell_face3(int32_t cell, int32_t a, int32_t b, int32_t c) const {
  const int s = find_face_slot3(cell, a, b, c);
  return s == 0 ? 0 : sidix(cell, s);
}

int CoreMesh::leg_slot3(int32_t cell, int32_t leg) const {
  if (cell <= 0) return 0;
  for (int k = 1; k <= 6; ++k)
    if (legix(cell, k) == leg) return k;
  return 0;
}

// A neighbour link and the side it crosses share one slot, so the slot found among the links also
// indexes sidix.
int32_t CoreMesh::nabor_side(int32_t cell, int32_t value) const {
  if (cell < 1) return 0;
  const int k = find_nabor_slot(cell, value);
  return k == 0 ? 0 : sidix(cell, k);
}

// Reads the nodes from the side's first cell, or from its second when the first entry is 0. On a
// return of 0, a and b keep the values they came with.
int32_t CoreMesh::side_cell_nodes2(int32_t side, int32_t& a, int32_t& b) const {
  int32_t cell = sidecells(side, 1);
  if (cell == 0) cell = sidecells(side, 2);
  if (cell == 0) return 0;
  for (int k = 1; k <= 3; ++k)
    if (sidix(cell, k) == side) {
      a = nodix(cell, kTriSide[k][0]);
      b = nodix(cell, kTriSide[k][1]);
      return cell;
    }
  return 0;
}

// Finds the side by the positions of its ends, in either direction. The distance must be strictly
// below tol, so a tol of 0 matches nothing. The first corner near p settles the choice: if q is
// near neither of the other two, the answer is 0 and p is not tried on another corner. Keep tol
// well under the side lengths.
int CoreMesh::match_cell_side2(int32_t cell, const DPoint3& p, const DPoint3& q, double tol) const {
  if (cell <= 0) return 0;
  auto near = [tol](const DPoint3& u, const DPoint3& v) {
    const double dx = u.x - v.x, dy = u.y - v.y, dz = u.z - v.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz) < tol;
  };
  const DPoint3 &A = pos[nodix(cell, 1)], &B = pos[nodix(cell, 2)], &C = pos[nodix(cell, 3)];
  if (near(p, A)) return near(q, B) ? 3 : near(q, C) ? 2 : 0;
  if (near(p, B)) return near(q, A) ? 3 : near(q, C) ? 1 : 0;
  if (near(p, C)) return near(q, A) ? 2 : near(q, B) ? 1 : 0;
  return 0;
}

// ---- shared cells ----

int32_t CoreMesh::find_common_cell(int32_t a, int32_t b) const {
  // The first match in a's list wins, so the answer depends on the order of that list, which
  // order_nodecells and rotate_nodecells can change.
  const LVector& la = nodecells[a];
  const LVector& lb = nodecells[b];
  for (int32_t i = 1; i <= la.size(); ++i)
    if (lb.find(la[i]) != 0) return la[i];
  return 0;
}

// Searches from the end of a's list: if a lists cells 4 and 9 and b holds both, this gives 9 where
// find_common_cell gives 4. With a single shared cell the two agree.
int32_t CoreMesh::find_last_common_cell(int32_t a, int32_t b) const {
  const LVector& la = nodecells[a];
  const LVector& lb = nodecells[b];
  for (int32_t i = la.size(); i >= 1; --i)
    for (int32_t j = lb.size(); j >= 1; --j)
      if (la[i] == lb[j]) return la[i];
  return 0;
}

int32_t CoreMesh::common_cell(int32_t a, int32_t b) const {
  return a == 0 || b == 0 ? 0 : find_common_cell(a, b);
}

int32_t CoreMesh::last_common_cell(int32_t a, int32_t b) const {
  return a == 0 || b == 0 ? 0 : find_last_common_cell(a, b);
}

namespace {

// Whether d[0..n) holds v: four entries to a compare and no early exit,
// which on the few dozen entries of a node's cells or neighbours beats the
// branch per entry of a plain find.
[[gnu::always_inline]] inline bool holds_value(const int32_t* d, int32_t n, int32_t v) {
  const __m128i V = _mm_set1_epi32(v);
  __m128i hit = _mm_setzero_si128();
  int32_t i = 0;
  // The data starts one entry into its array, so the loads must be unaligned ones. With n = 10,
  // two compares take entries 0 to 7 and the loop below takes 8 and 9.
  for (; i + 4 <= n; i += 4)
    hit = _mm_or_si128(hit, _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i)), V));
  bool found = _mm_movemask_epi8(hit) != 0;
  for (; i < n; ++i) found |= d[i] == v;
  return found;
}

// List entries are numbered from 1, hence data + 1. An empty list is answered without touching its
// data pointer.
[[gnu::always_inline]] inline bool holds_cell(const LVector& list, int32_t v) {
  return list.len > 0 && holds_value(list.data + 1, list.len, v);
}

}  // namespace

// Appends to what the list already holds and returns the total size, so a caller wanting just the
// shared cells must empty the list first, as common_cells and collapse_node do.
int32_t CoreMesh::find_common_cells(LVector& list, int32_t a, int32_t b) const {
  const LVector& la = nodecells[a];
  const LVector& lb = nodecells[b];
  for (int32_t i = 1; i <= la.size(); ++i)
    if (holds_cell(lb, la[i])) list.push_unique_nonzero(la[i]);
  return list.size();
}

// The list is emptied before the nodes are tested, so it is also empty when a node of 0 ends the
// call.
int32_t CoreMesh::common_cells(LVector& list, int32_t a, int32_t b) const {
  list.len = 0;
  if (a == 0 || b == 0) return 0;
  return find_common_cells(list, a, b);
}

int32_t CoreMesh::common_cell3(int32_t a, int32_t b, int32_t c) const {
  if (a == 0 || b == 0 || c == 0) return 0;
  const LVector& la = nodecells[a];
  for (int32_t i = 1; i <= la.size(); ++i)
    if (nodecells[b].find(la[i]) != 0 && nodecells[c].find(la[i]) != 0) return la[i];
  return 0;
}

int32_t CoreMesh::last_common_cell3(int32_t a, int32_t b, int32_t c) const {
  if (a == 0 || b == 0 || c == 0) return 0;
  const LVector& la = nodecells[a];
  const LVector& lb = nodecells[b];
  const LVector& lc = nodecells[c];
  for (int32_t i = la.size(); i >= 1; --i) {
    bool in_b = false, in_c = false;
    for (int32_t j = lb.size(); j >= 1 && !in_b; --j) in_b = lb[j] == la[i];
    for (int32_t j = lc.size(); j >= 1 && !in_c; --j) in_c = lc[j] == la[i];
    if (in_b && in_c) return la[i];
  }
  return 0;
}

// For the three nodes of a tetrahedron's face the count tells what lies across: resolve_face3
// takes 2 as an inner face, 1 as an open one and more than 2 as an error.
int32_t CoreMesh::common_cells3(LVector& list, int32_t a, int32_t b, int32_t c) const {
  list.len = 0;
  if (a == 0 || b == 0 || c == 0) return 0;
  const LVector& la = nodecells[a];
  for (int32_t i = 1; i <= la.size(); ++i)
    if (holds_cell(nodecells[b], la[i]) && holds_cell(nodecells[c], la[i]))
      list.push_unique_nonzero(la[i]);
  return list.size();
}

// ---- node neighbourhood ----

void CoreMesh::node_nabors(LVector& list, int32_t node) const {
  list.len = 0;
  const LVector& cells = nodecells[node];
  if (ndim == 2 && nvert == 3 && !list.is_view()) {
    // Two neighbours per cell at most: room for all of them up front, so
    // that the scan for repeats and the appends run on the bare array.
    const int32_t room = 2 * cells.size();
    if (list.capacity() < room) list.resize(0, room);
    // Fetched after the resize, which may move the storage.
    int32_t* out = list.data;
    int32_t n = 0;
    // Around a closed fan each neighbour turns up in two cells: six triangles offer twelve nodes,
    // of which six are kept.
    auto add = [out, &n](int32_t m) {
      if (m == 0) return;
      for (int32_t k = 1; k <= n; ++k)
        if (out[k] == m) return;
      out[++n] = m;
    };
    for (int32_t i = 1; i <= cells.size(); ++i) {
      const int32_t c = cells[i];
      if (c <= 0) continue;
      const int32_t* r = nodix.row(c);
      // The corner after the node goes in first, then the one after that, the same order as the
      // general path below. Callers such as next_edge_node take the first match, so this order can
      // decide their result.
      if (r[0] == node) {
        add(r[1]);
        add(r[2]);
      } else if (r[1] == node) {
        add(r[2]);
        add(r[0]);
      } else if (r[2] == node) {
        add(r[0]);
        add(r[1]);
      }
    }
    // The appends went past the list's own bookkeeping, so its length has to be set here.
    list.len = n;
    return;
  }
  if (ndim == 3 && !list.is_view()) {
    // The same on tetrahedra: the cell's other nodes.
    const int32_t room = (nvert - 1) * cells.size();
    if (list.capacity() < room) list.resize(0, room);
    int32_t* out = list.data;
    int32_t n = 0;
    for (int32_t i = 1; i <= cells.size(); ++i) {
      const int32_t c = cells[i];
      if (c <= 0) continue;
      const int32_t* r = nodix.row(c);
      for (int k = 0; k < nvert; ++k) {
        const int32_t m = r[k];
        if (m == node || m == 0) continue;
        if (!holds_value(out + 1, n, m)) out[++n] = m;
      }
    }
    list.len = n;
    return;
  }
  // The general path, for 1-D meshes and for lists that are views, whose storage is not resized
  // here.
  for (int32_t i = 1; i <= cells.size(); ++i) {
    const int32_t c = cells[i];
    if (ndim == 2) {
      const int j = node_slot(c, node);
      if (j == 0) continue;
      // The slots wrap round: a node in slot 3 gives slots 1 and 2, and one in slot 2 gives 3 and
      // 1.
      list.push_unique_nonzero(nodix(c, j % 3 + 1));
      list.push_unique_nonzero(nodix(c, (j + 1) % 3 + 1));
    } else {
      for (int k = 1; k <= nvert; ++k)
        if (nodix(c, k) != node) list.push_unique_nonzero(nodix(c, k));
    }
  }
}

void CoreMesh::node_sides2(LVector& list, int32_t node, const LVector* nabors) const {
  list.len = 0;
  LVector around;
  if (nabors)
    around.assign(*nabors);
  else
    node_nabors(around, node);
  for (int32_t i = 1; i <= around.size(); ++i) {
    const int32_t m = around[i];
    // Zero entries must be passed over here because find_common_cell indexes nodecells without a
    // check.
    if (m == 0 || node == 0) continue;
    const int32_t c = find_common_cell(node, m);
    if (c <= 0) continue;
    // The shared cell may hold the pair in either direction, and find_cell_side2 accepts one,
    // hence the second try.
    int32_t s = find_cell_side2(c, node, m);
    if (s == 0) s = find_cell_side2(c, m, node);
    if (s != 0) list.push_unique_nonzero(s);
  }
}

void CoreMesh::incident_sides2(LVector& list, int32_t node) const {
  list.len = 0;
  if (ndim != 2) return;
  const LVector& cells = nodecells[node];
  for (int32_t i = 1; i <= cells.size(); ++i) {
    const int32_t c = cells[i];
    const int j = node_slot(c, node);
    if (j == 0) continue;
    // The side in the node's own slot is the one that does not touch it. A node in slot 2
    // therefore contributes the sides in slots 1 and 3.
    for (int k = 1; k <= 3; ++k)
      if (k != j) list.push_unique_nonzero(sidix(c, k));
  }
}

// One step along a boundary edge: pass the side just left as excluded to move onward. The list is
// scratch space and is overwritten. Where several sides qualify, the first in the list is taken; 0
// means that none does.
int32_t CoreMesh::next_edge_side(int32_t node, int32_t edge, LVector& list,
                                 int32_t excluded) const {
  incident_sides2(list, node);
  for (int32_t i = 1; i <= list.size(); ++i) {
    const int32_t s = list[i];
    if (s != excluded && sidekind[s] == Edge && sbdid[s] == edge) return s;
  }
  return 0;
}

// Steps from node to node where next_edge_side steps by side. Note that failure is -1 here, not 0,
// and that nabors is overwritten.
int32_t CoreMesh::next_edge_node(int32_t node, int32_t edge, LVector& nabors,
                                 int32_t previous) const {
  node_nabors(nabors, node);
  for (int32_t i = 1; i <= nabors.size(); ++i) {
    const int32_t m = nabors[i];
    if (m == previous) continue;
    // Without valid side tables the edge common to the two nodes decides; with them, the kind and
    // number of the side between the nodes do.
    if (!validsides) {
      if (common_edge(node, m) == edge) return m;
      continue;
    }
    const int32_t c = find_common_cell(node, m);
    if (c <= 0) continue;
    int32_t s = find_cell_side2(c, node, m);
    if (s == 0) s = find_cell_side2(c, m, node);
    if (s > 0 && sidekind[s] == Edge && sbdid[s] == edge) return m;
  }
  return -1;
}

// Entries are pushed in pairs, so faces[i] belongs to slots[i]. The return value counts the cells
// looked at, including any where the node was not found, and can exceed the length of the two
// lists.
int32_t CoreMesh::opposite_faces3(LVector& faces, LVector& slots, int32_t node) const {
  faces.len = 0;
  slots.len = 0;
  if (ndim != 3) return 0;
  const LVector& cells = nodecells[node];
  int32_t visited = 0;
  for (int32_t i = 1; i <= cells.size(); ++i) {
    const int32_t c = cells[i];
    const int k = node_slot(c, node);
    ++visited;
    if (k == 0) continue;
    slots.push(k);
    faces.push(sidix(c, k));
  }
  return visited;
}

// ---- element bridge ----

void CoreMesh::load_element(Element* e, int32_t cell) {
  // Binding comes before the cell test, so a call with cell 0 still attaches the element to this
  // mesh while leaving its cell data as it was.
  if (e->mesh != this) e->bind_mesh(this);
  if (cell <= 0) return;
  e->CELL = cell;
  e->REGION = cellreg[cell];
  e->CURVED = (cellflags[cell] & CELL_WARP) ? 1 : 0;
  for (int k = 1; k <= nvert; ++k) {
    e->enabor[k] = nabor(cell, k);
    e->enodix[k] = nodix(cell, k);
  }
  // Side and leg numbers are copied only while their tables are valid; otherwise the element keeps
  // its earlier ones.
  if (validsides)
    for (int k = 1; k <= nvert; ++k) e->esidix[k] = sidix(cell, k);
  if (validlegs && e->elegix.size() >= 6)
    for (int k = 1; k <= 6; ++k) e->elegix[k] = legix(cell, k);
  e->load_geometry();
  e->straight_measure();
}

int32_t CoreMesh::node_element(Locator* loc, int32_t node, int32_t cell) {
  if (cell == 0) {
    int32_t best = 0;
    const LVector& cells = nodecells[node];
    for (int32_t i = 1; i <= cells.size(); ++i) {
      const int32_t c = cells[i];
      // With no cell given, the highest positive region number wins and a tie goes to the cell
      // listed first: regions 2, 5, 5 select the second cell. Without a positive region the call
      // returns 0 and leaves loc alone.
      if (cellreg[c] > 0 && (best == 0 || cellreg[c] > cellreg[best])) best = c;
    }
    if (best == 0) return 0;
    cell = best;
  }
  // The locator must carry an element here; place_point, by contrast, also works without one.
  Element* e = loc->element;
  load_element(e, cell);
  // If the given cell does not hold the node, the coordinates stay 0 and node_index stays 0, but
  // the point is still set to the node's position.
  double coords[4] = {0, 0, 0, 0};
  loc->node_index = 0;
  for (int i = 1; i <= e->NDIM + 1; ++i)
    if (e->enodix[i] == node) {
      loc->node_index = static_cast<uint8_t>(i);
      for (int k = 0; k < 4; ++k) coords[k] = (*lbasis->nodal)[i].L[k];
      break;
    }
  loc->set_local_and_point(coords, pos[node]);
  return cell;
}

double CoreMesh::cell_area(int32_t cell, Element* e) {
  // load_element rebinds on a change of mesh alone, so a changed basis on the same mesh has to be
  // caught here.
  if (e->egbasis != gbasis) e->bind_mesh(this);
  load_element(e, cell);
  return e->cell_area(0);
}

// The result is the cell's centroid; the element supplies just gvals as scratch space, which is
// overwritten.
DPoint3 CoreMesh::local_to_global(int32_t cell, Element* e) { return cell_centroid(cell, e->gvals); }

DPoint3 CoreMesh::cell_centroid(int32_t cell, DVector& values) const {
  centroid_values(values);
  return centroid_from_values(cell, values);
}

// These weights depend on the dimension and the basis, not on the cell, so one call can serve
// centroid_from_values for many cells.
void CoreMesh::centroid_values(DVector& values) const {
  basis_values_at(values, gbasis, centroid_coords[ndim].L, nullptr);
}

DPoint3 CoreMesh::centroid_from_values(int32_t cell, const DVector& values) const {
  DPoint3 p{0, 0, 0};
  for (int k = 1; k <= nvert; ++k) {
    const DPoint3& q = pos[nodix(cell, k)];
    p.x += q.x * values[k];
    p.y += q.y * values[k];
    p.z += q.z * values[k];
  }
  // For a warped cell the bulge terms follow the vertex weights: sides use values 4 to 6 in 2-D,
  // legs 5 to 10 in 3-D, and in 1-D the cell itself uses value 3.
  if (cellflags[cell] & CELL_WARP) {
    auto add = [&](int32_t entity, int index) {
      // An entity without a bulge entry, or a basis with no value at that index, adds nothing.
      if (entity <= 0 || entity > bulge.size() || index > values.size()) return;
      const DPoint3& b = bulge[entity];
      p.x += b.x * values[index];
      p.y += b.y * values[index];
      p.z += b.z * values[index];
    };
    if (ndim == 2)
      for (int k = 1; k <= 3; ++k) add(sidix(cell, k), k + 3);
    else if (ndim == 3)
      for (int k = 1; k <= 6; ++k) add(legix(cell, k), k + 4);
    else if (ndim == 1)
      add(cell, 3);
  }
  return p;
}

// Compares the cell's measure with the size its nodes ask for. That size h is the mean of the
// positive node scales: scales of 2, 0 and 4 give h = 3. A return of 0 means that no comparison
// could be made.
double CoreMesh::cell_scale(int32_t cell, double measure) {
  if (!scaled || nodix(cell, 1) <= 0 || nodix(cell, 2) <= 0) return 0.0;
  double sum = 0.0;
  int count = 0;
  for (int k = 1; k <= nvert; ++k) {
    const int32_t n = nodix(cell, k);
    if (n <= 0 || n > nodescale.size()) continue;
    if (nodescale[n] > 0.0) {
      sum += nodescale[n];
      ++count;
    }
  }
  if (count == 0) return 0.0;
  const double h = sum / count;
  switch (ndim) {
    case 1:
      return measure / h;
    case 2:
      // With h = 2, an equilateral triangle of side 2 has an area of about 1.732, and 1.732 *
      // 2.3095 / 4 comes to about 1. Larger results mean a cell bigger than asked for.
      return measure * 2.3094688221709005 / (h * h);
    case 3:
      return measure * 8.485362749257531 / (h * h * h);
    default:
      return 0.0;
  }
}

// ---- digest ----

uint64_t mesh_digest(const CoreMesh& m) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](uint64_t w) {
    for (int b = 0; b < 8; ++b) {
      // Bytes enter from the lowest up by shifting, so the digest does not depend on the machine's
      // byte order.
      h ^= (w >> (8 * b)) & 0xff;
      h *= 1099511628211ull;
    }
  };
  // The exact bit pattern is mixed, so the smallest change in a coordinate counts, and 0.0 differs
  // from -0.0.
  auto bits = [](double v) {
    uint64_t w;
    std::memcpy(&w, &v, sizeof w);
    return w;
  };
  for (int32_t n = 1; n <= m.nnodes; ++n) {
    if (!m.node_live(n)) continue;
    // The number goes in with the position, so renumbering nodes changes the digest even if the
    // shape stays the same.
    mix(static_cast<uint64_t>(n));
    mix(bits(m.pos[n].x));
    mix(bits(m.pos[n].y));
    mix(bits(m.pos[n].z));
  }
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) continue;
    mix(static_cast<uint64_t>(c));
    // Corner order counts too. The cast through 32 bits keeps a negative entry from being
    // sign-extended: -1 is mixed as 4294967295.
    for (int k = 1; k <= m.nvert; ++k) mix(static_cast<uint64_t>(static_cast<uint32_t>(m.nodix(c, k))));
  }
  return h;
}

// The owner's own pool comes before the workers of its job. On null, resolve_nabors3 does its work
// in the calling thread.
ServiceThreadVector* CoreMesh::mesh_workers() const {
  if (!owner) return nullptr;
  if (owner->mesh_pool) return owner->mesh_pool;
  return owner->job ? owner->job->workers : nullptr;
}
