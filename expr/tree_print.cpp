// The three text forms of a tree: derivative labels, the sideways debug
// dump and the infix form, and the tree-list prints built on them.
#include "expr/tree.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

#include "base/bstring.h"
#include "base/bstring_vector.h"
#include "base/eval_workspace_head.h"
#include "base/sym_table.h"
#include "base/thread_context.h"
#include "control/pde_data.h"
#include "expr/tree_print.h"
#include "expr/tree_vector.h"

namespace {

// The three flags are independent atomics, read afresh at each test. A switch flipped while a tree
// is being printed therefore takes effect from the next node that asks for it.
std::atomic<bool> g_coord_suffix{false};
std::atomic<bool> g_debug_trees{false};
std::atomic<bool> g_tree_addresses{false};

// Indexed directly by coordinate code, so the order is fixed: 1 to 3 are X, Y, Z and 6 is T, the
// code that marks a time derivative. Entry 0 only keeps the codes one-based.
const char* const kBuiltinCoordNames[] = {"?", "X", "Y", "Z", "R", "PHI", "T"};

// The names of the basis kinds, by basis number (the solvers' basis table
// carries the same names).
const char* const kBasisNames[] = {"no_basis", "line2", "line3", "line4", "tri3", "tri6",
                                   "tri9",     "tri10", "tet4",  "tet10", "tet20"};

// Function number 2047 marks the arguments of table coordinates.
constexpr int kTableArgFunction = 2047;

// Text beyond 63 characters is cut by snprintf. The formats passed here hold one integer and a
// short word, so they fit.
std::string format(const char* fmt, int a) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, a);
  return buf;
}

std::string format(const char* fmt, int a, int b) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, a, b);
  return buf;
}

// Lists are one-based. Number 0, a negative number or one past the end gives null rather than an
// empty text, and the callers use that null to choose their fallback.
const char* string_at(const BStringVector& list, int n) {
  if (n < 1 || n > list.length()) return nullptr;
  return list[n].c_str();
}

// The name a node refers to: the symbol's name, or the coordinate or string
// text; null when the node has none.
const char* ref_text(const Tree* t) {
  // refname is untyped and the operator decides how it is read: as a string for coordop and
  // treestring, as a symbol record for the others. Code that changes a node's operator across that
  // line must change refname with it, or the cast here reads the wrong kind of object.
  if (t->refname == nullptr) return nullptr;
  if (t->op == TreeOp::coordop || t->op == TreeOp::treestring) return t->ref_string()->c_str();
  return t->ref_symbol()->name.c_str();
}

// The name of variable v for a leaf without a symbol record (a coordinate
// a moving mesh turned into its variable): the problem's variable-name
// list, else "var<v>".
std::string variable_text(const char* name, int v) {
  // A name from the node wins over the problem's list. An empty list entry counts as missing, so
  // variable 3 with no usable name comes out as "var3".
  if (name != nullptr) return name;
  PDEData* problem = thread_problem();
  const char* s = problem != nullptr ? string_at(problem->variable_names, v) : nullptr;
  if (s != nullptr && *s != '\0') return s;
  return format("var%d", v);
}

// Uses the problem's own coordinate names as soon as it has any, and the built-in ones otherwise;
// the two lists are never mixed. With the built-in names, code 1 gives "X", or "X_1" when the
// suffix switch is on.
std::string coordinate_label(int code) {
  PDEData* problem = thread_problem();
  std::string name;
  bool empty;
  if (problem != nullptr && problem->coordinate_names.length() > 0) {
    const char* s = string_at(problem->coordinate_names, code);
    name = s != nullptr ? s : "";
    empty = name.empty();
  } else {
    name = (code >= 0 && code <= 6) ? kBuiltinCoordNames[code] : "";
    empty = false;
  }
  // The code is added even with the switch off when the problem's list has no text for it. Code 5
  // against a list of three names gives "_5", so the derivative does not vanish from the label.
  if (TreePrintSwitches::coord_suffix() || empty) name += format("_%d", code);
  return name;
}

