// SparseMatrix storage: shapes and capacity, element access and its
// errors, the column map (and that every structural change marks it stale),
// and loading, also from several workers at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <type_traits>

#include "base/tests/log_capture.h"
#include "containers/int_matrix.h"
#include "containers/nested_vectors.h"
#include "solvers/sparse_matrix.h"
#include "solvers/tests/sparse_test_support.h"

namespace {

LVector lvector_of(std::initializer_list<int32_t> v) {
  LVector x(static_cast<int32_t>(v.size()));
  int32_t i = 0;
  for (int32_t e : v) x[++i] = e;
  return x;
}

}  // namespace

// construct1 (both forms), construct2, resize1, release.
TEST(SparseMatrix, ConstructionAndShape) {
  SparseMatrix a;
  EXPECT_EQ(a.N, 0);
  EXPECT_EQ(a.digits, 10u);
  EXPECT_EQ(a.row, nullptr);
  a.construct1(3, 4, 10);
  EXPECT_EQ(a.N, 3);
  EXPECT_EQ(a.M, 4);
  EXPECT_EQ(a.capacity, 10);
  SparseMatrix b;
  b.construct1(5, 6, uint64_t{77});
  EXPECT_EQ(b.capacity, 5);
  EXPECT_EQ(b.tag, 77u);
  SparseMatrix c;
  c.construct2(a);
  EXPECT_EQ(c.N, 3);
  EXPECT_EQ(c.M, 4);
  EXPECT_EQ(c.capacity, 10);
  a.release();
  EXPECT_EQ(a.N, 0);
  EXPECT_EQ(a.capacity, 0);
  EXPECT_EQ(a.M, 4);
  EXPECT_EQ(a.row, nullptr);
}

// set_element / add_element keep rows ascending whatever the order and the
// hint; get_element, find_element, scale_element read them back.
TEST(SparseMatrix, ElementWritesKeepRowsAscending) {
  SparseMatrix a;
  a.resize1(4, 40);
  std::mt19937 gen(5);
  Dense want(4, std::vector<double>(40, 0.0));
  for (int k = 0; k < 600; ++k) {
    const int32_t i = 1 + static_cast<int32_t>(gen() % 4);
    const int32_t j = 1 + static_cast<int32_t>(gen() % 40);
    const int32_t hint = static_cast<int32_t>(gen() % 30);
    a.add_element(i, j, hint, 1.0);
    want[i - 1][j - 1] += 1.0;
  }
  a.set_element(2, 17, -5.0);
  want[1][16] = -5.0;
  EXPECT_TRUE(rows_ascending(a));
  EXPECT_EQ(dense_of(a), want);
  double v;
  const int32_t p = a.find_element(2, 17, v);
  EXPECT_GT(p, 0);
  EXPECT_EQ(v, -5.0);
  EXPECT_EQ(a.scale_element(2, 17, 2.0, v), p);
  EXPECT_EQ(v, -10.0);
  EXPECT_EQ(a.get_element(9, 1), 0.0);
}

// The index rules of the element operations: non-positive indices are
// ignored, a row beyond N fails with the category-1 text.
TEST(SparseMatrix, ElementIndexRules) {
  SparseMatrix a;
  a.resize1(2, 2);
  double v;
  EXPECT_EQ(a.set_element(0, 1, 1.0), 0);
  EXPECT_EQ(a.set_element(1, -1, 1.0), 0);
  EXPECT_EQ(a.add_to_element(0, 1, 0, 1.0), 0);
  EXPECT_EQ(a.add_to_element(1, 0, 0, 1.0), 0);
  EXPECT_EQ(a.scale_element(0, 1, 2.0, v), 0);
  EXPECT_EQ(a.row[1].len, 0);
  EXPECT_EQ(a.find_element(3, 1, v), 0);
  const std::vector<std::function<void()>> beyond = {
      [&] { a.set_element(3, 1, 1.0); },
      [&] { a.add_element(3, 1, 0, 1.0); },
      [&] { a.add_to_element(3, 1, 0, 1.0); },
      [&] { a.scale_element(3, 1, 1.0, v); },
  };
  for (const auto& f : beyond) expect_rt_error(f, 1, "BAD MATRIX MAP ROW");
}

