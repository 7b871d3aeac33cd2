// The master-matrix solve: the B reduction against the full system, the
// choice of the direct or iterative path (small-size limit, DIRECT_LIMIT
// with its one-time message, the memory check), the Lanczos retry and the
// fallback, the singular report, the dense condition and mode reports, and
// the solver feedback hooks of the owning problem.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "base/service_thread_vector.h"
#include "base/window_services.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "solvers/tests/five_point.h"
#include "solvers/tests/master_support.h"

namespace {

// Window services of these tests: the pause boxes are recorded and
// continue.
class BoxServices : public WindowServices {
 public:
  BoxServices() { set_window_services(this); }
  ~BoxServices() override { set_window_services(nullptr); }
  bool is_batch() const override { return false; }
  void pause_quit(JobRecord*, const char* title, const char* message) override {
    boxes.push_back(std::string(title) + "|" + message);
  }
  std::vector<std::string> boxes;
};

// The feedback the owner's hooks reach.
class RecordingFeedback : public SolverFeedback {
 public:
  RecordingFeedback() { set_solver_feedback(this); }
  ~RecordingFeedback() override { set_solver_feedback(nullptr); }
  void progress_start(PDEData&, const char* caption, int32_t total) override {
    calls.push_back("start " + std::string(caption) + " " + std::to_string(total));
  }
  void progress_update(PDEData&, int32_t value) override {
    calls.push_back("update " + std::to_string(value));
  }
  void residual_point(PDEData&, double) override { ++residuals; }
  int32_t status_line(PDEData&, const char* label) override {
    calls.push_back("status " + std::string(label));
    return 7;
  }
  void clear_status_from(PDEData&, int32_t row) override {
    calls.push_back("clear " + std::to_string(row));
  }
  std::vector<std::string> calls;
  int residuals = 0;
};

// A problem without a job thread; silent or not.
class Problem {
 public:
  explicit Problem(bool silent) : saved_(global_data().silent) {
    register_master_matrix_parts();
    global_data().silent = silent ? 1 : 0;
    problem = new PDEData(nullptr, &slot, "solve", "", 1, 0);
  }
  ~Problem() {
    delete problem;
    global_data().silent = saved_;
  }
  PDEData* slot = nullptr;
  PDEData* problem = nullptr;

 private:
  uint8_t saved_;
};

// The chain Laplacian on n interior unknowns (2 on the diagonal, -1 beside
// it), right-hand side 1.
void chain(MasterMatrix& m, int32_t n) {
  map_interior(m, n);
  for (int32_t i = 1; i <= n; ++i) {
    if (i > 1) m.system.set_element(i, i - 1, -1);
    m.system.set_element(i, i, 2.0);
    if (i < n) m.system.set_element(i, i + 1, -1);
    m.rhs[i] = 1;
  }
}

double residual_norm(const MasterMatrix& m, const std::vector<std::vector<double>>& a,
                     const std::vector<double>& b) {
  double worst = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    double s = -b[i];
    for (size_t j = 0; j < a.size(); ++j) s += a[i][j] * m.u[static_cast<int32_t>(j + 1)];
    worst = std::max(worst, std::fabs(s));
  }
  return worst;
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// Interior unknowns 1..n of variable 1 and boundary coefficients n+1, n+2
// holding the values 1 and 3; interior rows of the chain couple to them.
void chain_with_boundary(MasterMatrix& m, int32_t n, bool full_b) {
  std::vector<Unknown> u;
  for (int32_t c = 1; c <= n; ++c) u.push_back({'I', 1, c});
  u.push_back({'B', 1, n + 1});
  u.push_back({'B', 1, n + 2});
  map_system(m, 1, n + 2, 0, u);
  m.full_b = full_b ? 1 : 0;
  const int32_t left = n + 1, right = n + 2;
  for (int32_t i = 1; i <= n; ++i) {
    m.system.set_element(i, i == 1 ? left : i - 1, -1);
    m.system.set_element(i, i, 2.0);
    m.system.set_element(i, i == n ? right : i + 1, -1);
    m.rhs[i] = 0.5;
  }
  m.system.set_element(left, left, 1);
  m.system.set_element(right, right, 1);
  m.rhs[left] = 1;
  m.rhs[right] = 3;
}

}  // namespace

