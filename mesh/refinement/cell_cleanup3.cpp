// The last clean-up of a freshly meshed tetrahedral region: the few cells
// the front's growth left badly shaped that relaxation and the scans did
// not mend want a change of topology. Each is taken out by removing the
// one of its legs whose ring of cells, refilled over the cut of its node
// ring that leaves the best shaped cells, gains the most over the cells
// it replaces.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "base/service_thread_vector.h"
#include "base/trace.h"
#include "mesh/model/cell_environment.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/refinement/core_refine.h"
#include "mesh/refinement/ring_cut.h"
#include "numerics/geometric_primitives.h"

namespace {

using Tet = std::array<int32_t, 4>;

// Legs with more cells around them than this are left alone: their cuts
// are many and seldom better.
constexpr int kMaxRing = 9;

// Sweeps over the region: a replacement can leave a neighbour the next
// sweep mends.
constexpr int kSweeps = 3;

double shape_of(const CoreMesh& m, int32_t a, int32_t b, int32_t c, int32_t d) {
  if (!(m.tet_volume(a, b, c, d) > 0)) return 0;
  DSphere s;
  s.compute(m.pos[a], m.pos[b], m.pos[c], m.pos[d]);
  return s.ratio > 0 ? 3 / s.ratio : 0;
}

double least_shape(const CoreMesh& m, const LVector& cells) {
  double least = 1;
  for (int32_t i = 1; i <= cells.size(); ++i)
    least = std::min(least, CoreRefine::cell_shape3(m, cells[i]));
  return least;
}

// A cell the clean-up may replace: live, of the region, straight and not
// across a periodic face.
bool replaceable(const CoreMesh& m, int32_t c, int32_t region) {
  if (c <= 0 || !m.cell_live(c) || m.cellreg[c] != region || (m.cellflags[c] & CELL_WARP))
    return false;
  for (int f = 1; f <= 4; ++f)
    if (m.nabor(c, f) < 0) return false;
  return true;
}

// Whether a and b may become a new leg: not one already, and not two
// nodes of one boundary face (the leg would run along or through it).
bool may_join(const CoreMesh& m, int32_t a, int32_t b) {
  return m.find_common_cell(a, b) == 0 && m.common_face(a, b) == 0;
}

// The two corners of tetrahedron c that are not a or b.
void off_leg(const CoreMesh& m, int32_t c, int32_t a, int32_t b, int32_t& x, int32_t& y) {
  x = y = 0;
  for (int k = 1; k <= 4; ++k) {
    const int32_t v = m.nodix(c, k);
    if (v == a || v == b) continue;
    (x == 0 ? x : y) = v;
  }
}

struct Work {
  CellEnvironment env;
  CoreRefine::EnvironmentWork gather;
  LVector ring{"cleanup ring"}, old{"cleanup cells"}, made{"cleanup made"};
  std::vector<Tet> trial, best;
  Work() { env.init(); }
};

// The best refill of the ring of leg a-b (its cells into w.old), into
// w.trial; its least shape, or -1 when the leg cannot go. Only legs and
// rings of interior nodes: the cells at the boundary stay as the front
// made them (refills there broke periodic meshes).
double leg_removal(const CompMesh& m, int32_t a, int32_t b, int32_t region, Work& w) {
  if (m.nodekind[a] != Interior || m.nodekind[b] != Interior) return -1;
  if (CoreRefine::gather_environment(m, a, b, w.env, w.gather) != 1) return -1;
  const LVector& K = w.env.kcells;
  const int n = K.size();
  if (n < 3 || n > kMaxRing) return -1;
  for (int32_t i = 1; i <= n; ++i)
    if (!replaceable(m, K[i], region)) return -1;
  // The ring of nodes in the order of the cells around the leg.
  LVector& R = w.ring;
  R.len = 0;
  int32_t f, g;
  off_leg(m, K[1], a, b, f, g);
  if (m.node_slot(K[n], f) == 0) std::swap(f, g);
  R.push(f);
  R.push(g);
  for (int32_t i = 2; i < n; ++i) {
    int32_t x, y;
    off_leg(m, K[i], a, b, x, y);
    const int32_t at = R[R.size()];
    if (x != at && y != at) return -1;
    R.push(x == at ? y : x);
  }
  if (m.node_slot(K[n], R[n]) == 0 || m.node_slot(K[n], R[1]) == 0) return -1;
  for (int32_t i = 1; i <= n; ++i)
    if (m.nodekind[R[i]] != Interior) return -1;
  // Pairs of ring positions that may not be joined.
  bool barred[kMaxRing + 1][kMaxRing + 1] = {};
  for (int i = 1; i <= n; ++i)
    for (int j = i + 2; j <= n; ++j)
      if (!(i == 1 && j == n) && !may_join(m, R[i], R[j])) barred[i][j] = barred[j][i] = true;
  double best = -1;
  w.trial.clear();
  std::vector<Tet> cells;
  for (int t = 1; t <= RingCut::triangulation_count(n); ++t) {
    bool open = true;
    for (int k = 1; k <= n - 2 && open; ++k) {
      const uint16_t code = RingCut::triangle(n, t, k);
      const int x = code >> 8, y = (code >> 4) & 15, z = code & 15;
      open = !barred[x][y] && !barred[y][z] && !barred[x][z];
    }
    if (!open) continue;
    // The ring's order fixes which end sits over a triangle as listed.
    for (const bool flip : {false, true}) {
      const int32_t up = flip ? b : a, down = flip ? a : b;
      double least = 1;
      cells.clear();
      for (int k = 1; k <= n - 2 && least > best; ++k) {
        const uint16_t code = RingCut::triangle(n, t, k);
        const int32_t x = R[code >> 8], y = R[(code >> 4) & 15], z = R[code & 15];
        least = std::min({least, shape_of(m, x, y, z, up), shape_of(m, x, z, y, down)});
        cells.push_back({x, y, z, up});
        cells.push_back({x, z, y, down});
      }
      if (least > best) {
        best = least;
        w.trial = cells;
      }
    }
  }
  w.old.len = 0;
  for (int32_t i = 1; i <= n; ++i) w.old.push(K[i]);
  return best > 0 ? best : -1;
}

// The cells of `old` replaced by the tetrahedra of `cells`, which fill the
// same space: outer faces keep their neighbours and tags, the new cells
// are linked to one another.
void replace_cells(CompMesh& m, const LVector& old, const std::vector<Tet>& cells, LVector& made) {
  const int32_t region = m.cellreg[old[1]], material = m.cellmat[old[1]];
  const int32_t k = old.size(), count = static_cast<int32_t>(cells.size());
  m.save_faces3(old);
  for (int32_t i = 1; i <= k; ++i) {
    const int32_t c = old[i];
    for (int v = 1; v <= 4; ++v) m.remove_nodecell(m.nodix(c, v), c);
    for (int v = 1; v <= 4; ++v) m.nabor(c, v) = 0;
  }
  made.len = 0;
  for (int32_t t = 1; t <= count; ++t) made.push(t <= k ? old[t] : m.new_cell(region));
  for (int32_t i = count + 1; i <= k; ++i) {
    for (int v = 1; v <= 4; ++v) m.nodix(old[i], v) = 0;
    m.delete_cell(old[i]);
  }
  for (int32_t t = 1; t <= count; ++t) {
    const int32_t c = made[t];
    const Tet& n = cells[static_cast<size_t>(t - 1)];
    m.cellreg[c] = region;
    m.cellmat[c] = material;
    m.set_cell_nodes3(c, n[0], n[1], n[2], n[3]);
    for (int v = 1; v <= 4; ++v) {
      m.nabor(c, v) = 0;
      m.new_nodecell(n[v - 1], c);
    }
  }
  m.restore_faces3(made);
  CoreRefine::link_ring_cells(m, made);
  ++m.changestamp;
}

// Below this many cells the hand-over costs more than the shape tests.
constexpr int32_t kParallelShapeCells = 20000;

// Which cells a sweep starts on: replaceable and shaped below the floor.
// A replacement changes only its own cells and the links of their
// neighbours, and moves no node, so a test made ahead stands for every
// other cell.
struct ShapeScan {
  const CompMesh* mesh = nullptr;
  int32_t region = 0;
  double floor = 0;
  std::vector<uint8_t> poor, stale;
};

bool poor_cell(const CompMesh& m, int32_t c, int32_t region, double floor) {
  return replaceable(m, c, region) && CoreRefine::cell_shape3(m, c) < floor;
}

void shape_scan_worker(void* data, int first, int last, int, int slot) {
  KX_TRACE_THREAD("CoreRefine::improve_cells3:shapes", slot);
  auto& job = *static_cast<ShapeScan*>(data);
  for (int32_t c = first; c <= last; ++c)
    job.poor[static_cast<size_t>(c)] = poor_cell(*job.mesh, c, job.region, job.floor);
}

// The cells a replacement made or dropped and their neighbours are tested
// again when the sweep reaches them.
void mark_stale(const CompMesh& m, const LVector& old, const LVector& made, ShapeScan& scan) {
  const int32_t known = static_cast<int32_t>(scan.stale.size()) - 1;
  auto mark = [&](int32_t c) {
    if (c >= 1 && c <= known) scan.stale[static_cast<size_t>(c)] = 1;
  };
  for (int32_t i = 1; i <= old.size(); ++i) mark(old[i]);
  for (int32_t i = 1; i <= made.size(); ++i) {
    mark(made[i]);
    for (int f = 1; f <= 4; ++f) mark(m.nabor(made[i], f));
  }
}

}  // namespace

