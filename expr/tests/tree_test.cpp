// Tree: the operator table rows other subsystems rely on by number, the
// constructors' clamping, freeing and copying rules (subref sharing), the
// node-editing operations and structural equality.
#include "expr/tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "base/bstring.h"
#include "base/eval_workspace_head.h"
#include "base/rt_exception.h"
#include "base/text_file.h"
#include "base/thread_context.h"
#include "containers/ivector.h"
#include "containers/points.h"

namespace {

// Trailer that closes an internal error's message. The tests below expect "Error: ", then the
// specific text, then this trailer, so the whole string is compared and a change in the framing
// shows up here.
const std::string kInternalTail =
    "\nAn internal processing error has occurred.\n       Please contact Tallory Inc.";

// The tests identify a variable by its index alone. Two calls with the same n give separate nodes
// that still compare equal.
Tree* var(int n) {
  return new Tree(TreeOp::varble, n);
}
Tree* num(double v) {
  return new Tree(v);
}
// The constructor takes nleaf and group from the table row of op, so only the leaf pointers are
// filled in here. The new node takes over a and b: freeing it with Free_Tree frees them too.
// Either may be null.
Tree* bin(int op, Tree* a, Tree* b) {
  Tree* t = new Tree(op);
  t->left = a;
  t->right = b;
  return t;
}
// Swaps the argument order of new_unop so that nested expressions read operator first. The
// classes, orders and location of the leaf carry over to the new node.
Tree* un(int op, Tree* a) {
  return new_unop(a, op);
}

// Frees a tree at scope end so failing assertions do not leak.
struct Owned {
  // Left open to the tests, which reach the tree through it. It must stay the root of a tree
  // nobody else frees; a reference to a definition elsewhere may hang in it, because Free_Tree
  // does not follow subrefs.
  Tree* t;
  explicit Owned(Tree* tree) : t(tree) {}
  ~Owned() { Free_Tree(t); }
  // Copying is disabled because two holders of one pointer would both free the same tree.
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
};

}  // namespace

// ---- operator table ----

TEST(Tree, OperatorRowsUsedByNumber) {
  struct Row {
    int code;
    const char* name;
    int leaves;
    int group;
    const char* trap;
    const char* symbol;
  };
  // Expected rows, written out by hand and not derived from the table, so that an edit to the
  // table cannot change both sides at once. The strings are compared exactly, spelling included.
  const Row rows[] = {
      {TreeOp::undef, "undef", 0, 0, "Undefined", "???"},
      {TreeOp::realzero, "realzero", 0, 0, "Real Zero", "0"},
      {TreeOp::realval, "realval", 0, 0, "Real Value", " "},
      {TreeOp::coordop, "coordop", 0, 0, "Coordinate", " "},
      {TreeOp::varble, "varble", 0, 0, "Variable", " "},
      {TreeOp::globalvar, "globalvar", 0, 0, "Global", " "},
      {TreeOp::stageparam, "stageparam", 0, 0, "Staged Param", " "},
      {TreeOp::stageval, "stageval", 0, 0, "Staged Value", "Stage#"},
      {TreeOp::Rlambda, "%Rlambda", 0, 0, "Real Eigenvalue", "RLambda"},
      {TreeOp::tableval, "tableval", 0, 0, "Table Value", "Table"},
      {TreeOp::fitfun, "fitfun", 0, 0, "Fit()", "Fit"},
      {TreeOp::bdryint, "bdryint", 0, 0, "Boundary Integal", "Bintegral"},
      {TreeOp::Edgedistop, "Edgedistop", 0, 0, "Edge Distance", "EDist"},
      {TreeOp::negateop, "negateop", 1, 1, "Negate", "-"},
      {TreeOp::square, "square", 1, 1, "Square", "Sqr"},
      {TreeOp::abs, "abs", 1, 1, "Abs", "Abs"},
      {TreeOp::invertop, "invertop", 1, 1, "Inverse", "Inverse"},
      {TreeOp::addop, "addop", 2, 2, "Add", "+"},
      {TreeOp::subop, "subop", 2, 2, "Subtract", "-"},
      {TreeOp::mulop, "mulop", 2, 2, "Multiply", "*"},
      {TreeOp::matrixix, "matrixix", 2, 2, "Matrix Index", " "},
      {TreeOp::integral, "integral", 1, 3, "Integral", " "},
      {TreeOp::bintegral, "bintegral", 1, 3, "Bintegral", " "},
      {TreeOp::deriv, "deriv", 1, 4, "Derivative", " "},
      {TreeOp::del2, "del2", 1, 4, "Del2", "Del2"},
      {TreeOp::complex0, "complex0", 0, 5, "Complex Zero", " "},
      {TreeOp::csqrtop2, "csqrtop2", 2, 5, "Csqrt2()", "Csqrt"},
      {TreeOp::vector, "vector", 3, 6, "Vector", " "},
      {TreeOp::vxcomp, "vxcomp", 1, 6, "Xcomp()", "Xcomp"},
      {TreeOp::vycomp, "vycomp", 1, 6, "Ycomp()", "Ycomp"},
      {TreeOp::vzcomp, "vzcomp", 1, 6, "Zcomp()", "Zcomp"},
      {TreeOp::txxcomp, "txxcomp", 1, 6, "XXcomp()", "TXX"},
      {TreeOp::txycomp, "txycomp", 1, 6, "XYcomp()", "TXY"},
      {TreeOp::txzcomp, "txzcomp", 1, 6, "XZcomp()", "TXZ"},
      {TreeOp::tyxcomp, "tyxcomp", 1, 6, "YXcomp()", "TYX"},
      {TreeOp::tyycomp, "tyycomp", 1, 6, "YYcomp()", "TYY"},
      {TreeOp::tyzcomp, "tyzcomp", 1, 6, "YZcomp()", "TYZ"},
      {TreeOp::tzxcomp, "tzxcomp", 1, 6, "ZXcomp()", "TZX"},
      {TreeOp::tzycomp, "tzycomp", 1, 6, "ZYcomp()", "TZY"},
      {TreeOp::tzzcomp, "tzzcomp", 1, 6, "ZZcomp()", "TZZ"},
      {TreeOp::ifthen, "ifthen", 3, 7, "If", " "},
      {TreeOp::subdef, "subdef", 1, 7, "CSE Define", "CSEDef"},
      {TreeOp::subref, "subref", 0, 7, "CSE Reference", "CSERef"},
      {TreeOp::bzposop, "bzposop", 1, 7, "Zboundary", "Zboundary"},
      {TreeOp::lastop, "lastop", 0, 7, "Illegal op", "!@#$%"},
  };
  // The numbers themselves are the contract.
  EXPECT_EQ(TreeOp::realzero, 1);
  EXPECT_EQ(TreeOp::varble, 4);
  EXPECT_EQ(TreeOp::globalvar, 8);
  EXPECT_EQ(TreeOp::stageparam, 17);
  EXPECT_EQ(TreeOp::stageval, 18);
  EXPECT_EQ(TreeOp::Rlambda, 21);
  EXPECT_EQ(TreeOp::tableval, 27);
  EXPECT_EQ(TreeOp::subop, 114);
  EXPECT_EQ(TreeOp::bintegral, 139);
  EXPECT_EQ(TreeOp::vxcomp, 167);
  EXPECT_EQ(TreeOp::vzcomp, 169);
  EXPECT_EQ(TreeOp::txxcomp, 174);
  EXPECT_EQ(TreeOp::tzzcomp, 182);
  EXPECT_EQ(TreeOp::lastop, 211);
  // The trace puts the operator's name into each failure message; without it a mismatch in the
  // loop would not tell which row is meant.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const TreeOperator& row = Tree::op_row(r.code);
    EXPECT_STREQ(row.OpName, r.name);
    EXPECT_EQ(row.leaves, r.leaves);
    EXPECT_EQ(row.group, r.group);
    EXPECT_STREQ(row.TrapName, r.trap);
    EXPECT_STREQ(row.symbol, r.symbol);
  }
}

