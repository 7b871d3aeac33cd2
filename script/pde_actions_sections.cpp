// Section actions: TITLE, VARIABLES, INITIAL VALUES, EQUATIONS and their
// sets, CONSTRAINTS, COORDINATES and TIME.
#include <cstdio>
#include <cstring>

#include "base/rt_exception.h"
#include "base/sym_table.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "equations/equation.h"
#include "equations/fit_list.h"
#include "equations/formulas.h"
#include "expr/metric.h"
#include "expr/modifier.h"
#include "expr/tree.h"
#include "script/pde_actions.h"
#include "script/pde_parser_data.h"
#include "script/pde_parser_value.h"
#include "solvers/variable_list.h"

namespace {

// A name that must be new: no table holds its record and it is undeclared.
void require_new(PDEParserData* data, const PDEParserValue& v) {
  // A value with no symbol record is refused with the same message as a taken name. Callers read
  // v.id right after this returns, so they rely on raise_at not coming back.
  if (!v.id || v.id->kind != SymKind::Nullid) data->raise_at(v.where, "Name has already been defined");
}

// Variables and globals share one numbering that starts at 1, so this sum is also the highest
// variable number and the bound for has_equation.
int total_variables(const PDEData* pd) { return pd->nvars + pd->nglobals; }

}  // namespace

// ---- the script's paragraphs ----

// 25, 26: paragraphs only follow each other; each section's own actions
// did the work.
void PDEParser::paragraphs(PDEParserValue*) {}

// ---- title ----

void PDEParser::title(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::title", data->thread);
  PDEData* pd = data->problem();
  pd->title.move_from(args[1].text);
  // Region and section go back to 0, and the analyzer, when there is one, is bound to this problem
  // at region 0, so nothing set before the title carries over.
  data->cur_region = 0;
  if (data->analyzer) data->analyzer->bind(pd, 0, 0);
  data->section = 0;
}

// ---- VARIABLES ----

void PDEParser::variables_paragraph(PDEParserValue*) {}

// Opens the section only while nothing has been declared. The test counts variables and globals
// instead of keeping a flag, and section 4 is what global_variables() later looks for.
void PDEParser::variables(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::variables", data->thread);
  PDEData* pd = data->problem();
  if (total_variables(pd) > 0) data->raise_at(args[0].where, "This SECTION may not be duplicated");
  data->build_coords();
  data->section = 4;
}

void PDEParser::global_variables(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::global_variables", data->thread);
  // Section 4 is set by variables() alone, so the globals must come while that section is still
  // the current one. A second global heading finds section 5 and is refused too.
  if (data->section != 4) data->raise_at(args[0].where, "Section Must follow VARIABLES");
  data->section = 5;
}

void PDEParser::declare_variable(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::declare_variable", data->thread);
  PDEParserValue& v = args[0];
  // The test has to come before enter_symbol, which gives the name its record. The actions for
  // qualifiers, MOVE and arrays that follow a declaration carry no variable number; they find it
  // through last_variable.
  require_new(data, v);
  data->enter_symbol(v, false);
  data->newvar(v, v.where);
}

void PDEParser::threshold_literal(PDEParserValue* args) {
  // The threshold belongs to the variable declared last, so this action must run before the next
  // declaration is reduced. The literal is already a number and needs no constize.
  VariableRecord* r = data->variable(data->problem()->last_variable);
  r->has_threshold = 1;
  r->threshold = args[1].rval;
}

void PDEParser::qualifier_name(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::qualifier_name", data->thread);
  const PDEParserValue& q = args[1];
  // The qualifier can arrive with a symbol record or as bare text, and the record's name is
  // preferred when there is one.
  const BString& name = q.id ? q.id->name : q.text;
  VariableRecord* r = data->variable(data->problem()->last_variable);
  // SIMPLEX and LINEAR are two spellings of basis 1. Any name outside these four is refused, and
  // the variable's basis then stays as it was.
  if (name.compare_cstr("SIMPLEX") == 0 || name.compare_cstr("LINEAR") == 0)
    r->basis = 1;
  else if (name.compare_cstr("QUADRATIC") == 0)
    r->basis = 2;
  else if (name.compare_cstr("CUBIC") == 0)
    r->basis = 3;
  else
    data->raise_at(q.where, "Illegal Qualifier");
}

