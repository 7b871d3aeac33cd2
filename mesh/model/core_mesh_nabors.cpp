// CoreMesh neighbour resolution: the nabor tables of 1-D, 2-D and 3-D
// meshes, ordering the cells around a 2-D node, region contiguity, node
// chains and node collapse.
#include <algorithm>
#include <vector>

#include "base/rt_exception.h"
#include "base/service_thread_vector.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "mesh/model/core_mesh.h"

void CoreMesh::resolve_nabors1() {
  KX_TRACE_THREAD("CoreMesh::resolve_nabors1", thread_slot);
  nabor.fill(0);
  for (int32_t n = 1; n <= nnodes; ++n) {
    if (!node_live(n) || nodecells[n].size() <= 1) continue;
    const int32_t b = nodecells[n][1], e = nodecells[n][2];
    if (nodix(b, 1) == n && nodix(e, 2) == n) {
      nabor(b, 2) = e;
      nabor(e, 1) = b;
    } else if (nodix(b, 2) == n && nodix(e, 1) == n) {
      nabor(b, 1) = e;
      nabor(e, 2) = b;
    } else {
      FILE* f = debug();
      std::fprintf(f, "Bad 1D Nabors (%d,%d)\n", b, e);
      print_mesh(f, "BAD 1D NABORS", 0);
      Exec_Error("Bad 1D Nabors");
    }
  }
  validnabors = 1;
}

namespace {

// Every pair of the node's cells, each side of the one against each side of
// the other: the writes in this order are what a node's pass means when its
// list is not a plain fan (cells without the node, repeated corners, a side
// held more than twice).
void naborize2_pairs(CoreMesh& m, int32_t node) {
  const LVector& cells = m.nodecells[node];
  // The sides' nodes once per cell: the neighbour links written below
  // cannot change them.
  auto sides = [&](int32_t c, int32_t(&s)[4][2]) {
    for (int k = 1; k <= 3; ++k) {
      s[k][0] = m.nodix(c, kTriRotation[k][2]);
      s[k][1] = m.nodix(c, kTriRotation[k][3]);
    }
  };
  for (int32_t i = 1; i <= cells.size(); ++i) {
    const int32_t A = cells[i];
    int32_t sa[4][2];
    sides(A, sa);
    for (int32_t j = i + 1; j <= cells.size(); ++j) {
      const int32_t B = cells[j];
      int32_t sb[4][2];
      sides(B, sb);
      for (int k = 1; k <= 3; ++k) {
        const int32_t a1 = sa[k][0], a2 = sa[k][1];
        for (int l = 1; l <= 3; ++l) {
          const int32_t b1 = sb[l][0], b2 = sb[l][1];
          if (a1 == b2 && a2 == b1) {
            m.nabor(A, k) = B;
            m.nabor(B, l) = A;
          }
        }
      }
    }
  }
}

}  // namespace

