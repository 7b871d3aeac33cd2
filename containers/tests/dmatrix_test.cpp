// DMatrix, DTensor3, DTensor4: the shape protocol (capacity, spare rows,
// views), the combining rule, products with their checks, placement, the
// library LU bridge and the tensor slices.
#include "containers/dmatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/bstring.h"
#include "base/thread_context.h"
#include "containers/dvector.h"
#include "containers/ivector.h"
#include "containers/nested_vectors.h"
#include "containers/tests/test_support.h"

namespace {

constexpr int kExec = RTException::stop_exec;

// A rows x cols matrix with (i, j) = 10 i + j.
void fill_indexed(DMatrix& m, int rows, int cols, int limit = 0) {
  m.Create(rows, cols, limit);
  for (int i = 1; i <= rows; i++)
    for (int j = 1; j <= cols; j++) m(i, j) = 10.0 * i + j;
}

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

int64_t my_bytes() { return current_thread_context(-1)->allocated_bytes; }

}  // namespace

TEST(DMatrix, CreateShapesAndCounts) {
  // Row capacity is the larger of rows and limit. Lim is that times the columns and Ilim one more
  // than the capacity: 2 rows, 3 columns and limit 5 give Lim 15 and Ilim 6. Without columns both
  // are 0. Lim counts doubles, hence the factor 8 for the bytes.
  struct Case {
    int rows, cols, limit, ilim, lim;
  } cases[] = {{3, 4, 0, 4, 12}, {2, 0, 5, 0, 0}, {2, 3, 5, 6, 15}, {0, 3, 0, 1, 0}};
  for (const Case& c : cases) {
    const int64_t before = my_bytes();
    DMatrix m;
    m.Create(c.rows, c.cols, c.limit);
    EXPECT_EQ(m.I, c.rows);
    EXPECT_EQ(m.J, c.cols);
    EXPECT_EQ(m.Ilim(), c.ilim);
    EXPECT_EQ(m.Lim, c.lim);
    EXPECT_EQ(m.data == nullptr, c.lim == 0);
    EXPECT_EQ(my_bytes() - before, int64_t(c.lim) * 8);
    for (int k = 0; k < m.Lim; k++) EXPECT_EQ(m.data[k], 0.0);
    m.Release();
    EXPECT_EQ(my_bytes(), before);
  }
}

TEST(DMatrix, PrintHeaderShowsShape) {
  DMatrix m;
  m.Create(3, 4, 0);
  std::string text = printed([&](FILE* f) { m.print_header(f, "M", "|"); });
  // rfind with start 0 matches at the beginning or not at all, so this tests a prefix. The address
  // after it can differ from run to run.
  EXPECT_EQ(text.rfind("M(I 3,J 4,Ilim 4,Lim 12,0x", 0), 0u) << text;
  EXPECT_EQ(text.back(), '|');
}

TEST(DMatrix, ResizeKeepsStorageAndSpareRows) {
  DMatrix m;
  // Capacity for 5 rows with 2 in use. A change within the capacity neither moves nor clears
  // storage, which is why row 2 reappears after the shrink to 1 row. 8 rows exceed the capacity,
  // so Lim grows to 8 * 3 = 24.
  fill_indexed(m, 2, 3, 5);
  double* storage = m.data;
  m.Resize(5, 3, 0);  // within the capacity: only the shape changes
  EXPECT_EQ(m.data, storage);
  EXPECT_EQ(m.I, 5);
  EXPECT_EQ(m(5, 3), 0.0);
  m.Resize(1, 3, 0);
  m.Resize(2, 3, 0);  // the old second row shows again
  EXPECT_EQ(m(2, 1), 21.0);
  EXPECT_EQ(m(2, 3), 23.0);
  m.Resize(8, 3, 0);  // grows: old rows keep their index, new rows 0
  EXPECT_EQ(m.Lim, 24);
  EXPECT_EQ(m(2, 2), 22.0);
  EXPECT_EQ(m(8, 3), 0.0);
}

TEST(DMatrix, ResizeToOtherColumnsKeepsOverlap) {
  DMatrix m;
  fill_indexed(m, 3, 3);
  // The 8 elements would fit into the 9 allocated, but with 4 columns instead of 3 the second row
  // starts elsewhere, so the rows have to be laid out anew: (2, 3) keeps 23 and column 4 is 0.
  m.Resize(2, 4, 0);
  EXPECT_EQ(m.J, 4);
  EXPECT_EQ(m(1, 1), 11.0);
  EXPECT_EQ(m(2, 3), 23.0);
  EXPECT_EQ(m(1, 4), 0.0);
  EXPECT_EQ(m(2, 4), 0.0);
}