void PDEParser::qualifier_value(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::qualifier_value", data->thread);
  const PDEParserValue& q = args[1];
  BString name(q.id ? q.id->name.c_str() : q.text.c_str());
  // The value is reduced to a constant before the name is tested, so an unknown qualifier is
  // refused only after its value has been worked out.
  double value = data->constize(args[2], false);
  VariableRecord* r = data->variable(data->problem()->last_variable);
  if (name.compare_cstr("THRESHOLD") == 0) {
    r->has_threshold = 1;
    r->threshold = value;
  } else if (name.compare_cstr("ERRWEIGHT") == 0) {
    r->error_weight = value;
  } else if (name.compare_cstr("ORDER") == 0) {
    // Outside 1..3 the order would index the basis tables out of range.
    PDEData::check_order(value, args[2].where);
    // ORDER fills the order field, while the named forms in qualifier_name() fill basis, so the
    // two ways of writing it do not touch the same member.
    r->order = static_cast<int32_t>(value);
  } else {
    data->raise_at(q.where, "Illegal Qualifier");
  }
}

// The coordinates are built as soon as the keyword is seen, because move_variable() accepts only a
// name that is already known as a coordinate.
void PDEParser::move_keyword(PDEParserValue*) { data->build_coords(); }

void PDEParser::move_variable(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::move_variable", data->thread);
  const PDEParserValue& c = args[4];
  // A missing record, a symbol of another kind and a coordinate numbered outside 1..3 all get the
  // same message. The range also protects the movevar index below, which has three entries.
  if (!c.id || c.id->kind != SymKind::Coordinate || c.id->value < 1 || c.id->value > 3)
    data->raise_at(c.where, "Coordinate Name Required");
  PDEData* pd = data->problem();
  int v = pd->last_variable;
  int k = c.id->value;
  data->variable(v)->move_coordinate = k;
  // The table is sized and zeroed on first use only, so the entries of earlier moving variables
  // survive. Variable numbers start at 1, which leaves 0 free to mean that no variable moves that
  // coordinate.
  if (pd->movevar.size() < 3) {
    pd->movevar.resize(3, 3);
    for (int i = 1; i <= 3; ++i) pd->movevar[i] = 0;
  }
  // The link is kept in both directions. If variable 4 moves coordinate 2, its record gets
  // move_coordinate 2 and movevar[2] becomes 4.
  pd->movevar[k] = static_cast<uint16_t>(v);
  pd->moving_mesh = 1;
  pd->moving = 1;
}

void PDEParser::complex_variable(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::complex_variable", data->thread);
  // Slots 4 and 6 hold the two listed parts, in script order. The symbol is later recognised by
  // its ComplexVariable kind, with the second half reached through imaginary_half.
  data->complexvars(args[0], &args[4], &args[6]);
}

void PDEParser::vector_variable1(PDEParserValue* args) {
  // The three vector actions differ only in how many components they pass; a null pointer stands
  // for a component that was not listed. Code that later walks the components skips those whose
  // number is 0.
  data->vectorvar(args[0], &args[4], nullptr, nullptr);
}

void PDEParser::vector_variable2(PDEParserValue* args) {
  data->vectorvar(args[0], &args[4], &args[6], nullptr);
}

void PDEParser::vector_variable3(PDEParserValue* args) {
  data->vectorvar(args[0], &args[4], &args[6], &args[8]);
}

