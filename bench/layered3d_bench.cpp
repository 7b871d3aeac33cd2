// The unit cube as a layered extrusion (one layer from z = 0 to z = 1 over
// the unit square) meshed by the grid stage of a run, parsed and gridded
// in this process as the batch program does it, NGRID swept up to about
// 300,000 tetrahedra. Each mesh gives tetrahedra per second of meshing
// (the grid stage less the initial-mesh file it writes), its smallest and
// largest dihedral angle, its radius-ratio distribution (3 r_in / r_out, 1
// for the regular tetrahedron) and its slivers (smallest dihedral below 10
// degrees). The vertical-edge mixing, the one quadratic pass of the layer
// mesher, is timed on its own: one sweep over the vertical edges of the
// finished domain. The closing table fits the growth exponent. Each size
// runs with one worker and with eight; the digests of their meshes must
// agree.
//
// The peer, in the same run when installed: Gmsh meshing the shared peer
// input cube.geo at the same spacing (one thread, its own 3-D wall time),
// its mesh read back and measured by the same code.
// KX_LAYERED_BENCH_QUICK=1 keeps to small sizes and leaves the peer out.
#include "geometry/domain_spec.h"  // before the mesh headers: their node kinds hide the domain's classes

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/window_services.h"
#include "batch/batch_services.h"
#include "bench/bench_engine.h"
#include "bench/bench_main.h"
#include "bench/gmsh_peer.h"
#include "control/config.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "equations/evaluator.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/leg_refusals.h"
#include "startup/engine_startup.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool quick() { return env_flag("KX_LAYERED_BENCH_QUICK"); }

TetQuality quality_of(const CoreMesh& m) {
  TetQuality q;
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) continue;
    const DPoint3 p[4] = {m.pos[m.nodix(c, 1)], m.pos[m.nodix(c, 2)], m.pos[m.nodix(c, 3)],
                          m.pos[m.nodix(c, 4)]};
    q.add(p);
  }
  q.finish();
  return q;
}

// ---- the figures, printed at the end ----

struct Figure {
  std::string engine;
  int workers = 1;
  int64_t n = 0;  // cells along the cube's edge asked for
  double seconds = 0;
  double mixing = 0;  // one vertical-edge mixing sweep
  TetQuality q;
  uint64_t digest = 0;  // of the finished mesh: equal digests, equal meshes
};
std::vector<Figure>& figures() {
  static std::vector<Figure> list;
  return list;
}
std::vector<std::string>& notes() {
  static std::vector<std::string> list;
  return list;
}

fs::path scratch() { return bench_scratch("kx_layered_bench"); }

void engine_set_up() { bench_engine_set_up(); }

std::string cube_script(int64_t n) {
  return "TITLE 'cube'\nCOORDINATES CARTESIAN3\nSELECT NGRID = " + std::to_string(n) +
         "\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\nEXTRUSION z = 0, 1\nBOUNDARIES\n"
         "  REGION 1 START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nEND\n";
}

bool grid_cube(int64_t n, int workers, Figure& fig, std::string& error) {
  engine_set_up();
  const fs::path folder = scratch();
  if (folder.empty()) {
    error = "no scratch folder";
    return false;
  }
  std::ofstream(folder / (std::string("cube") + global_data().script_ext.c_str()), std::ios::binary)
      << cube_script(n);
  const std::string dir = folder.string() + "/";
  PDEData problem(nullptr, nullptr, "cube", dir.c_str(), 0, 0);
  BoundWorkspace bound(problem.handle);
  problem.mesh_pool = bench_pool(workers);
  try {
    if (problem.do_parse() != PDEParsed) {
      error = "the script did not parse";
      return false;
    }
    const Clock::time_point start = Clock::now();
    problem.do_gridgen();
    const double stage = std::chrono::duration<double>(Clock::now() - start).count();
    const Clock::time_point dump = Clock::now();
    problem.mesh_dump();
    fig.seconds = stage - std::chrono::duration<double>(Clock::now() - dump).count();
    // One mixing sweep over the finished vertical edges.
    CompMesh& m = *problem.mesh;
    Domain& t = *m.domain;
    const Clock::time_point mix = Clock::now();
    for (int32_t e = 1; e <= t.edges.count; ++e)
      if (t.edges[e]->shape == edge_vline && t.edges[e]->live_edge())
        problem.domain_spec->mix_vedge_scale(m, e);
    fig.mixing = std::chrono::duration<double>(Clock::now() - mix).count();
  } catch (const RTException& e) {
    error = e.message() ? e.message() : "the grid stage stopped";
    return false;
  }
  if (!problem.mesh) {
    error = "no mesh";
    return false;
  }
  fig.q = quality_of(*problem.mesh);
  fig.digest = mesh_digest(*problem.mesh);
  return true;
}