TEST(DMatrix, AssignCopiesWholeAllocationIntoOwner) {
  DMatrix a;
  fill_indexed(a, 2, 2, 3);  // one spare row holding 0
  // Offset 4 is the start of row 3 in a 2-column matrix, one past the rows in use. The copy takes
  // the source's Ilim as its limit, so it gains a row of capacity: Ilim 4 becomes 5 here, and 3
  // becomes 4 for s.
  a.data[4] = 99.0;          // spare row content travels with the copy
  DMatrix b;
  b.assign(a);
  EXPECT_EQ(b.Ilim(), 5);  // Resize with the source's Ilim 4 as limit
  EXPECT_EQ(b.I, 2);
  EXPECT_EQ(b(2, 2), 22.0);
  EXPECT_EQ(b.data[4], 99.0);
  DMatrix c;
  DMatrix s;
  fill_indexed(s, 2, 2, 2);  // Ilim 3
  c.assign(s);
  EXPECT_EQ(c.Ilim(), 4);
  b.assign(b);  // self-assignment changes nothing
  EXPECT_EQ(b(1, 2), 12.0);
}

TEST(DMatrix, MoveTakesStorageWithoutCounting) {
  DMatrix a;
  fill_indexed(a, 2, 3);
  double* storage = a.data;
  const int64_t before = my_bytes();
  DMatrix b;
  b.Move(a);
  EXPECT_EQ(my_bytes(), before);
  EXPECT_EQ(b.data, storage);
  EXPECT_EQ(b(2, 3), 23.0);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.Lim, 0);
  EXPECT_EQ(a.I, 0);
}

TEST(DMatrix, ViewsRefuseShapeChanges) {
  DMatrix owner;
  fill_indexed(owner, 4, 2);
  DMatrix view;
  // The view shows rows 3 and 4 of owner, so view(1, 1) is 31. It cannot change shape to suit a
  // source, therefore assign of a 3x2 matrix is an error instead of a resize, and Move is refused
  // with a view on either side. Its Ilim is 2, without the extra one an owner of 2 rows has.
  view.set_view(owner.row(3), 2, 2);
  expect_rt_error([&] { view.Resize(3, 2, 0); }, kExec, "Illegal DMatrix Reference Resize");
  expect_rt_error([&] { view.Reshape(2, 3, 0); }, kExec, "Illegal DMatrix Reference Reshape");
  expect_rt_error([&] { view.Release(); }, kExec, "Illegal DMatrix Reference Release");
  expect_rt_error([&] { owner.Move(view); }, kExec, "Move(reference) is illegal.");
  expect_rt_error([&] { view.Move(owner); }, kExec, "Move(reference) is illegal.");
  DMatrix wrong;
  wrong.Create(3, 2, 0);
  expect_rt_error([&] { view.assign(wrong); }, kExec, "MATRIX DIMENSION ERROR");
  EXPECT_EQ(view.I, 2);
  EXPECT_EQ(view(1, 1), 31.0);
  std::string text = printed([&](FILE* f) { view.print_header(f, "V", ""); });
  EXPECT_EQ(text.substr(0, 25), "V/Ref/(I 2,J 2,Ilim 2,Lim");
  view.clear_view();
}

// A source made by assignment has a spare row; written into a view it must
// not spill past the view into the owner's next rows.
TEST(DMatrix, AssignIntoViewCopiesOnlyItsBlock) {
  DMatrix owner;
  fill_indexed(owner, 4, 2);
  DMatrix src0;
  set_rows(src0, {{1, 2}, {3, 4}});
  DMatrix src;
  src.assign(src0);  // Ilim 4: a spare row of zeros
  // Guards the test itself: without a spare row in src a copy of the whole allocation would pass.
  // Here such a copy would write 6 elements into a view of 4 and set row 3 of owner to zeros.
  ASSERT_GT(src.Lim, 4);
  DMatrix view;
  view.set_view(owner.row(1), 2, 2);
  view.assign(src);
  view.clear_view();
  EXPECT_EQ(owner(2, 2), 4.0);
  EXPECT_EQ(owner(3, 1), 31.0);
  EXPECT_EQ(owner(3, 2), 32.0);
}

