// Complex matrices: plain (never conjugated) products, the shape rules and
// messages shared with the double matrices, the element print, and the
// per-thread complex workspace.
#include "containers/dcomplex_matrix.h"

#include <gtest/gtest.h>

#include <string>

#include "base/thread_context.h"
#include "containers/dcomplex_vector2.h"
#include "containers/tests/test_support.h"

namespace {

// Fills data from index 0 row by row, while operator() counts from 1. A list shorter than rows *
// cols leaves the rest as Create set it, which is how {} gives a shape alone; a longer one would
// run past the storage.
void make(DComplexMatrix& m, int rows, int cols, std::initializer_list<DComplex> values) {
  m.Create(rows, cols, 0);
  int k = 0;
  for (const DComplex& z : values) m.data[k++] = z;
}

void expect_value(const DComplex& z, double re, double im, const char* what) {
  EXPECT_EQ(z.re, re) << what;
  EXPECT_EQ(z.im, im) << what;
}

}  // namespace

TEST(DComplexMatrix, ProductsNeverConjugate) {
  DComplexMatrix a;
  // i * i is -1, whereas a conjugated factor would give 1.
  make(a, 1, 1, {{0, 1}});
  DComplexMatrix p, g;
  p.matmul(a, a);
  expect_value(p(1, 1), -1, 0, "matmul");
  g.gram(a);
  expect_value(g(1, 1), -1, 0, "gram");
}

TEST(DComplexMatrix, ProductFormsAgreeWithTheirDefinitions) {
  // A = [[1, i], [2, 1-i]], B = [[i, 0], [1, 2]]
  DComplexMatrix A;
  make(A, 2, 2, {{1, 0}, {0, 1}, {2, 0}, {1, -1}});
  DComplexMatrix B;
  make(B, 2, 2, {{0, 1}, {0, 0}, {1, 0}, {2, 0}});
  DComplexMatrix R;
  R.matmul(A, B);  // [[2i, 2i], [1+i, 2-2i]]
  expect_value(R(1, 1), 0, 2, "matmul 11");
  expect_value(R(1, 2), 0, 2, "matmul 12");
  expect_value(R(2, 1), 1, 1, "matmul 21");
  expect_value(R(2, 2), 2, -2, "matmul 22");
  R.matmul_tn(A, B);  // transpose(A)*B = [[2+i, 4], [i*i + (1-i), 2-2i]]
  expect_value(R(1, 1), 2, 1, "tn 11");
  expect_value(R(1, 2), 4, 0, "tn 12");
  expect_value(R(2, 1), 0, -1, "tn 21");
  expect_value(R(2, 2), 2, -2, "tn 22");
  R.matmul_nt(A, B);  // A*transpose(B) = [[i, 1+2i], [2i, 2+2-2i]]
  expect_value(R(1, 1), 0, 1, "nt 11");
  expect_value(R(1, 2), 1, 2, "nt 12");
  expect_value(R(2, 1), 0, 2, "nt 21");
  expect_value(R(2, 2), 4, -2, "nt 22");

  DComplexVector x, y;
  x.push(DComplex{1, 0});
  x.push(DComplex{0, 1});
  A.mv(y, x);  // [1 + i*i, 2 + (1-i)i] = [0, 3+i]
  ASSERT_EQ(y.len, 2);
  expect_value(y[1], 0, 0, "mv 1");
  expect_value(y[2], 3, 1, "mv 2");
  // y still holds [0, 3+i] and gets the same product added, so the second entry doubles to 6+2i.
  A.mv_add(y, x);
  expect_value(y[2], 6, 2, "mv_add 2");
  A.mtv(y, x);  // transpose(A) x = [1 + 2i, i + (1-i)i] = [1+2i, 1+2i]
  expect_value(y[1], 1, 2, "mtv 1");
  expect_value(y[2], 1, 2, "mtv 2");
  A.mtv_sub(y, x);
  expect_value(y[1], 0, 0, "mtv_sub 1");
}

