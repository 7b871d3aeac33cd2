// SparseMatrix listings: the exact formats of the fill line, rows and their
// progress dots, the dense table, the pattern, the character map, the
// block map and the band picture.
#include <gtest/gtest.h>

#include "base/bstring_vector.h"
#include "containers/nested_vectors.h"
#include "solvers/sparse_matrix.h"
#include "solvers/tests/sparse_test_support.h"

namespace {

size_t count_of(const std::string& text, char c) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), c));
}

}  // namespace

TEST(SparseListing, FillLine) {
  SparseMatrix A;
  EXPECT_EQ(printed([&](FILE* f) { A.print_fill(f, "A"); }), "");
  fill_from(A, {{1, 0, 2, 0}, {0, 3, 0, 4}, {5, 0, 0, 0}});
  EXPECT_EQ(printed([&](FILE* f) { A.print_fill(f, "A"); }), "\nA N2=12 Fill=5\n");
}

// A row lists its window five entries a line; rows without an entry in the
// window are dots, a newline after the 101st.
TEST(SparseListing, RowsAndDots) {
  SparseMatrix A;
  A.resize1(103, 7);
  for (int32_t j = 1; j <= 7; ++j) A.row[103].push(j, j);
  A.structure_changed();
  A.set_digits(3);
  const std::string text = printed([&](FILE* f) { A.print(f, "M"); });
  const std::string head = "\nM\n" + std::string(101, '.') + "\n.\n";
  ASSERT_EQ(text.substr(0, head.size()), head);
  const size_t row = text.find("ROW 103 OF 103 @");
  ASSERT_NE(row, std::string::npos);
  const std::string entries = text.substr(text.find('\n', row) + 1);
  BString one, six;
  one.format_double(1.0, 3, false, false);
  six.format_double(6.0, 3, false, false);
  char first[64], sixth[64];
  std::snprintf(first, sizeof first, "(%5d)%10s ", 1, one.c_str());
  std::snprintf(sixth, sizeof sixth, "\n(%5d)%10s ", 6, six.c_str());
  EXPECT_EQ(entries.substr(0, std::strlen(first)), first);
  EXPECT_NE(entries.find(sixth), std::string::npos);
  EXPECT_EQ(count_of(entries, '\n'), 2u);
  // A window with nothing in it: the caption and one dot, then the newline
  // that ends a listing with pending dots.
  EXPECT_EQ(printed([&](FILE* f) { A.print_block(f, 103, 20, 1, 5, "B"); }), "\nB\n.\n");
}

TEST(SparseListing, DenseAndPattern) {
  SparseMatrix A;
  fill_from(A, {{1, 0}, {0, 2}});
  BString one, two, zero;
  one.set_double(1.0);
  two.set_double(2.0);
  zero.set_double(0.0);
  char want[512];
  std::snprintf(want, sizeof want,
                "\nD\n            %6d    %6d    \n------------------------------\n"
                "%6d | %10s %10s \n%6d | %10s %10s \n",
                1, 2, 1, one.c_str(), zero.c_str(), 2, zero.c_str(), two.c_str());
  EXPECT_EQ(printed([&](FILE* f) { A.print_dense(f, 1, 2, "D"); }), want);
  SparseMatrix P;
  P.resize1(2, 12);
  for (int32_t j = 1; j <= 11; ++j) P.row[1].push(j, 1.0);
  EXPECT_EQ(printed([&](FILE* f) { P.print_pattern(f, "P"); }),
            "\nP\nROW 1\n    1     2     3     4     5     6     7     8     9    10 \n"
            "   11 \nROW 2\n");
}

