// Tree printing: the infix form, derivative labels and leaf labels, the
// structural dump and the tree-list prints, with the names of the problem
// bound to the thread.
#include <gtest/gtest.h>

#include "expr/tests/expr_fixture.h"
#include "expr/tree_print.h"
#include "expr/tree_vector.h"

namespace {

// Trees are parsed with read or built node by node, then printed through infix or into captured
// text that is compared with the expected form. Names come from the problem bound through
// context_->eval_workspace, and the print switches are shared state. A test that changes either
// one puts it back before the next check that relies on it.
class TreePrint : public ExprFixture {
 public:
  // A direction code of 0 adds nothing, and u1 of 0 leaves out the variable name. The local buffer
  // is copied into the returned string.
  std::string label(int d1, int d2, int d3, int u1, const char* prefix = "D") {
    char out[64];
    Tree::dlabel(out, sizeof out, prefix, d1, d2, d3, u1);
    return out;
  }
};

}  // namespace

TEST_F(TreePrint, InfixForms) {
  // Nothing is simplified here, so the text shows the tree as parsed. Nested binary operators get
  // parentheses whatever their precedence, as in a+(b*c), and numbers carry a leading space.
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      {"3", " 3"},
      {"a+b*c", "a+(b*c)"},
      {"(a+b)*c", "(a+b)*c"},
      {"-x+sin(y)", "-(x)+Sin(y)"},
      {"ipow(x+1,3)", "(x+ 1)^3"},
      {"min(a,b)", "Min(a,b)"},
      {"if(c,a,b)", "if(c) then(a) else(b)"},
      {"swage(c,a,b)", "Swage(c,a,b)"},
      {"point(a)", "point(a)"},
      {"point(a,b,c)", "point(a,b,c)"},
      {"vector(a,b)", "vector(a,b)"},
      {"complex(a,b)", "Complex(a,b)"},
      {"dot(a,b)", "(a)<.>(b)"},
      {"dx(u)", "DX(u)"},
      {"grad(u)", "GRAD(u)"},
      {"integral(u)", "<V>(u)"},
      {"sqr(X)", "Sqr(X)"},
      {"lt(a,b)", "a<b"},
      {"p+q", "p+q"},
      {"tensor(vector(a,b))", "#Tensor#"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(infix(own(read(c.input))), c.expected);
  }
}

TEST_F(TreePrint, NumbersAndLeaves) {
  struct Case {
    Tree* tree;
    const char* expected;
  } cases[] = {
      {new Tree(3.0), " 3"},
      {new Tree(-12.0), " -12"},
      {new Tree(2.5), " 2.50000"},
      {new Tree(1.0e6), " 1.00e+6"},
      {new Tree(TreeOp::realzero), " 0"},
      {new Tree(TreeOp::undef), " undefined"},
      {new Tree(TreeOp::coordop, 9), "c_9"},
      {new Tree(TreeOp::varble, 4), "var4"},
      {new Tree(TreeOp::tableval, 2), "table#2"},
      {new Tree(TreeOp::xferval, 0), "Xfer"},
      {new Tree(TreeOp::Lambda), "Lambda"},
      {new Tree(TreeOp::cellsize), "Csize"},
      {new Tree(TreeOp::deltat, 2), "Dt#2"},
      {new Tree(TreeOp::utanx), ""},
      {new Tree(TreeOp::complex0), "C(0,0)"},
      {new Tree(TreeOp::nullvector), "vector(0,0,0)"},
  };
  for (const Case& c : cases) {
    // The nodes are all allocated when the array is initialised, and each is handed to own only
    // here. EXPECT does not leave the loop on a mismatch, so the later ones are still reached.
    own(c.tree);
    EXPECT_EQ(infix(c.tree), c.expected) << c.tree->op_name();
  }
  Tree* x = own(new Tree(TreeOp::xferval, 3));
  x->idat = 2;
  EXPECT_EQ(infix(x), "Xfer#3,2");
  // A variable's instance and time-derivative suffixes.
  Tree* v = own(read("u"));
  // One node is changed step by step: idat adds the instance as #2, the vardot operator puts .T
  // before it, and dc1 puts .X after it.
  v->idat = 2;
  EXPECT_EQ(infix(v), "u#2");
  v->op = TreeOp::vardot;
  v->dc1 = 1;
  EXPECT_EQ(infix(v), "u.T#2.X");
  EXPECT_EQ(infix(nullptr), "Null");
}