TEST(DComplexMatrix, MatrixTimesNestedVector) {
  DComplexMatrix A;
  make(A, 2, 2, {{1, 0}, {0, 1}, {2, 0}, {1, -1}});
  DComplexVector2 X, Y;
  X.Resize(2, 0);
  // The outer index is the row and the inner one the column, so this builds X = [[1, 0], [i, 1]].
  X[1].push(DComplex{1, 0});
  X[1].push(DComplex{0, 0});
  X[2].push(DComplex{0, 1});
  X[2].push(DComplex{1, 0});
  A.mv2(Y, X);  // column k of X times A
  ASSERT_EQ(Y.len, 2);
  ASSERT_EQ(Y[1].len, 2);
  expect_value(Y[1][1], 0, 0, "mv2 11");  // 1*1 + i*i
  expect_value(Y[1][2], 0, 1, "mv2 12");  // 1*0 + i*1
  expect_value(Y[2][1], 3, 1, "mv2 21");  // 2 + (1-i)i
  A.mtv2(Y, X);
  expect_value(Y[1][1], 1, 2, "mtv2 11");   // 1*1 + 2*i
  expect_value(Y[2][2], 1, -1, "mtv2 22");  // i*0 + (1-i)*1
}

TEST(DComplexMatrix, ShapeErrorsAndOverwrites) {
  DComplexMatrix A, B, S;
  make(A, 2, 3, {});
  make(B, 2, 3, {});
  make(S, 2, 2, {});
  DComplexMatrix R;
  expect_rt_error([&] { R.matmul(A, B); }, 1, "MATRIX DIMENSION ERROR");
  // The shapes match here; the refusal is because the result is also an operand and would be
  // overwritten while still being read.
  expect_rt_error([&] { S.matmul(S, S); }, 1, "MATRIX OVERWRITE");
  expect_rt_error(
      [&] {
        A.fill_diagonal(DComplex{0, 0}, DComplex{1, 0});
      },
      1, "MATRIX DIMENSION ERROR");
  // In-place transposition needs a square matrix, like fill_diagonal above; mv below fails as x
  // has 1 entry for 3 columns.
  expect_rt_error([&] { A.transpose(); }, 1, "MATRIX DIMENSION ERROR");
  DComplexVector x;
  x.push(DComplex{1, 0});
  DComplexVector y;
  expect_rt_error([&] { A.mv(y, x); }, 1, "MATRIX DIMENSION ERROR");

  DComplexMatrix I3;
  I3.Create(3, 3, 0);
  // The first value goes off the diagonal and the second on it.
  I3.fill_diagonal(DComplex{0, 0}, DComplex{1, 0});
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) expect_value(I3(i, j), i == j ? 1 : 0, 0, "identity");

  DComplexMatrix view;
  // Borrows the first row of I3 as a 1 by 3 matrix. Unlike move_assign of the vectors, Move does
  // not take over a view.
  view.set_view(I3.data, 1, 3);
  expect_rt_error([&] { view.Resize(2, 3, 0); }, 1, "Illegal DComplexMatrix Reference Resize");
  expect_rt_error([&] { view.Reshape(2, 2, 0); }, 1, "Illegal DComplexMatrix Reference Reshape");
  expect_rt_error([&] { view.Release(); }, 1, "Illegal DComplexMatrix Reference Release");
  expect_rt_error([&] { R.Move(view); }, 1, "Move(reference) is illegal.");
  view.clear_view();
}

