/*
 * Builds, rewrites, compares, frees and prints expression nodes whose shape is looked up by
 * operator code. init and set_op take group and nleaf from the operator table, and the recursive
 * walks then follow only leaves 1..nleaf, so a slot beyond that count can hold a number or a
 * borrowed pointer without being followed. Rewrites such as distribute_left reuse existing nodes
 * and hand back the new top, so the caller must carry on with the returned pointer. A thread-local
 * ledger pointer ties construction and deletion together: init enters a node in the innermost open
 * ledger and the destructor takes it out, which lets a failed pass delete what is still alive.
 * Errors found at a node go through Parse_Error_at_tree, which picks a script error or an
 * execution error by whether the node has a source location.
 */
#include "expr/tree.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <unordered_set>

#include "base/bstring.h"
#include "base/eval_workspace_head.h"
#include "base/log.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "containers/ivector.h"
#include "containers/points.h"

namespace {

constexpr int kLastOp = TreeOp::lastop;

// Maps codes outside the table to its last row, so -1 and 300 both become 211 and a lookup stays
// within the 212 rows. A node built from such a code therefore carries op 211, which Free_Tree
// refuses to free.
int clamp_code(int code) {
  return (code < 0 || code > kLastOp) ? kLastOp : code;
}

// One pointer for the whole process, not per thread, and read without a lock. While it is null,
// CoordTag finds no name and raises.
CoordNameHook g_coord_name_hook = nullptr;

// Every field, the data slots byte for byte (they may hold a value, two
// integers or a pointer).
void copy_fields(Tree* to, const Tree* from) {
  // A field added to Tree has to be added here too, or clone_node and copy_tree leave it at the
  // value the constructor gave it.
  to->op = from->op;
  to->group = from->group;
  to->nleaf = from->nleaf;
  to->bitflags = from->bitflags;
  to->rhsclass = from->rhsclass;
  to->valclass = from->valclass;
  to->Xorder = from->Xorder;
  to->Torder = from->Torder;
  to->index = from->index;
  to->dc1 = from->dc1;
  to->dc2 = from->dc2;
  to->dc3 = from->dc3;
  to->du1 = from->du1;
  to->where = from->where;
  to->refname = from->refname;
  // The slot is a union and nothing here knows which member is in use, so the bytes are copied
  // instead of reading one member. On a 64-bit target the pointer's 8 bytes cover val and the
  // idat/jdat pair.
  std::memcpy(static_cast<void*>(&to->left), static_cast<const void*>(&from->left),
              sizeof(to->left));
  std::memcpy(static_cast<void*>(&to->right), static_cast<const void*>(&from->right),
              sizeof(to->right));
  to->extra = from->extra;
}

// The per-node data an operator carries besides its leaves: the index and
// the derivative codes. A node made to stand for the same operator over a
// part of the operand takes them along.
void copy_operator_data(Tree* to, const Tree* from) {
  to->index = from->index;
  to->dc1 = from->dc1;
  to->dc2 = from->dc2;
  to->dc3 = from->dc3;
  to->du1 = from->du1;
}

FILE* thread_debug_file() {
  ThreadContext* context = current_thread_context(-1);
  return context != nullptr ? context->debug_file : nullptr;
}

// Leaves 1..n of a and b pairwise equal.
bool equal_leaf_range(const Tree* a, const Tree* b, int from, int n) {
  // An empty range counts as equal. Callers rely on this: a one-leaf derivative node asks for
  // leaves 1..0, and a two-leaf commuted comparison asks for 3..2.
  for (int k = from; k <= n; ++k)
    if (!equal_trees(a->leaf(k), b->leaf(k))) return false;
  return true;
}

// The commuted comparison of the first two leaves (the others in place).
bool equal_commuted(const Tree* a, const Tree* b) {
  return equal_trees(a->left, b->right) && equal_trees(a->right, b->left) &&
         equal_leaf_range(a, b, 3, a->nleaf);
}

bool chain_continues(const Tree* link) {
  return link != nullptr && link->op != TreeOp::realzero;
}

}  // namespace

// ---- the ledger of a pass ----

namespace {

// Head of a per-thread stack of ledgers linked through outer_. Ledgers must close in the reverse
// order of opening, because closing one simply puts its outer_ back here.
thread_local TreeLedger* t_ledger = nullptr;

}  // namespace

struct TreeLedger::Nodes {
  // A set, so entering a node twice is harmless. That happens when reset runs init again on a
  // recorded node or when a node is reachable by two paths.
  std::unordered_set<Tree*> live;
};

