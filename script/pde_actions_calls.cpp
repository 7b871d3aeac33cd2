// Function-call actions: the fourteen call forms of built-in functions and
// operators, and the argument chain of user-defined functions.
#include <cstdio>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "equations/fit_list.h"
#include "equations/formulas.h"
#include "expr/metric.h"
#include "expr/modifier.h"
#include "expr/tree.h"
#include "script/pde_actions.h"
#include "script/pde_parser_data.h"
#include "script/pde_parser_value.h"
#include "script/script_switches.h"
#include "solvers/variable_list.h"

namespace {

Tree* take(PDEParserValue& v) { return PDEParserData::take_tree(v); }

const char kAtan2Notice[] =
    "In Version 7, the result range for the \"ATAN2\" function \nwas changed to (-pi,pi) "
    "instead of (0,2*pi) as in version 6\nto conform to customary usage.\nUse ATAN2PI() to "
    "recover old usage.\n(this warning will not be repeated)";

// The call form's argument count must be allowed by the function.
void check_arguments(PDEParserData* data, const PDEParserValue& f, uint8_t bit) {
  // A function is marked with one bit for each argument count it takes. A value without a record
  // is refused too, so the call actions can read f.id afterwards.
  if (!f.id || (f.id->argmask & bit) == 0) data->wrong_argument_count(f.where);
}

// A node of the function's operator over the argument trees; with the
// generic flag the arguments form one vector, its only leaf.
Tree* generic_node(const PDEParserValue& f, Tree** leaves, int n) {
  // With three arguments, a generic function gets one leaf, a vector of three; another function
  // gets three leaves. A single argument is attached directly in both cases. The new node takes
  // over the trees in leaves, which may be null when n is 0.
  const IDRecord* s = f.id;
  Tree* t = new Tree(s->value, s->value, s);
  t->where = f.where;
  if (s->generic && n >= 2) {
    Tree* v = new Tree(TreeOp::vector, f.where);
    v->nleaf = static_cast<uint8_t>(n);
    for (int k = 0; k < n; ++k) v->set_leaf(k + 1, leaves[k]);
    t->nleaf = 1;
    t->set_leaf(1, v);
    return t;
  }
  t->nleaf = static_cast<uint8_t>(n);
  for (int k = 0; k < n; ++k) t->set_leaf(k + 1, leaves[k]);
  return t;
}

// Builds an operator node that takes over its children; those passed as null are left unset.
Tree* node(int op, const TextLoc& where, Tree* a, Tree* b = nullptr, Tree* c = nullptr) {
  Tree* t = new Tree(op, where);
  if (a) t->set_leaf(1, a);
  if (b) t->set_leaf(2, b);
  if (c) t->set_leaf(3, c);
  return t;
}

FitList& fits(PDEParserData* data) {
  FitList* f = data->formulas()->fits;
  if (!f) TRAP("The problem has no integral list");
  return *f;
}

// A leaf of op for record n at where (index n, the function as reference).
Tree* record_leaf(int op, int n, const IDRecord* f, const TextLoc& where) {
  Tree* t = new Tree(op, n, f);
  t->where = where;
  return t;
}

// The integrand times the coordinate system's volume weight.
void weigh(PDEParserData* data, PDEParserValue& v) {
  // Without a metric or a weight the integrand stays as it is. Otherwise the product takes over
  // the old tree and a copy of the weight, as the original belongs to the metric, and v.tree then
  // owns the whole.
  PDEData* pd = data->problem();
  const Tree* w = pd->metric ? pd->metric->weight : nullptr;
  if (!w) return;
  Tree* t = new Tree(TreeOp::mulop, v.where);
  t->set_leaf(1, v.tree);
  t->set_leaf(2, copy_tree(w));
  v.tree = t;
}

void set_letter(PDEParserData* data, int n, char letter) {
  fits(data).record(n)->selector_letter = static_cast<uint8_t>(letter);
}

bool is_integral(int op) {
  return op == TreeOp::volint || op == TreeOp::areaint || op == TreeOp::surfint ||
         op == TreeOp::bdryint;
}

bool is_extremum(int op) {
  return op == TreeOp::globalmin || op == TreeOp::globalmax || op == TreeOp::gminspot ||
         op == TreeOp::gmaxspot;
}

// The record operator of an extremum or its location.
int extremum_record_op(const IDRecord* s) {
  // An extremum and its location share one kind of record: a gminspot call is filed as globalmin,
  // and only the leaf in the expression shows that the place is wanted.
  int op = s->value;
  if (op == TreeOp::gminspot) return TreeOp::globalmin;
  if (op == TreeOp::gmaxspot) return TreeOp::globalmax;
  return op;
}

int dimension(PDEParserData* data) { return data->problem()->dimensions; }

// One integral or extremum over the selection of qualifier and names (0, 1
// or 2 names through the three builders); the integrand value is freed.
void integral_call(PDEParserData* data, PDEParserValue& f, PDEParserValue& a, int qualifier,
                   const BString* n1, const BString* n2, const BString* n3, char letter) {
  // Picks the operator to file the integral under, applies the weight where it is due, and lets
  // the builder that fits the number of names make the record.
  const IDRecord* s = f.id;
  int op = s->value;
  int leaf_op = op;
  if (op == TreeOp::volint) {
    weigh(data, a);
    leaf_op = TreeOp::volint;
  } else if (op == TreeOp::areaint) {
    // An area integral is filed as a volume integral, but without the weight: that is the
    // difference between the two here.
    leaf_op = TreeOp::volint;
  } else if (op == TreeOp::surfint) {
    // Surface integrals are weighted, and outside 3D they are filed as boundary integrals. A
    // direct bdryint call keeps its operator and gets no weight.
    weigh(data, a);
    leaf_op = dimension(data) == 3 ? TreeOp::surfint : TreeOp::bdryint;
  } else if (is_extremum(op)) {
    leaf_op = extremum_record_op(s);
  }
  // The names are tested from the last to the first, so a caller that passes n3 must also pass n1
  // and n2. Without names, the qualifier number selects, along with an empty name.
  int n;
  if (n3)
    n = data->make_integral_sss(f, a, *n1, *n2, *n3, leaf_op);
  else if (n2)
    n = data->make_integral_ss(f, a, *n1, *n2, leaf_op);
  else
    n = data->make_integral_is(f, a, qualifier, n1 ? *n1 : BString(), leaf_op);
  // A letter of 0 leaves the record's selector letter as the builder set it.
  if (letter) set_letter(data, n, letter);
  if (op == TreeOp::gminspot || op == TreeOp::gmaxspot) {
    // The leaf left by the builder is replaced by one for the location; it keeps the record number
    // n and takes dc1 from the function.
    Free_Tree(f.tree);
    f.tree = record_leaf(op, n, s, f.where);
    f.tree->dc1 = s->dc1;
  }
  // The integrand is released here together with any weight added above, so callers must neither
  // take it nor free it themselves.
  Free_Tree(a.tree);
}

// The point of a boundary-position call, located at where.
Tree* position_point(Tree* x, Tree* y, Tree* z, const TextLoc& where) {
  // A null stands for a coordinate the script did not give; a zero node fills its place, so the
  // point has three leaves in any case.
  Tree* p = new Tree(TreeOp::pointval, where);
  p->set_leaf(1, x ? x : new Tree(TreeOp::realzero, where));
  p->set_leaf(2, y ? y : new Tree(TreeOp::realzero, where));
  p->set_leaf(3, z ? z : new Tree(TreeOp::realzero, where));
  return p;
}

// Without an analyzer, the class already stored in the tree is used.
int value_class(PDEParserData* data, Tree* t) {
  return data->analyzer ? data->analyzer->classify_value(t, 0) : t->valclass;
}

// The one-time notice of the ATAN2 result range.
void atan2_notice(PDEParserData* data, const TextLoc& where) {
  const GlobalData& g = global_data();
  // These settings are tested before the claim, so a silent run does not use up the one-time
  // notice.
  if (g.no_preferences || g.silent) return;
  const NoticeFlags& flags = notice_flags();
  if (!flags.claim_atan2_notice || !flags.claim_atan2_notice()) return;
  data->raise_at(where, kAtan2Notice);
}

}  // namespace

