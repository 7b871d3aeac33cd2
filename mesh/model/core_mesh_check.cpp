// CoreMesh consistency check: the redundant link tables checked against each
// other in a fixed order; the first failing group ends the check with the
// report of its trap.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

#include "base/service_thread_vector.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "equations/element.h"
#include "mesh/model/core_mesh.h"
#include "numerics/geometric_primitives.h"

namespace {

// The verdict alone of the neighbour, cell-node and node-cell groups on a
// triangle mesh, in one pass over the cells and one over the node lists:
// true only when each of those groups would pass. Any doubt gives false, and
// the groups then run in full to find and report the first fault.
bool triangle_links_plain(const CoreMesh& m, bool nabors, bool shared_sides) {
  const int32_t ncells = m.ncells, nnodes = m.nnodes;
  // The tables' storage taken once, rows of three: the stores into the
  // scratch arrays below would otherwise have each row's address worked out
  // again.
  if (m.nodix.J != 3 || (nabors && m.nabor.J != 3)) return false;
  const int32_t* const nodix = m.nodix.data;
  const int32_t* const nabor = m.nabor.data;
  const uint16_t* const cellflags = m.cellflags.data;
  const uint8_t* const nodeflags = m.nodeflags.data;
  auto nodes_of = [nodix](int32_t c) { return nodix + 3 * static_cast<int64_t>(c - 1); };
  auto nabors_of = [nabor](int32_t c) { return nabor + 3 * static_cast<int64_t>(c - 1); };
  auto cell_live = [cellflags](int32_t c) { return (cellflags[c] & CELL_LIVE) != 0; };
  auto node_live = [nodeflags](int32_t n) { return (nodeflags[n] & NODE_LIVE) != 0; };
  // The node lists may hold only live cells that have the node, once each;
  // every live cell must be on the list of each of its nodes. Given the
  // first, the second holds exactly when the lists' entries number the
  // distinct (node, live cell) pairs.
  int64_t pairs = 0, entries = 0;
  bool plain = true;  // three distinct corners in every live cell
  for (int32_t c = 1; c <= ncells; ++c) {
    if (!cell_live(c)) continue;
    const int32_t* v = nodes_of(c);
    for (int k = 0; k < 3; ++k)
      if (v[k] <= 0 || v[k] > nnodes || !node_live(v[k])) return false;
    const int distinct = 1 + (v[1] != v[0]) + (v[2] != v[0] && v[2] != v[1]);
    plain = plain && distinct == 3;
    pairs += distinct;
  }
  if (nabors && !plain) return false;
  // With exact lists of plain cells, the cells that hold side (a, b) are
  // those on a's list with b among their corners: the side's neighbour must
  // be the other of two, linked back and without the cell's third corner,
  // or none when the cell is alone there. That covers every positive
  // neighbour, so the reciprocity group needs no pass of its own.
  struct Meeting {
    int32_t node = 0, count = 0, first = 0, second = 0;
  };
  std::vector<int32_t> seen(static_cast<size_t>(ncells) + 1, 0);
  std::vector<Meeting> met(nabors ? static_cast<size_t>(nnodes) + 1 : 0);
  int32_t* const seen_by = seen.data();
  Meeting* const meeting = met.data();
  for (int32_t a = 1; a <= nnodes; ++a) {
    if (!node_live(a)) continue;
    const LVector& list = m.nodecells[a];
    const int32_t* const cells = list.data;
    const int32_t count = list.size();
    for (int32_t i = 1; i <= count; ++i) {
      const int32_t c = cells[i];
      if (c < 1 || c > ncells || !cell_live(c) || seen_by[c] == a) return false;
      seen_by[c] = a;
      const int32_t* v = nodes_of(c);
      if (v[0] != a && v[1] != a && v[2] != a) return false;
      ++entries;
      if (!nabors) continue;
      for (int k = 0; k < 3; ++k) {
        if (v[k] == a) continue;
        Meeting& t = meeting[v[k]];
        if (t.node != a) t = Meeting{a, 0, 0, 0};
        if (++t.count == 1)
          t.first = c;
        else
          t.second = c;
      }
    }
    if (!nabors) continue;
    for (int32_t i = 1; i <= count; ++i) {
      const int32_t c = cells[i];
      const int32_t* v = nodes_of(c);
      // The side that starts at a: slot 1 starts side 3, slot 2 side 1 and
      // slot 3 side 2, each ending at the next corner.
      const int s = v[0] == a ? 0 : v[1] == a ? 1 : 2;
      const int32_t b = v[(s + 1) % 3], z = v[(s + 2) % 3];
      const int32_t e = nabors_of(c)[s == 0 ? 2 : s - 1];
      const Meeting& t = meeting[b];
      if (t.count == 1) {
        if (e > 0) return false;
      } else if (t.count == 2) {
        const int32_t d = t.first == c ? t.second : t.first;
        if (e != d) return false;
        const int32_t* back = nabors_of(d);
        if (back[0] != c && back[1] != c && back[2] != c) return false;
        const int32_t* w = nodes_of(d);
        if (shared_sides && (w[0] == z || w[1] == z || w[2] == z)) return false;
      } else {
        return false;
      }
    }
  }
  return entries == pairs;
}

// The same verdict for the mesh's workers: each cell and each node list is
// judged from the tables alone, without the scratch arrays by node and by
// cell (which make the plain pass the faster on one thread).
struct TriangleLinks {
  // The tables' storage taken once, rows of three.
  const CoreMesh* mesh = nullptr;
  int32_t ncells = 0, nnodes = 0;
  const int32_t* nodix = nullptr;
  const int32_t* nabor = nullptr;
  const uint16_t* cellflags = nullptr;
  const uint8_t* nodeflags = nullptr;
  bool nabors = false, shared_sides = false;
  // What the cells and the lists of a pass add up to.
  std::atomic<bool> fault{false}, mixed{false};
  std::atomic<int64_t> pairs{0}, entries{0};

