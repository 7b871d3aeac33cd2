// The 3-D node front filling the closed surface of the unit cube (each face
// a structured triangulation at spacing h, activated, bifurcated and grown
// as the layer mesher does it), spacings swept down to about 300,000
// tetrahedra. Each fill gives tetrahedra per second of the growth (the
// surface is built outside the timing) and is checked: positive cells whose
// volumes sum to 1. The closing table fits the exponent of the time over
// the tetrahedron count; a cost of N log N shows as a little above 1.
//
// The reference, in the same run when installed: Gmsh meshing the unit
// cube of the shared peer input (cube.geo) at the same spacings (one
// thread, its own 3-D wall time), with its rate and exponent in the table.
//
// The proposal pass of each round of growth, on its own: every node of a
// bumpy sheet of triangles proposed afresh over a border spacing that
// varies from node to node, in node order and on eight workers (as on a
// quiet machine).
// KX_FRONT3D_BENCH_QUICK=1 keeps to small sizes and leaves the peer out.
#include "mesh/generation/tests/front_mesh3d_fixture.h"  // before the bench headers: the mesh's node kinds

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/service_thread_vector.h"
#include "bench/bench_main.h"
#include "bench/gmsh_peer.h"
#include "mesh/generation/tests/closed_surfaces.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool quick() { return env_flag("KX_FRONT3D_BENCH_QUICK"); }

struct Figure {
  std::string engine;
  double spacing = 0;
  long long tets = 0;
  double seconds = 0;
};
std::vector<Figure>& figures() {
  static std::vector<Figure> list;
  return list;
}
std::vector<std::string>& notes() {
  static std::vector<std::string> list;
  return list;
}

// Spacing of argument n: the cube's edge in n cells.
double spacing_of(int64_t n) { return 1.0 / static_cast<double>(n); }

void BM_FillCube(benchmark::State& state) {
  const double h = spacing_of(state.range(0));
  Figure fig{"Kestrix", h, 0, 0};
  for (auto _ : state) {
    CompMesh surface(nullptr, 0, 0);
    closed_surfaces::box_surface(surface, 1, 1, 1, h);
    closed_surfaces::Fill fill;
    const Clock::time_point start = Clock::now();
    const bool ok = fill.run(surface, h);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    long long cells = 0;
    double volume = 0;
    bool positive = true;
    for (int32_t c = 1; c <= fill.m.ncells; ++c) {
      if (!fill.m.cell_live(c)) continue;
      const double v = fill.m.cell_volume3(c);
      positive = positive && v > 0;
      volume += v;
      ++cells;
    }
    if (!ok || !positive || std::fabs(volume - 1) > 1e-9) {
      state.SkipWithError("the fill is not a sound mesh of the cube");
      return;
    }
    fig.tets = cells;
    fig.seconds = seconds;
    state.SetIterationTime(seconds);
  }
  state.counters["tets"] = static_cast<double>(fig.tets);
  state.counters["tets_per_s"] = static_cast<double>(fig.tets) / fig.seconds;
  figures().push_back(fig);
}

// A sheet of side x side front nodes at spacing 0.1 over a border list of
// its parents, border boxes built; the pool (null: none) owns the work.
struct Sheet : Front3 {
  PDEData problem{nullptr, nullptr, "proposals", "", 1, 0};
  Sheet(int side, ServiceThreadVector* pool) : Front3(0.1) {
    if (pool) {
      problem.mesh_pool = pool;
      vol.owner = &problem;
    }
    std::vector<int32_t> id(static_cast<size_t>(side) * side);
    for (int i = 0; i < side; ++i)
      for (int j = 0; j < side; ++j) {
        const double x = 0.1 * i, y = 0.1 * j;
        id[static_cast<size_t>(i) * side + j] =
            node(x, y, 0.05 * std::sin(3 * x) * std::cos(2 * y));
      }
    auto at = [&](int i, int j) { return id[static_cast<size_t>(i) * side + j]; };
    for (int i = 0; i + 1 < side; ++i)
      for (int j = 0; j + 1 < side; ++j) {
        tri(at(i, j), at(i + 1, j), at(i + 1, j + 1));
        tri(at(i, j), at(i + 1, j + 1), at(i, j + 1));
      }
    vol.borders.Resize(1, 1);
    for (int32_t n = 1; n <= vol.nnodes; ++n)
      vol.borders[1].push(n, 0.05 + 0.1 * std::fabs(std::sin(0.37 * n)));
    vol.build_border_boxes(1);
    for (int32_t n = 1; n <= f.nnodes; ++n) f.naborize2(n);
    f.node_resize();
    f.cell_resize();
    for (int32_t c = 1; c <= f.ncells; ++c) f.face_data(c);
  }
  ~Sheet() { vol.owner = nullptr; }
};

