// Complex values: the textbook formulas, the branch rules of the square root
// and logarithm, modulus order, and the "(%s,%s)" element text.
#include "containers/dcomplex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/bstring.h"
#include "containers/tests/test_support.h"

namespace {

struct Case {
  const char* what;
  DComplex got;
  double re;
  double im;
};

}  // namespace

TEST(DComplex, OperationsGiveTheTextbookResults) {
  const double pi = std::acos(-1.0);
  // The member functions return the changed value, so each row carries a finished result:
  // (1+2i)(3+4i) = 3 - 8 + (4 + 6)i, and dividing back takes (25 + 50i) / 25 = 1+2i.
  const Case cases[] = {
      {"mul (1,2)*(3,4)", DComplex{1, 2}.mul(3, 4), -5, 10},
      {"div (-5,10)/(3,4)", DComplex{-5, 10}.div(3, 4), 1, 2},
      {"set_product", DComplex{}.set_product(1, 2, 3, 4), -5, 10},
      {"set_quotient", DComplex{}.set_quotient(-5, 10, 3, 4), 1, 2},
      {"sqrt(-4, 0)", DComplex{}.set_sqrt(-4, 0), 0, 2},
      {"sqrt(-4, -0.0): only b < 0 turns the sign", DComplex{}.set_sqrt(-4, -0.0), 0, 2},
      {"sqrt(0, 0)", DComplex{}.set_sqrt(0, 0), 0, 0},
      {"sqrt(3, 4)", DComplex{}.set_sqrt(3, 4), 2, 1},
      {"log(1, 0)", DComplex{}.set_log(1, 0), 0, 0},
      {"log(0, 1)", DComplex{}.set_log(0, 1), 0, pi / 2},
      {"exp(0, 0)", DComplex{}.set_exp(0, 0), 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(c.got.re, c.re) << c.what;
    EXPECT_DOUBLE_EQ(c.got.im, c.im) << c.what;
  }
}

TEST(DComplex, BranchEdges) {
  // Even a b this close to 0 picks the root with the negative imaginary part, here close to -2.
  DComplex s = DComplex{}.set_sqrt(-4, -1e-300);
  EXPECT_LT(s.im, 0.0);

  DComplex l = DComplex{}.set_log(0, 0);
  EXPECT_TRUE(std::isinf(l.re) && l.re < 0);
  EXPECT_EQ(l.im, 0.0);

  DComplex e = DComplex{}.set_exp(0, std::acos(-1.0));
  EXPECT_EQ(e.re, -1.0);
  // acos(-1) is pi rounded to double, so its sine is about 1.2246e-16 and not 0.
  EXPECT_NEAR(e.im, 1.2246e-16, 1e-19);

  // The root of the modulus, not the modulus: sqrt(5) for 3+4i.
  EXPECT_DOUBLE_EQ((DComplex{3, 4}.root_modulus()), std::sqrt(5.0));
}

TEST(DComplex, DivisionByZeroPassesIeeeValues) {
  DComplex z{1, 1};
  z.div(0, 0);
  EXPECT_TRUE(std::isnan(z.re));
  EXPECT_TRUE(std::isnan(z.im));
}

TEST(DComplex, OrderIsByModulusEqualityByBothParts) {
  EXPECT_TRUE((DComplex{0, 1} < DComplex{2, 0}));
  // Two values of equal modulus are neither less than each other nor equal, so a lack of order in
  // both directions does not mean ==.
  EXPECT_FALSE((DComplex{0, 1} < DComplex{1, 0}));
  EXPECT_FALSE((DComplex{1, 0} < DComplex{0, 1}));
  EXPECT_FALSE((DComplex{0, 1} == DComplex{1, 0}));
  EXPECT_TRUE((DComplex{1, -2} == DComplex{1, -2}));
}

TEST(DComplex, PrintWritesBothPartsInParentheses) {
  BString re, im;
  re.format_double(0.5, 8, false, false);
  im.format_double(-2, 8, false, false);
  // A positive value has a blank where the minus sign would stand, so the expected text carries
  // that blank inside the parentheses.
  ASSERT_EQ(re.c_str()[0], ' ');
  ASSERT_EQ(im.c_str()[0], '-');
  std::string expected = "(" + std::string(re.c_str()) + "," + im.c_str() + ")";
  EXPECT_EQ(printed([](FILE* f) { DComplex{0.5, -2}.print(f, 8); }), expected);
}
