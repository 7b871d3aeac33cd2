#include "solvers/band_numbering.h"

#include <algorithm>

#include "base/service_thread_vector.h"
#include "solvers/sparse_matrix.h"

namespace {

constexpr int32_t kDegreeBlock = 4096;

struct Walk {
  static constexpr int32_t kNumbered = -2;
  int32_t n;
  const int64_t* start;
  const int32_t* col;
  std::vector<int32_t> degree;
  // Per node: its level in the walk in progress, -1 outside it, or
  // kNumbered (one array: a walk's reads of it miss the cache already).
  std::vector<int32_t> state;
  std::vector<int32_t> queue;

  Walk(int32_t rows, const int64_t* starts, const int32_t* cols, ServiceThreadVector* pool)
      : n(rows),
        start(starts),
        col(cols),
        degree(static_cast<size_t>(n) + 1, 0),
        state(static_cast<size_t>(n) + 1, -1) {
    queue.reserve(static_cast<size_t>(n));
    const int blocks = static_cast<int>((int64_t(n) + kDegreeBlock - 1) / kDegreeBlock);
    if (pool != nullptr && pool->count() >= 2 && n >= kSparseThreadMinRows)
      pool->parallel_service_any_cut(degree_worker, this, blocks, "band_order",
                                     start[n + 1] - start[1]);
    else
      degree_worker(this, 1, blocks, 0, 0);
  }

  // Each row's own degree: the same on any cut.
  static void degree_worker(void* data, int first, int last, int, int) {
    Walk& w = *static_cast<Walk*>(data);
    for (int block = first; block <= last; ++block) {
      const int32_t lo = (block - 1) * kDegreeBlock + 1;
      const int32_t hi =
          static_cast<int32_t>(std::min<int64_t>(int64_t(block) * kDegreeBlock, w.n));
      for (int32_t i = lo; i <= hi; ++i) {
        int32_t d = 0;
        for (int64_t p = w.start[i] + 1; p <= w.start[i + 1]; ++p) d += w.neighbour(i, w.col[p]);
        w.degree[i] = d;
      }
    }
  }

  bool neighbour(int32_t i, int32_t c) const { return c >= 1 && c <= n && c != i; }

  // Levels from root over the nodes not yet numbered: the depth of the
  // last level and its node of least degree.
  std::pair<int32_t, int32_t> levels(int32_t root) {
    queue.clear();
    queue.push_back(root);
    state[root] = 0;
    for (size_t h = 0; h < queue.size(); ++h) {
      const int32_t u = queue[h];
      const int32_t next = state[u] + 1;
      for (int64_t p = start[u] + 1; p <= start[u + 1]; ++p) {
        const int32_t v = col[p];
        if (!neighbour(u, v) || state[v] != -1) continue;
        state[v] = next;
        queue.push_back(v);
      }
    }
    const int32_t depth = state[queue.back()];
    int32_t far = queue.back();
    for (size_t k = queue.size(); k-- > 0 && state[queue[k]] == depth;)
      if (degree[queue[k]] < degree[far] || (degree[queue[k]] == degree[far] && queue[k] < far))
        far = queue[k];
    for (int32_t v : queue) state[v] = -1;
    return {depth, far};
  }

  // A start of nearly greatest eccentricity in the part holding seed: the
  // far end of a walk from seed. (A walk back from there seldom reaches
  // further on meshes, and each costs a pass over the whole part.)
  int32_t peripheral(int32_t seed) { return levels(seed).second; }
};

}  // namespace

void band_order(int32_t n, const int64_t* start, const int32_t* col, std::vector<int32_t>& order,
                ServiceThreadVector* pool) {
  order.assign(1, 0);
  if (n < 1) return;
  order.reserve(static_cast<size_t>(n) + 1);
  Walk walk(n, start, col, pool);
  std::vector<int32_t> next;
  for (int32_t seed = 1; seed <= n; ++seed) {
    // With one-way couplings the walk from the far end may not come back
    // to seed: then seed starts another.
    while (walk.state[seed] != Walk::kNumbered) {
      const int32_t root = walk.peripheral(seed);
      walk.state[root] = Walk::kNumbered;
      order.push_back(root);
      for (size_t h = order.size() - 1; h < order.size(); ++h) {
        const int32_t u = order[h];
        next.clear();
        for (int64_t p = start[u] + 1; p <= start[u + 1]; ++p) {
          const int32_t v = col[p];
          if (!walk.neighbour(u, v) || walk.state[v] == Walk::kNumbered) continue;
          walk.state[v] = Walk::kNumbered;
          next.push_back(v);
        }
        std::sort(next.begin(), next.end(), [&](int32_t a, int32_t b) {
          return walk.degree[a] != walk.degree[b] ? walk.degree[a] < walk.degree[b] : a < b;
        });
        order.insert(order.end(), next.begin(), next.end());
      }
    }
  }
  std::reverse(order.begin() + 1, order.end());
}

void band_order(const SparseMatrix& A, std::vector<int32_t>& order) {
  const int32_t n = A.N;
  std::vector<int64_t> start(static_cast<size_t>(std::max(n, 0)) + 2, 0);
  for (int32_t i = 1; i <= n; ++i) start[i + 1] = start[i] + A.row[i].len;
  std::vector<int32_t> col(static_cast<size_t>(start[static_cast<size_t>(n) + 1]) + 1, 0);
  for (int32_t i = 1; i <= n; ++i) {
    const LDVector& r = A.row[i];
    for (int32_t p = 1; p <= r.len; ++p) col[start[i] + p] = r.index[p];
  }
  band_order(n, start.data(), col.data(), order);
}