// ---- the leg removals of the 3-D relaxation, timed on their own ----
// The removal hook is wrapped with a clock, and the scans' refusal test is
// told it speaks for the wrapper, so the scans run as in the program. Each
// cube run gets a row: the calls that reached the removal, the removals
// made and the seconds inside it.

struct LegRemovalRow {
  int workers = 0;
  int64_t n = 0;
  std::atomic<int64_t> calls{0}, removed{0}, nanoseconds{0};
};
std::deque<LegRemovalRow>& leg_removal_rows() {
  static std::deque<LegRemovalRow> rows;
  return rows;
}
CompMesh::RemoveLeg timed_removal = nullptr;  // the removal the clock wraps

bool timed_remove_leg(CompMesh& mesh, int32_t a, int32_t b, double ratio, double limit) {
  const Clock::time_point start = Clock::now();
  const bool removed = timed_removal(mesh, a, b, ratio, limit);
  if (!leg_removal_rows().empty()) {
    LegRemovalRow& row = leg_removal_rows().back();
    ++row.calls;
    row.removed += removed;
    row.nanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
  }
  return removed;
}

void print_leg_removals() {
  if (leg_removal_rows().empty()) return;
  std::printf("\nleg removals of the 3-D relaxation (calls that reached the removal)\n");
  std::printf("%2s %4s %9s %8s %9s\n", "w", "n", "calls", "removed", "seconds");
  for (const LegRemovalRow& r : leg_removal_rows())
    std::printf("%2d %4lld %9lld %8lld %9.3f\n", r.workers, static_cast<long long>(r.n),
                static_cast<long long>(r.calls.load()), static_cast<long long>(r.removed.load()),
                1e-9 * static_cast<double>(r.nanoseconds.load()));
}

void time_leg_removals(int64_t n, int workers) {
  engine_set_up();
  if (CompMesh::remove_leg_hook != timed_remove_leg && CompMesh::remove_leg_hook) {
    const bool vouched = leg_refusals.removal == CompMesh::remove_leg_hook;
    timed_removal = CompMesh::remove_leg_hook;
    CompMesh::remove_leg_hook = timed_remove_leg;
    if (vouched) leg_refusals.removal = timed_remove_leg;
    bench_at_end(print_leg_removals);
  }
  LegRemovalRow& row = leg_removal_rows().emplace_back();
  row.workers = workers;
  row.n = n;
}

// ---- end of the leg-removal block ----