// reduce and reduce_rhs: the B block moved out gives the solution of the
// system that keeps it (FULLBMATRIX); a global keeps B in the system.
TEST(MasterMatrixSolve, BReductionMatchesFullB) {
  LogCapture log;
  DebugCapture debug;
  // The reference: the full system (FULLBMATRIX) solved directly. Then the
  // reduced one, solved directly (limit 50) and with the B block and the
  // interior iterative (limit 2).
  struct Case {
    bool full;
    int32_t limit;
    double tolerance;
  };
  std::vector<double> reference;
  for (const Case c : {Case{true, 50, 0}, Case{false, 50, 1e-12}, Case{false, 2, 1e-6}}) {
    MasterMatrix m;
    SparseCGStrategy s;
    s.direct_blimit = c.limit;
    s.relerr = 1e-13;
    m.set_strategy(&s);
    chain_with_boundary(m, 8, c.full);
    m.reduce(false);
    EXPECT_EQ(m.b_reduced, c.full ? 0 : 1);
    EXPECT_EQ(m.symmetric, c.full ? 0 : 1);  // B rows of the full system are not symmetric
    ASSERT_TRUE(m.reduce_rhs());
    ASSERT_EQ(m.solve(false, 10), 0) << c.limit;
    if (c.full) {
      for (int32_t i = 1; i <= m.nt; ++i) reference.push_back(m.u[i]);
      // u'' = -1/2 with u(0) = 1, u(9) = 3 on the unit grid: u_4 = 1 + 8/9 + 5.
      EXPECT_NEAR(reference[3], 1 + 4 * 2.0 / 9 + 0.25 * 4 * 5, 1e-12);
      EXPECT_NEAR(reference[9], 3, 1e-15);
      continue;
    }
    ASSERT_EQ(m.nt, static_cast<int32_t>(reference.size()));
    for (int32_t i = 1; i <= m.nt; ++i)
      EXPECT_NEAR(m.u[i], reference[static_cast<size_t>(i - 1)], c.tolerance) << c.limit << " " << i;
  }

  // With a global the B block stays.
  MasterMatrix m;
  map_system(m, 2, 2, 1, {{'I', 1, 1}, {'B', 1, 2}, {'G', 2, 1}});
  m.system.set_element(1, 1, 2);
  m.system.set_element(2, 2, 1);
  m.system.set_element(3, 3, 1);
  m.reduce(false);
  EXPECT_EQ(m.b_reduced, 0);
  EXPECT_EQ(m.symmetric, 1);
}

// A boundary block the iterative solve cannot take (zero diagonal,
// antisymmetric; uB = (1, 3) as in the chain's) is solved directly when the
// memory holds it; when it does not, the solve fails and says why instead
// of solving the interior against a right side without uB.
TEST(MasterMatrixSolve, BBlockTheIterativeSolveCannotTake) {
  LogCapture log;
  DebugCapture debug;
  const int32_t n = 8, left = n + 1, right = n + 2;
  auto rotated_b = [&](MasterMatrix& m, SparseCGStrategy& s) {
    s.direct_blimit = 2;  // B (two rows) goes to the iterative solver
    s.relerr = 1e-13;
    m.set_strategy(&s);
    chain_with_boundary(m, n, false);
    m.system.set_element(left, left, 0);
    m.system.set_element(right, right, 0);
    m.system.set_element(left, right, 1);
    m.system.set_element(right, left, -1);
    m.rhs[left] = 3;
    m.rhs[right] = -1;
    m.reduce(false);
    ASSERT_EQ(m.b_reduced, 1);
  };
  MasterMatrix reference;
  SparseCGStrategy rs;
  rs.direct_blimit = 50;
  reference.set_strategy(&rs);
  chain_with_boundary(reference, n, false);
  reference.reduce(false);
  ASSERT_TRUE(reference.reduce_rhs());
  ASSERT_EQ(reference.solve(false, 10), 0);

  MasterMatrix m;
  SparseCGStrategy s;
  rotated_b(m, s);
  ASSERT_TRUE(m.reduce_rhs());
  EXPECT_EQ(m.b_result, 0);
  EXPECT_NE(debug.text().find("BBmx"), std::string::npos) << debug.text();
  ASSERT_EQ(m.solve(false, 10), 0);
  for (int32_t i = 1; i <= m.nt; ++i) EXPECT_NEAR(m.u[i], reference.u[i], 1e-9) << i;

  MasterMatrix::memory_probe = [] { return int64_t{0}; };
  MasterMatrix starved;
  SparseCGStrategy ss;
  rotated_b(starved, ss);
  EXPECT_FALSE(starved.reduce_rhs());
  MasterMatrix::memory_probe = nullptr;
  EXPECT_LT(starved.b_result, 0);
  EXPECT_EQ(starved.solve(false, 10), SparseCG::kFailed);
  EXPECT_NE(std::string(starved.fault_text.c_str()).find("Boundary value block solve reports"),
            std::string::npos)
      << starved.fault_text.c_str();
  // A new reduction clears the failure.
  starved.reduce(false);
  EXPECT_EQ(starved.b_result, 0);
}

