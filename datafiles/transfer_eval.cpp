// Evaluation of transferred fields: the value of an item of a transfer input
// at the evaluator's current point, located in the input's own mesh with the
// thread workspace's element, so the evaluator's element keeps the problem
// cell it is working on.
#include <cstdio>

#include "base/thread_context.h"
#include "control/pde_data.h"
#include "datafiles/transfer.h"
#include "equations/element.h"
#include "equations/evaluator.h"
#include "equations/finder.h"
#include "expr/tree.h"
#include "mesh/model/comp_mesh.h"

namespace {

constexpr double kTolerance = 0.001;
// How far outside its nearest cell (barycentric units) a point may lie.
constexpr double kOutside = 0.1;

// The cache entries of problem mesh m, made afresh when m is another mesh or
// has changed since the cache was made.
std::atomic<int32_t>* cache_for(Transfer::CellCache& cache, const CoreMesh& m) {
  const uint32_t stamp = m.changestamp;
  if (cache.mesh.load(std::memory_order_acquire) != &m ||
      cache.stamp.load(std::memory_order_acquire) != stamp || cache.count < m.ncells) {
    std::lock_guard<std::mutex> hold(cache.lock);
    if (cache.mesh.load() != &m || cache.stamp.load() != stamp || cache.count < m.ncells) {
      cache.mesh.store(nullptr, std::memory_order_release);
      cache.cells = std::make_unique<std::atomic<int32_t>[]>(static_cast<size_t>(m.ncells) + 1);
      for (int32_t c = 0; c <= m.ncells; ++c) cache.cells[c].store(0, std::memory_order_relaxed);
      cache.count = m.ncells;
      cache.stamp.store(stamp, std::memory_order_release);
      cache.mesh.store(&m, std::memory_order_release);
    }
  }
  return cache.cells.get();
}

[[noreturn]] void outside_transfer_mesh(Evaluator& ev, const Tree* node, const Transfer& t,
                                        const Locator& at, const DPoint3& p) {
  ThreadContext* tc = current_thread_context(ev.thread);
  FILE* f = tc && tc->debug_file ? tc->debug_file : stdout;
  const char* basis = t.mesh && t.mesh->basis ? t.mesh->basis->name : "";
  std::fprintf(f, "TRANSFER %d, ITEM %d, basis %s, tag=(%d,%d,%d,%d)", node->index, node->idat,
               basis ? basis : "", node->dc1, node->dc2, node->dc3, node->du1);
  std::fprintf(f, " AC=(%g,%g,%g,%g)", at.L[0], at.L[1], at.L[2], at.L[3]);
  std::fprintf(f, " GC=(%g,%g,%g)\n", p.x, p.y, p.z);
  char text[200];
  std::snprintf(text, sizeof text, "Evaluation Point (%g, %g, %g)\n is Outside TRANSFER Mesh", p.x,
                p.y, p.z);
  ev.raise_error(node, text);
}

}  // namespace

double transfer_value(Evaluator& ev, const Tree* node, bool nudge) {
  PDEData* pd = ev.problem();
  Transfer* t = pd && pd->transfers ? pd->transfers->transfer(node->index) : nullptr;
  const int32_t item = node->idat;
  if (t == nullptr || item < 1 || item > t->isfieldvar.size()) ev.invalid_global_reference(node);
  if (!t->isfieldvar[item]) return t->gdata[item];
  if (t->mesh == nullptr) {
    char text[200];
    std::snprintf(text, sizeof text, "TRANSFER file '%s' has no mesh to evaluate on",
                  t->file_name.c_str());
    ev.raise_error(node, text);
  }
  CompMesh& tm = *t->mesh;
  const Locator& here = *ev.current;
  const DPoint3 p{here.x, here.y, here.z};
  Element& home = *ev.element;
  const int32_t pcell = home.CELL;
  CoreMesh* pmesh = home.mesh;

  Element& te = *thread_workspace(ev.thread).element;
  if (te.mesh != &tm || !te.bound) te.bind_mesh(&tm);
  Locator& tl = te.locator;
  int32_t cell = 0;

  // On the problem's own mesh: start from the transfer cell cached for the
  // problem cell and walk to the point.
  if (pmesh != nullptr && pcell >= 1 && pcell <= pmesh->ncells) {
    std::atomic<int32_t>* cache = cache_for(t->cell_cache, *pmesh);
    int32_t start = cache[pcell].load(std::memory_order_relaxed);
    if (start == 0 && tm.finder != nullptr) {
      const int32_t found = tm.finder->find_cell(&tl, home.centroid(), 0, 0, 0, kTolerance);
      start = found < 0 ? -found : found;
      cache[pcell].store(start, std::memory_order_relaxed);
    }
    // A walk stopped at the boundary may only have met a concave corner of
    // the transfer mesh: the search below settles it.
    if (start > 0) {
      const int32_t walked = tm.locate_point(p, start, &tl, kTolerance);
      if (walked > 0) cell = walked;
    }
  }
  if (cell == 0) {
    DPoint3 q = p;
    if (nudge && pcell >= 1) {
      const DPoint3 c = home.centroid();
      q = DPoint3{0.999 * p.x + 0.001 * c.x, 0.999 * p.y + 0.001 * c.y, 0.999 * p.z + 0.001 * c.z};
    }
    const int32_t found = tm.finder != nullptr ? tm.finder->find_cell(&tl, q, 1, 0, 0, kTolerance) : 0;
    cell = found < 0 ? -found : found;
    // The nearest cell of a point the search did not place stands for it
    // only just outside (rounding at the boundary); farther out the value
    // would be an extrapolation.
    if (found < 0 && tm.place_point(cell, q, &tl) < -kOutside) cell = 0;
    if (cell == 0) {
      if (pd) pd->pause_quit("No FIND_CELL", true);
      outside_transfer_mesh(ev, node, *t, tl, p);
    }
  }
  tm.place_point(cell, p, &tl);
  t->fill_tslice(&te, item, cell);
  return tl.derivative(node->dc1, node->dc2, node->dc3, te.tslice);
}