// range(0): nodes along the sheet's side; range(1): workers (0: none).
void BM_Proposals(benchmark::State& state) {
  const int workers = static_cast<int>(state.range(1));
  std::unique_ptr<ServiceThreadVector> pool;
  if (workers > 0) {
    pool = std::make_unique<ServiceThreadVector>(workers, nullptr, nullptr);
    pool->set_others_running(0);
  }
  Sheet t(static_cast<int>(state.range(0)), pool.get());
  for (auto _ : state) {
    t.f.keep_steps(true);  // forgets the kept steps: every node integrates afresh
    t.f.refresh_proposals();
    benchmark::DoNotOptimize(t.f.solidang[1]);
  }
  state.counters["nodes"] = static_cast<double>(t.f.nnodes);
}

fs::path scratch() { return bench_scratch("kx_front3d_bench"); }

// The peer's runs into the table.
void gmsh_done(const GmshCubeRun& run) {
  figures().push_back(Figure{"Gmsh", spacing_of(run.n), run.q.cells, run.seconds});
}

// ---- the closing table ----

void print_table() {
  for (const std::string& n : notes()) std::printf("Not run: %s.\n", n.c_str());
  if (figures().empty()) return;
  std::printf("\nunit cube filled at spacing h (Kestrix: the 3-D node front; Gmsh: its 3-D mesher)\n");
  std::printf("%-8s %8s %10s %10s %12s\n", "engine", "h", "tets", "seconds", "tets/s");
  for (const Figure& f : figures())
    std::printf("%-8s %8.4f %10lld %10.3f %12.0f\n", f.engine.c_str(), f.spacing, f.tets,
                f.seconds, static_cast<double>(f.tets) / f.seconds);
  for (const char* engine : {"Kestrix", "Gmsh"}) {
    std::vector<double> n, t;
    for (const Figure& f : figures())
      if (f.engine == engine && f.tets > 0 && f.seconds > 0) {
        n.push_back(static_cast<double>(f.tets));
        t.push_back(f.seconds);
      }
    if (n.size() >= 2)
      std::printf("%s: time grows as N^%.3f over %zu sizes (N log N shows as about 1.1)\n",
                  engine, log_log_slope(n, t), n.size());
  }
}

struct TableAtEnd {
  TableAtEnd() { bench_at_end(print_table); }
} table_at_end;

struct Registration {
  Registration() {
    // Cells along the edge: 40 gives about 330,000 tetrahedra.
    const std::vector<int64_t> sizes =
        quick() ? std::vector<int64_t>{4, 8} : std::vector<int64_t>{10, 20, 30, 40};
    register_sized("front3d/cube", BM_FillCube, sizes);
    // 100 x 100 nodes: about the front of the layered cube at NGRID 38.
    for (int workers : {0, 8})
      benchmark::RegisterBenchmark("front3d/proposals", BM_Proposals)
          ->Args({quick() ? 48 : 100, workers})
          ->Unit(benchmark::kMillisecond);
    register_gmsh_cube(sizes, "KX_FRONT3D_BENCH_QUICK", scratch, gmsh_done, notes());
  }
} registration;

}  // namespace
