// ARRAY and MATRIX evaluation: element-wise operators and their failures,
// products and solves, and the element indexing of the scalar evaluator.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "equations/tests/evaluator_fixture.h"

namespace {

// Builds expression trees by hand instead of parsing text, so a test can pair an operator with
// operand classes of its choice, including illegal ones. Each node's valclass must be set here
// because no classification step runs on these trees. The value helpers return standard vectors
// for direct comparison; the failure helpers return the raised error.
class ArrayEval : public EvaluatorFixture {
 public:
  // An ARRAY parameter with constant elements; its index.
  int array(const char* name, std::vector<double> values) {
    int k = define(name, nullptr, SymKind::ArrayName);
    // Elements are stored as constant trees in the parameter's record, not as numbers, and are
    // reached through the index returned here.
    for (double v : values) params().record(k)->elements.push(new Tree(v));
    return k;
  }
  // A MATRIX parameter, row by row.
  int matrix(const char* name, std::vector<std::vector<double>> rows) {
    int k = define(name, nullptr, SymKind::MatrixName);
    TreeVector2& m = params().record(k)->matrix;
    for (const auto& row : rows) {
      // push adds an empty row and returns its index, which the inner loop then fills. Row lengths
      // are not compared, so callers must pass rows of equal length.
      int i = m.push();
      for (double v : row) m[i].push(new Tree(v));
    }
    return k;
  }
  Tree* ref(int k, int cls) {
    Tree* t = at(new Tree(cls == ValClass::Array ? TreeOp::arrayref : TreeOp::matrixref, k), 1);
    t->valclass = static_cast<uint8_t>(cls);
    return t;
  }
  // index carries what the operator needs besides its operand: the exponent for intpower, or the
  // parameter's number for arrayix.
  Tree* un(int op, Tree* x, int cls, int index = 0) {
    Tree* t = at(new Tree(op, index), 1);
    t->left = x;
    t->valclass = static_cast<uint8_t>(cls);
    return t;
  }
  Tree* bin(int op, Tree* l, Tree* r, int cls) {
    Tree* t = at(new Tree(op), 1);
    t->left = l;
    t->right = r;
    t->valclass = static_cast<uint8_t>(cls);
    return t;
  }
  std::vector<double> arr(Tree* t) {
    own(t);
    DVector v;
    arrays::eval_array(ev(), v, t);
    return std::vector<double>(v.begin(), v.end());
  }
  std::vector<std::vector<double>> mat(Tree* t) {
    own(t);
    DMatrix m;
    Matrices::eval_matrix(ev(), m, t);
    // DMatrix counts rows and columns from 1 while the result counts from 0, hence i - 1.
    std::vector<std::vector<double>> out(m.I);
    for (int i = 1; i <= m.I; ++i)
      for (int j = 1; j <= m.J; ++j) out[i - 1].push_back(m(i, j));
    return out;
  }
  // The tree is passed to own before the evaluation, so that step is done even though the
  // evaluation is expected to raise.
  Raised array_failure(Tree* t) {
    own(t);
    return capture([&] {
      DVector v;
      arrays::eval_array(ev(), v, t);
    });
  }
  Raised matrix_failure(Tree* t) {
    own(t);
    return capture([&] {
      DMatrix m;
      Matrices::eval_matrix(ev(), m, t);
    });
  }
};

constexpr int A = ValClass::Array;
constexpr int M = ValClass::Matrix;
constexpr int S = ValClass::Scalar;
using V = std::vector<double>;

}  // namespace