// Turns the variable just declared into an array. The symbol u becomes the array itself, and each
// element gets its own symbol and variable number. With u as variable 5 and size 3, u_1 takes over
// number 5, while u_2 and u_3 are new variables made by newvar.
void PDEParser::variable_array(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::variable_array", data->thread);
  PDEData* pd = data->problem();
  IDRecord* symbol = args[0].id;
  double size = data->constize(args[4], false);
  int n = static_cast<int>(size);
  // The upper bound is the largest count the 16-bit size fields can hold. With a size below 1 the
  // loop would not run, and the variable already declared would be left without an element name.
  if (n < 1 || n > 65535) data->raise_at(args[4].where, "Index out of range");
  int first = pd->last_variable;
  // The kind is saved before the symbol is turned into an array, since the first element has to be
  // an ordinary Variable or Global again.
  int kind = symbol->kind;
  symbol->kind = kind == SymKind::Global ? SymKind::GlobalArray : SymKind::VariableArray;
  symbol->size = static_cast<uint16_t>(n);
  for (int i = 1; i <= n; ++i) {
    // The extra 16 characters leave room for the longest suffix, _65535, and the closing null.
    char name[BString::kMaxLength + 16];
    std::snprintf(name, sizeof name, "%s_%d", symbol->name.c_str(), i);
    if (std::strlen(name) > static_cast<size_t>(PDEParserData::kMaxNameLength))
      data->raise_at(args[0].where, "Name too long");
    IDRecord* element = data->new_global_symbol(name);
    // No record comes back when the name is taken, for example when the script has already
    // declared u_2 itself. The error is placed at the array's name, as the element name is not in
    // the script text.
    if (!element) data->raise_at(args[0].where, "Name has already been defined");
    if (i == 1) {
      // Element 1 reuses the variable that declare_variable() made, so no new number is asked for.
      // Its record and its entry in variable_names are pointed at the element, and from then on
      // the variable is known as u_1, not u.
      element->kind = kind;
      element->value = static_cast<uint16_t>(first);
      element->data = data->keep_symbol_tree(new Tree(TreeOp::realzero, args[0].where));
      element->size = static_cast<uint16_t>(n);
      pd->variable_names[first].assign(element->name);
      VariableRecord* r = data->variable(first);
      r->symbol = element;
      r->name.assign(element->name);
    } else {
      // newvar works on a parser value, so a temporary one carries the element's record to it.
      PDEParserValue holder;
      holder.id = element;
      int v = data->newvar(holder, args[0].where);
      // The record stays with the symbol table, so the temporary lets go of it before it leaves
      // scope.
      holder.id = nullptr;
      // The threshold is handed on from element to element, starting with the one given for the
      // declared variable. This needs newvar to give out consecutive numbers, so that v - 1 is the
      // element made in the previous turn.
      VariableRecord* before = data->variable(v - 1);
      VariableRecord* r = data->variable(v);
      r->has_threshold = before->has_threshold;
      r->threshold = before->threshold;
    }
  }
}

// ---- INITIAL VALUES ----

void PDEParser::initial_values(PDEParserValue*) {
  KX_TRACE_THREAD("PDEParserActions::initial_values", data->thread);
  data->build_coords();
  data->section = 11;
}

// Stores one initial value, splitting it when the name stands for several variables. A plain
// variable or global takes the expression whole, a complex one gets a real and an imaginary
// formula, and a vector gets one formula for each component it has.
void PDEParser::initial_value(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::initial_value", data->thread);
  PDEParserValue& item = args[0];
  // initial_derivative() leaves 1 in ival2, and the flag then travels with every formula defined
  // here, so that a starting rate is not stored as a starting value.
  bool rate = item.ival2 == 1;
  Formulas* f = data->formulas();
  IDRecord* s = item.id;
  // A name without a record gets -1, which matches none of the kinds below and so ends in the
  // error at the bottom.
  int kind = s ? s->kind : -1;
  if (kind == SymKind::Variable || kind == SymKind::Global) {
    f->define_initial_value(s->value, PDEParserData::take_tree(args[2]), rate);
  } else if (kind == SymKind::ComplexVariable) {
    int n = s->value;
    Tree* expr = PDEParserData::take_tree(args[2]);
    Tree* im = new Tree(TreeOp::imagpart, expr ? expr->where : item.where);
    // The imaginary half gets a copy and the real half takes the expression itself, so the two
    // formulas share no nodes. The copy is made before either formula is handed over. For an
    // expression c, variable n receives realpart(c) and its partner imagpart(c).
    im->set_leaf(1, copy_tree(expr));
    Tree* re = new Tree(TreeOp::realpart, expr ? expr->where : item.where);
    re->set_leaf(1, expr);
    f->define_initial_value(n, re, rate);
    f->define_initial_value(data->variable(n)->imaginary_half, im, rate);
  } else if (kind == SymKind::VectorVariable) {
    Tree* expr = PDEParserData::take_tree(args[2]);
    bool first = true;
    for (int slot = 1; slot <= 3; ++slot) {
      // The comp array counts from 0 while component_ops is indexed by slot from 1, hence the
      // shift by one here and not below.
      int v = s->comp[slot - 1];
      if (v == 0) continue;
      Tree* c = new Tree(data->component_ops[slot], expr ? expr->where : item.where);
      // The first component present takes the expression itself and the later ones take copies, so
      // each formula has a tree of its own.
      c->set_leaf(1, first ? expr : copy_tree(expr));
      first = false;
      f->define_initial_value(v, c, rate);
    }
    // With no component present nothing has taken the expression, so it has to be freed here.
    if (first) Free_Tree(expr);
  } else {
    data->raise_at(item.where, "The name of a VARIABLE is required");
  }
}

