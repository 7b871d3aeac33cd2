// The expression classifier: value class, RHS class and the time and space
// derivative orders of a tree, stored on every node it visits. The value
// tables are used exactly as given: they are not symmetric.
#include <cmath>
#include <cstdio>
#include <string>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "equations/formulas.h"
#include "expr/analysis_hooks.h"
#include "expr/modifier.h"
#include "expr/parameter.h"
#include "expr/tree.h"
#include "script/pde_sym_table.h"

namespace {

// These short names keep the tables readable. Class values index the tables directly, with rows
// and columns running from S as 0 to U as 9, so renumbering ValClass would shift each lookup.
constexpr int S = ValClass::Scalar;
constexpr int V = ValClass::Vector;
constexpr int C = ValClass::Complex;
constexpr int CV = ValClass::CxVector;
constexpr int A = ValClass::Array;
constexpr int M = ValClass::Matrix;
constexpr int T = ValClass::Tensor;
constexpr int ST = ValClass::String;
constexpr int P = ValClass::Point;
constexpr int U = ValClass::Unknown;
// Lies outside the class codes, so a table entry can never be mistaken for a real class.
// classify_value turns it into a reject_pair error.
constexpr int X = -1;  // undefined pair

// clang-format off
// [left][right] for addop and subop.
constexpr int kAddTable[10][10] = {
    { S,  V,  C, CV,  A,  M,  X,  X,  X,  X},
    { V,  V,  X, CV,  X,  X,  X,  X,  X,  X},
    { C,  X,  C,  X,  X,  X,  X,  X,  X,  X},
    {CV, CV, CV, CV,  X,  X,  X,  X,  X,  X},
    { A,  X,  X,  X,  A,  X,  X,  X,  X,  X},
    { M,  X,  X,  X,  X,  M,  X,  X,  X,  X},
    { X,  X,  X,  X,  X,  T,  T,  X,  X,  X},
    { X,  X,  X,  X,  X,  X,  X, ST,  X,  X},
    { X,  X,  X,  X,  X,  X,  X,  X,  P,  X},
    { X,  X,  X,  X,  X,  X,  X,  X,  X,  X},
};

// Rows are the left operand. MATRIX times ARRAY gives an ARRAY while ARRAY times MATRIX is
// undefined, and COMPLEX times MATRIX is defined while the reverse is not. Two vectors multiply to
// a tensor.
constexpr int kMulTable[10][10] = {
    { S,  V,  C, CV,  A,  M,  T,  X,  X,  X},
    { V,  T,  X, CV,  X,  X,  X,  X,  X,  X},
    { C,  X,  C, CV,  X,  M,  T,  X,  X,  X},
    {CV, CV, CV,  X,  X,  X,  X,  X,  X,  X},
    { A,  X,  X,  X,  A,  X,  X,  X,  X,  X},
    { M,  X,  X,  X,  A,  M,  X,  X,  X,  X},
    { T,  X,  T,  X,  X,  X,  X,  X,  X,  X},
    { X,  X,  X,  X,  X,  X,  X,  X,  X,  X},
    { X,  X,  X,  X,  X,  X,  X,  X,  X,  X},
    { X,  X,  X,  X,  X,  X,  X,  X,  X,  X},
};

// Rows are the dividend. A vector divided by a scalar stays a vector, but a scalar divided by a
// vector is undefined.
constexpr int kDivTable[10][10] = {
    { S,  X,  C,  X,  A,  M,  X,  X,  X,  X},
    { V,  X,  V,  X,  X,  V,  X,  X,  X,  X},
    { C,  X,  C,  X,  X,  X,  X,  X,  X,  X},
    { X,  X,  X,  X,  X,  X,  X,  X,  X,  X},
    { A,  X,  X,  X,  A,  A,  X,  X,  X,  X},
    { M,  X,  X,  X,  X,  M,  X,  X,  X,  X},
    { T,  X,  X,  X,  X,  X,  X,  X,  X,  X},
    { X,  X,  X,  X,  X,  X,  X,  X,  X,  X},
    { X,  X,  X,  X,  X,  X,  X,  X,  X,  X},
    { X,  X,  X,  X,  X,  X,  X,  X,  X,  X},
};
// clang-format on

constexpr int N0 = RHSClass::NoRHSclass;
// The RHS classes run from 1 for K to 4 for L, with 0 for unclassified, and index the merge tables
// directly. K is neutral: merged with another class it yields that class.
constexpr int K = RHSClass::Constex;
constexpr int D = RHSClass::Coordex;
constexpr int R = RHSClass::Varex;
constexpr int L = RHSClass::Lamdex;

// [running][next] RHS merges.
constexpr int kGeneralMerge[5][5] = {
    {N0, N0, N0, N0, N0}, {N0, K, D, R, L}, {N0, D, D, R, L}, {N0, R, R, R, R}, {N0, L, L, R, L}};
// Differs from the general table only where R meets L: a product of the two is L, a sum is R. In
// both tables an unclassified operand makes the result unclassified.
constexpr int kProductMerge[5][5] = {
    {N0, N0, N0, N0, N0}, {N0, K, D, R, L}, {N0, D, D, R, L}, {N0, R, R, R, L}, {N0, L, L, L, L}};

// Bounds class_depth_, which function calls and parameter definitions raise together, so a cycle
// running through both is caught as well.
constexpr int kMaxCallDepth = 10;

// Selects which of the four classifiers classify_call runs, so one calling sequence serves them
// all.
enum Kind { kValue = 0, kRhs = 1, kTorder = 2, kXorder = 3 };

// Sends a code outside 0 to 4 to the unclassified row, which keeps the table lookup in bounds.
int rhs_index(int c) {
  return c >= 0 && c <= 4 ? c : 0;
}

// product selects the table for mulop; other operators take the general one.
int merge_rhs(int running, int next, bool product) {
  return (product ? kProductMerge : kGeneralMerge)[rhs_index(running)][rhs_index(next)];
}

// Lifting: a constant that passes through an integral or a global value
// depends on position.
int lift(int c) {
  // K becomes D, while D, R, L and unclassified come back unchanged.
  return merge_rhs(c, RHSClass::Coordex, true);
}

// Counts the derivative codes from lo to hi, both included. Codes 1, 6 and 2 give two for the
// range 1 to 5 and one for 6 to 6.
int count_codes(const Tree* t, int lo, int hi) {
  int n = 0;
  for (int c : {t->dc1, t->dc2, t->dc3})
    if (c >= lo && c <= hi) ++n;
  return n;
}

// Raises an internal error instead of returning null, so callers use the table without a test.
Parameter* parameters_of(PDEData* problem) {
  if (problem == nullptr || problem->formulas == nullptr ||
      problem->formulas->parameters == nullptr)
    UNCLE("Classifier: the bound problem has no parameter table");
  return problem->formulas->parameters;
}

// Returns null where no symbol is to be read: coordop and treestring nodes are excluded even if
// refname is set. Callers then build a name from the index.
const char* symbol_name(const Tree* t) {
  if (t->refname != nullptr && t->op != TreeOp::coordop && t->op != TreeOp::treestring)
    return t->ref_symbol()->name.c_str();
  return nullptr;
}

}  // namespace

