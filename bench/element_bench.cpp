// Element forms, the inner loop of assembly: per cell of a triangle grid,
// the element Jacobian and the element residual of the P1 and P2 Laplacian
// and of the nonlinear diffusion term (1 + u^2) grad u, evaluated from
// their term trees, beside a hand-written loop that computes the same
// element matrix from the same quadrature points (the reference). Every
// figure includes loading the cell and placing its quadrature points.
// BM_TreeOverHand runs five times per case, quiet and (with KX_BENCH_LOAD)
// loaded, so that its ratios come with their median and spread.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>

#include "base/thread_context.h"
#include "bench/bench_load.h"
#include "control/pde_data.h"
#include "equations/element.h"
#include "equations/evaluator.h"
#include "expr/modifier.h"
#include "expr/tree.h"
#include "mesh/model/comp_mesh.h"
#include "solvers/basis.h"
#include "solvers/quad_rule.h"
#include "solvers/solution_set.h"

namespace {

Tree* binary(int op, Tree* l, Tree* r) {
  Tree* t = new Tree(op);
  t->set_leaf(1, l);
  t->set_leaf(2, r);
  return t;
}
Tree* u(int dc = 0) {
  Tree* t = new Tree(TreeOp::varble, 1);
  t->dc1 = static_cast<uint8_t>(dc);
  return t;
}
Tree* phi(int dc = 0) {
  Tree* t = new Tree(TreeOp::febasis, 1);
  t->dc1 = static_cast<uint8_t>(dc);
  return t;
}
Tree* integral(Tree* e, int dc) {
  Tree* t = new Tree(TreeOp::integral, 1);
  t->set_leaf(1, e);
  t->dc1 = static_cast<uint8_t>(dc);
  return t;
}
Tree* k_of_u() { return binary(TreeOp::addop, new Tree(1.0), binary(TreeOp::mulop, u(), u())); }

// Laplacian: grad u . grad v; its Jacobian grad phi . grad v.
Tree* laplace_residual() {
  return binary(TreeOp::addop, integral(u(1), 1), integral(u(2), 2));
}
Tree* laplace_jacobian() {
  return binary(TreeOp::addop, integral(phi(1), 1), integral(phi(2), 2));
}
// (1 + u^2) grad u . grad v and its Jacobian
// (2 u phi grad u + (1 + u^2) grad phi) . grad v.
Tree* diffusion_residual() {
  return binary(TreeOp::addop, integral(binary(TreeOp::mulop, k_of_u(), u(1)), 1),
                integral(binary(TreeOp::mulop, k_of_u(), u(2)), 2));
}
Tree* diffusion_jacobian() {
  auto part = [](int c) {
    Tree* a = binary(TreeOp::mulop, binary(TreeOp::mulop, new Tree(2.0), binary(TreeOp::mulop, u(), phi())), u(c));
    Tree* b = binary(TreeOp::mulop, k_of_u(), phi(c));
    return integral(binary(TreeOp::addop, a, b), c);
  };
  return binary(TreeOp::addop, part(1), part(2));
}

constexpr int kGrid = 16;  // 2 * 16 * 16 cells

struct Setup {
  PDEData problem{nullptr, nullptr, "bench", "", 0, 0};
  std::unique_ptr<CompMesh> mesh;
  std::unique_ptr<SolutionSet> set;
  BVector counts;
  Evaluator* ev = nullptr;
  Tree* residual[2] = {};
  Tree* jacobian[2] = {};

