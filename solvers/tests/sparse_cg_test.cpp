// The iterative solver: every method with every preconditioner it takes,
// on the five-point Poisson matrix and (for the methods that do not need
// symmetry) a convection-diffusion matrix, against a dense LU solve; the
// pairs it refuses; the automatic choices and their labels; the status
// codes; the debug log; the threaded solve against the serial one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/eval_workspace_head.h"
#include "base/rt_exception.h"
#include "base/runtime_hooks.h"
#include "base/thread_context.h"
#include "base/service_thread_vector.h"
#include "base/tests/log_capture.h"
#include "containers/work_pools.h"
#include "solvers/sparse_cg.h"
#include "solvers/sparse_cg_strategy.h"
#include "solvers/sparse_matrix.h"
#include "solvers/tests/sparse_test_matrices.h"

namespace {

using namespace sparse_test;
using S = SparseCGStrategy;

constexpr int32_t kGrid = 12;  // 144 unknowns, lines of 12 as blocks

struct Solve {
  DVectorPool vectors;
  SparseCGStrategy strategy;
  SparseCG solver;
  DVector x;

  Solve(SparseMatrix& A, int method, int precon, int32_t block, int32_t bandwidth = 0) {
    strategy.init(&vectors, nullptr, nullptr);
    strategy.method = method;
    strategy.precon = precon;
    strategy.bandwidth = bandwidth;
    strategy.set_limits(3000, 1e-9, 0);
    solver.set_strategy(strategy);
    solver.set_matrix(&A, "test");
    NVector blocks;
    if (block > 0)
      for (int32_t k = 0; k < A.N / block; ++k) blocks.push(static_cast<uint16_t>(block));
    solver.set_preconditioner(0, 0, 0, blocks);
  }
  int run(const DVector& b) { return solver.cg(x, b); }
  // The same method and preconditioner on workers (init resets both).
  void on_workers(ServiceThreadVector** workers, int32_t limit = 3000) {
    const auto method = strategy.method;
    const auto precon = strategy.precon;
    strategy.init(&vectors, workers, nullptr);
    strategy.method = method;
    strategy.precon = precon;
    strategy.set_limits(limit, 1e-9, 0);
    solver.set_strategy(strategy);
  }
};

struct Pair {
  int method;
  int precon;
  const char* label;
};

// Every valid pair. Orthomin with BlockInv runs with the incomplete
// Cholesky factor. The band of BLU spans the grid for Orthomin (an exact
// split: the band LU of a symmetric matrix is not a symmetric split); the
// others take the grid lines only.
const Pair kPairs[] = {
    {S::kOrthomin, S::kNoPrecon, "Orthomin/No"},
    {S::kOrthomin, S::kDInv, "Orthomin/DInv"},
    {S::kOrthomin, S::kAtA, "Orthomin/AtA"},
    {S::kOrthomin, S::kBInv, "Orthomin/BInv"},
    {S::kOrthomin, S::kILU, "Orthomin/ILU"},
    {S::kOrthomin, S::kBLU, "Orthomin/BLU"},
    {S::kOrthomin, S::kBlockInv, "Orthomin/ILU"},
    {S::kLanczos, S::kNoPrecon, "Lanczos/No"},
    {S::kLanczos, S::kDInv, "Lanczos/DInv"},
    {S::kLanczos, S::kAtA, "Lanczos/AtA"},
    {S::kLanczos, S::kBInv, "Lanczos/BInv"},
    {S::kLanczos, S::kILU, "Lanczos/ILU"},
    {S::kLanczos, S::kBLU, "Lanczos/BLU"},
    {S::kLanczos, S::kBlockInv, "Lanczos/BlockInv"},
    {S::kLanczos2, S::kNoPrecon, "Lanczos2/No"},
    {S::kLanczos2, S::kDInv, "Lanczos2/DInv"},
    {S::kLanczos2, S::kAtA, "Lanczos2/AtA"},
    {S::kLanczos2, S::kBInv, "Lanczos2/BInv"},
    {S::kLanczos2, S::kILU, "Lanczos2/ILU"},
    {S::kLanczos2, S::kBLU, "Lanczos2/BLU"},
    {S::kLanczos2, S::kBlockInv, "Lanczos2/BlockInv"},
    {S::kVandenberg, S::kNoPrecon, "Vandenberg/No"},
    {S::kVandenberg, S::kDInv, "Vandenberg/DInv"},
    {S::kVandenberg, S::kAtA, "Vandenberg/AtA"},
    {S::kVandenberg, S::kBInv, "Vandenberg/BInv"},
    {S::kVandenberg, S::kILU, "Vandenberg/ILU"},
    {S::kVandenberg, S::kBLU, "Vandenberg/BLU"},
    {S::kBiCGstab, S::kNoPrecon, "BiCGstab/No"},
    {S::kBiCGstab, S::kDInv, "BiCGstab/DInv"},
    {S::kBiCGstab, S::kAtA, "BiCGstab/AtA"},
    {S::kBiCGstab, S::kBInv, "BiCGstab/BInv"},
    {S::kBiCGstab, S::kILU, "BiCGstab/ILU"},
    {S::kBiCGstab, S::kBLU, "BiCGstab/BLU"},
    {S::kBiCGstab, S::kBlockInv, "BiCGstab/BlockInv"},
    {S::kQMRCGstab, S::kNoPrecon, "QMRCGstab/No"},
    {S::kQMRCGstab, S::kDInv, "QMRCGstab/DInv"},
    {S::kQMRCGstab, S::kAtA, "QMRCGstab/AtA"},
    {S::kQMRCGstab, S::kBInv, "QMRCGstab/BInv"},
    {S::kQMRCGstab, S::kILU, "QMRCGstab/ILU"},
    {S::kQMRCGstab, S::kBLU, "QMRCGstab/BLU"},
    {S::kQMRCGstab, S::kBlockInv, "QMRCGstab/BlockInv"},
};

void check_pair(SparseMatrix& A, const Pair& pair, const char* system) {
  DVector b, reference;
  fill_rhs(b, A.N);
  dense_solve(A, reference, b);
  const int32_t band = pair.method == S::kOrthomin ? 2 * kGrid + 1 : kGrid + 1;
  Solve solve(A, pair.method, pair.precon, kGrid, band);
  const int status = solve.run(b);
  SCOPED_TRACE(std::string(system) + " " + pair.label);
  EXPECT_EQ(status, 0) << SparseCG::status_name(status) << " after " << solve.solver.iterations();
  EXPECT_STREQ(solve.solver.label().c_str(), pair.label);
  EXPECT_LT(max_rel_diff(solve.x, reference), 1e-6) << solve.solver.iterations() << " iterations";
}

// SparseCG::cg: each pair solves the Poisson system as the dense LU does.
TEST(SparseCG, EveryPairSolvesPoisson) {
  SparseMatrix A;
  poisson2d(A, kGrid);
  for (const Pair& pair : kPairs) check_pair(A, pair, "Poisson");
}

// The same for the methods that do not need symmetry, on a matrix that is
// not symmetric.
TEST(SparseCG, NonsymmetricPairsSolveConvectionDiffusion) {
  SparseMatrix A;
  convection_diffusion(A, kGrid, 1.2, -0.6);
  for (const Pair& pair : kPairs)
    if (pair.method != S::kOrthomin) check_pair(A, pair, "convection-diffusion");
}

// Vandenberg's normal equations take no dense block factors, and a code
// beyond the table is refused by every method.
TEST(SparseCG, RefusedPairsRaiseIllegalPreconditioner) {
  SparseMatrix A;
  poisson2d(A, kGrid);
  DVector b;
  fill_rhs(b, A.N);
  const Pair refused[] = {
      {S::kVandenberg, S::kBlockInv, ""}, {S::kOrthomin, 8, ""}, {S::kBiCGstab, 9, ""}};
  for (const Pair& pair : refused) {
    Solve solve(A, pair.method, pair.precon, kGrid);
    try {
      solve.run(b);
      ADD_FAILURE() << pair.method << "/" << pair.precon;
    } catch (const RTException& e) {
      EXPECT_EQ(e.category(), RTException::stop_exec);
      EXPECT_STREQ(e.message(), "Illegal Preconditioner");
    }
  }
}

// FGMRES has no iteration: refused with a script error, never x = 0 "Ok".
TEST(SparseCG, FgmresIsRefused) {
  SparseMatrix A;
  poisson2d(A, 4);
  DVector b;
  fill_rhs(b, A.N);
  Solve solve(A, S::kFGMRes, S::kNoPrecon, 0);
  try {
    solve.run(b);
    ADD_FAILURE();
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), RTException::stop_parse);
    EXPECT_NE(std::string(e.message()).find("FGMRES"), std::string::npos);
  }
}

