// Contact (jump) boundaries: the cells around a boundary node are sorted
// into groups (regions joined by ordinary boundaries share a group); a
// node with two groups is duplicated so that each side of the jump has its
// own copy, and every side (and in 3-D leg) on the jump is split into two
// images of each other.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "geometry/domain.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/entity_arrays.h"

namespace {

// Holds region pairs joined by an ordinary boundary as two parallel arrays, entry i of one
// belonging to entry i of the other, so that assign_groups can take them as plain pointers and a
// count.
struct JoinPairs {
  std::vector<int32_t> first, second;
  void add(int32_t a, int32_t b) {
    first.push_back(a);
    second.push_back(b);
  }
  int32_t count() const { return static_cast<int32_t>(first.size()); }
};

// Copies without zeros and duplicates, then sorts: (5, 0, 3, 5) leaves just 3 and 5. The output is
// emptied first, so it must not be the same list as the input.
void sorted_copy(LVector& out, const LVector& in) {
  out.resize(0, 0);
  for (int32_t i = 1; i <= in.size(); ++i)
    if (in[i] != 0) out.push_unique(in[i]);
  out.sort();
}

}  // namespace

// ---- cell groups ----

void CompMesh::group(int32_t node, LVector2& cells, const LVector& regions) {
  KX_TRACE_THREAD("CompMesh::group", thread_slot);
  cells.Resize(regions.size(), 0);
  // The caller reuses these lists from node to node, so cells left from the previous node have to
  // be dropped.
  for (int32_t r = 1; r <= regions.size(); ++r) cells[r].len = 0;
  const LVector& around = nodecells[node];
  for (int32_t i = 1; i <= around.size(); ++i) {
    const int32_t x = around[i];
    // Entries that are not plain cell numbers are skipped, since they cannot index cellreg.
    if (x < 1 || x > ncells) continue;
    const int32_t r = regions.find(cellreg[x]);
    if (r != 0) cells[r].push(x);
  }
}

// Gives every region a group number in groupix and returns the number of groups, 0 for no regions.
// The first region opens group 1; each later one takes the lowest group holding an earlier region
// it is paired with, or opens a new group. Regions (2, 4, 7) with the pair (2, 7) give groupix (1,
// 2, 1) and return 2. With npairs 0 the pointers are not read, so they may be null.
int CompMesh::assign_groups(const LVector& regions, LVector& groupix, const int32_t* first,
                            const int32_t* second, int npairs) {
  KX_TRACE_THREAD("CompMesh::assign_groups", thread_slot);
  const int32_t R = regions.size();
  groupix.name = "groupix";
  groupix.resize(R, 0);
  for (int32_t i = 1; i <= R; ++i) groupix[i] = 0;
  if (R == 0) return 0;
  groupix[1] = 1;
  int g = 1;
  for (int32_t j = 2; j <= R; ++j) {
    bool joined = false;
    for (int k = 1; k <= g && !joined; ++k)
      for (int32_t l = 1; l < j && !joined; ++l) {
        if (groupix[l] != k) continue;
        for (int m = 0; m < npairs && !joined; ++m)
          if ((first[m] == regions[j] && second[m] == regions[l]) ||
              (first[m] == regions[l] && second[m] == regions[j])) {
            groupix[j] = k;
            joined = true;
          }
      }
    if (!joined) groupix[j] = ++g;
  }
  return g;
}

// Without pairs each region forms its own group, so a jump joint between two regions yields 2. The
// returns of 0 tell split_jumps to leave the node whole.
int CompMesh::group_cells1d(int32_t node, LVector2& cells, LVector& regions, LVector& groupix) {
  KX_TRACE_THREAD("CompMesh::group_cells1d", thread_slot);
  if (domain == nullptr || nodekind[node] != Joint) return 0;
  const int32_t j = nbdid[node];
  if (j < 1 || j > domain->joints.count) return 0;
  const class Joint& joint = *domain->joints[j];
  if (!(joint.flags & joint_jump)) return 0;
  sorted_copy(regions, joint.regions);
  group(node, cells, regions);
  return assign_groups(regions, groupix, nullptr, nullptr, 0);
}