// Appends the coordinate codes in the order dc1, dc2, dc3, skipping zeros, and then the variable
// du1. With no problem bound and the suffix off, prefix "." with codes 1, 2, 0 and du1 = 4 gives
// ".XYVar4".
std::string derivative_label(const char* prefix, int dc1, int dc2, int dc3, int du1) {
  std::string out = prefix != nullptr ? prefix : "";
  for (int code : {dc1, dc2, dc3})
    if (code != 0) out += coordinate_label(code);
  if (du1 != 0) {
    PDEData* problem = thread_problem();
    if (problem != nullptr && problem->variable_names.length() > 0) {
      const char* s = string_at(problem->variable_names, du1);
      out += s != nullptr ? s : "";
    } else {
      out += format("Var%d", du1);
    }
  }
  return out;
}

// Tested before a label is added where a bare prefix such as "." must not appear on a node without
// derivatives.
bool has_derivative(const Tree* t) {
  return t->dc1 != 0 || t->dc2 != 0 || t->dc3 != 0 || t->du1 != 0;
}

std::string node_derivative_label(const Tree* t, const char* prefix) {
  return derivative_label(prefix, t->dc1, t->dc2, t->dc3, t->du1);
}

// The common body of print_varlabel and print_with_name.
std::string leaf_label(const Tree* t, int instance, const char* name, const char* dot,
                       const char* separator) {
  // The parts follow a fixed order: name, operator suffix, instance, derivative. For a vardot
  // named U with dot ".DOT", separator "#", instance 2 and dc1 = 1 the result is "U.DOT#2.X".
  std::string out = name != nullptr ? name : "";
  if (t->op == TreeOp::vardot || t->op == TreeOp::globaldot)
    out += dot;
  else if (t->op == TreeOp::jump)
    out += ".JUMP";
  else if (t->op == TreeOp::timerror)
    out += ".TERR";
  // An instance of zero or less is not shown, and its separator is dropped too. Neither format
  // pads: 7 gives "7" and 12 gives "12".
  if (instance > 0) {
    out += separator != nullptr ? separator : "";
    out += format(instance < 10 ? "%1d" : "%2d", instance);
  }
  if (has_derivative(t)) out += node_derivative_label(t, ".");
  return out;
}

// Returned as a std::string because the characters belong to the local BString, which is gone when
// the function returns.
std::string number_text(double v) {
  BString s;
  s.format_double(v, 7, false, false);
  return s.c_str();
}

// Null means either that no problem is bound or that the number is outside the list; the infix
// printer writes an empty name for both.
const char* sum_name(int n) {
  PDEData* problem = thread_problem();
  return problem != nullptr ? string_at(problem->sum_names, n) : nullptr;
}

// ---- structural dump ----

