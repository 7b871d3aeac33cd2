// Modifier: the expression analyser. Every symbolic operation on expression
// trees is one of its methods: simplification (simplifier.cpp,
// simplifier_arith.cpp, complex_forms.cpp), classification (classifier.cpp),
// differentiation (differentiator.cpp) and the rewriting passes of the
// equation analysis (vector_operators.cpp, segregation.cpp, weak_form.cpp,
// substitution.cpp, array_expansion.cpp, tree_searches.cpp).
//
// An analyser is bound to one problem, one compartment number (mode: the
// region whose parameter definitions apply; 0 the uniform ones) and one
// stage. Make it with the three, re-bind it with bind as often as needed,
// and use it from the thread that bound it only (it takes no lock).
//
// Traced names: each operation announces itself with the prefix of its
// family, "Simplifier::", "Classifier::", "Differentiator::" or "Modifier::", passing the
// binding thread as the expected thread.
//
// Ownership: the analyser owns its two classifier stacks and no tree. A
// rewriting operation takes the tree it is given and returns the tree that
// replaces it; the caller stores the result and never uses the argument
// again. Searches and classifications only annotate.
//
// Failure: every error tied to a node is a script error (category 100) at
// the node's location; an error can leave calllevel or the classifier stacks
// raised, and bind restores a clean state. When the simplifier, or a form or
// vector operator it runs, refuses an expression, the tree is left whole
// (each node owned once): simplify_in_place leaves it in the caller's
// pointer for the caller to free.
#pragma once

#include <cstdint>

#include "containers/ivector.h"
#include "containers/nested_vectors.h"

class BStringVector;
class FitRecord;
class PDEData;
class SymNode;
class Table;
class TextLoc;
class Tree;
class TreeVector;
class TreeVector2;

class Modifier {
 public:
  // Empty classifier stacks, then bind(problem, mode, stage).
  Modifier(PDEData* problem, int32_t mode, int32_t stage);
  ~Modifier();
  Modifier(const Modifier&) = delete;
  Modifier& operator=(const Modifier&) = delete;

  // Stores problem, mode and stage and the calling thread's slot; clears
  // changed, expandfuncs, calllevel, the interception table and the lengths
  // of the classifier stacks (their storage is kept). Untraced.
  void bind(PDEData* problem, int32_t mode, int32_t stage);

  // "TRAP ILLEGAL EXPAND_VECOPS\n" to the thread's debug file, then the
  // illegal-operator report of node ("Expression Analyzer"). Untraced.
  [[noreturn]] void trap_expand_vecops(const Tree* node) const;

  // ---- simplification ("Simplifier::") ----
  // The entry point: tree unchanged when the problem's DONTSIMPLIFY switch
  // is on, when tree is null or when the root carries DONTSIMPLIFY;
  // otherwise the rules to a fixed point. changed is set to 1 on any
  // rewrite and never cleared. The result replaces tree. After a refusal
  // the pointer handed in may name a replaced node: a caller that frees the
  // tree after catching uses simplify_in_place.
  Tree* simplify(Tree* tree, uint8_t& changed);
  // simplify, with tree replaced as the rules go: when a rule refuses the
  // expression, tree holds the whole of it as far as the rules got, each
  // node owned once, so that the caller that catches the error can free it.
  void simplify_in_place(Tree*& tree, uint8_t& changed);
  // The rule engine: leaves first, then the rule of the node's operator,
  // again until a whole pass changes nothing.
  Tree* simplifier(Tree* node, uint8_t& changed);
  // Value of the unary (binary) operator of node at x (at a, b).
  double funeval(const Tree* node, double x);
  double funeval2(const Tree* node, double a, double b);
  Tree* relations(Tree* node, uint8_t& changed);
  Tree* intpowers(Tree* node, uint8_t& changed);
  Tree* powerfuns(Tree* node, uint8_t& changed);
  // The arithmetic rules.
  Tree* negations(Tree* node, uint8_t& changed);
  Tree* mult_signs(Tree* node, uint8_t& changed);
  Tree* products(Tree* node, uint8_t& changed);
  Tree* quotients(Tree* node, uint8_t& changed);
  Tree* sums(Tree* node, uint8_t& changed);
  Tree* differences(Tree* node, uint8_t& changed);
  // The sum or difference (op) of a complex value and the second leaf.
  Tree* complex_with_right(Tree* node, int op, uint8_t& changed);
  // Remove from the product in node's first (second) leaf a factor equal
  // to d; whether one was removed.
  bool left_cancel(Tree* node, const Tree* d);
  bool right_cancel(Tree* node, const Tree* d);

