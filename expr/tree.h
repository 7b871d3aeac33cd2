// Tree: one node of an expression tree, with the constant operator table
// that gives each operator code its leaf count, group, commute flag and
// names.
//
// What the parser calls: the constructors (by operator code from TreeOp, by
// value, vectors and points), Tree::CoordTag, new_unop / new_unop_indexed,
// set_op, make_constant, propagate_angle_flags, copy_tree and Free_Tree.
//
// Ownership: a node owns its leaves 1..nleaf, recursively, and nothing else.
// refname is never owned; a subref node has no leaves and does not own the
// node its left slot points to. Nodes come one at a time from new; free a
// whole tree with Free_Tree, a single node whose leaves were taken with
// Tree::delete_node. The destructor never touches the leaves.
//
// Trees are built and rewritten by one thread (the job thread); worker
// threads only read finished trees. Nodes carry no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/text_loc.h"

class BString;
class NVector;
class PDEData;
class PVector;
class SymNode;
struct DPoint3;

// The operator codes 0-211, named as in the operator table. Unscoped inside
// the struct so that a code converts to int without a cast, while names such
// as sqrt or abs do not collide with the C library. The eigenvalue leaves
// drop the "%" of their table names (Rlambda is "%Rlambda").
struct TreeOp {
  enum Code : uint8_t {
    // leafops
    undef = 0,
    realzero = 1,
    realval = 2,
    coordop = 3,
    varble = 4,
    vardot = 5,
    oldvarble = 6,
    varpower = 7,
    globalvar = 8,
    globaldot = 9,
    jump = 10,
    varrayref = 11,
    garrayref = 12,
    arrayref = 13,
    matrixref = 14,
    farrayref = 15,
    param = 16,
    stageparam = 17,
    stageval = 18,
    fargop = 19,
    voljac = 20,
    Rlambda = 21,
    Ilambda = 22,
    Lambda = 23,
    mode = 24,
    febasis = 25,
    treestring = 26,
    tableval = 27,
    tablentry = 28,
    xferval = 29,
    fitfun = 30,
    resolfun = 31,
    SAVE = 32,
    LUMP = 33,
    partfun = 34,
    globalmin = 35,
    globalmax = 36,
    gminspot = 37,
    gmaxspot = 38,
    timemin = 39,
    timemax = 40,
    tminspot = 41,
    tmaxspot = 42,
    areaint = 43,
    volint = 44,
    surfint = 45,
    bdryint = 46,
    timeint = 47,
    jelem = 48,
    deltat = 49,
    dotwate = 50,
    valop = 51,
    sumvar = 52,
    scalesize = 53,
    cellsize = 54,
    celldx2 = 55,
    celldy2 = 56,
    celldz2 = 57,
    errorval = 58,
    unormx = 59,
    unormy = 60,
    unormz = 61,
    utanx = 62,
    utany = 63,
    utanz = 64,
    timerror = 65,
    unitx = 66,
    unity = 67,
    unitz = 68,
    Edgedistop = 69,
    // unops
    negateop = 70,
    intpower = 71,
    square = 72,
    sqrt = 73,
    round = 74,
    abs = 75,
    asinop = 76,
    acosop = 77,
    atanop = 78,
    sinop = 79,
    cosop = 80,
    tanop = 81,
    cotop = 82,
    sinhop = 83,
    coshop = 84,
    tanhop = 85,
    sechop = 86,
    cothhop = 87,
    cschop = 88,
    besjop = 89,
    besyop = 90,
    besiop = 91,
    beskop = 92,
    erfcop = 93,
    erfop = 94,
    expop = 95,
    log10op = 96,
    logop = 97,
    recipop = 98,
    signop = 99,
    ustepf = 100,
    upfactor = 101,
    lognot = 102,
    passive = 103,
    gamma = 104,
    eifun = 105,
    expint = 106,
    randomf = 107,
    varrayix = 108,
    garrayix = 109,
    arrayix = 110,
    transposop = 111,
    invertop = 112,
    // binops
    addop = 113,
    subop = 114,
    mulop = 115,
    divop = 116,
    modop = 117,
    powerop = 118,
    muladdop = 119,
    mulmulop = 120,
    divdivop = 121,
    atan2op = 122,
    atan2piop = 123,
    minop = 124,
    maxop = 125,
    urampf = 126,
    upulsef = 127,
    ltnop = 128,
    leqop = 129,
    equop = 130,
    neqop = 131,
    geqop = 132,
    gtrop = 133,
    logor = 134,
    logand = 135,
    gammai = 136,
    matrixix = 137,
    // integrops
    integral = 138,
    bintegral = 139,
    // derivops
    deriv = 140,
    vdiv = 141,
    grad = 142,
    vcurl = 143,
    del2 = 144,
    // complexops
    complex0 = 145,
    complexval = 146,
    realpart = 147,
    imagpart = 148,
    cexpop = 149,
    cexpop2 = 150,
    cargop = 151,
    cargop2 = 152,
    conjg = 153,
    clogop = 154,
    clog2 = 155,
    cabsop = 156,
    cabs2 = 157,
    csqrtop = 158,
    csqrtop2 = 159,
    // vectorops
    nullvector = 160,
    vector = 161,
    vdot = 162,
    vcross = 163,
    vmul = 164,
    vecleng = 165,
    vecleng2 = 166,
    vxcomp = 167,
    vycomp = 168,
    vzcomp = 169,
    vncomp = 170,
    vtcomp = 171,
    unormop = 172,
    tensor = 173,
    txxcomp = 174,
    txycomp = 175,
    txzcomp = 176,
    tyxcomp = 177,
    tyycomp = 178,
    tyzcomp = 179,
    tzxcomp = 180,
    tzycomp = 181,
    tzzcomp = 182,
    // weirdops
    ifthen = 183,
    swageif = 184,
    rampif = 185,
    fuzzop = 186,
    fuzzdif = 187,
    floorop = 188,
    ceilop = 189,
    pointvec = 190,
    pointval = 191,
    movepoint = 192,
    nodexyz = 193,
    function = 194,
    argchain = 195,
    sumop = 196,
    evalop = 197,
    subdef = 198,
    subref = 199,
    kkkrhs = 200,
    kkktime = 201,
    kkkord = 202,
    kkkxyz = 203,
    cubicf = 204,
    cubicg = 205,
    cylspec = 206,
    Frontop = 207,
    bxposop = 208,
    byposop = 209,
    bzposop = 210,
    lastop = 211
  };
  static constexpr int kCount = 212;
};