TEST_F(TreePrint, CommonSubexpressionsPrintOnce) {
  Tree* def = new_unop(read("x+y"), TreeOp::subdef);
  def->index = 1;
  Tree* ref = new Tree(TreeOp::subref, 1);
  // def is now reached twice, as the product's left operand and through ref. Only the root goes to
  // own, and the printer writes out the body at the definition and just the number at the
  // reference.
  ref->left = def;
  Tree* t = own(new Tree(TreeOp::mulop));
  t->left = def;
  t->right = ref;
  EXPECT_EQ(infix(t), "(def#1(x+y))*(ref#1)");
}

TEST_F(TreePrint, DerivativeLabels) {
  // Codes are written in the order given, without sorting: 1, 2 gives XY and 2, 2, 1 gives YYX.
  EXPECT_EQ(label(1, 2, 0, 0), "DXY");
  EXPECT_EQ(label(2, 2, 1, 0), "DYYX");
  EXPECT_EQ(label(6, 0, 0, 0, "."), ".T");
  problem_->variable_names.resize(2, 2);
  problem_->variable_names[1].assign_cstr("U");
  EXPECT_EQ(label(1, 0, 0, 1), "DXU");
  // The switch stays on until it is reset, so it is turned off again before the labels that expect
  // plain names.
  TreePrintSwitches::set_coord_suffix(true);
  EXPECT_EQ(label(1, 2, 0, 0), "DX_1Y_2");
  TreePrintSwitches::set_coord_suffix(false);
  // An empty name carries its number.
  problem_->coordinate_names[2].assign_cstr("");
  EXPECT_EQ(label(1, 2, 0, 0), "DX_2");
  problem_->coordinate_names[2].assign_cstr("Y");
  // Without a bound problem: the built-in names and "Var%d".
  context_->eval_workspace = saved_;
  // Codes 4, 5 and 6 give R, PHI and T, and variable 3, with no name table to look in, becomes
  // Var3.
  EXPECT_EQ(label(4, 5, 6, 3), "DRPHITVar3");
  // The workspace is bound again because printing looks names up through it.
  context_->eval_workspace = &workspace_;
  // The buffer bounds the label.
  char small[4];
  // Four characters hold three letters and the terminator, so DXYZ is cut to DXY instead of
  // running past the array.
  Tree::dlabel(small, sizeof small, "D", 1, 2, 3, 0);
  EXPECT_STREQ(small, "DXY");
}

TEST_F(TreePrint, LeafLabelsAndDump) {
  Tree* u = own(read("u"));
  u->op = TreeOp::vardot;
  u->dc1 = 1;
  // The two label functions differ in their words for the same node: this one writes .DOT, the
  // next one .T.
  EXPECT_EQ(printed([&](FILE* f) { u->print_varlabel(10, 3, "u", f, "#"); }), " u.DOT#3.X");
  EXPECT_EQ(printed([&](FILE* f) { u->print_with_name(12, "u", f); }), "u.T#12.X");

  Tree* t = own(read("a+b*c"));
  std::string dump = printed([&](FILE* f) { print_tree(t, f, "TITLE"); });
  EXPECT_EQ(dump.rfind("TITLE\n", 0), 0u);
  EXPECT_NE(dump.find("+ "), std::string::npos);
  EXPECT_NE(dump.find("* "), std::string::npos);
  // The last leaf on the node's line, earlier leaves below.
  size_t plus = dump.find("+ ");
  size_t star = dump.find("* ");
  // For a+b*c the right operand continues on the line of the plus, which puts both operators on
  // one line, while the left operand a follows on a later line.
  size_t a = dump.find("|         a");
  EXPECT_LT(plus, star);
  EXPECT_LT(star, a);
  EXPECT_EQ(dump.find('\n', plus), dump.find('\n', star));
  EXPECT_NE(dump.find(std::string(40, '-') + "\n"), std::string::npos);

  EXPECT_NE(printed([&](FILE* f) { Tree::dump(nullptr, 0, 10, f); }).find("(null)"),
            std::string::npos);
  // The operator lies outside the printable ones, so the dump shows its number and does not fail.
  Tree bad(TreeOp::lastop);
  EXPECT_EQ(printed([&](FILE* f) { Tree::dump(&bad, 0, 10, f); }), "|ILLEGAL OP 211");
  TreePrintSwitches::set_tree_addresses(true);
  std::string with_address = printed([&](FILE* f) { Tree::dump(&bad, 0, 10, f); });
  TreePrintSwitches::set_tree_addresses(false);
  EXPECT_EQ(with_address.rfind("0x", 0), 0u);
}

