// The integral records and the boundary positions: sums over the cells,
// sides and legs of the record's region, face and edge sets.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <vector>

#include "base/rt_exception.h"
#include "base/service_thread_vector.h"
#include "base/thread_context.h"
#include "base/window_services.h"
#include "containers/bit_vector.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "equations/element.h"
#include "equations/evaluator.h"
#include "equations/fit_list.h"
#include "equations/fit_ops.h"
#include "expr/tree.h"
#include "geometry/domain.h"
#include "geometry/edge.h"
#include "mesh/model/core_mesh.h"

namespace {

CoreMesh& mesh_of(Evaluator& ev) {
  if (ev.element == nullptr || ev.element->mesh == nullptr)
    UNCLE("Fit: the evaluator has no mesh for an integral");
  return *ev.element->mesh;
}

bool live(const CoreMesh& m, int32_t c) { return (m.cellflags[c] & CELL_LIVE) != 0; }

bool in_set(const BitVector& set, int32_t i) { return i >= 0 && i < set.size() && set.test(i); }

void poll(Evaluator& ev, int32_t c) {
  if ((c & 255) == 0) {
    if (PDEData* pd = ev.problem()) pd->test_interrupt(ev.thread);
  }
}

bool is_zero(const Tree* t) { return t == nullptr || t->op == TreeOp::realzero; }

// Clears the value and the derivative sums (each one entry long).
void start_sums(FitRecord& r) {
  r.value = 0;
  for (int j = 1; j <= r.derivative_values.size(); ++j) {
    r.derivative_values[j].resize(1, 1);
    r.derivative_values[j][1] = 0;
  }
  for (int j = 1; j <= r.global_derivative_values.len; ++j) r.global_derivative_values[j] = 0;
}

// Adds weight times the integrals of the region's derivative and
// global-derivative trees; integrate gives the integral of one tree.
template <class Integrate>
void add_derivatives(FitRecord& r, int32_t region, double weight, Integrate integrate) {
  if (region >= 1 && region <= r.regional_derivatives.size()) {
    const TreeVector& d = r.regional_derivatives[region];
    if (r.derivative_values.size() < d.size()) r.derivative_values.Resize(d.size(), d.size());
    for (int j = 1; j <= d.size(); ++j) {
      if (is_zero(d[j])) continue;
      DVector& acc = r.derivative_values[j];
      if (acc.len < 1) {
        acc.resize(1, 1);
        acc[1] = 0;
      }
      acc[1] += weight * integrate(d[j]);
    }
  }
  if (region >= 1 && region <= r.regional_global_derivatives.size()) {
    const TreeVector& g = r.regional_global_derivatives[region];
    if (r.global_derivative_values.len < g.size()) {
      const int old = r.global_derivative_values.len;
      r.global_derivative_values.resize(g.size(), g.size());
      for (int j = old + 1; j <= g.size(); ++j) r.global_derivative_values[j] = 0;
    }
    for (int j = 1; j <= g.size(); ++j)
      if (!is_zero(g[j])) r.global_derivative_values[j] += weight * integrate(g[j]);
  }
}

// Points the evaluator's region restriction and orientation at the
// record's for the sum, and back on every way out.
class SumScope {
 public:
  SumScope(Evaluator& ev, FitRecord& r) : ev_(ev), regions_(ev.integral_regions),
                                           orientation_(ev.orientation) {
    ev.integral_regions = &r.regions;
  }
  ~SumScope() {
    ev_.integral_regions = regions_;
    ev_.orientation = orientation_;
  }
  SumScope(const SumScope&) = delete;
  SumScope& operator=(const SumScope&) = delete;

 private:
  Evaluator& ev_;
  BitVector* regions_;
  const LVector* orientation_;
};

}  // namespace

const Tree* Fit::region_tree(const FitRecord& record, int32_t region) {
  if (region >= 1 && region <= record.regional.size() && record.regional[region] != nullptr)
    return record.regional[region];
  return record.main;
}

