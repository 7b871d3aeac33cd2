// The dense solvers and eigen routines: the fixed pivot rules and their
// return codes on singular input, the mathematics within a tolerance, and
// the column LU on the worker pool with each matrix's own threshold.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <thread>

#include "base/bstring.h"
#include "base/service_thread_vector.h"
#include "containers/dcol_matrix.h"
#include "containers/dmatrix.h"
#include "containers/dvector.h"
#include "containers/ivector.h"
#include "containers/matrix_work.h"
#include "containers/points.h"
#include "containers/tests/test_support.h"
#include "numerics/rantable.h"

namespace {

// The first row sets the number of columns, so rows must not be empty and later rows must not be
// wider. Lim == 0 means m has no storage yet and takes Create; a matrix in use goes through
// Resize.
void set_rows(DMatrix& m, std::initializer_list<std::initializer_list<double>> rows) {
  const int r = static_cast<int>(rows.size());
  const int c = static_cast<int>(rows.begin()->size());
  if (m.Lim == 0)
    m.Create(r, c, 0);
  else
    m.Resize(r, c, 0);
  int i = 1;
  for (auto& row : rows) {
    int j = 1;
    for (double v : row) m(i, j++) = v;
    i++;
  }
}

// A symmetric positive definite test matrix of order n.
void spd(DMatrix& m, int n) {
  // Positive definite because the diagonal dominates: for n = 6 it is 8, while the five other
  // entries of a row are at most 1/3 each. Create is called without a look at Lim, unlike in
  // set_rows; the callers pass a matrix just declared.
  m.Create(n, n, 0);
  for (int i = 1; i <= n; i++)
    for (int j = 1; j <= n; j++) m(i, j) = (i == j) ? n + 2.0 : 1.0 / (i + j);
}

void expect_identity(const DMatrix& m, double tol) {
  for (int i = 1; i <= m.I; i++)
    for (int j = 1; j <= m.J; j++) EXPECT_NEAR(m(i, j), i == j ? 1.0 : 0.0, tol) << i << "," << j;
}

}  // namespace

// invert works in place and returns 1, or 0 for a singular matrix. The zero at (1, 1) of the first
// matrix makes an exchange necessary, and that matrix is its own inverse. In {{1, 2}, {2, 4}} the
// second row is twice the first, so nothing is left as second pivot.
TEST(DMatrix, InvertGaussJordan) {
  MatrixWork& w = current_matrix_work();
  DMatrix p;
  set_rows(p, {{0, 1}, {1, 0}});
  EXPECT_EQ(p.invert(w), 1);
  EXPECT_EQ(p(1, 1), 0.0);
  EXPECT_EQ(p(1, 2), 1.0);
  EXPECT_EQ(p(2, 1), 1.0);
  DMatrix s;
  set_rows(s, {{1, 2}, {2, 4}});
  EXPECT_EQ(s.invert(w), 0);
  DMatrix one;
  set_rows(one, {{4}});
  EXPECT_EQ(one.invert(w), 1);
  EXPECT_EQ(one(1, 1), 0.25);
  set_rows(one, {{0}});
  EXPECT_EQ(one.invert(w), 0);

  DMatrix a, inv, prod;
  spd(a, 6);
  a(2, 5) = 3.0;  // not symmetric: exercise the column unscrambling
  inv.assign(a);
  ASSERT_EQ(inv.invert(w), 1);
  prod.matmul(a, inv);
  expect_identity(prod, 1e-12);
}

// The factor keeps reciprocals on its diagonal and a mirrored copy above it. A = {{4, 2}, {2, 3}}
// has L = {{2, 0}, {1, sqrt(2)}}, stored as 1/2, 1, 1 and 1/sqrt(2). Passing true factors the
// negated matrix, so -A gives the same numbers. For {{1, 2}, {2, 1}} the second pivot is 1 - 2*2 =
// -3 and the result is false.
TEST(DMatrix, CholeskyFactorAndSubstitutions) {
  DMatrix a, l;
  set_rows(a, {{4, 2}, {2, 3}});
  EXPECT_TRUE(l.cholesky(a, false));
  EXPECT_EQ(l(1, 1), 0.5);
  EXPECT_EQ(l(2, 1), 1.0);
  EXPECT_EQ(l(1, 2), 1.0);
  EXPECT_DOUBLE_EQ(l(2, 2), 1.0 / std::sqrt(2.0));
  DMatrix n, ln;
  set_rows(n, {{-4, -2}, {-2, -3}});
  EXPECT_TRUE(ln.cholesky(n, true));
  for (int k = 0; k < 4; k++) EXPECT_EQ(ln.data[k], l.data[k]);
  DMatrix bad, lb;
  set_rows(bad, {{1, 2}, {2, 1}});
  EXPECT_FALSE(lb.cholesky(bad, false));

  // Solve A x = b through L y = b, transpose(L) x = y.
  DMatrix big, lbig;
  spd(big, 5);
  ASSERT_TRUE(lbig.cholesky(big, false));
  DVector x(5), b, y(5), back(5);
  for (int i = 1; i <= 5; i++) x[i] = i;
  big.mv(b, x);
  lbig.cholesky_forward(y, b);
  lbig.cholesky_back(back, y);
  for (int i = 1; i <= 5; i++) EXPECT_NEAR(back[i], x[i], 1e-12);
}

