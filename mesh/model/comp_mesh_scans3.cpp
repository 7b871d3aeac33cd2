// Leg scans of a fresh tetrahedral mesh: legs much longer than the local
// spacing, and flat cells, are removed by leg removal.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/service_thread_vector.h"
#include "base/trace.h"
#include "control/global_data.h"
#include "control/pde_thread.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/leg_refusals.h"
#include "numerics/geometric_primitives.h"

CompMesh::RemoveLeg CompMesh::remove_leg_hook = nullptr;
LegRefusals leg_refusals;

namespace {

double dist2(const DPoint3& p, const DPoint3& q) {
  const double dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
  return dx * dx + dy * dy + dz * dz;
}

// The scans' tests of a large mesh run first on the workers. A removal
// remakes only the cells around its leg and moves no node, so a test made
// before stands until a removal touches a cell of that node (or that
// cell); those are made again in scan order.
constexpr int32_t kParallelScanNodes = 2000, kParallelScanCells = 20000;
// The leg scan takes its nodes in blocks; before a block, the tests in it
// that no longer stand are made again on the workers when there are enough
// of them to pay for the hand-over.
constexpr int32_t kLegScanBlock = 512, kLegScanRetests = 32;

// A mark per node for the neighbour walks: a node is seen in this walk
// when its mark is the walk's stamp, so nothing is cleared between walks.
struct NodeMarks {
  std::vector<uint32_t> mark;
  uint32_t stamp = 0;
  uint32_t next(int32_t nodes) {
    if (mark.size() < static_cast<size_t>(nodes) + 1 || ++stamp == 0) {
      mark.assign(static_cast<size_t>(nodes) + 1, 0);
      stamp = 1;
    }
    return stamp;
  }
};

// Interior node i's farthest neighbour off the boundary faces and its
// scaled square length (0 and 0 when none). The neighbours are met in the
// order of node_nabors, so ties go the same way.
void farthest_nabor(const CompMesh& m, int32_t i, NodeMarks& seen, LVector& nabors, int32_t& far,
                    double& best) {
  const bool spaced = m.nodescale.size() >= m.nnodes;
  best = 0;
  far = 0;
  auto consider = [&](int32_t n) {
    if (m.common_face(i, n) > 0) return;
    const double s = spaced ? m.nodescale[n] * m.nodescale[i] : 1.0;
    const double e = dist2(m.pos[i], m.pos[n]) / s;
    if (e > best) {
      best = e;
      far = n;
    }
  };
  if (m.ndim != 3) {
    m.node_nabors(nabors, i);
    for (int32_t k = 1; k <= nabors.size(); ++k) consider(nabors[k]);
    return;
  }
  // The corners of i's cells, each once, without building the list.
  const uint32_t stamp = seen.next(m.nnodes);
  const LVector& cells = m.nodecells[i];
  for (int32_t j = 1; j <= cells.size(); ++j) {
    const int32_t c = cells[j];
    if (c <= 0) continue;
    const int32_t* r = m.nodix.row(c);
    for (int k = 0; k < m.nvert; ++k) {
      const int32_t n = r[k];
      if (n == i || n <= 0 || n > m.nnodes || seen.mark[static_cast<size_t>(n)] == stamp) continue;
      seen.mark[static_cast<size_t>(n)] = stamp;
      consider(n);
    }
  }
}

bool scanned_node(const CompMesh& m, int32_t i, int32_t region) {
  return m.node_live(i) && m.nodekind[i] == Interior && (region == 0 || m.nbdid[i] == region);
}

struct LegScan {
  const CompMesh* mesh = nullptr;
  int32_t region = 0;
  double q = 0;
  LegRefusals::Test refusals = nullptr;  // null: the removals are not tested ahead
  std::vector<int32_t> far;
  std::vector<double> best;
  // Per node: whether its leg's removal is known to be refused, and the
  // nodes that refusal rests on (LegRefusals::kNodes each).
  std::vector<uint8_t> refused;
  std::vector<int32_t> behind;
  // Rounds of tests: per node the round its test was made in, and the last
  // round in which a removal remade its cells (0: none). A test stands
  // while its node and the nodes its refusal rests on were not touched in
  // its round or after.
  uint32_t round = 1;
  std::vector<uint32_t> tested, touched;
  // The workers' nodes are offset + 1 .., only those whose test no longer
  // stands when `again`.
  int32_t offset = 0;
  bool again = false;
};

// Whether node i's far neighbour and square length found ahead still hold.
bool test_stands(const LegScan& job, int32_t i) {
  const size_t k = static_cast<size_t>(i);
  return k < job.tested.size() && job.touched[k] < job.tested[k];
}

// Whether the refusal found ahead for node i's leg still stands: no node
// it rests on has had its cells remade since.
bool refusal_stands(const LegScan& job, int32_t i) {
  if (!job.refusals || !job.refused[static_cast<size_t>(i)]) return false;
  const uint32_t made = job.tested[static_cast<size_t>(i)];
  const int32_t* v = job.behind.data() + static_cast<size_t>(i) * LegRefusals::kNodes;
  for (int k = 0; k < LegRefusals::kNodes && v[k] != 0; ++k)
    if (v[k] < 0 || static_cast<size_t>(v[k]) >= job.touched.size() ||
        job.touched[static_cast<size_t>(v[k])] >= made)
      return false;
  return true;
}

// Whether node i's test is to be made again: it no longer holds, or it
// found a long leg whose refusal no longer stands.
bool retest(const LegScan& job, int32_t i) {
  if (!test_stands(job, i)) return true;
  const size_t k = static_cast<size_t>(i);
  return job.refusals && job.far[k] > 0 && job.best[k] > job.q * job.q && job.refused[k] &&
         !refusal_stands(job, i);
}

void leg_scan_worker(void* data, int first, int last, int, int slot) {
  KX_TRACE_THREAD("CompMesh::scan_legs_3d:far", slot);
  auto& job = *static_cast<LegScan*>(data);
  LVector nabors{"nabors"};
  NodeMarks seen;
  std::vector<int32_t> ends, fars;
  for (int32_t i = job.offset + first; i <= job.offset + last; ++i)
    if (scanned_node(*job.mesh, i, job.region) && (!job.again || retest(job, i))) {
      const size_t k = static_cast<size_t>(i);
      job.tested[k] = job.round;
      farthest_nabor(*job.mesh, i, seen, nabors, job.far[k], job.best[k]);
      if (job.refusals) job.refused[k] = 0;
      if (job.refusals && job.far[k] > 0 && job.best[k] > job.q * job.q) {
        ends.push_back(i);
        fars.push_back(job.far[k]);
      }
    }
  if (ends.empty()) return;
  constexpr size_t room = LegRefusals::kNodes;
  std::vector<uint8_t> refused(ends.size());
  std::vector<int32_t> behind(ends.size() * room);
  job.refusals(*job.mesh, ends.data(), fars.data(), static_cast<int32_t>(ends.size()), job.q,
               refused.data(), behind.data());
  for (size_t c = 0; c < ends.size(); ++c) {
    const size_t k = static_cast<size_t>(ends[c]);
    job.refused[k] = refused[c];
    std::copy_n(behind.data() + c * room, room, job.behind.data() + k * room);
  }
}

// Whether tetrahedron c is flat: inverted, or two opposite legs closer than
// 0.4 of its shortest leg.
bool flat_cell(const CompMesh& m, int32_t c) {
  double shortest = 1e300, length[7];
  for (int l = 1; l <= 6; ++l) {
    const int32_t a = m.nodix(c, kTetLeg[l][0]), b = m.nodix(c, kTetLeg[l][1]);
    length[l] = std::sqrt(dist2(m.pos[a], m.pos[b]));
    shortest = std::min(shortest, length[l]);
  }
  const double volume = m.cell_volume3(c);
  if (volume < 0) return true;
  // The lines of opposite legs u, v lie 6 V / (|u| |v| sin) apart, so the
  // legs at least 6 V / (|u| |v|): a cell clear of the limit by that much
  // (with room for rounding) needs no segment distances.
  const double limit = 0.4 * shortest * (1 + 1e-6);
  if (6 * volume > limit * length[1] * length[4] && 6 * volume > limit * length[2] * length[5] &&
      6 * volume > limit * length[3] * length[6])
    return false;
  double least = 1e300;
  for (int l = 1; l <= 3; ++l) {
    const int k = l + 3;
    least = std::min(least, segment_segment_distance3(
                                m.pos[m.nodix(c, kTetLeg[l][0])], m.pos[m.nodix(c, kTetLeg[l][1])],
                                m.pos[m.nodix(c, kTetLeg[k][0])], m.pos[m.nodix(c, kTetLeg[k][1])]));
  }
  return volume < 0 || 0.4 * shortest > least;
}

struct FlatScan {
  const CompMesh* mesh = nullptr;
  int32_t region = 0;
  std::vector<uint8_t> flat;
};

void flat_scan_worker(void* data, int first, int last, int, int slot) {
  KX_TRACE_THREAD("CompMesh::scan_flat_cells:flat", slot);
  auto& job = *static_cast<FlatScan*>(data);
  const CompMesh& m = *job.mesh;
  for (int32_t c = first; c <= last; ++c)
    if (m.cell_live(c) && (job.region == 0 || m.cellreg[c] == job.region))
      job.flat[static_cast<size_t>(c)] = flat_cell(m, c);
}

}  // namespace