// reduce with SYMMETRIZE on an interior that passes the symmetry test only
// while its large couplings to B are in the rows (the test's tolerance
// scales with the row): once IB is moved out the interior is symmetrized;
// the system keeps the symmetric part, the other member the antisymmetric
// part with the diagonal, and an entry without a stored partner is not lost.
TEST(MasterMatrixSolve, SymmetrizeAfterReduction) {
  struct Case {
    bool partner;  // (2, 1) stored
    double a12, a21;
  };
  for (const Case c : {Case{true, 3, 3.002}, Case{false, 6, 0}}) {
    MasterMatrix m;
    map_system(m, 1, 3, 0, {{'I', 1, 1}, {'I', 1, 2}, {'B', 1, 3}});
    m.system.set_element(1, 1, 4);
    m.system.set_element(1, 2, c.a12);
    if (c.partner) m.system.set_element(2, 1, c.a21);
    m.system.set_element(2, 2, 5);
    m.system.set_element(1, 3, 1e7);  // moves to IB
    m.system.set_element(2, 3, 1e7);
    m.system.set_element(3, 3, 1);
    m.reduce(true);
    EXPECT_EQ(m.b_reduced, 1);
    EXPECT_EQ(m.symmetrized, 1);
    EXPECT_EQ(m.symmetric, 1);
    const double half = 0.5 * (c.a12 + c.a21), anti = 0.5 * (c.a12 - c.a21);
    EXPECT_NEAR(m.system.get_element(1, 2), half, 1e-15);
    EXPECT_NEAR(m.system.get_element(2, 1), half, 1e-15);
    EXPECT_EQ(m.system.get_element(1, 1), 4);
    EXPECT_NEAR(m.nonsymmetric.get_element(1, 2), anti, 1e-15);
    EXPECT_NEAR(m.nonsymmetric.get_element(2, 1), -anti, 1e-15);
    EXPECT_EQ(m.nonsymmetric.get_element(2, 2), 5);
    EXPECT_EQ(m.ib.get_element(1, 1), 1e7);
    EXPECT_EQ(m.system.get_element(1, 3), 0);
    EXPECT_EQ(m.system.row[3].len, 1);
  }
}

