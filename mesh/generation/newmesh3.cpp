// The 3-D mesh driver of a layered domain: every surface meshed in the
// plane with its edges matched to its neighbours, the surface nodes moved
// into the final mesh, every layer filled, then the final mesh cleaned and
// given its side and leg lists.
#include "geometry/domain_spec.h"  // before the mesh headers: their node kinds hide the domain's classes

#include <atomic>
#include <cmath>
#include <cstdio>

#include "base/rt_exception.h"
#include "base/service_thread_vector.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "control/run_drivers.h"
#include "equations/formulas.h"
#include "geometry/domain3d_support.h"
#include "mesh/generation/mesh_generation.h"
#include "mesh/model/comp_mesh.h"
#include "numerics/point_math.h"

namespace {

double distance(const DPoint3& a, const DPoint3& b) { return pm::norm(pm::operator-(a, b)); }

FILE* thread_debug_file() {
  ThreadContext* c = current_thread_context(-1);
  return c ? c->debug_file : nullptr;
}

JobRecord* job_item(const PDEData& pd) { return pd.job ? pd.job->item() : nullptr; }

void progress_start(const PDEData& pd, const char* caption, int total) {
  if (have_window_services()) window_services().progress_start(job_item(pd), caption, total);
}

void progress_increment(const PDEData& pd) {
  if (have_window_services()) window_services().progress_increment(job_item(pd), 1);
}

void progress_idle(const PDEData& pd) {
  if (have_window_services()) window_services().progress_idle(job_item(pd));
}

void node_status_reset(const PDEData& pd) {
  if (!have_window_services()) return;
  window_services().node_status_reset(job_item(pd), 2);
  window_services().node_status_sync(job_item(pd));
}

// The surface meshes and the sidewall face meshes live only while the
// driver runs; on a failure they go with it.
struct WorkMeshes {
  DomainSpec& spec;
  Domain& base;
  ~WorkMeshes() {
    if (spec.sheetmeshes) {
      for (int32_t j = 1; j <= spec.nsheetmeshes; ++j) delete spec.sheetmeshes[j];
      delete[] spec.sheetmeshes;
    }
    spec.sheetmeshes = nullptr;
    spec.nsheetmeshes = 0;
    for (int32_t f = 1; f <= base.faces.count; ++f) {
      class Face& face = *base.faces[f];
      delete face.mesh;
      face.mesh = nullptr;
    }
  }
};

// A node much closer to a neighbour than its neighbours are on average
// leaves a cell of next to no volume.
bool empty_cell_at(const CompMesh& m, int32_t n, LVector& nabors) {
  if (!m.node_live(n)) return false;
  m.node_nabors(nabors, n);
  if (nabors.size() == 0) return false;
  double sum = 0;
  for (int32_t k = 1; k <= nabors.size(); ++k) sum += distance(m.pos[n], m.pos[nabors[k]]);
  const double d = sum / nabors.size();
  for (int32_t k = 1; k <= nabors.size(); ++k)
    if (distance(m.pos[n], m.pos[nabors[k]]) < 1e-6 * d) return true;
  return false;
}

// Below this many nodes the hand-over costs more than the scan.
constexpr int32_t kParallelEmptyScanNodes = 20000;

struct EmptyScan {
  const CompMesh* mesh = nullptr;
  std::atomic<bool> found{false};
};

void empty_scan_worker(void* data, int first, int last, int, int slot) {
  KX_TRACE_THREAD("MeshGeneration::check_empty_cells:scan", slot);
  auto& job = *static_cast<EmptyScan*>(data);
  LVector nabors{"nabors"};
  for (int32_t n = first; n <= last && !job.found.load(std::memory_order_relaxed); ++n)
    if (empty_cell_at(*job.mesh, n, nabors)) job.found.store(true, std::memory_order_relaxed);
}

// Whether any node is that close: the answer alone, so the nodes may go to
// the workers in any order.
bool has_empty_cell(const CompMesh& m) {
  ServiceThreadVector* pool = m.mesh_workers();
  if (pool && pool->count() > 1 && m.nnodes >= kParallelEmptyScanNodes) {
    EmptyScan job;
    job.mesh = &m;
    pool->parallel_service(empty_scan_worker, &job, m.nnodes, "MeshGeneration::check_empty_cells:scan");
    return job.found.load();
  }
  LVector nabors{"nabors"};
  for (int32_t n = 1; n <= m.nnodes; ++n)
    if (empty_cell_at(m, n, nabors)) return true;
  return false;
}

// A region merged or aligned with the surface below copies that surface's
// mesh of it, and its edges copy their rows from below. Where the surface
// below has no mesh (it bounds no material there: the bottom of a merged
// first layer, or a region void on both sides of it), the region is meshed
// on its own, and an edge whose row below was never gridded is gridded
// here. The heights are those of the merged region's function, so the
// surfaces still coincide.
void unalign_from_unmeshed(DomainSpec& spec, int32_t j) {
  if (j < 2 || j > spec.sheetdomains.count) return;
  Domain& s = *spec.sheetdomains[j];
  const Domain& below = *spec.sheetdomains[j - 1];
  const bool meshed = spec.regioncount[j - 1] != 0;
  auto unmeshed = [&](int32_t t) {
    if (!meshed) return true;
    const int32_t c = t >= 1 && t <= s.regions.count ? s.regions[t]->below : 0;
    return c < 1 || c > below.regions.count || below.regions[c]->kind != includereg;
  };
  for (LVector* list : {&s.align_regions, &s.merge_regions})
    for (int32_t i = list->size(); i >= 1; --i)
      if (unmeshed((*list)[i])) list->remove_value((*list)[i]);
  for (int32_t i = 1; i <= s.edges.count; ++i) {
    class Edge& e = *s.edges[i];
    const int32_t m = e.aligned_below;
    if (m > 0 && (!meshed || m > below.edges.count || !below.edges[m]->live_edge()))
      e.aligned_below = 0;
  }
}

}  // namespace

