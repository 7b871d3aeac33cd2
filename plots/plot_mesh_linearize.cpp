// Linearisation of a plot mesh: every higher-order or curved cell becomes
// the straight sub-cells of a lattice of order n, new nodes placed on the
// cell's true geometry. A lattice point is known by its weights over the
// parent's vertices, so a point on an edge or face two parents share is
// made once whichever parent comes first; sub-sides, sub-faces and sub-legs
// are known by their nodes the same way. The result is a conforming mesh of
// straight cells.
#include <array>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/global_data.h"
#include "control/pde_thread.h"
#include "equations/element.h"
#include "plots/plot_mesh.h"
#include "solvers/basis.h"

namespace {

// Sub-cell templates: lattice slots of each sub-cell; the quadratic
// templates are the first rows of the cubic ones.
constexpr int kTriTemplate[9][3] = {{1, 2, 3}, {2, 4, 5}, {5, 3, 2}, {3, 5, 6}, {4, 7, 8},
                                    {8, 5, 4}, {5, 8, 9}, {9, 6, 5}, {6, 9, 10}};
// Slots count from 1. The first 8 rows use slots 1 to 10 only, so they serve the quadratic lattice
// unchanged, and all 27 rows use the 20 slots of the cubic one. This works because both lattices
// are numbered from vertex 4 downwards.
constexpr int kTetTemplate[27][4] = {
    {2, 3, 4, 1},     {5, 6, 7, 2},     {2, 6, 4, 3},     {2, 6, 7, 4},     {6, 8, 9, 3},
    {6, 9, 4, 3},     {6, 9, 7, 4},     {7, 9, 10, 4},    {11, 12, 13, 5},  {5, 12, 7, 6},
    {5, 12, 13, 7},   {12, 14, 15, 6},  {12, 15, 7, 6},   {12, 15, 13, 7},  {13, 15, 16, 7},
    {6, 14, 15, 8},   {6, 15, 9, 8},    {6, 15, 7, 9},    {7, 15, 16, 9},   {7, 9, 16, 10},
    {14, 17, 18, 8},  {14, 18, 15, 8},  {15, 18, 9, 8},   {15, 18, 19, 9},  {15, 19, 16, 9},
    {16, 19, 10, 9},  {16, 19, 20, 10}};

// Integer lattice coordinates (i1..i4) of every slot, in slot order.
using Lattice = std::vector<std::array<int, 4>>;

// Row r holds r + 1 points and starts at vertex 1, and the four weights of a point add up to n.
// For n = 2 the order is (2,0,0), (1,1,0), (1,0,1), (0,2,0), (0,1,1), (0,0,2). The templates refer
// to points by this order, so neither can change alone.
Lattice triangle_lattice(int n, int i4 = 0) {
  Lattice slots;
  const int m = n - i4;
  for (int r = 0; r <= m; ++r)
    for (int i2 = r; i2 >= 0; --i2) slots.push_back({m - r, i2, r - i2, i4});
  return slots;
}

Lattice tetrahedron_lattice(int n) {
  Lattice slots;
  // Layers run from vertex 4 to the face opposite it. For n = 2 slot 1 is vertex 4, slots 2 to 4
  // have i4 = 1 and slots 5 to 10 have i4 = 0.
  for (int i4 = n; i4 >= 0; --i4)
    for (const auto& s : triangle_lattice(n, i4)) slots.push_back(s);
  return slots;
}

// A lattice point by its weights over global vertex nodes (sorted by node).
struct PointKey {
  // Entries past the used ones stay zero, so two keys with different numbers of vertices cannot
  // compare equal.
  std::array<int32_t, 4> node{};
  std::array<int, 4> weight{};
  bool operator==(const PointKey& o) const { return node == o.node && weight == o.weight; }
};

struct PointKeyHash {
  // The hash only selects a bucket, and operator== settles collisions. Both arrays are mixed in
  // stored order, which is why keys must be sorted before use.
  size_t operator()(const PointKey& k) const {
    size_t h = 1469598103934665603ull;
    for (int i = 0; i < 4; ++i) {
      h = (h ^ static_cast<uint32_t>(k.node[i])) * 1099511628211ull;
      h = (h ^ static_cast<uint32_t>(k.weight[i])) * 1099511628211ull;
    }
    return h;
  }
};

// Vertices of zero weight are dropped, so the key does not depend on the parent's remaining
// vertices. With vertices 7, 4, 9 and weights 1, 2, 0 it becomes nodes 4, 7 with weights 2, 1, and
// a neighbour listing 4, 7, 5 with weights 2, 1, 0 gets the same key.
PointKey point_key(const int32_t* vertices, const std::array<int, 4>& w, int nvert) {
  PointKey k;
  int used = 0;
  for (int i = 0; i < nvert; ++i)
    if (w[i] != 0) {
      k.node[used] = vertices[i];
      k.weight[used] = w[i];
      ++used;
    }
  // Each weight must move with its node, or a point one third along an edge would be confused with
  // the one at two thirds.
  for (int i = 1; i < used; ++i)
    for (int j = i; j > 0 && k.node[j] < k.node[j - 1]; --j) {
      std::swap(k.node[j], k.node[j - 1]);
      std::swap(k.weight[j], k.weight[j - 1]);
    }
  return k;
}

// An entity (sub-side, sub-face or sub-leg) by its sorted nodes.
struct NodesKey {
  std::array<int32_t, 3> node{};
  bool operator==(const NodesKey& o) const { return node == o.node; }
};

struct NodesKeyHash {
  size_t operator()(const NodesKey& k) const {
    size_t h = 1469598103934665603ull;
    for (int32_t n : k.node) h = (h ^ static_cast<uint32_t>(n)) * 1099511628211ull;
    return h;
  }
};

// Three compare-and-swap steps sort three nodes: 9, 5, 2 becomes 5, 9, 2, then 5, 2, 9, then 2, 5,
// 9. A c of 0 means a pair and is kept last; real nodes start at 1, so a pair never equals a
// triple.
NodesKey nodes_key(int32_t a, int32_t b, int32_t c = 0) {
  NodesKey k{{a, b, c}};
  if (k.node[0] > k.node[1]) std::swap(k.node[0], k.node[1]);
  if (k.node[1] > k.node[2] && c != 0) std::swap(k.node[1], k.node[2]);
  if (k.node[0] > k.node[1]) std::swap(k.node[0], k.node[1]);
  return k;
}

bool timing_on() { return ms_timing(); }

}  // namespace