// reduce, scale_factors and scale_matrix of a system above the pool's
// serial limit: the five-point grid with its last grid row as B (unit
// rows), symmetric, with one interior pair apart, and with a pair apart
// by less than the tolerance its rows have only while their large
// couplings to B are in them (B moves out, and the interior is then not
// symmetric). The symmetry found, the B reduction and every bit of the
// system, IB and BB after the scaling are those of one worker on 2, 4
// and 8.
TEST(MasterMatrixSolve, ReductionAndScalingAlikeOnAnyWorkerCount) {
  const int32_t k = 80, n = k * k, ni = n - k;
  SparseMatrix grid;
  five_point(grid, k);
  auto rows_of = [](const SparseMatrix& A) {
    std::vector<std::vector<std::pair<int32_t, double>>> rows(static_cast<size_t>(A.N) + 1);
    for (int32_t i = 1; i <= A.N; ++i)
      for (int32_t p = 1; p <= A.row[i].len; ++p)
        rows[static_cast<size_t>(i)].push_back({A.row[i].index[p], A.row[i].value[p]});
    return rows;
  };
  struct Case {
    int32_t apart;  // the row of the pair, 0 for none
    bool coupled;   // its rows' large couplings to B
    bool symmetric;
    bool reduced;
  };
  for (const Case c : {Case{0, false, true, true}, Case{ni / 2 + 1, false, false, false},
                       Case{ni - 40, true, false, true}}) {
    const int32_t apart = c.apart;
    std::vector<std::vector<std::vector<std::pair<int32_t, double>>>> one;
    for (const int w : {1, 2, 4, 8}) {
      ServiceThreadVector workers(w, nullptr, nullptr);
      ServiceThreadVector* pool = &workers;
      MasterMatrix m;
      std::vector<Unknown> unknowns;
      for (int32_t g = 1; g <= n; ++g) unknowns.push_back({g <= ni ? 'I' : 'B', 1, g});
      map_system(m, 1, n, 0, unknowns);
      m.pool = &pool;
      for (int32_t i = 1; i <= n; ++i) {
        if (i > ni) {
          m.system.set_element(i, i, 1.0);
          continue;
        }
        for (int32_t p = 1; p <= grid.row[i].len; ++p)
          m.system.set_element(i, grid.row[i].index[p], grid.row[i].value[p]);
      }
      if (c.coupled) {
        m.system.set_element(apart, apart + k, 1e4);
        m.system.set_element(apart + 1, apart + 1 + k, 1e4);
      }
      if (apart) m.system.add_element(apart, apart + 1, 0, 1e-3);
      m.reduce(false);
      EXPECT_EQ(m.symmetric, c.symmetric ? 1 : 0) << w << " workers, row " << apart;
      EXPECT_EQ(m.b_reduced, c.reduced ? 1 : 0) << w << " workers, row " << apart;
      DVector p(1), q(1), d(1);
      p[1] = 3;
      q[1] = 1;
      d[1] = 2;
      m.scale_factors(p, q, d, 11);
      m.scale_matrix();
      std::vector<std::vector<std::pair<int32_t, double>>> seen[] = {rows_of(m.system),
                                                                     rows_of(m.ib), rows_of(m.bb)};
      if (w == 1) {
        one.assign(std::begin(seen), std::end(seen));
        continue;
      }
      for (size_t b = 0; b < 3; ++b)
        EXPECT_TRUE(seen[b] == one[b]) << w << " workers, member " << b;
    }
  }
}

// Without DIRECT, T = 49 is solved directly and T = 50 iteratively (the
// presets' small-size limit 50); both solve the system.
TEST(MasterMatrixSolve, SmallSizeLimit) {
  LogCapture log;
  DebugCapture debug;
  for (int32_t n : {49, 50}) {
    MasterMatrix m;
    SparseCGStrategy s;
    s.relerr = 1e-12;
    m.set_strategy(&s);
    chain(m, n);
    const auto a = dense_of(m.system);
    const std::vector<double> b(static_cast<size_t>(n), 1.0);
    EXPECT_GE(m.solve(false, 10), 0) << n;
    if (n == 49) {
      EXPECT_STREQ(m.last_label.c_str(), "Direct");
      EXPECT_EQ(m.last_iterations, 0);
    } else {
      EXPECT_STRNE(m.last_label.c_str(), "Direct");
      EXPECT_GT(m.last_iterations, 0);
    }
    EXPECT_LT(residual_norm(m, a, b), 1e-6) << n;
  }
  EXPECT_EQ(count_of(debug.text(), "CG it="), 1);
}

