// Function-call actions: the fourteen call forms of built-in functions and
// operators, and the argument chain of user-defined functions.
#include <cstdio>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/global_data.h"
#include "control/pde_data.h"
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
  if (!f.id || (f.id->argmask & bit) == 0) data->wrong_argument_count(f.where);
}

// A node of the function's operator over the argument trees; with the
// generic flag the arguments form one vector, its only leaf.
Tree* generic_node(const PDEParserValue& f, Tree** leaves, int n) {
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

Tree* node(int op, const TextLoc& where, Tree* a, Tree* b = nullptr, Tree* c = nullptr) {
  Tree* t = new Tree(op, where);
  if (a) t->set_leaf(1, a);
  if (b) t->set_leaf(2, b);
  if (c) t->set_leaf(3, c);
  return t;
}

// Integrals, extrema, positions and the other functions backed by a record
// of the integral list.
bool needs_integral_list(const IDRecord* s) { return s && s->kind == SymKind::Fit; }

[[noreturn]] void integral_list_missing(const PDEParserValue& f) {
  char message[200];
  std::snprintf(message, sizeof message,
                "%s needs the integral list, which is not part of this build", f.id->name.c_str());
  TRAP(message);
}

int value_class(PDEParserData* data, Tree* t) {
  return data->analyzer ? data->analyzer->classify_value(t, 0) : t->valclass;
}

// The one-time notice of the ATAN2 result range.
void atan2_notice(PDEParserData* data, const TextLoc& where) {
  const GlobalData& g = global_data();
  if (g.no_preferences || g.silent) return;
  const NoticeFlags& flags = notice_flags();
  if (!flags.atan2_shown || !flags.mark_atan2_shown || flags.atan2_shown()) return;
  flags.mark_atan2_shown();
  data->raise_at(where, kAtan2Notice);
}

}  // namespace

void PDEParser::fcall0(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::fcall0", data->thread);
  PDEParserValue& f = args[0];
  check_arguments(data, f, ArgMask::Empty);
  int op = f.id->value;
  if (op == TreeOp::errorval || op == TreeOp::timerror) {
    Tree* t = new Tree(op, 0, f.id);
    t->where = f.where;
    if (op == TreeOp::errorval) data->problem()->spatial_error_used = 1;
    f.tree = t;
    return;
  }
  if (needs_integral_list(f.id)) integral_list_missing(f);
  f.tree = generic_node(f, nullptr, 0);
}

void PDEParser::fcall1(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::fcall1", data->thread);
  PDEParserValue& f = args[0];
  check_arguments(data, f, ArgMask::One);
  IDRecord* s = f.id;
  int op = s->value;
  if (s->kind == SymKind::DifferentialOp && op == TreeOp::deriv) {
    Tree* t = new Tree(TreeOp::deriv, op);
    t->where = f.where;
    t->dc1 = s->dc1;
    t->dc2 = s->dc2;
    t->set_leaf(1, take(args[2]));
    if (s->dc1 == 6) {
      data->set_timedep(f.where);
      data->eq_time_dependent = 1;
    }
    f.tree = t;
    return;
  }
  if (op == TreeOp::errorval || op == TreeOp::timerror) {
    Tree* a = args[2].tree;
    if (!a || a->op != TreeOp::varble) data->raise_at(args[2].where, "Variable Name required");
    a->set_op(op);
    if (op == TreeOp::errorval) {
      data->problem()->spatial_error_used = 1;
      data->variable(a->index)->error_estimate = 1;
    }
    f.tree = take(args[2]);
    return;
  }
  if (needs_integral_list(s)) integral_list_missing(f);
  if (op == TreeOp::expint) {
    f.tree = node(TreeOp::eifun, f.where, take(args[2]));
    return;
  }
  if (op == TreeOp::cexpop || op == TreeOp::cargop || op == TreeOp::conjg || op == TreeOp::clogop) {
    if (value_class(data, args[2].tree) != ValClass::Complex)
      data->raise_at(args[2].where, "Complex argument required");
    f.tree = node(op, f.where, take(args[2]));
    return;
  }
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
  Tree* a = take(args[2]);
  f.tree = generic_node(f, &a, 1);
}

void PDEParser::fcall1s(PDEParserValue* args) {
  PDEParserValue& f = args[0];
  check_arguments(data, f, ArgMask::One);
  if (needs_integral_list(f.id)) integral_list_missing(f);
  data->raise_at(f.where, "Illegal Function Call");
}