void PlotMesh::linearize(int basis_id) {
  KX_TRACE_THREAD("PlotMesh::linearize", thread_slot);
  // The geometry can be of higher order than the interpolation, so a linear basis alone does not
  // prove that the cells are straight.
  const uint32_t g = gbasis ? gbasis->id : kNoBasis;
  switch (basis_id) {
    case kLine2:
      return;
    case kLine3:
      return linearize1(2);
    case kLine4:
      return linearize1(3);
    case kTri3:
      // Linear values on quadratic geometry still need splitting to follow the curved sides.
      // Otherwise the cells are straight already and the mesh is left untouched.
      if (g == kTri6) linearize2(2);
      return;
    case kTri6:
      return linearize2(2);
    case kTri9:
    // Both bases are cut by the same cubic lattice of ten points, the middle one being evaluated
    // through the element like the rest.
    case kTri10:
      return linearize2(3);
    case kTet4:
      if (g == kTet10) linearize3(2);
      return;
    case kTet10:
      return linearize3(2);
    case kTet20:
      return linearize3(3);
    default:
      Exec_Error("BAD ORDER");
  }
}

void PlotMesh::linearize1(int n) {
  KX_TRACE_THREAD("PlotMesh::linearize1", thread_slot);
  mesh_compress(0, 0);
  // The lists of cells around each node are emptied here and rebuilt from the sub-segments below.
  for (int32_t v = 1; v <= nnodes; ++v) nodecells[v].len = 0;
  // The count is frozen because new_cell raises ncells inside the loop, and the new pieces must
  // not be split again.
  const int32_t parents = ncells;
  LVector2 children{"ks"};
  children.Resize(parents, parents);
  for (int32_t j = 1; j <= parents; ++j) {
    children[j].len = 0;
    if (!cell_live(j)) continue;
    load_element(element, j);
    const int32_t first = nodix(j, 1), last = nodix(j, 2);
    // This has to be read before the parent's entries are overwritten, since the parent itself
    // becomes the first sub-segment.
    const int32_t beyond = nabor(j, 1);  // across node 2
    std::vector<int32_t> nodes{first};
    for (int k = 2; k <= n; ++k) {
      // The weight of the first node falls in equal steps: n = 3 gives 2/3 and then 1/3.
      const double L1 = 1.0 - static_cast<double>(k - 1) / n;
      const double local[4] = {L1, 1.0 - L1, 0, 0};
      DPoint3 p;
      element->local_to_global(p, local);
      nodes.push_back(new_node(p, 0));
    }
    nodes.push_back(last);
    // Reusing the parent's number for the first piece keeps its neighbour across node 1 valid, and
    // it leaves no dead cell to compress away.
    std::vector<int32_t> cells{j};
    for (int k = 2; k <= n; ++k) {
      const int32_t c = new_cell(cellreg[j]);
      cellmat[c] = cellmat[j];
      cells.push_back(c);
    }
    for (int k = 0; k < n; ++k) {
      const int32_t c = cells[k];
      set_cell_nodes1(c, nodes[k], nodes[k + 1]);
      // nabor 1 lies across node 2, nabor 2 across node 1.
      nabor(c, 1) = k + 1 < n ? cells[k + 1] : beyond;
      // The first piece keeps the parent's own entry across node 1, so it is skipped here.
      if (k > 0) nabor(c, 2) = cells[k - 1];
      new_nodecell(nodes[k], c);
      new_nodecell(nodes[k + 1], c);
      children[j].push(c);
    }
    // The parent's far neighbour now meets the last sub-segment.
    if (beyond > 0 && beyond <= parents)
      for (int s = 1; s <= 2; ++s)
        if (nabor(beyond, s) == j) nabor(beyond, s) = cells.back();
  }
  inherit_children(children);
  // The type changes only now, because load_element needed the source type for every parent in the
  // loop.
  set_cell_type(1, 1, 1);
}

