// The proximity pass of the layered mesher timed on its own: a thin layer
// (z = 0 under z = 0.02 + 0.1 x y over the unit square) parsed and built as
// the grid stage does, both surfaces meshed at NGRID swept, then one
// proximity pass over the pair (each surface's interior nodes against
// every node of the other: quadratic in the node count, as the pass is
// meant to be). The closing table gives nodes, seconds and the fitted
// exponent of the time over the node count.
// KX_PROXIMITY_BENCH_QUICK=1 keeps to small sizes.
#include "geometry/domain_spec.h"  // before the mesh headers: their node kinds hide the domain's classes

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/rt_exception.h"
#include "base/window_services.h"
#include "batch/batch_services.h"
#include "bench/bench_engine.h"
#include "bench/bench_main.h"
#include "control/config.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "equations/evaluator.h"
#include "geometry/domain_evaluation.h"
#include "mesh/model/comp_mesh.h"
#include "startup/engine_startup.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool quick() { return env_flag("KX_PROXIMITY_BENCH_QUICK"); }

struct Figure {
  int64_t ngrid = 0;
  int64_t nodes = 0;  // both surfaces
  int32_t refined = 0;
  double seconds = 0;
};

std::vector<Figure>& figures() {
  static std::vector<Figure> list;
  return list;
}

fs::path scratch() { return bench_scratch("kx_proximity_bench"); }

void engine_set_up() { bench_engine_set_up(); }

// The layered domain as the grid stage builds it, then both surface meshes.
void mesh_surfaces(PDEData& pd) {
  DomainSpec& s = *pd.domain_spec;
  Domain* t = new Domain(pd.handle, nullptr);
  pd.domain3d = t;
  s.start_base_domain(*t);
  s.sheet_funs();
  s.layer_surfaces();
  s.build_3d_domain(*t);
  const int32_t n = s.sheetdomains.count;
  s.nsheetmeshes = n;
  s.sheetmeshes = new CompMesh*[n + 1]();
  const CoreMesh::FormulaEvaluation formulas = CoreMesh::formula_evaluation(*pd.evaluator);
  for (int32_t j = 1; j <= n; ++j) {
    auto* m = new CompMesh(&pd, 0, 0);
    s.sheetmeshes[j] = m;
    m->domain = s.sheetdomains[j];
    m->set_basis(2, 1, 1);
    m->maxdim = 3;
    s.surface_density(j);
    s.sheetdomains[j]->build_features(pd.ngrid, j);
  }
  for (int32_t j = 1; j <= n; ++j) {
    s.surface_domain(j);
    s.sheetmeshes[j]->assign_joint_nodes();
    s.sheetmeshes[j]->grid_edges(j, formulas);
    s.sheetmeshes[j]->grid_surface(j);
  }
}

void release_surfaces(DomainSpec& s) {
  for (int32_t j = 1; j <= s.nsheetmeshes; ++j) delete s.sheetmeshes[j];
  delete[] s.sheetmeshes;
  s.sheetmeshes = nullptr;
  s.nsheetmeshes = 0;
}

bool time_pass(int64_t ngrid, Figure& fig, std::string& error) {
  engine_set_up();
  const fs::path folder = scratch();
  if (folder.empty()) {
    error = "no scratch folder";
    return false;
  }
  std::ofstream(folder / (std::string("thin") + global_data().script_ext.c_str()), std::ios::binary)
      << "TITLE 'thin'\nCOORDINATES CARTESIAN3\nSELECT NGRID = " << ngrid
      << " GRIDARC = 30 ASPECT = 2 GROW2D = 1.3 GROW3D = 1.3\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\n"
         "EXTRUSION z = 0, 0.02 + 0.1*x*y\n"
         "BOUNDARIES\n  REGION 1 START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO "
         "CLOSE\nEND\n";
  const std::string dir = folder.string() + "/";
  PDEData problem(nullptr, nullptr, "thin", dir.c_str(), 0, 0);
  BoundWorkspace bound(problem.handle);
  try {
    if (problem.do_parse() != PDEParsed) {
      error = "the script did not parse";
      return false;
    }
    mesh_surfaces(problem);
    DomainSpec& s = *problem.domain_spec;
    fig.nodes = s.sheetmeshes[1]->nnodes + s.sheetmeshes[2]->nnodes;
    const Clock::time_point start = Clock::now();
    fig.refined = s.proximity_pass(1, *problem.evaluator, problem.grow3d);
    fig.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    release_surfaces(s);
  } catch (const RTException& e) {
    release_surfaces(*problem.domain_spec);
    error = e.message() ? e.message() : "the surfaces could not be meshed";
    return false;
  }
  return true;
}

void BM_ProximityPass(benchmark::State& state) {
  Figure fig;
  fig.ngrid = state.range(0);
  for (auto _ : state) {
    std::string error;
    if (!time_pass(fig.ngrid, fig, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(fig.seconds);
  }
  state.counters["nodes"] = static_cast<double>(fig.nodes);
  state.counters["refined"] = fig.refined;
  figures().push_back(fig);
}

void print_table() {
  if (figures().empty()) return;
  std::printf("\none proximity pass over a thin layer's two surface meshes\n");
  std::printf("%8s %10s %10s %10s\n", "NGRID", "nodes", "refined", "seconds");
  std::vector<double> n, t;
  for (const Figure& f : figures()) {
    std::printf("%8lld %10lld %10d %10.4f\n", static_cast<long long>(f.ngrid),
                static_cast<long long>(f.nodes), f.refined, f.seconds);
    n.push_back(static_cast<double>(f.nodes));
    t.push_back(f.seconds);
  }
  std::printf("time exponent over nodes: %.2f\n", log_log_slope(n, t));
}

struct TableAtEnd {
  TableAtEnd() { bench_at_end(print_table); }
} table_at_end;

struct Registration {
  Registration() {
    const std::vector<int64_t> sizes =
        quick() ? std::vector<int64_t>{4, 8} : std::vector<int64_t>{10, 20, 40, 80};
    register_sized("proximity/thin_layer", BM_ProximityPass, sizes);
  }
} registration;

}  // namespace
