// Expression evaluation at a point, the innermost step of assembly: a sum of
// n terms sin(k*X) * Y^2 + exp(-X/k), n swept, and the same behind a user
// function call, reported in terms evaluated per second. The call frames
// and work vectors are reused, so the steady loop measures no allocation.
// The sum once more through the guarded entry shows what its recovery point
// costs.
#include <benchmark/benchmark.h>

#include "control/pde_data.h"
#include "equations/evaluator.h"
#include "equations/formulas.h"
#include "expr/modifier.h"
#include "expr/parameter.h"
#include "expr/tree.h"
#include "script/pde_sym_table.h"

namespace {

Tree* binary(int op, Tree* l, Tree* r) {
  Tree* t = new Tree(op);
  t->left = l;
  t->right = r;
  return t;
}

Tree* unary(int op, Tree* x) {
  Tree* t = new Tree(op);
  t->left = x;
  return t;
}

// The sum over k = 1..n of sin(k*X) * Y^2 + exp(-X/k), where x and y make
// the leaves that stand for X and Y (coordinates or function arguments).
Tree* terms(int n, Tree* (*x)(), Tree* (*y)()) {
  Tree* sum = nullptr;
  for (int k = 1; k <= n; ++k) {
    Tree* a =
        binary(TreeOp::mulop, unary(TreeOp::sinop, binary(TreeOp::mulop, new Tree(double(k)), x())),
               unary(TreeOp::square, y()));
    Tree* b = unary(TreeOp::expop,
                    binary(TreeOp::divop, unary(TreeOp::negateop, x()), new Tree(double(k))));
    Tree* term = binary(TreeOp::addop, a, b);
    sum = sum ? binary(TreeOp::addop, sum, term) : term;
  }
  return sum;
}

Tree* coord_x() {
  return new Tree(TreeOp::coordop, 1);
}
Tree* coord_y() {
  return new Tree(TreeOp::coordop, 2);
}
// Arguments 1 and 2 of user function 1.
Tree* arg_x() {
  return new Tree(TreeOp::fargop, 1 * 16 + 1);
}
Tree* arg_y() {
  return new Tree(TreeOp::fargop, 1 * 16 + 2);
}

struct Problem {
  Problem() : problem(nullptr, nullptr, "bench", "", 0, 0) {}
  PDEData problem;
};

void prepare() {
  static bool done = false;
  if (done) return;
  register_expression_parts();
  register_evaluation_parts();
  done = true;
}

void BM_EvalAtPoint(benchmark::State& state) {
  prepare();
  Problem p;
  Evaluator& ev = *p.problem.evaluator;
  Tree* tree = terms(static_cast<int>(state.range(0)), coord_x, coord_y);
  double x = 0.1;
  for (auto _ : state) {
    ev.set_point(x, 0.5, 0);
    benchmark::DoNotOptimize(ev.eval(tree));
    x += 1e-6;
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  Free_Tree(tree);
}

void BM_EvalUserFunction(benchmark::State& state) {
  prepare();
  Problem p;
  Evaluator& ev = *p.problem.evaluator;
  IDRecord symbol(BString("F"));
  Parameter& table = *p.problem.formulas->parameters;
  int f = table.add_param(&symbol, SymKind::FunctionParameter);
  table.set_definition(f, 0, 0, terms(static_cast<int>(state.range(0)), arg_x, arg_y));
  Tree* call = new Tree(TreeOp::function, f);
  call->left = new Tree(TreeOp::argchain);
  call->left->left = coord_x();
  call->left->right = new Tree(TreeOp::argchain);
  call->left->right->left = coord_y();
  double x = 0.1;
  for (auto _ : state) {
    ev.set_point(x, 0.5, 0);
    benchmark::DoNotOptimize(ev.eval(call));
    x += 1e-6;
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  Free_Tree(call);
  table.release();
}

// The same sum through eval_root, the guarded entry the plots, fits and
// integrals use: the difference to BM_EvalAtPoint is the recovery point set
// around each evaluation.
void BM_EvalRoot(benchmark::State& state) {
  prepare();
  Problem p;
  Evaluator& ev = *p.problem.evaluator;
  Tree* tree = terms(static_cast<int>(state.range(0)), coord_x, coord_y);
  double x = 0.1;
  for (auto _ : state) {
    ev.set_point(x, 0.5, 0);
    benchmark::DoNotOptimize(ev.eval_root(tree));
    x += 1e-6;
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  Free_Tree(tree);
}

}  // namespace

BENCHMARK(BM_EvalAtPoint)->RangeMultiplier(4)->Range(1, 256);
BENCHMARK(BM_EvalUserFunction)->RangeMultiplier(4)->Range(1, 256);
BENCHMARK(BM_EvalRoot)->RangeMultiplier(4)->Range(1, 256);