TEST_F(TreePrint, TreeLists) {
  TreeVector v;
  v.create(2, 2);
  v.replace(1, read("a"));
  v.replace(2, read("b"));
  std::string one = printed([&](FILE* f) { v.print(f, "eq"); });
  EXPECT_NE(one.find("eq[1]\n"), std::string::npos);
  EXPECT_NE(one.find("eq[2]\n"), std::string::npos);

  TreeVector2 rows;
  rows.create(1, 1);
  // Each take moves the lists up one level, from v to rows and then to cube, which is why the only
  // release is the cube's at the end.
  rows[1].take(v);
  std::string two = printed([&](FILE* f) { rows.print(f, "bc"); });
  // The heading at each level gives the count in parentheses: one row, then two trees in that row.
  EXPECT_EQ(two.rfind("bc(1)\nbc[1](2)\nbc[1][1]\n", 0), 0u);

  TreeVector3 cube;
  cube.create(1, 1);
  cube[1].take(rows);
  std::string three = printed([&](FILE* f) { cube.print(f, "m"); });
  EXPECT_EQ(three.rfind("m[1] : 1\nm[1](1)\nm[1][1](2)\n", 0), 0u);
  cube.release(true);
}

TEST_F(TreePrint, CallsArgumentsAndSums) {
  // Function 1 is SQ with its argument A; SUM variable 1 is I.
  problem_->function_names.resize(1, 1);
  problem_->function_names[1].assign_cstr("SQ");
  problem_->function_arguments.resize(1, 1);
  problem_->function_arguments[1].resize(1, 1);
  problem_->function_arguments[1][1].assign_cstr("A");
  problem_->sum_names.resize(1, 1);
  problem_->sum_names[1].assign_cstr("I");

  Tree* call = own(new Tree(TreeOp::function, 1));
  // Arguments form a chain in which left holds the value and right the next link. The closing
  // realzero marks the end and is not printed, so the call shows two arguments.
  Tree* first = new Tree(TreeOp::argchain);
  Tree* second = new Tree(TreeOp::argchain);
  call->left = first;
  first->left = read("u");
  first->right = second;
  second->left = new Tree(2.0);
  second->right = new Tree(TreeOp::realzero);
  EXPECT_EQ(infix(call), "SQ(u, 2)");
  // The index packs function times 16 plus argument. 17 is function 1, argument 1, and prints by
  // name; 50 is function 3, argument 2, which has no names and prints by number.
  EXPECT_EQ(infix(own(new Tree(TreeOp::fargop, 1 * 16 + 1))), "SQ:A");
  EXPECT_EQ(infix(own(new Tree(TreeOp::fargop, 3 * 16 + 2))), "fun3zrg2");

  Tree* sum = own(new Tree(TreeOp::sumop, 1));
  sum->left = new Tree(1.0);
  sum->right = new Tree(5.0);
  sum->extra = new Tree(TreeOp::sumvar, 1);
  EXPECT_EQ(infix(sum), "sum(I, 1, 5,I)");

  Tree* weighted = own(read("integral(u)"));
  weighted->index = 3;
  EXPECT_EQ(infix(weighted), "<Vbu>(u)");
  weighted->dc1 = 1;
  EXPECT_EQ(infix(weighted), "<Vbu.X>(u)");
  Tree* boundary = own(new Tree(TreeOp::bintegral));
  boundary->left = read("u");
  EXPECT_EQ(infix(boundary), "<S0>(u)");
  // Without a derivative the surface integral prints S0; once dc1 is set, the suffix .Y takes the
  // place of the 0.
  boundary->dc1 = 2;
  EXPECT_EQ(infix(boundary), "<S.Y>(u)");
}