// A node inside a jump edge is divided by the regions beside that edge. A joint needs more work,
// because several edges meet there and some of them may hold their regions together.
int CompMesh::group_cells2d(int32_t node, LVector2& cells, LVector& regions, LVector& groupix) {
  KX_TRACE_THREAD("CompMesh::group_cells2d", thread_slot);
  if (domain == nullptr) return 0;
  const int kind = nodekind[node];
  const int32_t id = nbdid[node];
  if (kind == Joint) {
    if (id < 1 || id > domain->joints.count) return 0;
    const class Joint& joint = *domain->joints[id];
    sorted_copy(regions, joint.regions);
    group(node, cells, regions);
    JoinPairs pairs;
    int borders = 0;
    for (int32_t i = 1; i <= joint.edges.size(); ++i) {
      // The list carries signed edge numbers; just the magnitude selects the edge.
      const int32_t e = std::abs(joint.edges[i]);
      if (e < 1 || e > domain->edges.count) continue;
      const class Edge& edge = *domain->edges[e];
      if (!edge.live_edge()) continue;
      // An outer edge or a jump cuts the ring of cells around the joint, while an ordinary edge
      // joins the regions on its two sides.
      if (edge.left == 0 || edge.right == 0)
        ++borders;
      else if (edge.flags & edge_jump)
        ++borders;
      else
        pairs.add(edge.left, edge.right);
    }
    // A single cut does not part the ring: where a jump ends inside the mesh, its two faces still
    // meet at the tip, so that node stays whole. Where a jump reaches the outer boundary there are
    // two outer edges and the jump, which makes three cuts.
    if (borders <= 1) return 0;
    return assign_groups(regions, groupix, pairs.first.data(), pairs.second.data(), pairs.count());
  }
  if (kind == Edge) {
    if (id < 1 || id > domain->edges.count) return 0;
    const class Edge& edge = *domain->edges[id];
    if (!(edge.flags & edge_jump) || edge.left == 0 || edge.right == 0) return 0;
    LVector both;
    both.push(edge.left);
    both.push(edge.right);
    for (int32_t i = 1; i <= edge.regions.size(); ++i) both.push(edge.regions[i]);
    sorted_copy(regions, both);
    group(node, cells, regions);
    return assign_groups(regions, groupix, nullptr, nullptr, 0);
  }
  return assign_groups(regions, groupix, nullptr, nullptr, 0);
}

// A node inside a jump face is divided by the two regions of that face. For other nodes the
// regions come from the cells actually around the node, and the faces meeting at its joint or edge
// decide which of them stay together.
int CompMesh::group_cells3d(int32_t node, LVector2& cells, LVector& regions, LVector& groupix) {
  KX_TRACE_THREAD("CompMesh::group_cells3d", thread_slot);
  if (domain == nullptr) return 0;
  const int kind = nodekind[node];
  const int32_t id = nbdid[node];
  if (kind == Face) {
    if (id < 1 || id > domain->faces.count) return 0;
    const class Face& face = *domain->faces[id];
    if (!face.jump || face.left == 0 || face.right == 0) return 0;
    LVector both;
    both.push(face.left);
    both.push(face.right);
    sorted_copy(regions, both);
    group(node, cells, regions);
    return assign_groups(regions, groupix, nullptr, nullptr, 0);
  }
  LVector around;
  const LVector& nc = nodecells[node];
  for (int32_t i = 1; i <= nc.size(); ++i)
    if (nc[i] >= 1 && nc[i] <= ncells) around.push(cellreg[nc[i]]);
  sorted_copy(regions, around);
  group(node, cells, regions);
  const LVector* faces = nullptr;
  if (kind == Joint && id >= 1 && id <= domain->joints.count) faces = &domain->joints[id]->faces;
  if (kind == Edge && id >= 1 && id <= domain->edges.count) faces = &domain->edges[id]->faces;
  if (faces == nullptr) return assign_groups(regions, groupix, nullptr, nullptr, 0);
  JoinPairs pairs;
  int borders = 0;
  for (int32_t i = 1; i <= faces->size(); ++i) {
    const int32_t f = std::abs((*faces)[i]);
    if (f < 1 || f > domain->faces.count) continue;
    const class Face& face = *domain->faces[f];
    if (!face.live) continue;
    if (face.left == 0 || face.right == 0 || face.jump)
      ++borders;
    else
      pairs.add(face.left, face.right);
  }
  // As in 2-D, one cut alone leaves the cells around the node connected, so the rim of a jump face
  // is not split.
  if (borders <= 1) return 0;
  return assign_groups(regions, groupix, pairs.first.data(), pairs.second.data(), pairs.count());
}