// Called once per node by resolve_nabors2, so the trace guard is left off.
void CoreMesh::naborize2(int32_t node) {
  if (!node_live(node)) return;
  const LVector& cells = nodecells[node];
  const int32_t count = cells.size();
  // A cell that holds the node once among three distinct corners (n, x, y)
  // has the side (n, x) out of it in slot out, (y, n) into it in slot in and
  // (x, y) across it in the node's own slot. Against a like cell B, A's
  // side out reverses B's side in exactly when x_A == y_B, A's side in
  // reverses B's out when y_A == x_B, the sides across match only when both
  // do, and no other pair of sides can match. So two comparisons per pair
  // find every link the full side-by-side test would. Each slot must then
  // take a single value, so that the order of the writes cannot matter;
  // otherwise the node takes the full test.
  constexpr int kFan = 24;
  if (count > kFan) return naborize2_pairs(*this, node);
  int32_t cell[kFan], x[kFan], y[kFan];
  int8_t own[kFan], outs[kFan], ins[kFan];
  int8_t out_to[kFan], in_to[kFan];  // the partner's place, -1 none
  for (int32_t i = 0; i < count; ++i) {
    const int32_t c = cells[i + 1];
    const int32_t* v = nodix.row(c);
    int j;
    if (v[0] == node)
      j = 0;
    else if (v[1] == node)
      j = 1;
    else if (v[2] == node)
      j = 2;
    else
      return naborize2_pairs(*this, node);
    if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) return naborize2_pairs(*this, node);
    const int j1 = j == 2 ? 0 : j + 1, j2 = j1 == 2 ? 0 : j1 + 1;
    cell[i] = c;
    x[i] = v[j1];
    y[i] = v[j2];
    own[i] = static_cast<int8_t>(j + 1);
    ins[i] = static_cast<int8_t>(j1 + 1);   // the side opposite x: (y, n)
    outs[i] = static_cast<int8_t>(j2 + 1);  // the side opposite y: (n, x)
    out_to[i] = in_to[i] = -1;
  }
  for (int32_t i = 0; i < count; ++i)
    for (int32_t j = i + 1; j < count; ++j) {
      if (x[i] == y[j]) {
        if (out_to[i] >= 0 || in_to[j] >= 0) return naborize2_pairs(*this, node);
        out_to[i] = static_cast<int8_t>(j);
        in_to[j] = static_cast<int8_t>(i);
      }
      if (y[i] == x[j]) {
        if (in_to[i] >= 0 || out_to[j] >= 0) return naborize2_pairs(*this, node);
        in_to[i] = static_cast<int8_t>(j);
        out_to[j] = static_cast<int8_t>(i);
      }
    }
  for (int32_t i = 0; i < count; ++i) {
    int32_t* r = nabor.row(cell[i]);
    if (out_to[i] >= 0) r[outs[i] - 1] = cell[out_to[i]];
    if (in_to[i] >= 0) r[ins[i] - 1] = cell[in_to[i]];
    if (out_to[i] >= 0 && out_to[i] == in_to[i]) r[own[i] - 1] = cell[out_to[i]];
  }
}

int32_t CoreMesh::resolve_nabors2() {
  KX_TRACE_THREAD("CoreMesh::resolve_nabors2", thread_slot);
  bool any = false;
  for (int32_t c = 1; c <= ncells; ++c) {
    if (!cell_live(c)) continue;
    const int32_t a = nodix(c, 1), b = nodix(c, 2), d = nodix(c, 3);
    if (a == b || b == d || a == d) {
      cellflags[c] &= static_cast<uint16_t>(~CELL_LIVE);
      any = true;
    }
  }
  if (any) cell_compress(0, 0);
  nabor.fill(0);
  for (int32_t n = 1; n <= nnodes; ++n)
    if (node_live(n) && nodecells[n].size() > 0) naborize2(n);
  int32_t zeros = 0;
  for (int32_t c = 1; c <= ncells; ++c)
    for (int k = 1; k <= nvert; ++k)
      if (nabor(c, k) == 0) ++zeros;
  validnabors = 1;
  return zeros;
}

namespace {

// Resolves face i of tet a and writes both links; the slot of the face in
// the cell across (its number in across), 0 when there is none.
int resolve_face3(CoreMesh& m, int32_t a, int i, LVector& work, int32_t& across) {
  const int32_t P = m.nodix(a, kTetFace[i][0]), Q = m.nodix(a, kTetFace[i][1]),
                R = m.nodix(a, kTetFace[i][2]);
  const int32_t n = m.common_cells3(work, P, Q, R);
  if (n == 2) {
    int32_t d;
    if (work[1] == a)
      d = work[2];
    else if (work[2] == a)
      d = work[1];
    else
      Exec_Error("Neighbor Failure");
    const int k = m.find_face_slot3(d, P, R, Q);
    if (k == 0) Exec_Error("Neighbor Failure");
    m.nabor(a, i) = d;
    m.nabor(d, k) = a;
    across = d;
    return k;
  }
  if (n == 1) {
    if (work[1] != a) Exec_Error("Neighbor Failure");
    m.nabor(a, i) = 0;
  } else if (n > 2) {
    ThreadContext* c = current_thread_context(-1);
    std::snprintf(c->message_buffer, ThreadContext::kMessageCapacity,
                  "Too Many Neighbors for (%d,%d,%d)", P, Q, R);
    std::fprintf(m.debug(), "%s\n", c->message_buffer);
    m.pause_quit(c->message_buffer, 0);
  }
  return 0;
}

}  // namespace