  const int32_t* nodes_of(int32_t c) const { return nodix + 3 * static_cast<int64_t>(c - 1); }
  const int32_t* nabors_of(int32_t c) const { return nabor + 3 * static_cast<int64_t>(c - 1); }
  bool cell_live(int32_t c) const { return (cellflags[c] & CELL_LIVE) != 0; }
  bool node_live(int32_t n) const { return (nodeflags[n] & NODE_LIVE) != 0; }

  // Cells first..last: corners that are live nodes, and the distinct
  // (node, cell) pairs they make.
  bool cells(int32_t first, int32_t last, int64_t& count, bool& plain) const {
    for (int32_t c = first; c <= last; ++c) {
      if (!cell_live(c)) continue;
      const int32_t* v = nodes_of(c);
      for (int k = 0; k < 3; ++k)
        if (v[k] <= 0 || v[k] > nnodes || !node_live(v[k])) return false;
      const int distinct = 1 + (v[1] != v[0]) + (v[2] != v[0] && v[2] != v[1]);
      plain = plain && distinct == 3;
      count += distinct;
    }
    return true;
  }

  // Node a's list: the node lists may hold only live cells that have the
  // node, once each; every live cell must be on the list of each of its
  // nodes. Given the first, the second holds exactly when the lists'
  // entries number the distinct (node, live cell) pairs.
  //
  // With exact lists of plain cells, the cells that hold side (a, b) are
  // those on a's list with b among their corners: the side's neighbour must
  // be the other of two, linked back and without the cell's third corner,
  // or none when the cell is alone there. That covers every positive
  // neighbour, so the reciprocity group needs no pass of its own. (A cell
  // that is not plain leaves the verdict false whatever its lists say.)
  bool list(int32_t a, int64_t& count) const {
    const LVector& list = mesh->nodecells[a];
    const int32_t* const cells = list.data;
    const int32_t n = list.size();
    // By entry: the corners after and before a, and the neighbour across
    // the side that starts at a. The searches below take n^2 steps over
    // these, a list that long is left to the full groups.
    constexpr int32_t kHeld = 64;
    if (n > kHeld) return false;
    int32_t after[kHeld], before[kHeld], across[kHeld];
    for (int32_t i = 0; i < n; ++i) {
      const int32_t c = cells[i + 1];
      if (c < 1 || c > ncells || !cell_live(c)) return false;
      for (int32_t j = 0; j < i; ++j)
        if (cells[j + 1] == c) return false;
      const int32_t* v = nodes_of(c);
      if (v[0] != a && v[1] != a && v[2] != a) return false;
      // The side that starts at a: slot 1 starts side 3, slot 2 side 1 and
      // slot 3 side 2, each ending at the next corner.
      const int s = v[0] == a ? 0 : v[1] == a ? 1 : 2;
      after[i] = v[(s + 1) % 3];
      before[i] = v[(s + 2) % 3];
      if (nabors) across[i] = nabors_of(c)[s == 0 ? 2 : s - 1];
    }
    count += n;
    if (!nabors) return true;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t c = cells[i + 1], b = after[i], z = before[i];
      if (b == a) return false;
      const int32_t e = across[i];
      // The cells of the list that hold b, c among them: of plain cells,
      // those with b after or before a.
      int32_t holders = 0, other = 0;
      for (int32_t j = 0; j < n; ++j) {
        if (after[j] != b && before[j] != b) continue;
        ++holders;
        if (j != i) other = j;
      }
      if (holders == 1) {
        if (e > 0) return false;
      } else if (holders == 2) {
        const int32_t d = cells[other + 1];
        if (e != d) return false;
        const int32_t* back = nabors_of(d);
        if (back[0] != c && back[1] != c && back[2] != c) return false;
        if (shared_sides && (after[other] == z || before[other] == z)) return false;
      } else {
        return false;
      }
    }
    return true;
  }

  // Cells and nodes first..last of the larger count.
  void run(int32_t first, int32_t last) {
    int64_t pair_count = 0, entry_count = 0;
    bool plain = true;
    bool sound = cells(first, std::min(last, ncells), pair_count, plain);
    for (int32_t a = first; sound && a <= std::min(last, nnodes); ++a) {
      if (fault.load(std::memory_order_relaxed)) return;
      if (node_live(a)) sound = list(a, entry_count);
    }
    if (!sound) fault.store(true, std::memory_order_relaxed);
    if (!plain) mixed.store(true, std::memory_order_relaxed);
    pairs.fetch_add(pair_count, std::memory_order_relaxed);
    entries.fetch_add(entry_count, std::memory_order_relaxed);
  }
};

// Below this many cells the hand-over costs more than the pass.
constexpr int32_t kParallelCheckCells = 20000;

// Whether no straight live cell of a large mesh is inverted (the curved
// ones of a quadratic geometry, which need the element, left out), judged
// on the mesh's workers; false without them or on a fault, when the plain
// loop takes every cell and reports.
struct StraightCells {
  const CoreMesh* mesh = nullptr;
  bool skip_warped = false;
  std::atomic<bool> fault{false};
};