// ---- errors ----

void Modifier::not_scalar(const Tree* node) {
  // The tree is printed for debugging only if a thread context exists; the parse error is raised
  // either way.
  ThreadContext* context = current_thread_context(-1);
  if (context != nullptr) print_tree(node, context->debug_file, "RESULT IS NOT SCALAR");
  Parse_Error_at_tree(node, "RESULT IS NOT SCALAR", nullptr, nullptr);
}

// Reports the operator and both class names at the node. The callers depend on the error leaving,
// since they have no valid class to store afterwards.
void Modifier::reject_pair(int left_class, int right_class, const Tree* node) {
  ThreadContext* context = current_thread_context(-1);
  FILE* debug = context != nullptr ? context->debug_file : nullptr;
  print_tree(node, debug, "CLASSIFY VALUE REJECTS TREE");
  char text[1024];
  std::snprintf(text, sizeof text, "The %s Operation is undefined for the pair (%s,%s)\n",
                node->trap_name(), Tree::valclass_name(left_class),
                Tree::valclass_name(right_class));
  if (debug != nullptr) std::fputs(text, debug);
  Parse_Error_at_tree(node, text, nullptr, nullptr);
}

// ---- shared steps ----

int Modifier::classify_kind(Tree* tree, int kind, int basis_class) {
  // The order classifiers raise an error on a null tree, so null is answered with 0 here. The
  // value and RHS classifiers handle null themselves.
  switch (kind) {
    case kValue:
      return classify_value(tree, basis_class);
    case kRhs:
      return classify_rhs(tree);
    case kTorder:
      return tree != nullptr ? classify_torder(tree) : 0;
    default:
      return tree != nullptr ? classify_xorder(tree) : 0;
  }
}

// The index packs function number and argument position as function*16 + position: 35 means
// function 2, argument 3. The search runs from the innermost call outwards, so nested calls of one
// function see their nearest arguments. The fallback is returned when the function is not being
// classified or the position has no recorded class.
int Modifier::argument_class(const Tree* node, int fallback) {
  int fn = node->index / 16;
  int pos = node->index % 16;
  for (int level = argfuncs.size(); level >= 1; --level) {
    if (argfuncs[level] != fn) continue;
    if (level <= argclasses.size() && pos >= 1 && pos <= argclasses[level].size())
      return argclasses[level][pos];
    return fallback;
  }
  return fallback;
}

// Classifies the actual arguments, then the function body, whose fargop leaves look up those
// results through argument_class. The body is walked afresh for each call because its class
// depends on the arguments, so the classes left on its nodes are those of the latest call.
int Modifier::classify_call(Tree* node, int kind, int basis_class) {
  KX_TRACE_THREAD("Classifier::classify_call", thread);
  // The function number is limited to 16 bits, the width in which argfuncs stores it.
  int fn = node->index & 0xffff;
  // A call met while the body of the same function (or a deeper chain of
  // calls) is being classified can only come from a recursive definition,
  // which would otherwise classify without end.
  if (class_depth_ >= kMaxCallDepth) {
    const char* name = symbol_name(node);
    std::string who = name != nullptr ? name : "function " + std::to_string(fn);
    Parse_Error_at_tree(node, "Recursive Definition of ", who.c_str(), nullptr);
  }
  // argfuncs and argclasses are parallel stacks: level depth holds the function in one and its
  // argument classes in the other. Clearing the level drops results left by an earlier call.
  argfuncs.push(static_cast<uint16_t>(fn));
  int depth = argfuncs.size();
  argclasses.Resize(depth, 0);
  argclasses[depth].resize(0, 0);
  // Arguments form a chain of argchain nodes, with the argument on the left and the rest on the
  // right. Pushing in chain order makes the first argument position 1.
  for (Tree* link = node->left; link != nullptr && link->op == TreeOp::argchain;
       link = link->right) {
    int r = classify_kind(link->left, kind, kind == kValue ? 0 : basis_class);
    argclasses[depth].push(static_cast<uint8_t>(r));
  }
  Tree* body = parameters_of(problem)->get_param(fn, mode);
  // Only the body counts towards the depth limit; the arguments were classified before the counter
  // went up.
  ++class_depth_;
  int result = classify_kind(body, kind, 0);
  --class_depth_;
  // Both stacks are cut back to the caller's level, so a later fargop cannot find the arguments of
  // a finished call.
  argfuncs.resize(depth - 1, 0);
  argclasses.Resize(depth - 1, 0);
  return result;
}