TEST(Tree, GroupRangesAndCommuteFlags) {
  struct Range {
    int first, last, group;
  };
  // Both ends are inclusive, and each range starts one past the end of the one before, so codes 0
  // to 211 are covered without a gap. An operator inserted in the middle shifts all later bounds.
  const Range ranges[] = {{0, 69, 0},    {70, 112, 1},  {113, 137, 2}, {138, 139, 3},
                          {140, 144, 4}, {145, 159, 5}, {160, 182, 6}, {183, 211, 7}};
  for (const Range& r : ranges)
    for (int c = r.first; c <= r.last; ++c) EXPECT_EQ(Tree::op_row(c).group, r.group) << c;
  const int commuting[] = {TreeOp::addop, TreeOp::mulop,  TreeOp::minop,
                           TreeOp::maxop, TreeOp::equop,  TreeOp::neqop,
                           TreeOp::logor, TreeOp::logand, TreeOp::vdot};
  int count = 0;
  for (int c = 0; c < TreeOp::kCount; ++c) {
    const TreeOperator& row = Tree::op_row(c);
    // Upper limits on the name lengths, terminator not counted. The numbers are unsigned to match
    // the result of strlen.
    EXPECT_LE(std::strlen(row.OpName), 14u) << c;
    EXPECT_LE(std::strlen(row.TrapName), 31u) << c;
    EXPECT_LE(std::strlen(row.symbol), 16u) << c;
    // Bit 0 is the commute flag, and other bits in the field are ignored. Each flagged code must
    // be in the list, and the final count of nine shows that no listed code lacks the flag.
    if (row.commute & 1) {
      ++count;
      bool listed = false;
      for (int k : commuting) listed = listed || k == c;
      EXPECT_TRUE(listed) << c;
    }
  }
  EXPECT_EQ(count, 9);
}

TEST(Tree, NamesOutsideTheTablesFallBack) {
  // 211 is the last row, so 212 is the first code past it. Codes too high and codes below zero
  // both get the name of the last row instead of reading outside the table.
  EXPECT_STREQ(Tree::op_name(212), "lastop");
  EXPECT_STREQ(Tree::op_name(-3), "lastop");
  EXPECT_STREQ(Tree::trap_name(999), "Illegal op");
  EXPECT_STREQ(Tree::group_name(7), "weirdops");
  EXPECT_STREQ(Tree::group_name(8), "BADGROUP");
  EXPECT_STREQ(Tree::valclass_name(8), "Point");
  EXPECT_STREQ(Tree::valclass_name(10), "Unknown");
  EXPECT_STREQ(Tree::rhsclass_name(4), "Lamdex");
  EXPECT_STREQ(Tree::rhsclass_name(6), "BADRHS");
  // The second form of op_name writes the name into a string the caller supplies.
  BString name;
  Tree::op_name(TreeOp::Lambda, name);
  EXPECT_STREQ(name.c_str(), "%Lambda");
}

// ---- construction ----

