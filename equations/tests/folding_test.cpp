// Constant folding of the script builder through the problem's evaluator:
// folded values, region-dependent and staged parameters, the refusal of
// non-constant trees, and the integral chains CONSTRAINTS accepts.
#include <gtest/gtest.h>

#include "equations/tests/evaluator_fixture.h"
#include "equations/fit_list.h"
#include "expr/parameter.h"
#include "script/pde_parser_data.h"

namespace {

// The builder is made from the problem's handle, so it is created after the base fixture has set
// the problem up and destroyed before the base tears it down.
class Folding : public EvaluatorFixture {
 public:
  void SetUp() override {
    EvaluatorFixture::SetUp();
    builder_ = std::make_unique<PDEParserData>(problem_->handle);
  }
  void TearDown() override {
    builder_.reset();
    EvaluatorFixture::TearDown();
  }
  PDEParserData& builder() { return *builder_; }
  std::unique_ptr<PDEParserData> builder_;
};

}  // namespace

// PDEParserData::constize (tree, location, keep) and (value, keep)
TEST_F(Folding, ConstantValues) {
  define("p", "3");
  // q is defined through p, so folding has to follow one parameter into another: q is 3 + 1 = 4
  // and q^2 gives 16.
  define("q", "p + 1");
  struct Case {
    const char* text;
    double expected;
  } cases[] = {
      {"2*3 + 1", 7},  {"p*2", 6}, {"q^2", 16}, {"sqrt(16) + ln(1)", 4}, {"if(gt(p, 2), 1, 2)", 1},
      {"min(p, q)", 3}};
  for (const Case& c : cases) {
    Tree* t = read(c.text);
    EXPECT_DOUBLE_EQ(builder().constize(t, t->where, false), c.expected) << c.text;
  }
  // The parameters used count as used, with their own dependencies.
  EXPECT_NE(params().used.find(1), 0);
  EXPECT_NE(params().used.find(2), 0);

  PDEParserValue v;
  v.tree = read("p + 1");
  v.where = v.tree->where;
  // With keep true the value still holds its tree afterwards, and the test passes it to own();
  // with keep false the call leaves the pointer null, so there is nothing left to hand over.
  EXPECT_EQ(builder().constize(v, true), 4);
  ASSERT_NE(v.tree, nullptr);
  own(v.tree);
  v.tree = read("p + 2");
  EXPECT_EQ(builder().constize(v, false), 5);
  EXPECT_EQ(v.tree, nullptr);
}

TEST_F(Folding, NonConstantTreesAreRefused) {
  // One tree for each kind of refusal: a variable, a coordinate, and a derivative that sits below
  // an otherwise constant sum.
  for (const char* text : {"u + 1", "X*2", "1 + dx(u)"}) {
    Tree* t = read(text);
    // The location is a changed copy, so finding column 7 in the error shows that the refusal is
    // reported at the location passed in and not at the tree's own node.
    TextLoc where = t->where;
    where.start_column = 7;
    Raised r = capture([&] { builder().constize(t, where, false); });
    EXPECT_EQ(r.category, 100) << text;
    EXPECT_EQ(r.message, "A Constant value is required") << text;
    EXPECT_EQ(r.column, 7) << text;
  }
  // An evaluation error of a constant tree is the script error at its node.
  Tree* t = read("1 + abs(-1)");
  // The tree is parsed as a valid abs(-1) and only then turned into gamma of -1, which cannot be
  // evaluated. The node keeps the position it was parsed at, so the error names column 5, where
  // "abs" starts in the text, and not the location passed to constize.
  t->right->op = TreeOp::gamma;
  Raised r = capture([&] { builder().constize(t, t->where, false); });
  EXPECT_EQ(r.message, "Illegal Function Argument");
  EXPECT_EQ(r.column, 5);
}

// A region-dependent parameter folds to its value in the region being
// defined, and to its default outside regions.
TEST_F(Folding, RegionalParameters) {
  int k = define("p", "2");
  // The definition belongs to region 3 alone. With no current region p*10 uses the default 2 and
  // gives 20; with cur_region at 3 it uses 5 and gives 50, and p + 1 gives 6.
  params().set_definition(k, 3, 0, read("5"));
  Tree* t = read("p*10");
  EXPECT_EQ(builder().constize(t, t->where, false), 20);
  builder().cur_region = 3;
  t = read("p*10");
  EXPECT_EQ(builder().constize(t, t->where, false), 50);
  double out = 0;
  EXPECT_TRUE(builder().if_constant(own(read("p + 1")), out));
  EXPECT_EQ(out, 6);
  builder().cur_region = 0;
}