// The nodes of the argument were made before this ledger opened, so init never entered them here;
// add walks the tree to record them.
TreeLedger::TreeLedger(Tree* tree) : nodes_(new Nodes), outer_(t_ledger) {
  add(tree);
  t_ledger = this;
}

TreeLedger::~TreeLedger() {
  // After free_all the outer ledger is already current again and the record is empty, so only the
  // set itself remains to be deleted.
  if (!closed_) {
    t_ledger = outer_;
    // What this pass left alive belongs to the enclosing pass as well.
    if (outer_ != nullptr) outer_->nodes_->live.insert(nodes_->live.begin(), nodes_->live.end());
  }
  delete nodes_;
}

TreeLedger* TreeLedger::open() { return t_ledger; }

void TreeLedger::add(Tree* tree) {
  if (tree == nullptr) return;
  nodes_->live.insert(tree);
  // The walk stops at nleaf, so the target of a subref, which has no leaves, is not pulled into
  // the record through the reference.
  for (int k = 1; k <= tree->nleaf && k <= 3; ++k) add(tree->leaf(k));
}

void TreeLedger::keep(const Tree* tree) {
  if (tree == nullptr) return;
  // The const_cast only serves to form the lookup key; the node is not changed.
  nodes_->live.erase(const_cast<Tree*>(tree));
  for (int k = 1; k <= tree->nleaf && k <= 3; ++k) keep(tree->leaf(k));
}

void TreeLedger::free_all() {
  // Closed first, so that the deletions leave the enclosing pass's record
  // (when there is one) and not this one's.
  t_ledger = outer_;
  closed_ = true;
  // The destructor of each node erases it from the ledger in t_ledger. If that were still this
  // one, the erase would invalidate the iterator of this loop.
  for (Tree* node : nodes_->live) {
    node->nleaf = 0;
    delete node;
  }
  nodes_->live.clear();
}

Tree::~Tree() {
  // Erasing a node that was never recorded does nothing, so nodes older than the ledger can be
  // deleted while it is open.
  if (t_ledger != nullptr) t_ledger->nodes_->live.erase(this);
}

// ---- construction ----

void Tree::init(int code, int idx) {
  if (t_ledger != nullptr) t_ledger->nodes_->live.insert(this);
  const TreeOperator& row = op_row(code);
  op = static_cast<uint8_t>(clamp_code(code));
  group = row.group;
  nleaf = row.leaves;
  bitflags = 0;
  rhsclass = 0;
  valclass = 0;
  Xorder = 0;
  Torder = 0;
  // Values beyond 16 bits wrap although the field has 32: an idx of 40000 is stored as 40000 -
  // 65536 = -25536.
  index = static_cast<int16_t>(idx);
  dc1 = dc2 = dc3 = du1 = 0;
  refname = nullptr;
  left = nullptr;
  right = nullptr;
  extra = nullptr;
}

Tree::Tree() {
  init(TreeOp::undef, 0);
}

Tree::Tree(int code) {
  init(code, 0);
}

Tree::Tree(int code, int idx) {
  init(code, idx);
}

Tree::Tree(int code, const void* name) {
  init(code, 0);
  // Only the pointer is stored, so the text or symbol record must outlive this node and any copy
  // made of it.
  refname = name;
}

Tree::Tree(int code, int idx, const void* name) {
  init(code, idx);
  refname = name;
}

Tree::Tree(int code, const TextLoc& loc) {
  init(code, 0);
  where = loc;
}

Tree::Tree(double value) {
  init(TreeOp::realval, 0);
  val = value;
}

Tree::Tree(const TextLoc& loc, double value) {
  init(TreeOp::realval, 0);
  val = value;
  where = loc;
}

Tree::Tree(double x, double y, double z) {
  init(TreeOp::vector, 0);
  left = new Tree(x);
  right = new Tree(y);
  extra = new Tree(z);
}

Tree::Tree(Tree* x, Tree* y, Tree* z) {
  // The three subtrees become owned by this node, so the caller must not free them or hang them in
  // a second tree.
  init(TreeOp::vector, 0);
  left = x;
  right = y;
  extra = z;
}

Tree::Tree(const DPoint3& point) {
  init(TreeOp::pointval, 0);
  left = new Tree(point.x);
  right = new Tree(point.y);
  extra = new Tree(point.z);
}

Tree::Tree(const DPoint3& point, const TextLoc& loc) : Tree(point) {
  where = loc;
}

