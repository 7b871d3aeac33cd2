// FrontMesh whole-front services: compression, facing-cell removal, parent
// merging, chains and the 2-D segment operations.
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "base/thread_context.h"
#include "base/trace.h"
#include "containers/bit_vector.h"
#include "mesh/generation/front_mesh.h"
#include "mesh/model/comp_mesh.h"

int FrontMesh::front_compress2() {
  KX_TRACE_THREAD("FrontMesh::front_compress2", front_thread_slot);
  const int32_t old_nodes = nnodes;
  int r = node_compress(0, 0);
  // Node images name nodes: they follow the renumbering.
  if (imaged && nodeimage.size() > 0) {
    for (int32_t n = 1; n <= nnodes; ++n) {
      const int32_t m = nodeimage[n];
      nodeimage[n] = (m > 0 && m <= old_nodes && m <= noderemap.size()) ? noderemap[m] : 0;
    }
    nodeimage.len = nnodes;
  }
  r |= cell_compress(0, 0);
  parent.len = nnodes;
  return r;
}

int FrontMesh::front_compress3() {
  KX_TRACE_THREAD("FrontMesh::front_compress3", front_thread_slot);
  const int32_t N = nnodes, M = ncells;
  int r = node_compress(0, 0);
  r |= cell_compress(0, 0);
  for (int32_t i = 1; i <= M && i <= facebdid.size(); ++i) {
    const int32_t e = i <= cellremap.size() ? cellremap[i] : 0;
    if (e > 0 && e < i) {
      facebdid[e] = facebdid[i];
      facebdid[i] = 0;
    }
  }
  if (facebdid.size() > ncells) facebdid.len = ncells;
  if (boxed) {
    for (int32_t i = 1; i <= N; ++i) {
      const int32_t e = i <= noderemap.size() ? noderemap[i] : 0;
      if (e > 0 && e < i)
        for (int b = 0; b < 3; ++b) nodeboxloc[3 * e - 2 + b] = nodeboxloc[3 * i - 2 + b];
    }
    nodeboxes.renumber(noderemap);
  }
  node_resize();
  for (int32_t n = 1; n <= nnodes; ++n) node_nabors(nearset[n], n);
  if (faceplane.length > 0 && M > 0)
    for (int32_t j = 1; j <= M && j <= faceplane.length; ++j) {
      const int32_t e = j <= cellremap.size() ? cellremap[j] : 0;
      if (e > 0 && e < j) faceplane[e] = faceplane[j];
    }
  cell_resize();
  return r;
}

int32_t FrontMesh::new_frontcell() {
  KX_TRACE_THREAD("FrontMesh::new_frontcell", front_thread_slot);
  return new_cell(0);
}

bool FrontMesh::check_facing_cells(int32_t v, const LVector& tags) {
  KX_TRACE_THREAD("FrontMesh::check_facing_cells", front_thread_slot);
  bool removed = false;
  bool again = true;
  while (again) {
    again = false;
    const LVector& cells = nodecells[v];
    for (int32_t i = 1; i <= cells.size() && !again; ++i)
      for (int32_t j = i + 1; j <= cells.size() && !again; ++j) {
        const int32_t c1 = cells[i], c2 = cells[j];
        const int32_t p = nodix(c1, 1), q = nodix(c1, 2), r = nodix(c1, 3);
        for (int k = 1; k <= 3; ++k) {
          const int32_t d = nodix(c2, kTriRotation[k][1]), e = nodix(c2, kTriRotation[k][2]),
                        f = nodix(c2, kTriRotation[k][3]);
          if (d != p || e != r || f != q) continue;
          for (int32_t x : {p, q, r}) {
            remove_nodecell(x, c1);
            remove_nodecell(x, c2);
          }
          cellflags[c1] &= static_cast<uint16_t>(~CELL_LIVE);
          cellflags[c2] &= static_cast<uint16_t>(~CELL_LIVE);
          for (int32_t x : {p, q, r})
            if (nodecells[x].size() == 0) nodeflags[x] &= static_cast<uint8_t>(~NODE_LIVE);
          for (int32_t x : {p, q, r}) naborize2(x);
          const int32_t t1 = c1 <= tags.size() ? tags[c1] : 0;
          const int32_t t2 = c2 <= tags.size() ? tags[c2] : 0;
          facingpairs.push_unique_pair(t1, t2);
          removed = true;
          again = true;
          break;
        }
      }
  }
  return removed;
}