int32_t CompMesh::scan_legs_3d(int32_t region, double q) {
  KX_TRACE_THREAD("CompMesh::scan_legs_3d", thread_slot);
  const bool timing = ms_timing();
  const uint32_t mark = timing ? GlobalData::elapsed_ms(0) : 0;
  int32_t removed = 0;
  LVector nabors{"nabors"};
  NodeMarks seen;
  std::vector<int32_t> around;
  ServiceThreadVector* pool = mesh_workers();
  LegScan ahead;
  int32_t known = 0;  // nodes 1..known tested ahead
  if (pool && pool->count() > 1 && nnodes >= kParallelScanNodes) {
    known = nnodes;
    ahead.mesh = this;
    ahead.region = region;
    ahead.q = q;
    ahead.far.assign(static_cast<size_t>(known) + 1, 0);
    ahead.best.assign(static_cast<size_t>(known) + 1, 0.0);
    ahead.tested.assign(static_cast<size_t>(known) + 1, 0);
    ahead.touched.assign(static_cast<size_t>(known) + 1, 0);
    // The refusals are tested only for the removal they speak for.
    if (remove_leg_hook && leg_refusals.test && leg_refusals.removal == remove_leg_hook) {
      ahead.refusals = leg_refusals.test;
      ahead.refused.assign(static_cast<size_t>(known) + 1, 0);
      ahead.behind.assign((static_cast<size_t>(known) + 1) * LegRefusals::kNodes, 0);
    }
    pool->parallel_service(leg_scan_worker, &ahead, known, "CompMesh::scan_legs_3d:far");
  }
  for (int32_t i = 1; i <= nnodes; ++i) {
    if (known > 0 && i > kLegScanBlock && i % kLegScanBlock == 1) {
      const int32_t last = std::min(known, i + kLegScanBlock - 1);
      int32_t retests = 0;
      for (int32_t j = i; j <= last && retests < kLegScanRetests; ++j)
        retests += scanned_node(*this, j, region) && retest(ahead, j);
      if (retests >= kLegScanRetests) {
        ++ahead.round;
        ahead.offset = i - 1;
        ahead.again = true;
        pool->parallel_service(leg_scan_worker, &ahead, last - i + 1, "CompMesh::scan_legs_3d:far");
      }
    }
    if (scanned_node(*this, i, region)) {
      int32_t far = 0;
      double best = 0;
      bool fresh = false;
      if (i <= known && test_stands(ahead, i)) {
        far = ahead.far[static_cast<size_t>(i)];
        best = ahead.best[static_cast<size_t>(i)];
        fresh = true;
      } else {
        farthest_nabor(*this, i, seen, nabors, far, best);
      }
      if (far > 0 && best > q * q && remove_leg_hook && !(fresh && refusal_stands(ahead, i))) {
        // The ring around the leg (the corners of the cells holding both
        // ends) before, and the nodes of the cells at both ends after.
        around.clear();
        if (known > 0) {
          const LVector& cells = nodecells[i];
          for (int32_t j = 1; j <= cells.size(); ++j)
            if (corner_of(cells[j], far))
              for (int k = 1; k <= nvert; ++k) around.push_back(nodix(cells[j], k));
        }
        if (remove_leg_hook(*this, i, far, q, 0.2)) {
          ++removed;
          if (known > 0) {
            for (int32_t end : {i, far})
              for (int32_t j = 1; j <= nodecells[end].size(); ++j)
                for (int k = 1; k <= nvert; ++k) around.push_back(nodix(nodecells[end][j], k));
            for (const int32_t v : around)
              if (v > 0 && v <= known) ahead.touched[static_cast<size_t>(v)] = ahead.round;
          }
        }
      }
    }
    if (i % 4096 == 0) test_interrupt();
  }
  if (timing)
    std::fprintf(debug(), "Timing: SCAN_LEGS3 TIME = %d MS\n",
                 static_cast<int>(GlobalData::elapsed_ms(mark)));
  return removed;
}