Tree* Tree::CoordTag(int n) {
  KX_TRACE("Tree::CoordTag");
  const BString* name = nullptr;
  EvalWorkspaceHead* workspace = kx_trace.context()->eval_workspace;
  // problem in the workspace is a pointer to a pointer. Both levels are tested, since a workspace
  // may exist with no problem bound to it.
  PDEData* problem =
      (workspace != nullptr && workspace->problem != nullptr) ? *workspace->problem : nullptr;
  if (problem != nullptr && g_coord_name_hook != nullptr) name = g_coord_name_hook(problem, n);
  if (name == nullptr) {
    char text[96];
    snprintf(text, sizeof text, "Tree::CoordTag: no name of coordinate %d in the bound problem", n);
    UNCLE(text);
  }
  return new Tree(TreeOp::coordop, n, name);
}

void Tree::reset(int code, int idx) {
  TextLoc kept = where;
  init(code, idx);
  where = kept;
}

void set_coord_name_hook(CoordNameHook hook) {
  g_coord_name_hook = hook;
}

CoordNameHook coord_name_hook() {
  return g_coord_name_hook;
}

// ---- table lookups ----

const TreeOperator& Tree::op_row(int code) {
  return tree_operators[clamp_code(code)];
}

void Tree::op_name(int code, BString& out) {
  out.assign_cstr(op_name(code));
}

void Tree::op_name(BString& out) const {
  out.assign_cstr(op_name());
}

const char* Tree::group_name(int g) {
  static const char* const names[] = {"leafops",  "unops",      "binops",    "integrops",
                                      "derivops", "complexops", "vectorops", "weirdops"};
  return (g >= 0 && g <= 7) ? names[g] : "BADGROUP";
}

const char* Tree::valclass_name(int c) {
  static const char* const names[] = {"Scalar", "Vector", "Complex", "CxVector", "Array",
                                      "Matrix", "Tensor", "String",  "Point",    "Unknown"};
  return (c >= 0 && c <= 9) ? names[c] : "Unknown";
}

const char* Tree::rhsclass_name(int c) {
  static const char* const names[] = {"NoRHSclass", "Constex", "Coordex",
                                      "Varex",      "Lamdex",  "BADRHS"};
  return (c >= 0 && c <= 5) ? names[c] : "BADRHS";
}

void Tree::set_leaf(int k, Tree* t) {
  if (k == 1)
    left = t;
  else if (k == 2)
    right = t;
  else
    extra = t;
}

// ---- freeing ----

void Free_Tree(Tree*& tree) {
  // Leaves go first because the destructor does not follow them; deleting a node directly would
  // lose its subtrees.
  if (tree == nullptr) return;
  // In practice this catches 211, the code init gives to an out-of-range operator, as well as the
  // byte values 212 to 255. The leaf count of such a node cannot be relied on, so its leaves are
  // not followed either.
  if (tree->op > TreeOp::bzposop) {
    // A node with an impossible code may not be what it seems: leave it
    // allocated and say where it was met.
    KX_TRACE("Free_Tree");
    write_log("Free_Tree %p ILLEGAL OP=%d\n", static_cast<void*>(tree), tree->op);
    FILE* debug = kx_trace.context()->debug_file;
    if (debug != nullptr) {
      fprintf(debug, "Free_Tree %p ILLEGAL OP=%d\n", static_cast<void*>(tree), tree->op);
      if (kx_trace.context()->tb != nullptr) kx_trace.context()->tb->dump(debug);
    }
    return;
  }
  // leaf(k) returns extra for every k above 2, so the cap at 3 keeps a larger nleaf from visiting
  // that slot again.
  for (int k = 1; k <= tree->nleaf && k <= 3; ++k) {
    Tree* leaf = tree->leaf(k);
    if (leaf != nullptr) Free_Tree(leaf);
    tree->set_leaf(k, leaf);
  }
  delete tree;
  tree = nullptr;
}

void Tree::delete_node(Tree* node) {
  if (node == nullptr) invalid_tree_address();
  node->nleaf = 0;
  delete node;
}

void Tree::free_leaves() {
  for (int k = 1; k <= nleaf && k <= 3; ++k) {
    Tree* leaf = this->leaf(k);
    if (leaf == nullptr) continue;
    Free_Tree(leaf);
    // Free_Tree nulled only the local copy, so the result is written back. A leaf refused for its
    // illegal code comes back non-null and stays in its slot.
    set_leaf(k, leaf);
  }
}

