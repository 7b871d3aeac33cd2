// The analyser's rewriting passes: term segregation, weak-form terms,
// differentiation rules and Jacobians, complex, vector and tensor forms,
// complex branches, ARRAY and MATRIX expansion, substitutions, searches and
// common subexpressions, checked on the printed trees they produce.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "containers/pvector.h"
#include "datafiles/table.h"
#include "equations/fit_list.h"
#include "expr/metric.h"
#include "expr/tests/expr_fixture.h"
#include "expr/tree_vector.h"

namespace {

class Passes : public ExprFixture {
 public:
  void SetUp() override {
    ExprFixture::SetUp();
    // Every variable on basis 2.
    problem_->vbasisid.create(130, 130);
    for (int i = 1; i <= 130; ++i) problem_->vbasisid[i] = 2;
    problem_->vbasisid[2] = 7;
  }
  // text read, simplified and classified for rhs, time and space order.
  Tree* classified(const std::string& text) {
    uint8_t flag = 0;
    Tree* t = modifier_->simplify(read(text), flag);
    classify(t);
    return t;
  }
  void classify(Tree* t) {
    modifier_->classify_value(t, 0);
    modifier_->classify_rhs(t);
    modifier_->classify_torder(t);
    modifier_->classify_xorder(t);
  }
  // The printed tree, a segregation or flux node as its leaves between
  // bars ("-" for an empty leaf); the tree is freed.
  std::string shown(Tree* t) {
    std::string s;
    if (t != nullptr && t->op >= TreeOp::kkkrhs && t->op <= TreeOp::kkkxyz) {
      s = "[";
      for (int k = 1; k <= t->nleaf; ++k) {
        if (k > 1) s += " | ";
        s += t->leaf(k) != nullptr ? infix(t->leaf(k)) : "-";
      }
      s += "]";
    } else {
      s = infix(t);
    }
    Free_Tree(t);
    return s;
  }
  std::string simplified_tree(Tree* t) {
    uint8_t flag = 0;
    return shown(modifier_->simplify(t, flag));
  }
  static constexpr int u = 'u';
};

struct TextCase {
  const char* input;
  const char* expected;
};

}  // namespace

TEST_F(Passes, SegregateRhs) {
  const TextCase cases[] = {
      {"u + 1", "[u |  1]"},
      {"u - 1", "[u | -( 1)]"},
      {"1 - u", "[-(u) |  1]"},
      {"u + v", "u+v"},
      {"2 + X", " 2+X"},
      {"-(u + 1)", "[-(u) | -( 1)]"},
      {"3*(u + 1)", "[ 3*u |  3* 1]"},
      {"(u + 1)*u", "(u+ 1)*u"},
      {"u*X - sin(X) + v", "[(u*X)+v | -(Sin(X))]"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(shown(modifier_->segregate_rhs(classified(c.input))), c.expected);
  }
  // An integral splits into two integrals with the same weight.
  Tree* t = read("integral(u + X)");
  t->dc1 = 2;
  modifier_->classify_rhs(t);
  t = modifier_->segregate_rhs(t);
  ASSERT_EQ(t->op, TreeOp::kkkrhs);
  EXPECT_EQ(t->right->op, TreeOp::integral);
  EXPECT_EQ(t->right->dc1, 2);
  EXPECT_EQ(shown(t), "[<V.Y>(u) | <V.Y>(X)]");
}

TEST_F(Passes, SegregateTimeAndOrder) {
  const TextCase time[] = {
      {"dt(u) + u", "[DT(u) | u]"},
      {"dx(dt(u) + u)", "[DX(DT(u)) | DX(u)]"},
      {"X*(dt(u) - u)", "[X*(DT(u)) | -(X*u)]"},
      // Each part of a complex value splits on its own, so the pair keeps
      // its value when only the imaginary part depends on time.
      {"complex(u, dt(u))", "[Complex( 0,DT(u)) | Complex(u, 0)]"},
      {"complex(dt(u) + u, X)", "[Complex(DT(u), 0) | Complex(u,X)]"},
      {"complex(u, X)", "Complex(u,X)"},
  };
  for (const TextCase& c : time) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(shown(modifier_->segregate_torder(classified(c.input))), c.expected);
  }
  const TextCase order[] = {
      {"dx(dx(u)) + dx(u) + u", "[DX(DX(u)) | DX(u) | u]"},
      {"dx(dx(u)) - u", "[DX(DX(u)) | - | -(u)]"},
      {"dx(dx(dx(u))) + dx(dx(u))", "(DX(DX(DX(u))))+(DX(DX(u)))"},
      {"X*(dx(dx(u)) + u)", "[X*(DX(DX(u))) | - | X*u]"},
      {"-(dx(u) + u)", "[-(Null) | -(DX(u)) | -(u)]"},
  };
  for (const TextCase& c : order) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(shown(modifier_->segregate_xorder(classified(c.input))), c.expected);
  }
}

TEST_F(Passes, ComplexFunctionsOfTimeAreRefused) {
  Tree* t = classified("u");
  Tree* c = new Tree(TreeOp::cexpop2);
  c->left = read("dt(u)");
  c->right = read("X");
  c->where = t->where;
  Tree* sum = new Tree(TreeOp::addop);
  sum->left = t;
  sum->right = c;
  sum->where = t->where;
  classify(sum);
  Raised r = capture([&] { sum = modifier_->segregate_torder(sum); });
  EXPECT_EQ(r.message,
            "Invalid Complex segregation has encountered\nan ILLEGAL OPERATOR (Cexp2())");
  Free_Tree(sum);
}

