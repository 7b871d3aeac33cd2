// The 2-D advancing front over whole regions: the unit square and the unit
// disk (a polygon of boundary segments) at a constant spacing swept down,
// in triangles per second with the smallest and the mean smallest angle of
// the cells. The reference, in the same run, stores the same number of
// triangles of a structured grid into a mesh: the cost of the mesh storage
// alone, beside which the generator's own work shows.
#include "geometry/domain.h"  // before the mesh headers: their node kinds hide the domain's classes

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "mesh/generation/node_front2d.h"
#include "mesh/model/comp_mesh.h"

namespace {

// A closed polygon as the one include region of a domain, its boundary
// rows at spacing h.
struct PolygonRegion {
  Domain d{nullptr, nullptr};
  explicit PolygonRegion(const std::vector<std::pair<double, double>>& corners) {
    d.dimension = 2;
    const int32_t r = d.regions.add_region(includereg, 0, 0);
    std::vector<int32_t> j;
    for (const auto& c : corners) {
      const double p[3] = {c.first, c.second, 0};
      j.push_back(d.joints.find_or_add_joint(p, d.limits, 0));
    }
    const int32_t l = d.loops.new_loop();
    for (size_t k = 0; k < j.size(); ++k) {
      const int32_t e = d.edges.make_line_edge(j[k], j[(k + 1) % j.size()], d.limits, nullptr);
      d.edges[e]->left = r;
      d.edges[e]->regions.push(r);
      d.loops.add_edge(l, e);
    }
    d.regions[r]->loops.push(l);
    d.bound_regions();
    d.edges.joinings();
  }
  void profile(double h) {
    d.nominal_spacing = h;
    d.limits.fuzz = 1e-9;
    for (int32_t k = 1; k <= d.joints.count; ++k) d.joints[k]->spacing = h;
    for (int32_t e = 1; e <= d.edges.count; ++e) {
      class Edge& edge = *d.edges[e];
      const double* a = d.joints[edge.joint1]->pos;
      const double* b = d.joints[edge.joint2]->pos;
      edge.feature_points.resize(0, 0);
      edge.feature_spacings.resize(0, 0);
      edge.feature_distances.resize(0, 0);
      edge.feature_points.push(DPoint3{a[0], a[1], 0});
      edge.feature_points.push(DPoint3{b[0], b[1], 0});
      edge.feature_spacings.push(h);
      edge.feature_spacings.push(h);
      edge.feature_distances.push(0);
      edge.feature_distances.push(std::hypot(b[0] - a[0], b[1] - a[1]));
    }
  }
};

std::vector<std::pair<double, double>> square() { return {{0, 0}, {1, 0}, {1, 1}, {0, 1}}; }
std::vector<std::pair<double, double>> disk(double h) {
  const int n = std::max(8, static_cast<int>(std::ceil(2 * M_PI / h)));
  std::vector<std::pair<double, double>> c;
  for (int k = 0; k < n; ++k) c.emplace_back(std::cos(2 * M_PI * k / n), std::sin(2 * M_PI * k / n));
  return c;
}

struct Angles {
  double least = 180, mean = 0;
};
Angles angles(const CoreMesh& m) {
  Angles a;
  int32_t cells = 0;
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) continue;
    ++cells;
    double least = 180;
    for (int k = 0; k < 3; ++k) {
      const DPoint3& p = m.pos[m.nodix(c, k + 1)];
      const DPoint3& u = m.pos[m.nodix(c, (k + 1) % 3 + 1)];
      const DPoint3& w = m.pos[m.nodix(c, (k + 2) % 3 + 1)];
      const double ux = u.x - p.x, uy = u.y - p.y, wx = w.x - p.x, wy = w.y - p.y;
      least = std::min(least, std::atan2(std::fabs(ux * wy - uy * wx), ux * wx + uy * wy) * 180 / M_PI);
    }
    a.least = std::min(a.least, least);
    a.mean += least;
  }
  if (cells > 0) a.mean /= cells;
  return a;
}

// state.range(0): 0 the square, 1 the disk; range(1): 1 / h.
void BM_FrontMesh(benchmark::State& state) {
  const double h = 1.0 / static_cast<double>(state.range(1));
  const bool is_disk = state.range(0) == 1;
  int64_t triangles = 0;
  Angles a;
  for (auto _ : state) {
    state.PauseTiming();
    PolygonRegion region(is_disk ? disk(h) : square());
    region.profile(h);
    CompMesh m(nullptr, 0, 0);
    m.domain = &region.d;
    m.set_cell_type(2, 1, 1);
    m.assign_joint_nodes();
    m.grid_edges(0, {});
    state.ResumeTiming();
    NodeFront2d front(nullptr, &m, &region.d, h, h);
    if (!front.meshgen("BENCH", 0)) state.SkipWithError("the front did not close");
    state.PauseTiming();
    triangles += m.ncells;
    a = angles(m);
    state.ResumeTiming();
  }
  state.counters["triangles/s"] =
      benchmark::Counter(static_cast<double>(triangles), benchmark::Counter::kIsRate);
  state.counters["min_angle"] = a.least;
  state.counters["mean_min_angle"] = a.mean;
  state.SetLabel(is_disk ? "disk" : "square");
}
BENCHMARK(BM_FrontMesh)
    ->ArgsProduct({{0, 1}, {10, 20, 40, 80}})
    ->Unit(benchmark::kMillisecond);

// Reference: the same mesh storage filled with a structured grid of about
// the generator's triangle count on the square (2 n^2 triangles at n =
// 1.07 / h).
void BM_StructuredReference(benchmark::State& state) {
  const int n = static_cast<int>(1.07 * static_cast<double>(state.range(0)));
  int64_t triangles = 0;
  for (auto _ : state) {
    CompMesh m(nullptr, 0, 0);
    m.set_cell_type(2, 1, 1);
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) m.new_node(DPoint3{double(i) / n, double(j) / n, 0}, 0);
    auto node = [n](int i, int j) { return 1 + i + (n + 1) * j; };
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        m.make_triangle(node(i, j), node(i + 1, j), node(i + 1, j + 1), 1);
        m.make_triangle(node(i, j), node(i + 1, j + 1), node(i, j + 1), 1);
      }
    m.resolve_nabors2();
    triangles += m.ncells;
  }
  state.counters["triangles/s"] =
      benchmark::Counter(static_cast<double>(triangles), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StructuredReference)->Arg(10)->Arg(20)->Arg(40)->Arg(80)->Unit(benchmark::kMillisecond);

}  // namespace