// Operator groups (the group column of the table).
struct TreeGroup {
  enum Code : uint8_t {
    leafops = 0,
    unops = 1,
    binops = 2,
    integrops = 3,
    derivops = 4,
    complexops = 5,
    vectorops = 6,
    weirdops = 7
  };
};

// Value classes, set by the classifier.
struct ValClass {
  enum Code : uint8_t {
    Scalar = 0,
    Vector = 1,
    Complex = 2,
    CxVector = 3,
    Array = 4,
    Matrix = 5,
    Tensor = 6,
    String = 7,
    Point = 8,
    Unknown = 9
  };
};

// Right-hand-side classes, set by the classifier.
struct RHSClass {
  enum Code : uint8_t {
    NoRHSclass = 0,
    Constex = 1,
    Coordex = 2,
    Varex = 3,
    Lamdex = 4,
    BADRHS = 5
  };
};

// One row of the operator table.
struct TreeOperator {
  uint8_t leaves;
  uint8_t group;
  uint8_t commute;  // bit 0: the two operands may be exchanged
  char OpName[15];
  char TrapName[32];
  char symbol[17];  // print symbol; " " where the operator prints otherwise
};

// The 212 rows, indexed by operator code.
extern const TreeOperator tree_operators[TreeOp::kCount];

class Tree {
 public:
  // bitflags bits.
  static constexpr uint8_t DONTSIMPLIFY = 1;
  static constexpr uint8_t DELETED = 2;
  static constexpr uint8_t DEGREES = 4;
  static constexpr uint8_t RADIANS = 8;