Tree* Tree::keep_leaf(int k) {
  KX_TRACE("Tree::keep_leaf");
  if (k < 1 || k > nleaf) Parse_Error_at_tree(this, "Illegal Leaf Selector", nullptr, nullptr);
  Tree* kept = leaf(k);
  // The slot has to be emptied before free_leaves runs, or the kept subtree would be freed with
  // the others.
  set_leaf(k, nullptr);
  free_leaves();
  delete_node(this);
  return kept;
}

void Tree::make_constant(double value) {
  // The leaves must go before val is written: val shares storage with left, and writing it first
  // would destroy the pointer to the first subtree.
  free_leaves();
  group = 0;
  nleaf = 0;
  dc1 = dc2 = dc3 = du1 = 0;
  right = nullptr;
  extra = nullptr;
  val = value;
  // The comparison also holds for -0.0, so that becomes realzero too. A zero made here differs in
  // op from the realval leaf that Tree(0.0) makes, and equal_trees treats the two as different.
  op = value == 0.0 ? TreeOp::realzero : TreeOp::realval;
}

// ---- copies and editing ----

Tree* copy_tree(const Tree* tree) {
  if (tree == nullptr) return nullptr;
  KX_TRACE("Tree::copy");
  // The clone still points at the source's leaves until the loop replaces them with copies. Slots
  // past nleaf keep the cloned bytes, which is how a constant's value or a subref's target gets
  // across.
  Tree* copy = tree->clone_node();
  for (int k = 1; k <= tree->nleaf && k <= 3; ++k) {
    const Tree* leaf = tree->leaf(k);
    if (leaf != nullptr) copy->set_leaf(k, copy_tree(leaf));
  }
  return copy;
}

Tree* Tree::clone_node() const {
  Tree* node = new Tree();
  copy_fields(node, this);
  return node;
}

// op need not be unary: distribute_left, distribute_right and sum_leaves use this to start a
// binary node and then fill right. Until they do, right is null, which the tree walks accept.
Tree* new_unop(Tree* leaf, int op) {
  Tree* node = new Tree(op);
  node->left = leaf;
  if (leaf != nullptr) {
    node->rhsclass = leaf->rhsclass;
    node->valclass = leaf->valclass;
    node->Xorder = leaf->Xorder;
    node->Torder = leaf->Torder;
    node->where = leaf->where;
  }
  return node;
}

Tree* new_unop_indexed(Tree* leaf, int op, int index) {
  Tree* node = new_unop(leaf, op);
  node->index = static_cast<int16_t>(index);
  return node;
}

void Tree::set_op(int code) {
  // Unlike the constructors, which clamp, this raises on a bad code. The test comes before op_row,
  // which would otherwise silently supply row 211.
  if (code < 0 || code > kLastOp) {
    char text[64];
    snprintf(text, sizeof text, "Tree::set_op: operator code %d is not 0-211", code);
    TRAP(text);
  }
  const TreeOperator& row = op_row(code);
  op = static_cast<uint8_t>(code);
  group = row.group;
  // Freeing and copying go by this count. If it shrinks, the caller must already have taken or
  // freed the leaves beyond it; if it grows, the newly counted slots must hold null or real nodes.
  nleaf = row.leaves;
}

void Tree::set_op_indexed(int code, int idx) {
  set_op(code);
  index = idx;
}

// Wraps each operand of the inner node in its own copy of this operator, so negateop over (a + b)
// becomes (-a) + (-b). Nothing checks that the operator really distributes over the inner one;
// that is up to the caller.
Tree* Tree::distribute_unop() {
  KX_TRACE("Tree::distribute_unop");
  Tree* inner = left;
  if (inner == nullptr) invalid_tree_address();
  for (int k = 1; k <= inner->nleaf && k <= 3; ++k) {
    Tree* part = new_unop(inner->leaf(k), op);
    copy_operator_data(part, this);
    inner->set_leaf(k, part);
  }
  // inner is now the result and no longer belongs to this node, which is deleted next. No member
  // may be used after that, hence the return through the local.
  left = nullptr;
  delete_node(this);
  return inner;
}

Tree* Tree::distribute_left() {
  KX_TRACE("Tree::distribute_left");
  Tree* inner = right;
  if (inner == nullptr || left == nullptr) invalid_tree_address();
  Tree* p = left;
  // With 2 * (x + y), this node turns into 2 * x and becomes the left leaf of the sum, while a new
  // node holds copy(2) * y. The original p stays here and the other products get copies, so no
  // subtree ends up with two owners.
  right = inner->left;  // this node becomes (p op x)
  inner->left = this;
  for (int k = 2; k <= inner->nleaf && k <= 3; ++k) {
    Tree* operand = inner->leaf(k);
    // new_unop puts operand in left and takes classes, orders and location from it; left is then
    // overwritten with the copy of p and operand moves to right.
    Tree* part = new_unop(operand, op);
    copy_operator_data(part, this);
    part->left = copy_tree(p);
    part->right = operand;
    inner->set_leaf(k, part);
  }
  return inner;
}

