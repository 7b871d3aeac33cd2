// PDEParserData: names, variables, equations, coordinates, default names,
// and the services the actions share.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/rt_exception.h"
#include "base/sym_table.h"
#include "base/trace.h"
#include "control/global_data.h"
#include "control/owned_part.h"
#include "control/pde_data.h"
#include "equations/equation.h"
#include "equations/formulas.h"
#include "expr/coordinate_leaf.h"
#include "expr/metric.h"
#include "expr/modifier.h"
#include "expr/parameter.h"
#include "expr/tree.h"
#include "geometry/domain_entities.h"
#include "geometry/domain_spec.h"
#include "script/pde_parser_data.h"
#include "script/pde_tables.h"
#include "solvers/variable_list.h"

// Turns the names, variables, equations and coordinate settings of a parsed script into records of
// the problem's PDEData, its equation list, its parameter table and the symbol scopes. A declared
// name goes through enter_symbol into a scope, newvar gives it a variable number, and complexvars
// or vectorvar then spread that number over its parts. An equation passes through nexteq, which
// joins its two sides, and defeq, which files the result under its variable. Coordinates come in
// two steps: dometric selects the system, and build_coords later installs its names in scope 1, so
// dometric has to run first. The parse state, such as section, cur_region and eq_time_dependent,
// is shared between these methods and decides how each call is read.
PDEParserData::SelectOverrideHook PDEParserData::select_override_hook = nullptr;

// ---- shared services ----

Formulas* PDEParserData::formulas() const {
  PDEData* pd = problem();
  if (!pd || !pd->formulas) TRAP("The problem has no equation analysis record");
  return pd->formulas;
}

Parameter* PDEParserData::parameters() const {
  Formulas* f = formulas();
  if (!f->parameters) TRAP("The problem has no parameter table");
  return f->parameters;
}

// Creates the list on first use, owned through the problem's handle. The second test catches a
// creation that gave nothing, so callers can use the result without a null check.
VariableList* PDEParserData::variables() {
  PDEData* pd = problem();
  if (!pd->variables) pd->variables = create_owned_part<VariableList>(pd->handle);
  if (!pd->variables) TRAP("The problem has no variable list");
  return pd->variables;
}

VariableRecord* PDEParserData::variable(int n) { return variables()->at(n); }

// Copies just name, hash, kind and value; a data tree or component numbers on the original do not
// come along. The copy is held by pointer in kept_symbols, so its address stays the same when that
// vector grows.
IDRecord* PDEParserData::keep_symbol(const IDRecord* symbol) {
  if (!symbol) return nullptr;
  auto copy = std::make_unique<IDRecord>(symbol->name, symbol->hash);
  copy->kind = symbol->kind;
  copy->value = symbol->value;
  kept_symbols.push_back(std::move(copy));
  return kept_symbols.back().get();
}

Tree* PDEParserData::keep_symbol_tree(Tree* tree) {
  if (!tree) return tree;
  // One tree per declared name: grown by half each time, not by the list's
  // own ten slots, so that a script of many definitions is not quadratic.
  if (symbol_trees.length >= symbol_trees.limit) {
    // Starting from a limit of 10, the next limits are 10 + 5 + 10 = 25 and then 25 + 12 + 10 =
    // 47. The added 10 also gets an empty list started, where half of zero would give no room.
    symbol_trees.resize(symbol_trees.length, symbol_trees.limit + symbol_trees.limit / 2 + 10);
    symbol_trees.hint = nullptr;
  }
  symbol_trees.push(tree);
  return tree;
}

const BString* PDEParserData::keep_string(const BString& text) {
  strings.push_back(std::make_unique<BString>(text));
  return strings.back().get();
}

// Moves the tree out of the parser value. Clearing the field matters: free_pending_trees frees
// whatever the values still hold, and would otherwise free a tree that now belongs to someone
// else.
Tree* PDEParserData::take_tree(PDEParserValue& value) {
  Tree* t = value.tree;
  value.tree = nullptr;
  return t;
}

void PDEParserData::free_pending_trees() {
  if (!values.allocated()) return;
  // Runs over the whole capacity, slot 0 included, and not just up to the current top, so trees
  // left in slots that are no longer in use are freed too.
  for (int i = 0; i <= values.capacity(); ++i) {
    PDEParserValue& v = values[i];
    Free_Tree(v.tree);
    Free_Tree(v.tree2);
    v.trees.release(true);
    v.treelists.release(true);
  }
}