// DIRECT past DIRECT_LIMIT: the iterative solve, with the message box once
// per problem in an interactive run and never in a silent one; a dense
// system the memory cannot hold takes the same way.
TEST(MasterMatrixSolve, DirectLimitMessageOncePerProblem) {
  LogCapture log;
  DebugCapture debug;
  BoxServices services;
  for (bool silent : {false, true}) {
    Problem p(silent);
    MasterMatrix& m = *p.problem->master;
    SparseCGStrategy s;
    s.direct = 1;
    s.directlimit = 10;
    m.set_strategy(&s);
    chain(m, 11);
    for (int k = 0; k < 2; ++k) {
      EXPECT_GE(m.solve(false, 10), 0);
      EXPECT_STRNE(m.last_label.c_str(), "Direct");
    }
    chain(m, 10);
    EXPECT_GE(m.solve(false, 10), 0);
    EXPECT_STREQ(m.last_label.c_str(), "Direct");
    EXPECT_EQ(services.boxes.size(), 1u) << silent;
  }
  EXPECT_EQ(services.boxes[0], std::string("Error|") + kDirectLimitMessage);
  EXPECT_NE(debug.text().find("Solve Direct size=11 Limit=10\n"), std::string::npos);

  // Memory for 10 x 10 doubles is not there: iterative, the same message.
  Problem p(false);
  MasterMatrix& m = *p.problem->master;
  SparseCGStrategy s;
  s.direct = 1;
  m.set_strategy(&s);
  chain(m, 10);
  MasterMatrix::memory_probe = [] { return MasterMatrix::dense_bytes(10) - 1; };
  EXPECT_GE(m.solve(false, 10), 0);
  MasterMatrix::memory_probe = nullptr;
  EXPECT_STRNE(m.last_label.c_str(), "Direct");
  EXPECT_EQ(services.boxes.size(), 2u);
}

// A Lanczos failure with FALLBACK is retried with Vandenberg and four times
// the iteration limit; when that fails too the solution is the
// preconditioner applied to the right-hand side. Without FALLBACK: neither.
TEST(MasterMatrixSolve, LanczosRetryThenFallback) {
  LogCapture log;
  for (int with_fallback = 0; with_fallback < 2; ++with_fallback) {
    DebugCapture debug;
    MasterMatrix m;
    SparseCGStrategy s;
    s.method = SparseCGStrategy::kLanczos;
    s.precon = SparseCGStrategy::kNoPrecon;
    s.itlimit = 30;
    m.set_strategy(&s);
    m.fallback = static_cast<uint8_t>(with_fallback);
    chain(m, 60);
    m.system.set_element(30, 31, std::nan(""));  // every product fails
    for (int32_t i = 1; i <= m.nt; ++i) m.rhs[i] = i;
    EXPECT_LT(m.solve(false, 10), 0);
    const std::string text = debug.text();
    EXPECT_NE(text.find("itlimit=30 Flag=CG Failed"), std::string::npos) << text;
    if (with_fallback) {
      EXPECT_NE(text.find("itlimit=120 Flag=CG Failed"), std::string::npos) << text;
      EXPECT_EQ(m.method, SparseCGStrategy::kVandenberg);
      EXPECT_EQ(m.fallback_count, 1);
      for (int32_t i = 1; i <= m.nt; ++i) EXPECT_EQ(m.u[i], i);  // no preconditioner
      EXPECT_EQ(s.method, SparseCGStrategy::kLanczos);  // the strategy is unchanged
      EXPECT_EQ(s.itlimit, 30);
    } else {
      EXPECT_EQ(count_of(text, "CG it="), 1);
      EXPECT_EQ(m.fallback_count, 0);
    }
  }
}

// The singular report: the message with variable and coefficient, the
// listing under the error title, the box titled "Error", result -3, with
// the library and with the program's own elimination.
TEST(MasterMatrixSolve, SingularReport) {
  LogCapture log;
  BoxServices services;
  for (int library = 1; library >= 0; --library) {
    DebugCapture debug;
    Problem p(false);
    MasterMatrix& m = *p.problem->master;
    SparseCGStrategy s;
    s.vnames.resize(1, 1);
    s.vnames[1].assign_cstr("temp");
    s.mkl = static_cast<uint8_t>(library);
    m.set_strategy(&s);
    map_interior(m, 3);
    m.system.set_element(1, 1, 1);
    m.system.set_element(2, 2, 0);
    m.system.set_element(3, 3, 1);
    EXPECT_EQ(m.solve(false, 10), -3) << library;
    const std::string message = "Matrix is singular at row 2 (temp.2): \n";
    const std::string text = debug.text();
    EXPECT_NE(text.find(">>>>>>>>>>>>>>>> ERROR\n" + message + " MATRIX ** length=3\n"),
              std::string::npos)
        << text;
    if (library) {
      EXPECT_NE(text.find("DGESV RETURNS 2\n"), std::string::npos);
    }
    ASSERT_EQ(services.boxes.size(), static_cast<size_t>(2 - library));
    EXPECT_EQ(services.boxes.back(), "Error|" + message);
  }
}

