// Assembly of the master matrix: the P2 Poisson system of a triangle grid
// of the unit square (about 350,000 unknowns; KX_ASSEMBLY_BENCH_GRID sets
// the grid) built by PDEData::build_matrix on 1 and 8 workers, beside a
// hand-written loop on one thread that computes the same element matrices
// from the same quadrature points and adds them into a matrix of the same
// pattern (the reference). The figures are per unknown, with the time of
// the worker-pool phase alone beside the whole; the pattern of the master
// matrix is built by an untimed first assembly.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>

#include "base/service_thread_vector.h"
#include "base/thread_context.h"
#include "bench/bench_main.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "equations/element.h"
#include "equations/equation.h"
#include "equations/evaluator.h"
#include "equations/formulas.h"
#include "expr/modifier.h"
#include "expr/tree.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/comp_mesh_parts.h"
#include "solvers/basis.h"
#include "solvers/fsparse_matrix.h"
#include "solvers/master_matrix.h"
#include "solvers/quad_rule.h"
#include "solvers/solution_set.h"
#include "solvers/sparse_cg_strategy.h"
#include "solvers/variable_list.h"

namespace {

Tree* binary(int op, Tree* l, Tree* r) {
  Tree* t = new Tree(op);
  t->set_leaf(1, l);
  t->set_leaf(2, r);
  return t;
}
Tree* phi(int dc) {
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

int grid() {
  const char* text = std::getenv("KX_ASSEMBLY_BENCH_GRID");
  const int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : 295;  // (2n + 1)^2 = 349,281 P2 unknowns
}

void bind_worker(void* data, int, int, int, int slot) {
  thread_workspace(slot).bind(static_cast<PDEData* const*>(data));
}

// One problem for the whole program: the mesh and the map are large.
struct Setup {
  std::unique_ptr<PDEData> problem;
  QuadRule volume{2, 7}, side{1, 3}, leg{1, 3};
  SparseCGStrategy strategy;
  ServiceThreadVector* pool = nullptr;
  int n = 0;

  Setup() {
    register_expression_parts();
    register_evaluation_parts();
    register_equation_records();
    register_variable_records();
    register_master_matrix_parts();
    register_comp_mesh_parts();
    register_solution_set_parts();
    build_basis_tables();
    build_quadrature_tables();
    problem = std::make_unique<PDEData>(nullptr, nullptr, "bench", "", 0, 0);
    PDEData& p = *problem;
    thread_workspace(-1).bind(p.handle);
    p.dimensions = 2;
    p.nvars = 1;
    n = grid();
    CompMesh& m = *p.mesh;
    m.owner = &p;
    m.set_cell_type(2, 1, 1);
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) m.new_node(DPoint3{double(i) / n, double(j) / n, 0}, 0);
    auto node = [this](int i, int j) { return j * (n + 1) + i + 1; };
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        m.make_triangle(node(i, j), node(i + 1, j), node(i + 1, j + 1), 1);
        m.make_triangle(node(i, j), node(i + 1, j + 1), node(i, j + 1), 1);
      }
    m.resolve_nabors2();
    m.build_side_lists(true);
    m.set_basis(2, 2, 1);
    m.build_coefficients(2);
    p.quadratures[0] = &volume;
    p.quadratures[1] = &side;
    p.quadratures[2] = &leg;
    // -div(grad(u)): its Jacobian grad(phi) . grad(v).
    EquationList& list = *p.formulas->equations;
    const int32_t e = list.new_equation(1);
    Equation& q = *list.at(e);
    q.variable = 1;
    q.volume_jacobian.resize(1, 1);
    q.volume_jacobian[1].resize(1, 1);
    q.volume_jacobian[1].replace(1, binary(TreeOp::addop, integral(phi(1), 1), integral(phi(2), 2)));
    p.vcofnum.resize(1, 1);
    p.vcofnum[1] = 6;
    p.solutions[0]->resize_named(1, 0, false, &p.vcofnum, "uset");
    p.solutions[0]->resize_vectors(m.meshdof, m.meshdof);
    p.solutions[0]->values[1].fill(0.0);
    p.active_vars.resize(1, 1);
    p.active_vars[1] = 1;
    p.active_var_indices.resize(1, 1);
    p.active_var_indices[1] = static_cast<uint16_t>(e);
    p.nactive = 1;
    p.all_active = 1;
    p.scaling = 0;
    MasterMatrix& mx = *p.master;
    mx.clear_map();
    mx.system.owner = p.handle;
    mx.size_map(1, m.meshdof, 0);
    for (int32_t j = 1; j <= m.meshdof; ++j) mx.map_unknown("I", 1, j);
    mx.map_matrix();
    mx.set_strategy(&strategy);
    use_workers(1);
    p.build_matrix(p.solutions[0], 0);  // the pattern
  }
  void use_workers(int w) {
    pool = bench_pool(w);
    pool->parallel_service(bind_worker, const_cast<PDEData**>(problem->handle), w, "bind");
    problem->master->pool = &pool;
  }
  int32_t unknowns() const { return problem->master->nt; }
};