void PDEParser::fcall0(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::fcall0", data->thread);
  PDEParserValue& f = args[0];
  check_arguments(data, f, ArgMask::Empty);
  int op = f.id->value;
  // These two need no argument here and become a leaf with index 0. Use of errorval is also noted
  // in the problem.
  if (op == TreeOp::errorval || op == TreeOp::timerror) {
    Tree* t = new Tree(op, 0, f.id);
    t->where = f.where;
    if (op == TreeOp::errorval) data->problem()->spatial_error_used = 1;
    f.tree = t;
    return;
  }
  if (op == TreeOp::Edgedistop) {
    // The distance is filed with a constant integrand of 1. That node lives on the stack and ends
    // with this block, so the list must not hold on to its address.
    Tree one(f.where, 1.0);
    int n = fits(data).find_or_add_valued(&one, 0, TreeOp::Edgedistop, 0);
    f.tree = record_leaf(TreeOp::Edgedistop, n, f.id, f.where);
    return;
  }
  f.tree = generic_node(f, nullptr, 0);
}

void PDEParser::fcall1(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::fcall1", data->thread);
  PDEParserValue& f = args[0];
  check_arguments(data, f, ArgMask::One);
  IDRecord* s = f.id;
  int op = s->value;
  // The function's record carries the derivative codes dc1 and dc2, which go into the node; the
  // argument becomes its only leaf.
  if (s->kind == SymKind::DifferentialOp && op == TreeOp::deriv) {
    Tree* t = new Tree(TreeOp::deriv, op);
    t->where = f.where;
    t->dc1 = s->dc1;
    t->dc2 = s->dc2;
    t->set_leaf(1, take(args[2]));
    // Held by the value before the time check may refuse the script.
    f.tree = t;
    // Code 6 is the derivative in time, which makes the script and the current equation time
    // dependent.
    if (s->dc1 == 6) {
      data->set_timedep(f.where);
      data->eq_time_dependent = 1;
    }
    return;
  }
  if (op == TreeOp::errorval || op == TreeOp::timerror) {
    Tree* a = args[2].tree;
    if (!a || a->op != TreeOp::varble) data->raise_at(args[2].where, "Variable Name required");
    // The variable's own node is turned into the estimate in place. Its index still names the
    // variable, so no new node is needed.
    a->set_op(op);
    if (op == TreeOp::errorval) {
      data->problem()->spatial_error_used = 1;
      data->variable(a->index)->error_estimate = 1;
    }
    f.tree = take(args[2]);
    return;
  }
  if (s->kind == SymKind::Fit) {
    PDEData* pd = data->problem();
    PDEParserValue& a = args[2];
    switch (op) {
      case TreeOp::fitfun: {
        // The one-argument form leaves the second expression of the pair null; fcall2 supplies it.
        int n = fits(data).find_or_add_pair(a.tree, nullptr, op);
        f.tree = record_leaf(op, n, s, f.where);
        Free_Tree(a.tree);
        return;
      }
      case TreeOp::SAVE:
      case TreeOp::LUMP:
      case TreeOp::globalmin:
      case TreeOp::globalmax: {
        // The problem's order serves as the number that goes with the record. In fcall2, SAVE
        // takes this number from the script instead.
        int n = fits(data).find_or_add_valued(a.tree, pd->order, op, 0);
        f.tree = record_leaf(op, n, s, f.where);
        Free_Tree(a.tree);
        return;
      }
      case TreeOp::gminspot:
      case TreeOp::gmaxspot:
      case TreeOp::tminspot:
      case TreeOp::tmaxspot: {
        // The record is filed under the extremum, while the leaf made below keeps the operator for
        // the location.
        int rop = op == TreeOp::gminspot   ? TreeOp::globalmin
                  : op == TreeOp::gmaxspot ? TreeOp::globalmax
                  : op == TreeOp::tminspot ? TreeOp::timemin
                                           : TreeOp::timemax;
        int n = fits(data).find_or_add_valued(a.tree, 0, rop, 0);
        f.tree = record_leaf(op, n, s, f.where);
        f.tree->dc1 = s->dc1;
        if (op == TreeOp::tminspot || op == TreeOp::tmaxspot)
          pd->time_extrema.push_unique_nonzero(static_cast<uint16_t>(n));
        Free_Tree(a.tree);
        return;
      }
      case TreeOp::timemin:
      case TreeOp::timemax: {
        int n = fits(data).find_or_add_pair(a.tree, nullptr, op);
        f.tree = record_leaf(op, n, s, f.where);
        // Values gathered over time are entered in time_extrema by record number; the push ignores
        // a number that is already there.
        pd->time_extrema.push_unique_nonzero(static_cast<uint16_t>(n));
        Free_Tree(a.tree);
        return;
      }
      case TreeOp::volint:
      case TreeOp::areaint:
      case TreeOp::surfint:
      case TreeOp::bdryint:
        // No names, qualifier 0 and letter 0: no selection is given.
        integral_call(data, f, a, 0, nullptr, nullptr, nullptr, 0);
        return;
      case TreeOp::timeint: {
        // The builder fills in f, so only the time list and the integrand are left to deal with.
        int n = data->make_integral_is(f, a, 0, BString(), TreeOp::timeint);
        pd->time_extrema.push_unique_nonzero(static_cast<uint16_t>(n));
        Free_Tree(a.tree);
        return;
      }
      case TreeOp::bzposop: {
        if (dimension(data) != 3) data->raise_at(f.where, "Allowed in 3D only");
        Tree zero(TreeOp::realzero, a.where);
        int n = fits(data).find_or_add_selected(&zero, 1, BString(), TreeOp::bzposop);
        FitRecord* r = fits(data).record(n);
        r->where = a.where;
        r->selector_letter = 'S';
        f.tree = record_leaf(TreeOp::bzposop, n, s, f.where);
        f.tree->set_leaf(1, new Tree(TreeOp::realzero, a.where));
        Free_Tree(a.tree);
        return;
      }
      default:
        break;
    }
  }
  // With one argument this becomes eifun; the two-argument form in fcall2 keeps expint and stores
  // an order.
  if (op == TreeOp::expint) {
    f.tree = node(TreeOp::eifun, f.where, take(args[2]));
    return;
  }
  if (op == TreeOp::cexpop || op == TreeOp::cargop || op == TreeOp::conjg || op == TreeOp::clogop) {
    // The class is checked before the argument is taken, so a refused argument still belongs to
    // its value.
    if (value_class(data, args[2].tree) != ValClass::Complex)
      data->raise_at(args[2].where, "Complex argument required");
    f.tree = node(op, f.where, take(args[2]));
    return;
  }
  // This function is recognised by its name, and the node depends on the class of the argument: a
  // complex value gets cabsop, a vector gets vecleng.
  if (s->name.compare_cstr("MAGNITUDE") == 0) {
    int vc = value_class(data, args[2].tree);
    if (vc == ValClass::Scalar)
      f.tree = take(args[2]);
    else if (vc == ValClass::Complex)
      f.tree = node(TreeOp::cabsop, f.where, take(args[2]));
    else if (vc == ValClass::Vector)
      f.tree = node(TreeOp::vecleng, f.where, take(args[2]));
    else
      data->raise_at(args[2].where, "Illegal argument type");
    return;
  }
  // The trigonometric functions and their inverses take radians: an
  // argument marked DEGREES is converted, one without a unit counts as
  // radians.
  if (op >= TreeOp::asinop && op <= TreeOp::cotop) data->convert_angle(args[2], Tree::RADIANS, Tree::RADIANS);
  // What remains becomes a plain node of the function's operator. The angle test above relies on
  // the operators from asinop to cotop being numbered without a gap, and it must run first, as it
  // works on the value that is emptied here.
  Tree* a = take(args[2]);
  f.tree = generic_node(f, &a, 1);
}