// The label of one node in the dump, and whether it carries an index (such
// labels take two columns less).
std::string dump_label(const Tree* t, bool& indexed) {
  // Cleared before the switch because most cases return without setting it.
  indexed = false;
  const char* name = ref_text(t);
  switch (t->op) {
    case TreeOp::undef:
      return "undefined";
    case TreeOp::realzero:
      return "zero ";
    case TreeOp::realval:
      return number_text(t->val);
    case TreeOp::coordop:
      indexed = true;
      if (name != nullptr) return std::string(name) + format("_%d", t->index);
      return format("c%d", t->index);
    case TreeOp::varble:
    case TreeOp::vardot:
    case TreeOp::oldvarble:
    case TreeOp::globalvar:
    case TreeOp::globaldot:
    case TreeOp::jump:
    case TreeOp::timerror: {
      std::string base = variable_text(name, t->index);
      // idat is not read as an instance number for timerror, so that label goes straight from
      // ".TERR" to any derivative.
      int instance = t->op == TreeOp::timerror ? 0 : t->idat;
      indexed = instance > 0;
      return leaf_label(t, instance, base.c_str(), ".DOT", "#");
    }
    case TreeOp::varrayref:
    case TreeOp::garrayref:
    case TreeOp::arrayref:
    case TreeOp::matrixref:
    case TreeOp::farrayref:
      return std::string(name != nullptr ? name : "") + "[]";
    case TreeOp::param:
    case TreeOp::stageparam:
      return name != nullptr ? name : format("param%d", t->index);
    case TreeOp::stageval:
      return "stage";
    case TreeOp::fargop:
      indexed = true;
      // The index packs two numbers as function * 16 + argument. Index 35 is function 2, argument
      // 3 and gives "arg#2,3"; index 32753 is 2047 * 16 + 1 and gives "TabArg,1".
      if (t->index / 16 == kTableArgFunction) return format("TabArg,%d", t->index % 16);
      return format("arg#%d,%d", t->index / 16, t->index % 16);
    case TreeOp::febasis:
      // The bounds match the eleven entries of kBasisNames and must move with that table.
      return (t->index >= 0 && t->index <= 10) ? kBasisNames[t->index] : "basis";
    case TreeOp::treestring:
      return std::string("'") + (name != nullptr ? name : "") + "'";
    case TreeOp::tableval:
    case TreeOp::tablentry:
      return "table";
    case TreeOp::xferval:
      indexed = true;
      return format("xfer,%d", t->index);
    case TreeOp::valop:
      return "val";
    case TreeOp::sumvar:
      return "sumvar";
    case TreeOp::intpower:
      indexed = true;
      return format("ipower^%d", t->index);
    case TreeOp::upfactor:
      return "upwind";
    case TreeOp::negateop:
      return "neg ";
    case TreeOp::square:
      return "sqr ";
    case TreeOp::lognot:
      return "not ";
    case TreeOp::passive:
      return "passive ";
    case TreeOp::addop:
      return "+ ";
    case TreeOp::subop:
      return "- ";
    case TreeOp::mulop:
      return "* ";
    case TreeOp::divop:
      return "/ ";
    case TreeOp::powerop:
      return "^";
    case TreeOp::ltnop:
      return "< ";
    case TreeOp::leqop:
      return "<=";
    case TreeOp::equop:
      return "= ";
    case TreeOp::neqop:
      return "<>";
    case TreeOp::geqop:
      return ">=";
    case TreeOp::gtrop:
      return "> ";
    case TreeOp::logor:
      return "OR ";
    case TreeOp::logand:
      return "AND ";
    case TreeOp::integral:
      return "<V>";
    case TreeOp::bintegral:
      return "<S>";
    case TreeOp::deriv:
      return node_derivative_label(t, "D");
    case TreeOp::complex0:
      return "cplx(0,0) ";
    case TreeOp::complexval:
      return "complex";
    case TreeOp::nullvector:
      return "nullvec ";
    case TreeOp::vdot:
      return "<.> ";
    case TreeOp::vcross:
      return "<x> ";
    case TreeOp::vecleng:
      return "length ";
    case TreeOp::vecleng2:
      return "vsqr ";
    case TreeOp::unormop:
      return "unormal  ";
    case TreeOp::fuzzop:
      // The index picks between two forms of the same operator: nonzero is the fatan form, zero
      // the framp form. The infix printer applies the same rule.
      return t->index != 0 ? "fatan " : "framp ";
    case TreeOp::fuzzdif:
      return t->index != 0 ? "dfatan " : "dframp ";
    case TreeOp::sumop:
      return "sum";
    case TreeOp::subdef:
      return "def";
    case TreeOp::subref:
      return "ref";
    case TreeOp::cylspec:
      return "cyl";
    case TreeOp::globalmin:
      // These operators keep their derivative codes in the same four fields as deriv, so dc1 = 1
      // gives "gmin_X". Without codes only the prefix is left.
      return node_derivative_label(t, "gmin_");
    case TreeOp::globalmax:
      return node_derivative_label(t, "gmax_");
    case TreeOp::jelem:
      return node_derivative_label(t, "jelem_");
    case TreeOp::deltat:
      if (t->index != 0) {
        indexed = true;
        return format("deltat#%d", t->index);
      }
      return "deltat";
    default:
      // Labels are right-justified by dump and the first leaf follows on the same line, so the
      // trailing blank keeps the operator name off the next bar.
      return std::string(t->op_name()) + " ";
  }
}

void pad(FILE* f, int n) {
  for (int i = 0; i < n; ++i) std::fputc(' ', f);
}

// ---- infix form ----

void pp(const Tree* t, FILE* f);

// A null tree is allowed and gives "(Null)", since pp does the test.
void pp_paren(const Tree* t, FILE* f) {
  std::fputc('(', f);
  pp(t, f);
  std::fputc(')', f);
}

// An operand of an infix operator: parenthesised above the unary group.
void pp_operand(const Tree* t, FILE* f) {
  // The group alone decides, not the precedence of the operators, and the comparison relies on the
  // order of the TreeGroup values. Moving a group in that enumeration changes which operands get
  // parentheses. A null operand goes to pp without them.
  if (t != nullptr && t->group > TreeGroup::unops)
    pp_paren(t, f);
  else
    pp(t, f);
}