namespace {

// The weak form of one steady equation in Cartesian 2-D, as the equation
// analysis builds it: the volume form and the boundary form, printed.
struct WeakForm {
  std::string volume, boundary, galerkin;
};

}  // namespace

class WeakForms : public Passes {
 public:
  WeakForm weak(const std::string& text, bool firstparts) {
    problem_->dimensions = 2;
    uint8_t flag = 0;
    Modifier& m = *modifier_;
    Tree* t = m.expand_vecops(read(text));
    t = m.dimensionalize(t, 2);
    t = m.simplify(t, flag);
    t = m.pullup(t);
    classify(t);
    t = m.segregate_xorder(t);
    t = m.simplify(t, flag);
    classify(t);
    Tree* groups[3] = {};  // second, first, zero order
    if (t->op == TreeOp::kkkord) {
      for (int k = 1; k <= 3; ++k) groups[k - 1] = t->leaf(k);
      t->left = t->right = t->extra = nullptr;
      t->nleaf = 0;
      Tree::delete_node(t);
    } else {
      int x = t->Xorder;
      groups[x >= 2 ? 0 : x == 1 ? 1 : 2] = t;
    }
    Tree* g = new Tree(TreeOp::integral, 3);
    Tree* p[3];
    for (Tree*& slot : p) {
      slot = new Tree(TreeOp::kkkxyz);
      slot->nleaf = 3;
    }
    for (int k = 0; k < 3; ++k) {
      Tree* group = groups[k];
      if (group == nullptr) continue;
      if (group->op == TreeOp::realzero) {
        Free_Tree(group);
        continue;
      }
      m.galerkinize(group, g, p[2 - k], nullptr, firstparts);
    }
    WeakForm out;
    Tree* gl = g->left;
    out.galerkin = gl != nullptr ? infix(gl) : "-";
    auto finish = [&](Tree* f) {
      f = m.simplify(f, flag);
      f = m.differ_tree(f);
      f = m.simplify(f, flag);
      Tree::select_dt_basis_terms(f);
      std::string s = infix(f);
      Free_Tree(f);
      return s;
    };
    g = m.simplify(g, flag);
    Tree* flux = m.combine_xyz(p[1], p[2], TreeOp::integral, 1);
    Tree* volume = new Tree(TreeOp::subop);
    volume->left = g;
    volume->right = flux;
    out.volume = finish(volume);
    out.boundary = finish(m.combine_xyz(p[1], p[2], TreeOp::bintegral, 0));
    for (Tree*& slot : p) Free_Tree(slot);
    return out;
  }
};