void CoreMesh::resolve_cell_nabors3(int32_t a, LVector& work) {
  int32_t d = 0;
  for (int i = 1; i <= 4; ++i) resolve_face3(*this, a, i, work, d);
}

void CoreMesh::resolve_nodecell_nabors3(int32_t node, LVector& work) {
  const LVector& cells = nodecells[node];
  // A face between two of the node's cells is looked up from the first of
  // them only: from the second it finds the same pair and writes the same
  // links. Bit i - 1 of linked[j - 1]: face i of cells[j] is linked.
  constexpr int32_t kMarked = 128;
  uint8_t linked[kMarked] = {};
  const int32_t marked = std::min(cells.size(), kMarked);
  for (int32_t j = 1; j <= cells.size(); ++j) {
    const int32_t a = cells[j];
    const unsigned skip = j <= marked ? linked[j - 1] : 0u;
    for (int i = 1; i <= 4; ++i) {
      if (skip & (1u << (i - 1))) continue;
      int32_t d = 0;
      const int k = resolve_face3(*this, a, i, work, d);
      if (k == 0) continue;
      for (int32_t x = j + 1; x <= marked; ++x)
        if (cells[x] == d) {
          linked[x - 1] |= static_cast<uint8_t>(1u << (k - 1));
          break;
        }
    }
  }
}

void CoreMesh::resolve_node_nabors3(int32_t node) {
  LVector work(2, 2);
  work.len = 0;
  resolve_nodecell_nabors3(node, work);
}

namespace {

// What resolve_cell_nabors3 finds across one face, before it writes.
struct FaceFound {
  // kLinked: the pair was found from the cell across.
  enum : int8_t { kNothing, kPair, kOpen, kFailure, kTooMany, kLinked };
  int32_t d = 0;     // the cell across (kPair)
  int8_t what = kNothing;
  int8_t slot = 0;   // the face's slot in d
};

// The faces of a large mesh are looked up on the workers; the links are
// then written, and any failure raised, in cell order as the plain loop
// does. The lookups read only the node lists and the corners, which the
// writes leave alone.
constexpr int32_t kParallelFaceCells = 20000;

struct FaceJob {
  CoreMesh* mesh = nullptr;
  int32_t region = 0;
  std::vector<FaceFound> found;  // 4 per cell, from cell 1
};

void find_faces_worker(void* data, int first, int last, int, int slot) {
  KX_TRACE_THREAD("CoreMesh::resolve_nabors3:find", slot);
  auto& job = *static_cast<FaceJob*>(data);
  const CoreMesh& m = *job.mesh;
  LVector work(2, 2);
  work.len = 0;
  for (int32_t a = first; a <= last; ++a) {
    if (!(m.cell_live(a) && (job.region == 0 || m.cellreg[a] == job.region))) continue;
    for (int i = 1; i <= 4; ++i) {
      FaceFound& f = job.found[4 * static_cast<size_t>(a - 1) + static_cast<size_t>(i - 1)];
      if (f.what == FaceFound::kLinked) continue;
      const int32_t P = m.nodix(a, kTetFace[i][0]), Q = m.nodix(a, kTetFace[i][1]),
                    R = m.nodix(a, kTetFace[i][2]);
      const int32_t n = m.common_cells3(work, P, Q, R);
      if (n == 2) {
        const int32_t d = work[1] == a ? work[2] : work[2] == a ? work[1] : 0;
        const int k = d != 0 ? m.find_face_slot3(d, P, R, Q) : 0;
        f.what = k == 0 ? FaceFound::kFailure : FaceFound::kPair;
        f.d = d;
        f.slot = static_cast<int8_t>(k);
        // The face seen from d, when d is this worker's too: its pair is
        // written from here.
        if (k != 0 && d > a && d <= last)
          job.found[4 * static_cast<size_t>(d - 1) + static_cast<size_t>(k - 1)].what =
              FaceFound::kLinked;
      } else if (n == 1) {
        f.what = work[1] == a ? FaceFound::kOpen : FaceFound::kFailure;
      } else if (n > 2) {
        f.what = FaceFound::kTooMany;
      }
    }
  }
}

}  // namespace