void run_cube(benchmark::State& state, int workers) {
  Figure fig;
  fig.engine = "Kestrix";
  fig.workers = workers;
  fig.n = state.range(0);
  time_leg_removals(fig.n, workers);
  for (auto _ : state) {
    std::string error;
    if (!grid_cube(fig.n, workers, fig, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(fig.seconds);
  }
  state.counters["tets"] = static_cast<double>(fig.q.cells);
  state.counters["tets_per_s"] = static_cast<double>(fig.q.cells) / fig.seconds;
  figures().push_back(fig);
}

void BM_LayeredCube(benchmark::State& state) { run_cube(state, 1); }
void BM_LayeredCube8(benchmark::State& state) { run_cube(state, 8); }

// The peer's runs into the table.
void gmsh_done(const GmshCubeRun& run) {
  Figure fig;
  fig.engine = "Gmsh";
  fig.n = run.n;
  fig.seconds = run.seconds;
  fig.q = run.q;
  figures().push_back(fig);
}

// ---- the closing table ----

void print_table() {
  for (const std::string& n : notes()) std::printf("Not run: %s.\n", n.c_str());
  if (figures().empty()) return;
  std::printf("\nunit cube, NGRID n (Kestrix: layered extrusion, grid stage; Gmsh: cube.geo at h = 1/n)\n");
  std::printf("%-8s %2s %4s %9s %8s %9s %7s %7s %7s %7s %8s %9s %10s\n", "engine", "w", "n", "tets",
              "seconds", "tets/s", "mindih", "maxdih", "rr_min", "rr_mean", "slivers", "rr<0.3",
              "mix_sweep");
  for (const Figure& f : figures())
    std::printf("%-8s %2d %4lld %9lld %8.3f %9.0f %7.2f %7.2f %7.3f %7.3f %8lld %8.4f%% %9.4fs\n",
                f.engine.c_str(), f.workers, static_cast<long long>(f.n),
                static_cast<long long>(f.q.cells),
                f.seconds, static_cast<double>(f.q.cells) / f.seconds, f.q.least, f.q.most,
                f.q.rr_least, f.q.rr_mean, static_cast<long long>(f.q.slivers),
                100.0 * static_cast<double>(f.q.below_03) / static_cast<double>(std::max<int64_t>(1, f.q.cells)),
                f.mixing);
  std::printf("\nradius-ratio distribution (share of tetrahedra from each lower edge)\n");
  std::printf("%-8s %2s %4s", "engine", "w", "n");
  for (double e : TetQuality::kEdges) std::printf("  >=%-5.2f", e);
  std::printf("\n");
  for (const Figure& f : figures()) {
    std::printf("%-8s %2d %4lld", f.engine.c_str(), f.workers, static_cast<long long>(f.n));
    for (int64_t b : f.q.rr_bins)
      std::printf("  %6.2f%%", 100.0 * static_cast<double>(b) / static_cast<double>(std::max<int64_t>(1, f.q.cells)));
    std::printf("\n");
  }
  std::printf("\nmesh digests (node coordinates and cell corners)\n");
  for (const Figure& f : figures())
    if (f.engine == "Kestrix")
      std::printf("%-8s %2d %4lld  %016llx\n", f.engine.c_str(), f.workers, static_cast<long long>(f.n),
                  static_cast<unsigned long long>(f.digest));
  for (const auto& [engine, workers] : {std::pair<std::string, int>{"Kestrix", 1}, {"Kestrix", 8}, {"Gmsh", 1}}) {
    std::vector<double> n, t;
    for (const Figure& f : figures())
      if (f.engine == engine && f.workers == workers && f.q.cells > 0 && f.seconds > 0) {
        n.push_back(static_cast<double>(f.q.cells));
        t.push_back(f.seconds);
      }
    if (n.size() >= 2)
      std::printf("%s, %d worker(s): time grows as N^%.3f over %zu sizes (N log N shows as about 1.1)\n",
                  engine.c_str(), workers, log_log_slope(n, t), n.size());
  }
}

struct TableAtEnd {
  TableAtEnd() { bench_at_end(print_table); }
} table_at_end;

struct Registration {
  Registration() {
    // NGRID 38 gives about 300,000 tetrahedra.
    const std::vector<int64_t> sizes =
        quick() ? std::vector<int64_t>{3, 5} : std::vector<int64_t>{10, 20, 30, 38};
    register_sized("layered3d/cube", BM_LayeredCube, sizes);
    register_sized("layered3d/cube_8workers", BM_LayeredCube8, sizes);
    register_gmsh_cube(sizes, "KX_LAYERED_BENCH_QUICK", scratch, gmsh_done, notes());
  }
} registration;

}  // namespace
