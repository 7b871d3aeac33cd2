// CoreMesh topology links: node-cell, side-cell and leg-cell lists, cell
// rows, neighbour patches, boundary numbers of sides and legs, boundary node
// finding, the triangle maker, the 2-D edge collapse and the bounding box.
#include <cmath>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "mesh/model/core_mesh.h"

// ---- node-cell lists ----

// Called three or four times per cell made, so the trace guard stands only
// on the error path, where the report needs it.
void CoreMesh::new_nodecell(int32_t node, int32_t cell) {
  // Zero or negative cells are skipped, so callers may pass an absent neighbour without testing
  // it.
  if (cell <= 0) return;
  // Node numbers start at 1; the check stands before the list is indexed.
  if (node < 1 || node > nnodes) {
    KX_TRACE_THREAD("CoreMesh::new_nodecell", thread_slot);
    std::fprintf(debug(), "NEW_NODECELL NODE %d CELL %d\n", node, cell);
    Exec_Error("BAD NODECELL");
  }
  LVector& v = nodecells[node];
  v.name = "nodecells";
  // A tetrahedral node holds some two dozen cells: one block for them
  // instead of three growths. Triangles keep the first growth's eight.
  if (v.capacity() == 0) v.resize(0, ndim == 3 ? 32 : 8);
  v.push_unique(cell);
  // Passing the limit does not stop the insertion. Only the number of the latest such node is
  // kept.
  if (v.size() > nodecell_limit) overfull_node = node;
}

void CoreMesh::new_nodecells(int32_t node, std::initializer_list<int32_t> cells) {
  for (int32_t c : cells) new_nodecell(node, c);
}

void CoreMesh::remove_nodecell(int32_t node, int32_t cell) {
  nodecells[node].remove_value(cell);
}

// Overwrites the entry in place, so the list keeps its length and order. new_cell is not searched
// for, so it must not be on the list already.
void CoreMesh::patch_nodecell(int32_t node, int32_t old_cell, int32_t new_cell) {
  LVector& v = nodecells[node];
  const int32_t i = v.find(old_cell);
  // Entries are counted from 1, so 0 from find means old_cell is not there.
  if (i == 0) {
    pause_quit("Bad Nodecell Patch", 0);
    return;
  }
  v[i] = new_cell;
}

void CoreMesh::get_nodecells(LVector& list, int32_t node) const {
  list.assign(nodecells[node]);
}

// Merges without repeats, so successive calls for several nodes gather their joint patch;
// get_nodecells replaces the list instead.
void CoreMesh::add_nodecells(LVector& list, int32_t node) const {
  list.append_unique_nonzero(nodecells[node]);
}

// Changes only the node's list; the corner rows of the cells must be brought into line separately.
void CoreMesh::set_nodecells(int32_t node, const LVector& list) {
  nodecells[node].assign(list);
}

void CoreMesh::print_nodecells(FILE* f, int32_t node) const {
  std::fputs(" NODECELLS:", f);
  const LVector& v = nodecells[node];
  for (int32_t i = 1; i <= v.size(); ++i) std::fprintf(f, "%6d", v[i]);
  std::fputc('\n', f);
}

// ---- side-cell rows ----

void CoreMesh::set_sidecell(int32_t side, int32_t first, int32_t second) {
  KX_TRACE_THREAD("CoreMesh::set_sidecell", thread_slot);
  // Side 0 stands for no side.
  if (side == 0) return;
  sidecells(side, 1) = first;
  sidecells(side, 2) = second;
}

// Once per side of each cell when the side lists are built: no guard.
void CoreMesh::add_sidecell(int32_t side, int32_t cell) {
  // A repeated cell is ignored, which keeps the two entries distinct. Entry 1 fills before entry
  // 2, and a third cell is not stored.
  if (sidecells(side, 1) == cell || sidecells(side, 2) == cell) return;
  if (sidecells(side, 1) == 0)
    sidecells(side, 1) = cell;
  else if (sidecells(side, 2) == 0)
    sidecells(side, 2) = cell;
}