TEST(DComplexMatrix, ElementWiseRuleGrowsToTheLargerShape) {
  DComplexMatrix A;
  make(A, 2, 3, {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}});
  DComplexMatrix B;
  make(B, 3, 2, {{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}});
  // The result takes the larger of each dimension, 3 by 3, and a missing element counts as 0: A(3,
  // 1) becomes 0 + i * i = -1.
  A.addw(B, DComplex{0, 1});  // this += i*B = this - 1 where B exists
  ASSERT_EQ(A.I, 3);
  ASSERT_EQ(A.J, 3);
  expect_value(A(1, 1), 0, 1, "both");
  expect_value(A(1, 3), 1, 1, "this only");
  expect_value(A(3, 1), -1, 0, "B only");
  expect_value(A(3, 3), 0, 0, "neither");

  DComplexMatrix C;
  make(C, 2, 2, {{2, 0}, {0, 2}, {1, 1}, {3, 0}});
  DComplexMatrix D;
  make(D, 3, 3, {{0, 1}, {1, 0}, {5, 5}, {1, 0}, {1, 0}, {5, 5}, {5, 5}, {5, 5}, {5, 5}});
  // Widening from 2 to 3 columns shifts the second row from data[2] to data[3], so C(2, 1) shows
  // that elements keep their row and column. Outside its old shape C counts as 0, and the 5+5i
  // entries vanish.
  C.mul(D);
  ASSERT_EQ(C.I, 3);
  expect_value(C(1, 1), 0, 2, "mul inside");
  expect_value(C(2, 1), 1, 1, "mul inside");
  expect_value(C(3, 3), 0, 0, "mul outside");

  DComplexMatrix E;
  make(E, 1, 2, {{1, 2}, {0, 4}});
  DComplexMatrix F;
  make(F, 1, 2, {{1, 2}, {2, 0}});
  E.div(F);
  expect_value(E(1, 1), 1, 0, "div");
  expect_value(E(1, 2), 0, 2, "div");

  DComplexMatrix Z;
  make(Z, 1, 1, {{0, 0}});
  Z.negate();
  // Only the sign bit tells -0 from 0, so an equality check would pass without any negation.
  EXPECT_TRUE(std::signbit(Z(1, 1).re) && std::signbit(Z(1, 1).im));
}

TEST(DComplexMatrix, SumwTakesAOnlyInsideTheFormerShape) {
  DComplexMatrix A, B, R, S;
  make(A, 2, 2, {{1, 0}, {1, 0}, {1, 0}, {1, 0}});
  make(B, 2, 2, {{0, 1}, {0, 1}, {0, 1}, {0, 1}});
  make(S, 2, 2, {});
  S.sumw(A, B, DComplex{2, 0});
  expect_value(S(2, 2), 1, 2, "same shape");
  make(R, 1, 1, {});
  // R starts as 1 by 1, so its former shape covers (1, 1) alone: 1 + 2i there, but 2i without A at
  // (2, 2).
  R.sumw(A, B, DComplex{2, 0});
  ASSERT_EQ(R.I, 2);
  ASSERT_EQ(R.J, 2);
  expect_value(R(1, 1), 1, 2, "inside the former shape");
  expect_value(R(2, 2), 0, 2, "outside: B only");
  // R is already 2 by 2 from the step above, so (2, 1) lies inside the former shape and A counts
  // there.
  R.sum(A, B);
  expect_value(R(2, 1), 1, 1, "sum");
}

TEST(DComplexMatrix, PrintTableWritesTheRowLabelAndThePair) {
  DComplexMatrix m;
  make(m, 1, 1, {{0.5, -2}});
  // The pair's text comes from the element's own print at width 10, which leaves the label, column
  // head and rule to be spelled out.
  std::string pair = printed([](FILE* f) { DComplex{0.5, -2}.print(f, 10); });
  std::string table = printed([&](FILE* f) { m.print_table(f, "M", 4, 5); });
  EXPECT_EQ(table, "M\n           1\n       =====\n     1|" + pair + "\n");
}

TEST(DComplexMatrix, WorkspaceIsCreatedOnFirstRequestAndReleased) {
  ThreadContext* context = current_thread_context(-1);
  release_current_complex_matrix_work();  // a workspace never created: nothing
  EXPECT_EQ(context->complex_matrix_workspace, nullptr);
  ComplexMatrixWork& w = current_complex_matrix_work();
  EXPECT_EQ(context->complex_matrix_workspace, &w);
  EXPECT_EQ(&current_complex_matrix_work(), &w);
  w.cm1.Create(2, 2, 0);
  w.cv2.create(3, 3);
  w.lv3.create(4, 4);
  // Read after the three buffers exist, so the difference is what the release gives back: 4
  // elements of a matrix without slot 0, 3 + 1 complex and 4 + 1 of 4 bytes, 148 in all. Once the
  // release has run, w refers to freed memory.
  const int64_t before = context->allocated_bytes;
  context->release_complex_matrix_work();
  EXPECT_EQ(context->complex_matrix_workspace, nullptr);
  EXPECT_EQ(before - context->allocated_bytes, 4 * 16 + 4 * 16 + 5 * 4);
  context->release_complex_matrix_work();  // none left: nothing
}