void CoreMesh::resolve_nabors3(int32_t region) {
  KX_TRACE_THREAD("CoreMesh::resolve_nabors3", thread_slot);
  ServiceThreadVector* pool = mesh_workers();
  if (pool && pool->count() > 1 && ncells >= kParallelFaceCells) {
    FaceJob job;
    job.mesh = this;
    job.region = region;
    job.found.resize(4 * static_cast<size_t>(ncells));
    pool->parallel_service(find_faces_worker, &job, ncells, "CoreMesh::resolve_nabors3:find");
    for (int32_t a = 1; a <= ncells; ++a) {
      if (!(cell_live(a) && (region == 0 || cellreg[a] == region))) continue;
      for (int i = 1; i <= 4; ++i) {
        const FaceFound& f = job.found[4 * static_cast<size_t>(a - 1) + static_cast<size_t>(i - 1)];
        switch (f.what) {
          case FaceFound::kPair:
            nabor(a, i) = f.d;
            nabor(f.d, f.slot) = a;
            break;
          case FaceFound::kOpen:
            nabor(a, i) = 0;
            break;
          case FaceFound::kFailure:
            Exec_Error("Neighbor Failure");
            break;
          case FaceFound::kTooMany: {
            ThreadContext* c = current_thread_context(-1);
            std::snprintf(c->message_buffer, ThreadContext::kMessageCapacity,
                          "Too Many Neighbors for (%d,%d,%d)", nodix(a, kTetFace[i][0]),
                          nodix(a, kTetFace[i][1]), nodix(a, kTetFace[i][2]));
            std::fprintf(debug(), "%s\n", c->message_buffer);
            pause_quit(c->message_buffer, 0);
            break;
          }
          default:
            break;
        }
      }
    }
  } else {
    LVector work(2, 2);
    work.len = 0;
    // Each inner face once: a pair found from its lower cell marks the
    // face in the upper one (bit k - 1), whose own lookup would find the
    // same pair and write the same links.
    std::vector<uint8_t> linked(static_cast<size_t>(ncells) + 1, 0);
    for (int32_t c = 1; c <= ncells; ++c) {
      if (!(cell_live(c) && (region == 0 || cellreg[c] == region))) continue;
      for (int i = 1; i <= 4; ++i) {
        if (linked[c] & (1u << (i - 1))) continue;
        int32_t d = 0;
        const int k = resolve_face3(*this, c, i, work, d);
        if (k > 0 && d > c) linked[d] |= static_cast<uint8_t>(1u << (k - 1));
      }
    }
  }
  if (region == 0) validnabors = 1;
}