void PDEParser::fcall1s(PDEParserValue* args) {
  PDEParserValue& f = args[0];
  check_arguments(data, f, ArgMask::One);
  int op = f.id->value;
  // The only argument is a string, the name of a boundary, so it is read from text and not from a
  // tree.
  PDEParserValue& name = args[2];
  if (op == TreeOp::Edgedistop) {
    Tree one(name.where, 1.0);
    int n = fits(data).find_or_add_selected(&one, 0, name.text, TreeOp::Edgedistop);
    // The record points to the name in the script, so a later message about it can show that
    // place.
    fits(data).record(n)->where = name.where;
    f.tree = record_leaf(TreeOp::Edgedistop, n, f.id, name.where);
    name.text.release();
    return;
  }
  if (op == TreeOp::bxposop || op == TreeOp::byposop || op == TreeOp::bzposop) {
    // No coordinate is given in this form, so a single zero node is passed instead of a point.
    data->make_posop(f, name, data->formulas(), new Tree(TreeOp::realzero, name.where), op);
    return;
  }
  data->raise_at(f.where, "Illegal Function Call");
}

void PDEParser::fcall2(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::fcall2", data->thread);
  PDEParserValue& f = args[0];
  check_arguments(data, f, ArgMask::Two);
  IDRecord* s = f.id;
  int op = s->value;
  // Generic functions are settled first: the cases below never see them.
  if (s->generic) {
    Tree* leaves[2] = {take(args[2]), take(args[4])};
    f.tree = generic_node(f, leaves, 2);
    return;
  }
  if (s->kind == SymKind::Fit) {
    PDEParserValue& a = args[2];
    PDEParserValue& b = args[4];
    PDEData* pd = data->problem();
    if (op == TreeOp::fitfun) {
      // Both expressions identify the record; afterwards the leaf stands for them and the two
      // trees are released.
      int n = fits(data).find_or_add_pair(a.tree, b.tree, op);
      f.tree = record_leaf(op, n, s, f.where);
      Free_Tree(a.tree);
      Free_Tree(b.tree);
      return;
    }
    if (op == TreeOp::SAVE) {
      // The second argument must fold to a constant while the script is read. The conversion cuts
      // off any fraction: 2.9 becomes 2.
      int k = static_cast<int>(data->constize(b, false));
      int n = fits(data).find_or_add_valued(a.tree, k, op, 0);
      f.tree = record_leaf(op, n, s, f.where);
      Free_Tree(a.tree);
      return;
    }
    // Both arguments must be plain variables. The first is filed as a tree, the second only by its
    // index, and the record is entered once in the problem's list of Jacobian elements.
    if (op == TreeOp::jelem) {
      const Tree* u = a.tree;
      const Tree* v = b.tree;
      if (!u || u->op != TreeOp::varble) data->raise_at(a.where, "The name of a VARIABLE is required");
      if (!v || v->op != TreeOp::varble) data->raise_at(b.where, "The name of a VARIABLE is required");
      int n = fits(data).find_or_add_valued(u, v->index, op, 0);
      pd->jacobian_elements.push_unique_nonzero(static_cast<uint16_t>(n));
      f.tree = record_leaf(op, n, s, f.where);
      Free_Tree(a.tree);
      Free_Tree(b.tree);
      return;
    }
    if (is_extremum(op) || is_integral(op)) {
      if (op == TreeOp::bdryint && dimension(data) != 2) data->raise_at(a.where, "Allowed in 2D Only");
      // The second argument is a number that selects where to integrate or search, and it must be
      // constant.
      int k = static_cast<int>(data->constize(b, false));
      // The letter tells what the number refers to: 'S' for a surface integral in 3D, 'R' in the
      // other cases accepted here.
      char letter = op == TreeOp::surfint && dimension(data) == 3 ? 'S' : 'R';
      integral_call(data, f, a, k, nullptr, nullptr, nullptr, letter);
      return;
    }
    // Fit functions that reach this point have no two-argument form.
    data->raise_at(f.where, "Illegal Function Call");
  }
  switch (op) {
    case TreeOp::besjop:
    case TreeOp::besyop:
    case TreeOp::besiop:
    case TreeOp::beskop:
    case TreeOp::expint: {
      // The first argument is the order. It is folded to an integer and kept as the node's index,
      // so only the second argument becomes a leaf.
      int order = static_cast<int>(data->constize(args[2], false));
      Tree* t = new Tree(op, order, s);
      t->where = f.where;
      t->set_leaf(1, take(args[4]));
      f.tree = t;
      return;
    }
    case TreeOp::gamma:
      // The two-argument gamma function has an operator of its own, gammai.
      f.tree = node(TreeOp::gammai, f.where, take(args[2]), take(args[4]));
      return;
    case TreeOp::deriv: {
      // This form differentiates by a variable. Only its index is needed, stored in du1 as one
      // byte, so the variable's tree is released after that.
      const Tree* v = args[4].tree;
      if (!v || v->op != TreeOp::varble)
        data->raise_at(args[4].where, "The name of a VARIABLE is required");
      Tree* t = node(TreeOp::deriv, f.where, take(args[2]));
      t->du1 = static_cast<uint8_t>(v->index);
      Free_Tree(args[4].tree);
      f.tree = t;
      return;
    }
    case TreeOp::cexpop:
      // With two arguments, the complex functions switch to separate two-leaf operators, such as
      // cexpop2 for cexpop. The check for a complex argument in fcall1 has no counterpart here.
      f.tree = node(TreeOp::cexpop2, f.where, take(args[2]), take(args[4]));
      return;
    case TreeOp::cargop:
      f.tree = node(TreeOp::cargop2, f.where, take(args[2]), take(args[4]));
      return;
    case TreeOp::clogop:
      f.tree = node(TreeOp::clog2, f.where, take(args[2]), take(args[4]));
      return;
    case TreeOp::cabsop:
      f.tree = node(TreeOp::cabs2, f.where, take(args[2]), take(args[4]));
      return;
    case TreeOp::csqrtop:
      f.tree = node(TreeOp::csqrtop2, f.where, take(args[2]), take(args[4]));
      return;
    default:
      break;
  }
  Tree* leaves[2] = {take(args[2]), take(args[4])};
  f.tree = generic_node(f, leaves, 2);
  // The finished node is already stored in f when the notice goes out, so it has an owner if
  // raise_at does not come back.
  if (op == TreeOp::atan2op) atan2_notice(data, args[2].where);
}