// The result takes the larger of the row counts and of the column counts, and an element missing
// from one operand counts as 0. So a(3, 1) = 0 + 2*31 = 62, and in the product everything outside
// the common 2x2 block is 0.
TEST(DMatrix, CombiningRuleWidensShapes) {
  DMatrix a, b;
  fill_indexed(a, 2, 3);
  fill_indexed(b, 3, 2);
  a.addw(b, 2.0);
  EXPECT_EQ(a.I, 3);
  EXPECT_EQ(a.J, 3);
  EXPECT_EQ(a(1, 1), 11.0 + 22.0);
  EXPECT_EQ(a(1, 3), 13.0);
  EXPECT_EQ(a(3, 1), 62.0);
  EXPECT_EQ(a(3, 3), 0.0);

  DMatrix m, n;
  fill_indexed(m, 2, 2);
  fill_indexed(n, 3, 3);
  m.mul(n);
  EXPECT_EQ(m.I, 3);
  EXPECT_EQ(m(2, 2), 22.0 * 22.0);
  EXPECT_EQ(m(3, 3), 0.0);
  EXPECT_EQ(m(1, 3), 0.0);

  DMatrix s, t;
  fill_indexed(s, 2, 2);
  fill_indexed(t, 2, 2);
  s.sub(t).add(t).div(t);  // same shape: in place
  EXPECT_EQ(s.I, 2);
  EXPECT_EQ(s(2, 1), 1.0);
}

TEST(DMatrix, SumwResizesToCoverB) {
  DMatrix a, b, c;
  fill_indexed(a, 3, 3);
  fill_indexed(b, 3, 2);
  c.Create(2, 2, 0);
  c.sumw(a, b, 10.0);
  EXPECT_EQ(c.I, 3);
  EXPECT_EQ(c.J, 2);
  EXPECT_EQ(c(1, 1), 11.0 + 110.0);
  EXPECT_EQ(c(3, 2), 0.0 + 320.0);  // outside c's former shape: A counts 0
  DMatrix d;
  fill_indexed(d, 3, 2);
  d.sum(b, b);
  EXPECT_EQ(d(3, 2), 64.0);
}

TEST(DMatrix, SweepsAndElementwise) {
  DMatrix z;
  z.Create(2, 2, 3);
  z.negate();
  // 0.0 and -0.0 compare equal, so the sign bit has to show that the sweep reached the spare row
  // as well.
  for (int k = 0; k < z.Lim; k++) EXPECT_TRUE(std::signbit(z.data[k]));
  DMatrix m;
  fill_indexed(m, 2, 2, 3);
  m.fill(1.5);
  EXPECT_EQ(m.data[m.Lim - 1], 1.5);  // spare rows too
  m.mulc(2.0);
  EXPECT_EQ(m.data[m.Lim - 1], 3.0);
  set_rows(m, {{-1, 2}, {3, -4}});
  m.abs();
  EXPECT_EQ(m(2, 2), 4.0);
  DVector v(2);
  v[1] = 2;
  v[2] = 10;
  m.scale_rows(v);
  EXPECT_EQ(m(2, 1), 30.0);
  m.scale_columns(v);
  EXPECT_EQ(m(1, 2), 40.0);
  set_rows(m, {{1, 2}, {4, 5}});
  m.symmetrize();
  EXPECT_EQ(m(1, 2), 3.0);
  EXPECT_EQ(m(2, 1), 3.0);
  set_rows(m, {{1, 2}, {3, 4}});
  m.transpose();
  EXPECT_EQ(m(1, 2), 3.0);
  m.isolate_row(1, 7.0);
  EXPECT_EQ(m(1, 1), 7.0);
  EXPECT_EQ(m(1, 2), 0.0);
  EXPECT_EQ(m(2, 1), 0.0);
  EXPECT_EQ(m(2, 2), 4.0);
  m.fill_diagonal(0.0, 1.0);
  EXPECT_EQ(m(1, 1), 1.0);
  EXPECT_EQ(m(1, 2), 0.0);
  DMatrix r;
  fill_indexed(r, 2, 3);
  expect_rt_error([&] { r.transpose(); }, kExec, "MATRIX DIMENSION ERROR");
  expect_rt_error([&] { r.symmetrize(); }, kExec, "MATRIX DIMENSION ERROR");
  expect_rt_error([&] { r.fill_diagonal(0, 1); }, kExec, "MATRIX DIMENSION ERROR");
  DMatrix t;
  t.transpose_of(r);
  EXPECT_EQ(t.I, 3);
  EXPECT_EQ(t(3, 2), 23.0);
}