TEST(Tree, ConstructorsClampAndTakeTheTableRow) {
  // 300 lies above the table, so the node becomes lastop (211) and takes group 7 and zero leaves
  // from that row. The constructor does not throw here, unlike set_op further down.
  Tree big(300);
  EXPECT_EQ(big.op, TreeOp::lastop);
  EXPECT_EQ(big.group, 7);
  EXPECT_EQ(big.nleaf, 0);

  // The index is taken as a signed 16-bit value.
  Tree wide(TreeOp::param, 70000);
  // 70000 does not fit in 16 signed bits; it wraps by 65536 to 4464. Small negative numbers such
  // as the -2 below are kept.
  EXPECT_EQ(wide.index, 70000 - 65536);
  Tree negative(TreeOp::intpower, -2);
  EXPECT_EQ(negative.index, -2);
  EXPECT_EQ(negative.nleaf, 1);
  EXPECT_EQ(negative.left, nullptr);

  // Stands for a symbol record. The checks compare just its address, so its type and value do not
  // matter.
  int symbol = 0;
  Tree named(TreeOp::varble, 3, &symbol);
  EXPECT_EQ(named.index, 3);
  EXPECT_EQ(named.refname, &symbol);
  Tree null_name(TreeOp::param, nullptr);
  EXPECT_EQ(null_name.index, 0);

  // The constructor keeps realval even for 0.0. Turning a zero into realzero is left to
  // make_constant.
  Tree zero(0.0);
  EXPECT_EQ(zero.op, TreeOp::realval);
  EXPECT_EQ(zero.val, 0.0);
}

TEST(Tree, VectorAndPointConstructors) {
  // Three numbers become three realval leaves held in left, right and extra, in that order.
  Owned v(new Tree(1.0, 2.0, 3.0));
  EXPECT_EQ(v.t->op, TreeOp::vector);
  EXPECT_EQ(v.t->nleaf, 3);
  EXPECT_EQ(v.t->extra->op, TreeOp::realval);
  EXPECT_EQ(v.t->extra->val, 3.0);

  TextFile file;
  TextLoc where;
  where.set(&file, 4, 2, 4, 9);
  Owned p(new Tree(DPoint3{1.5, -2.0, 0.25}, where));
  EXPECT_EQ(p.t->op, TreeOp::pointval);
  EXPECT_EQ(p.t->where.start_line, 4);
  EXPECT_EQ(p.t->left->val, 1.5);
  EXPECT_EQ(p.t->right->val, -2.0);
  EXPECT_EQ(p.t->extra->val, 0.25);

  // The tree constructor adopts the nodes it is given and does not copy them, hence the pointer
  // comparison. The null third leaf is not counted: one vector node and two variables make 3.
  Tree* x = var(1);
  Owned w(new Tree(x, var(2), nullptr));
  EXPECT_EQ(w.t->left, x);
  EXPECT_EQ(tree_size(w.t), 3);
}

TEST(Tree, ResetKeepsOnlyTheLocation) {
  TextFile file;
  TextLoc where;
  where.set(&file, 7, 1, 7, 3);
  Tree t(TreeOp::varble, where);
  t.index = 9;
  t.bitflags = Tree::DEGREES;
  // The index comes from the call and the leaf count from the mulop row. The old index 9 and the
  // DEGREES flag set above must both be gone.
  t.reset(TreeOp::mulop, 4);
  EXPECT_EQ(t.op, TreeOp::mulop);
  EXPECT_EQ(t.nleaf, 2);
  EXPECT_EQ(t.index, 4);
  EXPECT_EQ(t.bitflags, 0);
  EXPECT_EQ(t.where.file, &file);
  EXPECT_EQ(t.where.start_line, 7);
}

namespace {

// Coordinates are numbered from 1, so slot 0 is a filler that is never handed out.
const char* g_names[] = {"", "X", "Y", "Z", "R", "PHI", "T"};
// The hook returns a pointer, so the strings have to outlive the call. One slot for each
// coordinate keeps a later lookup from overwriting a name returned earlier.
BString g_name_strings[7];

const BString* test_coord_names(PDEData*, int n) {
  // Null means that the coordinate has no name. Valid numbers are 1 to 6, so the request for
  // coordinate 8 in the test below ends here.
  if (n < 1 || n > 6) return nullptr;
  g_name_strings[n].assign_cstr(g_names[n]);
  return &g_name_strings[n];
}

struct BoundProblem : EvalWorkspaceHead {};

}  // namespace

TEST(Tree, CoordTagNamesTheBoundProblemsCoordinate) {
  ThreadContext* context = current_thread_context(-1);
  // The test installs its own workspace and puts null back later, which restores the old state
  // only if nothing was bound before.
  ASSERT_EQ(context->eval_workspace, nullptr);
  BoundProblem workspace;
  // The hook above ignores its problem argument, so any non-null address will do. The workspace
  // stores a pointer to the problem pointer, which is why a local variable has to hold it.
  int fake_problem = 0;
  PDEData* problem = reinterpret_cast<PDEData*>(&fake_problem);
  workspace.problem = &problem;
  context->eval_workspace = &workspace;
  // The hook is shared state outside this test, so the old one is saved here and put back at the
  // end.
  CoordNameHook before = coord_name_hook();
  set_coord_name_hook(test_coord_names);

  Tree* y = Tree::CoordTag(2);
  EXPECT_EQ(y->op, TreeOp::coordop);
  EXPECT_EQ(y->index, 2);
  ASSERT_NE(y->ref_string(), nullptr);
  EXPECT_STREQ(y->ref_string()->c_str(), "Y");
  Free_Tree(y);

  // A coordinate the list does not hold.
  try {
    // The hook answers null for 8, and CoordTag turns that into an internal error naming the
    // coordinate. The result is dropped because the call must not return.
    Tree::CoordTag(8);
    ADD_FAILURE() << "no error";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), 1);
    EXPECT_STREQ(e.message(), "Tree::CoordTag: no name of coordinate 8 in the bound problem");
  }

  // No problem bound to the thread.
  context->eval_workspace = nullptr;
  try {
    // Coordinate 1 has a name in the hook, so this error can come only from the unbound problem.
    Tree::CoordTag(1);
    ADD_FAILURE() << "no error";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), 1);
  }
  set_coord_name_hook(before);
}