// SparseCG::setup: undefined method and preconditioner by symmetry, size
// and block sizes, and the program-wide replacement of Orthomin.
TEST(SparseCG, AutomaticChoiceLabels) {
  SparseMatrix sym, non;
  tridiagonal(sym, 50, -1, 4, -1);
  tridiagonal(non, 50, -1, 4, -2);
  DVector b;
  fill_rhs(b, 50);
  struct Case {
    SparseMatrix* matrix;
    int method;
    int precon;
    int32_t block;
    int default_method;
    const char* label;
  };
  const Case cases[] = {
      {&sym, S::kUndefined, S::kUndefined, 0, S::kLanczos, "Orthomin/ILU"},
      {&non, S::kUndefined, S::kUndefined, 0, S::kLanczos, "Lanczos/DInv"},
      {&non, S::kUndefined, S::kUndefined, 5, S::kLanczos, "Lanczos/BInv"},
      {&non, S::kUndefined, S::kUndefined, 1, S::kLanczos, "Lanczos/DInv"},
      {&non, S::kOrthomin, S::kUndefined, 0, S::kBiCGstab, "BiCGstab/DInv"},
      {&non, S::kOrthomin, S::kBlockInv, 5, S::kBiCGstab, "BiCGstab/BlockInv"},
      {&non, S::kUndefined, S::kILU, 0, S::kQMRCGstab, "QMRCGstab/ILU"},
  };
  for (const Case& c : cases) {
    set_default_nonsymmetric_method(c.default_method);
    Solve solve(*c.matrix, c.method, c.precon, c.block);
    EXPECT_EQ(solve.run(b), 0) << c.label;
    EXPECT_STREQ(solve.solver.label().c_str(), c.label);
  }
  // A block list whose sizes are all 0 asks for no preconditioner.
  set_default_nonsymmetric_method(S::kLanczos);
  Solve solve(non, S::kUndefined, S::kUndefined, 0);
  NVector zeros;
  zeros.push(0);
  solve.solver.set_preconditioner(0, 0, 0, zeros);
  EXPECT_EQ(solve.run(b), 0);
  EXPECT_STREQ(solve.solver.label().c_str(), "Lanczos/No");
}

