// Classifier: the value tables exactly as given (asymmetric on purpose), RHS
// merges, derivative orders, user-function calls with their argument
// stacks, the guard against recursive definitions, and the errors.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "expr/analysis_hooks.h"
#include "expr/tests/expr_fixture.h"

namespace {

// Shared helpers for the tests below: they build expression trees by hand or with read, classify
// them with modifier_, and turn a raised error into a Raised value through capture. The root of a
// tree goes through own, while trees hung under a node or handed to set_definition do not.
class Classifier : public ExprFixture {
 public:
  // A leaf or small tree of each value class 0-8 (9: a parameter whose
  // tree was never classified).
  Tree* of_class(int c) {
    switch (c) {
      case ValClass::Scalar:
        return new Tree(1.0);
      case ValClass::Vector:
        return new Tree(TreeOp::nullvector);
      case ValClass::Complex:
        return new Tree(TreeOp::complex0);
      case ValClass::CxVector:
        return new_unop(new Tree(TreeOp::complex0), TreeOp::vcurl);
      case ValClass::Array:
        return new Tree(TreeOp::arrayref);
      case ValClass::Matrix:
        return new Tree(TreeOp::matrixref);
      case ValClass::Tensor:
        return new_unop(new Tree(TreeOp::nullvector), TreeOp::grad);
      case ValClass::String:
        return new Tree(TreeOp::treestring);
      case ValClass::Point:
        return read("point(1,2,3)");
      default: {
        // Zero means the parameter is not defined yet, so UNSET is defined once and later calls
        // only build new references to it.
        if (unknown_ == 0) {
          unknown_ = define("UNSET", "1");
          params().get_param(unknown_, 0)->valclass = ValClass::Unknown;
        }
        return new Tree(TreeOp::param, unknown_);
      }
    }
  }

  // The value-class grid of op, one row per left class, as the letters
  // S V C X A M T G P U for the ten classes and '-' for a rejected pair.
  std::string grid(int op) {
    // Indexed by the class number itself, so the letters must stay in ValClass order: a result of
    // 1 prints V.
    const char* letters = "SVCXAMTGPU";
    std::string out;
    for (int a = 0; a <= 9; ++a) {
      for (int b = 0; b <= 9; ++b) {
        Tree* t = own(new Tree(op));
        t->left = of_class(a);
        t->right = of_class(b);
        // Stays -1 when classify_value raises; the test of r.raised below keeps that value from
        // being used as an index.
        int v = -1;
        Raised r = capture([&] { v = modifier_->classify_value(t, 0); });
        out += r.raised ? '-' : letters[v];
      }
      out += '\n';
    }
    return out;
  }

  // A user function numbered by its parameter index whose body is text,
  // with its arguments written as fargop leaves "a1", "a2".
  int function(const char* name, Tree* body) {
    // Defined without a body first, because the body's argument nodes need the index that define
    // returns. A caller may pass nullptr and set the real body afterwards.
    int index = define(name, nullptr, SymKind::FunctionParameter);
    params().set_definition(index, 0, 0, body);
    return index;
  }
  // Packs function and argument position into one number: function 3, argument 1 gives 3 * 16 + 1
  // = 49. A position of 16 or more would read as an argument of the next function.
  Tree* arg(int fn, int pos) { return new Tree(TreeOp::fargop, fn * 16 + pos); }
  Tree* call(int fn, std::vector<Tree*> args) {
    Tree* c = new Tree(TreeOp::function, fn, static_cast<const void*>(params().record(fn)->symbol));
    // The start column 5 is what the recursion test later expects in the raised error.
    c->where.set(&file_, 2, 5, 2, 9);
    // Points at the slot the next chain node goes into: first the call's left, then the right of
    // the last chain node. Arguments a, b thus become left = (a, right = (b)), in calling order.
    Tree** link = &c->left;
    for (Tree* a : args) {
      Tree* chain = new Tree(TreeOp::argchain);
      chain->left = a;
      *link = chain;
      link = &chain->right;
    }
    return c;
  }

  int unknown_ = 0;
};

}  // namespace