// Gives the element number for an index, or 0 when no single element can be named. Callers accept
// only numbers from 1 up, so 0 sends them to the class of the whole array. Fractions are cut off:
// 2.9 selects element 2.
int Modifier::index_value(Tree* index_tree) {
  if (index_tree == nullptr) return 1;
  if (index_tree->op == TreeOp::realzero) return 0;
  if (index_tree->op == TreeOp::realval) return static_cast<int>(index_tree->val);
  // A SUM's running variable has no value outside the sum: no one element.
  if (find_op(index_tree, TreeOp::sumvar)) return 0;
  AnalysisHooks::EvalIndex eval = AnalysisHooks::eval_index();
  if (eval == nullptr) UNCLE("Classifier: no evaluator is registered for index expressions");
  bool no_location = false;
  double v = eval(problem, index_tree, no_location);
  // The index met a field value, so there is no location to evaluate it at; element 1 stands for
  // the array.
  if (no_location) return 1;
  return static_cast<int>(v);
}

// ---- RHS class ----

int Modifier::classmerge_rhs(Tree* node) {
  // Works from the classes stored on the leaves, so they must be classified first. A node without
  // a left leaf starts from its own stored class.
  int c = node->left != nullptr ? node->left->rhsclass : node->rhsclass;
  if (node->nleaf >= 2 && node->right != nullptr)
    c = merge_rhs(c, node->right->rhsclass, node->op == TreeOp::mulop);
  if (node->nleaf == 3 && node->extra != nullptr) c = merge_rhs(c, node->extra->rhsclass, false);
  node->rhsclass = static_cast<uint8_t>(c);
  return c;
}

// Key 3 gives D, key 7 gives R and key 104 gives the class of parameter 4. That class is read as
// stored, not computed here.
int Modifier::tableclass(int code) {
  // Axis keys: 0 none, 1-3 the space coordinates, 4 time, 5-100 solution
  // variables, above 100 parameter (key - 100).
  if (code <= 0) return RHSClass::Constex;
  if (code <= 4) return RHSClass::Coordex;
  if (code <= 100) return RHSClass::Varex;
  Parameter* table = parameters_of(problem);
  Tree* t = table->get_param(code - 100, mode);
  return t != nullptr ? int(t->rhsclass) : int(RHSClass::NoRHSclass);
}

// For a literal vector the Y or Z component is classified alone, so in (x, u, 0) with u a
// variable, Y is R and Z is K. An X component, or an operand that is not a literal vector, takes
// the class of the whole operand.
int Modifier::vcompclass(Tree* node) {
  Tree* v = node->left;
  if (v != nullptr && v->op == TreeOp::vector &&
      (node->op == TreeOp::vycomp || node->op == TreeOp::vzcomp)) {
    int k = node->op == TreeOp::vycomp ? 2 : 3;
    Tree* c = k <= v->nleaf ? v->leaf(k) : nullptr;
    // Asking for a component the literal does not have is an error reported at the vector.
    if (c == nullptr)
      Parse_Error_at_tree(v, k == 2 ? "Illegal Y-Component" : "Illegal Z-Component", nullptr,
                          nullptr);
    int r = classify_rhs(c);
    // The vector node itself takes on the component's class, replacing what an earlier visit
    // stored.
    v->rhsclass = static_cast<uint8_t>(r);
    return r;
  }
  return classify_rhs(v);
}

int Modifier::tcompclass(Tree* node) {
  Tree* t = node->left;
  // The whole operand is classified first, so that the entry picked below already carries its
  // class.
  int r = classify_rhs(t);
  if (t != nullptr && t->op == TreeOp::tensor) {
    // Relies on the nine component operators being numbered row by row without gaps: offset 5 is
    // row 2, column 3. If the entry is absent, the class of the whole tensor stands.
    int which = node->op - TreeOp::txxcomp;
    Tree* row = (which / 3 + 1) <= t->nleaf ? t->leaf(which / 3 + 1) : nullptr;
    Tree* c = (row != nullptr && which % 3 + 1 <= row->nleaf) ? row->leaf(which % 3 + 1) : nullptr;
    if (c != nullptr) r = c->rhsclass;
  }
  return r;
}