  // Every constructor clamps the code (above 211 gives lastop), takes group
  // and nleaf from the table and clears everything else. An index is taken
  // as a signed 16-bit value. Note Tree(1) is operator realzero; a value
  // leaf needs a double, Tree(1.0).
  Tree();
  explicit Tree(int op);
  Tree(int op, int index);
  Tree(int op, const void* refname);
  Tree(int op, int index, const void* refname);
  Tree(int op, const TextLoc& where);
  // A realval leaf holding value (also for 0).
  explicit Tree(double value);
  Tree(const TextLoc& where, double value);
  // A vector node over three new realval leaves.
  Tree(double x, double y, double z);
  // A vector node that takes the three subtrees.
  Tree(Tree* x, Tree* y, Tree* z);
  // A pointval node over three new realval leaves (x, y, z).
  explicit Tree(const DPoint3& point);
  Tree(const DPoint3& point, const TextLoc& where);
  // Never touches the leaves.
  ~Tree();
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  // A coordop leaf for coordinate n (1-6) whose refname is entry n of the
  // coordinate-name list of the problem bound to the calling thread. UNCLE
  // when no problem is bound, no lookup is registered or the entry is
  // missing.
  static Tree* CoordTag(int n);

  // Re-initialises the node as the constructor would, keeping where. The
  // leaves are not freed.
  void reset(int op, int index);

  // ---- table lookups ----
  // The row of code (clamped to 211).
  static const TreeOperator& op_row(int code);
  const TreeOperator& op_row() const { return op_row(op); }
  static const char* op_name(int code) { return op_row(code).OpName; }
  const char* op_name() const { return op_row(op).OpName; }
  static void op_name(int code, BString& out);
  void op_name(BString& out) const;
  static const char* trap_name(int code) { return op_row(code).TrapName; }
  const char* trap_name() const { return op_row(op).TrapName; }
  // "leafops" .. "weirdops"; "BADGROUP" above 7.
  static const char* group_name(int group);
  // "Scalar" .. "Unknown"; "Unknown" above 9.
  static const char* valclass_name(int valclass);
  // "NoRHSclass" .. "BADRHS"; "BADRHS" above 5.
  static const char* rhsclass_name(int rhsclass);

  // ---- leaves (1-based, k <= 3; no check against nleaf) ----
  Tree* leaf(int k) const { return k == 1 ? left : k == 2 ? right : extra; }
  void set_leaf(int k, Tree* t);
  // refname read as the text of a coordop or treestring node, or as the
  // symbol record of the other operators.
  const BString* ref_string() const { return static_cast<const BString*>(refname); }
  const SymNode* ref_symbol() const { return static_cast<const SymNode*>(refname); }

  // ---- freeing ----
  // Sets nleaf to 0 and deletes the node alone (the caller took the
  // leaves). Null raises "Invalid Tree Address".
  static void delete_node(Tree* node);
  // Frees every non-null leaf 1..nleaf; the slots become null, nleaf stays.
  void free_leaves();
  static void free_leaves(Tree* node) {
    if (node != nullptr) node->free_leaves();
  }
  // Frees every leaf but leaf k, deletes this node and returns leaf k.
  // k above nleaf (or below 1): script error "Illegal Leaf Selector" at the
  // node, nothing freed.
  Tree* keep_leaf(int k);
  // Turns the node into a constant leaf in place (realzero when value == 0,
  // else realval; NaN gives realval). Keeps bitflags, classes, orders,
  // index, refname and where.
  void make_constant(double value);

  // ---- copies and editing ----
  // A new node with every field copied; the leaves are shared.
  Tree* clone_node() const;
  // Changes op, group and nleaf (and index); leaves untouched. The code must
  // be 0-211 (TRAP otherwise).
  void set_op(int op);
  void set_op_indexed(int op, int index);
  // op(a op2 b) -> op(a) op2 op(b); this unary node is deleted, the binary
  // node returned.
  Tree* distribute_unop();
  // p op (x op2 y [op2 z]) -> (p op x) op2 (copy(p) op y) [op2 (copy(p) op z)];
  // returns the op2 node.
  Tree* distribute_left();
  // (x op2 y [op2 z]) op p -> (x op p) op2 (y op copy(p)) [op2 (z op copy(p))].
  Tree* distribute_right();
  // Three leaves (x, y, z): returns a new addop(addop(x, y), z) built on this
  // node. Fewer: frees the third slot and becomes addop itself.
  Tree* sum_leaves();
  // The largest nleaf of any vector node in the tree; 0 when none.
  int max_vector_length() const;
  // The first variable-like leaf (varble, vardot, globalvar, globaldot,
  // jump, varrayref, errorval) in depth-first order whose index is in set;
  // null when none.
  Tree* find_var_in_set(const NVector& set);
  // The OR of bitflags over the subtree; ORs the DEGREES and RADIANS bits of
  // each subtree's result into its root on the way up.
  uint8_t propagate_angle_flags();

