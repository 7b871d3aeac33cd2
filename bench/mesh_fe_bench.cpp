// The finite-element kernels that every element integral and point lookup
// runs: basis values and local derivatives per basis, localising points in
// straight and curved triangles, growing a mesh of triangles, cell
// counts swept across the 16384-entry growth chunk, and the per-cell
// power-basis conversion of the writers.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "equations/element.h"
#include "mesh/model/core_mesh.h"
#include "solvers/basis.h"

namespace {

class BenchMesh : public CoreMesh {
 public:
  BenchMesh() : CoreMesh(nullptr) {}
  void pause_quit(const char*, int) override {}
};

void ensure_tables() {
  static bool built = false;
  if (!built) {
    build_basis_tables();
    build_quadrature_tables();
    built = true;
  }
}

// Values and first derivatives of one basis at a sweep of interior points.
void BM_BasisValuesAndDerivatives(benchmark::State& state) {
  ensure_tables();
  const BasisRecord* b = basis_record(static_cast<uint32_t>(state.range(0)));
  DVector v;
  DMatrix d;
  double L[4] = {0.2, 0.3, 0.1, 0.4};
  for (auto _ : state) {
    basis_values_at(v, b, L, nullptr);
    basis_local_derivatives_at(d, b, L, nullptr);
    benchmark::DoNotOptimize(v[1]);
    benchmark::DoNotOptimize(d(1, 1));
  }
  state.SetLabel(b->name);
}
BENCHMARK(BM_BasisValuesAndDerivatives)->DenseRange(1, 10);

// Localising a point in a loaded triangle: straight (tri3 geometry), and
// curved (tri6 geometry with a bulged side, Newton refinement).
void BM_Localize(benchmark::State& state) {
  ensure_tables();
  const bool curved = state.range(0) != 0;
  BenchMesh m;
  m.set_cell_type(2, 2, curved ? 2 : 1);
  m.new_node({0, 0, 0}, 0);
  m.new_node({1, 0, 0}, 0);
  m.new_node({0, 1, 0}, 0);
  m.make_triangle(1, 2, 3, 1);
  m.resolve_nabors2();
  m.build_side_lists(false);
  if (curved) {
    m.cellflags[1] |= CELL_WARP;
    m.bulge[m.sidix(1, 1)] = DPoint3{0.08, 0.08, 0};
  }
  Element e;
  m.load_element(&e, 1);
  const DPoint3 p{0.31, 0.27, 0};
  for (auto _ : state) {
    e.locator.localize(p);
    benchmark::DoNotOptimize(e.locator.L[0]);
  }
}
BENCHMARK(BM_Localize)->Arg(0)->Arg(1);

// Creating a strip of n triangles with their node-cell links.
void BM_MeshGrowth(benchmark::State& state) {
  ensure_tables();
  const int32_t n = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    BenchMesh m;
    m.set_cell_type(2, 1, 1);
    for (int32_t i = 0; i <= n / 2 + 1; ++i) {
      m.new_node({static_cast<double>(i), 0, 0}, 0);
      m.new_node({static_cast<double>(i), 1, 0}, 0);
    }
    for (int32_t c = 0; c < n; ++c) {
      const int32_t i = c / 2;
      const int32_t a = 2 * i + 1, b = 2 * i + 2, d = 2 * i + 3, e = 2 * i + 4;
      if (c % 2 == 0)
        m.make_triangle(a, d, b, 1);
      else
        m.make_triangle(b, d, e, 1);
    }
    benchmark::DoNotOptimize(m.ncells);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MeshGrowth)->Arg(1000)->Arg(16384)->Arg(40000);

// Nodal values to power-basis coefficients cell by cell, as the transfer
// and restart writers do: a strip of 2000 triangles of order 2 or 3, the
// non-vertex dofs of each cell converted for three fields.
void BM_PowerBasisCells(benchmark::State& state) {
  ensure_tables();
  const int order = static_cast<int>(state.range(0));
  const int32_t n = 2000;
  BenchMesh m;
  m.set_cell_type(2, order, 1);
  for (int32_t i = 0; i <= n / 2 + 1; ++i) {
    m.new_node({0.1 * i, 0, 0}, 0);
    m.new_node({0.1 * i + 0.03 * (i % 3), 0.1, 0}, 0);
  }
  for (int32_t c = 0; c < n; ++c) {
    const int32_t i = c / 2;
    const int32_t a = 2 * i + 1, b = 2 * i + 2, d = 2 * i + 3, e = 2 * i + 4;
    if (c % 2 == 0)
      m.make_triangle(a, d, b, 1);
    else
      m.make_triangle(b, d, e, 1);
  }
  m.resolve_nabors2();
  m.build_side_lists(false);
  Element e;
  m.load_element(&e, 1);
  const int32_t ncof = e.NCOF;
  LVector select(ncof - 3);
  for (int32_t k = 1; k <= select.size(); ++k) select[k] = k + 3;
  DVector nodal(ncof);
  for (auto _ : state) {
    for (int32_t c = 1; c <= m.ncells; ++c) {
      m.load_element(&e, c);
      for (int v = 1; v <= 3; ++v) {
        for (int32_t k = 1; k <= ncof; ++k) nodal[k] = 0.01 * (c + v * k);
        e.tslice.resize(ncof, ncof);
        for (int32_t k = 1; k <= ncof; ++k) e.tslice[k] = 0.5 * k;
        e.power_basis_subset(nodal, select);
        benchmark::DoNotOptimize(e.tslice[ncof]);
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * m.ncells);
}
BENCHMARK(BM_PowerBasisCells)->ArgName("order")->Arg(2)->Arg(3);

}  // namespace