// arrays::eval_array, arrays::array_unop, arrays::array_binop
TEST_F(ArrayEval, ArrayValues) {
  int a = array("A", {1, -2, 4});
  int b = array("B", {2, 2, 0.5});
  EXPECT_EQ(arr(new Tree(3.0)), V{3}) << "a scalar is a one-element array";
  EXPECT_EQ(arr(ref(a, A)), (V{1, -2, 4}));
  EXPECT_EQ(arr(un(TreeOp::negateop, ref(a, A), A)), (V{-1, 2, -4}));
  EXPECT_EQ(arr(un(TreeOp::abs, ref(a, A), A)), (V{1, 2, 4}));
  EXPECT_EQ(arr(un(TreeOp::intpower, ref(a, A), A, 2)), (V{1, 4, 16}));
  // The result is exactly 0 although exp(-700) is still representable as a double, so a strongly
  // negative argument is cut off rather than computed.
  EXPECT_EQ(arr(un(TreeOp::expop, new Tree(-700.0), A)), V{0});
  // A zero argument is raised to 1e-300 before the logarithm, giving a finite value; a negative
  // one raises an error instead.
  EXPECT_EQ(arr(un(TreeOp::logop, new Tree(0.0), A)), V{std::log(1e-300)});
  // An argument slightly beyond 1 is treated as 1. The tolerance is small: 1.0001 is refused in
  // ArrayFailures.
  EXPECT_EQ(arr(un(TreeOp::asinop, new Tree(1.000005), A)), V{std::asin(1.0)});
  EXPECT_EQ(arr(bin(TreeOp::addop, ref(a, A), ref(b, A), A)), (V{3, 0, 4.5}));
  EXPECT_EQ(arr(bin(TreeOp::mulop, ref(a, A), new Tree(2.0), A)), (V{2, -4, 8}));
  EXPECT_EQ(arr(bin(TreeOp::subop, new Tree(1.0), ref(a, A), A)), (V{0, 3, -3}));
  EXPECT_EQ(arr(bin(TreeOp::powerop, ref(a, A), new Tree(2.0), A)), (V{1, 4, 16}));
  // Exponents are taken element by element: 1^2 = 1, (-2)^2 = 4 and 4^0.5 = 2. The negative base
  // is accepted because its own exponent is whole.
  EXPECT_EQ(arr(bin(TreeOp::powerop, ref(a, A), ref(b, A), A)), (V{1, 4, 2}));
  EXPECT_EQ(arr(bin(TreeOp::powerop, new Tree(-2.0), ref(array("E", {2, 3}), A), A)), (V{4, -8}));
  EXPECT_EQ(arr(bin(TreeOp::maxop, ref(a, A), new Tree(0.0), A)), (V{1, 0, 4}));
  Tree* c = at(new Tree(TreeOp::ifthen), 1);
  c->valclass = A;
  c->left = ref(a, A);
  c->right = ref(b, A);
  c->extra = new Tree(std::nan(""));
  EXPECT_EQ(arr(c), (V{1, -2, 4})) << "a NaN condition takes the THEN branch";
}

TEST_F(ArrayEval, ArrayFailures) {
  int a = array("A", {1, -2, 4});
  int b = array("B", {1, 2});
  int h = array("H", {0.5});
  struct Case {
    Tree* tree;
    const char* message;
  } cases[] = {
      {un(TreeOp::sqrt, ref(a, A), A), "Square Root of Negative Number (-2)"},
      {un(TreeOp::expop, new Tree(691.0), A),
       "Argument of EXP is too large (691)\nMaximum allowed is 690"},
      {un(TreeOp::logop, ref(a, A), A), "Log of Negative Number (-2)"},
      {un(TreeOp::log10op, ref(a, A), A), "Log10 of Negative Number (-2)"},
      {un(TreeOp::asinop, new Tree(1.0001), A), "ASIN Argument Out of Range"},
      {un(TreeOp::recipop, new Tree(0.0), A), "Reciprocal of Zero"},
      {un(TreeOp::gamma, ref(a, A), A), "GAMMA Argument Out of Range"},
      {un(TreeOp::round, ref(a, A), A), "Illegal ARRAY Operator"},
      {bin(TreeOp::addop, ref(a, A), ref(b, A), A), "Array Length Mismatch"},
      {bin(TreeOp::divop, ref(a, A), new Tree(0.0), A), "Divide by zero"},
      {bin(TreeOp::powerop, ref(a, A), new Tree(0.5), A), "Fractional Power of Negative Number"},
      {bin(TreeOp::powerop, new Tree(-2.0), ref(h, A), A), "Fractional Power of Negative Number"},
      {bin(TreeOp::upulsef, ref(a, A), ref(a, A), A), "Illegal ARRAY Operator"},
  };
  // Where a message quotes a value, it is the offending element: -2 is the only negative one in A.
  // The two fractional power cases cover a scalar exponent and a scalar base separately.
  for (const Case& c : cases) {
    Raised r = array_failure(c.tree);
    EXPECT_EQ(r.category, 100) << c.message;
    EXPECT_EQ(r.message, c.message);
  }
  // A variable leaf is no array operand even when its class says ARRAY, so the evaluator names the
  // operator in its error.
  Tree* leaf = at(new Tree(TreeOp::varble, 1), 1);
  leaf->valclass = A;
  EXPECT_EQ(array_failure(leaf).message,
            "Array Evaluator has encountered\nan ILLEGAL OPERATOR (Variable)");
}