// Solves that hand the solver the same matrix and settings again (as the
// linear steps of a pass do) keep the set-up: the same preconditioner and
// the same answer to the bit. A changed value, preconditioner or default
// method makes a new one.
TEST(SparseCG, KeepsItsSetUpWhileMatrixAndSettingsStay) {
  SparseMatrix A;
  poisson2d(A, kGrid);
  DVector b;
  fill_rhs(b, A.N);
  Solve solve(A, S::kUndefined, S::kUndefined, 0);
  auto again = [&](int precon) {
    solve.strategy.precon = precon;
    solve.solver.set_strategy(solve.strategy);
    solve.solver.set_matrix(&A, "test");
    solve.solver.set_preconditioner(0, 0, 0, NVector());
    EXPECT_EQ(solve.run(b), 0);
  };
  ASSERT_EQ(solve.run(b), 0);
  const std::vector<double> first(solve.x.data + 1, solve.x.data + 1 + A.N);
  EXPECT_EQ(solve.solver.setups(), 1);
  again(S::kUndefined);
  EXPECT_EQ(solve.solver.setups(), 1);
  EXPECT_STREQ(solve.solver.label().c_str(), "Orthomin/ILU");
  for (int32_t i = 1; i <= A.N; ++i) ASSERT_EQ(solve.x[i], first[static_cast<size_t>(i - 1)]) << i;

  A.row[5].value[1] *= 1.5;
  A.row[5].value[1] /= 1.5;  // the same value back: nothing changed
  again(S::kUndefined);
  EXPECT_EQ(solve.solver.setups(), 1);
  // The symmetric change of one pair: a new factor, the answer of a fresh
  // solver.
  for (int32_t p = 1; p <= A.row[1].len; ++p)
    if (A.row[1].index[p] == 2) A.row[1].value[p] = -0.5;
  for (int32_t p = 1; p <= A.row[2].len; ++p)
    if (A.row[2].index[p] == 1) A.row[2].value[p] = -0.5;
  again(S::kUndefined);
  EXPECT_EQ(solve.solver.setups(), 2);
  Solve fresh(A, S::kUndefined, S::kUndefined, 0);
  ASSERT_EQ(fresh.run(b), 0);
  for (int32_t i = 1; i <= A.N; ++i) ASSERT_EQ(solve.x[i], fresh.x[i]) << i;
  again(S::kDInv);
  EXPECT_EQ(solve.solver.setups(), 3);
  EXPECT_STREQ(solve.solver.label().c_str(), "Orthomin/DInv");

  // Not symmetric: the default method is part of the set-up.
  SparseMatrix N;
  convection_diffusion(N, kGrid, 1, 0.5);
  set_default_nonsymmetric_method(S::kLanczos);
  Solve non(N, S::kUndefined, S::kDInv, 0);
  ASSERT_EQ(non.run(b), 0);
  set_default_nonsymmetric_method(S::kBiCGstab);
  non.solver.set_strategy(non.strategy);
  non.solver.set_matrix(&N, "test");
  ASSERT_EQ(non.run(b), 0);
  EXPECT_EQ(non.solver.setups(), 2);
  EXPECT_STREQ(non.solver.label().c_str(), "BiCGstab/DInv");
  set_default_nonsymmetric_method(S::kLanczos);
}

// The same on a pool, with a matrix of several blocks of rows for the
// contents check: a change in the first, a middle or the last block makes a
// new set-up, a matrix left as it was keeps the old one.
TEST(SparseCG, PooledSetUpSeesAChangeInEveryBlockOfRows) {
  SparseMatrix A;
  poisson2d(A, 100);  // 10,000 rows
  DVector b;
  fill_rhs(b, A.N);
  ServiceThreadVector workers(3, nullptr, nullptr);
  workers.set_others_running(0);
  ServiceThreadVector* pool = &workers;
  Solve solve(A, S::kUndefined, S::kDInv, 0);
  solve.strategy.init(&solve.vectors, &pool, nullptr);
  solve.strategy.set_limits(20, 1e-9, 0);
  solve.solver.set_strategy(solve.strategy);
  auto again = [&] {
    solve.solver.set_matrix(&A, "test");
    solve.run(b);
  };
  again();
  EXPECT_EQ(solve.solver.setups(), 1);
  again();
  EXPECT_EQ(solve.solver.setups(), 1);
  int expected = 1;
  for (int32_t row : {1, 5000, A.N}) {
    A.row[row].value[1] *= 1.25;
    again();
    EXPECT_EQ(solve.solver.setups(), ++expected) << "row " << row;
    again();
    EXPECT_EQ(solve.solver.setups(), expected) << "row " << row;
  }
}