  explicit Setup(int order) {
    mesh = std::make_unique<CompMesh>(nullptr, 1, 1);
    mesh->set_cell_type(2, 1, 1);
    const int n = kGrid;
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) mesh->new_node(DPoint3{double(i) / n, double(j) / n, 0}, 0);
    auto node = [n](int i, int j) { return j * (n + 1) + i + 1; };
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        mesh->make_triangle(node(i, j), node(i + 1, j), node(i + 1, j + 1), 1);
        mesh->make_triangle(node(i, j), node(i + 1, j + 1), node(i, j + 1), 1);
      }
    mesh->resolve_nabors2();
    mesh->build_side_lists(true);
    mesh->set_basis(2, order, 1);
    mesh->build_coefficients(2);
    // The default rule of the basis.
    problem.quadratures[0] = &quadrature_table(0, static_cast<int>(mesh->basis->id));
    problem.quadratures[1] = nullptr;
    set = std::make_unique<SolutionSet>(1, 0, false);
    counts.resize(1, 1);
    counts[1] = 20;
    set->cofnum = &counts;
    set->values[1].resize(mesh->meshdof, mesh->meshdof);
    for (int k = 1; k <= mesh->meshdof; ++k) set->values[1][k] = 0.3 + 0.1 * std::sin(0.37 * k);
    thread_workspace(-1).bind(problem.handle);
    ev = Evaluator::get_mesh_evaluator(mesh.get(), set.get(), -1, 0);
    residual[0] = laplace_residual();
    jacobian[0] = laplace_jacobian();
    residual[1] = diffusion_residual();
    jacobian[1] = diffusion_jacobian();
  }
  ~Setup() {
    Evaluator::release_evaluator(ev);
    for (Tree* t : residual) Free_Tree(t);
    for (Tree* t : jacobian) Free_Tree(t);
    problem.quadratures[0] = nullptr;
    thread_workspace(-1).bind(nullptr);
  }
  int cells() const { return 2 * kGrid * kGrid; }
  void place(int cell) {
    mesh->load_element(ev->element, cell);
    ev->volume_weights();
  }
};

void prepare() {
  static bool done = false;
  if (done) return;
  register_expression_parts();
  register_evaluation_parts();
  build_basis_tables();
  build_quadrature_tables();
  done = true;
}

// form: 0 Laplacian, 1 nonlinear diffusion; what: 0 Jacobian from the
// tree, 1 residual from the tree, 2 the hand-written Jacobian, 3 only the
// loading and weighting that all of them include.
void BM_ElementForm(benchmark::State& state) {
  prepare();
  const int order = static_cast<int>(state.range(0));
  const int form = static_cast<int>(state.range(1));
  const int what = static_cast<int>(state.range(2));
  Setup s(order);
  Evaluator& ev = *s.ev;
  DMatrix m;
  DVector r;
  const int n = ev.element->NCOF;
  DMatrix hand(n, n);
  DVector slice;
  double check = 0;
  for (auto _ : state) {
    for (int c = 1; c <= s.cells(); ++c) {
      s.place(c);
      if (what == 0) {
        ev.vol_jacobian(m, s.jacobian[form]);
        check += m(1, 1);
      } else if (what == 1) {
        ev.vol_galerkin(r, s.residual[form]);
        check += r[1];
      } else if (what == 3) {
        // Loading and weighting alone: the part every form shares.
        check += ev.element->area;
      } else {
        // The reference: the same element matrix written out by hand.
        Element& e = *ev.element;
        e.gather_cslice(slice, s.set->values[1]);
        for (int i = 1; i <= n; ++i)
          for (int j = 1; j <= n; ++j) hand(i, j) = 0;
        for (int q = 1; q <= ev.volume_points; ++q) {
          Locator& l = ev.quad_locator(Evaluator::kVolumeQuad, q);
          if (!l.gradients_evaluated) l.basis_gradients();
          const double w = ev.quad_point(Evaluator::kVolumeQuad, q).weight[0];
          const double* bx = l.bx.data + 1;
          const double* by = l.by.data + 1;
          if (form == 0) {
            for (int i = 0; i < n; ++i) {
              const double ax = w * bx[i], ay = w * by[i];
              double* row = &hand(i + 1, 1);
              for (int j = 0; j < n; ++j) row[j] += ax * bx[j] + ay * by[j];
            }
          } else {
            const double* b = l.b.data + 1;
            double uu = 0, ux = 0, uy = 0;
            for (int i = 0; i < n; ++i) {
              uu += slice[i + 1] * b[i];
              ux += slice[i + 1] * bx[i];
              uy += slice[i + 1] * by[i];
            }
            const double k = 1 + uu * uu;
            for (int i = 0; i < n; ++i) {
              const double ax = w * bx[i], ay = w * by[i];
              double* row = &hand(i + 1, 1);
              for (int j = 0; j < n; ++j)
                row[j] += ax * (2 * uu * b[j] * ux + k * bx[j]) + ay * (2 * uu * b[j] * uy + k * by[j]);
            }
          }
        }
        check += hand(1, 1);
      }
    }
  }
  benchmark::DoNotOptimize(check);
  state.SetItemsProcessed(state.iterations() * s.cells());
}

