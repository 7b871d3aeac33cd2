// The master matrix's debug listings as golden text: block selection and
// order, the whole-matrix form, right-hand sides with an empty block, the
// labelled forms and the summary.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "solvers/tests/master_support.h"

namespace {

// One variable "u" with an interior and a boundary coefficient, a global
// and a constraint.
void build(MasterMatrix& m) {
  map_system(m, 1, 2, 2, {{'I', 1, 1}, {'B', 1, 2}, {'G', 2, 1}, {'K', 3, 1}});
  m.system.set_element(1, 1, 2);
  m.system.set_element(1, 2, -1);
  m.system.set_element(1, 3, 3);
  m.system.set_element(2, 2, 1);
  m.system.set_element(3, 1, 0.5);
  m.names.resize(3, 3);
  m.names[1].assign_cstr("u");
  for (int32_t i = 1; i <= m.nt; ++i) m.rhs[i] = i + 0.25;
}

template <class F>
std::string listing(F&& body) {
  FILE* f = tmpfile();
  body(f);
  std::string text = read_whole(f);
  fclose(f);
  return without_addresses(text);
}

// The captions of the blocks a listing shows, in order.
std::string block_titles(const std::string& text) {
  std::string out;
  for (size_t p = text.find("== "); p != std::string::npos; p = text.find("== ", p + 1)) {
    if (text.compare(p + 5, 10, " matrix ==") == 0) out += text.substr(p + 3, 2) + " ";
  }
  return out;
}

}  // namespace

// print_blocks: "**" lists all 16 blocks in order, "MM" the four field
// blocks, "KI" one block; an empty block prints only its title.
TEST(MasterMatrixListing, BlockSelection) {
  MasterMatrix m;
  build(m);
  struct Case {
    const char* code;
    const char* titles;
  };
  const Case cases[] = {
      {"**", "II IB IG IK BI BB BG BK GI GB GG GK KI KB KG KK "},
      {"MM", "II IB BI BB "},
      {"KI", "KI "},
      {"XI", ""},
  };
  for (const Case& c : cases) {
    const std::string text = listing([&](FILE* f) { m.print_matrix(f, "Matrix", c.code); });
    EXPECT_EQ(block_titles(text), c.titles) << c.code;
  }
}

TEST(MasterMatrixListing, GoldenBlocksAndWholeMatrix) {
  MasterMatrix m;
  build(m);
  EXPECT_EQ(listing([&](FILE* f) { m.print_matrix(f, "Matrix", "MI"); }),
            "\n"
            " Matrix MATRIX MI length=4\n"
            "I=1 B=1 M=2 G=1 K=1 T=4\n"
            "\n"
            "== II matrix ==\n"
            "== Interior to Interior Couplings ==\n"
            "ROW 1 OF 4 @ MAP @ DATA @\n"
            "(    1) 2.00000000 \n"
            "\n"
            "== BI matrix ==\n"
            "== Boundary to Interior Couplings ==\n"
            ".\n");
  EXPECT_EQ(listing([&](FILE* f) { m.print_matrix(f, "Matrix", "T*"); }),
            "\n"
            " Matrix MATRIX T* length=4\n"
            "I=1 B=1 M=2 G=1 K=1 T=4\n"
            "\n"
            "== T matrix ==\n"
            "ROW 1 OF 4 @ MAP @ DATA @\n"
            "(    1) 2.00000000 (    2)-1.00000000 (    3) 3.00000000 \n"
            "ROW 2 OF 4 @ MAP @ DATA @\n"
            "(    2) 1.00000000 \n"
            "ROW 3 OF 4 @ MAP @ DATA @\n"
            "(    1) 0.50000000 \n"
            "ROW 4 OF 4 @ MAP @ DATA @\n"
            "(    4) 0.00000000 \n");
}

// print_rhs: the parts by the first code letter; an empty block prints an
// empty table; the labelled form names the variable and coefficient.
TEST(MasterMatrixListing, GoldenRightHandSides) {
  MasterMatrix m;
  build(m);
  EXPECT_EQ(listing([&](FILE* f) { m.print_rhs(f, "RHS", "M"); }),
            "\nRHS M\n"
            "\n        == I rhs ==\n"
            "    1 |   1.25000000"
            "\n        == B rhs ==\n"
            "    2 |   2.25000000"
            "\n");
  map_system(m, 1, 2, 1, {{'I', 1, 1}, {'B', 1, 2}, {'G', 2, 1}});
  for (int32_t i = 1; i <= m.nt; ++i) m.rhs[i] = i;
  EXPECT_EQ(listing([&](FILE* f) { m.print_rhs(f, "RHS", "*"); }),
            "\nRHS *\n"
            "\n        == I rhs ==\n"
            "    1 |   1.00000000"
            "\n        == B rhs ==\n"
            "    2 |   2.00000000"
            "\n        == G rhs ==\n"
            "    3 |   3.00000000"
            "\n        == K rhs ==\n"
            "\n");
  m.labelled = 1;
  m.names.resize(2, 2);
  m.names[1].assign_cstr("u");
  EXPECT_EQ(listing([&](FILE* f) { m.print_rhs(f, "RHS", "*"); }),
            "\nRHS *\n"
            "== I rhs ==\n"
            "(u.1)  1.000000\n"
            "== B rhs ==\n"
            "(u.2)  2.000000\n"
            "== G rhs ==\n"
            "(Global 1)  3.000000\n"
            "== K rhs ==\n"
            "\n");
}

// print_summary: block dimensions and the main solver's settings.
TEST(MasterMatrixListing, GoldenSummary) {
  MasterMatrix m;
  build(m);
  EXPECT_EQ(listing([&](FILE* f) { m.print_summary(f, "Final"); }),
            "Final SUMMARY\n"
            "II[1][1] IB[1][1] IG[1][1] IK[1][1] \n"
            "BI[1][1] BB[1][1] BG[1][1] BK[1][1] \n"
            "GI[1][1] GB[1][1] GG[1][1] GK[1][1] \n"
            "KI[1][1] KB[1][1] KG[1][1] KK[1][1] \n"
            "Imethod=Undef Iprecon=Undef Irelerr=1e-06 Ilimit=1000\n");
}

// A symmetrized system lists the symmetric and the nonsymmetric part.
TEST(MasterMatrixListing, SymmetrizedListsBothParts) {
  MasterMatrix m;
  build(m);
  m.symmetrized = 1;
  const std::string text = listing([&](FILE* f) { m.print_matrix(f, "Matrix", "II"); });
  EXPECT_NE(text.find("\nSYMMETRIZED  Matrix MATRIX II length=4\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nNONSYMMETRIC  Matrix MATRIX II length=0\n"), std::string::npos);
}

// The labelled matrix listing names each row's variable and coefficient;
// print_row lists the system row of one block-map entry.
TEST(MasterMatrixListing, LabelledMatrixAndRows) {
  MasterMatrix m;
  build(m);
  m.labelled = 1;
  const std::string text = listing([&](FILE* f) { m.print_matrix(f, "Matrix", "MM"); });
  EXPECT_EQ(text.rfind("\nMatrix MATRIX MM length=4\nI=1 B=1 M=2 G=1 K=1 T=4\n", 0), 0u) << text;
  EXPECT_EQ(block_titles(text), "II IB BI BB ");
  EXPECT_NE(text.find("u"), std::string::npos);
  const std::string row = listing([&](FILE* f) { m.print_row(f, 1, 1); });
  EXPECT_EQ(row,
            "ROW 1 OF 4 @ MAP @ DATA @\n"
            "(    1) 2.00000000 (    2)-1.00000000 (    3) 3.00000000 \n");
}