// A matrix whose diagonal the Cholesky builder cannot use falls back to the
// block inverse and then the diagonal.
TEST(SparseCG, FailedCholeskyFallsBack) {
  SparseMatrix A;
  tridiagonal(A, 50, 2, 1, 2);  // symmetric, indefinite: a negative pivot
  DVector b;
  fill_rhs(b, 50);
  Solve solve(A, S::kUndefined, S::kUndefined, 0);
  solve.run(b);
  EXPECT_STREQ(solve.solver.label().c_str(), "Orthomin/DInv");
}

// Status -1 (b empty or of another length), -2 (a matrix that is not
// square), 0 with b = 0 (x = 0, no iteration) and 4 at the limit.
TEST(SparseCG, StatusCodes) {
  SparseMatrix A;
  poisson2d(A, kGrid);
  DVector b, empty;
  fill_rhs(b, A.N);
  {
    Solve solve(A, S::kOrthomin, S::kNoPrecon, 0);
    EXPECT_EQ(solve.run(empty), SparseCG::kBadLength);
    DVector short_b;
    fill_rhs(short_b, A.N - 1);
    EXPECT_EQ(solve.run(short_b), SparseCG::kBadLength);
    EXPECT_STREQ(SparseCG::status_name(-1), "CG Bad Length");
  }
  {
    SparseMatrix wide;
    wide.construct1(3, 4, 3);
    for (int32_t i = 1; i <= 3; ++i) wide.set_element(i, i, 1);
    DVector b3;
    fill_rhs(b3, 3);
    Solve solve(wide, S::kBiCGstab, S::kNoPrecon, 0);
    EXPECT_EQ(solve.run(b3), SparseCG::kBadInit);
    EXPECT_STREQ(SparseCG::status_name(-2), "CG Bad Initialization");
  }
  {
    Solve solve(A, S::kOrthomin, S::kILU, 0);
    DVector zero(A.N);
    EXPECT_EQ(solve.run(zero), 0);
    EXPECT_EQ(solve.solver.iterations(), 0);
    for (int32_t i = 1; i <= A.N; ++i) EXPECT_EQ(solve.x[i], 0);
  }
  {
    Solve solve(A, S::kOrthomin, S::kNoPrecon, 0);
    solve.strategy.set_limits(5, 1e-9, 0);
    solve.solver.set_strategy(solve.strategy);
    EXPECT_EQ(solve.run(b), SparseCG::kIterationLimit);
    EXPECT_EQ(solve.solver.iterations(), 5);
    EXPECT_STREQ(SparseCG::status_name(4), "CG iteration Limit");
  }
}

// A matrix whose abort hook answers stops the solve with -4, also when the
// stop falls on the last allowed iteration (the limit does not hide it).
class StoppingMatrix : public SparseMatrix {
 public:
  bool abort_requested() override { return true; }
};

TEST(SparseCG, InterruptOutranksTheIterationLimit) {
  StoppingMatrix A;
  poisson2d(A, kGrid);
  DVector b;
  fill_rhs(b, A.N);
  Solve solve(A, S::kOrthomin, S::kNoPrecon, 0);
  solve.strategy.set_limits(10, 1e-12, 0);
  solve.solver.set_strategy(solve.strategy);
  EXPECT_EQ(solve.run(b), SparseCG::kInterrupt);
  EXPECT_EQ(solve.solver.iterations(), 10);
}

// The divergence rule: from iteration 11 on, a residual average above
// Rabort times the smallest one ends the solve with -3 and its line
// (written whatever the debug switches).
TEST(SparseCG, DivergenceRuleFails) {
  SparseMatrix A;
  convection_diffusion(A, kGrid, 1.2, -0.6);
  DVector b;
  fill_rhs(b, A.N);
  Solve solve(A, S::kLanczos, S::kNoPrecon, 0);
  solve.strategy.rabort = 1.0;
  solve.solver.set_strategy(solve.strategy);
  DebugCapture capture;
  EXPECT_EQ(solve.run(b), SparseCG::kFailed);
  EXPECT_GT(solve.solver.iterations(), 10);
  EXPECT_NE(capture.text().find("SPARSECG Aborts ("), std::string::npos);
}

// A NaN in the system ends the solve with -3 instead of running to the
// limit and reporting success.
TEST(SparseCG, NanResidualFails) {
  SparseMatrix A;
  poisson2d(A, kGrid);
  A.set_element(7, 7, std::nan(""));
  DVector b;
  fill_rhs(b, A.N);
  Solve solve(A, S::kBiCGstab, S::kNoPrecon, 0);
  EXPECT_EQ(solve.run(b), SparseCG::kFailed);
  EXPECT_LT(solve.solver.iterations(), 3);
}

// BiCGstab and QMRCGstab take M^-1 as their right preconditioner: with the
// incomplete LU and the band LU they converge on a convection-diffusion
// matrix in a few dozen iterations (the transposed solves stalled at the
// iteration limit there).
TEST(SparseCG, RightPreconditionedMethodsConverge) {
  SparseMatrix A;
  convection_diffusion(A, 60, 1.2, -0.6);
  DVector b, y;
  fill_rhs(b, A.N);
  const Pair cases[] = {{S::kBiCGstab, S::kILU, ""},
                        {S::kQMRCGstab, S::kILU, ""},
                        {S::kBiCGstab, S::kBLU, ""},
                        {S::kQMRCGstab, S::kBLU, ""}};
  for (const Pair& c : cases) {
    Solve solve(A, c.method, c.precon, 0, 31);
    ASSERT_EQ(solve.run(b), 0);
    EXPECT_LT(solve.solver.iterations(), 100) << solve.solver.label().c_str();
    A.mv(y, solve.x);
    EXPECT_LT(max_rel_diff(y, b), 1e-7) << solve.solver.label().c_str();
  }
}