// Searches scope 1 alone, whatever scopes are open above it. Null means either that the name is
// absent or that no scope exists yet.
IDRecord* PDEParserData::global_symbol(const char* name) const {
  if (!scopes || scopes->depth() < 1) return nullptr;
  // One key per thread, reused: every definition looks its name up here.
  thread_local BString key;
  key.assign_cstr(name);
  return PDESymTable::lookup(*scopes->scope(1), key);
}

// Returns null for a name already in scope 1 and leaves the error message to the caller. A scope
// must be open, since the insert below uses scope 1 without another test.
IDRecord* PDEParserData::new_global_symbol(const char* name) {
  if (global_symbol(name)) return nullptr;
  BString upper_name(name);
  upper_name.upper();
  check_name_length(upper_name, TextLoc());
  IDRecord* record = new IDRecord(upper_name);
  scopes->scope(1)->insert(record);
  return record;
}

// Puts the value's record into scope 1, or into the innermost scope when global is false. A record
// that a table already holds comes back unchanged, so a repeated call for the same record does no
// harm. A loose record skips that search.
IDRecord* PDEParserData::enter_symbol(PDEParserValue& value, bool global) {
  IDRecord* record = value.id;
  if (!record) TRAP("A name without a symbol record");
  if (record->loose) {
    // The scanner's own record, in no table yet: nothing to search.
#ifndef NDEBUG
    if (held_by_table(record)) TRAP("A table holds a record marked as held by none");
#endif
  } else if (held_by_table(record)) {
    return record;
  }
  if (record->data) keep_symbol_tree(record->data);
  SymTable* table = global ? scopes->scope(1) : scopes->scope(scopes->depth());
  // insert answers with the record the table holds under this name. If that is another record, the
  // name was there before and this one did not get in, so going on would leave two records for one
  // name.
  SymNode* held = table->insert(record);
  if (held != record) TRAP("A name entered twice");
  record->loose = 0;
  return record;
}

void PDEParserData::raise_at(const TextLoc& where, const char* message) {
  Parse_Error(where, message, nullptr, nullptr);
}

void PDEParserData::wrong_argument_count(const TextLoc& where) {
  raise_at(where, "Wrong Number of Arguments");
}

void PDEParserData::section_out_of_order(const TextLoc& where) {
  raise_at(where, "SECTION OUT OF ORDER");
}

// ---- variables ----

int PDEParserData::newvar(PDEParserValue& value, const TextLoc& where) {
  KX_TRACE_THREAD("PDEParserData::newvar", thread);
  PDEData* pd = problem();
  // Section 5 declares global variables: they are added with code 2 and counted in nglobals, the
  // others with code 1 and counted in nvars. Both kinds draw their number n from the same list.
  bool global = section == 5;
  IDRecord* symbol = value.id;
  int n = variables()->add_variable(symbol, where, global ? 2 : 1);
  if (global)
    ++pd->nglobals;
  else
    ++pd->nvars;
  // complexvars and vectorvar read this to find the variable that was just declared, so they must
  // run before another newvar call changes it.
  pd->last_variable = n;
  symbol->kind = global ? SymKind::Global : SymKind::Variable;
  symbol->value = static_cast<uint16_t>(n);
  symbol->data = keep_symbol_tree(new Tree(TreeOp::realzero, where));
  // The name list grows by half when full, so many variables do not move
  // every name at each one.
  const int room = pd->variable_names.capacity();
  // With room for 10 names, the 11th asks for max(11, 10 + 5) = 15 places, and numbers 12 to 15
  // then fit without another move.
  pd->variable_names.resize(n, n > room ? std::max(n, room + room / 2) : n);
  pd->variable_names[n].assign(symbol->name);
  if (global) {
    pd->gvaractive.name = "gvaractive";
    pd->gvaractive.resize(pd->nglobals, pd->nglobals);
  }
  return n;
}

namespace {

void already_defined(const TextLoc& where) {
  Parse_Error(where, "Name has already been defined", nullptr, nullptr);
}

// Part names "%s_R" / "%s_I" of a complex variable, bounded.
void part_name(char* out, size_t size, const BString& name, const char* suffix) {
  std::snprintf(out, size, "%s%s", name.c_str(), suffix);
}

}  // namespace