void PDEParser::initial_lambda(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::initial_lambda", data->thread);
  Formulas* f = data->formulas();
  // The formulas own this expression, so an earlier one is released before the new tree replaces
  // it.
  Free_Tree(f->initial_lambda);
  f->initial_lambda = PDEParserData::take_tree(args[2]);
}

void PDEParser::initial_indexed(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::initial_indexed", data->thread);
  // The array name and its index are resolved into args[0], which then goes on to initial_value()
  // as the item.
  if (!data->indexed_var(args[0], args[2]))
    data->raise_at(args[0].where, "The name of a VARIABLE is required");
  args[0].ival = 1;  // indexed
}

void PDEParser::initial_derivative(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::initial_derivative", data->thread);
  const IDRecord* f = args[0].id;
  // Accepts only a single time derivative of a variable. Coordinate 6 is time, the same slot
  // time_coordinate() fills, and a nonzero dc2 would mean a second differentiation. An ival2 of 1
  // on the argument shows that it is already a derivative, so nesting is refused.
  if (!f || f->value != TreeOp::deriv || f->dc1 != 6 || f->dc2 != 0 || args[2].ival2 == 1)
    data->raise_at(args[0].where, "Illegal Function reference");
  // The variable replaces the function name in args[0], so initial_value() sees an ordinary item
  // with the rate mark added. The source slot is cleared so that only one value holds the record.
  args[0].id = args[2].id;
  args[2].id = nullptr;
  args[0].ival = args[2].ival;
  args[0].ival2 = 1;  // an initial time derivative, kept apart from the value
}

// ---- EQUATIONS ----

namespace {

// Starts a new equation set of the given type and makes it the current one. The types used in this
// code are 1 for the main set, 2 for THEN, 4 for FINALLY and 8 for initial equations. Each caller
// then adds cur_group_index to the list its set belongs to.
void open_group(PDEParserData* data, int type, const TextLoc& where) {
  PDEData* pd = data->problem();
  // A script cannot cause a missing group table, so this is trapped as an internal error and not
  // reported at a script position.
  if (!pd->equation_groups) TRAP("The problem has no equation sets");
  int g = pd->equation_groups->add_group(type);
  if (g == 0) data->raise_at(where, "Too many equation sets");
  data->cur_group = pd->equation_groups->group(g);
  data->cur_group_index = g;
}

// Sizes the marks to the variables declared so far and clears them. The main and the initial
// equations start with clean marks; THEN and FINALLY do not call this, so marks made in earlier
// sets still count in equations_paragraph().
void clear_has_equation(PDEParserData* data) {
  int n = total_variables(data->problem());
  data->has_equation.resize(n, n);
  for (int i = 1; i <= n; ++i) data->has_equation[i] = 0;
}

}  // namespace

void PDEParser::equations(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::equations", data->thread);
  PDEData* pd = data->problem();
  data->build_coords();
  data->section = 6;
  open_group(data, 1, args[0].where);
  pd->field_groups.push(static_cast<uint16_t>(data->cur_group_index));
  data->eq_time_dependent = 0;
  // Both frame flags are cleared here, so the Lagrangian and Eulerian forms must set theirs after
  // calling this action.
  pd->motion_lagrangian = 0;
  pd->lagrangian_off = 0;
  clear_has_equation(data);
}

void PDEParser::lagrangian_equations(PDEParserValue* args) {
  equations(args);
  data->problem()->motion_lagrangian = 1;
}

// Eulerian equations are written in the fixed frame: their time terms get
// no moving-mesh correction.
void PDEParser::eulerian_equations(PDEParserValue* args) {
  // This call clears lagrangian_off, so the flag can only be set after it.
  equations(args);
  data->problem()->lagrangian_off = 1;
}

void PDEParser::initial_equations(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::initial_equations", data->thread);
  PDEData* pd = data->problem();
  data->build_coords();
  // Section 12 marks initial equations, and equations_paragraph() looks at it to skip its
  // completeness test. The set goes into initial_groups, apart from the field sets.
  data->section = 12;
  open_group(data, 8, args[0].where);
  pd->initial_groups.push(static_cast<uint16_t>(data->cur_group_index));
  clear_has_equation(data);
}