// precon_solve applies the inverse of the factor that set-up built: on a
// tridiagonal matrix the incomplete LU (non-symmetric) and Cholesky
// (symmetric, up to its 1.01 shift) factors, the full band and the block
// LU are exact inverses, the block inverse is applied once.
TEST(SparseCG, PreconSolveAppliesTheBuiltInverse) {
  SparseMatrix non, sym;
  tridiagonal(non, 60, -1.5, 4, -0.5);
  tridiagonal(sym, 60, -1, 4, -1);
  DVector b, y, z;
  fill_rhs(b, 60);
  struct Case {
    SparseMatrix* matrix;
    int method;
    int precon;
    int32_t block;
    double tolerance;
  };
  const Case cases[] = {
      {&non, S::kBiCGstab, S::kILU, 0, 1e-13},
      {&sym, S::kOrthomin, S::kILU, 0, 0.05},
      {&non, S::kBiCGstab, S::kBLU, 0, 1e-13},
      {&non, S::kBiCGstab, S::kBlockInv, 60, 1e-13},
      {&non, S::kBiCGstab, S::kBInv, 60, 1e-12},
      // With an exact preconditioner s vanishes in the first step, so
      // t . t = 0: QMRCGstab ends converged instead of dividing by it.
      {&non, S::kQMRCGstab, S::kBlockInv, 60, 1e-13},
  };
  for (const Case& c : cases) {
    Solve solve(*c.matrix, c.method, c.precon, c.block, 3);
    ASSERT_EQ(solve.run(b), 0);
    solve.solver.precon_solve(y, nullptr, b);
    c.matrix->mv(z, y);
    EXPECT_LT(max_rel_diff(z, b), c.tolerance) << solve.solver.label().c_str();
  }
}

// DEBUG SPARSECG: two lines per iteration and the final line, only with
// the switch.
PDEData* const kFakeProblem = reinterpret_cast<PDEData*>(0x1000);
int sparsecg_flag(PDEData* problem, const char* name) {
  return problem == kFakeProblem && std::string(name) == "SPARSECG" ? 1 : 0;
}

TEST(SparseCG, DebugLogLines) {
  SparseMatrix A;
  poisson2d(A, 6);
  DVector b;
  fill_rhs(b, A.N);
  Solve solve(A, S::kOrthomin, S::kNoPrecon, 0);
  solve.strategy.set_limits(3, 1e-9, 0);
  solve.solver.set_strategy(solve.strategy);
  DebugCapture capture;
  solve.run(b);
  EXPECT_EQ(capture.text().find("ITERATION"), std::string::npos);

  ThreadContext* context = current_thread_context(-1);
  PDEData* problem = kFakeProblem;
  EvalWorkspaceHead workspace;
  workspace.problem = &problem;
  EvalWorkspaceHead* saved = context->eval_workspace;
  context->eval_workspace = &workspace;
  set_dbflag_hook(sparsecg_flag);
  solve.run(b);
  set_dbflag_hook(nullptr);
  context->eval_workspace = saved;
  const std::string text = capture.text();
  EXPECT_NE(text.find("Orthomin/No ITERATION 1 of 3 Rnorm="), std::string::npos) << text;
  EXPECT_NE(text.find("Orthomin/No ITERATION 3 of 3 Rnorm="), std::string::npos);
  EXPECT_NE(text.find("                   Xnorm="), std::string::npos);
  EXPECT_NE(text.find("Orthomin/No FINAL ITERATION 3 of 3 RNORM="), std::string::npos);
  EXPECT_NE(text.find("Flag=CG iteration Limit"), std::string::npos);
}