// The copies of one parent on the two sides of a wall (bifurcate's clones,
// a pinch-out's copies) each close a fan of their own. Merged, the node
// would carry two rings of cells, which no ordering of its cells can walk:
// such copies stay apart unless their facing cells cancel down to one ring.
bool FrontMesh::merges_to_one_fan(int32_t i, int32_t j) const {
  // Each live cell of i or j as its (after, before) vertices around the
  // merged node.
  std::vector<std::pair<int32_t, int32_t>> fan;
  std::vector<bool> unbuilt;  // a face of the shell no tetrahedron stands on yet
  for (int32_t n : {i, j}) {
    const LVector& cells = nodecells[n];
    for (int32_t k = 1; k <= cells.size(); ++k) {
      const int32_t c = cells[k];
      if (c < 1 || !cell_live(c)) continue;
      const int s = node_slot(c, n);
      if (s == 0) continue;
      const int32_t after = nodix(c, s % 3 + 1), before = nodix(c, (s + 1) % 3 + 1);
      // A cell holding both collapses; leave that case as it always was.
      if (after == i || after == j || before == i || before == j) return true;
      fan.emplace_back(after, before);
      unbuilt.push_back(c <= facebdid.size() && facebdid[c] != 0);
    }
  }
  // Coincident opposite cells are removed by check_facing_cells after the
  // merge. Two such faces of the shell that neither side has built on are
  // the two faces of a wall: removed, the wall would be lost there.
  for (size_t a = 0; a < fan.size(); ++a)
    for (size_t b = a + 1; b < fan.size(); ++b)
      if (fan[a].first != 0 && fan[a].first == fan[b].second && fan[a].second == fan[b].first) {
        if (unbuilt[a] && unbuilt[b]) return false;
        fan[a] = fan[b] = {0, 0};
        break;
      }
  std::map<int32_t, int32_t> next;
  for (const auto& e : fan) {
    if (e.first == 0) continue;
    if (!next.emplace(e.first, e.second).second) return false;
  }
  if (next.empty()) return true;
  const int32_t start = next.begin()->first;
  int32_t cur = start;
  size_t walked = 0;
  do {
    const auto it = next.find(cur);
    if (it == next.end()) return false;
    cur = it->second;
    ++walked;
  } while (cur != start && walked <= next.size());
  return walked == next.size();
}

void FrontMesh::merge_parents() {
  KX_TRACE_THREAD("FrontMesh::merge_parents", front_thread_slot);
  LVector cells;
  for (int32_t i = 1; i < nnodes; ++i) {
    if (!node_live(i)) continue;
    int32_t j = 0;
    for (int32_t k = i + 1; k <= nnodes; ++k)
      if (parent[k] == parent[i]) {
        j = k;
        break;
      }
    if (j == 0) continue;
    if (node_live(j) && !merges_to_one_fan(i, j)) continue;
    cells.assign(nodecells[j]);
    for (int32_t x = 1; x <= cells.size(); ++x) {
      replace_cell_node(cells[x], j, i);
      new_nodecell(i, cells[x]);
    }
    nodeflags[j] &= static_cast<uint8_t>(~NODE_LIVE);
    // j keeps its parent, so a later call finds it again: its old cells,
    // by then changed or dead, must not come back to i.
    nodecells[j].len = 0;
    check_facing_cells(i, facebdid);
  }
}