void PDEParser::then_equations(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::then_equations", data->thread);
  PDEData* pd = data->problem();
  data->eq_time_dependent = 0;
  // The set being left must hold at least one equation, so a THEN cannot follow an empty set or
  // come before any set has been opened.
  if (!data->cur_group || data->cur_group->size() == 0)
    data->raise_at(args[1].where, "Empty Equation List");
  if (pd->eigenvalue_problem)
    data->raise_at(args[1].where, "'THEN' equations are illegal\nin eigenvalue problems");
  open_group(data, 2, args[1].where);
  pd->field_groups.push(static_cast<uint16_t>(data->cur_group_index));
  // A set opened between start_iteration() and end_iteration() joins the iterated ones. If
  // iteration starts in set 1 and THEN opens set 2, both are listed; a set 3 opened after the end
  // is not.
  if (data->iterating) pd->iterated_groups.push(static_cast<uint16_t>(data->cur_group_index));
  data->section = 7;
}

void PDEParser::finally_equations(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::finally_equations", data->thread);
  PDEData* pd = data->problem();
  data->eq_time_dependent = 0;
  // FINALLY makes the same demand for a non-empty set as THEN, but it never joins the iterated
  // sets and is not refused for eigenvalue problems.
  if (!data->cur_group || data->cur_group->size() == 0)
    data->raise_at(args[1].where, "Empty Equation List");
  data->section = 8;
  open_group(data, 4, args[1].where);
  pd->field_groups.push(static_cast<uint16_t>(data->cur_group_index));
}

void PDEParser::second_equal(PDEParserValue* args) {
  data->raise_at(args[1].where, "Second Equal Sign\nDid you omit an equation tag?");
}

void PDEParser::start_iteration(PDEParserValue*) {
  data->iterating = 1;
  // The set in which iteration starts was opened earlier, so it has to be added here;
  // then_equations() adds only the ones that follow.
  data->problem()->iterated_groups.push(static_cast<uint16_t>(data->cur_group_index));
}

void PDEParser::end_iteration(PDEParserValue*) { data->iterating = 0; }

void PDEParser::untagged_equation(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::untagged_equation", data->thread);
  PDEData* pd = data->problem();
  // Without a tag the equation can belong only to variable 1, which is certain only when the
  // problem has exactly one variable or global.
  if (total_variables(pd) != 1)
    data->raise_at(args[0].where,
                   "Each equation must identify its primary variable\n with the prefix "
                   "'variable_name :'");
  // The size is tested first because the marks are indexed from 1 and may be empty. While
  // iterating, a further equation for the same variable is allowed.
  if (data->has_equation.size() >= 1 && data->has_equation[1] && !data->iterating)
    data->raise_at(args[0].where, "Too Many Equations");
  TextLoc where = args[0].where;
  data->nexteq(1, args[0], args[1], where, 0, false, false);
  data->eq_time_dependent = 0;
}

// Passes an equation to nexteq once for each real variable behind the tag. A complex tag yields
// two equations and a vector tag one per component, each with the operation that picks its part
// out of the two sides.
void PDEParser::tagged_equation(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::tagged_equation", data->thread);
  IDRecord* s = args[0].id;
  int kind = s ? s->kind : -1;
  TextLoc where = args[0].where;
  if (kind == SymKind::Variable || kind == SymKind::Global) {
    data->nexteq(s->value, args[1], args[2], where, 0, false, false);
  } else if (kind == SymKind::ComplexVariable) {
    int n = s->value;
    int m = data->variable(n)->imaginary_half;
    // The sixth argument asks for copies of both sides. The real half therefore comes first with
    // copies, and the imaginary half then takes the original trees; in the other order the trees
    // would already be gone.
    data->nexteq(n, args[1], args[2], where, TreeOp::realpart, true, false);
    data->nexteq(m, args[1], args[2], where, TreeOp::imagpart, false, false);
  } else if (kind == SymKind::VectorVariable) {
    // The last component present must be known before the loop, since only that one may take the
    // trees. With comp holding 3, 0, 4, last is 3: variable 3 gets copies, slot 2 is skipped and
    // variable 4 gets the originals.
    int last = 0;
    for (int slot = 1; slot <= 3; ++slot)
      if (s->comp[slot - 1] != 0) last = slot;
    for (int slot = 1; slot <= 3; ++slot) {
      int v = s->comp[slot - 1];
      if (v == 0) continue;
      // The last component takes the trees; the others take copies.
      data->nexteq(v, args[1], args[2], where, data->component_ops[slot], slot != last, true);
    }
  } else {
    data->raise_at(args[0].where, "The name of a VARIABLE is required");
  }
  data->eq_time_dependent = 0;
}

