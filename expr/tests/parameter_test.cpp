// Parameter table: definitions by region and layer, the trees evaluators
// read, dependency sets with their closure, self-references and cycles,
// the evaluation order and the listings.
#include <gtest/gtest.h>

#include <string>

#include "expr/tests/expr_fixture.h"

namespace {

// Each test fills the fixture's parameter table through define and set_definition, then reads it
// back through lookups, param_dependencies or the listings. The helpers build reference nodes by
// hand, so a definition can name a parameter by its index. Dependency lists, the evaluation order
// and the regional flag are checked after param_dependencies has run, so a test that changes a
// definition calls it again before looking at them.
class ParameterTable : public ExprFixture {
 public:
  // The record must exist before a node can name it, because its symbol is read here without a
  // null check. Parameters that refer to each other are therefore all defined first, with a null
  // definition, and get their trees later.
  Tree* param_node(int index) {
    Tree* t =
        new Tree(TreeOp::param, index, static_cast<const void*>(params().record(index)->symbol));
    return at(t, 1);
  }
  // The node carries the parameter's index and takes the subscript trees as children. An array
  // element leaves j null; a matrix element needs both.
  Tree* element(int op, int array, Tree* i, Tree* j = nullptr) {
    Tree* t = at(new Tree(op, array), 1);
    t->left = i;
    t->right = j;
    return t;
  }
  Tree* sum(Tree* a, Tree* b) {
    Tree* t = at(new Tree(TreeOp::addop), 1);
    t->left = a;
    t->right = b;
    return t;
  }
};

}  // namespace

TEST_F(ParameterTable, DefinitionsByRegionAndLayer) {
  int k = define("K", "1");
  EXPECT_EQ(params().is_uniform(k), 1);
  // Replacing the default returns false even though K already had the definition 1. Only the
  // second write to region 3 below returns true.
  EXPECT_FALSE(params().set_definition(k, 0, 0, read("2")));
  // The symbol follows the replaced default definition.
  EXPECT_EQ(params().record(k)->symbol->data, params().get_definition(k, 0, 0));
  EXPECT_FALSE(params().set_definition(k, 3, 0, read("3")));
  EXPECT_TRUE(params().set_definition(k, 3, 0, read("4")));
  EXPECT_FALSE(params().set_definition(k, 0, 2, read("5")));
  EXPECT_FALSE(params().set_definition(k, 3, 2, read("6")));
  EXPECT_EQ(params().is_uniform(k), 0);
  ParameterRecord* r = params().record(k);
  EXPECT_EQ(r->regional, 1);
  EXPECT_EQ(r->layered, 1);
  // The cases trace the fallback. Region 3, layer 2 has its own tree and gives 6; region 1, layer
  // 2 has no regional tree and falls back to the layer's 5; region 3, layer 1 has no such layer
  // and falls back to the region's 4; region 1, layer 0 ends at the default 2.
  struct Case {
    int region;
    int layer;
    const char* expected;
  } cases[] = {{0, 0, " 2"}, {3, 0, " 4"}, {1, 0, " 2"}, {0, 2, " 5"},
               {3, 2, " 6"}, {1, 2, " 5"}, {3, 1, " 4"}};
  for (const Case& c : cases)
    EXPECT_EQ(infix(params().get_definition(k, c.region, c.layer)), c.expected)
        << c.region << "," << c.layer;

  // Evaluators: locked trees per compartment, else region trees, else the
  // uniform locked tree or the definition.
  EXPECT_EQ(infix(params().get_param(k, 0)), " 2");
  EXPECT_EQ(infix(params().get_param(k, 3)), " 4");
  EXPECT_EQ(infix(params().get_param(k, 2)), " 2");
  // With trees locked for 0 and 2, compartment 2 gives its own 8, while 1 and 9 have neither a
  // locked nor a regional tree and fall back to the 7 locked for 0. Compartment 3 still gives 4,
  // since its regional definition comes before the locked tree of 0.
  params().set_locked(k, 0, read("7"));
  params().set_locked(k, 2, read("8"));
  EXPECT_EQ(infix(params().get_param(k, 0)), " 7");
  EXPECT_EQ(infix(params().get_param(k, 1)), " 7");
  EXPECT_EQ(infix(params().get_param(k, 2)), " 8");
  EXPECT_EQ(infix(params().get_param(k, 3)), " 4");
  EXPECT_EQ(infix(params().get_param(k, 9)), " 7");
}

TEST_F(ParameterTable, IndicesOutOfRange) {
  define("K", "1");
  // K is the only record and has index 1, so 0 and 2 are the nearest bad indices on either side.
  // These calls raise an error, whereas is_uniform below answers 0 for a bad index.
  for (auto f : std::initializer_list<std::function<void()>>{
           [&] { params().get_param(0, 0); }, [&] { params().get_param(2, 0); },
           [&] { params().get_definition(2, 0, 0); }, [&] { params().set_locked(2, 0, nullptr); },
           [&] { params().set_definition(2, 0, 0, nullptr); }}) {
    Raised r = capture(f);
    EXPECT_EQ(r.category, RTException::stop_exec);
    EXPECT_NE(r.message.find("UNDEFINED PARAM"), std::string::npos);
  }
  EXPECT_EQ(params().is_uniform(5), 0);
}