// sort_modes: by increasing modulus, 3, -1, 2i, -2i giving -1, 2i, -2i, 3.
TEST(MasterMatrixReports, SortModes) {
  DenseAnalysis record;
  const double re[] = {3, -1, 0, 0}, im[] = {0, 0, 2, -2};
  record.lambda_r.resize(4, 4);
  record.lambda_i.resize(4, 4);
  for (int i = 0; i < 4; ++i) {
    record.lambda_r[i + 1] = re[i];
    record.lambda_i[i + 1] = im[i];
  }
  MasterMatrix::sort_modes(record);
  const double want_re[] = {-1, 0, 0, 3}, want_im[] = {0, 2, -2, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(record.lambda_r[i + 1], want_re[i]) << i;
    EXPECT_EQ(record.lambda_i[i + 1], want_im[i]) << i;
  }
}

// show_modes on the identity: all real parts 1, imaginary 0; the
// condition number of a nonsymmetric matrix is its infinity-norm one
// (3.75 here; the one-norm one is 4.21875); a singular system reports the
// zero pivot and still gives the estimate.
TEST(MasterMatrixReports, ModesAndCondition) {
  LogCapture log;
  {
    DebugCapture debug;
    MasterMatrix m;
    map_interior(m, 3);
    for (int32_t i = 1; i <= 3; ++i) m.system.set_element(i, i, 1);
    DenseAnalysis record;
    MasterMatrix::show_modes(record, m, "Primary", false);
    for (int32_t i = 1; i <= 3; ++i) {
      EXPECT_EQ(record.lambda_r[i], 1);
      EXPECT_EQ(record.lambda_i[i], 0);
    }
    EXPECT_NE(debug.text().find("SHOW_MODES Primary\n"), std::string::npos);
    EXPECT_NE(debug.text().find("LambdaR"), std::string::npos);
  }
  {
    DebugCapture debug;
    MasterMatrix m;
    map_interior(m, 3);
    const double a[3][3] = {{4, 1, 0}, {2, 5, 1}, {0, 3, 6}};
    for (int32_t i = 1; i <= 3; ++i)
      for (int32_t j = 1; j <= 3; ++j)
        if (a[i - 1][j - 1] != 0) m.system.set_element(i, j, a[i - 1][j - 1]);
    DenseAnalysis record;
    MasterMatrix::show_condition(record, m, "Primary", false);
    const std::string text = debug.text();
    const size_t at = text.find("Primary Condition number = ");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_NEAR(std::stod(text.substr(at + 27)), 3.75, 1e-4) << text;
    EXPECT_NE(text.find("Primary Reciprocal condition number = "), std::string::npos);
  }
  {
    DebugCapture debug;
    MasterMatrix m;
    map_interior(m, 2);
    m.system.set_element(1, 1, 1);
    m.system.set_element(1, 2, 1);
    m.system.set_element(2, 1, 1);
    m.system.set_element(2, 2, 1);
    m.condition_report = 1;
    SparseCGStrategy s;
    m.set_strategy(&s);
    m.rhs.fill(1);
    EXPECT_EQ(m.solve(false, 10), -3);
    const std::string text = debug.text();
    EXPECT_NE(text.find("DGETRF returns Ierr=2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Matrix is singular at row 2"), std::string::npos);
    EXPECT_NE(text.find("Primary Reciprocal condition number = 0  \n"), std::string::npos) << text;
  }
}

