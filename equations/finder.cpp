// Finder: building the box tree over a mesh's live cells and finding the
// cell that holds a point (descent to a start cell, then the mesh's walk).
#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

#include "equations/finder.h"
#include "base/service_thread_vector.h"
#include "base/thread_context.h"
#include "mesh/model/core_mesh.h"
#include "solvers/bary_coords.h"
#include "solvers/locator.h"

namespace {

// A pass over 1..n on the workers when there are two or more, else here.
// Each pass's items are independent, so the cut does not change a result.
void run_pass(ServiceThreadVector* workers, ServiceFunction function, void* job, int32_t n,
              const char* name, int64_t work) {
  if (n <= 0) return;
  if (workers != nullptr && workers->count() > 1)
    workers->parallel_service_any_cut(function, job, n, name, work);
  else
    function(job, 1, n, 1, 0);
}

}  // namespace

struct Finder::FillJob {
  Finder* finder = nullptr;
  const DVector* values = nullptr;
  // The subtrees the workers fill, in the order the serial walk meets them,
  // each with the first place of its cells in cells and points.
  std::vector<int32_t> roots, starts, order;
  int32_t* cells = nullptr;
  DPoint3* points = nullptr;
  const int32_t* filed = nullptr;
};

void Finder::centroid_worker(void* data, int first, int last, int, int) {
  auto& job = *static_cast<FillJob*>(data);
  Finder& f = *job.finder;
  const CoreMesh& m = *f.mesh;
  for (int32_t c = first; c <= last; ++c)
    if (m.cell_live(c)) f.ctroid[c] = m.centroid_from_values(c, *job.values);
}

void Finder::reach_worker(void* data, int first, int last, int, int) {
  Finder& f = *static_cast<FillJob*>(data)->finder;
  for (int32_t b = first; b <= last; ++b)
    if (f.kbox[b] > 0) f.reach[b] = f.cell_reach(f.kbox[b]);
}

void Finder::fill_worker(void* data, int first, int last, int, int) {
  auto& job = *static_cast<FillJob*>(data);
  for (int i = first; i <= last; ++i) {
    const size_t r = static_cast<size_t>(job.order[static_cast<size_t>(i) - 1]);
    int32_t at = job.starts[r];
    job.finder->fill_empty_boxes(job.roots[r], at, job.cells, job.points, nullptr, job.filed);
  }
}

void Finder::build_finder(CoreMesh* mesh_, const char* name_text) {
  ServiceThreadVector* workers = mesh_ != nullptr ? mesh_->mesh_workers() : nullptr;
  // The pool serves only its owner: a lookup inside a worker (or on another
  // thread) that finds the tree unbuilt builds it on the calling thread.
  if (workers != nullptr && current_thread_index(-1) != workers->owner_slot()) workers = nullptr;
  build_finder(mesh_, name_text, workers);
}

void Finder::build_finder(CoreMesh* mesh_, const char* name_text, ServiceThreadVector* workers) {
  if (is_built() || mesh_ == nullptr) return;
  Locker lock(mutex, "Finder::build_finder", -1);
  if (is_built()) return;
  if (mesh != mesh_) mesh = mesh_;  // readers check it unlocked
  CoreMesh& m = *mesh;
  dimension = (m.ndim >= 1 && m.ndim <= 3) ? m.ndim : 0;
  nsub = dimension > 0 ? 1 << dimension : 0;
  if (name_text != nullptr) name.assign_cstr(name_text);

  boxctr.release();
  boxdelta.release();
  kbox.release();
  subbox.Release();
  // Graded 2-D meshes end near 2.4 boxes per cell, so this room is mostly
  // enough. The arrays run at their full room while building (nboxes counts
  // the boxes made) and are cut to the boxes at the end.
  const int32_t room = std::max<int32_t>(m.ncells + m.ncells / 2 * (nsub > 2 ? 3 : 1), 1 + nsub);
  boxctr.resize(room, room);
  boxdelta.resize(room, room);
  kbox.resize(room, room);
  kbox[1] = 0;
  nboxes = 1;
  if (nsub > 0) {
    subbox.Create(room, nsub, room);
    subbox.fill_row(1, 0);
  }
  ctroid.resize(m.ncells, m.ncells);
  grow_build_room(room);
  unfiled.clear();

  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  for (int32_t n = 1; n <= m.nnodes; ++n) {
    if (!m.node_live(n)) continue;
    const DPoint3& q = m.pos[n];
    const double c[3] = {q.x, q.y, q.z};
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], c[a]);
      hi[a] = std::max(hi[a], c[a]);
    }
  }
  double t = 0;
  for (int a = 0; a < 3; ++a)
    if (hi[a] >= lo[a]) t = std::max(t, hi[a] - lo[a]);
  for (int a = 0; a < 3; ++a)
    if (hi[a] < lo[a]) lo[a] = 0;
  boxctr[1] = DPoint3{lo[0] + t / 2, lo[1] + t / 2, lo[2] + t / 2};
  boxdelta[1] = DPoint3{1.01 * t, 1.01 * t, 1.01 * t};

  if (dimension > 0) {
    DVector values("finder values");
    m.centroid_values(values);
    FillJob job;
    job.finder = this;
    job.values = &values;
    run_pass(workers, centroid_worker, &job, m.ncells, "Finder::build_finder:centroids",
             8 * static_cast<int64_t>(m.ncells));
    // Cells made one after another mostly lie close together.
    int32_t near = 1;
    for (int32_t c = 1; c <= m.ncells; ++c)
      if (m.cell_live(c)) near = insert_cell(c, climb(ctroid[c], near));
    std::vector<int32_t> filed;
    set_reach(workers, filed);
    job.filed = filed.data();
    fill_all_empty_boxes(workers, job);
  }
  if (dimension == 0) reach.assign(static_cast<size_t>(nboxes) + 1, -1.0);
  boxctr.resize(nboxes, -1);
  boxdelta.resize(nboxes, -1);
  kbox.resize(nboxes, -1);
  if (nsub > 0) subbox.Resize(nboxes, nsub, subbox.row_capacity());
  ctroid.release();
  std::vector<int32_t>().swap(parent);
  built.store(1, std::memory_order_release);
}