// Recomputes the class from the leaves up, stores it on each node it finishes and returns it. A
// null tree yields the unclassified code. Operators without a case raise an error, so a new
// operator must be added here as well.
int Modifier::classify_rhs(Tree* t) {
  if (t == nullptr) return RHSClass::NoRHSclass;
  KX_TRACE_THREAD("Classifier::classify_rhs", thread);
  int r = RHSClass::NoRHSclass;
  switch (t->group) {
    case TreeGroup::leafops:
      switch (t->op) {
        case TreeOp::undef:
          r = N0;
          break;
        case TreeOp::realzero:
        case TreeOp::realval:
        case TreeOp::stageval:
        case TreeOp::treestring:
        case TreeOp::tablentry:
        case TreeOp::sumvar:
          r = K;
          break;
        case TreeOp::coordop:
        case TreeOp::mode:
        case TreeOp::febasis:
        case TreeOp::deltat:
        case TreeOp::dotwate:
        case TreeOp::scalesize:
        case TreeOp::cellsize:
        case TreeOp::celldx2:
        case TreeOp::celldy2:
        case TreeOp::celldz2:
        case TreeOp::unormx:
        case TreeOp::unormy:
        case TreeOp::unormz:
        case TreeOp::timerror:
        case TreeOp::Edgedistop:
          r = D;
          break;
        case TreeOp::varble:
        case TreeOp::vardot:
        case TreeOp::oldvarble:
        case TreeOp::varpower:
        case TreeOp::globalvar:
        case TreeOp::globaldot:
        case TreeOp::jump:
        case TreeOp::varrayref:
        case TreeOp::garrayref:
        case TreeOp::errorval:
          r = R;
          break;
        case TreeOp::Rlambda:
        case TreeOp::Ilambda:
        case TreeOp::Lambda:
          r = L;
          break;
        case TreeOp::voljac:
          // With a moving mesh this depends on the solution; otherwise on position alone.
          r = (problem != nullptr && problem->moving_mesh) ? R : D;
          break;
        case TreeOp::arrayref:
        case TreeOp::matrixref: {
          const IDRecord* id = static_cast<const IDRecord*>(t->ref_symbol());
          // The class comes from the symbol's data record; the elements are not walked.
          r = (id != nullptr && id->data != nullptr) ? id->data->rhsclass : N0;
          break;
        }
        case TreeOp::param:
        case TreeOp::stageparam: {
          Tree* def = parameters_of(problem)->get_param(t->index, mode);
          // A definition is classified at its first reference and only read afterwards. One that
          // is changed later keeps its old class until that is reset to unclassified.
          if (def != nullptr && def->rhsclass == N0) {
            // A parameter defined through itself would stay unclassified and recurse endlessly;
            // the shared depth limit ends this with an error naming the parameter.
            if (class_depth_ >= kMaxCallDepth) {
              const char* name = symbol_name(t);
              std::string who = name != nullptr ? name : "parameter " + std::to_string(t->index);
              Parse_Error_at_tree(t, "Recursive Definition of ", who.c_str(), nullptr);
            }
            ++class_depth_;
            classify_rhs(def);
            --class_depth_;
          }
          r = def != nullptr ? def->rhsclass : N0;
          break;
        }
        case TreeOp::fargop:
          r = argument_class(t, N0);
          break;
        case TreeOp::tableval: {
          Table* table = parameters_of(problem)->tables.table(t->index);
          if (table == nullptr) UNCLE("Classifier: a table value names no table");
          bool varex = false, coordex = false;
          // One key of class R decides for the table, otherwise one of class D does. Keys 2 and 7
          // give D and R, so the table value is R; without either it is K.
          for (int16_t key : table->keys) {
            int c = tableclass(key);
            varex = varex || c == R;
            coordex = coordex || c == D;
          }
          r = varex ? R : (coordex ? D : K);
          break;
        }
        case TreeOp::xferval: {
          AnalysisHooks::TransferLoads loads = AnalysisHooks::transfer_loads();
          if (loads == nullptr) UNCLE("Classifier: no transfer inputs are registered");
          // A loaded field varies with position; one that is not loaded counts as a constant.
          r = loads(problem, t->index, t->idat) ? D : K;
          break;
        }
        case TreeOp::valop: {
          // du1 selects the column of the definition, where the integrals below use column 0, the
          // main tree.
          Tree* def = Parameter::regional_tree(problem, t->index, mode, t->du1);
          if (def != nullptr && def->rhsclass == N0) classify_rhs(def);
          // Lifting makes the value of a constant definition D, while an unclassified one stays
          // unclassified.
          r = lift(def != nullptr ? def->rhsclass : N0);
          break;
        }
        case TreeOp::fitfun:
        case TreeOp::SAVE:
        case TreeOp::LUMP:
        case TreeOp::globalmin:
        case TreeOp::globalmax:
        case TreeOp::gminspot:
        case TreeOp::gmaxspot:
        case TreeOp::timemin:
        case TreeOp::timemax:
        case TreeOp::tminspot:
        case TreeOp::tmaxspot:
        case TreeOp::volint:
        case TreeOp::surfint:
        case TreeOp::bdryint:
        case TreeOp::timeint:
        case TreeOp::jelem:
          // Unlike parameters and valop, the definition is classified again at each reference. A
          // null definition stays unclassified through the lift.
          r = lift(classify_rhs(Parameter::regional_tree(problem, t->index, mode, 0)));
          break;
        default:
          t->illegal_operator("Expression Classifier");
      }
      break;
    case TreeGroup::unops:
      if (t->op == TreeOp::varrayix || t->op == TreeOp::garrayix) {
        // The index is visited only to store its class; the element is R whatever the index is.
        classify_rhs(t->left);
        r = R;
      } else if (t->op == TreeOp::arrayix) {
        // A known index gives the class of that one element: in the array (1, x, u) with u a
        // variable, index 2 gives D. If the index is 0 or out of range, or the element is null,
        // the class in the symbol's data record is used.
        int i = index_value(t->left);
        ParameterRecord* rec = parameters_of(problem)->record(t->index);
        if (rec != nullptr && i >= 1 && i <= rec->elements.size() && rec->elements[i] != nullptr) {
          r = classify_rhs(rec->elements[i]);
        } else {
          const IDRecord* id = static_cast<const IDRecord*>(t->ref_symbol());
          r = (id != nullptr && id->data != nullptr) ? id->data->rhsclass : N0;
        }
      } else {
        r = classify_rhs(t->left);
      }
      break;
    case TreeGroup::binops:
      if (t->op == TreeOp::matrixix) {
        // The left leaf is the row and the right leaf the column. Both must name an existing
        // element, otherwise the class in the symbol's data record stands.
        int i = index_value(t->left);
        int j = index_value(t->right);
        ParameterRecord* rec = parameters_of(problem)->record(t->index);
        if (rec != nullptr && i >= 1 && i <= rec->matrix.size() && j >= 1 &&
            j <= rec->matrix[i].size() && rec->matrix[i][j] != nullptr) {
          r = classify_rhs(rec->matrix[i][j]);
        } else {
          const IDRecord* id = static_cast<const IDRecord*>(t->ref_symbol());
          r = (id != nullptr && id->data != nullptr) ? id->data->rhsclass : N0;
        }
      } else {
        classify_rhs(t->left);
        classify_rhs(t->right);
        r = classmerge_rhs(t);
      }
      break;
    case TreeGroup::integrops:
      // An integral over a constant is lifted to D; its other operand classes pass through.
      r = lift(classify_rhs(t->left));
      break;
    case TreeGroup::derivops:
      r = classify_rhs(t->left);
      break;
    case TreeGroup::complexops:
      if (t->op == TreeOp::complex0) {
        r = K;
      } else if (t->nleaf == 2) {
        classify_rhs(t->left);
        classify_rhs(t->right);
        r = classmerge_rhs(t);
      } else {
        r = classify_rhs(t->left);
      }
      break;
    case TreeGroup::vectorops:
      switch (t->op) {
        case TreeOp::nullvector:
          r = K;
          break;
        case TreeOp::unormop:
          r = D;
          break;
        case TreeOp::vxcomp:
        case TreeOp::vycomp:
        case TreeOp::vzcomp:
          r = vcompclass(t);
          break;
        default:
          // The range test depends on the nine tensor components being numbered consecutively, as
          // tcompclass does.
          if (t->op >= TreeOp::txxcomp && t->op <= TreeOp::tzzcomp) {
            r = tcompclass(t);
            break;
          }
          classify_rhs(t->left);
          if (t->nleaf >= 2 && t->right != nullptr) classify_rhs(t->right);
          if (t->nleaf == 3 && t->extra != nullptr) classify_rhs(t->extra);
          r = classmerge_rhs(t);
          break;
      }
      break;
    case TreeGroup::weirdops:
      switch (t->op) {
        case TreeOp::ifthen:
        case TreeOp::swageif:
        case TreeOp::rampif:
        case TreeOp::floorop:
        case TreeOp::ceilop:
        case TreeOp::sumop:
          // The merge covers the extra leaf too. An IF whose test involves a variable is therefore
          // R, even if both of its branches are constant.
          classify_rhs(t->extra);
          classify_rhs(t->left);
          classify_rhs(t->right);
          r = classmerge_rhs(t);
          break;
        case TreeOp::fuzzdif:
          classify_rhs(t->left);
          classify_rhs(t->right);
          r = classmerge_rhs(t);
          break;
        case TreeOp::fuzzop:
        case TreeOp::evalop:
        case TreeOp::subdef:
        case TreeOp::subref:
          r = classify_rhs(t->left);
          break;
        case TreeOp::pointval:
        case TreeOp::cylspec: {
          // A point is constant only if all three leaves are K; the first that is not makes it D
          // and ends the loop, so later leaves are not visited. A cylspec is D in either case.
          r = t->op == TreeOp::pointval ? K : D;
          for (int k = 1; k <= 3; ++k) {
            if (classify_rhs(t->leaf(k)) != K) {
              r = D;
              break;
            }
          }
          break;
        }
        case TreeOp::movepoint:
        case TreeOp::nodexyz:
        case TreeOp::cubicf:
        case TreeOp::cubicg:
          r = D;
          break;
        case TreeOp::bxposop:
        case TreeOp::byposop:
        case TreeOp::bzposop:
          r = K;
          break;
        case TreeOp::function:
          r = classify_call(t, kRhs, 0);
          break;
        default:
          t->illegal_operator("Expression Classifier");
      }
      break;
    default:
      t->illegal_operator("Expression Classifier");
  }
  t->rhsclass = static_cast<uint8_t>(r);
  return r;
}