void straight_cells_worker(void* data, int first, int last, int, int slot) {
  KX_TRACE_THREAD("CoreMesh::check_mesh:areas", slot);
  auto& job = *static_cast<StraightCells*>(data);
  const CoreMesh& m = *job.mesh;
  for (int32_t c = first; c <= last; ++c) {
    if (!m.cell_live(c) || (job.skip_warped && (m.cellflags[c] & CELL_WARP))) continue;
    const DPoint3 &p1 = m.pos[m.nodix(c, 1)], &p2 = m.pos[m.nodix(c, 2)], &p3 = m.pos[m.nodix(c, 3)];
    if (triangle_area2(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y) <= 0.0) {
      job.fault.store(true, std::memory_order_relaxed);
      return;
    }
    if ((c & 1023) == 0 && job.fault.load(std::memory_order_relaxed)) return;
  }
}

bool straight_cells_upright(const CoreMesh& m, bool skip_warped) {
  ServiceThreadVector* pool = m.mesh_workers();
  if (!(pool && pool->count() > 1 && m.ncells >= kParallelCheckCells)) return false;
  StraightCells job;
  job.mesh = &m;
  job.skip_warped = skip_warped;
  pool->parallel_service(straight_cells_worker, &job, m.ncells, "CoreMesh::check_mesh:areas");
  return !job.fault.load();
}

void triangle_links_worker(void* data, int first, int last, int, int slot) {
  KX_TRACE_THREAD("CoreMesh::check_mesh:links", slot);
  static_cast<TriangleLinks*>(data)->run(first, last);
}

bool triangle_links_pass(const CoreMesh& m, bool nabors, bool shared_sides) {
  ServiceThreadVector* pool = m.mesh_workers();
  if (!(pool && pool->count() > 1 && m.ncells >= kParallelCheckCells))
    return triangle_links_plain(m, nabors, shared_sides);
  if (m.nodix.J != 3 || (nabors && m.nabor.J != 3)) return false;
  TriangleLinks job;
  job.mesh = &m;
  job.ncells = m.ncells;
  job.nnodes = m.nnodes;
  job.nodix = m.nodix.data;
  job.nabor = m.nabor.data;
  job.cellflags = m.cellflags.data;
  job.nodeflags = m.nodeflags.data;
  job.nabors = nabors;
  job.shared_sides = shared_sides;
  pool->parallel_service(triangle_links_worker, &job, std::max(m.ncells, m.nnodes),
                         "CoreMesh::check_mesh:links");
  if (job.fault.load() || (nabors && job.mixed.load())) return false;
  return job.entries.load() == job.pairs.load();
}

}  // namespace

// common_cells3 and find_common_cells for the groups after the link
// groups 2 and 3 passed: then every live cell is on its corners' lists and
// a live node's list holds only cells that have it among their nodes. So a
// live cell of a's list with b among its corners is on b's list, one
// without b among its nodes is not, and only the others need the search
// of b's list.
int32_t CoreMesh::linked_common_cells3(LVector& list, int32_t a, int32_t b, int32_t c) const {
  list.len = 0;
  if (a == 0 || b == 0 || c == 0) return 0;
  if (!node_live(a) || !node_live(b) || !node_live(c)) return common_cells3(list, a, b, c);
  const LVector& la = nodecells[a];
  for (int32_t i = 1; i <= la.size(); ++i) {
    const int32_t x = la[i];
    if (!(cell_live(x) && corner_of(x, b) && corner_of(x, c))) {
      if (node_slot(x, b) == 0 || node_slot(x, c) == 0) continue;
      if (nodecells[b].find(x) == 0 || nodecells[c].find(x) == 0) continue;
    }
    list.push(x);
  }
  return list.size();
}

int32_t CoreMesh::linked_common_cells(LVector& list, int32_t a, int32_t b) const {
  if (!node_live(a) || !node_live(b)) return find_common_cells(list, a, b);
  const LVector& la = nodecells[a];
  for (int32_t i = 1; i <= la.size(); ++i) {
    const int32_t x = la[i];
    if (!(cell_live(x) && corner_of(x, b))) {
      if (node_slot(x, b) == 0 || nodecells[b].find(x) == 0) continue;
    }
    list.push(x);
  }
  return list.size();
}