int32_t CoreMesh::order_nodecells(int32_t node) {
  LVector& list = nodecells[node];
  const int32_t count = list.size();
  if (count <= 1) return 0;
  orderlcells.resize(count, count);
  auto next_of = [this, node](int32_t b) {
    int j = 0;
    for (int k = 1; k <= nvert; ++k)
      if (nodix(b, k) == node) j = k;
    return j == 0 ? 0 : nabor(b, kTriNext[j]);
  };
  for (int32_t t = 1; t <= count; ++t) {
    int32_t s = list[t];
    orderlcells[1] = s;
    bool ok = true;
    for (int32_t i = 2; i <= count && ok; ++i) {
      int32_t nxt = next_of(orderlcells[i - 1]);
      if (nxt <= 0) {
        ok = false;
        break;
      }
      if (nxt == s) {
        // The ring closed before the list was covered: start again there.
        nxt = list[i];
        s = nxt;
      }
      orderlcells[i] = nxt;
    }
    if (!ok) continue;
    const int32_t beyond = next_of(orderlcells[count]);
    list.assign(orderlcells);
    return beyond;
  }
  return -1;
}

void CoreMesh::rotate_nodecells(int32_t node, const LVector& values) {
  LVector& list = nodecells[node];
  const int32_t n = list.size();
  if (n == 0) return;
  if (values[list[1]] != values[list[n]]) return;
  bool varied = false;
  for (int32_t i = 2; i <= n && !varied; ++i) varied = values[list[i]] != values[list[1]];
  if (!varied) return;
  do {
    const int32_t first = list[1];
    for (int32_t i = 1; i < n; ++i) list[i] = list[i + 1];
    list[n] = first;
  } while (values[list[1]] == values[list[n]]);
}

int CoreMesh::regions_contiguous_at(int32_t node, const LVector& values) {
  if (order_nodecells(node) == -1) return 1;
  rotate_nodecells(node, values);
  const LVector& list = nodecells[node];
  LVector seen(0, 10);
  seen.name = "seen";
  if (list.size() == 0) return 0;
  seen.push(values[list[1]]);
  for (int32_t i = 2; i <= list.size(); ++i) {
    const int32_t v = values[list[i]];
    if (v == values[list[i - 1]]) continue;
    if (seen.find(v) != 0) return 1;
    seen.push(v);
  }
  return 0;
}

bool CoreMesh::chain_nodes(LVector& list, int32_t second) {
  const int32_t length = list.size();
  if (length == 0) return false;
  LVector pool;
  pool.assign(list);
  const int32_t f = list[1];
  list.len = 0;
  list.push(f);
  pool.remove_value(f);
  LVector around, candidates;
  node_nabors(around, f);
  candidates.intersect(around, pool);
  if (candidates.size() == 0 ||
      (candidates[1] != second && (candidates.size() < 2 || candidates[2] != second)))
    return false;
  list.push(second);
  pool.remove_value(second);
  for (int32_t p = 3; p <= length; ++p) {
    node_nabors(around, list[list.size()]);
    candidates.intersect(around, pool);
    if (candidates.size() == 0) return false;
    list.push(candidates[1]);
    pool.remove_value(candidates[1]);
  }
  return true;
}

int32_t CoreMesh::collapse_node(int32_t keep, int32_t drop, LVector& cells, LVector& shared) {
  if (cells.size() == 0) {
    cells.append_unique_nonzero(nodecells[keep]);
    cells.append_unique_nonzero(nodecells[drop]);
  }
  shared.len = 0;
  if (keep != 0 && drop != 0) {
    find_common_cells(shared, keep, drop);
    for (int32_t i = 1; i <= shared.size(); ++i) cells.remove_value(shared[i]);
  }
  for (int32_t i = 1; i <= cells.size(); ++i) {
    const int32_t c = cells[i];
    for (int k = 1; k <= nvert; ++k) {
      const int32_t v = nodix(c, k);
      if (v == drop) {
        nodix(c, k) = keep;
      } else if (v > 0) {
        for (int32_t s = 1; s <= shared.size(); ++s) nodecells[v].remove_value(shared[s]);
      }
    }
  }
  nodecells[keep].assign(cells);
  if (ndim == 2)
    naborize2(keep);
  else if (ndim == 3)
    resolve_node_nabors3(keep);
  for (int32_t s = 1; s <= shared.size(); ++s) delete_cell(shared[s]);
  delete_node(drop);
  return keep;
}