// After an iterative solve both reports run again on the preconditioned
// system; compute_residual gives b - A u of the scaled and of the unscaled
// system.
TEST(MasterMatrixReports, PreconditionedReportsAndResidual) {
  LogCapture log;
  DebugCapture debug;
  MasterMatrix m;
  SparseCGStrategy s;
  s.direct_blimit = 0;
  s.precon = SparseCGStrategy::kDInv;
  m.set_strategy(&s);
  chain(m, 6);
  m.modes_report = m.condition_report = 1;
  EXPECT_GE(m.solve(false, 10), 0);
  const std::string text = debug.text();
  for (const char* line : {"SHOW_MODES Primary\n", "SHOW_MODES Preconditioned\n",
                           "Primary Condition number = ", "Preconditioned Condition number = "})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;

  DVector p(1), q(1), d(1);
  p[1] = 4;
  d[1] = 1;
  m.scale_factors(p, q, d, 11);  // L = R = 2
  m.u.fill(1.0);
  m.rhs.fill(1.0);
  m.compute_residual(true);  // b - A u: 0 at the two ends, 1 inside
  EXPECT_EQ(m.rhs[1], 0);
  EXPECT_EQ(m.rhs[3], 1);
  m.rhs.fill(1.0);
  m.compute_residual(false);  // (b - A (u / R)) / L
  EXPECT_EQ(m.rhs[1], 0.25);
  EXPECT_EQ(m.rhs[3], 0.5);
}

// The hooks: a matrix without owner solves silently; with an owner the
// progress and residual reports reach the feedback; a pending stop 106
// does not end a linear solve, 107 does with "CG Interrupt" (no retry).
TEST(MasterMatrixFeedback, OwnerHooksAndStops) {
  LogCapture log;
  RecordingFeedback feedback;
  {
    DebugCapture debug;
    MasterMatrix m;
    SparseCGStrategy s;
    s.direct_blimit = 0;
    m.set_strategy(&s);
    chain(m, 40);
    EXPECT_GE(m.solve(false, 10), 0);
    EXPECT_TRUE(feedback.calls.empty());
    EXPECT_EQ(feedback.residuals, 0);
    EXPECT_FALSE(m.system.abort_requested());
  }
  for (int code : {106, 107}) {
    DebugCapture debug;
    Problem p(true);
    MasterMatrix& m = *p.problem->master;
    ASSERT_EQ(m.system.problem(), p.problem);
    SparseCGStrategy s;
    s.direct_blimit = 0;
    s.relerr = 1e-14;
    m.set_strategy(&s);
    m.fallback = 1;
    chain(m, 200);
    feedback.calls.clear();
    feedback.residuals = 0;
    p.problem->interrupt_code = code;
    const int r = m.solve(false, 10);
    p.problem->interrupt_code = 0;
    ASSERT_FALSE(feedback.calls.empty());
    EXPECT_EQ(feedback.calls[0].rfind("start ", 0), 0u) << feedback.calls[0];
    EXPECT_GT(feedback.residuals, 0);
    if (code == 106) {
      EXPECT_GE(r, 0);
    } else {
      EXPECT_EQ(r, SparseCG::kInterrupt);
      EXPECT_EQ(count_of(debug.text(), "CG it="), 1);
      EXPECT_NE(debug.text().find("Flag=CG Interrupt"), std::string::npos);
      EXPECT_EQ(m.fallback_count, 0);
    }
  }
}

// A dense factor with a round-off pivot where the exact factor has 0 is
// singular all the same: the condition estimate finds it, with either
// elimination, and names the smallest pivot's row; a sound matrix passes.
TEST(MasterMatrixSolve, NearlySingularDenseFactorIsReported) {
  LogCapture log;
  BoxServices services;
  for (int library = 1; library >= 0; --library) {
    SCOPED_TRACE(library);
    DebugCapture debug;
    Problem p(false);
    MasterMatrix& m = *p.problem->master;
    SparseCGStrategy s;
    s.vnames.resize(1, 1);
    s.vnames[1].assign_cstr("temp");
    s.mkl = static_cast<uint8_t>(library);
    m.set_strategy(&s);
    // Rows 1 and 2 differ in one entry by 1e-15: no exact zero pivot, but
    // no correct digit in the solution.
    map_interior(m, 3);
    m.system.set_element(1, 1, 1);
    m.system.set_element(1, 2, 1);
    m.system.set_element(2, 1, 1);
    m.system.set_element(2, 2, 1 + 1e-15);
    m.system.set_element(3, 3, 1);
    m.rhs[1] = m.rhs[2] = m.rhs[3] = 1;
    EXPECT_EQ(m.solve(false, 10), -3);
    EXPECT_NE(std::string(m.fault_text.c_str()).find("Matrix is singular at row 2 (temp.2)"),
              std::string::npos)
        << m.fault_text.c_str();

    chain(m, 5);
    EXPECT_EQ(m.solve(false, 10), 0);
    EXPECT_EQ(m.fault_text.length(), 0);
  }
}