void PlotMesh::linearize2(int n) {
  KX_TRACE_THREAD("PlotMesh::linearize2", thread_slot);
  const bool timing = timing_on();
  const uint32_t start = timing ? GlobalData::elapsed_ms(0) : 0;
  // Compressing first leaves the parents numbered 1 to ncells without gaps, and everything made
  // below is appended after them. The clean-up relies on this split of the numbering.
  mesh_compress(0, 0);
  const uint32_t compressed = timing ? GlobalData::elapsed_ms(0) : 0;
  const Lattice slots = triangle_lattice(n);
  const int rows = n * n;
  const int32_t parents = ncells, parent_sides = nsides;
  LVector2 children{"kcells"};
  children.Resize(parents, parents);
  std::unordered_map<PointKey, int32_t, PointKeyHash> points;
  std::unordered_map<NodesKey, int32_t, NodesKeyHash> sides_made;
  // Entry 0 is unused so that the template's slot numbers index this directly, whereas slots
  // itself counts from 0.
  std::vector<int32_t> node_of(slots.size() + 1);
  for (int32_t t = 1; t <= parents; ++t) {
    children[t].len = 0;
    if (!cell_live(t)) continue;
    load_element(element, t);
    const int32_t vertex[3] = {nodix(t, 1), nodix(t, 2), nodix(t, 3)};
    int32_t parent_side[3] = {0, 0, 0};  // side k opposite vertex k
    if (validsides)
      for (int k = 1; k <= 3; ++k) parent_side[k - 1] = sidix(t, k);
    // The parent is taken off its corners' cell lists, as its sub-cells are entered there in its
    // place and the parent dies at the end.
    for (int k = 0; k < 3; ++k) remove_nodecell(vertex[k], t);
    for (size_t s = 0; s < slots.size(); ++s) {
      const auto& w = slots[s];
      int on_vertex = -1, zero = -1, zeros = 0;
      for (int i = 0; i < 3; ++i) {
        // A weight of n puts the point on a corner, which keeps its existing node, so corners are
        // never duplicated.
        if (w[i] == n) on_vertex = i;
        if (w[i] == 0) {
          // A point that is not a corner has at most one zero weight, so this names the single
          // edge it lies on. With no zero, as at (1,1,1) for n = 3, the point is interior.
          zero = i;
          ++zeros;
        }
      }
      if (on_vertex >= 0) {
        node_of[s + 1] = vertex[on_vertex];
        continue;
      }
      const PointKey key = point_key(vertex, w, 3);
      auto found = points.find(key);
      if (found != points.end()) {
        node_of[s + 1] = found->second;
        continue;
      }
      const double local[4] = {double(w[0]) / n, double(w[1]) / n, double(w[2]) / n, 0};
      DPoint3 p;
      element->local_to_global(p, local);
      const int32_t node = new_node(p, 0);
      // A point on edge k (opposite the vertex of zero weight) takes that
      // edge's kind and boundary id.
      if (zeros == 1 && parent_side[zero] > 0) {
        nodekind[node] = sidekind[parent_side[zero]];
        nbdid[node] = sbdid[parent_side[zero]];
      }
      points.emplace(key, node);
      node_of[s + 1] = node;
    }
    for (int r = 0; r < rows; ++r) {
      const int32_t a = node_of[kTriTemplate[r][0]], b = node_of[kTriTemplate[r][1]],
                    c = node_of[kTriTemplate[r][2]];
      // Unlike in linearize1 all pieces are new cells. The parent's number stays untouched, so its
      // refcell entry is still there for inherit_children.
      const int32_t cell = new_cell(cellreg[t]);
      cellmat[cell] = cellmat[t];
      set_cell_nodes2(cell, a, b, c);
      new_nodecell(a, cell);
      new_nodecell(b, cell);
      new_nodecell(c, cell);
      children[t].push(cell);
      if (!validsides) continue;
      const int32_t corner[3] = {a, b, c};
      // Template slots count from 1 and the lattice from 0. These indices recover each corner's
      // weights, which tell whether a side lies on a parent edge.
      const int rs[3] = {kTriTemplate[r][0] - 1, kTriTemplate[r][1] - 1, kTriTemplate[r][2] - 1};
      for (int k = 1; k <= 3; ++k) {
        const int i = kTriSide[k][0] - 1, j = kTriSide[k][1] - 1;
        const NodesKey key = nodes_key(corner[i], corner[j]);
        auto found = sides_made.find(key);
        int32_t side = 0;
        if (found != sides_made.end()) {
          // The side was already made by the sub-cell across it, in this parent or in a
          // neighbouring one, and that cell has set its kind and boundary.
          side = found->second;
        } else {
          side = new_side(0, 0);
          // Both ends on the parent edge opposite vertex e: a piece of it.
          for (int e = 0; e < 3; ++e)
            if (slots[rs[i]][e] == 0 && slots[rs[j]][e] == 0 && parent_side[e] > 0) {
              // Only pieces of a parent edge take its kind and id, and sides inside the parent
              // keep what new_side gave them. The other flags are copied too, except SIDE_WARP,
              // since the pieces are straight.
              sidekind[side] = sidekind[parent_side[e]];
              sbdid[side] = sbdid[parent_side[e]];
              sideflags[side] = static_cast<uint8_t>(
                  SIDE_LIVE | (sideflags[parent_side[e]] & ~(SIDE_LIVE | SIDE_WARP)));
            }
          sides_made.emplace(key, side);
        }
        sidix(cell, k) = side;
        add_sidecell(side, cell);
      }
    }
  }
  const uint32_t split = timing ? GlobalData::elapsed_ms(0) : 0;
  // This must run before compression, because children holds the present cell numbers and the
  // parents' source entries are still needed.
  inherit_children(children);
  for (int32_t t = 1; t <= parents; ++t) cellflags[t] &= static_cast<uint16_t>(~CELL_LIVE);
  if (validsides)
    for (int32_t s = 1; s <= parent_sides; ++s) sideflags[s] &= static_cast<uint8_t>(~SIDE_LIVE);
  plot_cell_compress();
  if (validsides) side_compress(0, 0);
  // Neighbours are worked out last, on final cell numbers; done earlier, compression would have
  // shifted the cells they refer to.
  for (int32_t v = 1; v <= nnodes; ++v) naborize2(v);
  set_cell_type(2, 1, 1);
  if (timing) {
    const uint32_t end = GlobalData::elapsed_ms(0);
    std::fprintf(debug(), "LINEARIZE TIME: COMPRESS %d, SPLIT %d, FIXUP %d\n",
                 static_cast<int>(compressed - start), static_cast<int>(split - compressed),
                 static_cast<int>(end - split));
  }
}