// Splits a variable that newvar has just made. The real part takes over its number n, and the
// imaginary part gets a new number m. For U without given part names, U_R becomes variable n and
// U_I variable m, while U itself keeps the value n with the kind ComplexVariable.
void PDEParserData::complexvars(PDEParserValue& value, PDEParserValue* re, PDEParserValue* im) {
  KX_TRACE_THREAD("PDEParserData::complexvars", thread);
  PDEData* pd = problem();
  IDRecord* symbol = value.id;
  if (!symbol || symbol->kind != SymKind::Variable) already_defined(value.where);
  symbol->kind = SymKind::ComplexVariable;
  int n = pd->last_variable;
  // Each part: a named value whose record must be new, or a formed name.
  auto part = [&](PDEParserValue* given, const char* suffix) -> IDRecord* {
    if (!given) {
      char name[BString::kMaxLength + 4];
      part_name(name, sizeof name, symbol->name, suffix);
      // Tested on the formed name, since a declared name within the limit can pass it once the two
      // characters of the suffix are added.
      if (std::strlen(name) > static_cast<size_t>(kMaxNameLength)) name_too_long(value.where);
      IDRecord* r = new_global_symbol(name);
      if (!r) already_defined(value.where);
      return r;
    }
    if (!given->id || given->id->kind != SymKind::Nullid || held_by_table(given->id))
      already_defined(given->where);
    return enter_symbol(*given, true);
  };
  IDRecord* real = part(re, "_R");
  real->kind = SymKind::Variable;
  real->value = static_cast<uint16_t>(n);
  real->data = keep_symbol_tree(new Tree(TreeOp::realzero, value.where));
  // The list entry and the variable record were filled with the name of the complex variable by
  // newvar. Both must now show the real part, or n would still be reported under the old name.
  pd->variable_names[n].assign(real->name);
  VariableRecord* rr = variable(n);
  rr->symbol = real;
  rr->name.assign(real->name);
  IDRecord* imag = part(im, "_I");
  // newvar takes its symbol through a PDEParserValue, so a temporary one carries the record there
  // and lets go of it afterwards.
  PDEParserValue holder;
  holder.id = imag;
  int m = newvar(holder, value.where);
  holder.id = nullptr;
  VariableRecord* ri = variable(m);
  // Fetched again because newvar has added to the variable list since rr was read, and the old
  // pointer is not relied on across that.
  rr = variable(n);
  rr->complex_half = ri->complex_half = 1;
  rr->real_half = ri->real_half = n;
  rr->imaginary_half = m;
  // The threshold was given for the complex variable and sits on n; the imaginary part needs the
  // same one.
  ri->has_threshold = rr->has_threshold;
  ri->threshold = rr->threshold;
}

// Spreads a variable that newvar has just made over up to three components. The first named
// component takes over its number n, later ones get numbers of their own. With n = 4 and the names
// in slots 1 and 3, comp[0] is 4 and comp[2] is 5, and slot 2 is left untouched.
void PDEParserData::vectorvar(PDEParserValue& value, PDEParserValue* c1, PDEParserValue* c2,
                              PDEParserValue* c3) {
  KX_TRACE_THREAD("PDEParserData::vectorvar", thread);
  PDEData* pd = problem();
  IDRecord* symbol = value.id;
  if (!symbol || symbol->kind != SymKind::Variable) already_defined(value.where);
  build_coords();
  symbol->kind = SymKind::VectorVariable;
  int n = pd->last_variable;
  PDEParserValue* given[3] = {c1, c2, c3};
  bool first = true;
  for (int slot = 1; slot <= 3; ++slot) {
    PDEParserValue* c = given[slot - 1];
    // A number in place of a name, or no component: no variable.
    if (!c || c->symbol != 2 || !c->id) continue;
    if (c->id->kind != SymKind::Nullid || held_by_table(c->id)) already_defined(c->where);
    IDRecord* comp = enter_symbol(*c, true);
    int v;
    if (first) {
      comp->kind = SymKind::Variable;
      comp->value = static_cast<uint16_t>(n);
      comp->data = keep_symbol_tree(new Tree(TreeOp::realzero, c->where));
      pd->variable_names[n].assign(comp->name);
      VariableRecord* r = variable(n);
      r->symbol = comp;
      r->name.assign(comp->name);
      v = n;
      first = false;
    } else {
      v = newvar(*c, c->where);
      // The threshold is handed on from the variable numbered just below, which is the component
      // made in the round before. The numbers of one vector must therefore follow one another
      // without a gap.
      VariableRecord* before = variable(v - 1);
      VariableRecord* r = variable(v);
      r->has_threshold = before->has_threshold;
      r->threshold = before->threshold;
    }
    symbol->comp[slot - 1] = static_cast<uint8_t>(v);
    variable(v)->vector_slot = slot;
  }
}