// ---- freeing ----

TEST(Tree, FreeTreeNullsThePointerAndSparesSubrefTargets) {
  // Free_Tree takes its pointer by reference and sets it to null, so it needs a variable and not a
  // bare nullptr.
  Tree* null_tree = nullptr;
  Free_Tree(null_tree);
  EXPECT_EQ(null_tree, nullptr);

  // subdef(a + b) * subref -> the reference shares the definition, which
  // is freed once, through its own parent.
  Tree* def = new_unop(bin(TreeOp::addop, var(1), var(2)), TreeOp::subdef);
  Tree* ref = new Tree(TreeOp::subref, 1);
  ref->left = def;
  Tree* t = bin(TreeOp::mulop, def, ref);
  // The six nodes are the product, the subdef, the sum, its two variables and the subref. The
  // reference's left pointer is not followed; otherwise the definition would be counted twice.
  EXPECT_EQ(tree_size(t), 6);
  Free_Tree(t);
  EXPECT_EQ(t, nullptr);
}

TEST(Tree, FreeTreeLeavesAnIllegalNodeAllocated) {
  Tree* bad = new Tree(TreeOp::lastop);
  // A second copy of the pointer shows that Free_Tree left its argument alone, and it is the
  // handle for releasing the node at the end.
  Tree* kept = bad;
  Free_Tree(bad);
  EXPECT_EQ(bad, kept);
  // A corrupted code above the table is refused the same way.
  bad->op = 250;
  Free_Tree(bad);
  EXPECT_EQ(bad, kept);
  // bzposop (210) is the last code that is freed.
  Tree* last = new_unop(var(1), TreeOp::bzposop);
  Free_Tree(last);
  EXPECT_EQ(last, nullptr);
  // The node still carries the code 250 here. delete_node releases it all the same, as it does not
  // refuse by operator code.
  Tree::delete_node(kept);
}

TEST(Tree, FreeLeavesAndDeleteNode) {
  Tree* t = bin(TreeOp::addop, var(1), nullptr);
  // Frees what hangs below the node and clears the pointers, but the node itself stays. nleaf
  // remains 2 because it belongs to the operator, not to the leaves present.
  t->free_leaves();
  EXPECT_EQ(t->left, nullptr);
  EXPECT_EQ(t->nleaf, 2);
  Tree::free_leaves(nullptr);

  Tree* leaf = var(3);
  t->left = leaf;
  // Releases this one node and leaves the leaf alive. Free_Tree in its place would free the leaf
  // as well, and the next line would free it again.
  Tree::delete_node(t);  // the caller holds the leaf
  Free_Tree(leaf);

  try {
    Tree::delete_node(nullptr);
    ADD_FAILURE() << "no error";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), 1);
    // "(nil)" is how glibc prints a null pointer with %p, so the expected text depends on that
    // library.
    EXPECT_EQ(std::string(e.message()), "Error: Invalid Tree Address (nil)" + kInternalTail);
  }
}

TEST(Tree, KeepLeafReturnsTheLeafAndRefusesAbsentOnes) {
  Tree* x = var(1);
  Tree* t = new Tree(TreeOp::ifthen);
  t->left = x;
  t->right = var(2);
  t->extra = var(3);
  // Leaves are selected from 1, so 1 is left. The returned node is x itself and belongs to the
  // caller, who frees it; t must not be used after the call.
  EXPECT_EQ(t->keep_leaf(1), x);
  Free_Tree(x);

  // Leaf 3 of a binary node: a script error at the node's location.
  TextFile file;
  TextLoc where;
  where.set(&file, 12, 5, 12, 8);
  Owned b(bin(TreeOp::subop, var(1), var(2)));
  // The location decides how the refusal is reported: with one it is a script error that carries
  // the plain text and the place, without one the same text arrives in the internal error frame.
  b.t->where = where;
  try {
    b.t->keep_leaf(3);
    ADD_FAILURE() << "no error";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), RTException::stop_parse);
    EXPECT_STREQ(e.message(), "Illegal Leaf Selector");
    ASSERT_NE(e.location(), nullptr);
    EXPECT_EQ(e.location()->start_line, 12);
  }
  // Without a location it is relayed as an internal error.
  b.t->where = TextLoc();
  try {
    // 0 lies just below the first valid selector, so both ends of the range are tried.
    b.t->keep_leaf(0);
    ADD_FAILURE() << "no error";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), 1);
    EXPECT_EQ(std::string(e.message()), "Error: Illegal Leaf Selector" + kInternalTail);
  }
  // Both refusals must leave the node and its two leaves in place, which also lets the holder free
  // them.
  EXPECT_EQ(tree_size(b.t), 3);
}