// The caller gives the number of arguments and nleaf is not consulted, so n must suit the
// operator. Leaves that are null are written as "Null".
void pp_call(const char* symbol, const Tree* t, FILE* f, int n) {
  std::fputs(symbol, f);
  std::fputc('(', f);
  for (int k = 1; k <= n; ++k) {
    if (k > 1) std::fputc(',', f);
    pp(t->leaf(k), f);
  }
  std::fputc(')', f);
}

// The opening text must bring its own parenthesis, as in "point("; only the closing one is written
// here. The count comes from the node, so one without leaves gives "point()".
void pp_components(const char* opening, const Tree* t, FILE* f) {
  std::fputs(opening, f);
  int n = t->nleaf;
  for (int k = 1; k <= n; ++k) {
    if (k > 1) std::fputc(',', f);
    pp(t->leaf(k), f);
  }
  std::fputc(')', f);
}

// Leaves are written from their own fields and nothing below them is visited. Names come from
// refname first, then from the problem or a numbered text, depending on the operator.
void pp_leaf(const Tree* t, FILE* f) {
  const char* name = ref_text(t);
  const char* symbol = t->op_row().symbol;
  switch (t->op) {
    case TreeOp::undef:
      std::fputs(" undefined", f);
      return;
    case TreeOp::realzero:
      std::fputs(" 0", f);
      return;
    case TreeOp::realval:
      // The bound keeps the cast to int within range, and NaN fails it and goes to fprint_double.
      // So 2.0 is written " 2", while 2.5 and 1000000 take the other branch. The leading blank
      // stops a value of -2 after a minus sign from reading as "--2".
      if (std::fabs(t->val) < 1000000 && t->val == std::trunc(t->val))
        std::fprintf(f, " %d", static_cast<int>(t->val));
      else
        fprint_double(f, 7, 7, t->val);
      return;
    case TreeOp::coordop:
      // Without a name the index is the only identification, so it is shown whatever the debug
      // switch says: coordinate 2 becomes "c_2".
      if (name == nullptr)
        std::fprintf(f, "c_%d", t->index);
      else if (TreePrintSwitches::debug_trees())
        std::fprintf(f, "%s_%d", name, t->index);
      else
        std::fputs(name, f);
      return;
    case TreeOp::varble:
    case TreeOp::vardot:
    case TreeOp::oldvarble:
    case TreeOp::globalvar:
    case TreeOp::globaldot: {
      std::string base = variable_text(name, t->index);
      // This goes through print_with_name, so a vardot reads "U.T" here but "U.DOT" in the
      // structural dump.
      t->print_with_name(t->idat, base.c_str(), f);
      return;
    }
    case TreeOp::varpower: {
      // Indexed by the node's index: 2 on a variable U gives "quadratic(U)".
      static const char* const kPowers[] = {"null", "linear", "quadratic", "cubic"};
      std::fputs((t->index >= 0 && t->index <= 3) ? kPowers[t->index] : "", f);
      std::fprintf(f, "(%s)", name != nullptr ? name : "");
      return;
    }
    case TreeOp::jump:
      std::fprintf(f, "jump(%s)", name != nullptr ? name : "");
      return;
    case TreeOp::varrayref:
    case TreeOp::garrayref:
    case TreeOp::arrayref:
    case TreeOp::matrixref:
      std::fprintf(f, "%s[]", name != nullptr ? name : "");
      return;
    case TreeOp::param:
    case TreeOp::stageparam:
      std::fputs(name != nullptr ? name : "", f);
      return;
    case TreeOp::stageval:
    case TreeOp::voljac:
    case TreeOp::Rlambda:
    case TreeOp::Ilambda:
    case TreeOp::Lambda:
    case TreeOp::mode:
      std::fputs(symbol, f);
      return;
    case TreeOp::fargop: {
      // Same packing as in dump_label: index 35 is function 2, argument 3.
      int fn = t->index / 16;
      int arg = t->index % 16;
      PDEData* problem = thread_problem();
      const char* fname = nullptr;
      const char* aname = nullptr;
      if (problem != nullptr) {
        fname = string_at(problem->function_names, fn);
        // The function number is checked before it selects an argument list; string_at then checks
        // the argument number within that list.
        if (fn >= 1 && fn <= problem->function_arguments.length())
          aname = string_at(problem->function_arguments[fn], arg);
      }
      // Both names are needed. If either is missing the numbers are written for both, as in
      // "fun2zrg3", so a name is never paired with a bare number.
      if (fname != nullptr && aname != nullptr)
        std::fprintf(f, "%s:%s", fname, aname);
      else
        std::fprintf(f, "fun%dzrg%d", fn, arg);
      return;
    }
    case TreeOp::febasis:
      std::fputs((t->index >= 0 && t->index <= 10) ? kBasisNames[t->index] : "", f);
      if (t->dc1 != 0 || t->dc2 != 0 || t->dc3 != 0 || t->du1 != 0)
        std::fputs(node_derivative_label(t, ".").c_str(), f);
      return;
    case TreeOp::treestring:
      std::fprintf(f, "'%s'", name != nullptr ? name : "");
      return;
    case TreeOp::tableval:
      std::fprintf(f, "table#%d", t->index);
      return;
    case TreeOp::xferval:
      if (t->index > 0)
        std::fprintf(f, "%s#%d,%d", "Xfer", t->index, t->idat);
      else
        std::fputs("Xfer", f);
      return;
    case TreeOp::sumvar: {
      const char* s = sum_name(t->index);
      std::fputs(s != nullptr ? s : "", f);
      return;
    }
    case TreeOp::farrayref:
    case TreeOp::utanx:
    case TreeOp::utany:
    case TreeOp::utanz:
      return;
    default:
      // Relies on the order of the TreeOp values: operators past unitz write nothing, and the rest
      // write their symbol, with "#" and the index when that is positive.
      if (t->op > TreeOp::unitz) return;
      if (t->index > 0)
        std::fprintf(f, "%s#%d", symbol, t->index);
      else
        std::fputs(symbol, f);
      return;
  }
}