// A matrix already diagonal needs no rotation: the call returns 0, with the eigenvalues in
// diagonal order and V exactly the identity. The values are not sorted, hence min and max for {{2,
// 1}, {1, 2}}, whose eigenvalues are 1 and 3.
TEST(DMatrix, EigenSymmetricJacobi) {
  MatrixWork& w = current_matrix_work();
  DMatrix d;
  set_rows(d, {{3, 0, 0}, {0, -1, 0}, {0, 0, 2}});
  DVector ev;
  DMatrix V;
  EXPECT_EQ(d.eigen_symmetric(ev, V, w), 0);
  EXPECT_EQ(ev[1], 3.0);
  EXPECT_EQ(ev[2], -1.0);
  expect_identity(V, 0.0);

  DMatrix two;
  set_rows(two, {{2, 1}, {1, 2}});
  EXPECT_EQ(two.eigen_symmetric(ev, V, w), 1);
  EXPECT_DOUBLE_EQ(std::min(ev[1], ev[2]), 1.0);
  EXPECT_DOUBLE_EQ(std::max(ev[1], ev[2]), 3.0);

  // A V = V diag(d) for a larger matrix.
  DMatrix a, work;
  spd(a, 7);
  // The decomposition runs on a copy so that a is intact for A V. Column k of V times ev[k] has to
  // equal column k of that product, whatever the order of the eigenvalues or the signs of the
  // vectors.
  work.assign(a);
  work.eigen_symmetric(ev, V, w);
  DMatrix av, vd;
  av.matmul(a, V);
  vd.assign(V);
  DVector dv;
  dv.assign(ev);
  vd.scale_columns(dv);
  for (int i = 1; i <= 7; i++)
    for (int j = 1; j <= 7; j++) EXPECT_NEAR(av(i, j), vd(i, j), 1e-10);
}

// The result R satisfies R R A = 1 for a positive definite A. For order 1 the target may be the
// source: 4 becomes 0.5, while 0 returns 0 and leaves 1 in the element. A singular matrix is
// answered with 0, a shape that is not square with an exception.
TEST(DMatrix, InverseRootOfSpdMatrix) {
  MatrixWork& w = current_matrix_work();
  DMatrix a, r, rr, prod;
  spd(a, 5);
  ASSERT_EQ(r.inverse_root(a, 1, w), 1);
  rr.matmul(r, r);
  prod.matmul(rr, a);
  expect_identity(prod, 1e-10);
  DMatrix one;
  set_rows(one, {{4}});
  EXPECT_EQ(one.inverse_root(one, 3, w), 1);
  EXPECT_EQ(one(1, 1), 0.5);
  set_rows(one, {{0}});
  EXPECT_EQ(one.inverse_root(one, 1, w), 0);
  EXPECT_EQ(one(1, 1), 1.0);
  DMatrix sing;
  set_rows(sing, {{1, 1}, {1, 1}});
  EXPECT_EQ(r.inverse_root(sing, 1, w), 0);
  DMatrix rect;
  rect.Create(2, 3, 0);
  expect_rt_error([&] { r.inverse_root(rect, 1, w); }, RTException::stop_exec, "MATRIX DIMENSION ERROR");
}