// The record list grows many times over a long script: every record keeps
// its index, symbol and definition across the moves.
TEST_F(ParameterTable, ManyRecordsKeepTheirPlaces) {
  auto k_name = [](int i) {
    std::string name("K");
    name += std::to_string(i);
    return name;
  };
  const int n = 3000;
  for (int i = 1; i <= n; ++i) {
    // define returns the new record's index, so this also checks that indices run from 1 without
    // gaps.
    ASSERT_EQ(define(k_name(i).c_str(), std::to_string(i).c_str()), i);
  }
  ASSERT_EQ(params().count, n);
  EXPECT_GE(params().capacity, n);
  // The longest names are those from K1000 to K3000, five characters each.
  EXPECT_EQ(params().longest_name, 5);
  for (int i : {1, 32, 33, 64, 65, 96, 97, 1000, 2999, n}) {
    ParameterRecord* r = params().record(i);
    ASSERT_NE(r, nullptr) << i;
    EXPECT_EQ(r->index, i);
    EXPECT_STREQ(r->symbol->name.c_str(), k_name(i).c_str());
    Tree* t = params().get_definition(i, 0, 0);
    ASSERT_NE(t, nullptr) << i;
    // This compares pointers, not text: the symbol and the record must still share one tree after
    // the list has grown.
    EXPECT_EQ(t, r->symbol->data);
  }
  EXPECT_EQ(params().record(n + 1), nullptr);
}

TEST_F(ParameterTable, EmptyTableOrdersToNothing) {
  EXPECT_EQ(params().param_dependencies(), 0);
  EXPECT_EQ(params().order.size(), 0);
}

TEST_F(ParameterTable, OrderPutsEveryParameterAfterWhatItUses) {
  // A, B and C get indices 1, 2 and 3, the reverse of the order in which they can be evaluated.
  // The expected order C, B, A therefore cannot come from simply listing the records.
  int a = define("A", nullptr);
  int b = define("B", nullptr);
  int c = define("C", "3");
  params().set_definition(a, 0, 0, sum(param_node(b), read("1")));
  params().set_definition(b, 0, 0, sum(param_node(c), read("2")));
  EXPECT_EQ(params().param_dependencies(), 0);
  // Closure: A depends on B and, through it, on C.
  const NVector& deps = params().record(a)->dependencies;
  ASSERT_EQ(deps.size(), 2);
  EXPECT_EQ(deps[1], b);
  EXPECT_EQ(deps[2], c);
  const NVector& order = params().order;
  ASSERT_EQ(order.size(), 3);
  EXPECT_EQ(order[1], c);
  EXPECT_EQ(order[2], b);
  EXPECT_EQ(order[3], a);

  NVector used;
  // A's tree names only B, so finding C as well shows that the collection goes on through B's
  // definition.
  params().collect_params(params().get_param(a, 0), used);
  ASSERT_EQ(used.size(), 2);
  EXPECT_EQ(used[1], b);
  EXPECT_EQ(used[2], c);
  used.release();
}

TEST_F(ParameterTable, SelfReferencesAndCycles) {
  // K redefined in region 2 as K * 2 refers to itself directly.
  int j = define("J", "1");
  int k = define("K", "1");
  Tree* twice = at(new Tree(TreeOp::mulop), 1);
  twice->left = param_node(k);
  twice->right = read("2");
  params().set_definition(k, 2, 0, twice);
  // A direct self-reference is returned as a code, not raised: region times 65536 plus the
  // parameter's index. J holds index 1 and K index 2, so region 2 gives 131074. In region 0 the
  // code is just the index.
  EXPECT_EQ(params().param_dependencies(), 2 * 65536 + k);
  (void)j;

  // A and B defined from each other: reported at the first, with the chain.
  ExprFixture::TearDown();
  // Together with the TearDown above, this restarts the fixture, so K's self-reference is gone
  // from the table. Nothing obtained before this point may be used afterwards.
  SetUp();
  int a = define("A", nullptr);
  int b = define("B", nullptr);
  Tree* ta = param_node(b);
  // The position set here ties the column 3 expected below to A's reference to B.
  ta->where.set(&file_, 7, 3, 7, 4);
  params().set_definition(a, 0, 0, ta);
  params().set_definition(b, 0, 0, param_node(a));
  Raised r = capture([&] { params().param_dependencies(); });
  EXPECT_EQ(r.category, RTException::stop_parse);
  EXPECT_EQ(r.message, "Recursive definition of A\n->A\n");
  EXPECT_EQ(r.column, 3);
}