// Finds an array element by its formed name: index 3 of U looks up U_3 in scope 1. Null means that
// the value is no array, which is left to the caller; a missing element is an error here. On
// success value.id is changed from the array to the element.
IDRecord* PDEParserData::indexed_var(PDEParserValue& value, PDEParserValue& index) {
  KX_TRACE_THREAD("PDEParserData::indexed_var", thread);
  IDRecord* symbol = value.id;
  if (!symbol || (symbol->kind != SymKind::VariableArray && symbol->kind != SymKind::GlobalArray))
    return nullptr;
  double k = constize(index, false);
  char name[80];
  int written = std::snprintf(name, sizeof name, "%s_%d", symbol->name.c_str(), static_cast<int>(k));
  // A name cut by the buffer could stand for another element.
  IDRecord* element = written < static_cast<int>(sizeof name) ? global_symbol(name) : nullptr;
  if (!element) raise_at(value.where, "Undefined Name");
  value.id = element;
  return element;
}

// For a complex variable the result is the number of its real part, and for a vector variable that
// of its first named component, because complexvars and vectorvar leave the value set by newvar in
// place. raise_at must not return, as no value follows it.
int PDEParserData::forcevar(const PDEParserValue& value) {
  const IDRecord* s = value.id;
  if (s && (s->kind == SymKind::Variable || s->kind == SymKind::VariableArray ||
            s->kind == SymKind::ComplexVariable || s->kind == SymKind::VectorVariable))
    return s->value;
  raise_at(value.where, "The name of a VARIABLE is required");
}

void PDEParserData::set_timedep(const TextLoc& where) {
  KX_TRACE_THREAD("PDEParserData::set_timedep", thread);
  PDEData* pd = problem();
  // Stands before the early return, so stages that appear after the problem became time dependent
  // are still noted by a later call.
  if (pd->stages > 0 || pd->staged_values > 0) pd->staged_time_dependence = 1;
  if (pd->time_dependent) return;
  pd->time_dependent = 1;
  const BString* tname = pd->coordinate_name(6);
  const char* name = tname ? tname->c_str() : "T";
  IDRecord* existing = global_symbol(name);
  // Coordinate 6 is time. A record that already stands for it is accepted and not installed again;
  // any other use of the name is a conflict.
  if (existing && !(existing->kind == SymKind::Coordinate && existing->value == 6)) {
    char message[300];
    std::snprintf(message, sizeof message, "Duplicate use of time variable %s", name);
    raise_at(where, message);
  }
  if (pd->metric && !existing) pd->metric->install_time_names(*scopes->scope(1), pd->coordinate_names);
}

// ---- equations ----

void PDEParserData::nexteq(int v, PDEParserValue& left, PDEParserValue& right,
                           const TextLoc& where, int wrap_op, bool copy, bool vector) {
  KX_TRACE_THREAD("PDEParserData::nexteq", thread);
  PDEData* pd = problem();
  if (v >= 1 && v <= has_equation.size() && has_equation[v] && !iterating)
    raise_at(where, "This Variable already has an associated Equation");
  Tree* l = copy ? copy_tree(left.tree) : take_tree(left);
  Tree* r = copy ? copy_tree(right.tree) : take_tree(right);
  Tree* tree = new Tree(TreeOp::subop, right.where);
  tree->set_leaf(1, l);
  tree->set_leaf(2, r);
  if (vector && analyzer && analyzer->classify_value(tree, 0) != ValClass::Vector) {
    // The location is copied first, because it lives in the tree that is freed before the error is
    // raised.
    TextLoc at = tree->where;
    Free_Tree(tree);
    raise_at(at, "Using a scalar equation to define a vector variable");
  }
  if (wrap_op != 0) {
    Tree* w = new Tree(wrap_op, tree->where);
    w->set_leaf(1, tree);
    tree = w;
  }
  ++pd->nequations;
  int e = formulas()->equations->new_equation(variable(v)->kind);
  // Has to come before defeq: it may rewrite the tree and set eq_time_dependent, and defeq and the
  // group entry below both record that flag.
  move_variable_gradient(v, e, tree);
  defeq(tree, v, e);
  if (cur_group) cur_group->add(v, e, static_cast<uint8_t>(eq_time_dependent));
}

void PDEParserData::defeq(Tree* tree, int v, int e) {
  EquationList* list = formulas()->equations;
  list->set_tree(e, tree);
  Equation* eq = list->at(e);
  eq->variable = v;
  eq->time_dependent = static_cast<uint8_t>(eq_time_dependent);
  eq->group = cur_group_index;
  // Added with or, so one time dependent equation marks the variable and a later steady one does
  // not clear it.
  variable(v)->time_dependent |= static_cast<uint8_t>(eq_time_dependent);
  if (has_equation.size() < v) {
    int old = has_equation.size();
    has_equation.resize(v, v);
    // nexteq reads these entries to detect a second equation, so the new ones must start at zero.
    // Growing from 2 to 5 clears 3, 4 and 5, and then 5 alone is set.
    for (int i = old + 1; i <= v; ++i) has_equation[i] = 0;
  }
  has_equation[v] = 1;
}