  // ---- common subexpressions and term selection (tree_common.cpp) ----
  // Replaces repeated subtrees under node by subref nodes pointing at the
  // earliest equal subtree of root; call as find_common(tree, tree).
  static void find_common(Tree* root, Tree* node);
  // The first subtree of root (in evaluation order) equal to target, or
  // target itself.
  static Tree* find_equal_subtree(Tree* root, Tree* target);
  // Numbers the references in table (a list of target nodes, 1-based,
  // owned by the caller) and turns each newly entered target into a subdef
  // definition in place.
  static void link_common(Tree* tree, PVector& table);
  // 1 when tree holds the varble leaf (variable, d1, d2), after rewriting
  // the tree into that leaf's coefficient; 0 otherwise.
  static int extract_coefficient(Tree* tree, int variable, int d1, int d2);
  // The time-derivative selectors; each returns 1 when it found its kind
  // of term.
  static int select_dt_basis_terms(Tree* tree);
  static int select_plain_basis_terms(Tree* tree);
  static int strip_time_derivatives(Tree* tree);
  static void select_real_lambda(Tree* tree);
  static void select_basis_values(Tree* tree);
  static void set_stage_value(Tree* tree, double value);
  // The derivative factor of a product or quotient chain; where none is
  // found the node reached becomes the constant 0 and is returned.
  static Tree* find_derivative_factor(Tree* tree, int variable);
  // Adds factor times the plane coefficients (a, b, c by coordinate, d in
  // 4) of a planar expression into coefficients[1..4].
  static void planar_coefficients(Tree* tree, double* coefficients, double factor);

  // "%s has encountered\nan ILLEGAL OPERATOR (%s)" with caller and this
  // node's trap name, to the thread's debug file, then a script error at the
  // node.
  [[noreturn]] void illegal_operator(const char* caller) const;
  // Exec_Error "Invalid Tree Address %p" (formatted with a null pointer).
  [[noreturn]] static void invalid_tree_address();

  // ---- debug printers (each ends with the caller text where it has one) ----
  void print_node(FILE* f, const char* caller) const;
  // The operator name; with_address prefixes the node address. Null node:
  // "%p BAD Tree PTR %s".
  static void print_op(const Tree* node, FILE* f, const char* caller, bool with_address);
  // "%x %s %s": code, operator name, caller.
  static void print_opcode(FILE* f, int code, const char* caller);
  static void print_rhsclass(FILE* f, int rhsclass, const char* caller);
  static void print_valclass(FILE* f, int valclass, const char* caller);
  // "%p %s(RHS:%s,TIME:%d,XORDER:%d,VALUE:%s) %s".
  void print_summary(FILE* f, const char* caller) const;
  // "%p %s(%s,I%d,D%d) %s": group name, operator name, index, dc1.
  void print_group(FILE* f, const char* caller) const;
  // "(no flags)\n" or the flag words.
  void print_flags(FILE* f) const;
  // Field offsets of the node record.
  void print_layout(FILE* f) const;

  // ---- text forms (tree_print.cpp, in the analysis target kx_expr_analysis:
  // they read the problem bound to the calling thread; callable from that
  // target and the subsystems above) ----
  // The derivative label: prefix, then the name of each non-zero code
  // dc1..dc3 (the bound problem's coordinate names, or "?", "X", "Y", "Z",
  // "R", "PHI", "T" when it has none; "_%d" added under the coordinate-suffix
  // switch or for an empty name), then variable du1's name ("Var%d" without
  // a variable list). Truncated to size - 1 characters.
  static void dlabel(char* out, size_t size, const char* prefix, int dc1, int dc2, int dc3,
                     int du1);
  // The leaf label (name, ".DOT" / ".JUMP" / ".TERR", separator and instance,
  // "." and the derivative label) right-aligned in width columns (at most 80
  // characters).
  void print_varlabel(int width, int instance, const char* name, FILE* file,
                      const char* separator) const;
  // The same with ".T" for a time derivative and "#n" for the instance, no
  // width: the variable form of pretty_print.
  void print_with_name(int instance, const char* name, FILE* file) const;
  // The sideways structural dump of tree starting at column (the cursor is
  // there), leaves step columns to the right.
  static void dump(const Tree* tree, int column, int step, FILE* file);
  // Script-like infix text of tree; before and after (either may be null)
  // are written around it. A null tree prints "Null".
  static void pretty_print(const Tree* tree, FILE* file, const char* before = nullptr,
                           const char* after = nullptr);