TEST(Tree, MakeConstantChoosesZeroOrValue) {
  struct Case {
    double value;
    int op;
  };
  // -0.0 compares equal to 0.0, so it becomes realzero as well. NaN is unequal to zero and has to
  // stay a realval.
  const Case cases[] = {{0.0, TreeOp::realzero},
                        {-0.0, TreeOp::realzero},
                        {2.5, TreeOp::realval},
                        {std::numeric_limits<double>::quiet_NaN(), TreeOp::realval}};
  int symbol = 0;
  for (const Case& c : cases) {
    // Starts from a product with a nested sine, so that make_constant has a real subtree to drop
    // and not just two plain leaves.
    Tree* t = bin(TreeOp::mulop, var(1), un(TreeOp::sinop, var(2)));
    // Of the fields set from here on, only the derivative code is cleared by make_constant. The
    // index, name, flags and value class survive.
    t->dc1 = 2;
    t->index = 5;
    t->refname = &symbol;
    t->bitflags = Tree::DONTSIMPLIFY;
    t->valclass = ValClass::Complex;
    t->make_constant(c.value);
    EXPECT_EQ(t->op, c.op);
    EXPECT_EQ(t->nleaf, 0);
    EXPECT_EQ(t->group, 0);
    EXPECT_EQ(t->dc1, 0);
    EXPECT_EQ(t->index, 5);
    EXPECT_EQ(t->refname, &symbol);
    EXPECT_EQ(t->bitflags, Tree::DONTSIMPLIFY);
    EXPECT_EQ(t->valclass, ValClass::Complex);
    // NaN is not equal to itself, so the plain comparison would fail even for a correct value.
    if (std::isnan(c.value))
      EXPECT_TRUE(std::isnan(t->val));
    else
      EXPECT_EQ(t->val, c.value);
    Free_Tree(t);
  }
}

// ---- copies ----

TEST(Tree, CopyTreeIsDeepAndSharesNamesAndReferences) {
  EXPECT_EQ(copy_tree(nullptr), nullptr);
  int symbol = 0;
  TextFile file;
  TextLoc where;
  where.set(&file, 3, 1, 3, 4);
  Tree* def = new_unop(new Tree(TreeOp::varble, 2, &symbol), TreeOp::subdef);
  Tree* ref = new Tree(TreeOp::subref, 1);
  // The subref shares the definition that is also the first leaf of src. Copying must duplicate
  // the definition but not what the reference points at.
  ref->left = def;
  Tree* old = new Tree(TreeOp::oldvarble, 4);
  old->idat = 2;
  Tree* src = new Tree(def, ref, old);
  src->where = where;
  src->valclass = ValClass::Vector;
  src->nleaf = 3;

  Tree* copy = copy_tree(src);
  EXPECT_NE(copy, src);
  EXPECT_NE(copy->left, src->left);
  EXPECT_NE(copy->left->left, src->left->left);
  // A CSE definition equals nothing but itself, so compare below it.
  EXPECT_FALSE(equal_trees(copy, src));
  EXPECT_TRUE(equal_trees(copy->left->left, src->left->left));
  // These two are equal because the copied reference has the same target as the source's, not
  // because the targets look alike.
  EXPECT_TRUE(equal_trees(copy->right, src->right));
  EXPECT_EQ(copy->valclass, ValClass::Vector);
  EXPECT_EQ(copy->where.start_line, 3);
  EXPECT_EQ(copy->left->left->refname, &symbol);
  EXPECT_EQ(copy->extra->idat, 2);
  // The reference still points into the source tree.
  EXPECT_EQ(copy->right->left, def);
  EXPECT_EQ(tree_size(copy), tree_size(src));
  // The copy goes first, while the definition its reference points at still exists.
  Free_Tree(copy);
  Free_Tree(src);
}

TEST(Tree, CloneNodeSharesTheLeaves) {
  Owned t(bin(TreeOp::divop, var(1), num(2.0)));
  // Copies one node and no leaves, so both nodes point at the same two children. The clone must be
  // released with delete_node, since Free_Tree would free children that t still owns.
  Tree* c = t.t->clone_node();
  EXPECT_EQ(c->left, t.t->left);
  EXPECT_EQ(c->right, t.t->right);
  EXPECT_EQ(c->op, TreeOp::divop);
  Tree::delete_node(c);
}

TEST(Tree, NewUnopTakesTheLeafsClassesAndLocation) {
  TextFile file;
  Tree* x = var(1);
  x->where.set(&file, 2, 3, 2, 5);
  x->rhsclass = RHSClass::Varex;
  x->valclass = ValClass::Vector;
  x->Xorder = 2;
  x->Torder = 1;
  Owned g(new_unop_indexed(x, TreeOp::intpower, 3));
  EXPECT_EQ(g.t->left, x);
  EXPECT_EQ(g.t->index, 3);
  EXPECT_EQ(g.t->rhsclass, RHSClass::Varex);
  EXPECT_EQ(g.t->valclass, ValClass::Vector);
  EXPECT_EQ(g.t->Xorder, 2);
  EXPECT_EQ(g.t->Torder, 1);
  EXPECT_EQ(g.t->where.start_column, 3);
  // A missing leaf is accepted: there are no classes or location to take over, and the node is
  // built with a null left.
  Owned empty(new_unop(nullptr, TreeOp::negateop));
  EXPECT_EQ(empty.t->left, nullptr);
}

TEST(Tree, SetOpKeepsTheLeavesAndRefusesBadCodes) {
  Owned t(bin(TreeOp::addop, var(1), var(2)));
  t.t->set_op_indexed(TreeOp::matrixix, 7);
  EXPECT_EQ(t.t->op, TreeOp::matrixix);
  EXPECT_EQ(t.t->index, 7);
  EXPECT_NE(t.t->right, nullptr);
  // Group and leaf count follow the new operator's row, here 3 leaves instead of 2.
  t.t->set_op(TreeOp::vector);
  EXPECT_EQ(t.t->group, TreeGroup::vectorops);
  EXPECT_EQ(t.t->nleaf, 3);
  // 212 is one past the last code. set_op throws instead of clamping, and the node keeps its
  // previous operator.
  EXPECT_THROW(t.t->set_op(212), RTException);
  EXPECT_EQ(t.t->op, TreeOp::vector);
}

// ---- editing ----