// PDEParserData::if_constant folds a copy; a missing tree answers true.
TEST_F(Folding, IfConstant) {
  // The -1 shows whether out was written. A missing tree answers true yet leaves out alone, so a
  // caller must give it a default first; a refused tree leaves it alone too.
  double out = -1;
  EXPECT_TRUE(builder().if_constant(nullptr, out));
  EXPECT_EQ(out, -1);
  EXPECT_FALSE(builder().if_constant(own(read("u*2")), out));
  EXPECT_EQ(out, -1);
  Tree* t = own(read("1 + 2"));
  EXPECT_TRUE(builder().if_constant(t, out));
  EXPECT_EQ(out, 3);
  EXPECT_EQ(t->op, TreeOp::addop) << "the tree given is left as it was";
}

// PDEParserData::stageize: a staged value marks the geometry as staged and
// folds to the current stage's value.
TEST_F(Folding, StagedGeometry) {
  int s = define("S", "10", SymKind::StagedParameter);
  define("S2", "20", SymKind::StagedParameter);
  // S and S2 are defined one after the other. At stage 2 the stageparam node that names S
  // therefore reads the second of them and folds to 20, while the plain 2 + 3 leaves the staged
  // flag at 0.
  problem_->stage = 2;
  EXPECT_EQ(builder().stageize(read("2 + 3")), 5);
  EXPECT_EQ(problem_->staged_geometry, 0);
  Tree* t = at(new Tree(TreeOp::stageparam, s), 1);
  EXPECT_EQ(builder().stageize(t), 20);
  EXPECT_EQ(problem_->staged_geometry, 1);

  // Through a parameter definition, and through an optimised parameter.
  problem_->staged_geometry = 0;
  int d = define("D", nullptr);
  // D gets its definition by hand as a stageval node, which folds to the stage number itself, 2.
  // The flag must be raised even though the tree passed in is only a reference to D.
  params().set_definition(d, 0, 0, at(new Tree(TreeOp::stageval), 1));
  EXPECT_EQ(builder().stageize(at(new Tree(TreeOp::param, d), 1)), 2);
  EXPECT_EQ(problem_->staged_geometry, 1);
  problem_->staged_geometry = 0;
  int o = define("O", "4");
  // An optimised parameter marks the geometry as staged as well, although its own definition is
  // the plain number 4.
  params().record(o)->optimized = 1;
  EXPECT_EQ(builder().stageize(at(new Tree(TreeOp::param, o), 1)), 4);
  EXPECT_EQ(problem_->staged_geometry, 1);
}

// PDEParserData::regional_select folds and answers false.
TEST_F(Folding, RegionalSelect) {
  PDEParserValue v;
  Tree* t = read("1 + 1");
  v.where = t->where;
  // The false answer does not mean failure: a tree that cannot be folded raises the same error as
  // constize, as the second call shows.
  EXPECT_FALSE(builder().regional_select(v, nullptr, t));
  t = read("u");
  Raised r = capture([&] { builder().regional_select(v, nullptr, t); });
  EXPECT_EQ(r.message, "A Constant value is required");
}

// PDEParserData::integrals_only
TEST_F(Folding, IntegralChains) {
  auto leaf = [&](int op) { return new Tree(op, 1); };
  auto chain = [&](int op, Tree* a, Tree* b) {
    Tree* t = new Tree(op);
    t->left = a;
    t->right = b;
    return t;
  };
  EXPECT_TRUE(PDEParserData::integrals_only(own(leaf(TreeOp::volint))));
  // Sums and differences may nest and mix kinds of integral; this one is (areaint + surfint) -
  // bdryint.
  EXPECT_TRUE(PDEParserData::integrals_only(
      own(chain(TreeOp::subop, chain(TreeOp::addop, leaf(TreeOp::areaint), leaf(TreeOp::surfint)),
                leaf(TreeOp::bdryint)))));
  EXPECT_FALSE(PDEParserData::integrals_only(nullptr));
  EXPECT_FALSE(PDEParserData::integrals_only(own(leaf(TreeOp::globalmax))));
  EXPECT_FALSE(PDEParserData::integrals_only(
      own(chain(TreeOp::mulop, leaf(TreeOp::volint), leaf(TreeOp::volint)))));
  // One operand that is not an integral is enough to refuse the whole chain, even a plain number
  // added to an integral.
  EXPECT_FALSE(PDEParserData::integrals_only(
      own(chain(TreeOp::addop, leaf(TreeOp::volint), new Tree(1.0)))));
}