void MeshGeneration::check_empty_cells(CompMesh& m) {
  if (m.owner && has_empty_cell(m)) m.owner->pause_quit("EMPTY CELL", false);
}

namespace {

// A leg bends with the boundary it runs on: an edge not straight in space
// (a plan line on a curved surface carries edge_curve), or a curved face.
bool boundary_curved(const Domain& d, int kind, int32_t id) {
  if (kind == NodeKind::Edge) {
    if (id < 1 || id > d.edges.count) return false;
    const class Edge& e = *d.edges[id];
    return (e.flags & edge_curve) || (e.shape != edge_line && e.shape != edge_vline);
  }
  return kind == NodeKind::Face && id >= 1 && id <= d.faces.count && d.faces[id]->curved;
}

}  // namespace

void MeshGeneration::tag_legs(CompMesh& m) {
  // Only cells of a quadratic geometry keep bulges; the boundary sides were
  // flagged the same way when the side lists were built.
  const bool curved = m.domain && m.ndim == 3 && m.curved && m.gorder > 1 && m.order > 1;
  bool warped = false;
  for (int32_t l = 1; l <= m.nlegs; ++l) {
    int32_t a = 0, b = 0;
    m.leg_nodes(a, b, l);
    const int32_t e = m.common_edge(a, b);
    const int32_t f = e > 0 ? 0 : m.common_face(a, b);
    m.legkind[l] = e > 0 ? NodeKind::Edge : f > 0 ? NodeKind::Face : NodeKind::Interior;
    m.lbdid[l] = e > 0 ? e : f;
    if (curved && boundary_curved(*m.domain, m.legkind[l], m.lbdid[l])) {
      m.legflags[l] |= LEG_WARP;
      warped = true;
    } else {
      m.legflags[l] &= static_cast<uint8_t>(~LEG_WARP);
    }
  }
  if (!warped || !m.validlegs) return;
  // Every cell on a curved leg is curved, and so is every face holding one.
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) continue;
    bool leg_warped[7] = {false};
    for (int k = 1; k <= 6; ++k) {
      const int32_t l = m.legix(c, k);
      leg_warped[k] = l > 0 && (m.legflags[l] & LEG_WARP);
      if (leg_warped[k]) m.cellflags[c] |= CELL_WARP;
    }
    if (!m.validsides) continue;
    for (int s = 1; s <= 4; ++s) {
      const int32_t side = m.sidix(c, s);
      if (side > 0 && (leg_warped[kTetFaceLegs[s][0]] || leg_warped[kTetFaceLegs[s][1]] ||
                       leg_warped[kTetFaceLegs[s][2]]))
        m.sideflags[side] |= SIDE_WARP;
    }
  }
}