Setup& setup() {
  static Setup* s = nullptr;
  if (!s) {
    s = new Setup();
    bench_at_end([] {
      s->problem->master->pool = nullptr;
      for (QuadRule*& q : s->problem->quadratures) q = nullptr;  // members of the setup
      thread_workspace(-1).bind(nullptr);
      delete s;
      s = nullptr;
    });
  }
  return *s;
}

// The milliseconds between two timing lines of the last assembly.
int phase_ms(const std::string& text, const char* from, const char* to) {
  const size_t a = text.rfind(from), b = text.rfind(to);
  if (a == std::string::npos || b == std::string::npos) return 0;
  return std::atoi(text.c_str() + b + std::strlen(to)) - std::atoi(text.c_str() + a + std::strlen(from));
}

// The whole assembly, and (counter cell_loop_ms) its worker-pool phase
// alone from the timing lines; the rest is the job thread's boundary
// phase, reduction and scaling.
void BM_BuildMatrix(benchmark::State& state) {
  Setup& s = setup();
  const int workers = static_cast<int>(state.range(0));
  s.problem->groupload = static_cast<uint8_t>(state.range(1));
  s.use_workers(workers);
  ThreadContext* context = current_thread_context(-1);
  FILE* saved = context->debug_file;
  char* text = nullptr;
  size_t size = 0;
  context->debug_file = open_memstream(&text, &size);
  set_ms_timing(true);
  double loop_ms = 0;
  for (auto _ : state) {
    s.problem->build_matrix(s.problem->solutions[0], 0);
    std::fflush(context->debug_file);
    loop_ms += phase_ms(std::string(text, size), "Build_Matrix: Start Threads ", "Build_Matrix: End Threads ");
  }
  set_ms_timing(false);
  std::fclose(context->debug_file);
  context->debug_file = saved;
  free(text);
  state.counters["cell_loop_ms"] = loop_ms / static_cast<double>(state.iterations());
  state.counters["unknowns"] = s.unknowns();
  state.counters["per_unknown"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * s.unknowns(),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(state.iterations() * s.unknowns());
}

// The reference: the same element matrices written out by hand, added into
// a copy of the master's pattern, one thread, no scaling or reduction.
void BM_HandWrittenLoop(benchmark::State& state) {
  Setup& s = setup();
  PDEData& p = *s.problem;
  CompMesh& m = *p.mesh;
  SparseMatrix a;
  a.copy_pattern(p.master->system);
  Evaluator* ev = Evaluator::get_mesh_evaluator(&m, p.solutions[0], -1, 0);
  DMatrix hand;
  for (auto _ : state) {
    a.fill_values(0.0);
    for (int32_t c = 1; c <= m.ncells; ++c) {
      m.load_element(ev->element, c);
      ev->volume_weights();
      const Element& el = *ev->element;
      const int nc = el.NCOF;
      if (hand.I != nc) hand.Resize(nc, nc, nc);
      hand.fill(0.0);
      for (int q = 1; q <= ev->volume_points; ++q) {
        Locator& l = ev->quad_locator(Evaluator::kVolumeQuad, q);
        if (!l.gradients_evaluated) l.basis_gradients();
        const double w = ev->quad_point(Evaluator::kVolumeQuad, q).weight[0];
        const double* bx = l.bx.data + 1;
        const double* by = l.by.data + 1;
        for (int i = 0; i < nc; ++i) {
          const double ax = w * bx[i], ay = w * by[i];
          double* row = &hand(i + 1, 1);
          for (int j = 0; j < nc; ++j) row[j] += ax * bx[j] + ay * by[j];
        }
      }
      for (int i = 1; i <= nc; ++i)
        for (int j = 1; j <= nc; ++j) a.add_to_element(el.ecofix[i], el.ecofix[j], 0, hand(i, j));
    }
  }
  Evaluator::release_evaluator(ev);
  state.counters["unknowns"] = s.unknowns();
  state.counters["per_unknown"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * s.unknowns(),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(state.iterations() * s.unknowns());
}

}  // namespace

BENCHMARK(BM_BuildMatrix)
    ->ArgNames({"workers", "groupload"})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({4, 0})
    ->Args({8, 0})
    ->Args({8, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_HandWrittenLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