void PDEParser::fcall2s(PDEParserValue* args) {
  PDEParserValue& f = args[0];
  check_arguments(data, f, ArgMask::Two);
  int op = f.id->value;
  // These operators pass the count check but don't accept a string as the second argument.
  if (op == TreeOp::vncomp || op == TreeOp::vtcomp)
    data->raise_at(args[4].where, "String Parameter is Illegal");
  if (is_extremum(op) || is_integral(op)) {
    // In 3D a name alone does not determine where to integrate; in 2D it does.
    if (op == TreeOp::bdryint && dimension(data) == 3)
      data->raise_at(args[2].where, "A Surface Specification is Required");
    // integral_call gets a pointer to the name, so a local copy is made before the parser's text
    // is released.
    BString name(args[4].text);
    args[4].text.release();
    integral_call(data, f, args[2], 0, &name, nullptr, nullptr, 0);
    return;
  }
  data->raise_at(args[5].where, "ILLEGAL FUNCTION IN FCALL2s !");
}

void PDEParser::fcall2p(PDEParserValue* args) {
  PDEParserValue& f = args[0];
  check_arguments(data, f, ArgMask::Two);
  int op = f.id->value;
  if (op != TreeOp::bxposop && op != TreeOp::byposop)
    data->raise_at(args[4].where, "Illegal Function Call");
  // The location is copied before take, as the point's nodes need it.
  TextLoc bw = args[4].where;
  Tree* b = take(args[4]);
  // The given value fills the coordinate that is not sought: for bxposop it is the y, and x is
  // held by a zero node; for byposop it is the other way round.
  Tree* p = op == TreeOp::bxposop ? position_point(nullptr, b, nullptr, bw)
                                  : position_point(b, nullptr, nullptr, bw);
  data->make_posop(f, args[2], data->formulas(), p, op);
}