// Passing new_cell 0 detaches old_cell. The return value is the number of cells still on the side,
// 0 to 2.
int CoreMesh::fix_sidecell(int32_t side, int32_t old_cell, int32_t new_cell) {
  KX_TRACE_THREAD("CoreMesh::fix_sidecell", thread_slot);
  if (side == 0) return 0;
  if (sidecells(side, 1) == old_cell)
    sidecells(side, 1) = new_cell;
  else if (sidecells(side, 2) == old_cell)
    sidecells(side, 2) = new_cell;
  // Moves the remaining cell down so that entry 1 is filled whenever the side has a cell;
  // side_nodes2 reads only entry 1. Detaching 7 from (7, 9) leaves (0, 9), which becomes (9, 0),
  // and 1 is returned.
  if (sidecells(side, 1) == 0) {
    sidecells(side, 1) = sidecells(side, 2);
    sidecells(side, 2) = 0;
  }
  return (sidecells(side, 1) > 0 ? 1 : 0) + (sidecells(side, 2) > 0 ? 1 : 0);
}

// ---- leg-cell lists ----

void CoreMesh::add_legcell(int32_t leg, int32_t cell) {
  KX_TRACE_THREAD("CoreMesh::add_legcell", thread_slot);
  if (cell <= 0) return;
  if (leg < 1 || leg > nlegs) {
    std::fprintf(debug(), "ADD_LEGCELL LEG %d CELL %d\n", leg, cell);
    Exec_Error("BAD LEGCELL");
  }
  legcells[leg].push_unique(cell);
}

void CoreMesh::remove_legcell(int32_t leg, int32_t cell) {
  legcells[leg].remove_value(cell);
}

// A new_cell of 0 removes old_cell from the list. Unlike patch_nodecell, a missing old_cell is
// passed over quietly.
void CoreMesh::fix_legcell(int32_t leg, int32_t old_cell, int32_t new_cell) {
  KX_TRACE_THREAD("CoreMesh::fix_legcell", thread_slot);
  LVector& v = legcells[leg];
  if (new_cell != 0) {
    const int32_t i = v.find(old_cell);
    if (i != 0) v[i] = new_cell;
  } else {
    v.remove_swap(old_cell);
  }
}

// ---- cell rows ----

void CoreMesh::set_cell_nodes1(int32_t cell, int32_t a, int32_t b) {
  // A node of 0 or less leaves that corner alone, so one corner can be changed through the
  // set_cell_nodes family. The node-cell lists are not updated.
  if (a > 0) nodix(cell, 1) = a;
  if (b > 0) nodix(cell, 2) = b;
}

void CoreMesh::set_cell_nodes2(int32_t cell, int32_t a, int32_t b, int32_t c) {
  set_cell_nodes1(cell, a, b);
  if (c > 0) nodix(cell, 3) = c;
}

void CoreMesh::set_cell_nodes3(int32_t cell, int32_t a, int32_t b, int32_t c, int32_t d) {
  set_cell_nodes2(cell, a, b, c);
  if (d > 0) nodix(cell, 4) = d;
}

// Returns the slot changed, or 0 if the cell does not hold old_node. The node-cell lists of both
// nodes remain the caller's task.
int CoreMesh::replace_cell_node(int32_t cell, int32_t old_node, int32_t new_node) {
  for (int k = 1; k <= nvert; ++k)
    if (nodix(cell, k) == old_node) {
      nodix(cell, k) = new_node;
      return k;
    }
  return 0;
}

int CoreMesh::replace_cell_leg(int32_t cell, int32_t old_leg, int32_t new_leg) {
  for (int k = 1; k <= 6; ++k)
    if (legix(cell, k) == old_leg) {
      legix(cell, k) = new_leg;
      return k;
    }
  return 0;
}

void CoreMesh::set_nabors(int32_t cell, int32_t a, int32_t b, int32_t c, int32_t d) {
  nabor(cell, 1) = a;
  nabor(cell, 2) = b;
  // Writes only as many slots as the dimension has sides. Zeros are stored too, so this setter can
  // clear links, which set_nabors3 cannot.
  if (ndim >= 2) nabor(cell, 3) = c;
  if (ndim == 3) nabor(cell, 4) = d;
}

void CoreMesh::set_nabors3(int32_t cell, int32_t a, int32_t b, int32_t c, int32_t d) {
  if (a > 0) nabor(cell, 1) = a;
  if (b > 0) nabor(cell, 2) = b;
  if (c > 0) nabor(cell, 3) = c;
  if (d > 0) nabor(cell, 4) = d;
}