// The result steers split_jumps: 2 splits the node, more than 2 is an error, and 0 or 1 leaves it
// alone.
int CompMesh::group_cells(int32_t node, LVector2& cells, LVector& regions, LVector& groupix) {
  KX_TRACE_THREAD("CompMesh::group_cells", thread_slot);
  switch (ndim) {
    case 1:
      return group_cells1d(node, cells, regions, groupix);
    case 2:
      return group_cells2d(node, cells, regions, groupix);
    case 3:
      return group_cells3d(node, cells, regions, groupix);
    default:
      return 0;
  }
}

// ---- the split ----

void CompMesh::split_jumps() {
  // Works in two passes. The first duplicates nodes, moves the cells of group 2 to the copy and
  // records each cell face that crosses the jump; fix_jumps then uses those records to split sides
  // and legs.
  KX_TRACE_THREAD("CompMesh::split_jumps", thread_slot);
  clear_modlist();
  keptnodes.resize(0, 0);
  copiednodes.resize(0, 0);
  if (!sideimaged) {
    sideimaged = 1;
    size_array(sideimage, "sideimage", nsides, maxsides);
  }
  // Taken before any copy is made, so nodes numbered beyond it are not visited by the loop.
  const int32_t N = nnodes;
  LVector saved{"nodecells"}, regions{"regions"}, groupix{"groupix"};
  LVector2 cells{"regioncells"}, groupcells{"groupcells"};
  for (int32_t i = 1; i <= N; ++i) {
    if (!node_live(i) || nodekind[i] == Interior) continue;
    const int groups = group_cells(i, cells, regions, groupix);
    if (groups > 2) {
      const int32_t j = nbdid[i];
      if (nodekind[i] == Joint && domain && j >= 1 && j <= domain->joints.count)
        Parse_Error(domain->joints[j]->location,
                    "Intersecting Contact boundaries are not supported.", nullptr, nullptr);
      Parse_Error_noloc("Intersecting Contact boundaries are not supported.", nullptr, nullptr);
    }
    if (groups != 2) continue;
    // Taken before cells are moved, because the neighbour test below needs all the cells that met
    // at the node, including those already handed to the copy.
    get_nodecells(saved, i);
    groupcells.Resize(2, 0);
    groupcells[1].len = 0;
    groupcells[2].len = 0;
    for (int32_t r = 1; r <= regions.size(); ++r) {
      LVector& to = groupcells[groupix[r]];
      for (int32_t k = 1; k <= cells[r].size(); ++k) to.push_unique(cells[r][k]);
    }
    const int32_t q = new_node(pos[i], 0);
    // The two lists stay in step, entry for entry; fix_jumps3d relies on that to correct leg
    // references.
    keptnodes.push(i);
    copiednodes.push(q);
    nodekind[q] = nodekind[i];
    nbdid[q] = nbdid[i];
    nodeflags[q] = nodeflags[i];
    if (scaled && i <= nodescale.size() && q <= nodescale.size()) nodescale[q] = nodescale[i];
    const LVector& moved = groupcells[2];
    for (int32_t m = 1; m <= moved.size(); ++m) {
      const int32_t o = moved[m];
      // Both directions of the node and cell relation change together: the cell leaves the list of
      // i, joins that of q, and has its own vertex renumbered.
      remove_nodecell(i, o);
      new_nodecell(q, o);
      replace_cell_node(o, i, q);
      if (validsiderefs && ndim == 2)
        for (int k = 1; k <= 3; ++k) {
          const int32_t s = sidix(o, k);
          if (s > 0 && s <= srefnode.size() && srefnode[s] == i) srefnode[s] = q;
        }
      for (int k = 1; k <= ndim + 1; ++k) {
        const int32_t c = nabor(o, k);
        // A link already negated from the other end of the same side is skipped here, so one side
        // gives one record even when both its nodes are split. Neighbours that did not meet at
        // this node are passed over too.
        if (c <= 0 || saved.find(c) == 0) continue;
        const int32_t ri = regions.find(cellreg[c]);
        // Just a neighbour that stayed with the old node lies across the jump; one in group 2
        // moves as well and keeps its ordinary link.
        if (ri == 0 || groupix[ri] != 1) continue;
        nabor(o, k) = -c;
        const int kc = nabor_slot(c, o);
        if (kc) nabor(c, kc) = -o;
        push_mod(o, k, i, q);
      }
    }
  }
  // Runs after the loop because it compares the ends of sides and legs, and these have their final
  // numbers once every node has been split.
  fix_jumps();
}