// The descent from the root reaches a box exactly when p lies past the
// centres of the box's ancestors on the box's side. Those centres are the
// box's faces up to the rounding of the halvings, each step within an ulp of
// the coordinates' size, so a box that holds p by a billionth of that size
// is on p's descent, and descending from it gives the same leaf. The root
// holds every point, a coordinate that is not a number included.
int32_t Finder::climb(const DPoint3& p, int32_t box) const {
  const DPoint3& r = boxctr[1];
  const double margin =
      1e-9 * (std::max({std::fabs(r.x), std::fabs(r.y), std::fabs(r.z)}) + boxdelta[1].x);
  if (dimension == 2) {
    for (; box > 1; box = parent[box]) {
      const DPoint3 &o = boxctr[box], &d = boxdelta[box];
      if (std::fabs(p.x - o.x) < d.x / 2 - margin && std::fabs(p.y - o.y) < d.y / 2 - margin)
        return box;
    }
    return 1;
  }
  const double c[3] = {p.x, p.y, p.z};
  for (; box > 1; box = parent[box]) {
    const DPoint3 &o = boxctr[box], &d = boxdelta[box];
    const double oc[3] = {o.x, o.y, o.z},
                 half[3] = {d.x / 2 - margin, d.y / 2 - margin, d.z / 2 - margin};
    bool inside = true;
    for (int a = 0; a < dimension && inside; ++a) inside = std::fabs(c[a] - oc[a]) < half[a];
    if (inside) return box;
  }
  return 1;
}

bool Finder::same_nodes(int32_t a, int32_t d) const {
  const CoreMesh& m = *mesh;
  for (int i = 1; i <= m.nvert; ++i) {
    const int32_t n = m.nodix(a, i);
    bool found = false;
    for (int j = 1; j <= m.nvert && !found; ++j) found = m.nodix(d, j) == n;
    if (!found) return false;
  }
  return true;
}

int32_t Finder::insert_cell(int32_t a, int32_t start) {
  const int32_t L = box_of_point(ctroid[a], start);
  if (kbox[L] == 0) {
    kbox[L] = a;
    return L;
  }
  const int32_t d = kbox[L];
  const DPoint3 &pa = ctroid[a], &pd = ctroid[d], &e = boxdelta[L];
  const double gap = std::sqrt((pa.x - pd.x) * (pa.x - pd.x) + (pa.y - pd.y) * (pa.y - pd.y) +
                               (pa.z - pd.z) * (pa.z - pd.z));
  // Coincident centroids would split without end; such a cell is still
  // found by the walk from its twin.
  if (gap < 1e-9 * std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z) || same_nodes(a, d)) {
    unfiled.push_back(a);
    return L;
  }
  // Nor past the deepest level: a box far below the root's size has centres
  // that rounding may hold off both cells for good (one node far out makes
  // such a root), and a deeper split could never part them.
  if (e.x <= std::ldexp(boxdelta[1].x, -kMaxDepth)) {
    unfiled.push_back(a);
    return L;
  }
  split_box(L);
  insert_cell(d, L);
  return insert_cell(a, L);
}