// Operators whose text does not follow from their number of leaves. Each case fixes its own leaf
// order, and most recurse through pp, which accepts null leaves.
void pp_weird(const Tree* t, FILE* f) {
  const char* symbol = t->op_row().symbol;
  switch (t->op) {
    case TreeOp::ifthen:
      std::fputs("if(", f);
      // The condition is stored in extra and the two branches in left and right, so extra is
      // printed first. The swageif and rampif forms below use the same layout.
      pp(t->extra, f);
      std::fputs(") then(", f);
      pp(t->left, f);
      std::fputs(") else(", f);
      pp(t->right, f);
      std::fputc(')', f);
      return;
    case TreeOp::swageif:
    case TreeOp::rampif:
      std::fputs(symbol, f);
      std::fputc('(', f);
      pp(t->extra, f);
      std::fputc(',', f);
      pp(t->left, f);
      std::fputc(',', f);
      pp(t->right, f);
      std::fputc(')', f);
      return;
    case TreeOp::fuzzop:
      std::fputs(t->index != 0 ? "fatan(" : "framp(", f);
      pp(t->left, f);
      std::fputc(')', f);
      return;
    case TreeOp::fuzzdif:
      std::fputs(t->index != 0 ? "dfatan(" : "dframp(", f);
      pp(t->left, f);
      std::fputs(", ", f);
      pp(t->right, f);
      std::fputc(')', f);
      return;
    case TreeOp::pointval:
      pp_components("point(", t, f);
      return;
    case TreeOp::function: {
      const char* name = ref_text(t);
      PDEData* problem = thread_problem();
      // Only the low 16 bits of the index are the function number. Index 65539 looks up function
      // 3, but if no name is found the whole index is written, as "fun65539".
      if (name == nullptr && problem != nullptr)
        name = string_at(problem->function_names, t->index & 0xffff);
      if (name != nullptr)
        std::fputs(name, f);
      else
        std::fprintf(f, "fun%d", t->index);
      std::fputc('(', f);
      pp(t->left, f);
      std::fputc(')', f);
      return;
    }
    case TreeOp::argchain:
      pp(t->left, f);
      // An argument list is a chain: left holds one argument and right the rest. A zero constant
      // in right ends the chain and is not printed, so a chain of a, then b, then zero gives
      // "a,b".
      if (t->right != nullptr && t->right->op != TreeOp::realzero) {
        std::fputc(',', f);
        pp(t->right, f);
      }
      return;
    case TreeOp::sumop: {
      const char* s = sum_name(t->index);
      std::fprintf(f, "sum(%s,", s != nullptr ? s : "");
      pp(t->left, f);
      std::fputc(',', f);
      pp(t->right, f);
      std::fputc(',', f);
      pp(t->extra, f);
      std::fputc(')', f);
      return;
    }
    // The definition prints its body under a number, and a subref with that number prints only
    // "ref#n". The shared expression thus appears once and the recursion does not follow the
    // reference.
    case TreeOp::subdef:
      std::fprintf(f, "def#%d(", t->index);
      pp(t->left, f);
      std::fputc(')', f);
      return;
    case TreeOp::subref:
      std::fprintf(f, "ref#%d", t->index);
      return;
    case TreeOp::floorop:
    case TreeOp::ceilop:
    case TreeOp::pointvec:
      return;
    default:
      // Also depends on the TreeOp order: operators up to cylspec without a case above are marked
      // with their name between "#" signs, later ones write nothing.
      if (t->op > TreeOp::cylspec) return;
      std::fprintf(f, "#%s#", t->trap_name());
      return;
  }
}