void CompMesh::fix_jumps() {
  KX_TRACE_THREAD("CompMesh::fix_jumps", thread_slot);
  switch (ndim) {
    case 1:
      fix_jumps1d();
      break;
    case 2:
      fix_jumps2d();
      break;
    case 3:
      fix_jumps3d();
      break;
    default:
      break;
  }
}

// One record's side split: cell x (moved to the copy) gets a new side that
// is the image of the old one, which stays with the partner c. False when
// the record names no side (the side lists are not built).
bool CompMesh::split_jump_side(int32_t x, int k, int32_t& c, int& kc, int32_t& s, int32_t& t) {
  // split_jumps stored the partner negated, so the sign is turned back here, and the partner in
  // turn holds -x.
  c = -nabor(x, k);
  kc = c > 0 ? nabor_slot(c, -x) : 0;
  t = sidix(x, k);
  s = 0;
  if (c <= 0 || kc == 0 || t <= 0) return false;
  fix_sidecell(t, x, 0);
  s = new_side(x, 0);
  sidix(x, k) = s;
  sbdid[s] = sbdid[t];
  sidekind[s] = sidekind[t];
  sideflags[s] = sideflags[t];
  // new_side has raised the side count, so the array must be extended before the new side is used
  // as an index.
  size_array(sideimage, "sideimage", nsides, maxsides);
  sideimage[s] = t;
  sideimage[t] = s;
  return true;
}

void CompMesh::fix_jumps1d() {
  KX_TRACE_THREAD("CompMesh::fix_jumps1d", thread_slot);
  int32_t x, p, q, c, s, t;
  int k, kc;
  while (next_mod(x, k, p, q)) split_jump_side(x, k, c, kc, s, t);
}

// Splits each recorded side, then carries over what a 2-D side also owns: its bulge if it is
// curved, and its reference node.
void CompMesh::fix_jumps2d() {
  KX_TRACE_THREAD("CompMesh::fix_jumps2d", thread_slot);
  int32_t x, p, q, c, s, t;
  int k, kc;
  while (next_mod(x, k, p, q)) {
    if (!split_jump_side(x, k, c, kc, s, t)) continue;
    if ((sideflags[t] & SIDE_WARP) && t <= bulge.size()) {
      size_array(bulge, "bulge", nsides, maxsides);
      bulge[s] = bulge[t];
    }
    if (validsiderefs) {
      const int32_t e1 = nodix(x, kTriSide[k][0]), e2 = nodix(x, kTriSide[k][1]);
      const int32_t f1 = nodix(c, kTriSide[kc][0]), f2 = nodix(c, kTriSide[kc][1]);
      size_array(srefnode, "srefnode", nsides, maxsides);
      // x runs along the side from e1 to e2 and c runs the other way, so e1 faces f2. Both images
      // thus refer to the same end of the side.
      srefnode[s] = e1;
      srefnode[t] = f2;
      const int32_t opposite_e2 = sidix(x, node_slot(x, e2));
      // The other sides of x may still refer to a node on the partner's side of the jump. The one
      // containing e1 trades f2 for e1, and the one containing e2 trades f1 for e2.
      if (opposite_e2 > 0 && srefnode[opposite_e2] == f2) srefnode[opposite_e2] = e1;
      const int32_t opposite_e1 = sidix(x, node_slot(x, e1));
      if (opposite_e1 > 0 && srefnode[opposite_e1] == f1) srefnode[opposite_e1] = e2;
    }
  }
}