TEST(Tree, DistributeUnopOverABinaryNode) {
  // d/dx d/dy (a + b) -> d/dx d/dy a + d/dx d/dy b: both codes travel.
  Tree* d = un(TreeOp::deriv, bin(TreeOp::addop, var(1), var(2)));
  d->dc1 = 1;
  d->dc2 = 2;
  // The original nodes go into the result, so d must not be freed separately and the holder takes
  // the returned root.
  Owned r(d->distribute_unop());
  Tree* da = un(TreeOp::deriv, var(1));
  Tree* db = un(TreeOp::deriv, var(2));
  da->dc1 = db->dc1 = 1;
  da->dc2 = db->dc2 = 2;
  Owned want(bin(TreeOp::addop, da, db));
  EXPECT_TRUE(equal_trees(r.t, want.t));

  // There is no leaf to distribute over, so the call throws. The node still belongs to the test,
  // which releases it.
  Tree* bad = new Tree(TreeOp::negateop);
  EXPECT_THROW(bad->distribute_unop(), RTException);
  Tree::delete_node(bad);
}

TEST(Tree, DistributeLeftAndRight) {
  // p * (x + y + z) with a three-leaf sum node.
  Tree* sum = new Tree(var(1), var(2), var(3));
  // The three-tree constructor makes a vector, so the operator is changed to addop. That sets
  // nleaf back to 2, which is why the count of 3 must be assigned afterwards.
  sum->set_op(TreeOp::addop);
  sum->nleaf = 3;
  Tree* t = bin(TreeOp::mulop, num(2.0), sum);
  Owned r(t->distribute_left());
  // No new root is made: the sum node moves to the top and the old product becomes its first leaf,
  // now holding p * x.
  EXPECT_EQ(r.t, sum);
  EXPECT_EQ(r.t->left, t);
  Owned want_left(bin(TreeOp::mulop, num(2.0), var(1)));
  Owned want_mid(bin(TreeOp::mulop, num(2.0), var(2)));
  Owned want_right(bin(TreeOp::mulop, num(2.0), var(3)));
  EXPECT_TRUE(equal_trees(r.t->left, want_left.t));
  EXPECT_TRUE(equal_trees(r.t->right, want_mid.t));
  EXPECT_TRUE(equal_trees(r.t->extra, want_right.t));
  // Each product needs its own p, because a shared one would be freed once for each parent.
  EXPECT_NE(r.t->right->left, r.t->left->left);  // p is copied

  // (x - y) / q -> x/q - y/q, the divisor on the right of each part.
  Tree* q = var(9);
  Tree* u = bin(TreeOp::divop, bin(TreeOp::subop, var(1), var(2)), q);
  Owned s(u->distribute_right());
  Owned want(
      bin(TreeOp::subop, bin(TreeOp::divop, var(1), var(9)), bin(TreeOp::divop, var(2), var(9))));
  EXPECT_TRUE(equal_trees(s.t, want.t));
  // The original divisor stays with the left quotient. The right quotient needs a copy of its own.
  EXPECT_EQ(s.t->left->right, q);
}

TEST(Tree, SumLeaves) {
  Tree* x = var(1);
  Tree* v = new Tree(x, var(2), var(3));
  Owned r(v->sum_leaves());
  Owned want(bin(TreeOp::addop, bin(TreeOp::addop, var(1), var(2)), var(3)));
  EXPECT_TRUE(equal_trees(r.t, want.t));
  // The vector node is reused as the inner sum x + y. Its third leaf moves to the right of a new
  // outer sum, so extra must be null or z would be freed twice.
  EXPECT_EQ(r.t->left, v);
  EXPECT_EQ(r.t->left->extra, nullptr);

  // A two-component vector becomes the sum itself.
  Tree* w = new Tree(var(1), var(2), nullptr);
  // The constructor gives a vector three leaves, so a two-component one needs its count lowered by
  // hand.
  w->nleaf = 2;
  Owned s(w->sum_leaves());
  EXPECT_EQ(s.t, w);
  EXPECT_EQ(s.t->op, TreeOp::addop);
}

TEST(Tree, SearchesOverTheWholeTree) {
  // sin(u) + vector(v#5, (2-D vector), w)
  Tree* inner = new Tree(var(7), var(8), nullptr);
  inner->nleaf = 2;
  Tree* outer = new Tree(new Tree(TreeOp::globalvar, 5), inner, new Tree(TreeOp::errorval, 6));
  Owned t(bin(TreeOp::addop, un(TreeOp::sinop, var(3)), outer));
  // The outer vector has 3 components and the nested one 2; the longest length in the whole
  // subtree is returned. A tree without vectors gives 0.
  EXPECT_EQ(t.t->max_vector_length(), 3);
  EXPECT_EQ(inner->max_vector_length(), 2);
  Owned plain(var(1));
  EXPECT_EQ(plain.t->max_vector_length(), 0);
  // The nine nodes are the sum, the sine and its variable, the outer vector, the global, the inner
  // vector with its two variables, and the errorval.
  EXPECT_EQ(tree_size(t.t), 9);

  NVector set;
  set.push(6);
  set.push(8);
  // The result is the node itself, not its number: 8 is the index of the inner vector's second
  // component. Global variables are matched too, as the next search for 5 shows.
  EXPECT_EQ(t.t->find_var_in_set(set), inner->right);
  NVector globals;
  globals.push(5);
  EXPECT_EQ(t.t->find_var_in_set(globals), outer->left);
  // The indices in the tree are 3, 5, 6, 7 and 8, so a search for 4 must end with null.
  NVector none;
  none.push(4);
  EXPECT_EQ(t.t->find_var_in_set(none), nullptr);
}

