// Node merging of a plot cut: the points a cut through a tetrahedral mesh
// makes (each section node met by the six or so cells around it, the
// repeats off by rounding), merged into a plot mesh by the keyed lookup
// of the cut builder. The reference, in the same run: the same points
// merged by searching every node made so far (CoreMesh::make_node), for
// the sizes where that search finishes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "plots/plot_flat_mesh.h"
#include "plots/plot_mesh.h"

namespace {

constexpr double kTolerance = 1e-9;

// range nodes on a square lattice in the plane z = 0.3, each listed six
// times with a jitter well inside the tolerance, shuffled.
std::vector<DPoint3> cut_points(int nodes) {
  int side = 1;
  while (side * side < nodes) ++side;
  std::mt19937 random(11);
  std::uniform_real_distribution<double> jitter(-0.2 * kTolerance, 0.2 * kTolerance);
  std::vector<DPoint3> points;
  points.reserve(static_cast<size_t>(6) * side * side);
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j)
      for (int k = 0; k < 6; ++k)
        points.push_back(DPoint3{double(i) / side + jitter(random), double(j) / side + jitter(random),
                                 0.3 + jitter(random)});
  std::shuffle(points.begin(), points.end(), random);
  return points;
}

void BM_KeyedMerge(benchmark::State& state) {
  const std::vector<DPoint3> points = cut_points(static_cast<int>(state.range(0)));
  int32_t made = 0;
  for (auto _ : state) {
    PlotMesh mesh(nullptr, 2, nullptr);
    plot_flat::NodeMerger merger(mesh, kTolerance);
    for (const DPoint3& p : points) benchmark::DoNotOptimize(merger.node_at(p));
    made = mesh.nnodes;
  }
  state.counters["nodes"] = made;
  state.counters["points/s"] =
      benchmark::Counter(static_cast<double>(points.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FullSearchReference(benchmark::State& state) {
  const std::vector<DPoint3> points = cut_points(static_cast<int>(state.range(0)));
  int32_t made = 0;
  for (auto _ : state) {
    PlotMesh mesh(nullptr, 2, nullptr);
    for (const DPoint3& p : points) benchmark::DoNotOptimize(mesh.make_node(p, 0, kTolerance));
    made = mesh.nnodes;
  }
  state.counters["nodes"] = made;
  state.counters["points/s"] =
      benchmark::Counter(static_cast<double>(points.size()), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

// Section nodes: a cut through a mesh of about 1e5 to 1e6 tetrahedra makes
// some 1e3 to 1e4 of them.
BENCHMARK(BM_KeyedMerge)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullSearchReference)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