  // ---- classification ("Classifier::") ----
  // Value class 0-9 of tree, stored on every node visited; null gives 9
  // (Unknown). basis_class is the class of FEM basis leaves (callers pass 0).
  int classify_value(Tree* tree, int basis_class);
  // RHS class 0-4; null gives 0.
  int classify_rhs(Tree* tree);
  // Time and space derivative orders; tree must not be null.
  int classify_torder(Tree* tree);
  int classify_xorder(Tree* tree);
  // Merges the RHS classes already on node's leaves and stores the result.
  int classmerge_rhs(Tree* node);
  // The largest Torder (Xorder) over node's leaves, stored on node.
  int merge_torder(Tree* node);
  int merge_xorder(Tree* node);
  // RHS class of a data-table axis code.
  int tableclass(int axis_code);
  int vcompclass(Tree* node);
  int tcompclass(Tree* node);
  // For a tree that carries its RHS class: whether it is a field value
  // (not a VAL or EVAL root, not an eigenvalue or global, and a constant
  // only when it refers to a regionally defined parameter).
  bool is_field_value(const Tree* tree);
  // "RESULT IS NOT SCALAR": the tree to the debug file, then a script error.
  [[noreturn]] void not_scalar(const Tree* node);
  // "The %s Operation is undefined for the pair (%s,%s)\n".
  [[noreturn]] void reject_pair(int left_class, int right_class, const Tree* node);


  // ---- complex, vector and tensor forms ("Simplifier::") ----
  // Bring a tree into explicit complexval, vector or tensor form where it
  // can (parameters are expanded through their definitions); the result
  // replaces tree.
  Tree* complexify(Tree* tree);
  Tree* vectorize(Tree* tree);
  Tree* tensorize(Tree* tree);
  // Rules of XCOMP/YCOMP/ZCOMP, TRANSPOSE, the tensor components, and the
  // dot, cross and componentwise products.
  Tree* v_select(Tree* node, uint8_t& changed);
  Tree* t_select_transpose(Tree* node, uint8_t& changed);
  Tree* t_select(Tree* node, uint8_t& changed);
  Tree* v_products(Tree* node, uint8_t& changed);
  // v . T (rows of T; transpose first: columns) and A . B; the operands
  // are read, not taken (transpose changes T in place).
  Tree* vtdot(Tree* v, Tree* t, bool transpose);
  Tree* ttdot(Tree* a, Tree* b);

  // ---- vector operators in the coordinate system ("Modifier::") ----
  Tree* expand_vecops(Tree* tree);
  Tree* expand_grad(Tree* node);
  Tree* expand_vdiv(Tree* node);
  Tree* expand_vcurl(Tree* node);
  Tree* del2vec(Tree* node);
  Tree* dervec(Tree* node);
  Tree* dervec_shell(Tree* tree, int axis);

  // ---- term segregation ("Modifier::") ----
  Tree* segregate_rhs(Tree* tree);
  Tree* segregate_rhs_addop(Tree* node);
  Tree* segregate_torder(Tree* tree);
  Tree* segregate_torder_addop(Tree* node);
  Tree* segregate_xorder(Tree* tree);
  Tree* segregate_xorder_addop(Tree* node);
  // (left + right) + extra of a three-leaf node. Untraced.
  Tree* split_third_leaf(Tree* node);
  // Adds the terms of a sum into target's slots by derivative axis.
  void segregate_coord(Tree* term, Tree* target, int variable, bool negate);