TEST_F(WeakForms, IntegrationByParts) {
  define("p", "2");
  struct Case {
    const char* equation;
    bool firstparts;
    const char* galerkin;
    const char* volume;
    const char* boundary;
  };
  // The Galerkin sum is shown before simplification (its first term is
  // added to an empty sum); <Vb> is the volume integral with the test
  // function as weight (.X its derivative), <S.X> the boundary integral
  // with the normal's X component.
  const Case cases[] = {
      // Both terms are fluxes: nothing in the Galerkin sum.
      {"div(p*grad(u))", false, "-", "-((<Vb.X>(p*u.X))+(<Vb.Y>(p*u.Y)))",
       "(<S.X>(p*u.X))+(<S.Y>(p*u.Y))"},
      // A coefficient outside the derivative: d(k du) - du dk.
      {"X*dx(dx(u))", false, "Null-((DX(u))*(DX(X)))", "-((<Vbu>(u.X))+(<Vb.X>(u.X*X)))",
       "<S.X>(u.X*X)"},
      {"X*dx(u)", false, "Null+(X*(DX(u)))", "<Vbu>(X*u.X)", " 0"},
      {"X*dx(u)", true, "Null-(u*(DX(X)))", "-((<Vbu>(u))+(<Vb.X>(u*X)))", "<S.X>(u*X)"},
      // A product of two derivative factors is not integrated by parts.
      {"dx(u)*dx(u)", false, "Null+Sqr(DX(u))", "<Vbu>(Sqr(u.X))", " 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.equation);
    WeakForm w = weak(c.equation, c.firstparts);
    EXPECT_EQ(w.galerkin, c.galerkin);
    EXPECT_EQ(w.volume, c.volume);
    EXPECT_EQ(w.boundary, c.boundary);
  }
}

TEST_F(WeakForms, PullupAndUpwindStripping) {
  // Variable leaves with derivative codes become derivative nodes.
  Tree* ux = read("u");
  ux->dc1 = 1;
  EXPECT_EQ(shown(modifier_->pullup(ux)), "DX(u)");
  Tree* uxy = read("u");
  uxy->dc1 = 1;
  uxy->dc2 = 2;
  Tree* d = modifier_->pullup(uxy);
  ASSERT_EQ(d->op, TreeOp::deriv);
  EXPECT_EQ(d->dc1, 1);
  EXPECT_EQ(d->left->op, TreeOp::varble);
  EXPECT_EQ(d->left->dc1, 2);
  Free_Tree(d);
  // Sums of equal derivatives are pulled under one derivative.
  Tree* sum = read("dx(u) + dx(X*u)");
  classify(sum);
  EXPECT_EQ(shown(modifier_->pullup(sum)), "DX(u+(X*u))");
  // L * (a / b) with the divisor of the higher order keeps its value.
  Tree* q = read("X*(u/dx(u))");
  classify(q);
  EXPECT_EQ(shown(modifier_->pullup(q)), "(u*X)/(DX(u))");
  // Without an upwind run the upwind integral goes and the Galerkin
  // integral keeps only the test-function weight.
  Tree* g = new Tree(TreeOp::integral, 3);
  g->left = read("u");
  Tree* up = new Tree(TreeOp::integral, 2);
  up->left = read("v");
  Tree* both = new Tree(TreeOp::addop);
  both->left = g;
  both->right = up;
  Tree* stripped = modifier_->strip_upwind(both);
  ASSERT_EQ(stripped->op, TreeOp::integral);
  EXPECT_EQ(stripped->index, 1);
  Free_Tree(stripped);
}

TEST_F(Passes, DifferentiationRules) {
  const TextCase along_x[] = {
      {"X*sin(X)", "(X*Cos(X))+Sin(X)"},
      {"sqr(u)", " 2*(u*u.X)"},
      {"min(u, v)", "if(u<v) then(u.X) else(v.X)"},
      {"gamma(2)", " 0"},
      {"ln(X)", " 1/X"},
      {"dx(dy(u))", "u.XXY"},
  };
  for (const TextCase& c : along_x) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(shown(modifier_->differentiate(read(c.input), 1)), c.expected);
  }
  // The Jacobians of u^3 and of dt(u): the basis leaf of u's basis, with
  // the time weight once the time terms are selected.
  EXPECT_EQ(shown(modifier_->differentiate(read("ipow(u, 3)"), -u)), " 3*(Sqr(u)*line3)");
  Tree* jt = modifier_->differentiate(read("dt(u)"), -u);
  Tree::select_dt_basis_terms(jt);
  EXPECT_EQ(shown(jt), "W/Dt*line3");
  Tree* dot = new Tree(TreeOp::vardot, u);
  EXPECT_EQ(shown(modifier_->differentiate(dot, -u)), "line3*W/Dt");
  EXPECT_EQ(shown(modifier_->differentiate(read("u*v + v"), -u)), "line3*v");
  // A flux integral of k u_x: the same integral of k times the basis slope.
  Tree* flux = read("integral(2*u)");
  flux->left->right->dc1 = 1;
  EXPECT_EQ(shown(modifier_->differentiate(flux, -u)), "<V>( 2*line3.X)");
  // Three coordinate derivatives fit on a leaf, a fourth does not; nor a
  // second variable derivative.
  Tree* leaf = read("u");
  for (int k : {3, 2, 1}) modifier_->tag_deriv(leaf, k);
  EXPECT_EQ(leaf->dc1, 1);
  EXPECT_EQ(leaf->dc2, 2);
  EXPECT_EQ(leaf->dc3, 3);
  Raised four = capture([&] { modifier_->tag_deriv(leaf, 1); });
  EXPECT_EQ(four.category, 1);
  EXPECT_NE(four.message.find("TOO MANY DERIVATIVES"), std::string::npos);
  modifier_->tag_deriv(leaf, -2);
  Raised twice = capture([&] { modifier_->tag_deriv(leaf, -3); });
  EXPECT_NE(twice.message.find("TOO MANY DERIVATIVES"), std::string::npos);
  Free_Tree(leaf);
  for (const char* text : {"cot(X)", "random(X)", "gamma(X)"}) {
    SCOPED_TRACE(text);
    // The refused argument is freed by differentiate (an ASan build sees it).
    Tree* t = read(text);
    Raised r = capture([&] { t = modifier_->differentiate(t, 1); });
    EXPECT_EQ(r.category, 100);
    EXPECT_EQ(r.message, "Can't Differentiate This Function");
  }
}

TEST_F(Passes, TableAndFitDerivatives) {
  // T(X, v2): axis keys 1 (X) and 4 + 2 (variable 2).
  Table* table = params().tables.add_table("t");
  table->keys[0] = 1;
  table->keys[1] = 4 + 2;
  Tree* along_x = modifier_->differentiate(new Tree(TreeOp::tableval, table->number), 1);
  ASSERT_EQ(along_x->op, TreeOp::tableval);
  EXPECT_EQ(along_x->dc1, 1);
  Free_Tree(along_x);
  Tree* by_u = modifier_->differentiate(new Tree(TreeOp::tableval, table->number), -2);
  ASSERT_EQ(by_u->op, TreeOp::mulop);
  EXPECT_EQ(by_u->left->op, TreeOp::tableval);
  EXPECT_EQ(by_u->left->dc1, 2);
  EXPECT_EQ(by_u->right->op, TreeOp::febasis);
  EXPECT_EQ(by_u->right->index, 7);  // the variable's own basis
  Free_Tree(by_u);

  // An integral whose definition for compartment 3 depends on u: the
  // Jacobian term goes to that compartment's row, the leaf keeps the
  // variable's code.
  FitList& fits = *problem_->formulas->fits;
  int n = fits.new_record();
  FitRecord& r = *fits.record(n);
  r.op = TreeOp::volint;
  r.main = read("u");
  r.regional.create(3, 3);
  r.regional[3] = read("u*u*X");
  modifier_->mode = 3;
  Tree* leaf = modifier_->differentiate(new Tree(TreeOp::volint, n), -u);
  ASSERT_EQ(leaf->op, TreeOp::volint);
  EXPECT_EQ(leaf->du1, u);
  ASSERT_GE(r.regional_derivatives.size(), 3);
  ASSERT_GE(r.regional_derivatives[3].size(), u);
  EXPECT_EQ(infix(r.regional_derivatives[3][u]), "(u*line3)*(X+X)");
  EXPECT_EQ(r.derivative_flag, 1);
  Free_Tree(leaf);
  // Along X the term goes to the direction list; a compartment the
  // record does not cover differentiates to 0.
  Tree* dx = modifier_->differentiate(new Tree(TreeOp::volint, n), 1);
  EXPECT_EQ(dx->dc1, 1);
  EXPECT_EQ(infix(r.regional_global_derivatives[3][1]), "Sqr(u)+((u*u.X)*(X+X))");
  Free_Tree(dx);
  modifier_->mode = 2;
  EXPECT_EQ(shown(modifier_->differentiate(new Tree(TreeOp::volint, n), 1)), " 0");
}