void CoreMesh::try_patch_nabor(int32_t cell, int32_t old_nabor, int32_t new_nabor) {
  if (cell == 0) return;
  const int32_t row = cell > 0 ? cell : -cell;
  // A negative cell addresses the row of its absolute value with both neighbour numbers negated:
  // cell -5 with old 3 and new 8 looks in row 5 for -3 and writes -8. Only the first match
  // changes, and no match is accepted.
  const int32_t from = cell > 0 ? old_nabor : -old_nabor;
  const int32_t to = cell > 0 ? new_nabor : -new_nabor;
  for (int k = 1; k <= nvert; ++k)
    if (nabor(row, k) == from) {
      nabor(row, k) = to;
      return;
    }
}

void CoreMesh::patch_nabor(int32_t cell, int32_t old_nabor, int32_t new_nabor) {
  if (cell == 0) return;
  const int32_t row = cell > 0 ? cell : -cell;
  const int32_t from = cell > 0 ? old_nabor : -old_nabor;
  for (int k = 1; k <= nvert; ++k)
    if (nabor(row, k) == from) {
      nabor(row, k) = cell > 0 ? new_nabor : -new_nabor;
      return;
    }
  // Unlike try_patch_nabor, a missing link is an error here; the row is printed first, before
  // Exec_Error is raised.
  dbfix(cell, old_nabor, new_nabor);
  Exec_Error("BAD NEIGHBOR PATCH");
}

void CoreMesh::dbfix(int32_t cell, int32_t old_nabor, int32_t new_nabor) {
  KX_TRACE_THREAD("CoreMesh::dbfix", thread_slot);
  FILE* f = debug();
  const int32_t row = cell > 0 ? cell : -cell;
  std::fprintf(f, "FIX_NABOR cell %d  from %d to %d was(%d", cell, old_nabor, new_nabor,
               nabor(row, 1));
  for (int k = 2; k <= nvert; ++k) std::fprintf(f, ",%d", nabor(row, k));
  std::fputs(")\n", f);
}

int32_t CoreMesh::cell_side_bdid(int32_t cell, int slot) const {
  // No validity test as in set_cell_side_bdid: the side lists must have been built and the slot
  // must hold a side.
  return sbdid[sidix(cell, slot)];
}

void CoreMesh::set_cell_side_bdid(int32_t cell, int slot, int32_t number) {
  if (!validsides) return;
  const int32_t s = sidix(cell, slot);
  if (s < 1) return;
  sbdid[s] = number;
  // The dimension itself is stored as the kind, where infer_sbdid stores Joint, Edge or Face for
  // 1, 2 or 3 dimensions, so the two agree only while those enumerators have these values. A
  // number of 0 leaves the old kind standing.
  if (number > 0) sidekind[s] = static_cast<uint8_t>(ndim);
}

void CoreMesh::set_cell_leg_bdid(int32_t cell, int slot, int kind, int32_t number) {
  if (!validlegs) return;
  const int32_t l = legix(cell, slot);
  if (l < 1) return;
  lbdid[l] = number;
  if (number > 0) legkind[l] = static_cast<uint8_t>(kind);
}

void CoreMesh::print_cell_nodes(FILE* f, int32_t cell, const char* text) const {
  std::fprintf(f, "  %s ", text ? text : "");
  for (int k = 1; k <= nvert; ++k) std::fprintf(f, "%6d", nodix(cell, k));
  std::fputc('\n', f);
}

// ---- construction ----

int32_t CoreMesh::make_triangle(int32_t a, int32_t b, int32_t c, int32_t region) {
  const int32_t cell = new_cell(region);
  nodix(cell, 1) = a;
  nodix(cell, 2) = b;
  nodix(cell, 3) = c;
  new_nodecell(a, cell);
  new_nodecell(b, cell);
  new_nodecell(c, cell);
  const DPoint3 &p = pos[a], &q = pos[b], &r = pos[c];
  const double ux = q.x - p.x, uy = q.y - p.y, uz = q.z - p.z;
  const double vx = r.x - p.x, vy = r.y - p.y, vz = r.z - p.z;
  const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
  // Half the length of the cross product is never negative, so corner order does not matter to
  // this total, in contrast to make_tetrahedron.
  madearea += 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
  return cell;
}