void PDEParser::fcall3(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::fcall3", data->thread);
  PDEParserValue& f = args[0];
  check_arguments(data, f, ArgMask::Three);
  IDRecord* s = f.id;
  int op = s->value;
  if (s->generic) {
    Tree* leaves[3] = {take(args[2]), take(args[4]), take(args[6])};
    f.tree = generic_node(f, leaves, 3);
    return;
  }
  // In the three-argument form, extrema and integrals are refused with messages of their own,
  // before the general refusal at the end.
  if (op == TreeOp::globalmin || op == TreeOp::globalmax || op == TreeOp::gminspot ||
      op == TreeOp::gmaxspot)
    data->raise_at(f.where, "Illegal min/max form");
  if (op == TreeOp::volint || op == TreeOp::areaint || op == TreeOp::surfint ||
      op == TreeOp::bdryint)
    data->raise_at(f.where, "Illegal Integral form: Name Required");
  if (op == TreeOp::minop || op == TreeOp::maxop) {
    // The operator takes two values, so the call is nested: min(a, b, c) becomes min(a, min(b,
    // c)).
    Tree* inner[2] = {take(args[4]), take(args[6])};
    Tree* outer[2] = {take(args[2]), generic_node(f, inner, 2)};
    f.tree = generic_node(f, outer, 2);
    return;
  }
  if (op == TreeOp::floorop || op == TreeOp::ceilop) {
    Tree* t = node(op, f.where, take(args[2]), take(args[4]), take(args[6]));
    t->index = 0;
    f.tree = t;
    return;
  }
  data->raise_at(args[7].where, "ILLEGAL FUNCTION IN FCALL3 !");
}