TEST_F(Passes, VectorAndTensorForms) {
  define("p", "vector(X, Y, 2)");
  const TextCase cases[] = {
      {"dot(vector(a, b), vector(c, d))", "(b*d)+(a*c)"},
      {"cross(vector(a, b), vector(c, d))", "(a*d)-(b*c)"},
      {"cross(vector(1, 0, 0), vector(0, 1, 0))", "vector( 0, 0, 1)"},
      {"xcomp(p)", "X"},
      {"zcomp(2*p)", " 4"},
      {"transpose(0)", " 0"},
      // From the left: with the rows; from the right: with the columns.
      {"dot(tensor(vector(a, b), vector(c, d)), vector(x, y))", "vector((y*b)+(x*a),(y*d)+(x*c))"},
      {"dot(vector(x, y), tensor(vector(a, b), vector(c, d)))", "vector((y*c)+(x*a),(y*d)+(x*b))"},
      {"length(vector(a, b))", "Sqrt(Sqr(a)+Sqr(b))"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(simplified_tree(read(c.input)), c.expected);
  }
  Tree* t = read("transpose(tensor(vector(a, b), vector(c, d)))");
  classify(t);
  uint8_t flag = 0;
  t = modifier_->simplify(t, flag);
  ASSERT_EQ(t->op, TreeOp::tensor);
  EXPECT_EQ(infix(t->left), "vector(a,c)");
  EXPECT_EQ(infix(t->right), "vector(b,d)");
  Free_Tree(t);
  Tree* bad = own(read("cross(tensor(vector(a, b), vector(c, d)), vector(x, y))"));
  Raised r = capture([&] { bad = modifier_->simplify(bad, flag); });
  EXPECT_EQ(r.message, "tensor <cross> vector is not implemented.");
}

TEST_F(Passes, ComplexBranchesAndElementExpansion) {
  EXPECT_EQ(shown(modifier_->complex_branch(read("real(complex(a, b)*c)"))), "a*c");
  EXPECT_EQ(shown(modifier_->complex_branch(read("imag(complex(a, b))"))), "b");
  EXPECT_EQ(shown(modifier_->complex_branch(read("real(u)"))), "u");

  // Two ARRAY parameters of lengths 3 and 4, and a 2 x 2 MATRIX.
  int a = define("A", nullptr);
  int b = define("B", nullptr);
  int m = define("M", nullptr);
  ParameterRecord& ra = *params().record(a);
  ParameterRecord& rb = *params().record(b);
  ParameterRecord& rm = *params().record(m);
  for (int i = 1; i <= 3; ++i) ra.elements.push(new Tree(static_cast<double>(i)));
  for (int i = 1; i <= 4; ++i) rb.elements.push(new Tree(static_cast<double>(10 * i)));
  rm.matrix.create(2, 2);
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j) rm.matrix[i].push(new Tree(static_cast<double>(i * 10 + j)));
  auto ref = [](int op, int index, int valclass) {
    Tree* t = new Tree(op, index);
    t->valclass = static_cast<uint8_t>(valclass);
    return t;
  };
  auto binary = [&](int op, Tree* l, Tree* r, int valclass) {
    Tree* t = at(new Tree(op), 1);
    t->left = l;
    t->right = r;
    t->valclass = static_cast<uint8_t>(valclass);
    return t;
  };
  auto listed = [&](TreeVector& v) {
    std::string s;
    for (int i = 1; i <= v.size(); ++i) s += (i > 1 ? ";" : "") + infix(v[i]);
    v.release(true);
    return s;
  };
  {
    TreeVector out;
    Tree* t = binary(TreeOp::addop, ref(TreeOp::arrayref, a, ValClass::Array),
                     ref(TreeOp::arrayref, a, ValClass::Array), ValClass::Array);
    EXPECT_EQ(modifier_->expand_array(out, t), ValClass::Array);
    Free_Tree(t);
    EXPECT_EQ(listed(out), " 1+ 1; 2+ 2; 3+ 3");
  }
  {
    TreeVector out;
    Tree* t = binary(TreeOp::mulop, new Tree(2.0), ref(TreeOp::arrayref, a, ValClass::Array),
                     ValClass::Array);
    modifier_->expand_array(out, t);
    Free_Tree(t);
    EXPECT_EQ(listed(out), " 2* 1; 2* 2; 2* 3");
  }
  {
    TreeVector out;
    Tree* t = own(binary(TreeOp::addop, ref(TreeOp::arrayref, a, ValClass::Array),
                         ref(TreeOp::arrayref, b, ValClass::Array), ValClass::Array));
    Raised r = capture([&] { modifier_->expand_array(out, t); });
    EXPECT_EQ(r.message, "ARRAY Length Mismatch");
    out.release(true);
  }
  {
    TreeVector out;
    Tree* t = binary(TreeOp::mulmulop, ref(TreeOp::matrixref, m, ValClass::Matrix),
                     ref(TreeOp::arrayref, a, ValClass::Array), ValClass::Array);
    Raised r = capture([&] { modifier_->expand_array(out, t); });
    EXPECT_EQ(r.message, "MATRIX/ARRAY Length Mismatch");
    Free_Tree(t);
    out.release(true);
  }
  {
    TreeVector2 out;
    Tree* t = own(binary(TreeOp::divop, new Tree(2.0), ref(TreeOp::matrixref, m, ValClass::Matrix),
                         ValClass::Matrix));
    Raised r = capture([&] { modifier_->expand_matrix(out, t); });
    EXPECT_EQ(r.message, "Operator cannot be expanded by Element");
    out.release(true);
  }
  {
    TreeVector2 out;
    Tree* t = new Tree(TreeOp::transposop);
    t->left = ref(TreeOp::matrixref, m, ValClass::Matrix);
    EXPECT_EQ(modifier_->expand_matrix(out, t), ValClass::Matrix);
    Free_Tree(t);
    EXPECT_EQ(infix(out[1][2]), " 21");
    EXPECT_EQ(infix(out[2][1]), " 12");
    out.release(true);
  }
  TreeVector none;
  EXPECT_EQ(modifier_->expand_array(none, nullptr), ValClass::Unknown);
  EXPECT_EQ(none.size(), 0);
}