TEST(DMatrix, GeneralisedEigenproblem) {
  // A x = lambda B x with B = diag(1, 2, 4): lambda = a_ii / b_ii for a
  // diagonal A, sorted by absolute value.
  DMatrix a, b, vec;
  set_rows(a, {{8, 0, 0}, {0, 2, 0}, {0, 0, -12}});
  set_rows(b, {{1, 0, 0}, {0, 2, 0}, {0, 0, 4}});
  DVector lambda;
  ASSERT_EQ(vec.eigen_general(lambda, a, b), 1);
  EXPECT_NEAR(lambda[1], 1.0, 1e-12);
  EXPECT_NEAR(lambda[2], -3.0, 1e-12);
  EXPECT_NEAR(lambda[3], 8.0, 1e-12);
  // A full pair: check A x = lambda B x for every column.
  DMatrix fa, fb;
  spd(fa, 4);
  spd(fb, 4);
  fb(1, 1) += 3.0;
  ASSERT_EQ(vec.eigen_general(lambda, fa, fb), 1);
  for (int k = 1; k <= 4; k++) {
    DVector x, ax, bx;
    vec.get_column(x, k, 0);
    fa.mv(ax, x);
    fb.mv(bx, x);
    for (int i = 1; i <= 4; i++) EXPECT_NEAR(ax[i], lambda[k] * bx[i], 1e-10);
  }
  // The upper 2x2 block has the eigenvalues 3 and -1. B has to be positive definite, so the
  // routine returns 0 here, while unequal orders raise an exception.
  DMatrix indefinite;
  set_rows(indefinite, {{1, 2, 0}, {2, 1, 0}, {0, 0, 1}});
  EXPECT_EQ(vec.eigen_general(lambda, a, indefinite), 0);
  DMatrix small;
  small.Create(2, 2, 0);
  expect_rt_error([&] { vec.eigen_general(lambda, a, small); }, RTException::stop_exec, "Dimension Error");
}