// The farthest any point of cell c lies from its centroid: its nodes, and
// on a curved cell its legs' (sides' in 2-D) bulges on top.
double Finder::cell_reach(int32_t c) const {
  const CoreMesh& m = *mesh;
  const DPoint3& o = ctroid[c];
  double r2 = 0;
  for (int k = 1; k <= m.nvert; ++k) {
    const DPoint3& q = m.pos[m.nodix(c, k)];
    r2 = std::max(r2, (q.x - o.x) * (q.x - o.x) + (q.y - o.y) * (q.y - o.y) +
                          (q.z - o.z) * (q.z - o.z));
  }
  double r = std::sqrt(r2);
  if (m.cellflags[c] & CELL_WARP) {
    auto add = [&](int32_t entity) {
      if (entity <= 0 || entity > m.bulge.size()) return;
      const DPoint3& b = m.bulge[entity];
      r += std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
    };
    if (m.ndim == 2)
      for (int k = 1; k <= 3; ++k) add(m.sidix(c, k));
    else if (m.ndim == 3)
      for (int k = 1; k <= 6; ++k) add(m.legix(c, k));
    else if (m.ndim == 1)
      add(c);
  }
  // A point cannot be nearer its cell's centroid than this, whatever NaN
  // coordinates a corrupt node gives.
  return std::isnan(r) ? 1e300 : r;
}

// Before the empty boxes borrow cells: each leaf's own cell's reach, the
// largest of its sub-boxes' for a split box; filed, the cells filed under
// each box. Boxes are made after their parents, so one pass from the last
// box up fills them.
void Finder::set_reach(ServiceThreadVector* workers, std::vector<int32_t>& filed) {
  reach.assign(static_cast<size_t>(nboxes) + 1, -1.0);
  FillJob job;
  job.finder = this;
  run_pass(workers, reach_worker, &job, nboxes, "Finder::build_finder:reach",
           16 * static_cast<int64_t>(nboxes));
  filed.assign(static_cast<size_t>(nboxes) + 1, 0);
  for (int32_t b = nboxes; b >= 1; --b) {
    if (kbox[b] > 0) ++filed[b];
    if (b == 1) continue;
    const int32_t up = parent[b];
    if (reach[b] > reach[up]) reach[up] = reach[b];
    filed[up] += filed[b];
  }
}