// Shrinking N and growing it again within the capacity brings the old rows
// back; growing past it keeps every row and drops the column map.
TEST(SparseMatrix, ResizeKeepsRowsAndDropsMapOnGrowth) {
  SparseMatrix a;
  a.construct1(3, 3, 3);
  for (int32_t i = 1; i <= 3; ++i) a.set_element(i, i, i);
  a.resize1(1, 3);
  EXPECT_EQ(a.N, 1);
  a.resize1(3, 3);
  EXPECT_EQ(a.get_element(3, 3), 3.0);
  a.cross_index();
  ASSERT_NE(a.column_map, nullptr);
  a.resize1(8, 8, 20);
  EXPECT_EQ(a.capacity, 20);
  EXPECT_EQ(a.column_map, nullptr);
  EXPECT_EQ(a.column_map_valid, 0);
  for (int32_t i = 1; i <= 3; ++i) EXPECT_EQ(a.get_element(i, i), i);
  EXPECT_EQ(a.row[5].len, 0);
}

// The column map lists, for every column, the rows holding it in
// ascending order with their positions.
TEST(SparseMatrix, ColumnMapListsRowsAndPositions) {
  SparseMatrix a;
  fill_from(a, {{1, 0, 2}, {0, 3, 4}, {5, 0, 6}});
  a.cross_index();
  EXPECT_EQ(a.column_map_valid, 1);
  const std::vector<std::vector<std::pair<int, int>>> want = {
      {{1, 1}, {3, 1}}, {{2, 1}}, {{1, 2}, {2, 2}, {3, 2}}};
  for (int32_t j = 1; j <= 3; ++j) {
    const LLVector& e = a.column_map[j];
    ASSERT_EQ(e.len, static_cast<int32_t>(want[j - 1].size())) << j;
    for (int32_t q = 1; q <= e.len; ++q) {
      EXPECT_EQ(e.index[q], want[j - 1][q - 1].first);
      EXPECT_EQ(e.value[q], want[j - 1][q - 1].second);
    }
  }
}

// Every structural change marks the map stale, so a column scaling after it
// scales the entries of that column, not whatever now sits at the positions
// the map remembered.
TEST(SparseMatrix, StructuralChangesMarkTheColumnMapStale) {
  struct Case {
    const char* name;
    std::function<void(SparseMatrix&)> change;
  };
  const std::vector<Case> cases = {
      {"set_element insert", [](SparseMatrix& a) { a.set_element(1, 1, 7.0); }},
      {"add_element insert", [](SparseMatrix& a) { a.add_element(2, 1, 0, 7.0); }},
      {"add_to_element insert", [](SparseMatrix& a) { a.add_to_element(2, 1, 0, 7.0); }},
      {"isolate_diagonal", [](SparseMatrix& a) { a.isolate_diagonal(2, 9.0); }},
      {"set_diagonal_row", [](SparseMatrix& a) { a.set_diagonal_row(1, 9.0); }},
      {"keep_diagonal", [](SparseMatrix& a) { a.keep_diagonal(3); }},
      {"clear_rows", [](SparseMatrix& a) { a.clear_rows(); }},
      {"resize1 within capacity", [](SparseMatrix& a) { a.resize1(2, 3); }},
      {"fold_row", [](SparseMatrix& a) { a.fold_row(1, 3, 0.5); }},
      {"drop_small", [](SparseMatrix& a) { a.drop_small(2.5); }},
  };
  for (const Case& c : cases) {
    SparseMatrix a;
    fill_from(a, {{0, 2, 3}, {0, 4, 5}, {6, 7, 8}});
    a.cross_index();
    c.change(a);
    EXPECT_EQ(a.column_map_valid, 0) << c.name;
    Dense want = dense_of(a);
    for (auto& r : want) r[1] *= 10.0;
    a.scale_column_range(2, 1, 0, 10.0);
    EXPECT_EQ(dense_of(a), want) << c.name;
  }
}

// Positions are 32-bit: a row past 65,535 entries is mapped and scaled at
// its true positions.
TEST(SparseMatrix, RowsPastSixteenBitPositions) {
  static_assert(std::is_same_v<decltype(SparseMatrix::cursor), LVector>);
  static_assert(std::is_same_v<decltype(SparseMatrix::diagonal_positions), LVector>);
  const int32_t n = 70000;
  SparseMatrix a;
  a.resize1(2, n);
  for (int32_t j = 1; j <= n; ++j) a.row[1].push(j, 1.0);
  a.row[2].push(n, 1.0);
  a.structure_changed();
  a.cross_index();
  const LLVector& e = a.column_map[n];
  ASSERT_EQ(e.len, 2);
  EXPECT_EQ(e.value[1], n);
  a.scale_column_range(n, 1, 0, 3.0);
  EXPECT_EQ(a.row[1].value[n], 3.0);
  EXPECT_EQ(a.row[1].value[n - 65536], 1.0);
  EXPECT_EQ(a.column_max(n, 0, 0, 0), 3.0);
}