int32_t CoreMesh::find_or_make_boundary_node(const DPoint3& p, int32_t id, const DPoint3& box,
                                             int32_t count, NodeKind kind) {
  // A count of 0 searches all nodes. With a smaller count, a matching node numbered above it is
  // not seen and a new one is made.
  if (count == 0) count = nnodes;
  for (int32_t i = 1; i <= count; ++i) {
    // Kind and number must both match, so nodes of different boundary entities stay separate even
    // at the same position.
    if (nodekind[i] != kind || nbdid[i] != id) continue;
    const DPoint3& q = pos[i];
    // The comparisons are strict: a box extent of 0 on any axis matches nothing, so even a planar
    // mesh needs a positive box.z. The lowest-numbered match wins.
    if (std::fabs(q.x - p.x) < box.x && std::fabs(q.y - p.y) < box.y &&
        std::fabs(q.z - p.z) < box.z)
      return i;
  }
  const int32_t n = new_node(p, 0);
  nodekind[n] = kind;
  nbdid[n] = id;
  return n;
}

int32_t CoreMesh::find_or_make_joint_node(const DPoint3& p, int32_t id, const DPoint3& box,
                                          int32_t count) {
  return find_or_make_boundary_node(p, id, box, count, Joint);
}

int32_t CoreMesh::find_or_make_edge_node(const DPoint3& p, int32_t id, const DPoint3& box,
                                         int32_t count) {
  return find_or_make_boundary_node(p, id, box, count, Edge);
}

int32_t CoreMesh::find_or_make_face_node(const DPoint3& p, int32_t id, const DPoint3& box,
                                         int32_t count) {
  return find_or_make_boundary_node(p, id, box, count, Face);
}

void CoreMesh::collapse_node2(int32_t keep, int32_t gone, int32_t first, int32_t second,
                              LVector& list) {
  // The slot of the shared edge in each of the two cells, from which bridge derives the other two
  // sides. A slot of 0 means that cell is not bridged.
  const int s1 = first >= 1 ? find_nabor_slot(first, second) : 0;
  const int s2 = second >= 1 ? find_nabor_slot(second, first) : 0;
  // A list that comes in filled is taken as the patch of both nodes; an empty one is gathered
  // here.
  if (list.size() == 0) {
    list.append_unique_nonzero(nodecells[keep]);
    list.append_unique_nonzero(nodecells[gone]);
  }
  // The two collapsing cells leave the patch before the loop, so their corner rows stay as they
  // were and keep does not inherit them.
  list.remove_value(first);
  list.remove_value(second);
  for (int32_t i = 1; i <= list.size(); ++i) {
    const int32_t c = list[i];
    for (int k = 1; k <= 3; ++k) {
      const int32_t v = nodix(c, k);
      if (v == gone) {
        nodix(c, k) = keep;
      } else if (v > 0) {
        // Corners around the patch, including the apexes of the collapsing cells, may still list
        // those cells.
        if (first > 0) nodecells[v].remove_value(first);
        if (second > 0) nodecells[v].remove_value(second);
      }
    }
  }
  nodecells[keep].assign(list);
  // Once gone equals keep, the cell's two other sides coincide, so the neighbours across them
  // become each other's neighbours. For s = 1 the other slots are 2 and 3, for s = 3 they are 1
  // and 2. If one neighbour is 0, the other receives 0 and becomes open there.
  auto bridge = [this](int32_t cell, int s) {
    const int p = s % 3 + 1, q = (s + 1) % 3 + 1;
    const int32_t e = nabor(cell, p), f = nabor(cell, q);
    if (e > 0) try_patch_nabor(e, cell, f);
    if (f > 0) try_patch_nabor(f, cell, e);
    // Only the live bit is cleared; the cell's rows keep their contents.
    cellflags[cell] &= static_cast<uint16_t>(~CELL_LIVE);
  };
  if (s1 > 0) bridge(first, s1);
  if (s2 > 0) bridge(second, s2);
  // Comes last, when the corners of the patch cells no longer refer to gone.
  delete_node(gone);
}

void CoreMesh::compute_bounds() {
  // Entries 0 to 2 hold the minima and 3 to 5 the maxima. Without a live node the box stays
  // inverted, each minimum above its maximum.
  bounds[0] = bounds[1] = bounds[2] = 1e300;
  bounds[3] = bounds[4] = bounds[5] = -1e300;
  for (int32_t i = 1; i <= nnodes; ++i) {
    if (!node_live(i)) continue;
    const DPoint3& p = pos[i];
    bounds[0] = std::min(bounds[0], p.x);
    bounds[1] = std::min(bounds[1], p.y);
    bounds[2] = std::min(bounds[2], p.z);
    bounds[3] = std::max(bounds[3], p.x);
    bounds[4] = std::max(bounds[4], p.y);
    bounds[5] = std::max(bounds[5], p.z);
  }
}