namespace {

// The second evaluator of a sum, for the far cells of contact sides:
// taken at the first such side, given back when the sum ends.
class FarSide {
 public:
  explicit FarSide(Evaluator& ev) : ev_(ev) {}
  ~FarSide() {
    if (far_ != nullptr) Evaluator::release_evaluator(far_);
  }
  FarSide(const FarSide&) = delete;
  FarSide& operator=(const FarSide&) = delete;
  // Links the points of side k of the loaded cell c to the far cell's.
  void link(CoreMesh& m, int32_t c, int k) {
    const int32_t other = -m.nabor(c, k);
    int kf = m.nabor_slot(other, -c);
    if (kf == 0) kf = m.nabor_slot(other, c);
    if (kf == 0) return;
    if (far_ == nullptr)
      far_ = Evaluator::get_mesh_evaluator(&m, ev_.solution, ev_.thread, ev_.time);
    m.load_element(far_->element, other);
    far_->load_slices();
    far_->surface_weights();
    ev_.link_side_partners(*far_, k, kf);
  }

 private:
  Evaluator& ev_;
  Evaluator* far_ = nullptr;
};

// Side k of the live cell c, which the caller selected: loads the cell
// once (loaded), adds the side's share to value and to the derivative
// sums and returns it. The share is halved where the cell across is
// selected too, as that cell counts the side again. Across a contact side
// the far cell's points are linked, for integrands that read them.
double add_side(FitRecord& r, Evaluator& ev, CoreMesh& m, int32_t c, int k, bool& loaded,
                long double& value, FarSide& far) {
  if (!loaded) {
    m.load_element(ev.element, c);
    ev.surface_weights();
    ev.load_slices();
    loaded = true;
  }
  const int32_t n = m.nabor(c, k);
  const int32_t s = m.sidix(c, k);
  if (n < 0 && s >= 1 && (m.sideflags[s] & SIDE_JUMP) != 0) far.link(m, c, k);
  const double weight = n > 0 && live(m, n) && in_set(r.regions, m.cellreg[n]) ? 0.5 : 1.0;
  const int32_t region = m.cellreg[c];
  const double v = weight * ev.side_integrate(Fit::region_tree(r, region), k, true);
  value += v;
  add_derivatives(r, region, weight, [&](const Tree* t) { return ev.side_integrate(t, k, true); });
  return v;
}

// One selected side of an ordered boundary sum: its cell, local side,
// end nodes in the cell's order and weighted value.
struct Piece {
  int32_t cell, side, a, b;
  double value;
};

// The piece whose first node lies nearest the first joint of edge e (the
// first piece when the mesh has no domain).
size_t nearest_to_first_joint(const CoreMesh& m, int32_t e, const std::vector<Piece>& list) {
  const Domain* d = m.domain;
  if (d == nullptr || e > d->edges.count || d->edges[e] == nullptr) return 0;
  const int32_t j = d->edges[e]->joint1;
  if (j < 1 || j > d->joints.count) return 0;
  const double* p = d->joints[j]->pos;
  size_t best = 0;
  double best_d = -1;
  for (size_t k = 0; k < list.size(); ++k) {
    const DPoint3& a = m.pos[list[k].a];
    const double dd = (a.x - p[0]) * (a.x - p[0]) + (a.y - p[1]) * (a.y - p[1]);
    if (best_d < 0 || dd < best_d) {
      best = k;
      best_d = dd;
    }
  }
  return best;
}

}  // namespace

