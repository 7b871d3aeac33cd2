// Nested complex vectors: real scalars used as (value, 0), growth that moves
// inner vectors, and the prints (print_columns shows real parts only).
#include "containers/dcomplex_vector2.h"

#include <gtest/gtest.h>

#include <string>

#include "containers/dvector.h"
#include "containers/tests/test_support.h"

TEST(DComplexVector2, GrowthMovesInnerVectorsWithoutCopying) {
  DComplexVector2 v;
  const int capacities[] = {8, 18, 30, 45};
  int step = 0;
  for (int n = 1; n <= 31; ++n) {
    v.push_new();
    if (n == 1 || n == 9 || n == 19 || n == 31) {
      EXPECT_EQ(v.capacity, capacities[step]) << n;
      ++step;
    }
    if (n == 1) v[1].push(DComplex{1, 2});
  }
  ASSERT_EQ(v[1].len, 1);
  EXPECT_TRUE((v[1][1] == DComplex{1, 2}));

  DComplex* storage = v[1].data;
  v.Resize(2, 100);
  EXPECT_EQ(v[1].data, storage);

  // Pushing one of its own inner vectors onto a full vector: growth moves
  // the source, so it is copied first.
  v.Resize(100, 0);
  EXPECT_EQ(v.push(v[1]), 101);
  ASSERT_EQ(v[101].len, 1);
  EXPECT_TRUE((v[101][1] == DComplex{1, 2}));
}

TEST(DComplexVector2, RealScalarsAreUsedWithZeroImaginaryPart) {
  DComplexVector2 A, B, R;
  A.resize_each(2, 2);
  B.resize_each(2, 2);
  A.fill(3.0);
  B.fill(1.0);
  B[1][2] = DComplex{0, 1};
  R.twosum(A, B, 2.0);  // B + 2A
  ASSERT_EQ(R.len, 2);
  EXPECT_TRUE((R[1][1] == DComplex{7, 0}));
  EXPECT_TRUE((R[1][2] == DComplex{6, 1}));
  R.twosum_ab(A, B, 1.0, -1.0);  // A - B
  EXPECT_TRUE((R[1][2] == DComplex{3, -1}));
  R.mulc_serial(2.0);
  EXPECT_TRUE((R[1][2] == DComplex{6, -2}));
  R.addc(nullptr, 1.0);
  EXPECT_TRUE((R[1][2] == DComplex{7, -2}));
}

TEST(DComplexVector2, VsqrtOfRaisesOnlyForAPositiveLength) {
  DComplexVector2 empty, v, x;
  v.vsqrt_of(empty);
  EXPECT_EQ(v.len, 0);
  x.resize_each(1, 0);
  expect_rt_error([&] { v.vsqrt_of(x); }, 1, "DComplexVector::vsqrt");
}

TEST(DComplexVector2, Prints) {
  DComplexVector2 v;
  v.resize_each(3, 0);
  v[1].push(DComplex{1, 2});
  v[1].push(DComplex{1, 2});
  v[3].push(DComplex{1, 2});
  // Rows of real parts, 0 where an inner vector is shorter.
  std::string expected = printed([](FILE* f) {
    std::fprintf(f, "u(3)\n");
    DVector c1(3), c2(3);
    c1[1] = 1.0;
    c1[3] = 1.0;
    c2[1] = 1.0;
    c1.print_labelled(f, "u[*][1]", 6, 10);
    c2.print_labelled(f, "u[*][2]", 6, 10);
  });
  EXPECT_EQ(printed([&](FILE* f) { v.print_columns(f, "u", 6, 10); }), expected);

  v[3].len = 0;
  v.Resize(4, 0);
  v[4].len = 0;
  std::string first = printed([&](FILE* f) { v[1].print_labelled(f, "u[1]", 6, 10); });
  EXPECT_EQ(printed([&](FILE* f) { v.print_labelled(f, "u", 6, 10); }), "u(4)\n" + first + "...\n");
  EXPECT_EQ(
      printed([&](FILE* f) { v.print_header(f, "p", "\n"); }).rfind("p DComplexVector2(4,", 0), 0u);
}