namespace {

// The first face of tetrahedron c whose neighbour disagrees with the cells
// its corners share (0: none).
int bad_face3(const CoreMesh& m, int32_t c, LVector& common) {
  for (int k = 1; k <= 4; ++k) {
    const int32_t cnt = m.linked_common_cells3(common, m.nodix(c, kTetFace[k][0]),
                                               m.nodix(c, kTetFace[k][1]), m.nodix(c, kTetFace[k][2]));
    const int32_t e = m.nabor(c, k);
    bool ok;
    if (cnt == 2) {
      const int32_t d = common[1] == c ? common[2] : common[1];
      ok = m.find_nabor_slot(d, c) != 0 ? e == d : e == -d;
    } else {
      ok = e <= 0;
    }
    if (!ok) return k;
  }
  return 0;
}

// Cell e's face opposite the one of its corners not among a, b and c when
// exactly one is not and all four differ, and nabor(e, that face) is
// `back`; else 0.
int mutual_face3(const CoreMesh& m, int32_t e, int32_t a, int32_t b, int32_t c, int32_t back) {
  int32_t w[4];
  for (int k = 0; k < 4; ++k) w[k] = m.nodix(e, k + 1);
  int off = 0;
  for (int k = 0; k < 4; ++k) {
    for (int l = k + 1; l < 4; ++l)
      if (w[k] == w[l]) return 0;
    if (w[k] != a && w[k] != b && w[k] != c) {
      if (off != 0) return 0;
      off = k + 1;
    }
  }
  return off != 0 && m.nabor(e, off) == back ? off : 0;
}

// bad_face3(m, c, common) == 0 for every live cell c, each face shared by
// two mutually linked cells taken once: by the lower cell, which tests the
// upper one's side too, from the same common cells (a set that does not
// depend on the order of its three nodes once the links passed).
bool faces_sound_once(const CoreMesh& m, int32_t c, LVector& common) {
  auto side_ok = [&](int32_t x, int32_t cnt, int32_t e) {
    if (cnt != 2) return e <= 0;
    const int32_t d = common[1] == x ? common[2] : common[1];
    return m.find_nabor_slot(d, x) != 0 ? e == d : e == -d;
  };
  for (int k = 1; k <= 4; ++k) {
    const int32_t A = m.nodix(c, kTetFace[k][0]), B = m.nodix(c, kTetFace[k][1]),
                  C = m.nodix(c, kTetFace[k][2]);
    const int32_t e = m.nabor(c, k);
    const bool distinct = m.nodix(c, k) != A && m.nodix(c, k) != B && m.nodix(c, k) != C && A != B &&
                          A != C && B != C;
    const int j = distinct && e > 0 && e <= m.ncells && m.cell_live(e) ? mutual_face3(m, e, A, B, C, c) : 0;
    if (j != 0 && e < c) continue;  // taken with e
    const int32_t cnt = m.linked_common_cells3(common, A, B, C);
    if (!side_ok(c, cnt, e)) return false;
    if (j != 0 && !side_ok(e, cnt, m.nabor(e, j))) return false;
  }
  return true;
}

// Group 1: cell c's neighbour n (> 0) is a live cell linked back, sharing
// ndim corners with c when options ask for it.
bool nabor_linked(const CoreMesh& m, int32_t c, int32_t n, int options) {
  if (!(n <= m.ncells && m.cell_live(n) && m.find_nabor_slot(n, c) != 0)) return false;
  if (!(options & 0x01)) return true;
  int shared = 0;
  if (m.nvert == 3) {
    const int32_t w1 = m.nodix(n, 1), w2 = m.nodix(n, 2), w3 = m.nodix(n, 3);
    for (int i = 1; i <= 3; ++i) {
      const int32_t v = m.nodix(c, i);
      shared += (v == w1) + (v == w2) + (v == w3);
    }
  } else {
    for (int i = 1; i <= m.nvert; ++i) {
      const int32_t v = m.nodix(c, i);
      for (int j = 1; j <= m.nvert; ++j) shared += v == m.nodix(n, j);
    }
  }
  return shared == m.ndim;
}

// Group 3: the k-th entry c of node n's cell list is a cell holding n, not
// listed again after it.
bool node_cell_sound(const CoreMesh& m, int32_t n, int32_t i, int32_t c) {
  return !(c < 1 || c > m.ncells || m.node_slot(c, n) == 0) && m.nodecells[n].find_from(c, i + 1) == 0;
}

// Group 9 without its reports: leg l is held by cells naming it once each,
// and its reference node is one of its ends.
bool leg_cells_sound(const CoreMesh& m, int32_t l) {
  const LVector& lc = m.legcells[l];
  if (lc.size() == 0) return false;
  for (int32_t i = 1; i <= lc.size(); ++i) {
    int times = 0;
    for (int k = 1; k <= 6; ++k) times += m.legix(lc[i], k) == l;
    if (times != 1) return false;
  }
  if (m.validlegrefs && m.lrefnode.size() >= l) {
    int32_t a = 0, b = 0;
    m.leg_nodes(a, b, l);
    if (m.lrefnode[l] != a && m.lrefnode[l] != b) return false;
  }
  return true;
}

// Cell c's leg links. Each fault goes on bad and into the log; a quiet
// test ends at the first. A quiet test may pass legs_passed (one entry per
// leg, zero at first): what depends on the leg alone is then tested once
// per leg, not once for each of its cells.
bool cell_legs_sound(CoreMesh& m, int32_t c, int options, const char* lab, LVector& kcells,
                     LVector& bad, FILE* log, bool quiet, std::vector<uint8_t>* legs_passed = nullptr) {
  bool sound = true;
  for (int k = 1; k <= 6; ++k) {
    const int32_t l = m.legix(c, k);
    if (l <= 0 || l > m.nlegs || !m.leg_live(l)) {
      if (quiet) return false;
      sound = false;
      bad.push_unique(c);
      std::fprintf(log, "CELL %d LEG %d(%d) IS EMPTY\n", c, k, l);
      continue;
    }
    const LVector& lc = m.legcells[l];
    if (lc.find(c) == 0) {
      if (quiet) return false;
      sound = false;
      bad.push_unique(c);
      continue;
    }
    if (legs_passed && (*legs_passed)[static_cast<size_t>(l)]) {
      if ((options & 0x20) && (m.legflags[l] & LEG_WARP) && !(m.cellflags[c] & CELL_WARP)) return false;
      continue;
    }
    int32_t a = 0, b = 0;
    m.leg_nodes(a, b, l);
    kcells.len = 0;
    const int32_t common = (a != 0 && b != 0) ? m.linked_common_cells(kcells, a, b) : 0;
    if (common != lc.size()) {
      if (quiet) return false;
      sound = false;
      bad.push_unique(c);
      std::fprintf(log, "CELL %d LEG %d CELL COUNTS DON'T MATCH (Common=%d, Legcells=%d)\n", c, l,
                   common, lc.size());
    }
    for (int32_t i = 1; i <= kcells.size(); ++i)
      if (lc.find(kcells[i]) == 0) {
        if (quiet) return false;
        sound = false;
        bad.push_unique(c);
        std::fprintf(log, "CELL %d LEG %d CELL LISTS DON'T MATCH\n", c, l);
        kcells.print_labelled(log, "KCELLS", 7, 20);
        lc.print_labelled(log, "LEGCELLS", 7, 20);
        break;
      }
    if ((options & 0x20) && (m.legflags[l] & LEG_WARP) && !(m.cellflags[c] & CELL_WARP)) {
      if (quiet) return false;
      sound = false;
      bad.push_unique(c);
      std::fprintf(log, "CELL %d LEG %d WARP FLAGS DISAGREE\n", c, l);
      m.print_leg(log, l, c);
      m.print_cell(log, c);
    }
    if (m.meshkind == MESHKIND_COMP) {
      const int32_t e = m.common_edge(a, b);
      const int32_t fc = e > 0 ? 0 : m.common_face(a, b);
      const bool edge_wrong = e > 0 && (m.legkind[l] != Edge || m.lbdid[l] != e);
      const bool face_wrong = !edge_wrong && e <= 0 && fc > 0 && (m.legkind[l] != Face || m.lbdid[l] != fc);
      if (edge_wrong || face_wrong) {
        if (quiet) return false;
        sound = false;
        std::fprintf(log, edge_wrong ? "CELL %d LEG %d EDGE TAGS DISAGREE (%s)\n"
                                     : "CELL %d LEG %d FACE TAGS DISAGREE (%s)\n",
                     c, l, lab);
        bad.push_unique(c);
        ThreadContext* ctx = current_thread_context(-1);
        if (ctx->tb) ctx->tb->print_chain(log, 10);
        m.print_cell(log, c);
        m.print_leg(log, l, c);
        m.print_node_list(log, {a, b});
      }
    }
    if (legs_passed) (*legs_passed)[static_cast<size_t>(l)] = 1;
  }
  return sound;
}

// Below this many cells a check on the workers costs more than it saves.
constexpr int32_t kQuietCheckCells = 20000;

struct QuietCheck {
  CoreMesh* mesh = nullptr;
  int group = 0;
  int options = 0;
  std::atomic<bool> fault{false};
};

// Group 7 without its reports, on a tetrahedral mesh: the cell's sides
// (when c is a live cell) and side s (when live) are linked both ways, and
// the warp flags agree.
bool cell_sides_sound3(const CoreMesh& m, int32_t c) {
  if (c > m.ncells || !m.cell_live(c)) return true;
  for (int k = 1; k <= 4; ++k) {
    const int32_t s = m.sidix(c, k);
    if (s > 0 && m.sidecells(s, 1) != c && m.sidecells(s, 2) != c) return false;
  }
  return true;
}

bool side_cells_sound3(const CoreMesh& m, int32_t s, int options) {
  if (s > m.nsides || !m.side_live(s)) return true;
  for (int j = 1; j <= 2; ++j) {
    const int32_t e = m.sidecells(s, j);
    if (e <= 0) continue;
    int times = 0;
    for (int k = 1; k <= m.nvert; ++k) times += m.sidix(e, k) == s;
    if (times != 1) return false;
    if (!(options & 0x20)) continue;
    if ((m.sideflags[s] & SIDE_WARP) && !(m.cellflags[e] & CELL_WARP)) return false;
    if (!((options & 0x04) && m.validlegs)) continue;
    for (int slot = 1; slot <= 4; ++slot) {
      if (m.sidix(e, slot) != s) continue;
      int32_t l[3];
      m.face_legs3(l[0], l[1], l[2], e, slot);
      for (int32_t leg : l)
        if (leg > 0 && (m.legflags[leg] & LEG_WARP) && !(m.sideflags[s] & SIDE_WARP)) return false;
    }
  }
  return true;
}

void quiet_check_worker(void* data, int first, int last, int, int slot) {
  KX_TRACE_THREAD("CoreMesh::check_mesh:quiet", slot);
  auto& job = *static_cast<QuietCheck*>(data);
  CoreMesh& m = *job.mesh;
  LVector list, unused;
  std::vector<uint8_t> legs_passed(job.group == 8 ? static_cast<size_t>(m.nlegs) + 1 : 0, 0);
  // The orientation group measures its cells with an element of its own.
  std::unique_ptr<Element> work(job.group == 4 ? new Element : nullptr);
  // Groups 3 and 9 go over the nodes and the legs, group 7 over both the
  // cells and the sides, the others over the cells.
  for (int32_t i = first; i <= last && !job.fault.load(std::memory_order_relaxed); ++i) {
    bool sound = true;
    if (job.group == 7) {
      sound = cell_sides_sound3(m, i) && side_cells_sound3(m, i, job.options);
    } else if (job.group == 4) {
      sound = !m.cell_live(i) || m.cell_area(i, work.get()) > 0.0;
    } else if (job.group == 3) {
      if (!m.node_live(i)) continue;
      const LVector& cells = m.nodecells[i];
      for (int32_t k = 1; k <= cells.size() && sound; ++k) sound = node_cell_sound(m, i, k, cells[k]);
    } else if (job.group == 9) {
      if (!m.leg_live(i)) continue;
      sound = leg_cells_sound(m, i);
    } else {
      const int32_t c = i;
      if (!m.cell_live(c)) continue;
      if (job.group == 1) {
        for (int k = 1; k <= m.nvert && sound; ++k) {
          const int32_t n = m.nabor(c, k);
          sound = n <= 0 || nabor_linked(m, c, n, job.options);
        }
      } else if (job.group == 2) {
        for (int k = 1; k <= m.ndim + 1 && sound; ++k) {
          const int32_t n = m.nodix(c, k);
          sound = n > 0 && n <= m.nnodes && m.node_live(n) && m.nodecells[n].find(c) != 0;
        }
      } else if (job.group == 5) {
        sound = faces_sound_once(m, c, list);
      } else {
        sound = cell_legs_sound(m, c, job.options, "", list, unused, nullptr, true, &legs_passed);
      }
    }
    if (!sound) job.fault.store(true, std::memory_order_relaxed);
  }
}

// Whether a large mesh passes group 1, 2, 3, 4 (straight tetrahedra), 5
// (3-D), 7 (3-D), 8 or 9 on the mesh's workers; false on a fault, when the
// plain loop runs and reports as it always has. Without the workers only groups 5 and 8 are tested here:
// their quiet passes take each shared face and each leg once where the
// plain loops take them for every cell.
bool quietly_sound(CoreMesh& m, int group, int options) {
  ServiceThreadVector* pool = m.mesh_workers();
  if (m.ncells < kQuietCheckCells) return false;
  if (!pool || pool->count() < 2) {
    if (group != 8 && group != 5) return false;
    QuietCheck job;
    job.mesh = &m;
    job.group = group;
    job.options = options;
    quiet_check_worker(&job, 1, m.ncells, 1, m.thread_slot);
    return !job.fault.load();
  }
  QuietCheck job;
  job.mesh = &m;
  job.group = group;
  job.options = options;
  const int32_t count = group == 3   ? m.nnodes
                        : group == 9 ? m.nlegs
                        : group == 7 ? std::max(m.ncells, m.nsides)
                                     : m.ncells;
  pool->parallel_service(quiet_check_worker, &job, count, "CoreMesh::check_mesh:quiet");
  return !job.fault.load();
}

}  // namespace