namespace {

// The first node of operator op, following parameter leaves into their
// definitions (ten levels at most: definitions never nest deeper than the
// classifier allows).
Tree* find_through_params(Tree* t, int op, Parameter* params, int depth) {
  // depth counts the definitions entered, not the levels of the tree. The node found may lie
  // inside a parameter's definition, so a change to it is seen wherever that parameter is used.
  if (!t || depth > 10) return nullptr;
  if (t->op == op) return t;
  if ((t->op == TreeOp::param) && params && t->index >= 1 && t->index <= params->count)
    return find_through_params(params->record(t->index)->definition, op, params, depth + 1);
  if (t->group == TreeGroup::leafops) return nullptr;
  for (int k = 1; k <= t->nleaf && k <= 3; ++k)
    if (Tree* hit = find_through_params(t->leaf(k), op, params, depth)) return hit;
  return nullptr;
}

// The number of time derivatives in t, through parameter definitions.
int count_time_derivatives(Tree* t, Parameter* params, int depth) {
  if (!t || depth > 10) return 0;
  // A nested derivative counts again through the leaves below, and a parameter counts at each
  // place it is used, so two uses of a definition with one time derivative give 2.
  int n = t->op == TreeOp::deriv && t->dc1 == 6 ? 1 : 0;
  if ((t->op == TreeOp::param) && params && t->index >= 1 && t->index <= params->count)
    return count_time_derivatives(params->record(t->index)->definition, params, depth + 1);
  if (t->group == TreeGroup::leafops) return n;
  for (int k = 1; k <= t->nleaf && k <= 3; ++k)
    n += count_time_derivatives(t->leaf(k), params, depth);
  return n;
}

// The slot holding the first time derivative of t's own nodes (not
// through parameters), or null.
Tree** time_derivative_slot(Tree*& t) {
  // Hands back the address of the pointer that holds the node, not the node, so the caller can
  // splice the node out even when it is the root.
  if (!t) return nullptr;
  if (t->op == TreeOp::deriv && t->dc1 == 6) return &t;
  if (t->group == TreeGroup::leafops) return nullptr;
  if (t->nleaf >= 1 && t->left)
    if (Tree** hit = time_derivative_slot(t->left)) return hit;
  if (t->nleaf >= 2 && t->right)
    if (Tree** hit = time_derivative_slot(t->right)) return hit;
  if (t->nleaf >= 3 && t->extra)
    if (Tree** hit = time_derivative_slot(t->extra)) return hit;
  return nullptr;
}

}  // namespace

// Makes the equation of a mesh mover speak of its velocity. For a mover xm, div(grad(xm)) becomes
// div(grad(dt(xm))), and dt(div(grad(xm))) ends up the same. Every test comes before the first
// edit, so an early return leaves the tree as it was.
void PDEParserData::move_variable_gradient(int v, int, Tree*& tree) {
  if (variable(v)->move_coordinate == 0) return;
  Parameter* params = formulas()->parameters;
  if (!find_through_params(tree, TreeOp::vdiv, params, 0)) return;
  // dt(div(grad(xm))) says of the velocity what the rewrite below makes
  // of div(grad(xm)): the time derivative moves onto the mover. Any other
  // time term is left for the analysis to judge.
  Tree** dt_slot = nullptr;
  const int times = count_time_derivatives(tree, params, 0);
  if (times > 0) {
    dt_slot = times == 1 ? time_derivative_slot(tree) : nullptr;
    Tree* dt = dt_slot ? *dt_slot : nullptr;
    // Accepts a lone first derivative in time that has the divergence below it. Higher or mixed
    // derivatives return here, and so does one found only inside a parameter, for which the slot
    // is null.
    if (!dt || dt->dc2 != 0 || dt->dc3 != 0 || dt->du1 != 0 ||
        !find_through_params(dt->leaf(1), TreeOp::vdiv, params, 0))
      return;
  }
  Tree* inside = dt_slot ? (*dt_slot)->leaf(1) : tree;
  Tree* grad = find_through_params(inside, TreeOp::grad, params, 0);
  if (!grad) return;
  Tree* operand = grad->leaf(1);
  // The gradient must act directly on variable v. The gradient of a product such as 2*xm has
  // another operator on top and is left alone.
  if (!operand || operand->op != TreeOp::varble || operand->index != v) return;
  if (dt_slot) {
    Tree* dt = *dt_slot;
    *dt_slot = dt->leaf(1);
    // The child now hangs in the slot, so it is unhooked before the node is deleted.
    dt->set_leaf(1, nullptr);
    Tree::delete_node(dt);
  }
  Tree* d = new Tree(TreeOp::deriv, operand->where);
  d->dc1 = 6;
  d->set_leaf(1, operand);
  grad->set_leaf(1, d);
  // The equation now has a time term, as if the script had written it.
  eq_time_dependent = 1;
}