namespace {

// Cells per block of a pooled volume sum. The blocks are the same on any
// worker count and their sums are added in block order, so the value does
// not depend on the pool.
constexpr int32_t kVolumeBlock = 256;

bool has_derivatives(const FitRecord& r) {
  for (int k = 1; k <= r.regional_derivatives.size(); ++k)
    for (int j = 1; j <= r.regional_derivatives[k].size(); ++j)
      if (!is_zero(r.regional_derivatives[k][j])) return true;
  for (int k = 1; k <= r.regional_global_derivatives.size(); ++k)
    for (int j = 1; j <= r.regional_global_derivatives[k].size(); ++j)
      if (!is_zero(r.regional_global_derivatives[k][j])) return true;
  return false;
}

struct VolumeBlocks {
  FitRecord* record = nullptr;
  CoreMesh* mesh = nullptr;
  SolutionSet* set = nullptr;
  PDEData* problem = nullptr;
  double time = 0;
  int blocks = 0;
  std::atomic<int> next_block{1};  // taken by whichever worker is free
  std::vector<long double> sums;   // by block, 0-based
};

long double volume_block(FitRecord& r, Evaluator& ev, CoreMesh& m, int32_t first, int32_t last) {
  long double value = 0;
  for (int32_t c = first; c <= last; ++c) {
    if (!live(m, c) || !in_set(r.regions, m.cellreg[c])) continue;
    m.load_element(ev.element, c);
    ev.volume_weights();
    ev.load_slices();
    value += ev.vol_integrate(Fit::region_tree(r, m.cellreg[c]), true);
  }
  return value;
}

void volume_blocks_worker(void* data, int, int, int, int slot) {
  auto& job = *static_cast<VolumeBlocks*>(data);
  ScopedEvaluator ev(job.mesh, job.set, slot, job.time, job.problem);
  SumScope scope(*ev, *job.record);
  const int32_t cells = job.mesh->ncells;
  for (int b = job.next_block.fetch_add(1); b <= job.blocks; b = job.next_block.fetch_add(1)) {
    const int32_t lo = (b - 1) * kVolumeBlock + 1;
    const int32_t hi = std::min(cells, b * kVolumeBlock);
    job.sums[static_cast<size_t>(b - 1)] = volume_block(*job.record, *ev, *job.mesh, lo, hi);
  }
}

}  // namespace

double Fit::volume_integral(FitRecord& r, Evaluator& ev) {
  CoreMesh& m = mesh_of(ev);
  SumScope scope(ev, r);
  start_sums(r);
  long double value = 0;
  PDEData* pd = ev.problem();
  ServiceThreadVector* pool =
      pd ? (pd->fit_pool ? pd->fit_pool : pd->job ? pd->job->workers : nullptr) : nullptr;
  // The pool serves only its owner: a refresh inside assembly sums on the
  // calling thread. The derivative sums stay serial.
  if (!has_derivatives(r)) {
    const int blocks = static_cast<int>((m.ncells + kVolumeBlock - 1) / kVolumeBlock);
    VolumeBlocks job;
    job.record = &r;
    job.mesh = &m;
    job.set = ev.solution;
    job.problem = pd;
    job.time = ev.time;
    job.blocks = blocks;
    job.sums.assign(static_cast<size_t>(blocks), 0.0L);
    if (pool != nullptr && pool->count() > 1 && blocks > 1 &&
        current_thread_index(-1) == pool->owner_slot()) {
      if (pd) pd->test_interrupt(ev.thread);
      pool->parallel_service(volume_blocks_worker, &job, pool->count(), "volume_integral");
    } else {
      for (int b = 1; b <= blocks; ++b) {
        if (pd) pd->test_interrupt(ev.thread);
        job.sums[static_cast<size_t>(b - 1)] =
            volume_block(r, ev, m, (b - 1) * kVolumeBlock + 1, std::min(m.ncells, b * kVolumeBlock));
      }
    }
    for (long double s : job.sums) value += s;
    r.value = static_cast<double>(value);
    return r.value;
  }
  for (int32_t c = 1; c <= m.ncells; ++c) {
    poll(ev, c);
    if (!live(m, c) || !in_set(r.regions, m.cellreg[c])) continue;
    m.load_element(ev.element, c);
    ev.volume_weights();
    ev.load_slices();
    const int32_t region = m.cellreg[c];
    value += ev.vol_integrate(region_tree(r, region), true);
    add_derivatives(r, region, 1.0, [&](const Tree* t) { return ev.vol_integrate(t, true); });
  }
  r.value = static_cast<double>(value);
  return r.value;
}

double Fit::surface_integral(FitRecord& r, Evaluator& ev) {
  CoreMesh& m = mesh_of(ev);
  SumScope scope(ev, r);
  start_sums(r);
  long double value = 0;
  const int sides = m.ndim + 1;
  FarSide far(ev);
  for (int32_t c = 1; c <= m.ncells; ++c) {
    poll(ev, c);
    if (!live(m, c) || !in_set(r.regions, m.cellreg[c])) continue;
    bool loaded = false;
    for (int k = 1; k <= sides; ++k) {
      if (!in_set(r.faces, m.cell_side_bdid(c, k))) continue;
      add_side(r, ev, m, c, k, loaded, value, far);
    }
  }
  r.value = static_cast<double>(value);
  return r.value;
}