// Matrices::eval_matrix and its steps; products and solves with arrays.
TEST_F(ArrayEval, MatrixValuesProductsAndSolves) {
  // M has determinant 8 and a triangular shape, so its inverse and the solves below are exact in
  // binary and can be compared for equality.
  int m = matrix("M", {{2, 0}, {1, 4}});
  int n = matrix("N", {{1, 2}, {3, 4}});
  int x = array("X", {1, 2});
  using W = std::vector<std::vector<double>>;
  EXPECT_EQ(mat(new Tree(5.0)), (W{{5}})) << "a scalar is a 1 x 1 matrix";
  EXPECT_EQ(mat(ref(m, M)), (W{{2, 0}, {1, 4}}));
  EXPECT_EQ(mat(un(TreeOp::transposop, ref(n, M), M)), (W{{1, 3}, {2, 4}}));
  EXPECT_EQ(mat(un(TreeOp::invertop, ref(m, M), M)), (W{{0.5, 0}, {-0.125, 0.25}}));
  // mulmulop is the row by column product: the second row is 1*1 + 4*3 = 13 and 1*2 + 4*4 = 18.
  // mulop below scales element by element.
  EXPECT_EQ(mat(bin(TreeOp::mulmulop, ref(m, M), ref(n, M), M)), (W{{2, 4}, {13, 18}}));
  EXPECT_EQ(mat(bin(TreeOp::addop, ref(m, M), ref(n, M), M)), (W{{3, 2}, {4, 8}}));
  EXPECT_EQ(mat(bin(TreeOp::mulop, ref(m, M), new Tree(2.0), M)), (W{{4, 0}, {2, 8}}));
  // The right operand is the system matrix, so this is the inverse of M times N; its second row is
  // -0.125*1 + 0.25*3 = 0.625 and -0.125*2 + 0.25*4 = 0.75.
  EXPECT_EQ(mat(bin(TreeOp::divdivop, ref(n, M), ref(m, M), M)), (W{{0.5, 1}, {0.625, 0.75}}));
  EXPECT_EQ(arr(bin(TreeOp::mulmulop, ref(m, M), ref(x, A), A)), (V{2, 9}));
  // Solves M s = X by the same rule: s1 = 1/2 = 0.5, then s2 = (2 - 0.5)/4 = 0.375.
  V solved = arr(bin(TreeOp::divdivop, ref(x, A), ref(m, M), A));
  ASSERT_EQ(solved.size(), 2u);
  EXPECT_DOUBLE_EQ(solved[0], 0.5);
  EXPECT_DOUBLE_EQ(solved[1], 0.375);
  // Despite the variable's name, divop divides 1 by each element and does not invert the matrix. A
  // zero element is no error here, unlike a zero scalar divisor in MatrixFailures.
  W inverse = mat(bin(TreeOp::divop, new Tree(1.0), ref(m, M), M));
  EXPECT_EQ(inverse[0][0], 0.5);
  EXPECT_TRUE(std::isinf(inverse[0][1])) << "a zero element gives an infinite element";
  // The work pools are handed back.
  EXPECT_EQ(ev().vectors_taken, 0);
  EXPECT_EQ(ev().matrices_taken, 0);
}