// Chooses the form by the node's group and then by its operator. Null is handled here, before the
// operator row is read, so callers can pass leaves on without testing them.
void pp(const Tree* t, FILE* f) {
  if (t == nullptr) {
    std::fputs("Null", f);
    return;
  }
  const char* symbol = t->op_row().symbol;
  switch (t->group) {
    case TreeGroup::leafops:
      pp_leaf(t, f);
      return;
    case TreeGroup::unops:
      // The exponent is held in the index and not as a leaf: x with index 3 gives "(x)^3". The
      // general unary form below would lose it.
      if (t->op == TreeOp::intpower) {
        std::fputc('(', f);
        pp(t->left, f);
        std::fprintf(f, ")^%d", t->index);
      } else if (t->op == TreeOp::varrayix || t->op == TreeOp::garrayix ||
                 t->op == TreeOp::arrayix) {
        const char* name = ref_text(t);
        std::fprintf(f, "%s[", name != nullptr ? name : "");
        pp(t->left, f);
        std::fputc(']', f);
      } else {
        std::fputs(symbol, f);
        pp_paren(t->left, f);
      }
      return;
    case TreeGroup::binops:
      switch (t->op) {
        // These two-argument operators are functions, so they are written as symbol(left,right);
        // the default case puts the symbol between the operands.
        case TreeOp::atan2op:
        case TreeOp::atan2piop:
        case TreeOp::minop:
        case TreeOp::maxop:
        case TreeOp::urampf:
        case TreeOp::upulsef:
        case TreeOp::gammai:
          pp_call(symbol, t, f, 2);
          return;
        case TreeOp::matrixix: {
          const char* name = ref_text(t);
          std::fprintf(f, "%s[", name != nullptr ? name : "");
          pp(t->left, f);
          std::fputs("][", f);
          pp(t->right, f);
          std::fputc(']', f);
          return;
        }
        default:
          pp_operand(t->left, f);
          std::fputs(symbol, f);
          pp_operand(t->right, f);
          return;
      }
    case TreeGroup::integrops:
      if (t->op == TreeOp::integral) {
        static const char* const kPrefixes[] = {"<V", "<Vb", "<Vu", "<Vbu"};
        // The index selects the weighting mark, and one outside 0 to 3 falls back to the plain
        // "<V". With index 1 and dc1 = 1 the text becomes "<Vb.X>(" followed by the integrand and
        // ")".
        std::fputs((t->index >= 0 && t->index <= 3) ? kPrefixes[t->index] : "<V", f);
        if (has_derivative(t)) std::fputs(node_derivative_label(t, ".").c_str(), f);
      } else if (has_derivative(t)) {
        // The prefix already contains the opening "<S.", so dc1 = 2 gives "<S.Y>(...)". The form
        // without derivative codes is "<S0>(...)".
        std::fputs(node_derivative_label(t, "<S.").c_str(), f);
      } else {
        std::fputs("<S0", f);
      }
      std::fputs(">(", f);
      pp(t->left, f);
      std::fputc(')', f);
      return;
    case TreeGroup::derivops:
      // The derivative codes are part of the operator text, so dc1 = dc2 = 1 on U gives "DXX(U)".
      if (t->op == TreeOp::deriv)
        std::fputs(node_derivative_label(t, "D").c_str(), f);
      else
        std::fputs(symbol, f);
      pp_paren(t->left, f);
      return;
    case TreeGroup::complexops:
      switch (t->op) {
        case TreeOp::complex0:
          std::fputs("C(0,0)", f);
          return;
        // These hold a pair of values in left and right, so both are printed; the default case
        // prints left only.
        case TreeOp::complexval:
        case TreeOp::cexpop2:
        case TreeOp::cargop2:
        case TreeOp::clog2:
        case TreeOp::cabs2:
        case TreeOp::csqrtop2:
          pp_call(symbol, t, f, 2);
          return;
        default:
          std::fputs(symbol, f);
          pp_paren(t->left, f);
          return;
      }
    case TreeGroup::vectorops:
      switch (t->op) {
        case TreeOp::nullvector:
          std::fputs("vector(0,0,0)", f);
          return;
        case TreeOp::vector:
          pp_components("vector(", t, f);
          return;
        case TreeOp::vdot:
        case TreeOp::vcross:
        case TreeOp::vmul:
          // Both operands are put in parentheses whatever their group, unlike those of the
          // ordinary binary operators.
          pp_paren(t->left, f);
          std::fputs(symbol, f);
          pp_paren(t->right, f);
          return;
        case TreeOp::unormop:
        case TreeOp::tensor:
          std::fprintf(f, "#%s#", t->trap_name());
          return;
        default:
          std::fputs(symbol, f);
          pp_paren(t->left, f);
          return;
      }
    case TreeGroup::weirdops:
      pp_weird(t, f);
      return;
    default:
      std::fprintf(f, "#%s#", t->trap_name());
      return;
  }
}

}  // namespace

