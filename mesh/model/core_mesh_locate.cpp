// CoreMesh point location: the walk through neighbour links towards a point
// and the ring search that resolves a walk that cycles.
#include <vector>

#include "equations/element.h"
#include "mesh/model/core_mesh.h"
#include "solvers/bary_coords.h"
#include "solvers/locator.h"

namespace {
constexpr int kVisitedLimit = 100;
constexpr int kRingCount = 4;

// Cells of the ring of walk cells seen last, oldest first; fixed storage so
// a walk step allocates nothing.
struct VisitedCells {
  int32_t cells[kVisitedLimit];
  int first = 0, count = 0;
  void add(int32_t c) {
    if (count == kVisitedLimit) {
      first = (first + 1) % kVisitedLimit;
      --count;
    }
    cells[(first + count) % kVisitedLimit] = c;
    ++count;
  }
  bool holds(int32_t c) const {
    for (int i = 0; i < count; ++i)
      if (cells[(first + i) % kVisitedLimit] == c) return true;
    return false;
  }
};
}  // namespace

double CoreMesh::place_point(int32_t cell, const DPoint3& p, Locator* loc) {
  if (loc->element != nullptr) {
    load_element(loc->element, cell);
    loc->localize(p);
    return min_coord(loc->L, ndim);
  }
  loc->x = p.x;
  loc->y = p.y;
  loc->z = p.z;
  return cell_coords(cell, loc);
}

static int32_t first_live_cell(const CoreMesh& m) {
  for (int32_t c = 1; c <= m.ncells; ++c)
    if (m.cell_live(c)) return c;
  return 0;
}

int32_t CoreMesh::locate_point(const DPoint3& p, int32_t start, Locator* loc, double tolerance) {
  int32_t w = (start >= 1 && start <= ncells && cell_live(start)) ? start : first_live_cell(*this);
  if (w == 0) return 0;
  VisitedCells visited;
  const int nodes = ndim + 1;
  for (;;) {
    visited.add(w);
    const double lmin = place_point(w, p, loc);
    // Node slots by increasing coordinate (equal ones in slot order).
    int order[4] = {1, 2, 3, 4};
    for (int i = 1; i < nodes; ++i)
      for (int j = i; j > 0 && loc->L[order[j] - 1] < loc->L[order[j - 1] - 1]; --j)
        std::swap(order[j], order[j - 1]);
    int32_t target = 0;
    for (int i = 0; i < ndim && target == 0; ++i) {
      const int k = order[i];
      if (!(loc->L[k - 1] < 0.0)) break;
      const int32_t n = nabor(w, k);
      if (n > 0) {
        target = n;
      } else if (n < 0) {
        // A negative link across a periodic side leads to the image elsewhere
        // in space: the walk does not follow it.
        if (ndim == 1 || (validsides && !(sideflags[sidix(w, k)] & SIDE_PERIODIC))) target = -n;
      }
    }
    // A point on a side (coordinate exactly 0) belongs to the cell the walk
    // is in, even with no tolerance.
    if (target == 0) return lmin >= -tolerance ? w : -w;
    if (visited.holds(target)) return locate_point_nearby(p, w, loc, tolerance);
    w = target;
  }
}

int32_t CoreMesh::locate_point_nearby(const DPoint3& p, int32_t start, Locator* loc,
                                      double tolerance) {
  if (start < 1 || start > ncells) return -start;
  if (place_point(start, p, loc) >= -tolerance) return start;
  std::vector<int32_t> ring, next;
  auto collect = [&](int32_t cell, std::vector<int32_t>& into) {
    for (int k = 1; k <= nvert && k <= ndim + 1; ++k) {
      int32_t n = nabor(cell, k);
      if (n < 0) n = side_barrier(cell, k) != 0.0 ? 0 : -n;
      if (n <= 0 || n > ncells) continue;
      bool seen = false;
      for (int32_t c : into) seen = seen || c == n;
      if (!seen) into.push_back(n);
    }
  };
  collect(start, ring);
  for (int r = 0; r < kRingCount; ++r) {
    for (int32_t c : ring)
      if (place_point(c, p, loc) >= -tolerance) return c;
    next.clear();
    for (int32_t c : ring) collect(c, next);
    ring.swap(next);
  }
  return -start;
}