// The threaded solve gives the serial solution; Orthomin with the diagonal
// preconditioner or ICCG the same bits for any worker count, their sums
// being taken over fixed blocks of rows or serially. The
// large grid is long enough for the vector operations to go to the pool too
// (370 x 370: 134 blocks, the last one short), its solves cut short: a sum
// split by workers rounds differently from the serial one only now and
// then, so several right sides are tried. Eight workers on the small grid
// leave some without a block.
TEST(SparseCG, ThreadedSolveEqualsSerial) {
  SparseMatrix small, large;
  poisson2d(small, 100);
  poisson2d(large, 370);
  struct Case {
    int method, precon;
    int workers;
    SparseMatrix* A;
    int limit, sides;
    int others;  // -1: as many other programs as leave three free cores
  };
  const Case cases[] = {{S::kBiCGstab, S::kDInv, 4, &small, 3000, 1, 0},
                        {S::kOrthomin, S::kDInv, 8, &small, 3000, 1, 0},
                        {S::kOrthomin, S::kDInv, 2, &large, 3, 8, 0},
                        {S::kOrthomin, S::kDInv, 3, &large, 3, 8, 0},
                        {S::kOrthomin, S::kDInv, 8, &large, 3, 8, 0},
                        {S::kOrthomin, S::kDInv, 8, &large, 3, 3, -1},
                        {S::kOrthomin, S::kILU, 3, &large, 3, 5, 0}};
  const int cores = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  for (const Case& c : cases) {
    ServiceThreadVector workers(c.workers, nullptr, nullptr);
    // The workers run whatever the machine's load; on a busy machine the
    // diagonal passes are cut for the free cores instead.
    workers.set_others_running(c.others >= 0 ? c.others : std::max(0, cores - 3));
    ServiceThreadVector* slot = &workers;
    for (int side = 0; side < c.sides; ++side) {
      SCOPED_TRACE(testing::Message() << "method " << c.method << "/" << c.precon << ", workers "
                                      << c.workers << ", others " << c.others
                                      << ", unknowns " << c.A->N << ", side " << side);
      DVector b;
      fill_rhs(b, c.A->N);
      for (int32_t i = 1; i <= b.len; ++i) b[i] += side * std::cos(0.11 * i * side);
      Solve serial(*c.A, c.method, c.precon, 0);
      serial.strategy.set_limits(c.limit, 1e-9, 0);
      serial.solver.set_strategy(serial.strategy);
      const int status = serial.run(b);
      ASSERT_GE(status, 0);
      Solve threaded(*c.A, c.method, c.precon, 0);
      threaded.on_workers(&slot, c.limit);
      const uint64_t calls = workers.calls();
      ASSERT_EQ(threaded.run(b), status);
      EXPECT_GT(workers.calls(), calls);
      EXPECT_LT(max_rel_diff(threaded.x, serial.x), 1e-7);
      if (c.limit > 100) {
        // A solve run to its end answers the matrix itself, not only the
        // serial solve: both read one packed copy of its rows.
        EXPECT_EQ(status, 0);
        DVector y;
        c.A->mv(y, threaded.x);
        EXPECT_LT(max_rel_diff(y, b), 1e-3);
      }
      if (c.method == S::kOrthomin) {
        EXPECT_EQ(threaded.solver.iterations(), serial.solver.iterations());
        ASSERT_EQ(threaded.x.len, serial.x.len);
        int32_t differ = 0;
        for (int32_t i = 1; i <= serial.x.len; ++i) differ += threaded.x[i] != serial.x[i];
        EXPECT_EQ(differ, 0);
      }
    }
  }
}

}  // namespace

namespace {

// Orthomin on a diagonal matrix with the diagonal preconditioner: exact
// after the first iteration up to rounding (the split diagonal is a square
// root); the stagnation rule, applied from iteration 11 on, then stops.
TEST(SparseCG, DiagonalSystemInOneIteration) {
  SparseMatrix A;
  A.construct1(30, 30, 30);
  for (int32_t i = 1; i <= 30; ++i) A.set_element(i, i, 1.0 + i);
  DVector b;
  fill_rhs(b, 30);
  Solve solve(A, S::kOrthomin, S::kDInv, 0);
  ASSERT_EQ(solve.run(b), 0);
  EXPECT_EQ(solve.solver.iterations(), 11);
  EXPECT_LT(solve.solver.rnorm(), 1e-14 * solve.solver.r0());
  for (int32_t i = 1; i <= 30; ++i) EXPECT_NEAR(solve.x[i], b[i] / (1.0 + i), 1e-15);
}

// A matrix product that fails ends the solve with -3: here the matrix
// was widened after its set-up, so the product refuses x.
TEST(SparseCG, FailedProductFails) {
  SparseMatrix A;
  poisson2d(A, 8);
  DVector b;
  fill_rhs(b, A.N);
  Solve solve(A, S::kBiCGstab, S::kDInv, 0);
  ASSERT_EQ(solve.run(b), 0);
  A.resize1(A.N, A.N + 1);
  DebugCapture capture;
  EXPECT_EQ(solve.run(b), SparseCG::kFailed);
  EXPECT_NE(capture.text().find("SPARSECG matrix product failed: VECTOR LENGTH ERROR"),
            std::string::npos)
      << capture.text();
}

// print_precon lists the preconditioner under its storage name.
TEST(SparseCG, PreconditionerListings) {
  SparseMatrix A;
  tridiagonal(A, 20, -1, 4, -2);
  DVector b;
  fill_rhs(b, 20);
  const Pair cases[] = {{S::kBiCGstab, S::kDInv, "DIPrecon"},
                        {S::kBiCGstab, S::kBInv, "BIPrecon"},
                        {S::kBiCGstab, S::kILU, "LUPrecon"},
                        {S::kBiCGstab, S::kBLU, "BANDLU PRECON(5)"},
                        {S::kBiCGstab, S::kBlockInv, "BlockPrecon"}};
  for (const Pair& c : cases) {
    Solve solve(A, c.method, c.precon, 5, 5);
    ASSERT_EQ(solve.run(b), 0);
    DebugCapture capture;
    solve.solver.print_precon(nullptr);
    EXPECT_NE(capture.text().find(c.label), std::string::npos) << c.label << "\n" << capture.text();
  }
}

}  // namespace