// ---- switches ----

void TreePrintSwitches::set_coord_suffix(bool on) {
  g_coord_suffix = on;
}
bool TreePrintSwitches::coord_suffix() {
  return g_coord_suffix;
}
void TreePrintSwitches::set_debug_trees(bool on) {
  g_debug_trees = on;
}
bool TreePrintSwitches::debug_trees() {
  return g_debug_trees;
}
void TreePrintSwitches::set_tree_addresses(bool on) {
  g_tree_addresses = on;
}
bool TreePrintSwitches::tree_addresses() {
  return g_tree_addresses;
}

// The workspace holds the address of a problem pointer, so the problem is looked up through two
// levels on every call and a new binding is seen at the next one. Any missing link gives null,
// which every caller has to expect. The result is borrowed, not owned.
PDEData* thread_problem() {
  ThreadContext* context = current_thread_context(-1);
  if (context == nullptr || context->eval_workspace == nullptr) return nullptr;
  PDEData* const* slot = context->eval_workspace->problem;
  return slot != nullptr ? *slot : nullptr;
}

// ---- labels ----

void Tree::dlabel(char* out, size_t size, const char* prefix, int d1, int d2, int d3, int u1) {
  // A null buffer or zero size is left untouched. Otherwise the text is cut to size - 1 characters
  // and ended with a null. Passing the label through "%s" keeps a percent sign in a name from
  // being read as a format.
  if (out == nullptr || size == 0) return;
  std::string label = derivative_label(prefix, d1, d2, d3, u1);
  std::snprintf(out, size, "%s", label.c_str());
}

void Tree::print_varlabel(int width, int instance, const char* name, FILE* file,
                          const char* separator) const {
  std::string label = leaf_label(this, instance, name, ".DOT", separator);
  // Clipped before padding, so at most 80 characters of label are written. The width only pads: a
  // positive one right-justifies, a negative one left-justifies, and a label longer than the width
  // is kept whole.
  if (label.size() > 80) label.resize(80);
  std::fprintf(file, "%*s", width, label.c_str());
}

void Tree::print_with_name(int instance, const char* name, FILE* file) const {
  std::fputs(leaf_label(this, instance, name, ".T", "#").c_str(), file);
}

// ---- structural dump ----