// Read a grid by row for the left operand and column for the right. In the addop table row X,
// column C holds X, but row C, column X holds '-', so swapping operands can turn a legal sum into
// an error.
TEST_F(Classifier, ValueTablesAreUsedAsGiven) {
  EXPECT_EQ(grid(TreeOp::addop),
            "SVCXAM----\n"
            "VV-X------\n"
            "C-C-------\n"
            "XXXX------\n"
            "A---A-----\n"
            "M----M----\n"
            "-----TT---\n"
            "-------G--\n"
            "--------P-\n"
            "----------\n");
  EXPECT_EQ(grid(TreeOp::subop), grid(TreeOp::addop));
  // Two vectors multiply to a tensor (row V, column V). Matrix times array is an array, while
  // array times matrix is rejected.
  EXPECT_EQ(grid(TreeOp::mulop),
            "SVCXAMT---\n"
            "VT-X------\n"
            "C-CX-MT---\n"
            "XXX-------\n"
            "A---A-----\n"
            "M---AM----\n"
            "T-T-------\n"
            "----------\n"
            "----------\n"
            "----------\n");
  // Here array over matrix is allowed and matrix over array is not, the reverse of the product
  // table.
  EXPECT_EQ(grid(TreeOp::divop),
            "S-C-AM----\n"
            "V-V--V----\n"
            "C-C-------\n"
            "----------\n"
            "A---AA----\n"
            "M----M----\n"
            "T---------\n"
            "----------\n"
            "----------\n"
            "----------\n");
}