void CompMesh::fix_jumps3d() {
  KX_TRACE_THREAD("CompMesh::fix_jumps3d", thread_slot);
  // Legs numbered above this were cloned during the loop. One clone serves all cells on its side
  // of the jump, so a later record that meets it must not clone it again.
  const int32_t L0 = nlegs;
  LVector ccells{"ccells"};
  int32_t x, p, q, c, s, t;
  int k, kc;
  while (next_mod(x, k, p, q)) {
    if (!split_jump_side(x, k, c, kc, s, t)) continue;
    // Without leg lists the loop still has to run, since the remaining records need their sides
    // split.
    if (!validlegs) continue;
    int32_t a[3], la[3], b[3];
    face_nodes3(a[0], a[1], a[2], x, k);
    face_legs3(la[0], la[1], la[2], x, k);
    face_nodes3(b[0], b[1], b[2], c, kc);
    // Brings the copied node to the front, turning the legs along with it so that la[l] stays
    // opposite a[l]. Three turns restore the starting order, so the test below can tell a vertex
    // that was not found.
    for (int r = 0; r < 3 && a[0] != q; ++r) {
      std::rotate(a, a + 1, a + 3);
      std::rotate(la, la + 1, la + 3);
    }
    for (int r = 0; r < 3 && b[0] != p; ++r) std::rotate(b, b + 1, b + 3);
    if (a[0] != q || b[0] != p) continue;
    // Corresponding vertices: a1-b1, a2-b3, a3-b2.
    const int32_t match[3] = {b[0], b[2], b[1]};
    for (int l = 0; l < 3; ++l) {
      const int u = (l + 1) % 3, v = (l + 2) % 3;  // the leg opposite a[l] joins a[u], a[v]
      const int32_t leg = la[l];
      if (leg <= 0 || leg > L0) continue;
      // A leg whose ends were both left unsplit remains shared. With a = (q, 5, 6) and match = (p,
      // 5, 6), leg 5-6 is kept, while the legs q-5 and q-6 are cloned.
      if (a[u] == match[u] && a[v] == match[v]) continue;
      clone_leg(a[u], a[v], match[u], match[v], leg, ccells);
    }
  }
  // Legs that leave the jump are not cloned, yet may still refer to the kept node. Cells around
  // the copy no longer have that node as a vertex, so the reference moves to the copy.
  if (validlegrefs)
    for (int32_t i = 1; i <= keptnodes.size(); ++i) {
      const int32_t kept = keptnodes[i], copy = copiednodes[i];
      const LVector& around = nodecells[copy];
      for (int32_t m = 1; m <= around.size(); ++m)
        for (int l = 1; l <= 6; ++l) {
          const int32_t leg = legix(around[m], l);
          if (leg > 0 && leg <= lrefnode.size() && lrefnode[leg] == kept) lrefnode[leg] = copy;
        }
    }
}

// Makes a second leg between p1 and p2 for the cells on that side and leaves the old leg to the
// cells at q1 and q2. The cells are found by their vertices, so they must already carry the new
// node numbers.
int32_t CompMesh::clone_leg(int32_t p1, int32_t p2, int32_t q1, int32_t q2, int32_t leg,
                            LVector& work) {
  KX_TRACE_THREAD("CompMesh::clone_leg", thread_slot);
  common_cells(work, p1, p2);
  const int32_t copy = new_leg(0, 0);
  legkind[copy] = legkind[leg];
  lbdid[copy] = lbdid[leg];
  const bool warped = (legflags[leg] & LEG_WARP) != 0;
  if (warped) {
    legflags[copy] |= LEG_WARP;
    // In 3-D the bulge belongs to legs, so it is sized by the leg count, not by the side count as
    // in fix_jumps2d.
    size_array(bulge, "bulge", nlegs, maxlegs);
    bulge[copy] = bulge[leg];
  }
  for (int32_t i = 1; i <= work.size(); ++i) {
    const int32_t x = work[i];
    remove_legcell(leg, x);
    add_legcell(copy, x);
    replace_cell_leg(x, leg, copy);
    if (warped) cellflags[x] |= CELL_WARP;
  }
  if (validlegrefs) {
    size_array(lrefnode, "lrefnode", nlegs, maxlegs);
    // Translates the reference across the jump, q1 to p1 or q2 to p2, so that both legs are read
    // from corresponding ends.
    if (lrefnode[leg] == q1)
      lrefnode[copy] = p1;
    else if (lrefnode[leg] == q2)
      lrefnode[copy] = p2;
  }
  return copy;
}