double CoreRefine::cell_shape3(const CoreMesh& m, int32_t c) {
  return shape_of(m, m.nodix(c, 1), m.nodix(c, 2), m.nodix(c, 3), m.nodix(c, 4));
}

int32_t CoreRefine::improve_cells3(CompMesh& m, int32_t region, double floor) {
  KX_TRACE_THREAD("CoreRefine::improve_cells3", m.thread_slot);
  if (m.ndim != 3 || m.validsides || m.validlegs) return 0;
  Work w;
  LVector chosen{"cleanup chosen"};
  int32_t changes = 0;
  ServiceThreadVector* pool = m.mesh_workers();
  ShapeScan scan;
  for (int sweep = 0; sweep < kSweeps; ++sweep) {
    int32_t made = 0;
    const int32_t last = m.ncells;
    const bool ahead = pool && pool->count() > 1 && last >= kParallelShapeCells;
    if (ahead) {
      scan.mesh = &m;
      scan.region = region;
      scan.floor = floor;
      scan.poor.assign(static_cast<size_t>(last) + 1, 0);
      scan.stale.assign(static_cast<size_t>(last) + 1, 0);
      pool->parallel_service(shape_scan_worker, &scan, last, "CoreRefine::improve_cells3:shapes");
    }
    for (int32_t c = 1; c <= last; ++c) {
      const size_t k = static_cast<size_t>(c);
      if (!(ahead && !scan.stale[k] ? scan.poor[k] != 0 : poor_cell(m, c, region, floor))) continue;
      double gain = 0;
      w.best.clear();
      chosen.len = 0;
      auto consider = [&](double least) {
        if (least < 0) return;
        const double before = least_shape(m, w.old);
        if (least - before > gain) {
          gain = least - before;
          w.best = w.trial;
          chosen.len = 0;
          for (int32_t i = 1; i <= w.old.size(); ++i) chosen.push(w.old[i]);
        }
      };
      for (int l = 1; l <= 6; ++l)
        consider(leg_removal(m, m.nodix(c, kTetLeg[l][0]), m.nodix(c, kTetLeg[l][1]), region, w));
      if (w.best.empty()) continue;
      replace_cells(m, chosen, w.best, w.made);
      if (ahead) mark_stale(m, chosen, w.made, scan);
      ++made;
    }
    changes += made;
    if (made == 0) break;
  }
  return changes;
}