// Each input parses, and the error comes from classify_value. Messages are compared whole, so the
// newline that ends the pair messages counts too. The pair is named in argument order: for if, the
// two branches without the condition.
TEST_F(Classifier, RejectedPairsAndOtherValueErrors) {
  struct Case {
    const char* input;
    const char* message;
  } cases[] = {
      {"if(c,vector(a,b),a)", "The If Operation is undefined for the pair (Vector,Scalar)\n"},
      {"if(vector(a,b),a,b)", "RESULT IS NOT SCALAR"},
      {"min(vector(a,b),a)", "RESULT IS NOT SCALAR"},
      {"sum(1,2,vector(a,b))", "RESULT IS NOT SCALAR"},
      {"mm(a,b)", "Version 6 and later allow only ^ as the exponentiation operator."},
      {"vmul(vector(a,b),a)", "The Vmul Operation is undefined for the pair (Vector,Scalar)\n"},
      {"point(a,vector(b,c))", "Scalar Argument Required"},
      {"dot(a,b)", "Expression Classifier has encountered\nan ILLEGAL OPERATOR (Dot)"},
      {"real(a)", "Expression Classifier has encountered\nan ILLEGAL OPERATOR (Real())"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Tree* t = own(read(c.input));
    Raised r = capture([&] { modifier_->classify_value(t, 0); });
    EXPECT_EQ(r.category, RTException::stop_parse);
    EXPECT_EQ(r.message, c.message);
  }
}

TEST_F(Classifier, DerivativeAndVectorValueClasses) {
  struct Case {
    const char* input;
    int dimension;
    int expected;
  } cases[] = {
      {"curl(vector(complex(a,b),c))", 3, ValClass::Vector},
      {"curl(curl(complex(a,b)))", 3, ValClass::CxVector},
      {"div(a)", 1, ValClass::Scalar},
      {"div(vector(a,b))", 2, ValClass::Scalar},
      {"div(grad(vector(a,b)))", 2, ValClass::Vector},
      {"grad(a)", 2, ValClass::Vector},
      {"cross(vector(a,b),vector(c,d))", 2, ValClass::Scalar},
      {"cross(vector(a,b,c),vector(c,d,e))", 3, ValClass::Vector},
      {"dot(vector(a,b),vector(c,d))", 2, ValClass::Scalar},
      {"dot(grad(vector(a,b)),vector(c,d))", 2, ValClass::Vector},
      {"sqr(vector(a,b))", 2, ValClass::Scalar},
      {"lambda", 2, ValClass::Scalar},
      {"x^y", 2, ValClass::Scalar},
      {"complex(a,b)^y", 2, ValClass::Complex},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // Must be set before classifying, since the result can depend on it: cross is a scalar in two
    // dimensions and a vector in three.
    problem_->dimensions = c.dimension;
    EXPECT_EQ(modifier_->classify_value(own(read(c.input)), 0), c.expected);
  }
  // The same input was Scalar in the table above; with this flag on, the eigenvalue becomes
  // Complex.
  problem_->complex_eigenvalues = 1;
  EXPECT_EQ(modifier_->classify_value(own(read("lambda")), 0), ValClass::Complex);
  EXPECT_EQ(modifier_->classify_value(nullptr, 0), ValClass::Unknown);
}

// The merge depends on the operator as well as the classes: u*lambda is Lamdex but u+lambda is
// Varex. An integral of a constant rises to Coordex.
TEST_F(Classifier, RhsClassesMerge) {
  struct Case {
    const char* input;
    int expected;
  } cases[] = {
      {"2*3", RHSClass::Constex},
      {"2*X", RHSClass::Coordex},
      {"2*u", RHSClass::Varex},
      {"u*lambda", RHSClass::Lamdex},
      {"u+lambda", RHSClass::Varex},
      {"X+lambda", RHSClass::Lamdex},
      {"integral(2)", RHSClass::Coordex},
      {"dx(u)", RHSClass::Varex},
      {"point(1,2,3)", RHSClass::Constex},
      {"point(1,X,3)", RHSClass::Coordex},
      {"if(X,1,2)", RHSClass::Coordex},
      {"vector(1,u)", RHSClass::Varex},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(modifier_->classify_rhs(own(read(c.input))), c.expected);
  }
  // Anything merged with an unclassified part is unclassified.
  Tree* t = own(read("u*(2+X)"));
  // Spoils only the leaf X. The sum above it and then the product both become NoRHSclass, although
  // u and 2 can be classified.
  t->right->right->op = TreeOp::undef;
  EXPECT_EQ(modifier_->classify_rhs(t), RHSClass::NoRHSclass);
  EXPECT_EQ(t->right->rhsclass, RHSClass::NoRHSclass);
  EXPECT_EQ(modifier_->classify_rhs(nullptr), RHSClass::NoRHSclass);
}

// The codes pile up on one tree between calls, so each expected order also shows that the count is
// taken afresh and not kept from the call before.
TEST_F(Classifier, DerivativeOrders) {
  Tree* u1 = own(read("u"));
  u1->dc1 = 1;
  EXPECT_EQ(modifier_->classify_xorder(u1), 1);
  u1->dc2 = 2;
  EXPECT_EQ(modifier_->classify_xorder(u1), 2);
  u1->dc3 = 6;  // the time code is no space derivative
  EXPECT_EQ(modifier_->classify_xorder(u1), 2);
  EXPECT_EQ(modifier_->classify_torder(u1), 1);

  // X*Y holds no variable, so differentiating it adds no order.
  EXPECT_EQ(modifier_->classify_xorder(own(read("dx(X*Y)"))), 0);
  Tree* d = own(read("dx(u)"));
  // The code stored on u and the dx around it add up: 1 + 1 = 2.
  d->left->dc1 = 2;
  EXPECT_EQ(modifier_->classify_xorder(d), 2);
  Tree* dt = own(read("dt(u)"));
  EXPECT_EQ(modifier_->classify_torder(dt), 1);
  EXPECT_EQ(modifier_->classify_xorder(dt), 0);

  Tree* rate = own(read("u"));
  // Only the operator changes; the node has no derivative codes, so the time order of 1 comes from
  // vardot itself.
  rate->op = TreeOp::vardot;
  EXPECT_EQ(modifier_->classify_torder(rate), 1);
  EXPECT_EQ(modifier_->classify_xorder(rate), 0);

  // A derivative of something that cannot be classified.
  Tree* odd = own(read("dx(u)"));
  odd->left->op = TreeOp::undef;
  EXPECT_EQ(capture([&] { modifier_->classify_xorder(odd); }).message, "UNCLASSIFIABLE EXPRESSION");
  // classify_rhs accepts an integral, but classify_torder has no order for one and raises.
  EXPECT_EQ(capture([&] { modifier_->classify_torder(own(read("integral(u)"))); }).message,
            "Expression Classifier has encountered\nan ILLEGAL OPERATOR (Integral)");
}

TEST_F(Classifier, ComponentSelectors) {
  Tree* y = own(read("ycomp(vector(X,u))"));
  EXPECT_EQ(modifier_->classify_rhs(y), RHSClass::Varex);
  EXPECT_EQ(y->left->rhsclass, RHSClass::Varex);
  // The vector has one component, so there is no second to select; the zcomp case below likewise
  // asks two components for a third.
  Tree* one = own(read("ycomp(vector(u))"));
  EXPECT_EQ(capture([&] { modifier_->classify_rhs(one); }).message, "Illegal Y-Component");
  EXPECT_EQ(capture([&] { modifier_->classify_rhs(own(read("zcomp(vector(u,X))"))); }).message,
            "Illegal Z-Component");
  // The selected component X alone would be Coordex. The result is Varex because the selector
  // takes the class of the whole vector.
  EXPECT_EQ(modifier_->classify_rhs(own(read("xcomp(vector(X,u))"))), RHSClass::Varex);
}

TEST_F(Classifier, TableAxes) {
  int k = define("K", "2");
  // Classified ahead of the loop so that K's tree already carries its class when a table axis
  // refers to it.
  modifier_->classify_rhs(params().get_param(k, 0));
  struct Case {
    int16_t keys[3];
    int expected;
  } cases[] = {
      {{1, 6, 0}, RHSClass::Varex},                                // x and a variable
      {{1, 2, 0}, RHSClass::Coordex},                              // x and y
      {{static_cast<int16_t>(100 + k), 0, 0}, RHSClass::Constex},  // a constant parameter
      {{4, 0, 0}, RHSClass::Coordex},                              // time
  };
  for (const Case& c : cases) {
    Table* table = params().tables.add_table("data");
    // Copies all three keys, zeros included, so unused axes are cleared. The size is that of the
    // whole array, 6 bytes, and table->keys must hold at least that.
    std::memcpy(table->keys, c.keys, sizeof c.keys);
    Tree* t = own(new Tree(TreeOp::tableval, table->number));
    EXPECT_EQ(modifier_->classify_rhs(t), c.expected) << c.keys[0] << " " << c.keys[1];
  }
}

TEST_F(Classifier, UserFunctionCalls) {
  // SQ(a1) = a1 * a1, called with a variable.
  int sq = function("SQ", nullptr);
  // Built after SQ exists, because both argument nodes carry its index.
  Tree* body = new Tree(TreeOp::mulop);
  body->left = arg(sq, 1);
  body->right = arg(sq, 1);
  params().set_definition(sq, 0, 0, body);
  Tree* u = read("u");
  // Puts a first-order derivative on the argument, so an order of 1 for the call shows that it is
  // carried through a1 in the body.
  u->dc1 = 1;
  Tree* c = own(call(sq, {u}));
  EXPECT_EQ(modifier_->classify_value(c, 0), ValClass::Scalar);
  EXPECT_EQ(modifier_->classify_rhs(c), RHSClass::Varex);
  EXPECT_EQ(modifier_->classify_xorder(c), 1);
  EXPECT_EQ(modifier_->classify_torder(c), 0);
  // Four classifications have run by now; each must take off the stacks what it put on, or a later
  // call would resolve a1 to the wrong argument.
  EXPECT_EQ(modifier_->argfuncs.size(), 0);
  EXPECT_EQ(modifier_->argclasses.size(), 0);

  // Nested calls: SQ(SQ(X)) finds the innermost active call first.
  Tree* nested = own(call(sq, {call(sq, {read("X")})}));
  EXPECT_EQ(modifier_->classify_rhs(nested), RHSClass::Coordex);
  // The body that gave Scalar for u is used again here, so the value class must be worked out from
  // this call's argument, not remembered from the earlier one.
  Tree* vec = own(call(sq, {read("vector(a,b)")}));
  // The body's product of two vector arguments is a tensor.
  EXPECT_EQ(modifier_->classify_value(vec, 0), ValClass::Tensor);
}

TEST_F(Classifier, RecursiveDefinitionsStopAtTheNode) {
  // F(a1) = F(a1) + 1: a call of itself in its own body.
  int f = function("F", nullptr);
  Tree* body = new Tree(TreeOp::addop);
  // The inner call passes on its own a1, so following the body would open one more call of F each
  // time and never reach a leaf.
  body->left = call(f, {arg(f, 1)});
  body->right = new Tree(1.0);
  params().set_definition(f, 0, 0, body);
  Tree* c = own(call(f, {read("u")}));
  Raised r = capture([&] { modifier_->classify_rhs(c); });
  EXPECT_EQ(r.category, RTException::stop_parse);
  EXPECT_EQ(r.message, "Recursive Definition of F");
  EXPECT_EQ(r.column, 5);
  // bind empties the stacks the error left raised.
  EXPECT_GT(modifier_->argfuncs.size(), 0);
  // The second half of the test uses the same modifier_, and F's leftover entries must not be
  // there when it starts.
  modifier_->bind(problem_.get(), 0, 0);
  EXPECT_EQ(modifier_->argfuncs.size(), 0);
  EXPECT_EQ(modifier_->argclasses.size(), 0);

  // A = B, B = A, neither classified yet.
  int a = define("A", nullptr);
  int b = define("B", nullptr);
  // Each tree holds the other parameter's index and symbol, so both parameters are defined without
  // a body before either tree is built.
  Tree* ta = new Tree(TreeOp::param, b, static_cast<const void*>(params().record(b)->symbol));
  Tree* tb = new Tree(TreeOp::param, a, static_cast<const void*>(params().record(a)->symbol));
  ta->where.set(&file_, 3, 1, 3, 2);
  tb->where.set(&file_, 4, 1, 4, 2);
  params().set_definition(a, 0, 0, ta);
  params().set_definition(b, 0, 0, tb);
  Tree* use = own(new Tree(TreeOp::param, a, static_cast<const void*>(params().record(a)->symbol)));
  use->where.set(&file_, 5, 1, 5, 2);
  r = capture([&] { modifier_->classify_rhs(use); });
  EXPECT_EQ(r.category, RTException::stop_parse);
  // Searching from position 0 only makes this a prefix test; whether A or B is named is left open.
  EXPECT_EQ(r.message.rfind("Recursive Definition of ", 0), 0u);
}

TEST_F(Classifier, FieldValues) {
  int k = define("K", "2");
  int g = define("G", "3");
  // Gives G a second definition with a different value, which is what sets it apart from K below.
  params().set_definition(g, 2, 0, read("4"));
  struct Case {
    const char* input;
    bool expected;
  } cases[] = {{"u*X", true}, {"lambda", false}, {"2", false}};
  for (const Case& c : cases) {
    Tree* t = own(read(c.input));
    // Comes first because is_field_value relies on the class stored in the tree.
    modifier_->classify_rhs(t);
    EXPECT_EQ(modifier_->is_field_value(t), c.expected) << c.input;
  }
  Tree* uniform = own(new Tree(TreeOp::param, k));
  Tree* regional = own(new Tree(TreeOp::param, g));
  // Gives both references the same class by hand, so the differing answers can come only from the
  // definitions: one for K, two for G.
  for (Tree* t : {uniform, regional}) t->rhsclass = RHSClass::Constex;
  EXPECT_FALSE(modifier_->is_field_value(uniform));
  EXPECT_TRUE(modifier_->is_field_value(regional));
  Tree* global = own(new Tree(TreeOp::globalvar, 1));
  modifier_->classify_rhs(global);
  EXPECT_FALSE(modifier_->is_field_value(global));
}

namespace {

// The tree fake_regional_tree hands out whatever its arguments; set it before classifying an
// integral through that hook.
Tree* g_integrand = nullptr;
Tree* fake_regional_tree(PDEData*, int, int, int) {
  return g_integrand;
}
bool fake_transfer_loads(PDEData*, int transfer, int field) {
  return transfer == 1 && field == 2;
}
// Reports that the index needs a location. The 7 is there to be ignored: used as an index it would
// lie beyond the two elements and give the array's own class.
double fake_eval_index(PDEData*, const Tree*, bool& no_location) {
  no_location = true;
  return 7;
}

}  // namespace

// The first check needs the hooks to be unset, so it runs before they are installed.
TEST_F(Classifier, IntegralsTransfersAndArrayElements) {
  // Without the integral list an integral cannot be classified.
  Tree* integral = own(new Tree(TreeOp::volint, 1));
  EXPECT_EQ(capture([&] { modifier_->classify_rhs(integral); }).category, RTException::stop_exec);

  AnalysisHooks::set_regional_tree(fake_regional_tree);
  AnalysisHooks::set_transfer_loads(fake_transfer_loads);
  AnalysisHooks::set_eval_index(fake_eval_index);
  // An integral of a constant is lifted to a position-dependent value; of
  // a variable it stays one.
  g_integrand = own(read("2"));
  EXPECT_EQ(modifier_->classify_rhs(integral), RHSClass::Coordex);
  // The integral node is the same one as before; only the integrand changes, so the new result
  // shows that the hook is asked again.
  g_integrand = own(read("u"));
  EXPECT_EQ(modifier_->classify_rhs(integral), RHSClass::Varex);
  Tree* val = own(new Tree(TreeOp::valop, 1));
  EXPECT_EQ(modifier_->classify_rhs(val), RHSClass::Varex);

  Tree* loaded = own(new Tree(TreeOp::xferval, 1));
  // For an xferval node idat is the field number. Transfer 1 with field 2 is reported as loaded
  // and gives Coordex; field 3 is not and gives Constex.
  loaded->idat = 2;
  EXPECT_EQ(modifier_->classify_rhs(loaded), RHSClass::Coordex);
  loaded->idat = 3;
  EXPECT_EQ(modifier_->classify_rhs(loaded), RHSClass::Constex);

  // A[i]: element i when the record has it, else the array's own class; an
  // index that needs a location counts as 1.
  int arr = define("A", "0", SymKind::ArrayName);
  ParameterRecord* rec = params().record(arr);
  rec->elements.create(2, 2);
  rec->elements.replace(1, read("X"));
  rec->elements.replace(2, read("u"));
  // The array's own definition is the constant 0, so its class, Constex, is what an index outside
  // the elements falls back to.
  modifier_->classify_rhs(rec->definition);
  Tree* second = own(at(new Tree(TreeOp::arrayix, arr, static_cast<const void*>(rec->symbol)), 1));
  // A literal index is taken at its value. Had it been treated as needing a location, it would
  // count as 1 and give Coordex from X.
  second->left = read("2");
  EXPECT_EQ(modifier_->classify_rhs(second), RHSClass::Varex);
  Tree* beyond = own(at(new Tree(TreeOp::arrayix, arr, static_cast<const void*>(rec->symbol)), 1));
  // Only elements 1 and 2 are filled, so 5 falls back to the array's class.
  beyond->left = read("5");
  EXPECT_EQ(modifier_->classify_rhs(beyond), RHSClass::Constex);
  Tree* field = own(at(new Tree(TreeOp::arrayix, arr, static_cast<const void*>(rec->symbol)), 1));
  // A variable as index goes to fake_eval_index, which reports no location; element 1 is used, and
  // its X gives Coordex.
  field->left = read("u");
  EXPECT_EQ(modifier_->classify_rhs(field), RHSClass::Coordex);
  EXPECT_EQ(modifier_->classify_value(field, 0), ValClass::Scalar);

  // The hooks are set through static calls and outlast the fixture, so they are cleared here;
  // otherwise later tests would run with these fakes.
  AnalysisHooks::set_regional_tree(nullptr);
  AnalysisHooks::set_transfer_loads(nullptr);
  AnalysisHooks::set_eval_index(nullptr);
}