void PDEParser::equation_tag(PDEParserValue*) {}

void PDEParser::indexed_equation_tag(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::indexed_equation_tag", data->thread);
  // The element found replaces the array in args[0], so tagged_equation() can treat the tag as a
  // plain variable.
  if (!data->indexed_var(args[0], args[2]))
    data->raise_at(args[0].where, "Variable Array name required");
}

void PDEParser::equations_paragraph(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::equations_paragraph", data->thread);
  // Initial equations need not cover every variable, so the check applies only to the other sets.
  if (data->section == 12) return;
  PDEData* pd = data->problem();
  int n = total_variables(pd);
  for (int v = 1; v <= n; ++v) {
    // A number beyond the end of the marks counts as a variable without an equation. The lowest
    // such number is the one reported.
    if (v <= data->has_equation.size() && data->has_equation[v]) continue;
    char message[300];
    std::snprintf(message, sizeof message, "Variable %s is not associated with any Equation.",
                  pd->variable_names[v].c_str());
    data->raise_at(args[0].where, message);
  }
}

// ---- CONSTRAINTS ----

void PDEParser::constraints(PDEParserValue*) { data->section = 10; }

// Stores a constraint as left side minus right side, so that it holds where the tree is zero:
// integral(u) = 5 is kept as integral(u) - 5.
void PDEParser::constraint(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::constraint", data->thread);
  // 274: <constraints> <uleft.side> <simplex>; 275: <constraints> , <left.side> <simplex>.
  int at = current_production() == 275 ? 2 : 1;
  PDEParserValue& left = args[at];
  PDEParserValue& right = args[at + 1];
  // The test reads the left tree, so it has to run before take_tree moves that tree into the
  // subtraction.
  if (!data->integrals_only(left.tree)) data->raise_at(left.where, "Only Integrals may be constrained");
  PDEData* pd = data->problem();
  Tree* tree = new Tree(TreeOp::subop, right.where);
  tree->set_leaf(1, PDEParserData::take_tree(left));
  tree->set_leaf(2, PDEParserData::take_tree(right));
  EquationList* list = data->formulas()->equations;
  int e = list->new_equation(3);
  list->set_tree(e, tree);
  pd->constraints.push(static_cast<uint16_t>(e));
  // The counter is raised before the name is made, so the first constraint is Cx1. The name is
  // appended to variable_names, behind those already there.
  ++pd->nconstraints;
  char name[32];
  std::snprintf(name, sizeof name, "%s%d", "Cx", pd->nconstraints);
  pd->variable_names.push_cstr(name);
}

// ---- RESOLVE and FRONT ----

namespace {

FitList& fit_list(PDEParserData* data) {
  FitList* f = data->formulas()->fits;
  if (!f) TRAP("The problem has no integral list");
  return *f;
}

// The weight of a RESOLVE or FRONT item, simplified and classified.
void analyse_weight(PDEParserData* data, PDEParserValue& w) {
  Modifier* m = data->analyzer;
  // Without an analyzer or a weight there is nothing to prepare, and the weight is used as it
  // stands.
  if (!m || !w.tree) return;
  m->bind(data->problem(), data->cur_region, 0);
  uint8_t changed = 0;
  // Simplifying may change the tree, so the two classifications have to come after it. The whole
  // step runs before the weight is looked up in the fit list, so that equal weights are compared
  // in their simplified form.
  m->simplify_in_place(w.tree, changed);
  m->classify_rhs(w.tree);
  m->classify_value(w.tree, 0);
}

}  // namespace

void PDEParser::resolve(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::resolve", data->thread);
  // The fit list hands back the number of an equal entry or of a new one. It does not take over
  // the tree passed in, which is why the tree is freed straight after.
  int n = fit_list(data).find_or_add_valued(args[1].tree, 0, TreeOp::resolfun, 0);
  Free_Tree(args[1].tree);
  data->problem()->resolve_list.push(static_cast<uint16_t>(n));
  // The entry number is left in args[0] so that a following ON clause in resolve_on() can find the
  // record.
  args[0].ival = n;
  data->section = 15;
}