  // ---- fields, in the order of the record ----
  uint8_t op = TreeOp::undef;
  uint8_t group = 0;
  uint8_t nleaf = 0;
  uint8_t bitflags = 0;
  uint8_t rhsclass = 0;
  uint8_t valclass = 0;
  uint8_t Xorder = 0;
  uint8_t Torder = 0;
  int32_t index = 0;
  uint8_t dc1 = 0;
  uint8_t dc2 = 0;
  uint8_t dc3 = 0;
  uint8_t du1 = 0;
  TextLoc where;
  const void* refname = nullptr;  // not owned
  union {
    Tree* left = nullptr;
    double val;
    struct {
      int32_t idat;
      int32_t jdat;
    };
    void* cubicp;
  };
  union {
    Tree* right = nullptr;
    int32_t kdat;
  };
  Tree* extra = nullptr;

 private:
  void init(int op, int index);
};

// The optional title and a line end, the structural dump at column 10 with
// step 10, a line end and 40 '-' (tree_print.cpp, analysis target).
void print_tree(const Tree* tree, FILE* file, const char* title);

// TreeLedger: while one is open on a thread, every node made on that
// thread is recorded, and every node deleted leaves the record. A pass that
// takes a tree and rewrites it in place (the differentiator) opens one over
// its argument: when the pass raises, free_all deletes once each node of the
// argument and of what the pass made that is still alive, however the half-
// rewritten pieces point at each other. Nodes handed to a lasting owner
// during the pass are taken out with keep. Ledgers nest; the innermost
// records. Used by the thread that opened it only.
class TreeLedger {
 public:
  // Opens the ledger over the nodes of tree (may be null).
  explicit TreeLedger(Tree* tree);
  // Closes it; the nodes it holds are not touched.
  ~TreeLedger();
  TreeLedger(const TreeLedger&) = delete;
  TreeLedger& operator=(const TreeLedger&) = delete;

  // The nodes of tree no longer belong to the pass.
  void keep(const Tree* tree);
  // Deletes every node recorded and still alive, then closes the ledger.
  void free_all();
  // The innermost open ledger of the calling thread, or null.
  static TreeLedger* open();

 private:
  friend class Tree;
  void add(Tree* tree);
  struct Nodes;
  Nodes* nodes_;
  TreeLedger* outer_;
  bool closed_ = false;
};

// Frees the tree (leaves first, depth first, in order) and nulls the
// caller's pointer; nothing for null. A node whose code is above 210 is not
// freed: "Free_Tree %p ILLEGAL OP=%d\n" goes to the log and the thread's
// debug file with the call trace, and the pointer is left as it is.
void Free_Tree(Tree*& tree);

// Deep copy; null gives null. refname and a subref's target are shared with
// the source.
Tree* copy_tree(const Tree* tree);

// A new node of operator op whose left is leaf; a non-null leaf gives it
// its classes, orders and where.
Tree* new_unop(Tree* leaf, int op);
Tree* new_unop_indexed(Tree* leaf, int op, int index);

// The number of nodes that two trees of the same shape share (the same
// node reached from both); distinct nodes with different operators raise
// "Trees don't match in Find_Duplicate_Links".
int Find_Duplicate_Links(const Tree* a, const Tree* b);

// Number of nodes; 0 for null.
int tree_size(const Tree* tree);

// Structural equality (commuted operands of commutative operators count as
// equal; randomf never equals anything).
bool equal_trees(const Tree* a, const Tree* b);
// Its cases for two leafops nodes and two weirdops nodes of the same
// operator.
bool equal_leaves(const Tree* a, const Tree* b);
bool equal_weird_trees(const Tree* a, const Tree* b);

// The lookup behind Tree::CoordTag: entry n (1-9) of the problem's
// coordinate-name list, or null. Registered at start-up by the owner of the
// problem record.
using CoordNameHook = const BString* (*)(PDEData* problem, int n);
void set_coord_name_hook(CoordNameHook hook);
CoordNameHook coord_name_hook();