// Both sorts go by magnitude and keep the signs: -5, 1, 3 becomes 1, 3, -5, and the columns move
// along, so the old column 1 ends as column 3. sort_by_modulus orders complex values given as re
// and im; the moduli 5, 1, 2 bring the pairs into the order 2, 3, 1.
TEST(DMatrix, SortEigenAndByModulus) {
  DMatrix m;
  set_rows(m, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  DVector d(3);
  d[1] = -5;
  d[2] = 1;
  d[3] = 3;
  m.sort_eigen(d);
  EXPECT_EQ(d[1], 1.0);
  EXPECT_EQ(d[2], 3.0);
  EXPECT_EQ(d[3], -5.0);
  EXPECT_EQ(m(1, 1), 2.0);
  EXPECT_EQ(m(1, 3), 1.0);
  DVector re(3), im(3);
  re[1] = 3;
  im[1] = 4;  // modulus 5
  re[2] = 0;
  im[2] = -1;  // 1
  re[3] = 2;
  im[3] = 0;  // 2
  sort_by_modulus(m, re, im);
  EXPECT_EQ(im[1], -1.0);
  EXPECT_EQ(re[2], 2.0);
  EXPECT_EQ(re[3], 3.0);
}

// The result is the parity of the row exchanges, -1 after one exchange, and 0 for a matrix with a
// row of zeros. piv[1] = 2 records that row 2 was taken as first pivot.
TEST(DMatrix, CroutLuDecomposeAndSolve) {
  DMatrix z;
  set_rows(z, {{1, 2}, {0, 0}});
  DVector scale, x, b;
  LVector piv;
  EXPECT_EQ(z.lu_decompose(scale, piv), 0.0);
  DMatrix p;
  set_rows(p, {{0, 1}, {1, 0}});
  EXPECT_EQ(p.lu_decompose(scale, piv), -1.0);
  EXPECT_EQ(piv[1], 2);

  DMatrix a, f;
  spd(a, 6);
  a(1, 6) = -2.0;
  DVector want(6);
  for (int i = 1; i <= 6; i++) want[i] = 1.0 - i;
  a.mv(b, want);
  f.assign(a);
  ASSERT_EQ(f.solve(x, b, piv), 1);
  for (int i = 1; i <= 6; i++) EXPECT_NEAR(x[i], want[i], 1e-12);
  DVector shortb(5);
  expect_rt_error([&] { f.lu_solve(x, shortb, piv); }, RTException::stop_exec, "MATRIX DIMENSION ERROR");
  // An exactly zero pivot becomes 1e-20 instead of a failure.
  DMatrix s;
  set_rows(s, {{1, 1}, {1, 1}});
  EXPECT_NE(s.lu_decompose(scale, piv), 0.0);
  EXPECT_EQ(s(2, 2), 1e-20);
}

TEST(DMatrix, Determinant) {
  DMatrix p;
  p.Create(4, 4, 0);
  p.fill_diagonal(0.0, 1.0);
  std::swap(p(1, 1), p(2, 1));
  std::swap(p(1, 2), p(2, 2));
  EXPECT_EQ(p.determinant(), -1.0);
  DMatrix a;
  set_rows(a, {{2, 0, 1}, {1, 3, 2}, {1, 1, 2}});
  EXPECT_DOUBLE_EQ(a.determinant(), 6.0);
  DMatrix b;
  set_rows(b, {{1, 2, 0, 0, 1}, {0, 1, 3, 0, 0}, {2, 0, 1, 1, 0}, {0, 0, 0, 2, 1}, {1, 0, 0, 0, 3}});
  // Cross-check with the LU parity and diagonal.
  DMatrix c;
  c.assign(b);
  DVector scale;
  LVector piv;
  const double parity = c.lu_decompose(scale, piv);
  EXPECT_NEAR(b.determinant(), c.diagonal_product(parity), 1e-10);
  DMatrix r;
  r.Create(2, 3, 0);
  expect_rt_error([&] { r.determinant(); }, RTException::stop_exec, "MATRIX DIMENSION ERROR");
}

// The fixed seed makes the random start repeatable. Jacobi supplies the expected value for the
// second matrix: it is positive definite, so its largest eigenvalue is also the largest in
// magnitude. A zero matrix and a zero start vector both give 0.
TEST(DMatrix, PowerIterationDominantEigenvalue) {
  RANTABLE rt;
  rt.seed(7);
  DMatrix d;
  set_rows(d, {{2, 0}, {0, 1}});
  DVector x, y;
  EXPECT_NEAR(d.power_iteration(x, y, rt, 0.0, 1.0, 0.001), 2.0, 0.01);
  DMatrix s;
  spd(s, 4);
  MatrixWork& w = current_matrix_work();
  DMatrix work;
  work.assign(s);
  DVector ev;
  DMatrix V;
  work.eigen_symmetric(ev, V, w);
  double top = 0;
  for (int i = 1; i <= 4; i++) top = std::max(top, ev[i]);
  EXPECT_NEAR(s.power_iteration(x, y, rt, 1.0, 0.5, 1e-12), top, 1e-8);
  DMatrix zero;
  zero.Create(3, 3, 0);
  EXPECT_EQ(zero.power_iteration(x, y, rt, 0.0, 1.0, 0.001), 0.0);
  EXPECT_EQ(d.power_iteration(x, y, rt, 0.0, 0.0, 0.001), 0.0);  // a vanishing start
}

// The right-hand sides of the regular systems are the row sums of the matrices, so the solutions
// are all ones: row 1 of m3 gives 2 + 0 + 1 = 3.
TEST(DMatrix, ClosedFormSolves) {
  DMatrix m2, m3, m4;
  set_rows(m2, {{2, 1}, {1, 3}});
  set_rows(m3, {{2, 0, 1}, {1, 3, 2}, {1, 1, 2}});
  set_rows(m4, {{4, 1, 0, 0}, {1, 4, 1, 0}, {0, 1, 4, 1}, {0, 0, 1, 4}});
  double x1, x2, x3, x4;
  ASSERT_EQ(m2.solve2(3, 4, x1, x2), 1);
  EXPECT_DOUBLE_EQ(x1, 1.0);
  EXPECT_DOUBLE_EQ(x2, 1.0);
  double b[5] = {0, 3, 6, 4, 0}, x[5] = {0, 0, 0, 0, 0};
  ASSERT_EQ(m3.solve3_array(b, x), 1);
  EXPECT_DOUBLE_EQ(x[1], 1.0);
  EXPECT_DOUBLE_EQ(x[2], 1.0);
  EXPECT_DOUBLE_EQ(x[3], 1.0);
  ASSERT_EQ(m4.solve4(5, 6, 6, 5, x1, x2, x3, x4), 1);
  EXPECT_DOUBLE_EQ(x1, 1.0);
  EXPECT_DOUBLE_EQ(x4, 1.0);
  DPoint2 p2;
  ASSERT_EQ(solve2_columns(DPoint2{2, 1}, DPoint2{1, 3}, DPoint2{3, 4}, p2), 1);
  EXPECT_DOUBLE_EQ(p2.y, 1.0);
  DPoint3 p3;
  ASSERT_EQ(solve3_points(DPoint3{2, 0, 1}, DPoint3{1, 3, 2}, DPoint3{1, 1, 2}, DPoint3{3, 6, 4}, p3), 1);
  EXPECT_DOUBLE_EQ(p3.z, 1.0);
  EXPECT_EQ(det3_points(DPoint3{1, 0, 0}, DPoint3{0, 1, 0}, DPoint3{0, 0, 1}), 1.0);
  const double id4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_EQ(det4(id4), 1.0);

  // Singular systems: 0 and the outputs untouched.
  DMatrix s3;
  set_rows(s3, {{1, 2, 3}, {2, 4, 6}, {1, 1, 1}});
  // 42 marks the outputs: a solver that stored a quotient before testing the determinant would
  // change them. Row 2 of s3 is twice row 1.
  x1 = x2 = x3 = 42.0;
  EXPECT_EQ(s3.solve3(1, 2, 3, x1, x2, x3), 0);
  EXPECT_EQ(x1, 42.0);
  EXPECT_EQ(x3, 42.0);
  EXPECT_EQ(solve2_values(1, 2, 2, 4, 1, 1, x1, x2), 0);
  EXPECT_EQ(x2, 42.0);
  DPoint3 untouched{9, 9, 9};
  EXPECT_EQ(s3.solve3_point(DPoint3{1, 1, 1}, untouched), 0);
  EXPECT_EQ(untouched.x, 9.0);
}

// The pivot is the largest magnitude from the diagonal down: column 1 is (0, -1), so row 2 is
// taken. The return value is 0 on success, otherwise the step whose pivot is zero: in z column 2
// has nothing left below row 1 and the result is 2.
TEST(DColMatrix, FactorPicksLargestPivot) {
  DColMatrix m;
  m.Create(2, 2, 0);
  m.col(1, 1) = 0;
  m.col(2, 1) = -1;  // column 1 is (0, -1)
  m.col(1, 2) = 1;
  m.col(2, 2) = 0;  // column 2 is (1, 0)
  LVector piv;
  EXPECT_EQ(m.factor(piv), 0);
  EXPECT_EQ(piv[1], 2);
  EXPECT_EQ(piv[2], 2);

  DColMatrix z;
  z.Create(3, 3, 0);
  z.col(1, 1) = 1;
  z.col(1, 2) = 2;
  z.col(1, 3) = 3;
  z.col(3, 3) = 1;  // column 2 is zero from row 2 down
  EXPECT_EQ(z.factor(piv), 2);
}

// Solves with and without the pool give the same answer, bit for bit: the
// early steps of n = 200 are shared among the workers, the late ones run
// inline.
TEST(DColMatrix, SolveInlineAndOnThePool) {
  const int n = 200;
  DMatrix a;
  spd(a, n);
  a(1, n) = 5.0;
  for (int i = 1; i <= n; i++) a(i, (i * 7) % n + 1) += 3.0 * std::cos(double(i));  // moves the pivots
  DVector want(n), b;
  for (int i = 1; i <= n; i++) want[i] = std::sin(double(i));
  a.mv(b, want);
  // Copied element by element because the two classes store in different orders. c2 is taken
  // before the solve, which overwrites the matrix with its factors and b1 with the solution.
  DColMatrix c;
  c.Create(n, n, 0);
  for (int i = 1; i <= n; i++)
    for (int j = 1; j <= n; j++) c.col(i, j) = a(i, j);
  DColMatrix c2;
  c2.assign(c);
  DVector b1, b2;
  b1.assign(b);
  b2.assign(b);
  LVector piv;
  ASSERT_EQ(c.solve(b1, piv), 0);
  for (int i = 1; i <= n; i++) EXPECT_NEAR(b1[i], want[i], 1e-9);

  ServiceThreadVector pool(3, nullptr, nullptr);
  pool.set_others_running(0);  // a quiet machine: the steps reach the workers
  c2.set_threads(&pool, 5);
  LVector piv2;
  ASSERT_EQ(c2.solve(b2, piv2), 0);
  // Without this check a pool that was never used would pass the exact comparisons below, as the
  // inline path gives the same numbers.
  EXPECT_GT(pool.calls(), 0u);
  for (int i = 1; i <= n; i++) EXPECT_EQ(b2[i], b1[i]) << i;
  for (int i = 1; i <= n; i++) EXPECT_EQ(piv2[i], piv[i]) << i;
  for (int64_t k = 0; k < c.Lim; k++) ASSERT_EQ(c2.data[k], c.data[k]) << k;
}

// Two jobs factor at once, each with its own pool and its own threshold:
// the one whose threshold covers the whole matrix never calls its pool,
// the other shares its early steps, whatever the other job has chosen.
// DColMatrix::set_threads, DColMatrix::factor
TEST(DColMatrix, EachMatrixKeepsItsOwnThreshold) {
  const int n = 200;
  DMatrix a;
  spd(a, n);
  for (int i = 1; i <= n; i++) a(i, (i * 7) % n + 1) += 3.0 * std::cos(double(i));
  DColMatrix serial;
  serial.Create(n, n, 0);
  for (int i = 1; i <= n; i++)
    for (int j = 1; j <= n; j++) serial.col(i, j) = a(i, j);
  DColMatrix reference;
  reference.assign(serial);
  LVector reference_piv;
  ASSERT_EQ(reference.factor(reference_piv), 0);

  struct Job {
    int threshold;
    uint64_t calls = 0;
    bool same = false;
  } jobs[2] = {{n}, {5}};
  // Runs in its own thread with its own pool and collects its comparisons in a flag. serial and
  // reference are shared but just read, so no lock is needed; factor overwrites its matrix, so
  // each round starts from a new copy.
  auto body = [&](Job& job) {
    ServiceThreadVector pool(2, nullptr, nullptr);
    pool.set_others_running(0);
    bool same = true;
    for (int round = 0; round < 3; ++round) {
      DColMatrix m;
      m.assign(serial);
      m.set_threads(&pool, job.threshold);
      LVector piv;
      if (m.factor(piv) != 0) same = false;
      for (int64_t k = 0; k < m.Lim; k++) same = same && m.data[k] == reference.data[k];
    }
    job.calls = pool.calls();
    job.same = same;
  };
  // std::thread copies its arguments; std::ref passes the Job itself, so the results land in jobs.
  // The references captured by body stay valid because both joins come before the end of the test.
  std::thread first(body, std::ref(jobs[0]));
  std::thread second(body, std::ref(jobs[1]));
  first.join();
  second.join();
  EXPECT_EQ(jobs[0].calls, 0u);
  EXPECT_GT(jobs[1].calls, 0u);
  EXPECT_TRUE(jobs[0].same);
  EXPECT_TRUE(jobs[1].same);
}

// A new matrix starts with the default threshold; set_threads without one
// restores it.
TEST(DColMatrix, NewMatrixHasTheDefaultThreshold) {
  DColMatrix m;
  EXPECT_EQ(m.min_thread, kMinThreadDefault);
  ServiceThreadVector pool(2, nullptr, nullptr);
  m.set_threads(&pool, 7);
  EXPECT_EQ(m.min_thread, 7);
  m.set_threads(&pool);
  EXPECT_EQ(m.min_thread, kMinThreadDefault);
}

TEST(DColMatrix, DaxpySerialAndPooled) {
  DVector x(10), y1(10), y2(10);
  for (int i = 1; i <= 10; i++) {
    x[i] = i;
    y1[i] = y2[i] = 1.0;
  }
  ServiceThreadVector one(1, nullptr, nullptr);
  DColMatrix::daxpy(10, x.data, y1.data, &one, 2.0);  // one worker: serial
  ServiceThreadVector four(4, nullptr, nullptr);
  DColMatrix::daxpy(10, x.data, y2.data, &four, 2.0);
  for (int i = 1; i <= 10; i++) {
    EXPECT_EQ(y1[i], 1.0 + 2.0 * i);
    EXPECT_EQ(y2[i], y1[i]);
  }
  double value;
  DColMatrix m;
  m.Create(3, 3, 0);
  // Column 1 is (0, -4, 4). The row returned holds -4, while value receives the magnitude 4 and
  // not the signed entry.
  m.col(2, 1) = -4;
  m.col(3, 1) = 4;
  EXPECT_EQ(m.pivot_row(1, value), 2);  // the first of equal magnitudes
  EXPECT_EQ(value, 4.0);
}

TEST(DColMatrix, PrintTableInColumnOrder) {
  DColMatrix m;
  m.Create(2, 2, 0);
  m.col(1, 2) = 1.0;  // storage position 2: (2, 1) for a DMatrix
  std::string text = printed([&](FILE* f) { m.print_table(f, "C", 3, 4); });
  BString z, o;
  z.format_double(0.0, 3, false, false);
  o.format_double(1.0, 3, false, false);
  EXPECT_NE(text.find(std::string("     1| ") + z.c_str() + " " + o.c_str() + "\n"), std::string::npos) << text;
}