// The scanner's keywords are matched by hash. Replacing the hash of NAME with that of @NAME keeps
// the entry in its place but stops NAME from matching it, and enable_name puts the old hash back.
void PDEParserData::disable_name(const BString& name) {
  BString upper_name(name);
  upper_name.upper();
  uint32_t h = upper_name.hash();
  BString renamed("@");
  renamed.append(upper_name);
  for (int i = 1; i <= keyword_hashes.size(); ++i)
    if (keyword_hashes[i] == h) keyword_hashes[i] = renamed.hash();
}

void PDEParserData::enable_name(const BString& name) {
  BString upper_name(name);
  upper_name.upper();
  BString renamed("@");
  renamed.append(upper_name);
  uint32_t h = renamed.hash();
  for (int i = 1; i <= keyword_hashes.size(); ++i)
    if (keyword_hashes[i] == h) {
      keyword_hashes[i] = upper_name.hash();
      return;
    }
}

void PDEParserData::equalst(PDEParserValue& target, PDEParserValue& source) {
  // Saved first because the move overwrites the location. The result must still begin where the
  // target began.
  TextLoc start = target.where;
  target.move(source);
  target.where.start_line = start.start_line;
  target.where.start_column = start.start_column;
  target.where.file = start.file;
}

// ---- coordinates and default names ----

void PDEParserData::dometric(PDEParserValue& system, const BStringVector& given) {
  KX_TRACE_THREAD("PDEParserData::dometric", thread);
  PDEData* pd = problem();
  if (!pd->metric) TRAP("The problem has no coordinate system record");
  // Once build_coords has installed the names it is too late to choose another system.
  if (pd->metric->names_done) section_out_of_order(system.where);
  coord_count = given.length();
  BStringVector names;
  names.resize(given.length(), given.length());
  for (int i = 1; i <= given.length(); ++i) {
    names[i].assign(given[i]);
    names[i].upper();
  }
  BString system_name(system.id ? system.id->name.c_str() : system.text.c_str());
  system_name.upper();
  if (pd->metric->select_system(system_name.c_str(), names) == 0)
    raise_at(system.where, "BAD COORDINATE SPECIFIER");
  int code = pd->metric->system;
  if (code == 7) axis = 'x';
  if (code == 8) axis = 'y';
  pd->axis_letter = axis;
  int dim = pd->metric->dimension;
  auto name = [&](int k) { return pd->coordinate_names[k]; };
  auto clash = [&](int a, int b) { return name(a).compare_nocase(name(b)) == 0; };
  // In two dimensions one pair is compared, in three dimensions three. Family 2 in three
  // dimensions has two further names, 4 and 5, which are compared with the first three and with
  // each other, ten pairs in all.
  bool duplicate = false;
  if (dim == 2) duplicate = clash(1, 2);
  if (dim == 3) {
    duplicate = clash(1, 2) || clash(1, 3) || clash(2, 3);
    if (pd->metric->family == 2)
      for (int k = 4; k <= 5; ++k)
        for (int j = 1; j <= 3; ++j) duplicate = duplicate || clash(k, j);
    if (pd->metric->family == 2) duplicate = duplicate || clash(4, 5);
  }
  if (duplicate) raise_at(system.where, "Duplicate coordinate name");
  // An empty name would make the derivative operators of two coordinates
  // the same ("D").
  for (int k = 1; k <= given.length(); ++k)
    if (given[k].length() == 0) raise_at(system.where, "Empty coordinate name");
  pd->coordinates_location = system.where;
  section = 0;
}

// Called wherever coordinates are first needed. names_done lets the installation happen once, so
// later calls just look after the stage count and a pending reconnection.
void PDEParserData::build_coords() {
  KX_TRACE_THREAD("PDEParserData::build_coords", thread);
  PDEData* pd = problem();
  if (!pd->metric) TRAP("The problem has no coordinate system record");
  if (!pd->metric->names_done) {
    pd->metric->install_names(*scopes->scope(1), coord_count, pd->coordinate_names);
    pd->dimensions = pd->metric->dimension;
    pd->metric_installed = 1;
    if (pd->domain) pd->domain->dimension = static_cast<uint8_t>(pd->metric->dimension);
    time_range_seen = 0;
  }
  if (pd->stages == 0) pd->stages = pd->staged_values;
  // An ALL or ON that came before the coordinates was put off, as its choice of operations depends
  // on the dimension set above.
  if (reconnect_all_pending) reconnect_all();
}