const char* CoreMesh::check_mesh(const char* label, int options) {
  KX_TRACE_THREAD("CoreMesh::check_mesh", thread_slot);
  trapping = 1;
  FILE* log = debug();
  const char* lab = label ? label : "";
  const bool nabors = (options & 0x10) && validnabors;
  // On triangles a quick pass gives the verdict of groups 1, 2, 3 and 5;
  // they run in full only when it finds a fault, to report it.
  const bool links_pass =
      ndim == 2 && nvert == 3 && triangle_links_pass(*this, nabors, options & 0x01);

  // 1. Neighbour reciprocity.
  if (nabors && !links_pass && !quietly_sound(*this, 1, options))
    for (int32_t c = 1; c <= ncells; ++c) {
      if (!cell_live(c)) continue;
      for (int k = 1; k <= nvert; ++k) {
        const int32_t n = nabor(c, k);
        if (n > 0 && !nabor_linked(*this, c, n, options)) return trapnabor(c, n, nullptr);
      }
    }

  // 2. Cells to nodes.
  const bool corners_linked = !links_pass && quietly_sound(*this, 2, options);
  for (int32_t c = 1; c <= ncells && !links_pass && !corners_linked; ++c) {
    if (!cell_live(c)) continue;
    for (int k = 1; k <= ndim + 1; ++k) {
      const int32_t n = nodix(c, k);
      if (n <= 0 || n > nnodes) return trapnodix(c, 0, false, nullptr);
      if (!node_live(n)) return trapnodix(c, n, true, nullptr);
      if (nodecells[n].find(c) == 0) return trapnodix(c, n, false, nullptr);
    }
  }

  // 3. Nodes to cells.
  const bool cells_linked = !links_pass && quietly_sound(*this, 3, options);
  for (int32_t n = 1; n <= nnodes && !links_pass && !cells_linked; ++n) {
    if (!node_live(n)) continue;
    const LVector& cells = nodecells[n];
    for (int32_t i = 1; i <= cells.size(); ++i) {
      const int32_t c = cells[i];
      if (node_cell_sound(*this, n, i, c)) continue;
      if (c < 1 || c > ncells || node_slot(c, n) == 0) return trapnodecell(n, c, nullptr);
      return trapdupnodecell(n, c, nullptr);
    }
  }

  // 4. Orientation.
  if (options & 0x08) {
    LVector bad;
    if (element && element->egbasis != gbasis) element->bind_mesh(this);
    // A straight plane triangle's area is the signed area of its corners
    // (the element's formula): taken here without loading each cell. Of a
    // curved mesh only the cells with bulges need the element's quadrature.
    const uint32_t shape = element && element->egbasis ? element->egbasis->id : 0;
    if ((shape == kTri3 || shape == kTri6) && element->NDIM == 2) {
      // With the straight cells found upright only the curved ones are
      // left to the loop.
      const bool upright = straight_cells_upright(*this, shape == kTri6);
      int32_t last = 0;
      for (int32_t c = 1; c <= ncells; ++c) {
        if (!cell_live(c)) continue;
        last = c;
        if (shape == kTri6 && (cellflags[c] & CELL_WARP)) {
          if (cell_area(c, element) <= 0.0) bad.push(c);
          continue;
        }
        if (upright) continue;
        const DPoint3 &p1 = pos[nodix(c, 1)], &p2 = pos[nodix(c, 2)], &p3 = pos[nodix(c, 3)];
        if (triangle_area2(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y) <= 0.0) bad.push(c);
      }
      // The element is left holding the last cell, as the loading loop would.
      if (last > 0) {
        load_element(element, last);
        element->cell_area(0);
      }
    } else if (shape == kTet4 && element->NDIM == 3 && ndim == 3 &&
               quietly_sound(*this, 4, options)) {
      // The element is left holding the last cell, as the loop below would.
      for (int32_t c = ncells; c >= 1; --c)
        if (cell_live(c)) {
          cell_area(c, element);
          break;
        }
    } else {
      for (int32_t c = 1; c <= ncells; ++c)
        if (cell_live(c) && cell_area(c, element) <= 0.0) bad.push(c);
    }
    if (bad.size() > 0) return traparea(bad, nullptr);
  }

  // 5. Neighbours across sides.
  if (nabors && !links_pass) {
    LVector common;
    const bool faces_sound = ndim == 3 && quietly_sound(*this, 5, options);
    for (int32_t c = 1; c <= ncells; ++c) {
      if (!cell_live(c)) continue;
      if (ndim == 2) {
        for (int k = 1; k <= 3; ++k) {
          const int32_t a = nodix(c, kTriSide[k][0]), b = nodix(c, kTriSide[k][1]);
          // The first and the last cell of a's list that b's list holds too.
          // The links checked above put a live cell with b among its corners
          // on b's list and keep a cell without b among its nodes off it,
          // which mostly spares the search of b's list.
          const LVector& la = nodecells[a];
          const LVector& lb = nodecells[b];
          int32_t first = 0, last = 0;
          for (int32_t i = 1; i <= la.size(); ++i) {
            const int32_t x = la[i];
            const bool corner = nodix(x, 1) == b || nodix(x, 2) == b || nodix(x, 3) == b;
            bool shared;
            if (corner)
              shared = cell_live(x) || lb.find(x) != 0;
            else
              shared = nvert > 3 && lb.find(x) != 0;
            if (!shared) continue;
            if (first == 0) first = x;
            last = x;
          }
          const int32_t n = first == c ? last : first;
          const int32_t e = nabor(c, k);
          const bool ok = n == c ? e <= 0 : (e == n && n > 0 && find_nabor_slot(n, c) != 0);
          if (!ok) return trapnabor(c, e, nullptr);
        }
      } else if (ndim == 3 && !faces_sound) {
        if (const int k = bad_face3(*this, c, common)) return trapnabor(c, nabor(c, k), nullptr);
      }
    }
  }

  // 6. Duplicate nodes.
  if (options & 0x80) {
    trapping = 1;
    compute_bounds();
    const double dx = bounds[3] - bounds[0], dy = bounds[4] - bounds[1], dz = bounds[5] - bounds[2];
    const double tol = 1e-6 * std::sqrt(dx * dx + dy * dy + dz * dz);
    for (int32_t j = 1; j <= nnodes; ++j) {
      if (!node_live(j)) continue;
      for (int32_t k = j + 1; k <= nnodes; ++k) {
        if (!node_live(k)) continue;
        const double ex = pos[j].x - pos[k].x, ey = pos[j].y - pos[k].y, ez = pos[j].z - pos[k].z;
        if (std::sqrt(ex * ex + ey * ey + ez * ez) < tol) return trapdupnode(j, k);
      }
    }
  }

  // 7. Side links.
  if ((options & 0x02) && validsides && sidix.I > 0 &&
      !(ndim == 3 && nvert == 4 && sidecells.J >= 2 && quietly_sound(*this, 7, options))) {
    LVector bad;
    // A side's nodes in a cell come from the last of the first three slots
    // holding it; the scan that counts the side's slots finds that slot too.
    // The tables' storage and sizes taken once: the reports' calls inside
    // the loops would otherwise have them read again at every step.
    const int32_t* const nodix_data = nodix.data;
    const int32_t* const sidix_data = sidix.data;
    const int32_t* const sidecells_data = sidecells.data;
    const int64_t nodix_row = nodix.J, sidix_row = sidix.J, sidecells_row = sidecells.J;
    const uint16_t* const cell_flags = cellflags.data;
    const int32_t cell_count = ncells, side_count = nsides, corners = nvert, sides = ndim + 1;
    auto sides_of = [sidix_data, sidix_row](int32_t c) { return sidix_data + (c - 1) * sidix_row; };
    auto cells_of = [sidecells_data, sidecells_row](int32_t s) {
      return sidecells_data + (s - 1) * sidecells_row;
    };
    auto side_nodes = [nodix_data, nodix_row](int32_t& a, int32_t& b, int32_t cell, int last)
                          __attribute__((always_inline)) {
      if (last <= 0) return;
      const int32_t* nc = nodix_data + (cell - 1) * nodix_row;
      a = nc[kTriSide[last][0] - 1];
      b = nc[kTriSide[last][1] - 1];
    };
    for (int32_t c = 1; c <= cell_count; ++c) {
      if (!(cell_flags[c] & CELL_LIVE)) continue;
      const int32_t* sc = sides_of(c);
      for (int k = 0; k < sides; ++k) {
        const int32_t s = sc[k];
        if (s > 0 && cells_of(s)[0] != c && cells_of(s)[1] != c) bad.push_unique(c);
      }
    }
    for (int32_t s = 1; s <= side_count; ++s) {
      if (!side_live(s)) continue;
      int last[3] = {0, 0, 0};
      const int32_t* const held_by = cells_of(s);
      for (int m = 1; m <= 2; ++m) {
        const int32_t e = held_by[m - 1];
        if (e <= 0) continue;
        int times = 0;
        const int32_t* se = sides_of(e);
        if (corners == 3) {
          const bool h0 = se[0] == s, h1 = se[1] == s, h2 = se[2] == s;
          times = h0 + h1 + h2;
          last[m] = h2 ? 3 : h1 ? 2 : h0 ? 1 : 0;
        } else {
          for (int k = 0; k < corners; ++k)
            if (se[k] == s) {
              ++times;
              if (k < 3) last[m] = k + 1;
            }
        }
        if (times != 1) bad.push_unique(e);
        if (options & 0x20) {
          if ((sideflags[s] & SIDE_WARP) && !(cellflags[e] & CELL_WARP)) {
            bad.push_unique(e);
            std::fprintf(log, "SIDE %d CELL %d WARP FLAGS DISAGREE\n", s, e);
          }
          if ((options & 0x04) && validlegs && ndim == 3) {
            for (int slot = 1; slot <= 4; ++slot) {
              if (sidix(e, slot) != s) continue;
              int32_t l[3];
              face_legs3(l[0], l[1], l[2], e, slot);
              for (int32_t leg : l)
                if (leg > 0 && (legflags[leg] & LEG_WARP) && !(sideflags[s] & SIDE_WARP)) {
                  bad.push_unique(e);
                  std::fprintf(log, "LEG %d SIDE %d CELL %d WARP FLAGS DISAGREE\n", leg, s, e);
                }
            }
          }
        }
      }
      if (validsiderefs && srefnode.size() >= s && ndim == 2) {
        const int32_t r = srefnode[s];
        const int32_t c1 = held_by[0], c2 = held_by[1];
        int32_t a = 0, b = 0;
        bool first_ok = false;
        if (c1 > 0) side_nodes(a, b, c1, last[1]);
        first_ok = r == a || r == b;
        if (!first_ok) {
          ThreadContext* ctx = current_thread_context(-1);
          std::fprintf(log, "BAD SIDE REFNODES SIDE %d REF %d CELLS %d NODES(%d,%d)\n", s, r, c1, a,
                       b);
          if (ctx->tb) ctx->tb->print_chain(log, 10);
          bad.push_unique(c1);
        }
        if (c2 > 0) {
          int32_t p = 0, q = 0;
          side_nodes(p, q, c2, last[2]);
          if (!(first_ok && p == b && q == a && (r == p || r == q))) {
            ThreadContext* ctx = current_thread_context(-1);
            std::fprintf(log, "BAD SIDE REFNODES SIDE %d REF %d CELLS(%d,%d) NODES(%d,%d)(%d,%d)\n",
                         s, r, c1, c2, a, b, p, q);
            if (ctx->tb) ctx->tb->print_chain(log, 10);
            bad.push_unique(c1);
          }
        }
      }
    }
    if (bad.size() > 0) return trapbadside(bad, nullptr);
  }

  // 8. Leg links, by cell.
  if ((options & 0x04) && validlegs) {
    LVector bad, kcells;
    kcells.name = "KCELLS";
    if (!quietly_sound(*this, 8, options))
      for (int32_t c = 1; c <= ncells; ++c)
        if (cell_live(c)) cell_legs_sound(*this, c, options, lab, kcells, bad, log, false);
    if (bad.size() > 0) return trapbadleg(bad, "BAD CELL/LEG LINKS", nullptr);

    // 9. Leg links, by leg.
    const bool legs_linked = quietly_sound(*this, 9, options);
    for (int32_t l = 1; l <= nlegs && !legs_linked; ++l) {
      if (!leg_live(l)) continue;
      const LVector& lc = legcells[l];
      if (lc.size() == 0) {
        bad.push_unique(l);
        continue;
      }
      for (int32_t i = 1; i <= lc.size(); ++i) {
        const int32_t c = lc[i];
        int times = 0;
        for (int k = 1; k <= 6; ++k) times += legix(c, k) == l;
        if (times == 0) bad.push_unique(l);
        if (times > 1) {
          bad.push_unique(l);
          std::fprintf(log, "CELL %d LEG %d DUPLICATED\n", c, l);
          print_cell(log, c);
        }
      }
      if (validlegrefs && lrefnode.size() >= l) {
        int32_t a = 0, b = 0;
        leg_nodes(a, b, l);
        const int32_t r = lrefnode[l];
        if (r != a && r != b) {
          std::fprintf(log, "BAD LEG REFNODES LEG %d REF %d CELL %d NODES(%d,%d)\n", l, r, lc[1], a,
                       b);
          ThreadContext* ctx = current_thread_context(-1);
          if (ctx->tb) ctx->tb->print_chain(log, 10);
          bad.push_unique(l);
        }
      }
    }
    if (bad.size() > 0) return trapbadleg(bad, "LEGS WITH BAD DATA", nullptr);
  }
  return nullptr;
}