  // ---- weak-form terms ("Modifier::") ----
  Tree* pullup(Tree* tree);
  Tree* pushdown(Tree* tree);
  void galerkinize(Tree* term, Tree* g, Tree* p, Tree* u, bool firstparts);
  void galerkint(Tree* term, Tree* g, Tree* p, Tree* u, bool negate, bool firstparts);
  void by_parts(Tree* term, Tree* g, Tree* p, Tree* u, bool negate);
  void add_to_tparts(Tree* p, Tree* term, int op, int axis);
  void add_to_tgalerkin(Tree* g, Tree* term, int op, int axis);
  void add_to_tupwind(Tree* u, Tree* term, int op);
  Tree* combine_xyz(Tree* p1, Tree* p2, int op, int weight);
  Tree* strip_upwind(Tree* tree);

  // ---- parameters and user functions ("Modifier::") ----
  Tree* copy_params(Tree* tree);
  Tree* intercept_params(Tree* tree, const SymNode* const* names, int count);
  Tree* arg_substitute(Tree* tree, const Tree* value1, const Tree* value2);
  double constize(Tree* tree, const Tree* where);
  void find_fits(NVector& list, const Tree* tree);
  int surface_gradient(Tree*& surface, Tree*& gradient, Tree* tree);
  Tree* plane_normal(Tree* tree);

  // ---- complex branches, ARRAY and MATRIX expansion ("Modifier::") ----
  Tree* complex_branch(Tree* tree);
  Tree* real_branch(Tree* tree);
  Tree* imag_branch(Tree* tree);
  int expand_array(TreeVector& out, Tree* tree);
  int expand_matrix(TreeVector2& out, Tree* tree);

  // ---- searches, substitutions and checks ("Modifier::") ----
  Tree* find_op(Tree* tree, int op);
  const Table* find_table(Tree* tree);
  Tree* find_opix(Tree* tree, int op, int index);
  int find_opix(Tree* tree);
  bool find_regional_param(const Tree* tree);
  bool replace_opix(Tree* tree, int op, int index, const Tree* replacement);
  Tree* substitute(Tree* tree, int op_a, int op_b);
  Tree* substitute(Tree* tree, int op_a, int op_b, int index, const void* refname);
  Tree* substitute(Tree* tree, int op_a, int index_a, int op_b, int index_b, const void* refname);
  Tree* substitute(Tree* tree, int op_a, double value);
  Tree* copy_substitute(const Tree* tree, int op_a, double value);
  Tree* floatdt(Tree* tree, int variable, const Tree* replacement);
  // Coordinate leaves of moving coordinates become their variables; the
  // leaves take the symbol records of the movers' names.
  void motion_convert(Tree*& tree, const NVector& moving, const BStringVector& names);
  Tree* dimensionalize(Tree* tree, int dimension);
  void check_vectors(const Tree* tree);
  bool crosslinked(const Tree* t1, const Tree* t2);
  Tree* negate_into_integral(Tree* tree);
  Tree* find_gflux(const Tree* tree);
  void follow_gflux(Tree* vector, const Tree* tree, bool negate);

  // ---- differentiation ("Differentiator::") ----
  // Derivative along k (1-3 space, 4 radius, 5 angle, 6 time, -v the
  // solution variable v); takes the tree; the result is simplified.
  Tree* differentiate(Tree* tree, int k);
  Tree* differ_tree(Tree* tree);
  // differ_tree on the tree held at t, in place. A refused derivative frees
  // the tree it was given, so the holder is emptied first and cannot free
  // it a second time.
  void differ_in_place(Tree*& t);
  void tag_deriv(Tree* leaf, int k);
  Tree* gradient3(const Tree* tree);
  Tree* gradient3_of_gradient(const Tree* gradient);
  Tree* differ_leafop(Tree* p, int k);
  Tree* differ_unop(Tree* p, int k);
  Tree* differ_binop(Tree* p, int k);
  Tree* differ_table(Tree* p, int k);
  Tree* differ_table_arg(int selector, int k, const Tree* where);
  Tree* differ_fit(Tree* p, FitRecord* record, int k);
  Tree* differ_sqrt(Tree* p, int k);
  Tree* differ_vlength(Tree* p, int k);
  Tree* differ_tan(Tree* p, int k);
  Tree* differ_asin(Tree* p, int k);
  Tree* differ_ln(Tree* p, int k);
  Tree* differ_erf(Tree* p, int k);
  Tree* differ_cexp(Tree* p, int k);
  Tree* differ_bes(Tree* p, int k);
  Tree* differ_intpower(Tree* p, int k);
  Tree* differ_power(Tree* p, int k);
  Tree* differ_switch(Tree* p, int k);
  Tree* differ_fuzz(Tree* p, int k);
  // Derivatives of R and PHI along coordinate k (where: the leaf's
  // location, for the missing-coordinates error).
  Tree* differ_radius(int k, const TextLoc& where);
  Tree* differ_angle(int k, const TextLoc& where);