TEST_F(Passes, SearchesAndRewrites) {
  int p = define("p", "2*X");
  (void)p;
  Tree* t = own(read("u + p"));
  Tree* found = modifier_->find_op(t, TreeOp::coordop);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->index, 1);
  EXPECT_EQ(modifier_->find_op(t, TreeOp::sinop), nullptr);
  // An optimisation variable used through another parameter.
  int q = define("q", "3");
  params().record(q)->optimized = 1;
  int r = define("r", "q*X");
  Tree* uses = own(new Tree(TreeOp::param, r));
  EXPECT_EQ(modifier_->find_opix(uses), q);
  EXPECT_EQ(modifier_->find_opix(own(read("u*X"))), 0);

  // Reduction to the dimension: derivatives along a missing coordinate go,
  // and a vector keeps its first components.
  Tree* d = read("dz(u) + u");
  Tree* uz = read("u");
  uz->dc1 = 3;
  Tree* uxy = read("u");
  uxy->dc1 = 1;
  uxy->dc2 = 2;
  Tree* uxxz = read("u");
  uxxz->dc1 = 1;
  uxxz->dc2 = 1;
  uxxz->dc3 = 3;
  EXPECT_EQ(shown(modifier_->dimensionalize(d, 2)), " 0+u");
  EXPECT_EQ(shown(modifier_->dimensionalize(uz, 2)), " 0");
  EXPECT_EQ(shown(modifier_->dimensionalize(uxy, 2)), "u.XY");
  EXPECT_EQ(shown(modifier_->dimensionalize(uxxz, 2)), "u.XXZ");
  EXPECT_EQ(shown(modifier_->dimensionalize(read("vector(a, b, c)"), 2)), "vector(a,b)");
  EXPECT_EQ(shown(modifier_->dimensionalize(read("vector(a, b)"), 1)), "vector(a)");

  // Shared nodes.
  Tree* x = own(read("(a + b)*c"));
  Tree* y = own(read("(a + b)*c"));
  EXPECT_FALSE(modifier_->crosslinked(x, y));
  EXPECT_TRUE(modifier_->crosslinked(x, x->left));

  // Moving coordinates become the variables that carry them.
  NVector moving;
  moving.create(2, 2);
  moving[1] = 0;
  moving[2] = 7;
  problem_->variable_names.create(8, 8);
  problem_->variable_names[7].assign_cstr("YM");
  Tree* m = read("X + Y*Y");
  modifier_->motion_convert(m, moving, problem_->variable_names);
  ASSERT_EQ(m->right->left->op, TreeOp::varble);
  EXPECT_EQ(m->right->left->index, 7);
  EXPECT_EQ(m->left->op, TreeOp::coordop);
  Free_Tree(m);
  moving.release();

  EXPECT_EQ(shown(modifier_->negate_into_integral(read("-(integral(u))"))), "<V>(-(u))");
  EXPECT_EQ(shown(modifier_->negate_into_integral(read("-(u)"))), "-(u)");
  EXPECT_EQ(shown(modifier_->floatdt(read("dt(u) + dt(v)"), u, own(read("w")))), "w+(DT(v))");
  EXPECT_EQ(shown(modifier_->substitute(read("sin(X)*u"), TreeOp::coordop, 0.0)), " 0");

  // Vectors of non-scalar components are refused.
  Tree* nested = own(read("vector(vector(a, b), c)"));
  modifier_->classify_value(nested, 0);
  Raised bad = capture([&] { modifier_->check_vectors(nested); });
  EXPECT_EQ(bad.message, "a vector must have scalar components");
}