int DomainSpec::newmesh3(CompMesh& M) {
  KX_TRACE("DomainSpec::newmesh3");
  PDEData& pd = layered::problem_of(*this);
  if (!M.domain) TRAP("DomainSpec::newmesh3: the final mesh has no 3-D domain");
  Domain& B = *M.domain;
  const int32_t S = sheetdomains.count;

  // The generators read and grow the node spacings, and every boundary
  // side keeps the face it lies on.
  M.scaled = 1;
  M.tagged = 1;
  node_status_reset(pd);
  if (have_window_services() && pd.plot_panel) window_services().drawing_explode(pd.plot_panel, 0);

  regioncount.resize(S, S);
  for (int32_t j = 1; j <= S; ++j) {
    regioncount[j] = static_cast<int16_t>(surface_density(j));
    sheetdomains[j]->build_features(pd.ngrid, j);
  }

  progress_start(pd, "Mix Scales", 2 * S);
  for (int32_t j = 1; j <= S - 1; ++j) mix_edge_scale(j);
  for (int32_t j = S - 1; j >= 1; --j) mix_edge_scale(j);
  progress_idle(pd);

  {
  Evaluator* evp = pd.evaluator;
  if (!evp) TRAP("DomainSpec::newmesh3: the problem has no evaluator");
  Evaluator& evaluator = *evp;

  if (pd.regular_mesh) {
    progress_start(pd, "Table Sheets", S);
    table_sheets(evaluator);
    progress_idle(pd);
  }

  WorkMeshes work{*this, B};
  nsheetmeshes = S;
  sheetmeshes = new CompMesh*[S + 1]();
  for (int32_t j = 1; j <= S; ++j) {
    auto* s = new CompMesh(&pd, 1, M.sideimaged);
    sheetmeshes[j] = s;
    s->domain = sheetdomains[j];
    s->maxdim = 3;
    s->set_basis(2, 1, 1);
  }

  progress_start(pd, "Grid Edges", S);
  for (int32_t j = 1; j <= S; ++j) {
    surface_domain(j);
    unalign_from_unmeshed(*this, j);
    if (regioncount[j] != 0) {
      sheetmeshes[j]->assign_joint_nodes();
      sheetmeshes[j]->grid_edges(j, CoreMesh::formula_evaluation(evaluator));
    }
    progress_increment(pd);
  }
  progress_idle(pd);

  if (!axial) {
    progress_start(pd, "Align", 2 * S);
    for (int32_t j = 1; j <= S - 1; ++j) align_edges(j, true);
    for (int32_t j = S - 1; j >= 1; --j) align_edges(j, false);
    progress_idle(pd);
  }

  if (pd.domain_review) pd.pause_quit("DomainSpec", true);

  for (int32_t j = 1; j <= S; ++j) {
    if (regioncount[j] == 0) continue;
    sheetmeshes[j]->grid_surface(j);
    if (j == 1 && bendadapted && M.gorder > 1) broken_sheets(evaluator);
    limits.extend_bounds(sheetdomains[j]->limits);
  }

  if (axial) {
    for (int32_t j = 1; j <= S; ++j) rotate_surface_nodes(*sheetmeshes[j]);
    rotate_sheetfuns(B);
  }

  if (S < 2) Parse_Error_noloc("Domain is Empty!", nullptr, nullptr);
  double volume = 0;
  for (int32_t k = 1; k <= S - 1; ++k) volume += layer_volume(k, evaluator);
  if (!(volume > 0)) Parse_Error_noloc("Domain is Empty!", nullptr, nullptr);

  for (int32_t k = 1; k <= S - 1; ++k) check_pinchouts(k, evaluator);
  for (int32_t k = S - 1; k >= 1; --k) check_pinchouts(k, evaluator);

  if (pd.proximity && !bendadapted && !axial) {
    proximity(S, evaluator, pd.grow3d);
    for (int32_t k = 1; k <= S - 1; ++k) align_edges(k);
    for (int32_t k = S - 1; k >= 1; --k) align_edges(k);
  }

  for (int32_t j = 1; j <= S; ++j)
    if (regioncount[j] != 0) copy_surface_nodes(M, j);
  M.order_bnodes(M.enodelist);

  static_cast<DomainLimits&>(B.limits) = limits;
  const double ngrid = pd.ngrid > 0 ? pd.ngrid : 1;
  nominal_spacing = limits.max_range / ngrid;
  B.nominal_spacing = nominal_spacing;

  if (have_window_services())
    window_services().progress_start_percent(job_item(pd), "Volume Mesh", 100);
  node_status_reset(pd);

  const int32_t nreg = B.regions.count;
  const int32_t old = M.borders.size();
  M.borders.Resize(nreg, nreg);
  for (int32_t r = old + 1; r <= nreg; ++r) M.borders[r].len = 0;
  if (M.borderboxes.count < nreg) M.borderboxes.resize(nreg, nreg);
  for (int32_t k = 1; k <= S - 1; ++k) grid_layer(M, k);
  M.validnabors = 1;
  progress_idle(pd);
  }  // the surface and face meshes go here

  // Nodes no cell uses: surface nodes of void or pinched regions.
  bool unused = false;
  for (int32_t n = 1; n <= M.nnodes; ++n) {
    if (!M.node_live(n)) continue;
    if (n > M.nodecells.size() || M.nodecells[n].size() == 0) {
      M.nodeflags[n] &= static_cast<uint8_t>(~NODE_LIVE);
      unused = true;
    }
  }
  // Cells split around a fixed point leave their old cell behind.
  for (int32_t c = 1; c <= M.ncells && !unused; ++c) unused = !M.cell_live(c);
  if (unused) M.mesh_compress(319, 0);

  MeshGeneration::check_empty_cells(M);

  for (int32_t c = 1; c <= M.ncells; ++c) {
    const int32_t r = M.cellreg[c];
    M.cellmat[c] = r >= 1 && r <= B.matmap.size() ? B.matmap[r] : 0;
  }

  M.set_basis(pd.dimensions, pd.current_order, pd.geometric_order);
  M.build_side_lists(false);
  M.build_leg_lists(pd.current_order > 2);
  MeshGeneration::tag_legs(M);
  const bool periodic = B.periodics.count > 0;
  if (periodic) M.map_3d_periodics();
  M.midsides3(*pd.evaluator);
  if (periodic) M.split_doubly_bounded_cells();

  FILE* f = thread_debug_file();
  if (f && (pd.print_grid || M.dbcompmesh)) {
    M.print_mesh(f, "MESHER3", 0);
    if (pd.formulas) pd.formulas->bcs.print(f, pd);
  }
  run_calls::status_mesh(pd, M, 0, "Final 3D Mesh", 0, 0, 0, 0, true);
  return 1;
}

CompMesh* DomainSpec::upper_sheet_mesh(int32_t k) const {
  if (!sheetmeshes || k < 1 || k + 1 > nsheetmeshes) return nullptr;
  // An axial extrusion whose last surface lies at a full turn closes on
  // surface 1.
  if (axial && k + 1 == nsheetmeshes && k + 1 <= sheetdomains.count) {
    const Domain& top = *sheetdomains[k + 1];
    double angle = -1e300;
    for (int32_t j = 1; j <= top.joints.count; ++j) angle = std::fmax(angle, top.joints[j]->input[2]);
    if (angle > 0.999 * 2 * M_PI) return sheetmeshes[1];
  }
  return sheetmeshes[k + 1];
}