  // ---- fields, in declaration order ----
  int32_t callfunc[11] = {};    // function number per call frame 1..10
  int32_t callnargs[11] = {};   // argument count per frame
  Tree* callargs[11][11] = {};  // argument trees [frame][argument]; not owned
  int16_t thread = -1;          // slot of the binding thread
  uint8_t changed = 0;          // the flag the analyser's own passes use
  uint8_t expandfuncs = 0;      // 1: parameter substitution inlines user functions
  int32_t mode = 0;             // compartment of parameter lookups
  int32_t stage = 0;            // stage of staged parameters
  int32_t calllevel = 0;        // current call frame of parameter substitution
  BVector2 argclasses;          // classifier argument lists, one per call level
  NVector argfuncs;             // classifier call stack of function numbers
  int32_t intercept_count = 0;
  int32_t intercept_a[4] = {};
  int32_t intercept_b[4] = {};
  int32_t intercept_c[4] = {};
  PDEData* problem = nullptr;  // not owned

 private:
  // Classification of a user-function call (one procedure for the four
  // classifications; kind 0 value, 1 rhs, 2 torder, 3 xorder).
  int classify_call(Tree* node, int kind, int basis_class);
  int argument_class(const Tree* node, int fallback);
  int classify_kind(Tree* tree, int kind, int basis_class);
  int index_value(Tree* index_tree);
  // Simplifier helpers.
  // The rule engine over the slot that holds the node: every rewrite is
  // stored in the slot at once, so a refusal leaves the tree whole.
  void simplify_slot(Tree*& slot, uint8_t& changed);
  // A pass over the tree in slot (a leaf of a node the caller keeps): when
  // the pass refuses it, the tree the pass handed back takes the slot.
  template <class Pass>
  void in_slot(Tree*& slot, Pass pass) {
    refused_tree_ = nullptr;
    try {
      slot = pass(slot);
    } catch (...) {
      if (refused_tree_ != nullptr) slot = refused_tree_;
      refused_tree_ = nullptr;
      throw;
    }
  }
  // A pass over t, which is all that the calling pass made of its node:
  // when the pass refuses it, the whole tree is handed back.
  template <class Pass>
  Tree* whole_pass(Tree* t, Pass pass) {
    refused_tree_ = nullptr;
    try {
      return pass(t);
    } catch (...) {
      if (refused_tree_ == nullptr) refused_tree_ = t;
      throw;
    }
  }
  // A copy of a parameter's definition through pass; a refusal frees the
  // copy, and the leaf it was to replace stays.
  Tree* copy_of_definition(const Tree* def, Tree* (Modifier::*pass)(Tree*));
  // expand_vecops over slot, a part of the product whole being built: a
  // refusal frees whole.
  void expand_built(Tree* whole, Tree*& slot);
  Tree* simplify_rule(Tree* p, uint8_t& local, bool& report);
  Tree* fold_unary(Tree* p, uint8_t& local);
  Tree* derivative_rules(Tree* p, uint8_t& local);
  Tree* complex_rules(Tree* p, uint8_t& local);
  Tree* vector_length(Tree* p, uint8_t& local);
  bool domulmul() const;
  bool dodivdiv() const;
  int dimension() const;
  // Depth of nested user-function calls and parameter lookups in the
  // current classification (guards against recursive definitions).
  int class_depth_ = 0;
  // The hand-back of a refused pass: null when the pass's own node is still
  // the root of the whole tree, else the root that replaces it. A pass that
  // raises leaves it so for its caller; a pass that calls another clears it
  // first, and the engine clears it before each rule.
  Tree* refused_tree_ = nullptr;
};

// The create and destroy functions of the problem's owned Metric and the
// Formulas' Parameter table and analyser; call once at start-up (and in
// tests) before problems are made.
void register_expression_parts();