// ---- value class ----

int Modifier::classify_value(Tree* t, int basis) {
  // Stores the value class on each node it finishes. basis is the class that febasis leaves take.
  // The pass can also alter the tree, since REAL, IMAG and similar nodes have their operand
  // replaced.
  if (t == nullptr) return ValClass::Unknown;
  KX_TRACE_THREAD("Classifier::classify_value", thread);
  int v = ValClass::Scalar;
  auto both = [&](int& a, int& b) {
    a = classify_value(t->left, basis);
    b = classify_value(t->right, basis);
  };
  switch (t->group) {
    case TreeGroup::leafops:
      switch (t->op) {
        case TreeOp::varrayref:
        case TreeOp::garrayref:
          // A reference with a leaf stands for one element, without one for the whole array.
          v = t->nleaf > 0 ? S : A;
          break;
        case TreeOp::arrayref:
          v = A;
          break;
        case TreeOp::matrixref:
          v = M;
          break;
        case TreeOp::param:
        case TreeOp::stageparam: {
          int index = t->index;
          // Successive stages use successive definitions: index 20 at stage 3 reads 22, while
          // stage 0 or 1 reads 20 itself.
          if (t->op == TreeOp::stageparam && stage > 0) index += stage - 1;
          Tree* def = parameters_of(problem)->get_param(index, mode);
          // Reads the stored class without classifying the definition, so definitions must be
          // classified before the expressions that refer to them.
          v = def != nullptr ? def->valclass : U;
          break;
        }
        case TreeOp::fargop:
          v = argument_class(t, S);
          break;
        case TreeOp::Lambda:
          v = (problem != nullptr && problem->complex_eigenvalues) ? C : S;
          break;
        case TreeOp::febasis:
          v = basis;
          break;
        case TreeOp::treestring:
          v = ST;
          break;
        default:
          v = S;
          break;
      }
      break;
    case TreeGroup::unops: {
      int a = classify_value(t->left, basis);
      // The leaf of an arrayix is its index, so its class says nothing about the result. The
      // square of a vector is its scalar product, hence a scalar.
      if (t->op == TreeOp::arrayix)
        v = S;
      else if (t->op == TreeOp::square && a == V)
        v = S;
      else
        v = a;
      break;
    }
    case TreeGroup::binops: {
      int a, b;
      both(a, b);
      // Guards the table lookup: a class outside 0 to 9 is treated as an undefined pair and
      // rejected.
      bool known = a >= 0 && a <= 9 && b >= 0 && b <= 9;
      switch (t->op) {
        case TreeOp::addop:
        case TreeOp::subop:
        case TreeOp::mulop:
        case TreeOp::divop: {
          const int(*table)[10] = t->op == TreeOp::mulop   ? kMulTable
                                  : t->op == TreeOp::divop ? kDivTable
                                                           : kAddTable;
          v = known ? table[a][b] : X;
          if (v == X) reject_pair(a, b, t);
          break;
        }
        // Scalar and complex bases are settled here. For other operands the class already on the
        // node is kept, without rejecting the pair.
        case TreeOp::powerop:
          if (a == S && b == S)
            v = S;
          else if (a == C)
            v = C;
          else
            v = t->valclass;
          break;
        case TreeOp::mulmulop:
          // The matrix product: MATRIX with ARRAY gives an ARRAY, two ARRAYs give a scalar, and
          // ARRAY with MATRIX is rejected. Two scalars get a message of their own, since there the
          // operator was meant as a power.
          if (a == M && b == M)
            v = M;
          else if (a == M && b == A)
            v = A;
          else if (a == A && b == A)
            v = S;
          else if (a == T && b == T)
            v = T;
          else if (a == S && b == S)
            Parse_Error_at_tree(t,
                                "Version 6 and later allow only ^ as the exponentiation operator.",
                                nullptr, nullptr);
          else
            reject_pair(a, b, t);
          break;
        case TreeOp::divdivop:
          if (a == A && b == M)
            v = A;
          else if (a == M && b == M)
            v = M;
          else
            reject_pair(a, b, t);
          break;
        case TreeOp::muladdop:
          // Has no break and relies on illegal_operator not returning.
          t->illegal_operator("Expression Classifier");
        default:
          // The remaining binary operators accept two scalars only; the error points at the
          // offending operand, not at the operator.
          if (a != S) not_scalar(t->left);
          if (b != S) not_scalar(t->right);
          v = S;
          break;
      }
      break;
    }
    case TreeGroup::integrops:
      classify_value(t->left, basis);
      // The operand is visited to store its classes, but the integral keeps the class already set
      // on its node.
      v = t->valclass;
      break;
    case TreeGroup::derivops: {
      int a = classify_value(t->left, basis);
      switch (t->op) {
        case TreeOp::grad:
          // Raises the rank by one: scalar to vector, vector to tensor. Other classes pass
          // through.
          v = a == S ? V : (a == V ? T : a);
          break;
        case TreeOp::vcurl:
          v = (a == C || a == CV) ? CV : V;
          break;
        case TreeOp::vdiv:
          // Lowers the rank by one: vector to scalar, tensor to vector. In one dimension the
          // result is a scalar whatever the operand.
          v = (a == V || dimension() == 1) ? S : (a == T ? V : a);
          break;
        default:
          v = a;
          break;
      }
      break;
    }
    case TreeGroup::complexops:
      switch (t->op) {
        case TreeOp::complex0:
          v = C;
          break;
        case TreeOp::complexval:
        case TreeOp::cexpop2:
        case TreeOp::clog2:
        case TreeOp::csqrtop2:
          classify_value(t->left, basis);
          classify_value(t->right, basis);
          v = C;
          break;
        case TreeOp::realpart:
        case TreeOp::imagpart:
        case TreeOp::cargop:
        case TreeOp::cabsop:
          // complexify may return a different tree, so the result is stored back before it is
          // classified. The operand must then be complex.
          t->left = complexify(t->left);
          if (classify_value(t->left, basis) != C) t->illegal_operator("Expression Classifier");
          v = S;
          break;
        case TreeOp::cargop2:
        case TreeOp::cabs2: {
          int a, b;
          both(a, b);
          if (a != S || b != S) t->illegal_operator("Expression Classifier");
          v = S;
          break;
        }
        default:
          // The remaining complex functions require a complex operand and give a complex result.
          if (classify_value(t->left, basis) != C) t->illegal_operator("Expression Classifier");
          v = C;
          break;
      }
      break;
    case TreeGroup::vectorops:
      switch (t->op) {
        case TreeOp::nullvector:
        case TreeOp::unormop:
          v = V;
          break;
        case TreeOp::vector:
        case TreeOp::tensor:
          for (int k = 1; k <= t->nleaf; ++k) classify_value(t->leaf(k), basis);
          v = t->op == TreeOp::vector ? V : T;
          break;
        case TreeOp::vdot: {
          int a, b;
          both(a, b);
          // A literal zero classifies as a scalar and would match none of the pairs below, so it
          // is handled first. It acts as a zero vector: with a tensor on the left the result is a
          // vector, otherwise a scalar.
          if (t->right != nullptr && t->right->op == TreeOp::realzero)
            v = a == T ? V : S;
          else if (a == V && b == V)
            v = S;
          else if (a == V && b == T)
            v = V;
          else if (a == T && b == T)
            v = T;
          else if (a == T && b == V)
            v = V;
          else
            t->illegal_operator("Expression Classifier");
          break;
        }
        case TreeOp::vcross: {
          int a, b;
          both(a, b);
          // A literal zero on either side is accepted although its class is Scalar; without this a
          // vanished operand would be an error.
          bool zero = (t->left != nullptr && t->left->op == TreeOp::realzero) ||
                      (t->right != nullptr && t->right->op == TreeOp::realzero);
          if (!((a == V && b == V) || zero)) t->illegal_operator("Expression Classifier");
          // Outside three dimensions only one component of the product is left, so it counts as a
          // scalar.
          v = dimension() == 3 ? V : S;
          break;
        }
        case TreeOp::vmul: {
          int a, b;
          both(a, b);
          if (a == V && b == V)
            v = V;
          else
            reject_pair(a, b, t);
          break;
        }
        default:
          classify_value(t->left, basis);
          v = S;
          break;
      }
      break;
    case TreeGroup::weirdops:
      switch (t->op) {
        case TreeOp::ifthen:
        case TreeOp::swageif:
        case TreeOp::rampif:
        case TreeOp::floorop:
        case TreeOp::ceilop: {
          // The selecting operand must be a scalar and both alternatives must share one class. A
          // scalar in one branch and a vector in the other is rejected, as the node can store only
          // one.
          if (classify_value(t->extra, basis) != S) not_scalar(t->extra);
          int a, b;
          both(a, b);
          if (a != b) reject_pair(a, b, t);
          v = a;
          break;
        }
        case TreeOp::fuzzop:
          v = classify_value(t->left, basis);
          break;
        case TreeOp::fuzzdif:
          // The result follows the left operand; the right one is visited just to store its class.
          v = classify_value(t->left, basis);
          classify_value(t->right, basis);
          break;
        case TreeOp::pointval:
        case TreeOp::movepoint:
          // Coordinates are classified with basis 0, not the caller's basis, and each must be a
          // scalar.
          for (int k = 1; k <= t->nleaf; ++k)
            if (classify_value(t->leaf(k), 0) != S)
              Parse_Error_at_tree(t, "Scalar Argument Required", nullptr, nullptr);
          v = P;
          break;
        case TreeOp::sumop:
          // Only the extra leaf is visited here, so the other two keep the value classes they had.
          // classify_rhs visits all three.
          if (classify_value(t->extra, basis) != S) not_scalar(t->extra);
          v = S;
          break;
        case TreeOp::evalop:
          if (classify_value(t->left, basis) != S) not_scalar(t->left);
          v = S;
          break;
        case TreeOp::function:
          v = classify_call(t, kValue, basis);
          break;
        case TreeOp::cubicg:
          v = V;
          break;
        case TreeOp::cylspec:
          // Tests the operator of each leaf and does not classify the points themselves.
          for (int k = 1; k <= 3; ++k)
            if (t->leaf(k) == nullptr || t->leaf(k)->op != TreeOp::pointval)
              Parse_Error_at_tree(t, "Cylinder arguments must be points or coordinates", nullptr,
                                  nullptr);
          v = S;
          break;
        case TreeOp::nodexyz:
        case TreeOp::cubicf:
        case TreeOp::bxposop:
        case TreeOp::byposop:
        case TreeOp::bzposop:
          v = S;
          break;
        default:
          t->illegal_operator("Expression Classifier");
      }
      break;
    default:
      t->illegal_operator("Expression Classifier");
  }
  t->valclass = static_cast<uint8_t>(v);
  return v;
}