TEST(DMatrix, RowsColumnsAndVectors) {
  DMatrix m;
  fill_indexed(m, 3, 2);
  DVector v;
  // The last argument shifts the vector's index: with 1, row i goes to v[i + 1], and 3 rows need
  // length 4. In set_row(s, 3, 1) column j reads s[j + 1], so (3, 1) gets s[2] = 6, while (3, 2)
  // would read past the end and gets 0.
  m.get_column(v, 2, 1);
  EXPECT_EQ(v.len, 4);
  EXPECT_EQ(v[2], 12.0);
  EXPECT_EQ(v[4], 32.0);
  m.get_row(v, 1, 0);
  EXPECT_EQ(v.len, 4);  // never shrinks
  EXPECT_EQ(v[2], 12.0);
  DVector s(2);
  s[1] = 5;
  s[2] = 6;
  m.set_column(s, 1, 0);
  EXPECT_EQ(m(2, 1), 6.0);
  EXPECT_EQ(m(3, 1), 0.0);  // past the vector: 0
  m.set_row(s, 3, 1);
  EXPECT_EQ(m(3, 1), 6.0);
  EXPECT_EQ(m(3, 2), 0.0);
  m.fill_row(2, 9.0);
  EXPECT_EQ(m(2, 2), 9.0);
}

TEST(DMatrix, ProductsAndTheirChecks) {
  DMatrix a, b, c;
  set_rows(a, {{1, 2, 3}, {4, 5, 6}});
  set_rows(b, {{1, 0}, {0, 1}, {1, 1}});
  c.matmul(a, b);
  EXPECT_EQ(c.I, 2);
  EXPECT_EQ(c.J, 2);
  EXPECT_EQ(c(1, 1), 4.0);
  EXPECT_EQ(c(2, 2), 11.0);
  DMatrix tn;
  // matmul_tn(a, a) and gram(a) form transpose(A) A, here 3x3; matmul_nt forms A transpose(A),
  // 2x2. matmul_into needs a target of the right shape beforehand, where matmul shapes c itself. A
  // target that is also an operand is refused, since writing it would destroy input still to be
  // read.
  tn.matmul_tn(a, a);
  EXPECT_EQ(tn.I, 3);
  EXPECT_EQ(tn(1, 3), 1 * 3 + 4 * 6.0);
  DMatrix g;
  g.gram(a);
  EXPECT_EQ(g(2, 3), 2 * 3 + 5 * 6.0);
  DMatrix nt;
  nt.matmul_nt(a, a);
  EXPECT_EQ(nt.I, 2);
  EXPECT_EQ(nt(1, 2), 4 + 10 + 18.0);
  DMatrix into;
  into.Create(2, 2, 0);
  into.matmul_into(a, b);
  EXPECT_EQ(into(2, 1), 10.0);

  expect_rt_error([&] { c.matmul(a, a); }, kExec, "MATRIX DIMENSION ERROR");
  expect_rt_error([&] { a.matmul(a, b); }, kExec, "MATRIX OVERWRITE");
  expect_rt_error([&] { c.matmul_tn(a, b); }, kExec, "MATRIX DIMENSION ERROR");
  expect_rt_error([&] { c.matmul_nt(a, b); }, kExec, "MATRIX DIMENSION ERROR");
  DMatrix small;
  small.Create(1, 1, 0);
  expect_rt_error([&] { small.matmul_into(a, b); }, kExec, "MATRIX DIMENSION ERROR");
  DMatrix p, q, r;
  set_rows(p, {{1, 2}, {3, 4}});
  set_rows(q, {{2, 2}, {2, 2}});
  r.prod(p, q);
  EXPECT_EQ(r(2, 2), 8.0);
  expect_rt_error([&] { p.prod(p, q); }, kExec, "MATRIX OVERWRITE");
  expect_rt_error([&] { r.prod(a, a); }, kExec, "MATRIX DIMENSION ERROR");
}