void PDEParser::fcall3ss(PDEParserValue* args) {
  PDEParserValue& f = args[0];
  check_arguments(data, f, ArgMask::Three);
  int op = f.id->value;
  // These two may pass the count check for three arguments, yet have no form with two names.
  if (op == TreeOp::areaint || op == TreeOp::vncomp) data->wrong_argument_count(f.where);
  if (is_extremum(op) || is_integral(op)) {
    // Both names are copied before the parser's texts are released, for integral_call reads them
    // through pointers.
    BString n1(args[4].text), n2(args[6].text);
    args[4].text.release();
    args[6].text.release();
    integral_call(data, f, args[2], 0, &n1, &n2, nullptr, 0);
    return;
  }
  data->raise_at(args[7].where, "ILLEGAL FUNCTION IN FCALL3s !");
}

void PDEParser::fcall3si(PDEParserValue* args) {
  PDEParserValue& f = args[0];
  check_arguments(data, f, ArgMask::Three);
  int op = f.id->value;
  // These integrals need names here; only bdryint accepts a name followed by a number.
  if (op == TreeOp::areaint || op == TreeOp::volint || op == TreeOp::surfint)
    data->raise_at(f.where, "Illegal Integral form: Name Required");
  if (op == TreeOp::bdryint) {
    BString name(args[4].text);
    args[4].text.release();
    // The number must be constant. It goes along with the name as the qualifier, though the choice
    // of builder follows the name.
    int k = static_cast<int>(data->constize(args[6], false));
    integral_call(data, f, args[2], k, &name, nullptr, nullptr, dimension(data) == 3 ? 'S' : 'R');
    return;
  }
  data->raise_at(args[7].where, "ILLEGAL FUNCTION IN FCALL3si !");
}