// fill_values, isolate_diagonal, keep_diagonal, identity, negate, and
// fold_row on small cases.
TEST(SparseMatrix, RowOperations) {
  SparseMatrix a;
  fill_from(a, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  a.row[2].push(5, 1.0);  // a column beyond M
  a.fill_values(0.5);
  EXPECT_EQ(a.row[2].len, 3);
  EXPECT_EQ(dense_of(a), Dense({{0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}}));

  fill_from(a, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  a.isolate_diagonal(4, 1.0);  // beyond N: nothing
  a.isolate_diagonal(2, 9.0);
  EXPECT_EQ(dense_of(a), Dense({{1, 0, 3}, {0, 9, 0}, {7, 0, 9}}));

  fill_from(a, {{1, 2, 0}, {4, 0, 6}, {7, 8, 9}});
  a.keep_diagonal(2);
  EXPECT_EQ(dense_of(a), Dense({{1, 0, 0}, {0, 0, 0}, {7, 8, 9}}));
  EXPECT_EQ(a.row[2].len, 1);

  a.identity(3);
  a.negate_row(2);
  a.flip_row(3);
  a.negate_row(7);
  EXPECT_EQ(dense_of(a), Dense({{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}));

  // Row 3 folded into row 1 with factor 2: the off-diagonal entries move
  // scaled and stay stored as 0, the diagonal moves unscaled, (3, 1) = -2d.
  fill_from(a, {{1, 0, 0}, {0, 1, 0}, {0, 5, 4}});
  EXPECT_EQ(a.fold_row(1, 3, 2.0), 4.0);
  EXPECT_EQ(dense_of(a), Dense({{5, 10, 0}, {0, 1, 0}, {-8, 0, 4}}));
  EXPECT_EQ(a.row[3].len, 3);
  EXPECT_EQ(a.fold_row(1, 9, 2.0), 0.0);
}

// resize_like and copy_pattern take the shape and the columns, not values.
TEST(SparseMatrix, CopyPattern) {
  SparseMatrix a, b;
  fill_from(a, {{1, 0, 2}, {0, 3, 0}});
  b.copy_pattern(a);
  EXPECT_EQ(b.N, 2);
  EXPECT_EQ(b.M, 3);
  ASSERT_EQ(b.row[1].len, 2);
  EXPECT_EQ(b.row[1].index[2], 3);
  EXPECT_EQ(b.row[1].value[2], 0.0);
}

// load_submatrix: the mapped form adds zeros and skips non-positive global
// indices; the list form skips exact zeros too.
TEST(SparseMatrix, LoadSubmatrixForms) {
  SparseMatrix a;
  a.resize1(3, 3);
  DMatrix e(3, 3);
  for (int32_t i = 1; i <= 3; ++i)
    for (int32_t j = 1; j <= 3; ++j) e(i, j) = 10 * i + j;
  e(2, 2) = 0.0;
  const LVector list = lvector_of({1, 2, 3});
  const LVector map = lvector_of({3, 1, 0});
  a.load_submatrix(list, e, map, map);
  EXPECT_EQ(dense_of(a), Dense({{0, 0, 21}, {0, 0, 0}, {12, 0, 11}}));
  EXPECT_EQ(a.row[1].len, 2);  // the zero of e(2, 2) is stored at (1, 1)
  a.clear_rows();
  a.load_submatrix(map, map, e);
  EXPECT_EQ(a.row[1].len, 1);
  EXPECT_EQ(dense_of(a), Dense({{0, 0, 21}, {0, 0, 0}, {12, 0, 11}}));
}

// The mapped loads add into stored elements only; a missing one writes the
// position line, the row's columns and the traceback, then fails. What was
// added before stays.
TEST(SparseMatrix, MappedLoads) {
  SparseMatrix a;
  fill_from(a, {{1, 1, 0}, {1, 1, 1}, {0, 1, 1}});
  a.Load_Mapped_Row(2, lvector_of({1, 3}), dvector_of({5, 6}));
  EXPECT_EQ(a.get_element(2, 1), 6.0);
  EXPECT_EQ(a.get_element(2, 3), 7.0);
  DMatrix block(2, 2);
  block.fill(1.0);
  a.Load_Mapped_Block(lvector_of({2, 3}), block);
  EXPECT_EQ(a.get_element(3, 3), 2.0);
  {
    DebugCapture debug;
    expect_rt_error(
        [&] {
          a.Load_Mapped_Row(1, lvector_of({1, 3}), dvector_of({1, 1}));
        },
        1, "MISSING ELEMENT in Load_Mapped_Row");
    EXPECT_NE(debug.text().find("LIST=3, JROW[LIST]=0  JROW:\n 1 2\n"), std::string::npos)
        << debug.text();
  }
  EXPECT_EQ(a.get_element(1, 1), 2.0);
  {
    DebugCapture debug;
    expect_rt_error(
        [&] {
          a.Load_Mapped_Block(lvector_of({1, 3}), block);
        },
        1, "MISSING ELEMENT in Load_Mapped_Block");
    EXPECT_NE(debug.text().find("LIST=3, JROW[LIST]=0  JROW:\n 1 2\n"), std::string::npos)
        << debug.text();
  }
}

// Node blocks: the local matrix's rows and columns go through the index
// lists; the range errors name what was out of range.
TEST(SparseMatrix, NodeBlocks) {
  LVector2 lists;
  lists.Resize(2, 2);
  lists[1] = lvector_of({1, 2});
  lists[2] = lvector_of({3, 4});
  SparseMatrix local;
  fill_from(local, {{1, 2}, {3, 4}});
  SparseMatrix a;
  a.resize1(4, 4);
  a.set_node_block(lists, 1, 2, local);
  a.add_node_block(lists, 1, 2, local);
  EXPECT_EQ(a.get_element(1, 3), 2.0);
  EXPECT_EQ(a.get_element(2, 4), 8.0);
  expect_rt_error([&] { a.set_node_block(lists, 3, 1, local); }, 1, "BLOCK ROW RANGE");
  expect_rt_error([&] { a.add_node_block(lists, 1, 3, local); }, 1, "BLOCK COLUMN RANGE");
  SparseMatrix wide;
  fill_from(wide, {{0, 0, 1}});
  expect_rt_error([&] { a.set_node_block(lists, 1, 2, wide); }, 1, "NODE COLUMN RANGE");
  SparseMatrix tall;
  fill_from(tall, {{1}, {1}, {1}});
  expect_rt_error([&] { a.add_node_block(lists, 1, 2, tall); }, 1, "NODE ROW RANGE");
}

// A three-node chain with 2, 1 and 2 equations: every row holds the
// columns of its node's neighbours, the maps give each equation's row, and
// the extra rows come out empty.
TEST(SparseMatrix, ExpandNodePattern) {
  SparseMatrix graph;
  fill_from(graph, {{1, 1, 0}, {1, 1, 1}, {0, 1, 1}});
  LVector2 maps;
  maps.Resize(2, 2);
  LVector counts;
  LMatrix variables(2, 3);
  for (int32_t n = 1; n <= 3; ++n) {
    variables(1, n) = 1;
    variables(2, n) = 2;
  }
  SparseMatrix a;
  a.expand_node_pattern(maps, counts, graph, LVector(), variables, lvector_of({2, 1, 2}), 1);
  ASSERT_EQ(a.N, 6);
  EXPECT_EQ(counts[2], 1);
  const std::vector<std::vector<int32_t>> want = {{1, 2, 3}, {1, 2, 3}, {1, 2, 3, 4, 5},
                                                  {3, 4, 5}, {3, 4, 5}, {}};
  for (int32_t i = 1; i <= 6; ++i) {
    std::vector<int32_t> got(a.row[i].index + 1, a.row[i].index + 1 + a.row[i].len);
    EXPECT_EQ(got, want[i - 1]) << i;
  }
  EXPECT_EQ(maps[1][1], 1);
  EXPECT_EQ(maps[2][1], 2);
  EXPECT_EQ(maps[1][2], 3);
  EXPECT_EQ(maps[1][3], 4);
  EXPECT_EQ(maps[2][3], 5);
  SparseMatrix bad;
  fill_from(bad, {{1, 0, 0, 1}});
  bad.N = 1;
  expect_rt_error(
      [&] { a.expand_node_pattern(maps, counts, bad, LVector(), variables, lvector_of({1}), 0); },
      1, "COUNT MISMATCH");
}

// The hooks are virtual: a subclass (the master matrix's) sees the polls of
// the long operations; the base forms are quiet.
TEST(SparseMatrix, ProgressHooksReachSubclasses) {
  struct Counting : SparseMatrix {
    int polls = 0;
    void poll() override { ++polls; }
  };
  SparseMatrix graph;
  graph.resize1(8192, 8192);
  for (int32_t n = 1; n <= 8192; ++n) graph.row[n].push(n, 0.0);
  LVector2 maps;
  LVector counts;
  LMatrix variables;
  LVector ones(8192);
  ones.fill(1);
  Counting a;
  a.expand_node_pattern(maps, counts, graph, LVector(), variables, ones, 0);
  EXPECT_EQ(a.polls, 2);
  EXPECT_EQ(a.N, 8192);
  SparseMatrix plain;
  EXPECT_EQ(plain.progress_begin("Factoring", 10), 0);
  EXPECT_FALSE(plain.abort_requested());
}