// The long double accumulator keeps what a double sum loses.
TEST(DMatrix, ProductsSumInExtendedPrecision) {
  DMatrix a, b, c;
  // 1 + 2^-60 needs 61 significant bits: more than the 53 of a double, fewer than the 64 of the
  // x87 long double. The double sum rounds to 1 and ends at 0. On a platform whose long double is
  // no wider than double the first result would be 0 too.
  const double tiny = std::ldexp(1.0, -60);  // lost against 1 in double, kept in long double
  set_rows(a, {{1.0, tiny, -1.0}});
  set_rows(b, {{1.0}, {1.0}, {1.0}});
  c.matmul(a, b);
  EXPECT_EQ(c(1, 1), tiny);
  DMatrix d;
  d.Create(1, 1, 0);
  d.matmul_into(a, b);  // plain double sum
  EXPECT_EQ(d(1, 1), 0.0);
  DVector x(3), y;
  x.fill(1.0);
  a.mv(y, x);
  EXPECT_EQ(y.len, 1);
  EXPECT_EQ(y[1], tiny);
  EXPECT_EQ(a.row_dot(1, 0, x, 0, 3), tiny);
}

TEST(DMatrix, MatrixVectorProducts) {
  DMatrix a;
  set_rows(a, {{1, 2}, {3, 4}});
  DVector x(2), y;
  x[1] = 1;
  x[2] = 10;
  a.mv(y, x);
  EXPECT_EQ(y[1], 21.0);
  EXPECT_EQ(y[2], 43.0);
  a.mv_add(y, x);
  EXPECT_EQ(y[2], 86.0);
  a.mv_sub(y, x);
  EXPECT_EQ(y[2], 43.0);
  a.mtv(y, x);
  EXPECT_EQ(y[1], 31.0);
  EXPECT_EQ(y[2], 42.0);
  a.mtv_add(y, x);
  EXPECT_EQ(y[1], 62.0);
  a.mtv_sub(y, x);
  EXPECT_EQ(y[1], 31.0);
  DVector bad(3);
  expect_rt_error([&] { a.mv(y, bad); }, kExec, "MATRIX DIMENSION ERROR");
  // A last argument of 0 takes the whole row, 9 + 16 = 25, and 1 just its first element.
  // row_col_dot treats it as a plain count: 2 elements give 10, 0 elements give 0.
  EXPECT_EQ(a.row_selfdot(2, 0), 25.0);
  EXPECT_EQ(a.row_selfdot(2, 1), 9.0);
  EXPECT_EQ(a.row_col_dot(1, 2, 2), 1 * 2 + 2 * 4.0);
  EXPECT_EQ(a.row_col_dot(1, 2, 0), 0.0);
  EXPECT_EQ(a.diagonal_product(2.0), 8.0);
}

TEST(DMatrix, SubmatrixMustFit) {
  DMatrix m, s;
  m.Create(4, 4, 0);
  set_rows(s, {{1, 2}, {3, 4}});
  // A 2x2 block at (3, 3) ends exactly at (4, 4). At (4, 3) it would need row 5, at (1, 4) column
  // 5, and row 0 lies before the first; (1, 1) is still 0 after the refused calls.
  m.put_submatrix(s, 3, 3);
  EXPECT_EQ(m(4, 4), 4.0);
  m.add_submatrix(s, 3, 3);
  EXPECT_EQ(m(3, 4), 4.0);
  expect_rt_error([&] { m.put_submatrix(s, 4, 3); }, kExec, "Submatrix overrun");
  expect_rt_error([&] { m.add_submatrix(s, 1, 4); }, kExec, "Submatrix overrun");
  expect_rt_error([&] { m.put_submatrix(s, 0, 1); }, kExec, "Submatrix overrun");
  EXPECT_EQ(m(1, 1), 0.0);
}