void PDEParser::resolve_weighted(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::resolve_weighted", data->thread);
  // The weight must be simplified and classified before the pair is looked up and before both
  // trees are freed.
  analyse_weight(data, args[2]);
  int n = fit_list(data).find_or_add_pair(args[1].tree, args[2].tree, TreeOp::resolfun);
  Free_Tree(args[1].tree);
  Free_Tree(args[2].tree);
  data->problem()->resolve_list.push(static_cast<uint16_t>(n));
  args[0].ival = n;
  data->section = 15;
}

void PDEParser::resolve_on(PDEParserValue* args) {
  // 282: ... ON "name"; 283, 284: ... ON REGION / LAYER "name".
  PDEParserValue& name = current_production() == 282 ? args[2] : args[3];
  // Entry numbers start at 1, so a smaller value means there is no record to which the name could
  // be added.
  if (args[0].ival < 1) return;
  FitRecord* r = fit_list(data).record(args[0].ival);
  // The two lists grow together: names_used[i] belongs to names[i] and starts at 0.
  r->names.push(name.text);
  r->names_used.push(0);
}

void PDEParser::front(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::front", data->thread);
  analyse_weight(data, args[2]);
  // A front is stored in the same fit list as a weighted RESOLVE, and only the operation and the
  // problem's own list tell them apart.
  int n = fit_list(data).find_or_add_pair(args[1].tree, args[2].tree, TreeOp::Frontop);
  Free_Tree(args[1].tree);
  Free_Tree(args[2].tree);
  data->problem()->front_list.push(static_cast<uint16_t>(n));
  args[0].ival = n;
}

// ---- COORDINATES ----

void PDEParser::coordinates(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::coordinates", data->thread);
  // An empty list tells dometric that the script gave no coordinate names of its own.
  BStringVector names;
  data->dometric(args[1], names);
  data->build_coords();
}

void PDEParser::coordinates_named(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::coordinates_named", data->thread);
  int count = current_production() - 99;  // 100, 101, 102: one to three names
  BStringVector names;
  names.resize(count, count);
  // The names sit in every second slot, starting at args[3]. Production 101 gives a count of 2, so
  // they are read from args[3] and args[5].
  for (int k = 1; k <= count; ++k) names[k].assign(args[1 + 2 * k].text);
  data->dometric(args[1], names);
  data->build_coords();
}

void PDEParser::coordinate_definition(PDEParserValue* args) {
  data->raise_at(args[3].where, "This Feature is currently Unimplemented");
}

void PDEParser::time_coordinate(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::time_coordinate", data->thread);
  PDEData* pd = data->problem();
  BString name(args[3].text);
  name.upper();
  // Slots 1 to 5 belong to the other coordinates and may be empty, in which case a null comes
  // back. The comparison ignores case, so t and T count as the same name.
  for (int k = 1; k <= 5; ++k) {
    const BString* other = pd->coordinate_name(k);
    if (other && other->compare_nocase(name) == 0)
      data->raise_at(args[3].where, "Duplicate time coordinate name");
  }
  // Slot 6 is the one for time, so the list is lengthened before that index is used. Names already
  // present in a longer list are left alone.
  if (pd->coordinate_names.length() < 6) pd->coordinate_names.resize(10, 10);
  pd->coordinate_names[6].assign(name);
  pd->metric->install_time_names(*data->scopes->scope(1), pd->coordinate_names);
  // Naming the time coordinate is enough to make the problem time dependent, even without a TIME
  // section.
  pd->time_dependent = 1;
}

// ---- TIME ----

void PDEParser::time_from(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::time_from", data->thread);
  // Production 494 has a word before the value, which moves the value one slot to the right.
  PDEParserValue& v = current_production() == 494 ? args[1] : args[0];
  if (data->time_range_seen) data->raise_at(v.where, "TIME RANGE DUPLICATION");
  PDEData* pd = data->problem();
  pd->starttime = data->constize(v, false);
  // The range counts as seen only after the start time has been reduced to a constant, and any
  // further start time is then refused.
  data->time_range_seen = 1;
  pd->time_range_given = 1;
}