// ---- orders ----

int Modifier::merge_torder(Tree* node) {
  // Takes the highest order stored on the leaves, not their sum: orders 0 and 2 give 2. The leaves
  // must be classified first.
  int m = node->left != nullptr ? node->left->Torder : 0;
  if (node->nleaf >= 2 && node->right != nullptr && node->right->Torder > m)
    m = node->right->Torder;
  if (node->nleaf == 3 && node->extra != nullptr && node->extra->Torder > m)
    m = node->extra->Torder;
  node->Torder = static_cast<uint8_t>(m);
  return m;
}

int Modifier::merge_xorder(Tree* node) {
  // The same maximum rule as merge_torder, applied to the space orders.
  int m = node->left != nullptr ? node->left->Xorder : 0;
  if (node->nleaf >= 2 && node->right != nullptr && node->right->Xorder > m)
    m = node->right->Xorder;
  if (node->nleaf == 3 && node->extra != nullptr && node->extra->Xorder > m)
    m = node->extra->Xorder;
  node->Xorder = static_cast<uint8_t>(m);
  return m;
}

int Modifier::classify_torder(Tree* t) {
  // Unlike the value and RHS classifiers, the order passes treat a null tree as an error.
  // classify_kind and the leaves helper test for null beforehand.
  if (t == nullptr) Tree::invalid_tree_address();
  KX_TRACE_THREAD("Classifier::classify_torder", thread);
  // Visits the leaves first because merge_torder reads their stored orders. The merge goes by
  // nleaf, so n has to cover the leaves the node has.
  auto leaves = [&](int n) {
    for (int k = 1; k <= n; ++k)
      if (t->leaf(k) != nullptr) classify_torder(t->leaf(k));
    return merge_torder(t);
  };
  int r = 0;
  switch (t->group) {
    case TreeGroup::leafops:
      switch (t->op) {
        case TreeOp::varble:
        case TreeOp::globalvar:
          // Derivative code 6 is a time derivative, so only that code counts here.
          r = count_codes(t, 6, 6);
          break;
        case TreeOp::vardot:
        case TreeOp::globaldot:
        // The eigenvalue symbols count as first order in time, like an explicit time derivative.
        case TreeOp::Rlambda:
        case TreeOp::Ilambda:
        case TreeOp::Lambda:
          r = 1;
          break;
        case TreeOp::fargop:
          // Inside a function body an argument has the order found for the actual argument, or 0
          // if none was recorded.
          r = argument_class(t, 0);
          break;
        default:
          r = 0;
          break;
      }
      break;
    case TreeGroup::unops:
      r = leaves(1);
      break;
    case TreeGroup::binops:
      r = leaves(2);
      break;
    case TreeGroup::integrops:
      // Integrals have no order of their own and raise an error; the missing break depends on
      // illegal_operator not returning.
      t->illegal_operator("Expression Classifier");
    case TreeGroup::derivops:
      // Adds one to the operand's order if the node differentiates in time.
      r = leaves(1) + (t->dc1 == 6 ? 1 : 0);
      break;
    case TreeGroup::complexops:
      if (t->op == TreeOp::complex0)
        r = 0;
      else
        r = leaves(t->nleaf == 2 ? 2 : 1);
      break;
    case TreeGroup::vectorops:
      if (t->op == TreeOp::nullvector || t->op == TreeOp::unormop)
        r = 0;
      else
        r = leaves(t->nleaf);
      break;
    case TreeGroup::weirdops:
      switch (t->op) {
        case TreeOp::ifthen:
        case TreeOp::swageif:
        case TreeOp::rampif:
        case TreeOp::floorop:
        case TreeOp::ceilop:
        case TreeOp::sumop:
          r = leaves(3);
          break;
        case TreeOp::fuzzop:
          r = leaves(1);
          break;
        case TreeOp::fuzzdif:
          r = leaves(2);
          break;
        case TreeOp::pointval:
        case TreeOp::nodexyz:
        case TreeOp::evalop:
        case TreeOp::cylspec:
        case TreeOp::bxposop:
        case TreeOp::byposop:
        case TreeOp::bzposop:
          // These give order 0 without visiting their leaves, whose stored orders are left as they
          // were.
          r = 0;
          break;
        case TreeOp::function:
          r = classify_call(t, kTorder, 0);
          break;
        default:
          t->illegal_operator("Expression Classifier");
      }
      break;
    default:
      t->illegal_operator("Expression Classifier");
  }
  t->Torder = static_cast<uint8_t>(r);
  return r;
}