Tree* Tree::distribute_right() {
  KX_TRACE("Tree::distribute_right");
  Tree* inner = left;
  if (inner == nullptr || right == nullptr) invalid_tree_address();
  Tree* p = right;
  // Mirror image of distribute_left: (x + y) * 2 becomes x * 2 in this node and y * copy(2) in a
  // new one. Here new_unop already leaves operand in the left slot where it belongs.
  left = inner->left;  // this node becomes (x op p)
  inner->left = this;
  for (int k = 2; k <= inner->nleaf && k <= 3; ++k) {
    Tree* operand = inner->leaf(k);
    Tree* part = new_unop(operand, op);
    copy_operator_data(part, this);
    part->right = copy_tree(p);
    inner->set_leaf(k, part);
  }
  return inner;
}

Tree* Tree::sum_leaves() {
  if (nleaf >= 3) {
    Tree* z = extra;
    // z moves to the new top node, so it is cleared here before set_op changes this node into the
    // inner sum.
    extra = nullptr;
    set_op(TreeOp::addop);
    Tree* top = new_unop(this, TreeOp::addop);
    top->right = z;
    return top;
  }
  Free_Tree(extra);
  extra = nullptr;
  set_op(TreeOp::addop);
  return this;
}

int tree_size(const Tree* tree) {
  // Null leaves count 0. A node reachable by two paths counts once for each path, and a subref
  // counts 1 without its target.
  if (tree == nullptr) return 0;
  int n = 1;
  for (int k = 1; k <= tree->nleaf && k <= 3; ++k) n += tree_size(tree->leaf(k));
  return n;
}

int Tree::max_vector_length() const {
  int most = op == TreeOp::vector ? nleaf : 0;
  for (int k = 1; k <= nleaf && k <= 3; ++k) {
    const Tree* t = leaf(k);
    if (t == nullptr) continue;
    int m = t->max_vector_length();
    if (m > most) most = m;
  }
  return most;
}

Tree* Tree::find_var_in_set(const NVector& set) {
  switch (op) {
    case TreeOp::varble:
    case TreeOp::vardot:
    case TreeOp::globalvar:
    case TreeOp::globaldot:
    case TreeOp::jump:
    case TreeOp::varrayref:
    case TreeOp::errorval:
      // set.find takes 16 bits, so the range is tested before the cast; otherwise index 65541
      // would be looked up as 5.
      if (index >= 0 && index <= 0xFFFF && set.find(static_cast<uint16_t>(index)) != 0) return this;
      break;
    default:
      break;
  }
  for (int k = 1; k <= nleaf && k <= 3; ++k) {
    Tree* t = leaf(k);
    if (t == nullptr) continue;
    Tree* found = t->find_var_in_set(set);
    if (found != nullptr) return found;
  }
  return nullptr;
}

uint8_t Tree::propagate_angle_flags() {
  uint8_t all = bitflags;
  for (int k = 1; k <= nleaf && k <= 3; ++k) {
    Tree* t = leaf(k);
    if (t != nullptr) all |= t->propagate_angle_flags();
  }
  // Only the angle bits are stored, but the full OR is returned. With a root holding 1 and a leaf
  // holding 4, the result is 5 and the root becomes 5; a parent with no flags of its own would
  // then store just 4.
  bitflags |= all & (DEGREES | RADIANS);
  return all;
}

void Tree::illegal_operator(const char* caller) const {
  char text[160];
  snprintf(text, sizeof text, "%s has encountered\nan ILLEGAL OPERATOR (%s)",
           caller != nullptr ? caller : "", trap_name());
  FILE* debug = thread_debug_file();
  if (debug != nullptr) fprintf(debug, "%s\n", text);
  Parse_Error_at_tree(this, text, nullptr, nullptr);
}

void Tree::invalid_tree_address() {
  char text[64];
  snprintf(text, sizeof text, "Invalid Tree Address %p", static_cast<void*>(nullptr));
  Exec_Error(text);
}