namespace {

// More rows than 16-bit offsets reach, numbered at random as a mesh may
// number them (diagonal 6: a few dozen iterations): Orthomin with the
// diagonal preconditioner iterates in a band numbering of its own.
constexpr int32_t kScrambledGrid = 190;  // 36,100 unknowns

double relative_residual(const SparseMatrix& A, const DVector& x, const DVector& b) {
  DVector y;
  A.mv(y, x);
  double r = 0, s = 0;
  for (int32_t i = 1; i <= b.len; ++i) {
    r += (y[i] - b[i]) * (y[i] - b[i]);
    s += b[i] * b[i];
  }
  return std::sqrt(r / s);
}

// The answer comes back in the matrix's numbering, the same bits on eight
// workers as serially.
TEST(SparseCG, DiagonalSolveRunsInABandNumbering) {
  SparseMatrix A;
  scrambled_grid(A, kScrambledGrid, 6, 11);
  DVector b;
  fill_rhs(b, A.N);
  Solve serial(A, S::kOrthomin, S::kDInv, 0);
  ASSERT_EQ(serial.run(b), 0);
  EXPECT_LT(relative_residual(A, serial.x, b), 1e-8);
  EXPECT_GT(serial.solver.packed_reach(), 0);
  EXPECT_LE(serial.solver.packed_reach(), 2 * kScrambledGrid);

  ServiceThreadVector workers(8, nullptr, nullptr);
  workers.set_others_running(0);
  ServiceThreadVector* slot = &workers;
  Solve threaded(A, S::kOrthomin, S::kDInv, 0);
  threaded.on_workers(&slot);
  const uint64_t calls = workers.calls();
  ASSERT_EQ(threaded.run(b), 0);
  EXPECT_GT(workers.calls(), calls);
  EXPECT_EQ(threaded.solver.iterations(), serial.solver.iterations());
  for (int32_t i = 1; i <= A.N; ++i) ASSERT_EQ(threaded.x[i], serial.x[i]) << i;
}

// The packed copy and its numbering stay while the pattern does: a solve of
// the same matrix takes the copy as it is, one of new values on the same
// pattern copies the values into it (also when the matrix changed without
// a new set_matrix), and a new pattern makes a new copy. Each answer is the
// one a fresh solver gives, or answers the matrix.
TEST(SparseCG, KeepsItsPackedCopyWhileThePatternStays) {
  SparseMatrix A;
  scrambled_grid(A, kScrambledGrid, 6, 5);
  DVector b;
  fill_rhs(b, A.N);
  Solve solve(A, S::kOrthomin, S::kDInv, 0);
  auto again = [&] {
    solve.solver.set_strategy(solve.strategy);
    solve.solver.set_matrix(&A, "test");
    solve.solver.set_preconditioner(0, 0, 0, NVector());
    return solve.run(b);
  };
  auto as_fresh = [&](const char* what) {
    SCOPED_TRACE(what);
    Solve fresh(A, S::kOrthomin, S::kDInv, 0);
    ASSERT_EQ(fresh.run(b), 0);
    ASSERT_EQ(solve.x.len, fresh.x.len);
    for (int32_t i = 1; i <= A.N; ++i) ASSERT_EQ(solve.x[i], fresh.x[i]) << i;
  };
  ASSERT_EQ(solve.run(b), 0);
  const std::vector<double> first(solve.x.data + 1, solve.x.data + 1 + A.N);
  EXPECT_EQ(solve.solver.packings(), 1);

  ASSERT_EQ(again(), 0);
  EXPECT_EQ(solve.solver.packings(), 1);
  for (int32_t i = 1; i <= A.N; ++i) ASSERT_EQ(solve.x[i], first[static_cast<size_t>(i - 1)]);

  for (int32_t i = 1; i <= A.N; ++i)
    for (int32_t p = 1; p <= A.row[i].len; ++p) A.row[i].value[p] *= 2;
  ASSERT_EQ(again(), 0);
  EXPECT_EQ(solve.solver.packings(), 1);
  EXPECT_EQ(solve.solver.setups(), 2);
  as_fresh("values doubled");

  // Back to the first values without telling the solver: it keeps its
  // set-up, but iterates on the matrix as it is now.
  for (int32_t i = 1; i <= A.N; ++i)
    for (int32_t p = 1; p <= A.row[i].len; ++p) A.row[i].value[p] /= 2;
  ASSERT_EQ(solve.run(b), 0);
  EXPECT_EQ(solve.solver.packings(), 1);
  EXPECT_LT(relative_residual(A, solve.x, b), 1e-8);
  // Then doubled again and told: the set-up of the doubled matrix is still
  // the one kept, the copy must hold the doubled values once more.
  for (int32_t i = 1; i <= A.N; ++i)
    for (int32_t p = 1; p <= A.row[i].len; ++p) A.row[i].value[p] *= 2;
  ASSERT_EQ(again(), 0);
  EXPECT_EQ(solve.solver.setups(), 2);
  as_fresh("values doubled again");

  // A coupling more: a new pattern.
  A.set_element(1, 2, -0.5);
  A.set_element(2, 1, -0.5);
  ASSERT_EQ(again(), 0);
  EXPECT_EQ(solve.solver.packings(), 2);
  as_fresh("a coupling more");
}

// A matrix whose progress hook fails on the way: the failure reaches the
// caller, and x holds the iterate so far in the matrix's own numbering
// (unscaled: the solve did not finish), the solution of a solve limited to
// those iterations but for the preconditioner's last scaling.
class FailingMatrix : public SparseMatrix {
 public:
  void progress_step(int32_t, int32_t) override {
    throw RTException(1, "progress failed", "FailingMatrix");
  }
};

TEST(SparseCG, FailingHookLeavesXInTheMatrixNumbering) {
  FailingMatrix A;
  scrambled_grid(A, kScrambledGrid, 6, 9);
  DVector b;
  fill_rhs(b, A.N);
  Solve failing(A, S::kOrthomin, S::kDInv, 0);
  EXPECT_THROW(failing.run(b), RTException);
  // The first report comes when more than 100,000 rows were iterated on.
  const int done = failing.solver.iterations() - 1;
  ASSERT_GT(done, 0);
  SparseMatrix B;
  scrambled_grid(B, kScrambledGrid, 6, 9);
  Solve limited(B, S::kOrthomin, S::kDInv, 0);
  limited.strategy.set_limits(done, 1e-9, 0);
  limited.solver.set_strategy(limited.strategy);
  limited.run(b);
  ASSERT_EQ(limited.solver.iterations(), done);
  const double d = std::sqrt(1.0 / 6.0);
  for (int32_t i = 1; i <= A.N; ++i) ASSERT_EQ(failing.x[i] * d, limited.x[i]) << i;
}

}  // namespace