// 250 rows: three rows and columns a character, 84 lines, the last for row
// 250 alone; stored zeros show as "0".
TEST(SparseListing, CharacterMap) {
  SparseMatrix A;
  A.resize1(250, 250);
  for (int32_t i = 1; i <= 250; ++i) A.row[i].push(i, i == 250 ? 0.0 : 1.0);
  const std::string text = printed([&](FILE* f) { A.print_map(f, "Map"); });
  const std::string head = "\nMap\n(Each X represents 3 elements)\n";
  ASSERT_EQ(text.substr(0, head.size()), head);
  const std::string body = text.substr(head.size());
  EXPECT_EQ(count_of(body, '\n'), 84u);
  const size_t last = body.rfind('\n', body.size() - 2);
  EXPECT_EQ(body.substr(last + 1), std::string(83, ' ') + "0\n");
  EXPECT_EQ(body.substr(0, 85), "X" + std::string(83, ' ') + "\n");
}

// Counts per block pair as characters; past the table's 61 a block shows
// "+".
TEST(SparseListing, BlockMap) {
  SparseMatrix A;
  A.resize1(80, 80);
  for (int32_t i = 1; i <= 70; ++i) A.row[i].push(i, 1.0);
  A.row[71].push(2, 1.0);
  NVector sizes(2);
  sizes[1] = 70;
  sizes[2] = 10;
  const std::string text = printed([&](FILE* f) { A.print_block_map(f, "BM", sizes); });
  EXPECT_NE(text.find("Base indices"), std::string::npos);
  EXPECT_NE(text.find("Matrix Block Map (Showing number of nonzero entries in each block)\n"
                      "(70) +.\n(10) 1.\n"),
            std::string::npos)
      << text;
}

// A diagonal matrix: one "O" a row, extents 0 on both sides.
TEST(SparseListing, Band) {
  SparseMatrix A;
  fill_from(A, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  EXPECT_EQ(printed([&](FILE* f) { A.print_band(f, "Band"); }),
            "\nBand\n(1 elements per column)\n    1|    0 O   +0\n    2|    0 O   +0\n"
            "    3|    0 O   +0\n");
  fill_from(A, {{1, 1, 0}, {0, 1, 0}, {1, 0, 1}});
  EXPECT_EQ(printed([&](FILE* f) { A.print_band(f, "Band"); }),
            "\nBand\n(1 elements per column)\n    1|    0   OX    +1\n    2|    0   O     +0\n"
            "    3|   -2 X O     +0\n");
}

// Named rows give each value with its variable's name and node position;
// zeros are left out.
TEST(SparseListing, NamedRows) {
  SparseMatrix A;
  fill_from(A, {{1, 2}, {0, 3}});
  A.row[2].insert_at(1, 1, 0.0);
  NVector variables(2);
  variables[1] = 1;
  variables[2] = 2;
  LVector positions(1);
  positions[1] = 7;
  BStringVector names;
  names.push_cstr("u");
  names.push_cstr("v");
  BString one, two, three;
  one.set_double(1.0);
  two.set_double(2.0);
  three.set_double(3.0);
  char want[512];
  std::snprintf(want, sizeof want, "\nN\nROW 1 (u.7): \n%8s(u.7) %8s(v) \nROW 2 (v): \n%8s(v) \n",
                one.c_str(), two.c_str(), three.c_str());
  EXPECT_EQ(printed([&](FILE* f) { A.print_named(f, variables, positions, names, "N"); }), want);
}

// Every pair of index lists as its own submatrix listing.
TEST(SparseListing, Blocks) {
  SparseMatrix A;
  fill_from(A, {{1, 2}, {3, 4}});
  LVector2 lists;
  lists.Resize(2, 2);
  lists[1].resize(1, 1);
  lists[1][1] = 1;
  lists[2].resize(1, 1);
  lists[2][1] = 2;
  const std::string text = printed([&](FILE* f) { A.print_blocks(f, lists, "K"); });
  for (const char* caption : {"\nK[1][1]\n", "\nK[1][2]\n", "\nK[2][1]\n", "\nK[2][2]\n"})
    EXPECT_NE(text.find(caption), std::string::npos) << caption;
  EXPECT_EQ(count_of(text, 'R'), 4u);  // one "ROW" line per block
}