TEST_F(Passes, ParameterAndFunctionSubstitution) {
  define("p", "2*X");
  EXPECT_EQ(simplified_tree(modifier_->copy_params(read("p + 1"))), "( 2*X)+ 1");
  int q = define("q", "5");
  params().record(q)->optimized = 1;
  EXPECT_EQ(shown(modifier_->copy_params(read("q"))), "q");

  // F(a) = a*a and G(b) = F(b) + 1: calls inline with their arguments.
  int f = define("F", nullptr, SymKind::Function);
  int g = define("G", nullptr, SymKind::Function);
  auto arg = [](int function, int position) {
    return new Tree(TreeOp::fargop, function * 16 + position);
  };
  auto call = [&](int function, Tree* argument) {
    Tree* c = at(new Tree(TreeOp::function, function), 1);
    Tree* chain = new Tree(TreeOp::argchain);
    chain->left = argument;
    c->left = chain;
    return c;
  };
  Tree* fbody = new Tree(TreeOp::mulop);
  fbody->left = arg(f, 1);
  fbody->right = arg(f, 1);
  params().set_definition(f, 0, 0, fbody);
  Tree* gbody = new Tree(TreeOp::addop);
  gbody->left = call(f, arg(g, 1));
  gbody->right = new Tree(1.0);
  params().set_definition(g, 0, 0, gbody);
  modifier_->expandfuncs = 0;
  EXPECT_EQ(shown(modifier_->copy_params(call(g, read("X")))).find("X") != std::string::npos, true);
  modifier_->expandfuncs = 1;
  EXPECT_EQ(shown(modifier_->copy_params(call(g, read("X + 1")))), "((X+ 1)*(X+ 1))+ 1");
  EXPECT_EQ(modifier_->calllevel, 0);
  // A function that calls itself stops at the nesting limit.
  int h = define("H", nullptr, SymKind::Function);
  params().set_definition(h, 0, 0, call(h, arg(h, 1)));
  Tree* deep = own(call(h, read("X")));
  Raised r = capture([&] { deep = modifier_->copy_params(deep); });
  EXPECT_EQ(r.message, "Too many nested Functions");
  modifier_->bind(problem_.get(), 0, 0);

  // An element of an array variable outside the declared elements.
  problem_->scopes.nest();
  Tree* ix = at(new Tree(TreeOp::varrayix, 0, static_cast<const void*>(symbol("A"))), 1);
  ix->left = read("2 + 3");
  Tree* held = own(ix);
  Raised undefined = capture([&] { held = modifier_->copy_params(held); });
  EXPECT_EQ(undefined.category, 100);
  EXPECT_EQ(undefined.message, "Undefined Name");
}

TEST_F(Passes, CommonSubexpressions) {
  Tree* t = read("(a + b)*c + (a + b)*c");
  Tree::find_common(t, t);
  PVector table;
  Tree::link_common(t, table);
  EXPECT_EQ(table.size(), 1);
  ASSERT_EQ(t->left->op, TreeOp::subdef);
  EXPECT_EQ(t->left->index, 1);
  ASSERT_EQ(t->right->op, TreeOp::subref);
  EXPECT_EQ(t->right->index, 1);
  EXPECT_EQ(t->right->left, t->left);
  EXPECT_EQ(t->left->left->op, TreeOp::mulop);
  EXPECT_EQ(t->left->left->left->op, TreeOp::addop);  // (a + b) is not numbered alone
  Free_Tree(t);
  // Leaves stay; the two branches of an IF are searched apart.
  Tree* leaves = read("x + x");
  Tree::find_common(leaves, leaves);
  EXPECT_EQ(shown(leaves), "x+x");
  Tree* branches = read("if(c, sin(x), sin(x))");
  Tree::find_common(branches, branches);
  EXPECT_EQ(branches->left->op, TreeOp::sinop);
  EXPECT_EQ(branches->right->op, TreeOp::sinop);
  Free_Tree(branches);

  Tree* coefficient = read("3*u + v");
  EXPECT_EQ(Tree::extract_coefficient(coefficient, u, 0, 0), 1);
  EXPECT_EQ(shown(coefficient), "( 3* 1)+ 0");
  Tree* product = at(read("dt(u)"), 1);
  Tree* s = read("u*v");
  s->left->dc1 = 6;
  s->right->dc1 = 6;
  Tree* held = own(s);
  Raised r = capture([&] { Tree::strip_time_derivatives(held); });
  EXPECT_EQ(r.message, "Illegal Product of Time Derivatives");
  Free_Tree(product);
}