double Fit::boundary_integral_2d(FitRecord& r, Evaluator& ev, bool ordering) {
  CoreMesh& m = mesh_of(ev);
  SumScope scope(ev, r);
  // Tangential components along a path follow the path's direction.
  if (r.orientation.len > 0) ev.orientation = &r.orientation;
  start_sums(r);
  long double value = 0;
  std::vector<std::vector<Piece>> pieces;  // by domain edge
  if (ordering) {
    r.edge_values.resize(0, 0);
    r.edge_keys.resize(0, 0);
    pieces.resize(static_cast<size_t>(r.edges.size() + 1));
  }
  FarSide far(ev);
  for (int32_t c = 1; c <= m.ncells; ++c) {
    poll(ev, c);
    if (!live(m, c) || !in_set(r.regions, m.cellreg[c])) continue;
    bool loaded = false;
    for (int k = 1; k <= 3; ++k) {
      const int32_t id = m.cell_side_bdid(c, k);
      if (!in_set(r.edges, id)) continue;
      const double v = add_side(r, ev, m, c, k, loaded, value, far);
      if (ordering) {
        const int32_t a = m.nodix(c, kTriSide[k][0]);
        const int32_t b = m.nodix(c, kTriSide[k][1]);
        pieces[static_cast<size_t>(id)].push_back({c, k, a, b, v});
      }
    }
  }
  r.value = static_cast<double>(value);
  // Without a path there is no order to walk: the distance is the plain
  // sum over the selected sides.
  if (ordering && r.orientation.len > 0) {
    // The running total along the path: each edge's sides in the path's
    // direction, chained end node to start node.
    long double total = 0;
    for (int i = 1; i <= r.orientation.len; ++i) {
      const int32_t e = std::abs(r.orientation[i]);
      if (e < 1 || e >= static_cast<int32_t>(pieces.size())) continue;
      std::vector<Piece>& list = pieces[static_cast<size_t>(e)];
      std::vector<bool> used(list.size(), false);
      // The start: a piece whose first node ends no other piece; on a
      // closed edge, the piece that starts nearest the edge's first joint.
      const size_t none = list.size();
      size_t last = none;
      for (size_t n = 0; n < list.size(); ++n) {
        size_t pick = none;
        if (n == 0) {
          for (size_t j = 0; j < list.size() && pick == none; ++j) {
            bool starts = true;
            for (size_t q = 0; q < list.size() && starts; ++q)
              if (q != j && list[q].b == list[j].a) starts = false;
            if (starts) pick = j;
          }
          if (pick == none && !list.empty()) pick = nearest_to_first_joint(m, e, list);
        } else {
          for (size_t j = 0; j < list.size() && pick == none; ++j)
            if (!used[j] && list[j].a == list[last].b) pick = j;
        }
        if (pick == none) break;
        used[pick] = true;
        last = pick;
        total += list[pick].value;
        r.edge_values.push(static_cast<double>(total));
        r.edge_keys.push(list[pick].cell * 256 + list[pick].side);
      }
    }
    r.value = static_cast<double>(total);
  }
  return r.value;
}

double Fit::edge_integral_3d(FitRecord& r, Evaluator& ev) {
  CoreMesh& m = mesh_of(ev);
  SumScope scope(ev, r);
  if (r.orientation.len > 0) ev.orientation = &r.orientation;
  start_sums(r);
  long double value = 0;
  std::vector<uint8_t> done(static_cast<size_t>(m.nlegs + 1), 0);
  const Domain* domain = m.domain;
  (void)domain;
  for (int32_t c = 1; c <= m.ncells; ++c) {
    poll(ev, c);
    if (!live(m, c) || !in_set(r.regions, m.cellreg[c])) continue;
    bool loaded = false;
    double weight = 1.0;
    for (int k = 1; k <= 6; ++k) {
      const int32_t leg = m.legix(c, k);
      if (leg < 1 || leg > m.nlegs || done[static_cast<size_t>(leg)]) continue;
      if (m.legkind[leg] != 2 || !in_set(r.edges, m.lbdid[leg])) continue;
      if (!loaded) {
        m.load_element(ev.element, c);
        ev.load_slices();
        loaded = true;
        // The leg is met from every selected region around its edge.
        int around = 0;
        LVector cells;
        for (int i = 1; i <= m.legcells[leg].len; ++i) {
          const int32_t other = m.legcells[leg][i];
          if (other < 1 || !live(m, other) || !in_set(r.regions, m.cellreg[other])) continue;
          bool seen = false;
          for (int q = 1; q <= cells.len; ++q)
            if (m.cellreg[cells[q]] == m.cellreg[other]) seen = true;
          if (!seen) {
            cells.push(other);
            ++around;
          }
        }
        weight = around > 0 ? 1.0 / around : 1.0;
      }
      done[static_cast<size_t>(leg)] = 1;
      ev.leg_weights(k);
      const int32_t region = m.cellreg[c];
      value += weight * ev.leg_integrate(region_tree(r, region), k, true);
      add_derivatives(r, region, weight,
                      [&](const Tree* t) { return ev.leg_integrate(t, k, true); });
    }
  }
  r.value = static_cast<double>(value);
  return r.value;
}