// Pushes the codes 4, 1, 2 in three dimensions and 4, 1, 3 in two; with one dimension just 4 and 1
// remain. These codes must agree with the kOps table in reconnect.
void PDEParserData::reconnect_all() {
  PDEData* pd = problem();
  int dim = pd->dimensions;
  pd->reconnect_purge = 1;
  pd->reconnect_codes.push(4);
  pd->reconnect_swap = 1;
  pd->reconnect_codes.push(1);
  if (dim == 3) {
    pd->reconnect_split = 1;
    pd->reconnect_codes.push(2);
  }
  if (dim == 2) {
    pd->reconnect_insert = 1;
    pd->reconnect_codes.push(3);
  }
  pd->reconnect_recenter = 0;
  reconnect_all_pending = 0;
}

namespace {

// The region's entry of a per-layer reconnection table, grown to reach it.
uint8_t& layer_entry(BVector2& table, int surfaces, int layer, int region) {
  // The table gets a row for every surface, but a row grows just as far as the region asked for.
  // With 2 entries and region 5, entries 3 to 5 are cleared first. The reference returned should
  // be used at once, since a later growth of the row can move it.
  if (table.size() < surfaces) table.Resize(surfaces, surfaces);
  BVector& row = table[layer];
  int had = row.size();
  if (had < region) {
    row.resize(region, region);
    for (int i = had + 1; i <= region; ++i) row[i] = 0;
  }
  return row[region];
}

}  // namespace

void PDEParserData::reconnect(const BString& keyword, const TextLoc&) {
  KX_TRACE_THREAD("PDEParserData::reconnect", thread);
  PDEData* pd = problem();
  struct Op {
    const char* name;
    uint8_t PDEData::*flag;
    uint16_t code;
    uint8_t Region::*region_flag;
    BVector2 DomainSpec::*layer_table;
  };
  static const Op kOps[] = {
      {"PURGE", &PDEData::reconnect_purge, 4, &Region::purge, &DomainSpec::layerregpurge},
      {"SWAP", &PDEData::reconnect_swap, 1, &Region::swap, &DomainSpec::layerregswap},
      {"SPLIT", &PDEData::reconnect_split, 2, &Region::split, &DomainSpec::layerregsplit},
      {"INSERT", &PDEData::reconnect_insert, 3, &Region::insert, &DomainSpec::layerreginsert},
      {"RECENTER", &PDEData::reconnect_recenter, 5, &Region::recenter,
       &DomainSpec::layerregrecenter}};
  bool all = keyword.compare_cstr("ALL") == 0 || keyword.compare_cstr("ON") == 0;
  bool off = keyword.compare_cstr("OFF") == 0;
  // Region 0 means that the keyword stands outside any region and applies to the problem as a
  // whole.
  if (cur_region == 0) {
    for (const Op& op : kOps) {
      if (keyword.compare_cstr(op.name) != 0) continue;
      pd->*op.flag = 1;
      pd->reconnect_codes.push(op.code);
      return;
    }
    if (off)
      pd->reconnect_purge = pd->reconnect_swap = pd->reconnect_split = pd->reconnect_insert =
          pd->reconnect_recenter = 0;
    if (all) {
      // Without installed names the dimension is not known yet, so the request waits for
      // build_coords.
      if (pd->metric && pd->metric->names_done)
        reconnect_all();
      else
        reconnect_all_pending = 1;
    }
    return;
  }
  // Inside a region: the region's own switches, or those of the region in
  // the current layer; the problem's switches only gain operations.
  DomainSpec& d = domain_spec();
  Region* region = d.regions[cur_region];
  auto set = [&](const Op& op, uint8_t value) {
    if (cur_layer > 0)
      layer_entry(d.*op.layer_table, surface_count, cur_layer, cur_region) = value;
    else
      region->*op.region_flag = value;
  };
  auto switch_on = [&](const Op& op) {
    pd->*op.flag = 1;
    // find gives 0 for a code that is absent, so several regions asking for the same operation add
    // it once.
    if (pd->reconnect_codes.find(op.code) == 0) pd->reconnect_codes.push(op.code);
  };
  for (const Op& op : kOps) {
    if (keyword.compare_cstr(op.name) != 0) continue;
    switch_on(op);
    set(op, 1);
    return;
  }
  if (off) {
    // Touches just this region's entries. The problem's switches stay on, because other regions
    // may still need the operation.
    for (const Op& op : kOps) set(op, 0);
    return;
  }
  if (all) {
    int dim = pd->dimensions;
    // PURGE, SWAP, SPLIT (3-D), INSERT (2-D); RECENTER off.
    const bool on[5] = {true, true, dim == 3, dim == 2, false};
    // on[k] belongs to kOps[k], so the two must keep the same order.
    for (int k = 0; k < 5; ++k) {
      if (on[k]) switch_on(kOps[k]);
      set(kOps[k], on[k] ? 1 : 0);
    }
  }
}