void PDEParser::fcall2(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::fcall2", data->thread);
  PDEParserValue& f = args[0];
  check_arguments(data, f, ArgMask::Two);
  IDRecord* s = f.id;
  int op = s->value;
  if (s->generic) {
    Tree* leaves[2] = {take(args[2]), take(args[4])};
    f.tree = generic_node(f, leaves, 2);
    return;
  }
  if (needs_integral_list(s)) integral_list_missing(f);
  switch (op) {
    case TreeOp::besjop:
    case TreeOp::besyop:
    case TreeOp::besiop:
    case TreeOp::beskop:
    case TreeOp::expint: {
      TextLoc where = args[2].where;
      int order = static_cast<int>(data->constize(args[2], false));
      (void)where;
      Tree* t = new Tree(op, order, s);
      t->where = f.where;
      t->set_leaf(1, take(args[4]));
      f.tree = t;
      return;
    }
    case TreeOp::gamma:
      f.tree = node(TreeOp::gammai, f.where, take(args[2]), take(args[4]));
      return;
    case TreeOp::deriv: {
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
  if (op == TreeOp::atan2op) atan2_notice(data, args[2].where);
}

void PDEParser::fcall2s(PDEParserValue* args) {
  PDEParserValue& f = args[0];
  check_arguments(data, f, ArgMask::Two);
  int op = f.id->value;
  if (op == TreeOp::vncomp || op == TreeOp::vtcomp)
    data->raise_at(args[4].where, "String Parameter is Illegal");
  if (needs_integral_list(f.id)) integral_list_missing(f);
  data->raise_at(args[5].where, "ILLEGAL FUNCTION IN FCALL2s !");
}

void PDEParser::fcall2p(PDEParserValue* args) {
  PDEParserValue& f = args[0];
  check_arguments(data, f, ArgMask::Two);
  int op = f.id->value;
  if (op != TreeOp::bxposop && op != TreeOp::byposop)
    data->raise_at(args[4].where, "Illegal Function Call");
  integral_list_missing(f);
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
  if (op == TreeOp::globalmin || op == TreeOp::globalmax || op == TreeOp::gminspot ||
      op == TreeOp::gmaxspot)
    data->raise_at(f.where, "Illegal min/max form");
  if (op == TreeOp::volint || op == TreeOp::areaint || op == TreeOp::surfint ||
      op == TreeOp::bdryint)
    data->raise_at(f.where, "Illegal Integral form: Name Required");
  if (op == TreeOp::minop || op == TreeOp::maxop) {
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
  if (op == TreeOp::areaint || op == TreeOp::vncomp) data->wrong_argument_count(f.where);
  if (needs_integral_list(f.id)) integral_list_missing(f);
  data->raise_at(args[7].where, "ILLEGAL FUNCTION IN FCALL3s !");
}

void PDEParser::fcall3si(PDEParserValue* args) {
  PDEParserValue& f = args[0];
  check_arguments(data, f, ArgMask::Three);
  int op = f.id->value;
  if (op == TreeOp::areaint || op == TreeOp::volint || op == TreeOp::surfint)
    data->raise_at(f.where, "Illegal Integral form: Name Required");
  if (op == TreeOp::bdryint) integral_list_missing(f);
  data->raise_at(args[7].where, "ILLEGAL FUNCTION IN FCALL3si !");
}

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
  if (op == TreeOp::bxposop || op == TreeOp::byposop || op == TreeOp::bzposop)
    integral_list_missing(f);
  data->raise_at(args[4].where, "Illegal Function Call");
}

void PDEParser::fcall4(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::fcall4", data->thread);
  PDEParserValue& f = args[0];
  if (!f.id || (f.id->argmask & ArgMask::Four) == 0) data->wrong_argument_count(args[9].where);
  int op = f.id->value;
  if (op == TreeOp::minop || op == TreeOp::maxop) {
    Tree* left[2] = {take(args[2]), take(args[4])};
    Tree* right[2] = {take(args[6]), take(args[8])};
    Tree* outer[2] = {generic_node(f, left, 2), generic_node(f, right, 2)};
    f.tree = generic_node(f, outer, 2);
    return;
  }
  if (op == TreeOp::swageif || op == TreeOp::rampif) {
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
    if (data->problem()->dimensions != 3) data->raise_at(args[2].where, "Allowed in 3D Only");
    integral_list_missing(f);
  }
  data->raise_at(f.where, "Illegal Function Call");
}

void PDEParser::fcall4ss(PDEParserValue* args) {
  PDEParserValue& f = args[0];
  check_arguments(data, f, ArgMask::Four);
  if (f.id->value == TreeOp::surfint) data->raise_at(args[9].where, "Illegal Integral form");
  data->raise_at(f.where, "Illegal Function Call");
}

// ---- user-defined functions ----

void PDEParser::ucall_first(PDEParserValue* args) {
  PDEParserValue& f = args[0];
  const IDRecord* s = f.id;
  Tree* call = new Tree(TreeOp::function, s->value, s);
  call->where = f.where;
  call->set_leaf(1, node(TreeOp::argchain, args[2].where, take(args[2])));
  f.tree = call;
  f.ival = 1;
}

void PDEParser::ucall_next(PDEParserValue* args) {
  Tree* link = args[0].tree->leaf(1);
  while (link->leaf(2)) link = link->leaf(2);
  link->set_leaf(2, node(TreeOp::argchain, args[2].where, take(args[2])));
  ++args[0].ival;
}

void PDEParser::ucall_end(PDEParserValue* args) {
  const IDRecord* s = args[0].id;
  if (!s || args[0].ival != s->dc1) data->raise_at(args[1].where, "Wrong number of arguments");
}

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