void Fit::warn_curved(FitRecord& r, char axis) {
  if (r.warnings > 0) return;
  ++r.warnings;
  char text[120];
  std::snprintf(text, sizeof text,
                "%cBOUNDARY may be inexact in curved cells.\nCell curvature is ignored.", axis);
  if (have_window_services()) window_services().pause_quit(nullptr, "Warning", text);
}

double Fit::boundary_position(FitRecord& r, Evaluator& ev, const DPoint3& p) {
  CoreMesh& m = mesh_of(ev);
  const int axis = r.op == TreeOp::bxposop ? 0 : r.op == TreeOp::byposop ? 1 : 2;
  const char letter = static_cast<char>('X' + axis);
  auto coord = [](const DPoint3& q, int a) { return a == 0 ? q.x : a == 1 ? q.y : q.z; };
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (m.ndim == 3) poll(ev, c);
    if (!live(m, c) || !in_set(r.regions, m.cellreg[c])) continue;
    if (m.ndim == 2) {
      for (int k = 1; k <= 3; ++k) {
        const int32_t s = m.sidix(c, k);
        if (!in_set(r.edges, m.cell_side_bdid(c, k))) continue;
        const DPoint3& P = m.pos[m.nodix(c, kTriSide[k][0])];
        const DPoint3& Q = m.pos[m.nodix(c, kTriSide[k][1])];
        const int along = axis == 0 ? 1 : 0;  // the axis the point is given on
        const double t = coord(p, along), pt = coord(P, along), qt = coord(Q, along);
        if (t < std::fmin(pt, qt) || t > std::fmax(pt, qt)) continue;
        double result = coord(P, axis);
        if (pt != qt) result += (t - pt) * (coord(Q, axis) - coord(P, axis)) / (qt - pt);
        if (s >= 1 && (m.sideflags[s] & SIDE_WARP)) warn_curved(r, letter);
        return result;
      }
    } else if (m.ndim == 3) {
      const int a1 = axis == 0 ? 1 : 0, a2 = axis == 2 ? 1 : 2;
      for (int k = 1; k <= 4; ++k) {
        if (!in_set(r.faces, m.cell_side_bdid(c, k))) continue;
        const DPoint3& A = m.pos[m.nodix(c, kTetFace[k][0])];
        const DPoint3& B = m.pos[m.nodix(c, kTetFace[k][1])];
        const DPoint3& C = m.pos[m.nodix(c, kTetFace[k][2])];
        const double ax = coord(A, a1), ay = coord(A, a2);
        const double bx = coord(B, a1) - ax, by = coord(B, a2) - ay;
        const double cx = coord(C, a1) - ax, cy = coord(C, a2) - ay;
        const double det = bx * cy - by * cx;
        if (det == 0) continue;
        const double px = coord(p, a1) - ax, py = coord(p, a2) - ay;
        const double lb = (px * cy - py * cx) / det;
        const double lc = (bx * py - by * px) / det;
        const double la = 1 - lb - lc;
        if (std::fmin(la, std::fmin(lb, lc)) <= -0.001) continue;
        const int32_t s = m.sidix(c, k);
        if (s >= 1 && (m.sideflags[s] & SIDE_WARP)) warn_curved(r, letter);
        return la * coord(A, axis) + lb * coord(B, axis) + lc * coord(C, axis);
      }
    }
  }
  return 0;
}