// No function accepts a number followed by a name; the action exists to give integrals a more
// precise message than other functions.
void PDEParser::fcall3is(PDEParserValue* args) {
  PDEParserValue& f = args[0];
  check_arguments(data, f, ArgMask::Three);
  int op = f.id->value;
  if (op == TreeOp::areaint || op == TreeOp::volint || op == TreeOp::surfint ||
      op == TreeOp::bdryint)
    data->raise_at(f.where, "Illegal Integral form:\n Region or Surface Name Required.");
  data->raise_at(args[7].where, "ILLEGAL FUNCTION IN FCALL3is !");
}

void PDEParser::fcall3p(PDEParserValue* args) {
  PDEParserValue& f = args[0];
  check_arguments(data, f, ArgMask::Three);
  int op = f.id->value;
  if (op == TreeOp::bxposop || op == TreeOp::byposop || op == TreeOp::bzposop) {
    TextLoc bw = args[6].where;
    Tree* a = take(args[4]);
    Tree* b = take(args[6]);
    // The two given values keep the order x, y, z around the sought coordinate: byposop with a and
    // b gives the point (a, 0, b).
    Tree* p = op == TreeOp::bxposop   ? position_point(nullptr, a, b, bw)
              : op == TreeOp::byposop ? position_point(a, nullptr, b, bw)
                                      : position_point(a, b, nullptr, bw);
    data->make_posop(f, args[2], data->formulas(), p, op);
    return;
  }
  data->raise_at(args[4].where, "Illegal Function Call");
}

void PDEParser::fcall4(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::fcall4", data->thread);
  PDEParserValue& f = args[0];
  // Unlike the other forms, a wrong count is reported at the end of the call, not at the function
  // name.
  if (!f.id || (f.id->argmask & ArgMask::Four) == 0) data->wrong_argument_count(args[9].where);
  int op = f.id->value;
  if (op == TreeOp::minop || op == TreeOp::maxop) {
    // Four values are nested in pairs: min(a, b, c, d) becomes min(min(a, b), min(c, d)).
    Tree* left[2] = {take(args[2]), take(args[4])};
    Tree* right[2] = {take(args[6]), take(args[8])};
    Tree* outer[2] = {generic_node(f, left, 2), generic_node(f, right, 2)};
    f.tree = generic_node(f, outer, 2);
    return;
  }
  if (op == TreeOp::swageif || op == TreeOp::rampif) {
    // The first argument divided by the fourth, the width, drives the transition: a value of 1
    // with width 0.5 gives a ratio of 2. The second and third arguments are the two values
    // blended, and the fuzz node goes last. Its index, 1 or 0, tells a swage from a ramp.
    Tree* fuzz = node(TreeOp::fuzzop, f.where,
                      node(TreeOp::divop, f.where, take(args[2]), take(args[8])));
    fuzz->index = op == TreeOp::swageif ? 1 : 0;
    f.tree = node(op, f.where, take(args[4]), take(args[6]), fuzz);
    return;
  }
  data->raise_at(f.where, "Undecipherable Input");
}