TEST_F(ParameterTable, ArrayAndMatrixElements) {
  // A[2] = A[2] + 1 refers to itself; A[2] = A[1] is no dependency at all.
  int arr = define("A", nullptr, SymKind::ArrayName);
  ParameterRecord* rec = params().record(arr);
  rec->elements.create(2, 2);
  rec->elements.replace(1, read("1"));
  // A constant subscript is compared with the slot being defined. Slot 2 reading element 1 is
  // allowed, and the array is not entered in its own dependency list either.
  rec->elements.replace(2, element(TreeOp::arrayix, arr, read("1")));
  EXPECT_EQ(params().param_dependencies(), 0);
  EXPECT_EQ(rec->dependencies.size(), 0);
  rec->elements.replace(2, sum(element(TreeOp::arrayix, arr, read("2")), read("1")));
  EXPECT_EQ(params().param_dependencies(), arr);
  // An element index that is not a constant could be the element itself.
  rec->elements.replace(2, element(TreeOp::arrayix, arr, read("u")));
  EXPECT_EQ(params().param_dependencies(), arr);

  int m = define("M", nullptr, SymKind::MatrixName);
  ParameterRecord* mat = params().record(m);
  // A's open self-reference has to go first: param_dependencies returns a single code, and this
  // one would hide the result for M.
  rec->elements.replace(2, read("2"));
  mat->matrix.create(1, 1);
  mat->matrix[1].create(2, 2);
  mat->matrix[1].replace(1, read("1"));
  mat->matrix[1].replace(2, element(TreeOp::matrixix, m, read("1"), read("1")));
  EXPECT_EQ(params().param_dependencies(), 0);
  // Row 1, element 2 now reads itself; the line it replaces read element 1 of the same row, which
  // was accepted.
  mat->matrix[1].replace(2, element(TreeOp::matrixix, m, read("1"), read("2")));
  EXPECT_EQ(params().param_dependencies(), m);
}

TEST_F(ParameterTable, TableCoordinatesAreDependencies) {
  int x0 = define("X0", "1");
  int y0 = define("Y0", "2");
  int f = define("F", nullptr);
  Table* table = params().tables.add_table("data.tbl");
  // A key holds 100 plus the index of the parameter that supplies the coordinate, so X0 gives 101
  // and Y0 gives 102. F's tree names only the table, and its dependencies are found through these
  // keys.
  table->keys[0] = static_cast<int16_t>(100 + x0);
  table->keys[1] = static_cast<int16_t>(100 + y0);
  params().set_definition(f, 0, 0, at(new Tree(TreeOp::tableval, table->number), 1));
  EXPECT_EQ(params().param_dependencies(), 0);
  const NVector& deps = params().record(f)->dependencies;
  ASSERT_EQ(deps.size(), 2);
  EXPECT_EQ(deps[1], x0);
  EXPECT_EQ(deps[2], y0);
  NVector used;
  params().collect_params(params().get_param(f, 0), used);
  EXPECT_EQ(used.size(), 2);
  used.release();
  // A dependency on a regional parameter makes the user regional too.
  params().set_definition(x0, 1, 0, read("5"));
  params().param_dependencies();
  EXPECT_EQ(params().record(f)->regional, 1);
}

TEST_F(ParameterTable, Listings) {
  int k = define("K", "1+2");
  params().record(k)->value_class = ValClass::Scalar;
  params().set_definition(k, 2, 0, read("3"));
  int total = define("TOTAL", nullptr);
  params().set_definition(total, 0, 0, sum(param_node(k), read("1")));
  define("ONE", "1");
  // The DEPENDS ON lines are printed from the dependency lists, so these must be worked out before
  // the listing.
  params().param_dependencies();
  std::string text = printed([&](FILE* f) { params().summarize(f, true); });
  // Searching backwards from position 0 can match only at the start, so a result of 0 means that
  // the text begins with this heading.
  EXPECT_EQ(text.rfind("\n==========================\n SUMMARIZE PARAMETERS\n"
                       "==========================\n Param   name     Type       Domain",
                       0),
            0u);
  EXPECT_NE(text.find("    1      K       Scalar  (GLOBAL)               :  1+ 2\n"),
            std::string::npos);
  EXPECT_NE(text.find("(REGION   2)           :  3\n"), std::string::npos);
  EXPECT_NE(text.find(" DEPENDS ON:   K\n"), std::string::npos);
  // The locked tree is listed with its repeated parts numbered.
  params().set_locked(k, 0, read("(a+b)*c + (a+b)*c"));
  std::string locked = printed([&](FILE* f) { params().summarize(f, true); });
  EXPECT_NE(locked.find(" => (def#1((a+b)*c))+(ref#1)\n"), std::string::npos) << locked;

  // column carries the position on the line from call to call. Ten names of 13 characters fill
  // 130, so the newline is at offset 130 and the eleventh name leaves column at 1.
  int column = 0;
  std::string names = printed([&](FILE* f) {
    for (int i = 0; i < 11; ++i) params().print_name(f, k, 4, column);
  });
  EXPECT_EQ(column, 1);
  EXPECT_EQ(names.find('\n'), 130u);

  std::string sizes = printed([&](FILE* f) { params().summarize_sizes(f); });
  EXPECT_NE(sizes.find("SUMMARIZE 3 PARAMETERS"), std::string::npos);
  // Only the uniform one has a tree to measure: the regional ones have no
  // compartment trees yet.
  EXPECT_NE(sizes.find("            ONE     Scalar      0               1         64\n"),
            std::string::npos);
  EXPECT_EQ(sizes.find("TOTAL"), std::string::npos);
}