void Parse_Error_at_tree(const Tree* node, const char* message, const char* extra1,
                         const char* extra2) {
  // The next line reads node, so this call must not return.
  if (node == nullptr) Parse_Error_noloc(message, extra1, extra2);
  // A null file marks a node without a source location, such as one built from a bare value; those
  // fall through to the execution error.
  if (node->where.file != nullptr) Parse_Error(node->where, message, extra1, extra2);
  write_log("Invalid Tree reference in Parse_Error (Relay to Exec_Error)\n");
  // The execution error carries one text: keep the further texts with it.
  std::string text = message != nullptr ? message : "";
  if (extra1 != nullptr) text += extra1;
  if (extra2 != nullptr) text += extra2;
  Exec_Error(text.c_str());
}

// ---- equality ----

bool equal_trees(const Tree* a, const Tree* b) {
  // The last operand is followed by looping instead of recursing, so a long run of unary operators
  // or a right-nested chain of subtractions does not deepen the call stack.
  for (;;) {
    // Two nulls match, and a node matches itself before any operator rule is applied, so even a
    // randomf node equals itself.
    if (a == b) return true;
    if (a == nullptr || b == nullptr) return false;
    if (a->op != b->op) {
      // A subref stands for the node it points at, so it equals that very node. An equal copy at
      // another address does not match it.
      if (a->op == TreeOp::subref && a->left == b) return true;
      if (b->op == TreeOp::subref && b->left == a) return true;
      return false;
    }
    if (a->dc1 != b->dc1 || a->dc2 != b->dc2 || a->dc3 != b->dc3 || a->du1 != b->du1) return false;
    const TreeOperator& row = Tree::op_row(a->op);
    switch (a->group) {
      case TreeGroup::leafops:
        return equal_leaves(a, b);
      case TreeGroup::unops:
        switch (a->op) {
          case TreeOp::randomf:
            return false;  // each call draws a new number
          case TreeOp::intpower:
          case TreeOp::besjop:
          case TreeOp::besyop:
          case TreeOp::besiop:
          case TreeOp::beskop:
          case TreeOp::arrayix:
            // For these operators the index is part of the operation: two intpower nodes over the
            // same operand differ when their indexes do.
            if (a->index != b->index) return false;
            break;
          default:
            break;
        }
        a = a->left;
        b = b->left;
        continue;
      case TreeGroup::binops:
        if (a->op == TreeOp::matrixix) {
          if (a->index != b->index || !equal_trees(a->left, b->left)) return false;
          a = a->right;
          b = b->right;
          continue;
        }
        if (!(row.commute & 1)) {
          if (!equal_trees(a->left, b->left)) return false;
          a = a->right;
          b = b->right;
          continue;
        }
        // Only the two operands of this node are exchanged: a + b equals b + a, but (a + b) + c
        // does not equal a + (b + c), since nothing is regrouped.
        if (equal_trees(a->left, b->left) && equal_trees(a->right, b->right)) return true;
        return equal_trees(a->left, b->right) && equal_trees(a->right, b->left);
      case TreeGroup::integrops:
        if (a->index != b->index) return false;
        a = a->left;
        b = b->left;
        continue;
      case TreeGroup::derivops:
        if (a->nleaf != b->nleaf) return false;
        // Compares all leaves but the last, which the loop then takes up. With one leaf this range
        // is empty; with none the test below ends the comparison as equal.
        if (!equal_leaf_range(a, b, 1, a->nleaf - 1)) return false;
        if (a->nleaf == 0) return true;
        a = a->leaf(a->nleaf);
        b = b->leaf(b->nleaf);
        continue;
      case TreeGroup::complexops:
      case TreeGroup::vectorops:
        // These are equal by operator alone, once the derivative codes above have matched; their
        // leaves are not looked at.
        if (a->op == TreeOp::complex0 || a->op == TreeOp::nullvector || a->op == TreeOp::unormop)
          return true;
        if (a->nleaf != b->nleaf) return false;
        if (equal_leaf_range(a, b, 1, a->nleaf)) return true;
        return (row.commute & 1) && a->nleaf >= 2 && equal_commuted(a, b);
      case TreeGroup::weirdops:
        return equal_weird_trees(a, b);
      default:
        return false;
    }
  }
}