TEST(Tree, PropagateAngleFlagsUpward) {
  Tree* deg = num(30.0);
  deg->bitflags = Tree::DEGREES;
  Tree* keep = var(1);
  keep->bitflags = Tree::DONTSIMPLIFY;
  Tree* s = un(TreeOp::sinop, deg);
  Owned t(bin(TreeOp::mulop, keep, s));
  // The returned bits include DONTSIMPLIFY from the left leaf, although the parent node itself
  // stores just the angle bit. Return value and stored flags are therefore checked separately.
  EXPECT_EQ(t.t->propagate_angle_flags(), Tree::DEGREES | Tree::DONTSIMPLIFY);
  EXPECT_EQ(s->bitflags, Tree::DEGREES);
  // Only the angle bits move up.
  EXPECT_EQ(t.t->bitflags, Tree::DEGREES);
  EXPECT_EQ(keep->bitflags, Tree::DONTSIMPLIFY);
}

TEST(Tree, IllegalOperatorNamesTheWalkerAndOperator) {
  TextFile file;
  Owned t(un(TreeOp::fuzzop, var(1)));
  t.t->where.set(&file, 5, 1, 5, 4);
  try {
    t.t->illegal_operator("Expression Classifier");
    ADD_FAILURE() << "no error";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), RTException::stop_parse);
    EXPECT_STREQ(e.message(), "Expression Classifier has encountered\nan ILLEGAL OPERATOR (Fuzz)");
  }
}

TEST(Tree, ParseErrorAtTreeWithoutANode) {
  try {
    // With no node there is no location to report, yet the error stays a parse error, unlike the
    // refusal of keep_leaf. The text pieces are joined as they are, and the null adds nothing.
    Parse_Error_at_tree(nullptr, "Bad ", "thing", nullptr);
    ADD_FAILURE() << "no error";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), RTException::stop_parse);
    EXPECT_STREQ(e.message(), "Bad thing");
  }
}

// ---- equality ----

TEST(Tree, EqualTreesCases) {
  // Arguments form a chain through the right pointers. For {a, b}, left holds an argchain with a,
  // whose right is an argchain with b, whose right is null.
  auto fn = [](int index, std::initializer_list<Tree*> args) {
    Tree* f = new Tree(TreeOp::function, index);
    // Points at the place where the next link belongs: first the function's left, then the right
    // of the last link. This keeps the arguments in order without a special case for the first.
    Tree** slot = &f->left;
    for (Tree* a : args) {
      Tree* link = bin(TreeOp::argchain, a, nullptr);
      *slot = link;
      slot = &link->right;
    }
    return f;
  };
  auto text = [](const char* s) {
    // The node refers to a string stored elsewhere, so the strings must outlive the trees. Four
    // slots match the four calls in the table; a fifth call would overwrite the first string.
    static BString store[4];
    static int next = 0;
    BString* b = &store[next++ % 4];
    b->assign_cstr(s);
    return new Tree(TreeOp::treestring, b);
  };
  auto old = [](int v, int level) {
    Tree* t = new Tree(TreeOp::oldvarble, v);
    t->idat = level;
    return t;
  };
  auto node = [](int n, int label) {
    Tree* t = new_unop_indexed(var(1), TreeOp::nodexyz, n);
    // The label sits apart from the index, so the cases can vary either one while the other stays
    // equal.
    t->kdat = label;
    return t;
  };
  auto deriv = [](int code) {
    Tree* t = un(TreeOp::deriv, var(1));
    t->dc1 = code;
    return t;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    Tree* a;
    Tree* b;
    bool equal;
  };
  // Each pair is meant to differ in the one respect its name gives. In "function common part" the
  // argument lists have lengths 1 and 2 and still count as equal, as only the shared arguments are
  // compared.
  Case cases[] = {
      {"a*b b*a", bin(TreeOp::mulop, var(1), var(2)), bin(TreeOp::mulop, var(2), var(1)), true},
      {"a-b b-a", bin(TreeOp::subop, var(1), var(2)), bin(TreeOp::subop, var(2), var(1)), false},
      {"a-b a-b", bin(TreeOp::subop, var(1), var(2)), bin(TreeOp::subop, var(1), var(2)), true},
      {"random", un(TreeOp::randomf, num(1.0)), un(TreeOp::randomf, num(1.0)), false},
      {"values", num(2.0), num(2.0), true},
      {"NaN", num(nan), num(nan), false},
      {"zero leaves", new Tree(TreeOp::realzero), new Tree(TreeOp::realzero), true},
      {"variables", var(1), var(2), false},
      {"old level", old(1, 1), old(1, 2), false},
      {"old same", old(1, 2), old(1, 2), true},
      {"never-equal leaf", new Tree(TreeOp::jelem, 1), new Tree(TreeOp::jelem, 1), false},
      {"strings", text("abc"), text("abc"), true},
      {"strings differ", text("abc"), text("abd"), false},
      {"power index", new_unop_indexed(var(1), TreeOp::intpower, 2),
       new_unop_indexed(var(1), TreeOp::intpower, 3), false},
      {"derivative code", deriv(1), deriv(2), false},
      {"derivative", deriv(1), deriv(1), true},
      {"matrix index", new Tree(TreeOp::matrixix, 1), new Tree(TreeOp::matrixix, 2), false},
      {"integral weight", new_unop_indexed(var(1), TreeOp::integral, 1),
       new_unop_indexed(var(1), TreeOp::integral, 3), false},
      {"vdot commuted", bin(TreeOp::vdot, var(1), var(2)), bin(TreeOp::vdot, var(2), var(1)), true},
      {"vcross commuted", bin(TreeOp::vcross, var(1), var(2)), bin(TreeOp::vcross, var(2), var(1)),
       false},
      {"null vectors", new Tree(TreeOp::nullvector), new Tree(TreeOp::nullvector), true},
      {"vector lengths", new Tree(1.0, 2.0, 3.0),
       [] {
         Tree* v = new Tree(1.0, 2.0, 3.0);
         // Free_Tree also nulls extra, so freeing the vector later does not touch the old
         // component again. The count then drops to 2, leaving the length as the only difference.
         Free_Tree(v->extra);
         v->nleaf = 2;
         return v;
       }(),
       false},
      {"function arguments", fn(3, {var(1), var(2)}), fn(3, {var(1), var(2)}), true},
      {"function common part", fn(3, {var(1)}), fn(3, {var(1), var(2)}), true},
      {"function differs", fn(3, {var(1), var(2)}), fn(3, {var(1), var(3)}), false},
      {"function number", fn(3, {var(1)}), fn(4, {var(1)}), false},
      {"node label", node(1, 4), node(1, 5), false},
      {"node coordinate", node(1, 4), node(2, 4), false},
      {"node same", node(2, 4), node(2, 4), true},
      {"fuzz never", un(TreeOp::fuzzop, var(1)), un(TreeOp::fuzzop, var(1)), false},
  };
  for (Case& c : cases) {
    // Each pair is compared both ways round, since equality must not depend on which tree comes
    // first.
    EXPECT_EQ(equal_trees(c.a, c.b), c.equal) << c.what;
    EXPECT_EQ(equal_trees(c.b, c.a), c.equal) << c.what;
    Free_Tree(c.a);
    Free_Tree(c.b);
  }
}

