// The byte, integer and point matrices: the shared shape protocol with
// each element type, their row and column copies and their print layouts.
#include "containers/int_matrix.h"

#include <gtest/gtest.h>

#include <string>

#include "base/bstring.h"
#include "base/thread_context.h"
#include "containers/ivector.h"
#include "containers/point_matrix.h"
#include "containers/point_vectors.h"
#include "containers/tests/test_support.h"

// The tests build small 1-based matrices and compare cells, raised errors and printed text with
// exact expectations. A matrix made with set_view borrows another's storage, so calls that would
// resize or free that storage are expected to raise. The calling thread's byte count is shared
// state: Create adds to it and Release takes the same amount off.
TEST(BMatrix, CreateCountsBytesAndFillTruncates) {
  const int64_t before = current_thread_context(-1)->allocated_bytes;
  BMatrix b;
  b.Create(2, 3, 0);
  EXPECT_EQ(current_thread_context(-1)->allocated_bytes - before, 6);
  for (int k = 0; k < 6; k++) EXPECT_EQ(b.data[k], 0);
  // 300 is cut to a byte before fill sees it: 300 - 256 = 44.
  b.fill(static_cast<uint8_t>(300));
  EXPECT_EQ(b(2, 3), 44);
  b.Release();
  EXPECT_EQ(current_thread_context(-1)->allocated_bytes, before);
}

TEST(BMatrix, ViewMessagesNameTheFamily) {
  LMatrix owner;
  owner.Create(2, 2, 0);
  LMatrix view;
  view.set_view(owner.data, 1, 2);
  expect_rt_error([&] { view.Resize(2, 2, 0); }, RTException::stop_exec, "Illegal LMatrix Reference Resize");
  expect_rt_error([&] { view.Reshape(2, 3, 0); }, RTException::stop_exec, "Illegal LMatrix Reference Reshape");
  expect_rt_error([&] { view.Release(); }, RTException::stop_exec, "Illegal LMatrix Reference Release");
  expect_rt_error([&] { owner.Move(view); }, RTException::stop_exec, "Move(reference) is illegal.");
  view.clear_view();
  NMatrix n;
  n.Create(2, 3, 0);
  expect_rt_error([&] { n.fill_diagonal(0, 1); }, RTException::stop_exec, "MATRIX DIMENSION ERROR");
  DPoint3Matrix p;
  p.Create(1, 1, 0);
  DPoint3Matrix pv;
  pv.set_view(p.data, 1, 1);
  expect_rt_error([&] { pv.Release(); }, RTException::stop_exec, "Illegal DPoint3Matrix Reference Release");
  pv.clear_view();
}

TEST(LMatrix, RowCopiesGrowTheVector) {
  LMatrix m;
  m.Create(3, 5, 0);
  for (int j = 1; j <= 5; j++) m(2, j) = 10 * j;
  LVector v;
  // The last argument is an offset: row 2 lands in v[3] to v[7], so the empty vector grows to 2 +
  // 5 = 7.
  m.get_row(v, 2, 2);
  ASSERT_EQ(v.len, 7);
  EXPECT_EQ(v[3], 10);
  EXPECT_EQ(v[7], 50);
  LVector c;
  c.push2(1, 2);
  // c holds two values for three rows: the 10 in m(2, 1) becomes 2, and row 3, past the end of c,
  // still reads 0.
  m.set_column(c, 1, 0);
  EXPECT_EQ(m(2, 1), 2);
  EXPECT_EQ(m(3, 1), 0);
  m.Resize(4, 5, 0);  // same columns: old rows keep their place
  EXPECT_EQ(m(2, 5), 50);
  LMatrix copy;
  copy.assign(m);
  // assign leaves the copy's Ilim one above its source's, while elements keep their indices.
  EXPECT_EQ(copy.Ilim(), m.Ilim() + 1);
  EXPECT_EQ(copy(2, 4), 40);
}

TEST(LMatrix, IntegerPrints) {
  LMatrix m;
  m.Create(1, 2, 0);
  m(1, 1) = 255;
  m(1, 2) = -1;
  EXPECT_EQ(printed([&](FILE* f) { m.print_table_hex(f, "H", 4, 8); }),
            "H\n           1    2\n       ==========\n     1|   ff ffffffff\n");
  // With one column per block, column 2 starts a new block with its own heading and a repeated row
  // label.
  EXPECT_EQ(printed([&](FILE* f) { m.print_table(f, "D", 4, 1); }),
            "D\n           1\n       =====\n     1|  255\n           2\n       =====\n     1|   -1\n");
  NMatrix n;
  n.Create(1, 1, 0);
  n(1, 1) = 65535;
  EXPECT_EQ(printed([&](FILE* f) { n.print_rows(f, "N", 1); }), "N\n 65535\n");
  BMatrix b;
  b.Create(1, 3, 0);
  b(1, 2) = 7;
  // Two values go on a line, and each line starts with the column of its first value, here 1 and
  // 3.
  EXPECT_EQ(printed([&](FILE* f) { b.print_row(f, 1, "B", 2, 2); }), "\n        B[1]\n     1|  0  7\n     3|  0\n");
}

TEST(DPoint2Matrix, PointsPrintOnePerLine) {
  DPoint2Matrix m;
  m.Create(1, 2, 0);
  m(1, 2) = DPoint2{1, 2};
  BString s;
  // The expected numbers come from the same format_double, so the check covers brackets, commas
  // and line ends, not how a double is spelled.
  s.format_double(0.0, 12, false, false);
  const std::string z = s.c_str();
  s.format_double(1.0, 12, false, false);
  const std::string one = s.c_str();
  s.format_double(2.0, 12, false, false);
  const std::string two = s.c_str();
  EXPECT_EQ(printed([&](FILE* f) { m.print_rows(f, "P", 0); }),
            "P\n(" + z + "," + z + ") \n(" + one + "," + two + ") \n\n");
  DPoint2Vector col;
  m.get_column(col, 2, 0);
  EXPECT_EQ(col.len, 1);
  EXPECT_EQ(col[1].y, 2.0);
  DPoint4Matrix q;
  q.Create(2, 2, 0);
  q.fill_diagonal(DPoint4{0, 0, 0, 0}, DPoint4{1, 1, 1, 1});
  EXPECT_EQ(q(2, 2).w, 1.0);
  EXPECT_EQ(q(1, 2).w, 0.0);
}