bool equal_leaves(const Tree* a, const Tree* b) {
  switch (a->op) {
    case TreeOp::undef:
    case TreeOp::realzero:
    case TreeOp::stageval:
    case TreeOp::voljac:
    case TreeOp::Rlambda:
    case TreeOp::Ilambda:
    case TreeOp::mode:
    case TreeOp::dotwate:
    case TreeOp::scalesize:
    case TreeOp::cellsize:
      return true;
    case TreeOp::realval:
      // By the rules for doubles, 0.0 equals -0.0, and NaN differs from NaN unless equal_trees has
      // already matched the same node.
      return a->val == b->val;
    case TreeOp::coordop:
    case TreeOp::fargop:
    case TreeOp::globalmin:
    case TreeOp::globalmax:
    case TreeOp::timemin:
    case TreeOp::timemax:
    case TreeOp::areaint:
    case TreeOp::volint:
    case TreeOp::surfint:
    case TreeOp::bdryint:
    case TreeOp::timeint:
    case TreeOp::deltat:
    case TreeOp::sumvar:
    case TreeOp::jump:
    case TreeOp::arrayref:
    case TreeOp::matrixref:
    case TreeOp::param:
    case TreeOp::stageparam:
    case TreeOp::febasis:
    case TreeOp::tableval:
    case TreeOp::fitfun:
    case TreeOp::SAVE:
    case TreeOp::LUMP:
    case TreeOp::valop:
    case TreeOp::errorval:
    case TreeOp::varble:
    case TreeOp::vardot:
    case TreeOp::globalvar:
    case TreeOp::globaldot:
    case TreeOp::gminspot:
    case TreeOp::gmaxspot:
    case TreeOp::tminspot:
    case TreeOp::tmaxspot:
      return a->index == b->index;
    case TreeOp::oldvarble:
    case TreeOp::xferval:
      // idat occupies the same storage as left, which is free for it because these leaf operators
      // are compared without following any slot.
      return a->index == b->index && a->idat == b->idat;
    case TreeOp::treestring: {
      const BString* sa = a->ref_string();
      const BString* sb = b->ref_string();
      // The same text object, or null on both sides, needs no comparison; otherwise the characters
      // decide, so separate strings with the same content match.
      if (sa == sb) return true;
      if (sa == nullptr || sb == nullptr) return false;
      return sa->compare(*sb) == 0;
    }
    default:
      // Leaf codes not listed above, such as Lambda or varrayref, count as different even when
      // their fields agree; only the address test in equal_trees can match them.
      return false;
  }
}

bool equal_weird_trees(const Tree* a, const Tree* b) {
  switch (a->op) {
    case TreeOp::ifthen:
    case TreeOp::swageif:
    case TreeOp::rampif:
      // The condition (extra) first: it differs most often.
      return equal_trees(a->extra, b->extra) && equal_trees(a->left, b->left) &&
             equal_trees(a->right, b->right);
    case TreeOp::evalop:
      return equal_trees(a->left, b->left) && equal_trees(a->right, b->right);
    case TreeOp::pointvec:
    case TreeOp::pointval:
    case TreeOp::sumop:
    case TreeOp::cylspec:
      return equal_trees(a->left, b->left) && equal_trees(a->right, b->right) &&
             equal_trees(a->extra, b->extra);
    case TreeOp::movepoint:
      return a->index == b->index;
    case TreeOp::nodexyz:
      // kdat lies over right, so that slot is compared as an integer here and must not be followed
      // as a leaf.
      return a->kdat == b->kdat && a->index == b->index && equal_trees(a->left, b->left);
    case TreeOp::function: {
      if (a->index != b->index || a->nleaf != b->nleaf) return false;
      const Tree* ca = a->left;
      const Tree* cb = b->left;
      // Chains of argchain links; a chain that is a single argument compares
      // as that argument.
      while (chain_continues(ca) && chain_continues(cb)) {
        const bool la = ca->op == TreeOp::argchain;
        const bool lb = cb->op == TreeOp::argchain;
        if (!la || !lb) return equal_trees(ca, cb);
        if (!equal_trees(ca->left, cb->left)) return false;
        ca = ca->right;
        cb = cb->right;
      }
      return true;
    }
    case TreeOp::subref:
      // The target belongs to another part of the tree, so it is compared by address and not
      // walked.
      return a->left == b->left;
    default:
      return false;
  }
}

// ---- debug printers ----

void Tree::print_node(FILE* f, const char* caller) const {
  if (f == nullptr) return;
  const TreeOperator& row = op_row(op);
  // The first line prints what the node holds and the second what the table says for its operator,
  // so a node whose group or leaf count has drifted from its row shows up.
  fprintf(f, "%s:\nop=%d group=%d nleaf=%d RHSClass=%d valueclass=%d Torder=%d Xorder=%d\n",
          caller != nullptr ? caller : "", op, group, nleaf, rhsclass, valclass, Torder, Xorder);
  fprintf(f, "Leaves=%d Group=%d Commute=%d OpName=%s TrapName=%s\n", row.leaves, row.group,
          row.commute & 1, row.OpName, row.TrapName);
}