// The cell holding p found through the boxes rather than across sides: a
// walk stops at a wall of the mesh (a void, a concave corner) even when p
// lies in cells beyond it. A cell within the tolerance of p has its centroid
// within (1 + 2 (dim + 1) tolerance) times its reach of p, so only boxes that
// near are opened, the nearest first. A cell holding p outright ends the
// search; else the one holding it best within the tolerance. 0 for none;
// loc is left at p in the cell returned.
int32_t Finder::search_boxes(Locator* loc, const DPoint3& p, double tolerance) {
  CoreMesh& m = *mesh;
  const double grow = 1 + 2 * (dimension + 1) * std::max(tolerance, 0.0);
  const DPoint3& r = boxctr[1];
  const double margin =
      1e-9 * (std::max({std::fabs(r.x), std::fabs(r.y), std::fabs(r.z)}) + boxdelta[1].x);
  const double c[3] = {p.x, p.y, p.z};
  auto gap = [&](int32_t b) {
    const DPoint3 &o = boxctr[b], &d = boxdelta[b];
    const double oc[3] = {o.x, o.y, o.z}, half[3] = {d.x / 2, d.y / 2, d.z / 2};
    double g2 = 0;
    for (int a = 0; a < dimension; ++a) {
      const double out = std::fabs(c[a] - oc[a]) - half[a];
      if (out > 0) g2 += out * out;
    }
    return std::sqrt(g2);
  };
  auto near = [&](int32_t b, double g) { return reach[b] >= 0 && !(g > grow * reach[b] + margin); };
  int32_t best = 0, last = 0;
  double best_g = -tolerance;
  auto test = [&](int32_t cell) {
    if (cell < 1 || cell > m.ncells || !m.cell_live(cell)) return false;
    const double g = m.place_point(cell, p, loc);
    last = cell;
    if (g >= best_g) {
      best_g = g;
      best = cell;
    }
    return g >= 0;
  };
  // Loading a cell costs far more than this look at its nodes' box, grown
  // by what the tolerance and a bulge may add to it.
  auto beside = [&](int32_t cell, double r) {
    const double out = (grow - 1) * r + ((m.cellflags[cell] & CELL_WARP) ? r : 0) + margin;
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (int k = 1; k <= m.ndim + 1; ++k) {
      const DPoint3& q = m.pos[m.nodix(cell, k)];
      const double qc[3] = {q.x, q.y, q.z};
      for (int a = 0; a < dimension; ++a) {
        lo[a] = std::min(lo[a], qc[a]);
        hi[a] = std::max(hi[a], qc[a]);
      }
    }
    for (int a = 0; a < dimension; ++a)
      if (c[a] < lo[a] - out || c[a] > hi[a] + out) return true;
    if (m.cellflags[cell] & CELL_WARP) return false;
    // A straight cell's coordinates are its element's, up to rounding.
    double L[4];
    const DPoint3* q[4];
    for (int k = 0; k <= m.ndim; ++k) q[k] = &m.pos[m.nodix(cell, k + 1)];
    const double g = m.ndim == 3   ? tetra_coords_min(L, *q[0], *q[1], *q[2], *q[3], p)
                     : m.ndim == 2 ? triangle_coords_min(L, *q[0], *q[1], *q[2], p)
                                   : segment_coords_min(L, *q[0], *q[1], p);
    return g < -tolerance - 1e-9;
  };
  for (int32_t cell : unfiled)
    if (test(cell)) return cell;
  // Each level stacks at most nsub boxes.
  int32_t stack[8 * (kMaxDepth + 2)];
  int top = 0;
  if (near(1, gap(1))) stack[top++] = 1;
  while (top > 0) {
    const int32_t b = stack[--top];
    if (kbox[b] > 0) {
      if (beside(kbox[b], reach[b])) continue;
      if (test(kbox[b])) return kbox[b];
      continue;
    }
    if (kbox[b] == 0) continue;
    // The nearest sub-box goes on top.
    const int base = top;
    double gaps[8];
    for (int k = 1; k <= nsub; ++k) {
      const int32_t s = subbox(b, k);
      const double g = gap(s);
      if (!near(s, g)) continue;
      int at = top++;
      for (; at > base && gaps[at - 1 - base] < g; --at) {
        stack[at] = stack[at - 1];
        gaps[at - base] = gaps[at - 1 - base];
      }
      stack[at] = s;
      gaps[at - base] = g;
    }
  }
  if (best > 0 && last != best) m.place_point(best, p, loc);
  return best;
}

// Lists the cells of box's tree from cells[at] on (at is left past them)
// and gives each empty sub-box the nearest of them. The lists of all levels
// share cells: a box's cells are the run it wrote, so no level allocates
// its own list. points holds each listed cell's centroid at the same place,
// so that the searches read it in order rather than from the cells' own
// places. A box marked in done was filled already: its run is skipped.
void Finder::fill_empty_boxes(int32_t box, int32_t& at, int32_t* cells, DPoint3* points,
                              const uint8_t* done, const int32_t* filed) {
  if (kbox[box] >= 0) return;
  if (done != nullptr && done[box]) {
    at += filed[box];
    return;
  }
  const int32_t first = at;
  for (int k = 1; k <= nsub; ++k) {
    const int32_t s = subbox(box, k);
    if (kbox[s] < 0) {
      fill_empty_boxes(s, at, cells, points, done, filed);
    } else if (kbox[s] > 0) {
      cells[at] = kbox[s];
      points[at] = ctroid[kbox[s]];
      ++at;
    }
  }
  const int32_t last = at - 1;
  if (last < first) return;
  for (int k = 1; k <= nsub; ++k) {
    const int32_t s = subbox(box, k);
    if (kbox[s] != 0) continue;
    const DPoint3& c = boxctr[s];
    int32_t best = 0;
    double best_d = 0;
    for (int32_t i = first; i <= last; ++i) {
      const DPoint3& q = points[i];
      const double dd =
          (q.x - c.x) * (q.x - c.x) + (q.y - c.y) * (q.y - c.y) + (q.z - c.z) * (q.z - c.z);
      if (best == 0 || dd < best_d) {
        best = cells[i];
        best_d = dd;
      }
    }
    kbox[s] = best;
  }
}