// PDEParserData::make_integral_is / _ss, make_posop: one record per distinct
// integral, a leaf per use.
TEST_F(Folding, IntegralRecords) {
  FitList& list = *problem_->formulas->fits;
  // Makes one integral and checks that the leaf in result carries the same record number that the
  // call returns. The integrand's tree is still in its value after the call, so both trees are
  // passed to own().
  auto integral = [&](const char* text, const char* name, int qualifier = 0) {
    PDEParserValue result, integrand;
    integrand.tree = read(text);
    integrand.where = integrand.tree->where;
    int n = builder().make_integral_is(result, integrand, qualifier, BString(name), TreeOp::volint);
    own(integrand.tree);
    own(result.tree);
    EXPECT_EQ(result.tree->op, TreeOp::volint);
    EXPECT_EQ(result.tree->index, n);
    return n;
  };
  // The integrand, the name and the qualifier are all part of what makes an integral distinct. The
  // calls for b, c and d each change one of them, and the repeated "u*2" adds nothing, so five
  // calls leave four records.
  int a = integral("u*2", "");
  EXPECT_EQ(integral("u*2", ""), a) << "an equal integral shares its record";
  int b = integral("u*2", "LEFT");
  int c = integral("u*2", "LEFT", 1);
  int d = integral("u*3", "");
  EXPECT_EQ(list.count, 4);
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  EXPECT_NE(a, d);
  EXPECT_EQ(list.record(b)->names.length(), 1);
  EXPECT_STREQ(list.record(b)->names[1].c_str(), "LEFT");
  EXPECT_EQ(list.record(a)->argument_flag, 0);

  // An integrand with a user-function argument is evaluated on demand.
  PDEParserValue result, integrand;
  // The fargop node is what sets argument_flag to 1 on the new record; the record for "u*2" above
  // has it at 0.
  integrand.tree = at(new Tree(TreeOp::fargop, 3 * 16 + 1), 1);
  int e = builder().make_integral_is(result, integrand, 0, BString(""), TreeOp::volint);
  own(integrand.tree);
  own(result.tree);
  EXPECT_EQ(list.record(e)->argument_flag, 1);

  PDEParserValue r2, i2;
  i2.tree = read("u");
  int f = builder().make_integral_ss(r2, i2, BString("A"), BString("B"), TreeOp::surfint);
  own(i2.tree);
  own(r2.tree);
  ASSERT_EQ(list.record(f)->names.length(), 2);
  EXPECT_STREQ(list.record(f)->names[2].c_str(), "B");

  PDEParserValue r3, name;
  name.text.assign_cstr("OUTER");
  Tree* arg = new Tree(TreeOp::realzero);
  // The name moves out of the value: it ends up as the record's first name and the value's text is
  // left empty. The argument tree becomes the left child of the new leaf, so it is reached through
  // r3.tree and is not passed to own() separately.
  builder().make_posop(r3, name, problem_->formulas, arg, TreeOp::bxposop);
  own(r3.tree);
  EXPECT_EQ(r3.tree->left, arg);
  EXPECT_STREQ(list.record(r3.tree->index)->names[1].c_str(), "OUTER");
  EXPECT_TRUE(name.text.empty());
}

// FitList lookups by value and by pair, and the regional definitions the
// analyser reads.
TEST_F(Folding, FitListKeysAndRegionalTrees) {
  FitList& list = *problem_->formulas->fits;
  Tree* t = own(read("u + 1"));
  Tree* p = own(read("point(1, 2)"));
  // The tree, the number and the operator all count in the lookup: changing 2 to 3, or SAVE to
  // LUMP, gives another record.
  int v = list.find_or_add_valued(t, 2, TreeOp::SAVE, 0);
  EXPECT_EQ(list.find_or_add_valued(t, 2, TreeOp::SAVE, 0), v);
  EXPECT_NE(list.find_or_add_valued(t, 3, TreeOp::SAVE, 0), v);
  EXPECT_NE(list.find_or_add_valued(t, 2, TreeOp::LUMP, 0), v);
  int w = list.find_or_add_pair(t, p, TreeOp::valop);
  EXPECT_EQ(list.find_or_add_pair(t, p, TreeOp::valop), w);
  // A missing second tree is a key of its own and does not match a record that has one.
  EXPECT_NE(list.find_or_add_pair(t, nullptr, TreeOp::valop), w);
  for (int i = 0; i < 20; ++i) list.new_record();
  EXPECT_EQ(list.record(w)->index, w) << "records survive the growth of the list";

  FitRecord& r = *list.record(v);
  r.regional.resize(2, 2);
  r.regional[2] = read("u + 2");
  r.regional_derivatives.resize(2, 2);
  r.regional_derivatives[2].push(read("7"));
  // The read falls back step by step. Region 0 and region 1, which has no tree of its own, give
  // the main tree; region 2 with column 1 gives the pushed "7"; column 2 lies past the end of that
  // list and gives the region's own tree.
  EXPECT_EQ(Parameter::regional_tree(problem_.get(), v, 0, 0), r.main);
  EXPECT_EQ(Parameter::regional_tree(problem_.get(), v, 1, 0), r.main);
  EXPECT_EQ(Parameter::regional_tree(problem_.get(), v, 2, 0), r.regional[2]);
  EXPECT_EQ(Parameter::regional_tree(problem_.get(), v, 2, 1), r.regional_derivatives[2][1]);
  EXPECT_EQ(Parameter::regional_tree(problem_.get(), v, 2, 2), r.regional[2]);
}