void PlotMesh::linearize3(int n) {
  KX_TRACE_THREAD("PlotMesh::linearize3", thread_slot);
  const bool timing = timing_on();
  const uint32_t start = timing ? GlobalData::elapsed_ms(0) : 0;
  mesh_compress(0, 0);
  if (timing)
    std::fprintf(debug(), "Timing: Pre-Linearize Compress ms=%d\n",
                 static_cast<int>(GlobalData::elapsed_ms(0) - start));
  const Lattice slots = tetrahedron_lattice(n);
  // There are 8 or 27 sub-cells per parent. Parents stay until the clean-up, hence the rows + 1
  // below: 100 parents with n = 2 ask for room for 900 cells.
  const int rows = n * n * n;
  const int32_t parents = ncells, parent_faces = nsides, parent_legs = nlegs;
  // Grown once to the final sizes.
  more_cells(ncells, ncells * (rows + 1));
  more_nodes(nnodes, nnodes * static_cast<int32_t>(slots.size()));
  LVector2 children{"kcells"};
  children.Resize(parents, parents);
  std::unordered_map<PointKey, int32_t, PointKeyHash> points;
  std::unordered_map<NodesKey, int32_t, NodesKeyHash> faces_made, legs_made;
  std::vector<int32_t> node_of(slots.size() + 1);
  for (int32_t t = 1; t <= parents; ++t) {
    children[t].len = 0;
    if (!cell_live(t)) continue;
    load_element(element, t);
    const int32_t vertex[4] = {nodix(t, 1), nodix(t, 2), nodix(t, 3), nodix(t, 4)};
    int32_t parent_face[4] = {0, 0, 0, 0};  // face k opposite vertex k
    int32_t parent_leg[6] = {0, 0, 0, 0, 0, 0};
    if (validsides)
      for (int k = 1; k <= 4; ++k) parent_face[k - 1] = sidix(t, k);
    if (validlegs)
      for (int k = 1; k <= 6; ++k) parent_leg[k - 1] = legix(t, k);
    for (int k = 0; k < 4; ++k) remove_nodecell(vertex[k], t);
    for (size_t s = 0; s < slots.size(); ++s) {
      const auto& w = slots[s];
      // Among four weights three zeros mean a corner, two a point on a leg and one a point on a
      // face. With n = 2 every new point is on a leg; n = 3 adds one point in the middle of each
      // face.
      int on_vertex = -1, zeros = 0;
      for (int i = 0; i < 4; ++i) {
        if (w[i] == n) on_vertex = i;
        if (w[i] == 0) ++zeros;
      }
      if (on_vertex >= 0) {
        node_of[s + 1] = vertex[on_vertex];
        continue;
      }
      const PointKey key = point_key(vertex, w, 4);
      auto found = points.find(key);
      if (found != points.end()) {
        node_of[s + 1] = found->second;
        continue;
      }
      const double local[4] = {double(w[0]) / n, double(w[1]) / n, double(w[2]) / n,
                               double(w[3]) / n};
      DPoint3 p;
      element->local_to_global(p, local);
      const int32_t node = new_node(p, 0);
      if (zeros == 2 && validlegs) {
        // On the leg joining the two vertices of nonzero weight.
        int a = -1, b = -1;
        // The first nonzero index goes to a and the second to b. Weights 0, 2, 0, 1 give a = 1 and
        // b = 3, and the lookup uses pair 2, 4 because the table counts vertices from 1.
        for (int i = 0; i < 4; ++i)
          if (w[i] != 0) (a < 0 ? a : b) = i;
        const int leg = kTetLegOfPair[a + 1][b + 1];
        if (parent_leg[leg - 1] > 0) {
          nodekind[node] = legkind[parent_leg[leg - 1]];
          nbdid[node] = lbdid[parent_leg[leg - 1]];
        }
      } else if (zeros == 1 && validsides) {
        // Exactly one weight is zero here, so at most one face can match.
        for (int i = 0; i < 4; ++i)
          if (w[i] == 0 && parent_face[i] > 0) {
            nodekind[node] = sidekind[parent_face[i]];
            nbdid[node] = sbdid[parent_face[i]];
          }
      }
      points.emplace(key, node);
      node_of[s + 1] = node;
    }
    for (int r = 0; r < rows; ++r) {
      int32_t corner[4];
      int rs[4];
      for (int i = 0; i < 4; ++i) {
        // Two numberings meet here: rs indexes the lattice from 0, while node_of takes the
        // template's slot number as it is.
        rs[i] = kTetTemplate[r][i] - 1;
        corner[i] = node_of[kTetTemplate[r][i]];
      }
      const int32_t cell = new_cell(cellreg[t]);
      cellmat[cell] = cellmat[t];
      set_cell_nodes3(cell, corner[0], corner[1], corner[2], corner[3]);
      for (int32_t v : corner) new_nodecell(v, cell);
      children[t].push(cell);
      // The parent face or leg that holds every listed lattice point.
      auto on_parent = [&](const int* which, int count, int& face, int& leg) {
        // The value -1 means that no parent entity holds all the points. A face holds them when
        // the weight of its opposite vertex is zero in each.
        face = leg = -1;
        for (int e = 0; e < 4; ++e) {
          bool all = true;
          for (int i = 0; i < count; ++i) all = all && slots[rs[which[i]]][e] == 0;
          // Two points on a parent leg lie on two faces and the last match stays. For weights
          // (1,0,1,0) and (0,0,2,0) face ends as 3, and leg is the one joining vertices 1 and 3.
          if (all) face = e;
        }
        for (int l = 0; l < 6; ++l) {
          const int p = kTetLeg[l + 1][0] - 1, q = kTetLeg[l + 1][1] - 1;
          bool all = true;
          for (int i = 0; i < count; ++i) {
            const auto& w = slots[rs[which[i]]];
            for (int e = 0; e < 4; ++e)
              if (e != p && e != q) all = all && w[e] == 0;
          }
          if (all) leg = l;
        }
      };
      if (validsides)
        for (int k = 1; k <= 4; ++k) {
          const int which[3] = {kTetFace[k][0] - 1, kTetFace[k][1] - 1, kTetFace[k][2] - 1};
          const NodesKey key = nodes_key(corner[which[0]], corner[which[1]], corner[which[2]]);
          auto found = faces_made.find(key);
          int32_t face = 0;
          if (found != faces_made.end()) {
            face = found->second;
          } else {
            // A sub-face inside the parent matches no parent face and keeps the kind and id
            // new_side gave it. Three corners of a sub-face are never in line, so at most one
            // parent face matches.
            face = new_side(0, 0);
            int pf, pl;
            on_parent(which, 3, pf, pl);
            if (pf >= 0 && parent_face[pf] > 0) {
              sidekind[face] = sidekind[parent_face[pf]];
              sbdid[face] = sbdid[parent_face[pf]];
            }
            faces_made.emplace(key, face);
          }
          sidix(cell, k) = face;
          add_sidecell(face, cell);
        }
      if (validlegs)
        for (int k = 1; k <= 6; ++k) {
          const int which[2] = {kTetLeg[k][0] - 1, kTetLeg[k][1] - 1};
          const NodesKey key = nodes_key(corner[which[0]], corner[which[1]]);
          auto found = legs_made.find(key);
          int32_t leg = 0;
          if (found != legs_made.end()) {
            leg = found->second;
            add_legcell(leg, cell);
          } else {
            // The first cell is handed to new_leg itself; only cells that meet the leg later go
            // through add_legcell.
            leg = new_leg(cell, 0);
            int pf, pl;
            on_parent(which, 2, pf, pl);
            // The leg test comes first because a piece of a parent leg also lies on faces, and the
            // leg's own kind and id must win. A sub-leg across a face takes the face's values, and
            // one inside the parent takes neither.
            if (pl >= 0 && parent_leg[pl] > 0) {
              legkind[leg] = legkind[parent_leg[pl]];
              lbdid[leg] = lbdid[parent_leg[pl]];
            } else if (pf >= 0 && parent_face[pf] > 0) {
              legkind[leg] = sidekind[parent_face[pf]];
              lbdid[leg] = sbdid[parent_face[pf]];
            }
            legs_made.emplace(key, leg);
          }
          legix(cell, k) = leg;
        }
    }
  }
  if (timing)
    std::fprintf(debug(), "Timing: Primary Linearize ms=%d\n",
                 static_cast<int>(GlobalData::elapsed_ms(0) - start));
  // As in the triangle case, sources are inherited before any numbers move, and only the entities
  // numbered up to the parents' counts are marked dead.
  inherit_children(children);
  for (int32_t t = 1; t <= parents; ++t) cellflags[t] &= static_cast<uint16_t>(~CELL_LIVE);
  if (validsides)
    for (int32_t s = 1; s <= parent_faces; ++s) sideflags[s] &= static_cast<uint8_t>(~SIDE_LIVE);
  if (validlegs)
    for (int32_t l = 1; l <= parent_legs; ++l) legflags[l] &= static_cast<uint8_t>(~LEG_LIVE);
  plot_cell_compress();
  if (validsides) side_compress(0, 0);
  if (validlegs) leg_compress(0, 0);
  LVector work{"work"};
  // Neighbours are resolved cell by cell after all three compressions, so they refer to final
  // numbers; work is scratch space shared by the calls.
  for (int32_t c = 1; c <= ncells; ++c) resolve_cell_nabors3(c, work);
  set_cell_type(3, 1, 1);
  if (timing)
    std::fprintf(debug(), "Timing: Total Linearize ms=%d\n",
                 static_cast<int>(GlobalData::elapsed_ms(0) - start));
}