// The subtrees some levels down are filled on the workers, each at the
// place the serial walk would list its cells, and the levels above them
// here afterwards: every box gets the cell the serial walk gives it.
void Finder::fill_all_empty_boxes(ServiceThreadVector* workers, FillJob& job) {
  if (kbox[1] >= 0) return;
  const int32_t total = job.filed[1];
  // Written before it is read: left uninitialised.
  std::unique_ptr<int32_t[]> cells(new int32_t[static_cast<size_t>(total) + 1]);
  std::unique_ptr<DPoint3[]> points(new DPoint3[static_cast<size_t>(total) + 1]);
  job.cells = cells.get();
  job.points = points.get();
  int32_t at = 1;
  if (workers == nullptr || workers->count() < 2) {
    fill_empty_boxes(1, at, job.cells, job.points, nullptr, job.filed);
    return;
  }
  // The split boxes of the first level that has enough of them, for the
  // workers to share out though the cells crowd into some.
  constexpr size_t kSubtrees = 256;
  std::vector<int32_t> level{1};
  while (level.size() < kSubtrees) {
    std::vector<int32_t> next;
    for (int32_t b : level)
      for (int k = 1; k <= nsub; ++k)
        if (kbox[subbox(b, k)] < 0) next.push_back(subbox(b, k));
    if (next.empty()) break;
    level.swap(next);
  }
  std::vector<uint8_t> done(static_cast<size_t>(nboxes) + 1, 0);
  for (int32_t b : level) done[b] = 1;
  // Each subtree's first place: where the serial walk reaches it.
  auto place = [&](auto&& self, int32_t box, int32_t& to) -> void {
    if (done[box]) {
      job.roots.push_back(box);
      job.starts.push_back(to);
      to += job.filed[box];
      return;
    }
    for (int k = 1; k <= nsub; ++k) {
      const int32_t s = subbox(box, k);
      if (kbox[s] < 0)
        self(self, s, to);
      else if (kbox[s] > 0)
        ++to;
    }
  };
  int32_t to = 1;
  place(place, 1, to);
  // Neighbouring subtrees hold alike counts of cells: a stride spreads the
  // crowded ones over the workers' contiguous shares.
  const size_t n = job.roots.size();
  size_t stride = std::max<size_t>(1, n * 5 / 8);
  while (std::gcd(stride, n) != 1) ++stride;
  job.order.resize(n);
  for (size_t i = 0; i < n; ++i) job.order[i] = static_cast<int32_t>(i * stride % n);
  run_pass(workers, fill_worker, &job, static_cast<int32_t>(n), "Finder::build_finder:fill",
           24 * static_cast<int64_t>(total));
  fill_empty_boxes(1, at, job.cells, job.points, done.data(), job.filed);
}

int32_t Finder::find_cell(Locator* loc, const DPoint3& p, int scan, int debug, int32_t region,
                          double tolerance) {
  (void)debug;
  if (mesh == nullptr) return 0;
  if (!is_built()) build_finder(mesh, nullptr);
  const int32_t L = box_of_point(p, 1);
  if (L < 1 || kbox[L] <= 0) return 0;
  CoreMesh& m = *mesh;
  int32_t e = m.locate_point(p, kbox[L], loc, tolerance);
  if (e == 0) return 0;
  if (e < 0) {
    const int32_t found = search_boxes(loc, p, tolerance);
    if (found > 0) e = found;
  }
  if (e < 0) {
    if (scan) {
      int32_t candidate = -e;
      double best = m.place_point(candidate, p, loc);
      for (int32_t j = 1; j <= m.ncells; ++j) {
        if (!m.cell_live(j)) continue;
        const double g = m.place_point(j, p, loc);
        if (g >= -tolerance) return j;
        if (g > best) {
          best = g;
          candidate = j;
        }
      }
      e = -candidate;
    }
    m.place_point(-e, p, loc);
    return e;
  }
  if (region > 0 && m.cellreg[e] != region) {
    const int nodes = m.ndim + 1;
    int kmin = 1;
    double lmin = loc->L[0];
    for (int k = 2; k <= nodes; ++k)
      if (std::fabs(loc->L[k - 1]) < std::fabs(loc->L[kmin - 1])) kmin = k;
    for (int k = 2; k <= nodes; ++k) lmin = std::min(lmin, loc->L[k - 1]);
    if (lmin <= tolerance) {
      const int32_t n = m.nabor(e, kmin);
      if (n > 0 && m.cellreg[n] == region) {
        m.place_point(n, p, loc);
        return n;
      }
    }
  }
  return e;
}

int32_t Finder::find_cell_near(Locator* loc, const DPoint3& p, int32_t start, int scan, int debug,
                               double tolerance) {
  if (mesh != nullptr && start >= 1 && start <= mesh->ncells && mesh->cell_live(start)) {
    const int32_t e = mesh->locate_point_nearby(p, start, loc, tolerance);
    if (e >= 1) return e;
  }
  return find_cell(loc, p, scan, debug, 0, tolerance);
}