void PDEParser::fcall4sss(PDEParserValue* args) {
  PDEParserValue& f = args[0];
  check_arguments(data, f, ArgMask::Four);
  int op = f.id->value;
  if (op == TreeOp::surfint || op == TreeOp::bdryint) {
    // Three names are meaningful only in 3D, so other dimensions are refused before the names are
    // read.
    if (data->problem()->dimensions != 3) data->raise_at(args[2].where, "Allowed in 3D Only");
    BString n1(args[4].text), n2(args[6].text), n3(args[8].text);
    integral_call(data, f, args[2], 0, &n1, &n2, &n3, 0);
    return;
  }
  data->raise_at(f.where, "Illegal Function Call");
}

void PDEParser::fcall4ss(PDEParserValue* args) {
  PDEParserValue& f = args[0];
  check_arguments(data, f, ArgMask::Four);
  // Each call of this form is refused; the test only picks the message and the place it points to.
  if (f.id->value == TreeOp::surfint) data->raise_at(args[9].where, "Illegal Integral form");
  data->raise_at(f.where, "Illegal Function Call");
}

// ---- user-defined functions ----

void PDEParser::ucall_first(PDEParserValue* args) {
  // Starts a call with its first argument. The function node's first leaf is a chain of argchain
  // nodes: leaf 1 of a link holds the argument, leaf 2 the next link. The count of arguments is
  // kept in ival for ucall_end.
  PDEParserValue& f = args[0];
  const IDRecord* s = f.id;
  Tree* call = new Tree(TreeOp::function, s->value, s);
  call->where = f.where;
  call->set_leaf(1, node(TreeOp::argchain, args[2].where, take(args[2])));
  f.tree = call;
  f.ival = 1;
}

void PDEParser::ucall_next(PDEParserValue* args) {
  // Walks from the first link to the last and appends there, which keeps the order of the script:
  // f(a, b, c) gives a, then b, then c.
  Tree* link = args[0].tree->leaf(1);
  while (link->leaf(2)) link = link->leaf(2);
  link->set_leaf(2, node(TreeOp::argchain, args[2].where, take(args[2])));
  ++args[0].ival;
}

void PDEParser::ucall_end(PDEParserValue* args) {
  const IDRecord* s = args[0].id;
  // The function's record holds the declared count in dc1: with 3 declared, a call that ends with
  // ival at 2 is refused. The check has to wait for the closing parenthesis, as the chain grows
  // one argument at a time.
  if (!s || args[0].ival != s->dc1) data->raise_at(args[1].where, "Wrong number of arguments");
}

// Enters the call forms in the parser's table. The forms differ in what the grammar has
// recognised, numbers, strings or a point, so each has its own entry, and the order of the entries
// must follow the grammar's.
void add_call_actions(PDEParser::ActionRoutine* r) {
  r[435] = &PDEParser::fcall0;
  r[436] = &PDEParser::fcall1;
  r[437] = &PDEParser::fcall1s;
  r[439] = &PDEParser::fcall2;
  r[440] = &PDEParser::fcall2s;
  r[441] = &PDEParser::fcall3;
  r[442] = &PDEParser::fcall3ss;
  r[443] = &PDEParser::fcall3is;
  r[444] = &PDEParser::fcall3si;
  r[445] = &PDEParser::fcall2p;
  r[446] = &PDEParser::fcall3p;
  r[447] = &PDEParser::fcall4sss;
  r[448] = &PDEParser::fcall4ss;
  r[449] = &PDEParser::fcall4;
  r[451] = &PDEParser::ucall_end;
  r[460] = &PDEParser::ucall_first;
  r[461] = &PDEParser::ucall_next;
}