TEST(Tree, EqualTreesNullsConditionalsAndReferences) {
  EXPECT_TRUE(equal_trees(nullptr, nullptr));
  Owned a(var(1));
  EXPECT_FALSE(equal_trees(a.t, nullptr));
  EXPECT_TRUE(equal_trees(a.t, a.t));

  // if c then a else b: the condition is in extra.
  auto cond = [](int c) {
    Tree* t = new Tree(TreeOp::ifthen);
    t->left = var(1);
    t->right = var(2);
    // The branches are the same for every c, so c1 and c3 differ just in the variable of the
    // condition, 3 against 4.
    t->extra = bin(TreeOp::ltnop, var(c), num(0.0));
    return t;
  };
  Owned c1(cond(3)), c2(cond(3)), c3(cond(4));
  EXPECT_TRUE(equal_trees(c1.t, c2.t));
  EXPECT_FALSE(equal_trees(c1.t, c3.t));

  // A reference equals the very node it points at, not an equal copy.
  Tree* target = bin(TreeOp::addop, var(1), var(2));
  // Locals are destroyed in reverse order, so the references declared later are released before
  // the definition they point at.
  Owned def(new_unop(target, TreeOp::subdef));
  Owned ref(new Tree(TreeOp::subref, 1));
  ref.t->left = def.t;
  // A structural copy of the definition, used to show that a reference goes by the address of its
  // target.
  Owned other(copy_tree(def.t));
  EXPECT_TRUE(equal_trees(ref.t, def.t));
  EXPECT_TRUE(equal_trees(def.t, ref.t));
  EXPECT_FALSE(equal_trees(ref.t, other.t));
  Owned ref2(new Tree(TreeOp::subref, 1));
  ref2.t->left = def.t;
  EXPECT_TRUE(equal_trees(ref.t, ref2.t));
  // Both references still have index 1, so the different targets alone make them unequal.
  ref2.t->left = other.t;
  EXPECT_FALSE(equal_trees(ref.t, ref2.t));
}

// ---- debug printers ----

TEST(Tree, DebugPrinters) {
  char* buffer = nullptr;
  size_t size = 0;
  // open_memstream collects the output in a buffer it allocates. The pointer and size are up to
  // date after a flush or close, so the stream is closed before buffer is read, and the caller
  // frees it.
  FILE* f = open_memstream(&buffer, &size);
  ASSERT_NE(f, nullptr);
  Tree t(TreeOp::addop, 3);
  t.dc1 = 2;
  t.rhsclass = RHSClass::Coordex;
  t.valclass = ValClass::Matrix;
  t.Torder = 1;
  t.Xorder = 2;
  t.print_node(f, "here");
  // Printed once before any flag is set, to get the "(no flags)" line, and again after two flags
  // are set.
  t.print_flags(f);
  t.bitflags = Tree::DONTSIMPLIFY | Tree::RADIANS;
  t.print_flags(f);
  // The operator code is printed in hexadecimal: 211 is 13 * 16 + 3, hence "d3" in the expected
  // text.
  Tree::print_opcode(f, TreeOp::lastop, "end\n");
  fclose(f);
  EXPECT_EQ(std::string(buffer),
            "here:\nop=113 group=2 nleaf=2 RHSClass=2 valueclass=5 Torder=1 Xorder=2\n"
            "Leaves=2 Group=2 Commute=1 OpName=addop TrapName=Add\n"
            "(no flags)\n"
            "DONTSIMPLIFY RADIANS \n"
            "d3 lastop end\n");
  free(buffer);

  // The forms that include the node address.
  char line[200];
  buffer = nullptr;
  f = open_memstream(&buffer, &size);
  // The bars keep the three outputs apart in the single string that is compared.
  t.print_summary(f, "s");
  fputc('|', f);
  t.print_group(f, "g");
  fputc('|', f);
  // A null tree is reported in the output and not dereferenced.
  Tree::print_op(nullptr, f, "x", true);
  fclose(f);
  // The address of t changes from run to run, so the expected line is built with the same %p
  // format the printers use.
  snprintf(line, sizeof line,
           "%p addop(RHS:Coordex,TIME:1,XORDER:2,VALUE:Matrix) s|"
           "%p binops(addop,I3,D2) g|(nil) BAD Tree PTR x",
           static_cast<void*>(&t), static_cast<void*>(&t));
  EXPECT_EQ(std::string(buffer), line);
  free(buffer);
}