int32_t CompMesh::scan_flat_cells(int32_t region) {
  KX_TRACE_THREAD("CompMesh::scan_flat_cells", thread_slot);
  const bool timing = ms_timing();
  const uint32_t mark = timing ? GlobalData::elapsed_ms(0) : 0;
  int32_t resolved = 0;
  ServiceThreadVector* pool = mesh_workers();
  FlatScan ahead;
  int32_t known = 0;  // cells 1..known tested ahead
  std::vector<uint8_t> stale;
  if (pool && pool->count() > 1 && ncells >= kParallelScanCells) {
    known = ncells;
    ahead.mesh = this;
    ahead.region = region;
    ahead.flat.assign(static_cast<size_t>(known) + 1, 0);
    stale.assign(static_cast<size_t>(known) + 1, 0);
    pool->parallel_service(flat_scan_worker, &ahead, known, "CompMesh::scan_flat_cells:flat");
  }
  for (int32_t c = 1; c <= ncells; ++c) {
    if ((c - 1) % 4096 == 0 && c > 1) test_interrupt();
    if (!cell_live(c) || (region != 0 && cellreg[c] != region)) continue;
    const bool flat = c <= known && !stale[static_cast<size_t>(c)]
                          ? ahead.flat[static_cast<size_t>(c)] != 0
                          : flat_cell(*this, c);
    if (!flat) continue;
    double length[7] = {0, 0, 0, 0, 0, 0, 0};
    bool on_face[7] = {false, false, false, false, false, false, false};
    for (int l = 1; l <= 6; ++l) {
      const int32_t a = nodix(c, kTetLeg[l][0]), b = nodix(c, kTetLeg[l][1]);
      length[l] = std::sqrt(dist2(pos[a], pos[b]));
      on_face[l] = common_face(a, b) > 0;
    }
    for (int attempt = 0; attempt < 6; ++attempt) {
      int pick = 0;
      for (int l = 1; l <= 6; ++l)
        if (!on_face[l] && length[l] > 0 && (pick == 0 || length[l] > length[pick])) pick = l;
      if (pick == 0) break;
      const int32_t a = nodix(c, kTetLeg[pick][0]), b = nodix(c, kTetLeg[pick][1]);
      if (remove_leg_hook && remove_leg_hook(*this, a, b, 2.0, 0.2)) {
        ++resolved;
        for (int32_t end : {a, b})
          for (int32_t j = 1; j <= nodecells[end].size(); ++j) {
            const int32_t e = nodecells[end][j];
            if (e > 0 && e <= known) stale[static_cast<size_t>(e)] = 1;
          }
        break;
      }
      length[pick] *= 0.01;
    }
  }
  if (timing)
    std::fprintf(debug(), "Timing: Scan_Flat_Cells ms=%d\n",
                 static_cast<int>(GlobalData::elapsed_ms(mark)));
  return resolved;
}