TEST(DMatrix, PrintTableLayout) {
  DMatrix m;
  set_rows(m, {{1, 2, 3}});
  std::string text = printed([&](FILE* f) { m.print_table(f, "T", 4, 2); });
  BString s;
  s.format_double(1.0, 4, false, false);
  const std::string e1 = std::string(" ") + s.c_str();
  s.format_double(3.0, 4, false, false);
  const std::string e3 = std::string(" ") + s.c_str();
  s.format_double(2.0, 4, false, false);
  const std::string e2 = std::string(" ") + s.c_str();
  EXPECT_EQ(text, "T\n"
                  "           1    2\n"
                  "       ==========\n"
                  "     1|" + e1 + e2 + "\n"
                  "           3\n"
                  "       =====\n"
                  "     1|" + e3 + "\n");
  std::string rows = printed([&](FILE* f) { m.print_row(f, 1, "R", 4, 2); });
  EXPECT_EQ(rows, "\n        R[1]\n     1|" + e1 + e2 + "\n     3|" + e3 + "\n");
  DMatrix empty;
  EXPECT_EQ(printed([&](FILE* f) { empty.print_table(f, "E", 4, 2); }), "E\n");
}

// b = A x for x = (1, 1, 2), and the solution replaces b. The matrix is not symmetric, so mixing
// up row and column order would give other values. As in LAPACK, 0 means success and a positive
// result means a zero pivot.
TEST(DMatrix, LapackBridgeFactorsAndSolves) {
  DMatrix a;
  set_rows(a, {{2, 1, 1}, {4, -6, 0}, {-2, 7, 2}});
  LVector piv;
  ASSERT_EQ(a.lapack_factor(piv), 0);
  DVector b(3);
  b[1] = 5;
  b[2] = -2;
  b[3] = 9;
  ASSERT_EQ(a.lapack_solve('N', piv, b), 0);
  EXPECT_NEAR(b[1], 1.0, 1e-12);
  EXPECT_NEAR(b[2], 1.0, 1e-12);
  EXPECT_NEAR(b[3], 2.0, 1e-12);
  DMatrix z;
  set_rows(z, {{1, 2}, {2, 4}});
  EXPECT_GT(z.lapack_factor(piv), 0);  // exactly zero pivot
}

// Row i of slice k is matrix row (k - 1)*3 + i, so slice 2 fills rows 4 to 6. The limit is counted
// in slices: 2 slices of 3 rows give Ilim 2*3 + 1 = 7.
TEST(DTensor3, SlicesAreContiguousRowBlocks) {
  DTensor3 t;
  t.create(2, 3, 3, 2);
  EXPECT_EQ(t.I, 6);
  EXPECT_EQ(t.J, 3);
  EXPECT_EQ(t.Ilim(), 7);
  DMatrix m;
  fill_indexed(m, 3, 3);
  t.set(2, m);
  EXPECT_EQ(t(4, 1), 11.0);  // slice 2 starts at matrix row 4
  EXPECT_EQ(t(6, 3), 33.0);
  t.add(2, m);
  EXPECT_EQ(t(5, 2), 44.0);
  DMatrix out;
  out.Create(3, 3, 0);
  t.get(out, 2);
  EXPECT_EQ(out(3, 3), 66.0);
  DMatrix wrong;
  wrong.Create(2, 3, 0);
  expect_rt_error([&] { t.set(1, wrong); }, kExec, "Size Mismatch in DTensor3::set");
  expect_rt_error([&] { t.add(1, wrong); }, kExec, "Size Mismatch in DTensor3::set");
  expect_rt_error([&] { t.get(wrong, 1); }, kExec, "Size Mismatch in DTensor3::get");
  t.fill_diagonal(0.5, 2.0);
  EXPECT_EQ(t(4, 1), 2.0);
  EXPECT_EQ(t(4, 2), 0.5);
  t.fill(1.0);
  EXPECT_EQ(t(6, 3), 1.0);
}

// A slice set from a matrix that has a spare row leaves the next slice
// untouched.
TEST(DTensor3, SetDoesNotOverwriteNextSlice) {
  DTensor3 t;
  t.create(3, 2, 2, 0);
  t.fill(7.0);
  DMatrix src0, src;
  set_rows(src0, {{1, 2}, {3, 4}});
  // src now has storage for 3 rows with 2 in use. Copying all of it would put zeros into row 5,
  // the start of slice 3, and for the last slice would write past the tensor's 12 elements.
  src.assign(src0);  // spare row of zeros
  t.set(2, src);
  EXPECT_EQ(t(4, 2), 4.0);
  EXPECT_EQ(t(5, 1), 7.0);
  EXPECT_EQ(t(6, 2), 7.0);
  t.set(3, src);  // the last slice: nothing past the allocation
  EXPECT_EQ(t(6, 2), 4.0);
}