int32_t FrontMesh::build_chains(LVector2& node_chains, LVector2& cell_chains) {
  KX_TRACE_THREAD("FrontMesh::build_chains", front_thread_slot);
  node_chains.Resize(0, 0);
  cell_chains.Resize(0, 0);
  BitVector seen(nnodes, nnodes);
  LVector nabors;
  int32_t live = 0;
  for (int32_t s = 1; s <= nnodes; ++s) {
    if (!node_live(s)) continue;
    ++live;
    if (s % 4096 == 0) test_interrupt();
    if (seen.test(s)) continue;
    const int32_t k = node_chains.size() + 1;
    node_chains.Resize(k, k);
    cell_chains.Resize(k, k);
    node_chains[k].len = 0;
    cell_chains[k].len = 0;
    node_chains[k].push(s);
    bool found = true;
    while (found) {
      found = false;
      const int32_t count = node_chains[k].size();
      for (int32_t e = 1; e <= count; ++e) {
        const int32_t x = node_chains[k][e];
        if (seen.test(x)) continue;
        found = true;
        node_nabors(nabors, x);
        for (int32_t a = 1; a <= nabors.size(); ++a) node_chains[k].push_unique_nonzero(nabors[a]);
        for (int32_t a = 1; a <= nodecells[x].size(); ++a)
          cell_chains[k].push_unique_nonzero(nodecells[x][a]);
        seen.set(x);
      }
    }
  }
  FILE* f = debug();
  for (int32_t i = 1; i <= node_chains.size(); ++i)
    for (int32_t j = 1; j <= node_chains.size(); ++j) {
      if (i == j) continue;
      for (int32_t a = 1; a <= node_chains[i].size(); ++a)
        if (node_chains[j].find(node_chains[i][a]) != 0) {
          std::fprintf(f, "NODE %d IS IN CHAINS %d AND %d\n", node_chains[i][a], i, j);
          pause_quit("NODESET OVERLAP!", 0);
        }
      for (int32_t a = 1; a <= cell_chains[i].size(); ++a)
        if (cell_chains[j].find(cell_chains[i][a]) != 0) {
          std::fprintf(f, "CELL %d IS IN CHAINS %d AND %d\n", cell_chains[i][a], i, j);
          pause_quit("CELLSET OVERLAP!", 0);
        }
    }
  return live;
}

void FrontMesh::node_segments(int32_t P, int32_t& in, int32_t& out) const {
  const LVector& c = nodecells[P];
  if (c.size() < 2) {
    in = out = 0;
    return;
  }
  if (nodix(c[2], 1) == P) {
    out = c[2];
    in = c[1];
  } else {
    out = c[1];
    in = c[2];
  }
}

void FrontMesh::remove(int32_t a) {
  KX_TRACE_THREAD("FrontMesh::remove", front_thread_slot);
  const int32_t p = nodix(a, 1), q = nodix(a, 2);
  const int32_t d = nabor(a, 2), b = nabor(a, 1);
  nodix(d, 2) = q;
  nabor(d, 1) = b;
  nabor(b, 2) = d;
  LVector& qc = nodecells[q];
  if (qc.size() < 2) qc.resize(2, 2);
  qc[1] = d;
  qc[2] = b;
  nodeflags[p] &= static_cast<uint8_t>(~NODE_LIVE);
  cellflags[a] &= static_cast<uint16_t>(~CELL_LIVE);
}

void FrontMesh::null_check_node(int32_t v) {
  if (v <= 0 || v > nnodes || !node_live(v)) return;
  if (nodecells[v].size() == 0) {
    nodeflags[v] &= static_cast<uint8_t>(~NODE_LIVE);
    return;
  }
  int32_t s1, s2;
  node_segments(v, s1, s2);
  if (s1 == 0) return;
  const int32_t h = nodix(s1, 1), l = nodix(s2, 2);
  if (is_nodeimage(h, l)) return;
  if (parent[h] == parent[l]) {
    // Every segment the front made has a triangle on its line; a spike on
    // a line without one runs along both sides of a line inside the region
    // (a free end of it) and is not an emptied pocket.
    if (parentmesh && parentmesh->common_cell(parent[v], parent[h]) == 0) return;
    remove(s1);
    remove(s2);
    return;
  }
  if (parent[h] == parent[v]) remove(s1);
  if (parent[l] == parent[v]) remove(s2);
}

int FrontMesh::null_check(int32_t n1, int32_t n2, int32_t n3, int32_t n4, int32_t n5, int32_t n6) {
  KX_TRACE_THREAD("FrontMesh::null_check", front_thread_slot);
  for (int32_t v : {n1, n2, n3, n4, n5, n6}) null_check_node(v);
  return 0;
}