TEST_F(Passes, FluxSortingAndSurfaces) {
  // Boundary fluxes by axis, with their signs.
  Tree* flux = read("integral(a) - integral(b)");
  flux->set_op(TreeOp::subop);
  flux->left->set_op(TreeOp::bintegral);
  flux->left->dc1 = 1;
  flux->right->set_op(TreeOp::bintegral);
  flux->right->dc1 = 2;
  problem_->dimensions = 2;
  EXPECT_EQ(shown(modifier_->find_gflux(own(flux))), "vector(a,-(b))");

  // Upwind terms sorted into the slots of their derivative axis.
  Tree* target = new Tree(TreeOp::kkkxyz);
  target->nleaf = 3;
  Tree* terms = read("dx(a) + dy(b) - X*dx(c)");
  classify(terms);
  modifier_->segregate_coord(terms, target, u, false);
  EXPECT_EQ(shown(target), "[(Null+(DX(a)))-(X*(DX(c))) | Null+(DY(b)) | -]");

  // ON PHI = 30 (degrees) in a YCYLINDER3 problem: the plane through the
  // axis and its gradient; ON R = 2 is no plane.
  BStringVector none;
  ASSERT_GT(problem_->metric->select_system("YCYLINDER3", none), 0);
  problem_->axis_letter = 'y';
  Tree* on = at(new Tree(TreeOp::subop), 1);
  on->left = at(new Tree(TreeOp::coordop, 5, &problem_->coordinate_names[5]), 1);
  on->right = at(new Tree(30.0), 4);
  on->right->bitflags |= Tree::DEGREES;
  Tree* surface = nullptr;
  Tree* gradient = nullptr;
  modifier_->surface_gradient(surface, gradient, on);
  ASSERT_EQ(gradient->op, TreeOp::vector);
  EXPECT_NEAR(
      gradient->left->op == TreeOp::negateop ? -gradient->left->left->val : gradient->left->val,
      -std::tan(30 * 0.017453292519943295), 1e-12)
      << infix(gradient);
  EXPECT_EQ(gradient->right->op, TreeOp::realzero);
  EXPECT_EQ(infix(gradient->extra), " 1");
  Free_Tree(surface);
  Free_Tree(gradient);
  Tree* radius = at(new Tree(TreeOp::subop), 1);
  radius->left = at(new Tree(TreeOp::coordop, 4, &problem_->coordinate_names[4]), 1);
  radius->right = at(new Tree(2.0), 6);
  // The refused tree is freed by surface_gradient (an ASan build sees it).
  Raised r = capture([&] { modifier_->surface_gradient(surface, gradient, radius); });
  EXPECT_EQ(r.message, "Planar face required");
}