TEST(DTensor3, PrintLayout) {
  DTensor3 t;
  t.create(2, 1, 2, 1);
  t.fill(0.0);
  BString s;
  s.format_double(0.0, 3, false, false);
  const std::string e = std::string(" ") + s.c_str();
  std::string text = printed([&](FILE* f) { t.print(f, "T", 3, 5); });
  EXPECT_EQ(text, "T\n    " + std::string("    1    2\n") + "--- 1 ------------------------------\n     1" + e + e +
                      "\n--- 2 ------------------------------\n     1" + e + e + "\n");
}

TEST(DTensor4, SliceIndexing) {
  DTensor4 t;
  // The second slice index runs fastest: with 3 of them, (1, 3) is slice 3 and (2, 1) is slice 4.
  t.create(2, 3, 2, 2, 0);
  EXPECT_EQ(t.slices, 6);
  EXPECT_EQ(t.I, 12);
  DMatrix m;
  fill_indexed(m, 2, 2);
  t.set(2, 1, m);  // slice 1 + (2-1)*3 = 4, matrix rows 7..8
  EXPECT_EQ(t(7, 1), 11.0);
  EXPECT_EQ(t(8, 2), 22.0);
  t.add(2, 1, m);
  DMatrix out;
  out.Create(2, 2, 0);
  t.get(out, 2, 1);
  EXPECT_EQ(out(2, 2), 44.0);
  // resize uses n*limit as the slice limit
  DTensor4 r;
  r.resize(2, 3, 2, 2, 4);
  EXPECT_EQ(r.Ilim(), 2 * 12 + 1);
}

TEST(DMatrix, NestedVectorProducts) {
  DMatrix a;
  set_rows(a, {{1, 2}, {3, 4}});
  // X holds two inner vectors of length 3, and the products run over the outer index: Y[i][k] is
  // the sum of A(i, j) * X[j][k]. So Y[1][2] = 1*2 + 2*20 = 42. The outer length must match the
  // matrix, hence the error for 3.
  DVector2 X, Y;
  X.resize_each(2, 3);
  for (int k = 1; k <= 3; k++) {
    X[1][k] = k;
    X[2][k] = 10.0 * k;
  }
  a.mv2(Y, X);
  ASSERT_EQ(Y.len, 2);
  ASSERT_EQ(Y[1].len, 3);
  EXPECT_EQ(Y[1][2], 2 + 40.0);
  EXPECT_EQ(Y[2][3], 9 + 120.0);
  a.mtv2(Y, X);
  EXPECT_EQ(Y[1][1], 1 + 30.0);
  EXPECT_EQ(Y[2][1], 2 + 40.0);
  DVector2 bad;
  bad.resize_each(3, 1);
  expect_rt_error([&] { a.mv2(Y, bad); }, kExec, "MATRIX DIMENSION ERROR");
}

// Destruction frees an owner's storage and never throws for a view that was
// not cleared: it reports and leaves the foreign storage alone.
TEST(DMatrix, DestructionReleasesAndNeverThrows) {
  const int64_t before = my_bytes();
  {
    DMatrix m;
    m.Create(4, 4, 0);
    EXPECT_EQ(my_bytes() - before, 128);
  }
  EXPECT_EQ(my_bytes(), before);
  DMatrix owner;
  fill_indexed(owner, 2, 2);
  // The view is declared inside the macro's block, so its destructor runs there, with clear_view
  // left out. owner must still hold 22 at (2, 2) afterwards.
  EXPECT_NO_THROW({
    DMatrix view;
    view.set_view(owner.data, 2, 2);
  });
  EXPECT_EQ(owner(2, 2), 22.0);
}

TEST(DMatrix, LapackBridgeTransposedSolve) {
  DMatrix a;
  // With 'N' the same b would give (1/3, 4/3), so the result tells the two systems apart.
  set_rows(a, {{2, 1}, {0, 3}});
  LVector piv;
  ASSERT_EQ(a.lapack_factor(piv), 0);
  DVector b(2);
  b[1] = 2;  // transpose(A) x = b for x = (1, 1): (2, 1 + 3)
  b[2] = 4;
  ASSERT_EQ(a.lapack_solve('T', piv, b), 0);
  EXPECT_NEAR(b[1], 1.0, 1e-14);
  EXPECT_NEAR(b[2], 1.0, 1e-14);
}