TEST_F(ArrayEval, MatrixFailures) {
  // The shapes select the failures: M is 2 x 2, R is 1 x 3 and so not square, Z is square but
  // singular, X is too long for M, and Y fits it.
  int m = matrix("M", {{2, 0}, {1, 4}});
  int r = matrix("R", {{1, 2, 3}});
  int z = matrix("Z", {{1, 0}, {0, 0}});
  int x = array("X", {1, 2, 3});
  int y = array("Y", {1, 2});
  struct Case {
    Tree* tree;
    bool array_result;
    const char* message;
  } cases[] = {
      {bin(TreeOp::mulmulop, ref(m, M), ref(x, A), A), true, "Array Length Mismatch"},
      {bin(TreeOp::divdivop, ref(x, A), ref(r, M), A), true, "Matrix must be square"},
      {bin(TreeOp::divdivop, ref(x, A), ref(m, M), A), true, "Array Length Mismatch"},
      {bin(TreeOp::divdivop, ref(y, A), ref(z, M), A), true, "Matrix inverse failed."},
      {bin(TreeOp::addop, ref(y, A), ref(m, M), A), true, "Illegal ARRAY Operator"},
      {bin(TreeOp::mulmulop, ref(m, M), ref(m, M), A), true, "unimplemented"},
      {bin(TreeOp::addop, ref(m, M), ref(y, A), A), true, "Illegal ARRAY Operator"},
      {bin(TreeOp::mulmulop, ref(r, M), ref(m, M), M), false, "Matrix Dimension Mismatch"},
      {bin(TreeOp::addop, ref(r, M), ref(m, M), M), false, "Matrix Dimension Mismatch"},
      {bin(TreeOp::divop, ref(m, M), new Tree(0.0), M), false, "Divide by zero"},
      {un(TreeOp::invertop, ref(z, M), M), false, "Matrix inverse failed."},
      {un(TreeOp::sqrt, bin(TreeOp::mulop, ref(m, M), new Tree(-1.0), M), M), false,
       "Square Root of Negative Number (-2)"},
      {bin(TreeOp::addop, ref(y, A), ref(m, M), M), false, "What?"},
  };
  for (const Case& c : cases) {
    // The entry point matters as much as the tree: adding Y and M gives "Illegal ARRAY Operator"
    // through the array evaluator but "What?" through the matrix one.
    Raised got = c.array_result ? array_failure(c.tree) : matrix_failure(c.tree);
    EXPECT_EQ(got.message, c.message);
    EXPECT_EQ(got.category, 100) << c.message;
  }
}

// ARRAY and MATRIX elements in scalar expressions, computed indices checked.
TEST_F(ArrayEval, ElementsByComputedIndex) {
  int a = array("A", {10, 20, 30});
  int m = matrix("M", {{1, 2}, {3, 4}});
  // The node's index names the array and its left child gives the element number as a double, so
  // the element is known only during evaluation.
  auto element = [&](double i) { return own(un(TreeOp::arrayix, new Tree(i), S, a)); };
  auto entry = [&](double i, double j) {
    Tree* t = own(at(new Tree(TreeOp::matrixix, m), 1));
    t->left = new Tree(i);
    t->right = new Tree(j);
    return t;
  };
  EXPECT_EQ(ev().eval(element(2)), 20);
  // The index is truncated, not rounded: 3.7 reads element 3. Rounding would give 4 and fail the
  // range check.
  EXPECT_EQ(ev().eval(element(3.7)), 30);
  EXPECT_EQ(ev().eval(entry(2, 1)), 3);
  // Covers both ends of the range: element 0 and one past the last for the array, then row 0, row
  // 3 and column 3 of a 2 x 2 matrix.
  for (Tree* t : {element(0), element(4), entry(0, 1), entry(3, 1), entry(1, 3)}) {
    Raised r = capture([&] { ev().eval(t); });
    EXPECT_EQ(r.category, 100);
    EXPECT_EQ(r.message, "Index out of range");
  }
}