namespace {

// A solver whose norm count was left by a smaller matrix (no new strategy
// since) measures the norms over those first rows of the next one, so it
// keeps that matrix's numbering: the wide columns of the packed copy.
TEST(SparseCG, NormsOverTheFirstRowsKeepTheMatrixNumbering) {
  SparseMatrix small, A;
  poisson2d(small, kGrid);
  scrambled_grid(A, kScrambledGrid, 6, 13);
  DVector b;
  fill_rhs(b, small.N);
  Solve solve(small, S::kOrthomin, S::kDInv, 0);
  ASSERT_EQ(solve.run(b), 0);
  solve.solver.set_matrix(&A, "test");
  fill_rhs(b, A.N);
  ASSERT_EQ(solve.run(b), 0);
  EXPECT_GT(solve.solver.packed_reach(), INT16_MAX);
  EXPECT_LT(relative_residual(A, solve.x, b), 1e-8);
}

}  // namespace

namespace {

// The five-point matrix of a strip of width x height nodes, numbered along
// its width (diagonal 6): each row reaches width rows away.
void strip(SparseMatrix& A, int32_t width, int32_t height) {
  const int32_t n = width * height;
  A.construct1(n, n, n);
  for (int32_t j = 1; j <= height; ++j)
    for (int32_t i = 1; i <= width; ++i) {
      const int32_t k = (j - 1) * width + i;
      LDVector& r = A.row[k];
      if (j > 1) r.push(k - width, -1);
      if (i > 1) r.push(k - 1, -1);
      r.push(k, 6);
      if (i < width) r.push(k + 1, -1);
      if (j < height) r.push(k + width, -1);
    }
  A.structure_changed();
}

// The diagonal step on workers against the serial one, bit for bit, where
// a worker's rows read far into its neighbours': a strip whose rows reach
// further than a worker's share of them (on eight workers), and whole
// columns (a solver whose norms run over the first rows of an earlier
// matrix keeps the numbering of this one, reaching past 16-bit offsets).
TEST(SparseCG, DiagonalStepOnWorkersReadsItsNeighboursRows) {
  SparseMatrix wide, scrambled, small;
  strip(wide, 10000, 7);
  scrambled_grid(scrambled, kScrambledGrid, 6, 13);
  poisson2d(small, kGrid);
  struct Case {
    const char* what;
    SparseMatrix* A;
    bool first_rows;  // solve small first, so the norms run over its rows
    int32_t reach_at_least;
  };
  const Case cases[] = {{"strip", &wide, false, 10000},
                        {"whole columns", &scrambled, true, INT16_MAX + 1}};
  for (const Case& c : cases) {
    auto solve = [&](Solve& s) {
      if (c.first_rows) {
        DVector bs;
        fill_rhs(bs, small.N);
        s.solver.set_matrix(&small, "test");
        EXPECT_EQ(s.run(bs), 0);
        s.solver.set_matrix(c.A, "test");
      }
      DVector b;
      fill_rhs(b, c.A->N);
      return s.run(b);
    };
    Solve serial(*c.A, S::kOrthomin, S::kDInv, 0);
    const int status = solve(serial);
    ASSERT_EQ(status, 0) << c.what;
    EXPECT_GE(serial.solver.packed_reach(), c.reach_at_least) << c.what;
    for (int count : {3, 8}) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << count << " workers");
      ServiceThreadVector workers(count, nullptr, nullptr);
      workers.set_others_running(0);
      ServiceThreadVector* slot = &workers;
      Solve threaded(*c.A, S::kOrthomin, S::kDInv, 0);
      threaded.on_workers(&slot);
      const uint64_t calls = workers.calls();
      ASSERT_EQ(solve(threaded), status);
      EXPECT_GT(workers.calls(), calls);
      EXPECT_EQ(threaded.solver.iterations(), serial.solver.iterations());
      for (int32_t i = 1; i <= c.A->N; ++i) ASSERT_EQ(threaded.x[i], serial.x[i]) << i;
    }
  }
}

}  // namespace