TEST_F(Passes, CartesianVectorOperators) {
  problem_->dimensions = 2;
  const TextCase cases[] = {
      {"grad(u)", "vector(DX(u),DY(u),DZ(u))"},
      {"div(vector(a, b, c))", "(DX(a))+((DY(b))+(DZ(c)))"},
      {"curl(vector(a, b))", "(DX(b))-(DY(a))"},
      {"curl(u)", "vector(DY(u),-(DX(u)), 0)"},
      {"del2(vector(a, b))",
       "vector((DX(DX(a)))+((DY(DY(a)))+(DZ(DZ(a)))),(DX(DX(b)))+((DY(DY(b)))+(DZ(DZ(b)))))"},
      {"dx(vector(a, X*b))", "vector(DX(a),DX(X*b))"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(simplified_tree(modifier_->expand_vecops(read(c.input))), c.expected);
  }
  Tree* one = read("curl(vector(a))");
  one->left->nleaf = 1;
  EXPECT_EQ(simplified_tree(modifier_->expand_vecops(one)), " 0");
  Tree* short_div = own(read("div(vector(a, b))"));
  Raised r = capture([&] { short_div = modifier_->expand_vecops(short_div); });
  EXPECT_EQ(r.message, "deficient vector dimension");
  short_div = nullptr;
  problem_->dimensions = 3;
  Tree* curl3 = own(read("curl(u)"));
  Raised s = capture([&] { curl3 = modifier_->expand_vecops(curl3); });
  EXPECT_EQ(s.message, "Curl requires vector argument");
  curl3 = nullptr;
  // On an embedded surface the gradient is its tangential part.
  problem_->embedded_surface = 1;
  std::string g = simplified_tree(modifier_->expand_vecops(read("grad(u)")));
  EXPECT_EQ(g.rfind("vector((DX(u))-(Nx*(((Nx*(DX(u)))+(Ny*(DY(u))))+(Nz*(DZ(u))))),", 0), 0u) << g;
}

TEST_F(Passes, SmallerRewrites) {
  // REAL of a complex parameter classifies through its definition.
  define("p", "complex(a, b)");
  Tree* re = own(read("real(p)"));
  EXPECT_EQ(modifier_->classify_value(re, 0), ValClass::Scalar);

  EXPECT_EQ(shown(modifier_->pushdown(read("dx(a*b)"))), "(a*(DX(b)))+((DX(a))*b)");
  EXPECT_EQ(shown(modifier_->pushdown(read("dx(a + b*c)"))), "(DX(a))+((b*(DX(c)))+((DX(b))*c))");

  // Range arguments of function 2047.
  Tree* range = new Tree(TreeOp::addop);
  range->left = new Tree(TreeOp::fargop, 2047 * 16 + 1);
  range->right = new Tree(TreeOp::fargop, 2047 * 16 + 2);
  EXPECT_EQ(shown(modifier_->arg_substitute(range, own(read("2")), own(read("X")))), " 2+X");
  Tree* third = own(at(new Tree(TreeOp::fargop, 2047 * 16 + 3), 1));
  Raised r = capture([&] { third = modifier_->arg_substitute(third, nullptr, nullptr); });
  EXPECT_EQ(r.message, "Illegal argument index");

  // Every leaf of an operator and index overwritten in place.
  Tree* t = read("u + sin(u)");
  EXPECT_FALSE(modifier_->replace_opix(t, TreeOp::varble, u, own(read("X*2"))));
  EXPECT_EQ(shown(t), "(X* 2)+Sin(X* 2)");
  Tree* c = own(read("sin(X) + u"));
  EXPECT_EQ(shown(modifier_->copy_substitute(c, TreeOp::coordop, 0.0)), "u");
  EXPECT_EQ(infix(c), "Sin(X)+u");

  // Staged parameters by stage; regional parameters through definitions.
  int s1 = define("S1", "10");
  int s2 = define("S2", "20");
  define("S3", "30");
  problem_->stage = 2;
  Tree* staged = new Tree(TreeOp::stageparam, s1);
  EXPECT_EQ(shown(modifier_->copy_params(staged)), " 20");
  problem_->stage = 0;
  params().set_definition(s2, 1, 0, read("21"));
  params().record(s2)->regional = 1;
  int user = define("USER", nullptr);
  Tree* body = new Tree(TreeOp::mulop);
  body->left = new Tree(TreeOp::param, s2);
  body->right = new Tree(2.0);
  params().set_definition(user, 0, 0, body);
  EXPECT_TRUE(modifier_->find_regional_param(own(new Tree(TreeOp::param, user))));
  EXPECT_FALSE(modifier_->find_regional_param(own(new Tree(TreeOp::param, s1))));
}

TEST_F(Passes, SurfaceGradients) {
  Tree* f = own(read("X*X*Y + Z"));
  Tree* g = modifier_->gradient3(f);
  EXPECT_EQ(infix(f), "((X*X)*Y)+Z");  // the tree is not changed
  EXPECT_EQ(infix(g), "vector((X*Y)+(X*Y),Sqr(X), 1)");
  // The second derivatives xx, xy and yy of the surface function.
  EXPECT_EQ(shown(modifier_->gradient3_of_gradient(g)), "vector(Y+Y,X+X, 0)");
  Free_Tree(g);
}

TEST_F(Passes, TermSelectors) {
  // Plane coefficients a, b, c, d of 2X - Y + 3Z - 4 (a product written
  // coordinate first is swapped in place).
  double c[5] = {0, 0, 0, 0, 0};
  Tree* plane = own(read("2*X - Y + Z*3 - 4"));
  Tree::planar_coefficients(plane, c, 1.0);
  EXPECT_EQ(c[1], 2);
  EXPECT_EQ(c[2], -1);
  EXPECT_EQ(c[3], 3);
  EXPECT_EQ(c[4], -4);
  Tree* curved = own(read("X*Y"));
  Raised r = capture([&] { Tree::planar_coefficients(curved, c, 1.0); });
  EXPECT_EQ(r.message, "Planar Surface Required");

  // Eigenvalue, basis and stage leaves.
  Tree* lambda = read("lambda*u");
  Tree::select_real_lambda(lambda);
  EXPECT_EQ(shown(lambda), " 1*u");
  Tree* basis = read("a + b");
  basis->left->reset(TreeOp::febasis, 2);
  basis->right->reset(TreeOp::febasis, 2);
  basis->right->dc1 = 1;
  Tree::select_basis_values(basis);
  EXPECT_EQ(shown(basis), " 1+ 0");
  Tree* staged = read("a*2");
  staged->left->reset(TreeOp::stageval, 0);
  Tree::set_stage_value(staged, 3.5);
  EXPECT_EQ(shown(staged), " 3.50000* 2");

  // Time-derivative terms: u_t becomes its .DOT form; a basis leaf with a
  // time code becomes the time weight times the basis; the plain terms are
  // the others.
  Tree* dt = read("a*u + b");
  dt->left->right->dc1 = 6;
  dt->right->reset(TreeOp::febasis, 2);
  dt->right->dc1 = 6;
  EXPECT_EQ(Tree::select_dt_basis_terms(dt), 1);
  EXPECT_EQ(dt->left->op, TreeOp::realzero);
  EXPECT_EQ(dt->right->op, TreeOp::mulop);
  EXPECT_EQ(dt->right->left->op, TreeOp::dotwate);
  Free_Tree(dt);
  Tree* plain = read("a + b");
  plain->left->reset(TreeOp::febasis, 2);
  plain->right->reset(TreeOp::febasis, 2);
  plain->right->dc1 = 6;
  EXPECT_EQ(Tree::select_plain_basis_terms(plain), 1);
  EXPECT_EQ(plain->right->op, TreeOp::realzero);
  Free_Tree(plain);

  // Two copies share nothing; a tree shares itself.
  Tree* x = own(read("(a + b)*c"));
  Tree* y = own(copy_tree(x));
  EXPECT_EQ(Find_Duplicate_Links(x, y), 0);
  EXPECT_EQ(Find_Duplicate_Links(x, x), 1);
}

TEST_F(WeakForms, UpwindTermsAreCollected) {
  Tree* g = new Tree(TreeOp::integral, 3);
  Tree* u_integral = new Tree(TreeOp::integral, 2);
  Tree* p = new Tree(TreeOp::kkkxyz);
  p->nleaf = 3;
  Tree* term = read("dx(X*dx(u))");
  classify(term);
  modifier_->galerkinize(term, g, p, u_integral, false);
  EXPECT_EQ(infix(u_integral->left), "Null+(DX(X*(DX(u))))");
  EXPECT_EQ(infix(p->left), "Null+(X*(DX(u)))");
  EXPECT_EQ(g->left, nullptr);
  Free_Tree(g);
  Free_Tree(u_integral);
  Free_Tree(p);
}