// The tree forms against the reference in one loop, alternating cell by
// cell so that both see the same machine load: the ratios of the whole
// per-cell cost and of the form alone (loading and weighting taken off).
void BM_TreeOverHand(benchmark::State& state) {
  prepare();
  const int order = static_cast<int>(state.range(0));
  const int form = static_cast<int>(state.range(1));
  auto load = start_load(state.range(2) != 0);
  Setup s(order);
  Evaluator& ev = *s.ev;
  const int n = ev.element->NCOF;
  DMatrix m, hand(n, n);
  DVector slice;
  using clock = std::chrono::steady_clock;
  double t_place = 0, t_tree = 0, t_hand = 0, check = 0;
  for (auto _ : state) {
    for (int c = 1; c <= s.cells(); ++c) {
      auto t0 = clock::now();
      s.place(c);
      auto t1 = clock::now();
      ev.vol_jacobian(m, s.jacobian[form]);
      auto t2 = clock::now();
      check += m(1, 1);
      s.place(c);
      auto t3 = clock::now();
      Element& e = *ev.element;
      e.gather_cslice(slice, s.set->values[1]);
      for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) hand(i, j) = 0;
      for (int q = 1; q <= ev.volume_points; ++q) {
        Locator& l = ev.quad_locator(Evaluator::kVolumeQuad, q);
        if (!l.gradients_evaluated) l.basis_gradients();
        const double w = ev.quad_point(Evaluator::kVolumeQuad, q).weight[0];
        const double* b = l.b.data + 1;
        const double* bx = l.bx.data + 1;
        const double* by = l.by.data + 1;
        double uu = 0, ux = 0, uy = 0;
        if (form == 1)
          for (int i = 0; i < n; ++i) {
            uu += slice[i + 1] * b[i];
            ux += slice[i + 1] * bx[i];
            uy += slice[i + 1] * by[i];
          }
        const double k = 1 + uu * uu;
        for (int i = 0; i < n; ++i) {
          const double ax = w * bx[i], ay = w * by[i];
          double* row = &hand(i + 1, 1);
          if (form == 0)
            for (int j = 0; j < n; ++j) row[j] += ax * bx[j] + ay * by[j];
          else
            for (int j = 0; j < n; ++j)
              row[j] += ax * (2 * uu * b[j] * ux + k * bx[j]) + ay * (2 * uu * b[j] * uy + k * by[j]);
        }
      }
      auto t4 = clock::now();
      check += hand(1, 1);
      t_place += std::chrono::duration<double>(t1 - t0).count();
      t_tree += std::chrono::duration<double>(t2 - t1).count();
      t_hand += std::chrono::duration<double>(t4 - t3).count();
    }
  }
  benchmark::DoNotOptimize(check);
  const double cells = static_cast<double>(state.iterations()) * s.cells();
  state.counters["place_ns"] = 1e9 * t_place / cells;
  state.counters["tree_form_ns"] = 1e9 * t_tree / cells;
  state.counters["hand_form_ns"] = 1e9 * t_hand / cells;
  state.counters["form_ratio"] = t_tree / t_hand;
  state.counters["cell_ratio"] = (t_place + t_tree) / (t_place + t_hand);
}

// The Jacobian tree alone on one loaded cell, repeated: the cost of the
// form without loading and weighting.
void BM_JacobianOnOneCell(benchmark::State& state) {
  prepare();
  Setup s(static_cast<int>(state.range(0)));
  const int form = static_cast<int>(state.range(1));
  s.place(1);
  DMatrix m;
  double check = 0;
  for (auto _ : state) {
    s.ev->vol_jacobian(m, s.jacobian[form]);
    check += m(1, 1);
  }
  benchmark::DoNotOptimize(check);
}

}  // namespace

// The run with the counters comes first: the report's columns are those of
// its first run.
BENCHMARK(BM_TreeOverHand)
    ->ArgNames({"order", "form", "load"})
    ->ArgsProduct({{1, 2}, {0, 1}, load_count() > 0 ? std::vector<int64_t>{0, 1} : std::vector<int64_t>{0}})
    ->Repetitions(5);
BENCHMARK(BM_JacobianOnOneCell)->ArgNames({"order", "form"})->ArgsProduct({{1, 2}, {0, 1}});

// order, form (0 Laplacian, 1 nonlinear diffusion), what (0 Jacobian tree,
// 1 residual tree, 2 hand-written Jacobian: the reference, 3 loading and
// weighting alone).
BENCHMARK(BM_ElementForm)
    ->ArgNames({"order", "form", "what"})
    ->ArgsProduct({{1, 2}, {0, 1}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMicrosecond);