// The structural check of a system above the pool's serial limit gives
// on 2, 3 and 8 workers what it gives alone: the first empty row also when
// a later chunk holds another, an empty column whose row is not empty, the
// natural chain (fixed only up to a constant), the held chain.
TEST(MasterMatrixSolve, StructuralCheckAlikeOnAnyWorkerCount) {
  const int32_t n = 5000;
  struct Case {
    const char* what;
    std::vector<int32_t> empty_rows;
    int32_t empty_column;
    bool natural;
    int32_t row, constant;
  };
  const Case cases[] = {{"held", {}, 0, false, 0, 0},
                        {"natural", {}, 0, true, 1, 1},
                        {"empty rows", {4700, 3900}, 0, false, 3900, 0},
                        {"empty column", {}, 2600, false, 2600, 0}};
  for (const Case& c : cases) {
    for (const int w : {0, 2, 3, 8}) {
      SCOPED_TRACE(testing::Message() << c.what << ", workers " << w);
      ServiceThreadVector workers(w, nullptr, nullptr);
      ServiceThreadVector* pool = &workers;
      MasterMatrix m;
      if (w > 0) m.pool = &pool;
      chain(m, n);
      if (c.natural) {
        m.system.set_element(1, 1, 1.0);
        m.system.set_element(n, n, 1.0);
      }
      for (int32_t i : c.empty_rows)
        for (int32_t j = i - 1; j <= i + 1; ++j) m.system.set_element(i, j, 0);
      if (const int32_t j = c.empty_column)
        for (int32_t i = j - 1; i <= j + 1; ++i) m.system.set_element(i, j, 0);
      int32_t constant = -1;
      EXPECT_EQ(m.structural_singular_row(&constant), c.row);
      EXPECT_EQ(constant, c.constant);
    }
  }
}

// Before an iterative solve: a row or a column with no entry, and a
// variable the system holds only up to a constant (the chain Laplacian
// with natural ends, whose rows all sum to 0), are singular; the chain with
// its ends held is not.
TEST(MasterMatrixSolve, StructuralSingularityBeforeAnIterativeSolve) {
  LogCapture log;
  BoxServices services;
  DebugCapture debug;
  Problem p(true);
  MasterMatrix& m = *p.problem->master;
  SparseCGStrategy s;
  s.vnames.resize(1, 1);
  s.vnames[1].assign_cstr("u");
  m.set_strategy(&s);
  const int32_t n = 60;  // above the small-size limit: the iterative path
  chain(m, n);
  int32_t constant = 0;
  EXPECT_EQ(m.structural_singular_row(&constant), 0);
  EXPECT_EQ(constant, 0);

  // Natural ends: every row sums to 0.
  m.system.set_element(1, 1, 1.0);
  m.system.set_element(n, n, 1.0);
  EXPECT_EQ(m.structural_singular_row(&constant), 1);
  EXPECT_EQ(constant, 1);
  EXPECT_EQ(m.solve(false, 10), SparseCG::kFailed);
  EXPECT_NE(std::string(m.fault_text.c_str()).find("u is fixed only up to a constant"),
            std::string::npos)
      << m.fault_text.c_str();

  // An unknown that no equation holds: its column is empty.
  chain(m, n);
  m.system.set_element(7, 6, 0);
  m.system.set_element(7, 7, 0);
  m.system.set_element(7, 8, 0);
  m.system.set_element(6, 7, 0);
  m.system.set_element(8, 7, 0);
  EXPECT_EQ(m.structural_singular_row(), 7);

  // A later linear step's mark leaves the check out of its own solve only:
  // the next system, singular, is found again.
  chain(m, n);
  m.structure_checked = true;
  EXPECT_GE(m.solve(false, 10), 0);
  EXPECT_FALSE(m.structure_checked);
  chain(m, n);
  m.system.set_element(1, 1, 1.0);
  m.system.set_element(n, n, 1.0);
  EXPECT_EQ(m.solve(false, 10), SparseCG::kFailed);
  EXPECT_NE(std::string(m.fault_text.c_str()).find("u is fixed only up to a constant"),
            std::string::npos)
      << m.fault_text.c_str();
}