namespace {

// The coordinate leaf located at where.
Tree* located_coordinate(PDEData* pd, int n, const TextLoc& where) {
  Tree* t = coordinate_leaf(pd, n, where);
  t->where = where;
  return t;
}

}  // namespace

// Gives a meaning to a name that the script used without defining it. The time name yields the
// coordinate leaf itself; the other known names become parameters. False, with a null tree, tells
// the caller that the name is not one of these.
bool PDEParserData::default_names(PDEParserValue& out, IDRecord* symbol, const TextLoc& where) {
  KX_TRACE_THREAD("PDEParserData::default_names", thread);
  build_coords();
  PDEData* pd = problem();
  const BString& name = symbol->name;
  const BString* tname = pd->coordinate_name(6);
  if (tname && name.compare(*tname) == 0) {
    pd->metric->install_time_names(*scopes->scope(1), pd->coordinate_names);
    out.tree = located_coordinate(pd, 6, where);
    pd->time_dependent = 1;
    return true;
  }
  Tree* tree = nullptr;
  if (name.compare_cstr("R") == 0) {
    // In two dimensions R becomes the length of the vector (x, y), so the point (3, 4) gives 5.
    int dim = pd->dimensions > 0 ? pd->dimensions : 1;
    // The last coordinate first: when it exists, so do the others.
    Tree* last = located_coordinate(pd, dim < 3 ? dim : 3, where);
    Tree* v = new Tree(TreeOp::vector, where);
    v->nleaf = static_cast<uint8_t>(dim);
    for (int k = 1; k < dim && k < 3; ++k) v->set_leaf(k, located_coordinate(pd, k, where));
    v->set_leaf(dim < 3 ? dim : 3, last);
    tree = new Tree(TreeOp::vecleng, where);
    tree->set_leaf(1, v);
  } else if (name.compare_cstr("THETA") == 0) {
    Tree* y = located_coordinate(pd, 2, where);
    tree = new Tree(TreeOp::atan2piop, where);
    tree->set_leaf(1, y);
    tree->set_leaf(2, located_coordinate(pd, 1, where));
  } else if (name.compare_cstr("STARTTIME") == 0 || name.compare_cstr("ENDTIME") == 0) {
    tcheck(where);
    double t = name.compare_cstr("STARTTIME") == 0 ? pd->starttime : pd->endtime;
    // The number is fixed when the name is first used; a later change of the problem's time range
    // does not reach this tree.
    tree = new Tree(where, t);
    out.rval = t;
  } else if (name.compare_cstr("ERRLIM") == 0) {
    tree = new Tree(where, pd->errlim);
  } else if (name.compare_cstr("XERRLIM") == 0 || name.compare_cstr("TERRLIM") == 0) {
    // The hook runs before the limits are read, so a value it sets in the problem is the one used.
    if (select_override_hook) select_override_hook(pd);
    double t = name.compare_cstr("XERRLIM") == 0 ? pd->xerrlim : pd->terrlim;
    tree = new Tree(where, t);
    out.rval = t;
  } else if (name.compare_cstr("VERSION") == 0) {
    tree = new Tree(where, static_cast<double>(global_data().major_version));
  } else {
    out.tree = nullptr;
    return false;
  }
  Parameter* params = parameters();
  PDEParserValue holder;
  holder.id = symbol;
  holder.where = where;
  // Entering the symbol in scope 1 lets later lookups find it there as a parameter, with no second
  // definition built.
  enter_symbol(holder, true);
  holder.id = nullptr;
  int index = params->add_param(symbol, SymKind::Parameter);
  // Classified before the definition is stored, because the parameter's record takes its value
  // class from the tree below.
  if (analyzer) {
    analyzer->classify_rhs(tree);
    analyzer->classify_value(tree, 0);
  }
  params->set_definition(index, 0, 0, tree);
  params->record(index)->value_class = tree->valclass;
  symbol->kind = SymKind::Parameter;
  symbol->value = static_cast<uint16_t>(index);
  // The caller gets a fresh leaf that refers to the parameter. The definition tree has gone to the
  // parameter table and must not be placed in an expression as well.
  Tree* leaf = new Tree(TreeOp::param, index, symbol);
  leaf->where = where;
  out.tree = leaf;
  return true;
}