// Finds the space derivative order, storing it on each node it finishes. Besides the tree itself
// it uses the RHS class: a derivative node computes its operand's class if that is still unset.
int Modifier::classify_xorder(Tree* t) {
  if (t == nullptr) Tree::invalid_tree_address();
  KX_TRACE_THREAD("Classifier::classify_xorder", thread);
  auto leaves = [&](int n) {
    for (int k = 1; k <= n; ++k)
      if (t->leaf(k) != nullptr) classify_xorder(t->leaf(k));
    return merge_xorder(t);
  };
  int r = 0;
  switch (t->group) {
    case TreeGroup::leafops:
      switch (t->op) {
        case TreeOp::varble:
        case TreeOp::vardot:
        case TreeOp::globalvar:
        case TreeOp::globaldot:
        case TreeOp::varrayref:
        case TreeOp::garrayref:
        case TreeOp::param:
        case TreeOp::stageparam:
          // Codes 1 to 5 are the space derivatives; the time code 6 is passed over.
          r = count_codes(t, 1, 5);
          break;
        case TreeOp::jump:
          r = 1;
          break;
        case TreeOp::fargop:
          r = argument_class(t, 0);
          break;
        default:
          r = 0;
          break;
      }
      break;
    case TreeGroup::unops:
      r = leaves(1);
      break;
    case TreeGroup::binops:
      r = leaves(2);
      break;
    case TreeGroup::integrops:
      t->illegal_operator("Expression Classifier");
    case TreeGroup::derivops: {
      Tree* x = t->left;
      int inner = x != nullptr ? classify_xorder(x) : 0;
      // The operand's class decides whether differentiation raises the order. A stored class is
      // trusted as current; one still missing after classify_rhs is an error.
      int c = x != nullptr ? x->rhsclass : N0;
      if (c == N0) c = classify_rhs(x);
      if (c == N0) Parse_Error_at_tree(t, "UNCLASSIFIABLE EXPRESSION", nullptr, nullptr);
      // Only an operand that depends on a variable gains order. With codes 1 and 1, a second
      // derivative of u*u has order 0 + 2 = 2, while the same derivative of x*x, of class D, stays
      // at 0.
      if (c == R) {
        int n = (t->dc1 != 0 && t->dc1 != 6) ? 1 : 0;
        if (t->dc2 >= 1 && t->dc2 <= 5) ++n;
        if (t->dc3 >= 1 && t->dc3 <= 5) ++n;
        r = inner + n;
      } else {
        r = inner;
      }
      break;
    }
    case TreeGroup::complexops:
      if (t->op == TreeOp::complex0)
        r = 0;
      else
        r = leaves(t->nleaf == 2 ? 2 : 1);
      break;
    case TreeGroup::vectorops:
      if (t->op == TreeOp::nullvector || t->op == TreeOp::unormop)
        r = 0;
      else
        r = leaves(t->nleaf);
      break;
    case TreeGroup::weirdops:
      switch (t->op) {
        case TreeOp::ifthen:
        case TreeOp::swageif:
        case TreeOp::rampif:
        case TreeOp::floorop:
        case TreeOp::ceilop:
          r = leaves(3);
          break;
        case TreeOp::fuzzop:
          r = leaves(1);
          break;
        case TreeOp::fuzzdif:
          r = leaves(2);
          break;
        case TreeOp::sumop:
          // Only the extra leaf is used, whereas the time order of a sum is taken from all three
          // leaves.
          r = t->extra != nullptr ? classify_xorder(t->extra) : 0;
          break;
        case TreeOp::evalop:
        case TreeOp::bxposop:
        case TreeOp::byposop:
        case TreeOp::bzposop:
          r = 0;
          break;
        case TreeOp::function:
          r = classify_call(t, kXorder, 0);
          break;
        default:
          t->illegal_operator("Expression Classifier");
      }
      break;
    default:
      t->illegal_operator("Expression Classifier");
  }
  t->Xorder = static_cast<uint8_t>(r);
  return r;
}

// ---- field values ----

namespace {

// Searches the tree for a parameter that the table does not report as uniform. Only the leaves are
// followed; the definitions of the parameters are not entered.
bool refers_to_regional_param(const Tree* t, const Parameter* table) {
  if (t == nullptr) return false;
  if ((t->op == TreeOp::param || t->op == TreeOp::stageparam) && !table->is_uniform(t->index))
    return true;
  for (int k = 1; k <= t->nleaf; ++k)
    if (refers_to_regional_param(t->leaf(k), table)) return true;
  return false;
}

}  // namespace

// Uses the stored rhsclass, so t must have been through classify_rhs; an unclassified node falls
// through to the last test. Point evaluations, Lambda expressions and single global variables are
// not field values.
bool Modifier::is_field_value(const Tree* t) {
  if (t == nullptr) return false;
  if (t->op == TreeOp::valop || t->op == TreeOp::evalop) return false;
  // A constant still differs from place to place if it refers to a parameter defined by region, so
  // such a constant counts as a field value.
  if (t->rhsclass == RHSClass::Constex) return refers_to_regional_param(t, parameters_of(problem));
  if (t->rhsclass == RHSClass::Lamdex) return false;
  return t->op != TreeOp::globalvar && t->op != TreeOp::globaldot;
}