void Tree::dump(const Tree* tree, int column, int step, FILE* file) {
  // The address stands in front of the bar and is not counted in the column arithmetic, so rows
  // shift to the right while this switch is on.
  if (TreePrintSwitches::tree_addresses()) std::fprintf(file, "%p", static_cast<const void*>(tree));
  if (tree == nullptr) {
    std::fprintf(file, "|%*s", step - 1, "(null)");
    return;
  }
  // Relies on bzposop being the highest operator number. A node above it is reported by number and
  // its leaves are not visited.
  if (tree->op > TreeOp::bzposop) {
    std::fprintf(file, "|ILLEGAL OP %d", tree->op);
    return;
  }
  bool indexed = false;
  std::string label = dump_label(tree, indexed);
  // One column goes to the bar: with step 10 a plain label gets 9 columns and an indexed one 7.
  // The clamp matters for small steps, because printf takes a negative width as left-justify.
  int width = step - (indexed ? 3 : 1);
  if (width < 0) width = 0;
  std::fprintf(file, "|%*s", width, label.c_str());
  // An integral with index 1 to 3 gets a second line naming its weight. It is padded to the node's
  // own column, so the first leaf continues to the right of the weight and not of the label.
  if (tree->op == TreeOp::integral && tree->index >= 1 && tree->index <= 3) {
    static const char* const kWeights[] = {"", "BaseWate", "UpWate", "SumWate"};
    std::fputc('\n', file);
    pad(file, column);
    std::fprintf(file, "|%*s", step - 1, kWeights[tree->index]);
  }
  // A reference is not followed: its target is printed where it is defined.
  int n = tree->op == TreeOp::subref ? 0 : tree->nleaf;
  // Leaves go from last to first, so the right operand is above the left when the tree is read
  // sideways. The last leaf continues the parent's line; each other one starts a new line padded
  // to column + step, which is 20 blanks for a root at column 10 with step 10.
  for (int k = n; k >= 1; --k) {
    if (k != n) {
      std::fputc('\n', file);
      pad(file, column + step);
    }
    dump(tree->leaf(k), column + step, step, file);
  }
}

void print_tree(const Tree* tree, FILE* file, const char* title) {
  if (file == nullptr) return;
  if (title != nullptr) std::fputs(title, file);
  std::fputc('\n', file);
  // dump pads only the lines it starts itself, so the first line is padded here, by the same 10
  // that is passed as the column.
  pad(file, 10);
  Tree::dump(tree, 10, 10, file);
  std::fputc('\n', file);
  for (int i = 0; i < 40; ++i) std::fputc('-', file);
  std::fputc('\n', file);
}

// A null tree is written as "Null", while a null file makes the call do nothing. No line end is
// added; before and after have to supply it.
void Tree::pretty_print(const Tree* tree, FILE* file, const char* before, const char* after) {
  if (file == nullptr) return;
  if (before != nullptr) std::fputs(before, file);
  pp(tree, file);
  if (after != nullptr) std::fputs(after, file);
}

// ---- tree lists ----

void TreeVector::print(FILE* file, const char* name) const {
  // Tree lists are one-based, and the title carries the index, so the second tree of A is headed
  // "A[2]".
  for (int32_t i = 1; i <= length; ++i) {
    std::string title = std::string(name != nullptr ? name : "") + "[" + std::to_string(i) + "]";
    print_tree(trees[i], file, title.c_str());
  }
}

void TreeVector2::print(FILE* file, const char* name) const {
  const char* base = name != nullptr ? name : "";
  std::fprintf(file, "%s(%d)\n", base, length);
  for (int32_t i = 1; i <= length; ++i) {
    // The row's text is passed down as the name, so indices build up: tree 1 of row 2 in A is
    // headed "A[2][1]". The file must be open here, since the headings are written without a test.
    std::string row = std::string(base) + "[" + std::to_string(i) + "]";
    std::fprintf(file, "%s(%d)\n", row.c_str(), rows[i].length);
    rows[i].print(file, row.c_str());
  }
}

void TreeVector3::print(FILE* file, const char* name) const {
  const char* base = name != nullptr ? name : "";
  for (int32_t i = 1; i <= length; ++i) {
    // Extends the name in the same way as the two-level list, but writes no count for the whole
    // list, only one line per element, such as "A[1] : 4".
    std::string element = std::string(base) + "[" + std::to_string(i) + "]";
    std::fprintf(file, "%s : %d\n", element.c_str(), rows[i].length);
    rows[i].print(file, element.c_str());
  }
}