void PDEParser::time_to(PDEParserValue* args) {
  PDEData* pd = data->problem();
  // The position is copied first, because constize works on the value before set_timedep needs the
  // place.
  TextLoc where = args[1].where;
  pd->endtime = data->constize(args[1], false);
  data->set_timedep(where);
}

void PDEParser::time_by(PDEParserValue* args) {
  // This is the same field that select_deltat() sets, so the later of the two in the script wins.
  data->problem()->first_deltat = data->constize(args[1], false);
}

void PDEParser::time_halt(PDEParserValue* args) {
  data->problem()->halt_value = data->constize(args[2], false);
}

void PDEParser::time_halt_when(PDEParserValue* args) {
  PDEData* pd = data->problem();
  // The halt condition is kept as a tree, not reduced to a number as in time_halt(). The problem
  // owns it, so an earlier condition is released first.
  Free_Tree(pd->halt_tree);
  pd->halt_tree = PDEParserData::take_tree(args[2]);
}

void PDEParser::time_limit(PDEParserValue* args) {
  data->problem()->limit_value = data->constize(args[2], false);
}

void PDEParser::time_critical(PDEParserValue* args) {
  // Critical times are kept in script order; they are neither sorted nor checked for repeats here.
  data->problem()->critical_times.push(data->constize(args[1], false));
}

// Fills this part of the action table. The indices are action numbers and differ from the
// production numbers that current_production() returns: constraint() sits at 164 and 165 but tests
// for production 275. Actions that share a routine tell their forms apart by that call.
void add_section_actions(PDEParser::ActionRoutine* r) {
  r[13] = r[14] = &PDEParser::paragraphs;
  r[15] = &PDEParser::variables_paragraph;
  r[16] = &PDEParser::equations_paragraph;
  r[19] = &PDEParser::title;
  r[47] = &PDEParser::coordinates;
  r[48] = r[49] = r[50] = &PDEParser::coordinates_named;
  r[51] = &PDEParser::coordinate_definition;
  r[52] = &PDEParser::time_coordinate;
  r[53] = &PDEParser::variables;
  r[54] = &PDEParser::global_variables;
  r[55] = &PDEParser::variable_array;
  r[56] = &PDEParser::complex_variable;
  r[57] = &PDEParser::vector_variable1;
  r[58] = &PDEParser::vector_variable2;
  r[59] = &PDEParser::vector_variable3;
  r[60] = &PDEParser::move_variable;
  r[61] = &PDEParser::declare_variable;
  r[62] = &PDEParser::threshold_literal;
  r[63] = &PDEParser::qualifier_name;
  r[64] = &PDEParser::qualifier_value;
  r[65] = &PDEParser::move_keyword;
  r[143] = &PDEParser::initial_values;
  r[144] = &PDEParser::initial_value;
  r[145] = &PDEParser::initial_lambda;
  r[146] = &PDEParser::initial_indexed;
  r[147] = &PDEParser::initial_derivative;
  r[150] = &PDEParser::then_equations;
  r[151] = &PDEParser::finally_equations;
  r[152] = &PDEParser::second_equal;
  r[153] = &PDEParser::start_iteration;
  r[154] = &PDEParser::end_iteration;
  r[155] = &PDEParser::untagged_equation;
  r[156] = &PDEParser::tagged_equation;
  r[157] = &PDEParser::equation_tag;
  r[158] = &PDEParser::indexed_equation_tag;
  r[159] = &PDEParser::equations;
  r[160] = &PDEParser::lagrangian_equations;
  r[161] = &PDEParser::eulerian_equations;
  r[162] = &PDEParser::initial_equations;
  r[163] = &PDEParser::constraints;
  r[164] = r[165] = &PDEParser::constraint;
  r[166] = &PDEParser::resolve;
  r[167] = &PDEParser::resolve_weighted;
  r[168] = &PDEParser::resolve_on;
  r[169] = r[170] = &PDEParser::resolve_on;
  r[171] = &PDEParser::front;
  r[291] = &PDEParser::time_halt;
  r[292] = &PDEParser::time_halt_when;
  r[293] = &PDEParser::time_limit;
  r[294] = r[295] = &PDEParser::time_from;
  r[296] = &PDEParser::time_to;
  r[297] = &PDEParser::time_by;
  r[298] = &PDEParser::time_critical;
}