void Tree::print_op(const Tree* node, FILE* f, const char* caller, bool with_address) {
  if (f == nullptr) return;
  const char* tail = caller != nullptr ? caller : "";
  if (node == nullptr) {
    fprintf(f, "%p BAD Tree PTR %s", static_cast<const void*>(node), tail);
  } else if (with_address) {
    fprintf(f, "%p %s %s", static_cast<const void*>(node), node->op_name(), tail);
  } else {
    fprintf(f, "%s %s", node->op_name(), tail);
  }
}

void Tree::print_opcode(FILE* f, int code, const char* caller) {
  if (f == nullptr) return;
  // The number is the raw code while the name comes from the clamped row: 300 prints as 12c with
  // the name of operator 211.
  fprintf(f, "%x %s %s", static_cast<unsigned>(code), op_name(code),
          caller != nullptr ? caller : "");
}

void Tree::print_rhsclass(FILE* f, int c, const char* caller) {
  if (f != nullptr) fprintf(f, "%s %s", rhsclass_name(c), caller != nullptr ? caller : "");
}

void Tree::print_valclass(FILE* f, int c, const char* caller) {
  if (f != nullptr) fprintf(f, "%s %s", valclass_name(c), caller != nullptr ? caller : "");
}

void Tree::print_summary(FILE* f, const char* caller) const {
  if (f == nullptr) return;
  fprintf(f, "%p %s(RHS:%s,TIME:%d,XORDER:%d,VALUE:%s) %s", static_cast<const void*>(this),
          op_name(), rhsclass_name(rhsclass), Torder, Xorder, valclass_name(valclass),
          caller != nullptr ? caller : "");
}

void Tree::print_group(FILE* f, const char* caller) const {
  if (f == nullptr) return;
  fprintf(f, "%p %s(%s,I%d,D%d) %s", static_cast<const void*>(this), group_name(group), op_name(),
          index, dc1, caller != nullptr ? caller : "");
}

void Tree::print_flags(FILE* f) const {
  if (f == nullptr) return;
  // Bits outside these four are ignored, so a node with only other bits set prints as having no
  // flags.
  if ((bitflags & (DONTSIMPLIFY | DELETED | DEGREES | RADIANS)) == 0) {
    fputs("(no flags)\n", f);
    return;
  }
  if (bitflags & DONTSIMPLIFY) fputs("DONTSIMPLIFY ", f);
  if (bitflags & DELETED) fputs("DELETED ", f);
  if (bitflags & DEGREES) fputs("DEGREES ", f);
  if (bitflags & RADIANS) fputs("RADIANS ", f);
  fputs("\n", f);
}

void Tree::print_layout(FILE* f) const {
  if (f == nullptr) return;
  struct Field {
    const char* name;
    size_t offset;
  };
  // Kept by hand: a field added to Tree needs an entry here to be listed. Offsets print in
  // hexadecimal, so with the eight one-byte fields at 0 to 7 and index at 8, dc1 at 12 shows as c.
  static const Field fields[] = {
      {"op", offsetof(Tree, op)},
      {"group", offsetof(Tree, group)},
      {"nleaf", offsetof(Tree, nleaf)},
      {"bitflags", offsetof(Tree, bitflags)},
      {"rhsclass", offsetof(Tree, rhsclass)},
      {"valclass", offsetof(Tree, valclass)},
      {"Xorder", offsetof(Tree, Xorder)},
      {"Torder", offsetof(Tree, Torder)},
      {"index", offsetof(Tree, index)},
      {"dc1", offsetof(Tree, dc1)},
      {"dc2", offsetof(Tree, dc2)},
      {"dc3", offsetof(Tree, dc3)},
      {"du1", offsetof(Tree, du1)},
      {"where", offsetof(Tree, where)},
      {"refname", offsetof(Tree, refname)},
      {"left", offsetof(Tree, left)},
      {"right", offsetof(Tree, right)},
      {"extra", offsetof(Tree, extra)},
  };
  fprintf(f, "this     %p\n", static_cast<const void*>(this));
  for (const Field& field : fields) fprintf(f, "%-9s%zx\n", field.name, field.offset);
  fprintf(f, "total    %zx\n", sizeof(Tree));
}
