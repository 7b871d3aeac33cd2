// TABLE, TABLEDEF and TABULATE in DEFINITIONS: the table records, the
// table file's reader, dependency overrides, modifiers, coordinate ranges
// and the definitions of the names that stand for the tables.
#include <filesystem>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "datafiles/table.h"
#include "equations/formulas.h"
#include "expr/parameter.h"
#include "expr/tree.h"
#include "script/pde_actions.h"
#include "script/pde_parser_data.h"
#include "script/pde_parser_value.h"
#include "script/pde_problem_link.h"
#include "script/pde_table_hooks.h"

namespace {

// The leaf refers to its table by number, not by pointer. The caller owns it until it is handed
// on.
Tree* table_leaf(int number, const TextLoc& where) {
  Tree* t = new Tree(TreeOp::tableval, number);
  t->where = where;
  return t;
}

// A value that stands for no modifier.
void no_modifier(PDEParserValue& v) {
  // The trees are dropped without being freed, so the value must not own any when it comes here.
  // rval keeps its old content.
  v.ival = table_plain;
  v.tree = nullptr;
  v.tree2 = nullptr;
}

}  // namespace

// ---- table files ----

void PDEParser::start_table(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::start_table", data->thread);
  PDEParserValue& statement = args[0];
  PDEParserValue& file = args[2];
  const TableFileHooks& hooks = table_file_hooks();
  // The file name is kept in the statement's value because tabledef_names needs it again for each
  // further table.
  statement.text.assign(file.text);
  // An earlier reader has to be closed before table_reader is overwritten below, or nothing would
  // point to it any more.
  data->close_table_reader();
  PDEData* pd = data->problem();
  TableList& list = data->parameters()->tables;
  Table* t = list.add_table(statement.text.c_str());
  t->location = statement.where;
  data->table_reader = hooks.open(t, pd, &list, statement.where);
  // The script's folder first, then the name as written, as for INCLUDE.
  BString candidates[2];
  int n = 0;
  const BString& folder = pde_problem::script_folder(pd);
  std::error_code ec;
  // With no script folder, or with an absolute path, the name as written is the only candidate and
  // n ends as 1 instead of 2.
  if (!folder.empty() && !std::filesystem::path(file.text.c_str()).is_absolute()) {
    // The two parts are joined as they stand, so the folder must bring its trailing separator:
    // "run/" and "k.tbl" give "run/k.tbl".
    candidates[n].assign(folder);
    candidates[n].append(file.text);
    ++n;
  }
  candidates[n++].assign(file.text);
  bool found = false;
  for (int i = 0; i < n && !found; ++i) {
    // The hook, if one is set, gets the very path that load tries next, so it has to run first for
    // load to see what it writes.
    if (PDEParserData::EditorSaveHook save = PDEParserData::editor_save_hook()) save(candidates[i]);
    found = hooks.load(data->table_reader, candidates[i]);
  }
  // The reader is closed before the error is raised. The message names the first candidate, which
  // is the path in the script's folder when there is one.
  if (!found) {
    data->close_table_reader();
    BString message;
    message.join("Missing TABLE File ", candidates[0].c_str());
    data->raise_at(file.where, message.c_str());
  }
  statement.tree = table_leaf(t->number, statement.where);
  statement.ival = t->number;
}

// Replaces a dependency of the table file by the named quantity. With no reader open, the name is
// still checked but nothing is overridden.
void PDEParser::table_override(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::table_override", data->thread);
  PDEParserValue& name = args[2];
  if (name.id == nullptr) return;
  int code = PDEParserData::dependency_code(name.id);
  // An undeclared name may be the time name, which enter_time_name then declares. This has to come
  // before the test for a negative code, or such a name could be refused as a bad selector.
  if (name.id->kind == SymKind::Nullid && data->enter_time_name(name.id->name))
    code = table_key_time;
  if (code < 0) data->raise_at(name.where, "Bad dependency selector");
  if (data->table_reader)
    table_file_hooks().override_key(data->table_reader, static_cast<int16_t>(code));
}

void PDEParser::file_name_expected(PDEParserValue* args) {
  data->raise_at(args[2].where, "File Name Expected");
}

void PDEParser::tableq(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::tableq", data->thread);
  // This form has no modifier, so the value of args[1] is reused as a plain one to give
  // read_tables its first argument.
  no_modifier(args[1]);
  // read_tables works on the table's value, so it must run before take_tree hands the leaf over to
  // the definition.
  data->read_tables(args[1], args[2]);
  define_numeric(args[0], PDEParserData::take_tree(args[2]));
}

// As tableq, but the modifier is already built in args[2], which moves the table's value to
// args[3].
void PDEParser::table_with_modifier(PDEParserValue* args) {
  data->read_tables(args[2], args[3]);
  define_numeric(args[0], PDEParserData::take_tree(args[3]));
}

// ---- modifiers ----

void PDEParser::smoothmod(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::smoothmod", data->thread);
  args[0].ival = table_smooth;
  args[0].tree = PDEParserData::take_tree(args[2]);
  args[0].tree2 = nullptr;
}

// The two expressions are in args[2] and args[4], with a separator between them. smoothmod, with a
// single expression, leaves tree2 null.
void PDEParser::smoothmod2(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::smoothmod2", data->thread);
  args[0].ival = table_smooth;
  args[0].tree = PDEParserData::take_tree(args[2]);
  args[0].tree2 = PDEParserData::take_tree(args[4]);
}

// Carries the constant 0.1 in rval and no tree. blockmod_width gives a tree and leaves rval unset,
// so rval counts only while the tree is null.
void PDEParser::blockmod(PDEParserValue* args) {
  args[0].ival = table_block;
  args[0].rval = 0.1;
  args[0].tree = nullptr;
  args[0].tree2 = nullptr;
}

void PDEParser::blockmod_width(PDEParserValue* args) {
  args[0].ival = table_block;
  args[0].tree = PDEParserData::take_tree(args[2]);
  args[0].tree2 = nullptr;
}

void PDEParser::splinemod(PDEParserValue* args) {
  no_modifier(args[0]);
  // Must follow no_modifier, which would set the code back to table_plain.
  args[0].ival = table_spline;
}

// ---- TABLEDEF ----

void PDEParser::tabledef1(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::tabledef1", data->thread);
  start_table(args);
  // Counts the names defined so far. At 0, the next name takes the table that start_table has
  // made.
  args[0].ival2 = 0;
}

// For names A, B and C, A takes the number in ival, while B and C each add a table under the same
// file name and queue it with the reader; ival2 ends at 3. The queue thus follows the order of the
// names. A name without a record is not counted, so the next one takes its turn.
void PDEParser::tabledef_names(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::tabledef_names", data->thread);
  PDEParserValue& statement = args[0];
  PDEParserValue& name = args[2];
  if (name.id == nullptr) return;
  int number = statement.ival;
  if (statement.ival2 > 0) {
    Table* t = data->parameters()->tables.add_table(statement.text.c_str());
    t->location = statement.where;
    number = t->number;
    if (data->table_reader) table_file_hooks().queue(data->table_reader, number);
  }
  ++statement.ival2;
  define_numeric(name, table_leaf(number, name.where));
}

// Runs after the names have been queued, so one read serves them all. Each name holds a leaf of
// its own, so the leaf from start_table is left over and is freed here, where tableq would use it
// as the definition.
void PDEParser::process_tabledef(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::process_tabledef", data->thread);
  no_modifier(args[2]);
  data->read_tables(args[2], args[1]);
  Tree* unused = PDEParserData::take_tree(args[1]);
  Free_Tree(unused);
}

// Here the modifier comes before the statement: args[1] is the modifier and args[2] the statement,
// the reverse of process_tabledef.
void PDEParser::modtabledefx(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::modtabledefx", data->thread);
  data->read_tables(args[1], args[2]);
  Tree* unused = PDEParserData::take_tree(args[2]);
  Free_Tree(unused);
}

// ---- TABULATE ----

void PDEParser::start_tabulate(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::start_tabulate", data->thread);
  PDEParserValue& statement = args[0];
  Table* t = data->parameters()->tables.add_table("Internal");
  t->location = statement.where;
  // The coordinate clauses that follow find the table through cur_table and add their axes to it.
  data->cur_table = t;
  statement.tree = table_leaf(t->number, statement.where);
  statement.ival = t->number;
  // Opens a scope for the coordinate names, so that they can hide outer names of the same
  // spelling.
  data->scopes->nest();
  data->local_count = 0;
  // The slots run from 1 to 10; slot 0 is not touched.
  for (int k = 1; k <= 10; ++k) data->table_locals[k] = data->table_refs[k] = nullptr;
  data->surrogate_table = 1;
  // A grid of constants is checked against the table, not an earlier
  // MATRIX declaration.
  data->array_rows = 0;
  data->array_cols = 0;
}

namespace {

// A coordinate clause beyond the third of a TABULATE is refused before it
// declares anything.
void check_coordinate_room(PDEParserData* data, const PDEParserValue& coordinate) {
  // dimension counts the clauses already completed: at 2 a third is let through, at 3 a fourth is
  // refused.
  if (data->surrogate_table && data->cur_table && data->cur_table->dimension >= 3)
    data->raise_at(coordinate.where, "Too Many Table Coordinates: a table has at most 3");
}

// The elements of an array parameter, each folded to a constant; an error
// at where otherwise.
void array_values(PDEParserData* data, const IDRecord* array, DVector& out, const TextLoc& where) {
  ParameterRecord* r = nullptr;
  // A name of another kind leaves r null and so ends in the same error as an array without
  // elements.
  if (array && array->kind == SymKind::ArrayName) r = data->parameters()->record(array->value);
  if (r == nullptr || r->elements.size() == 0)
    data->raise_at(where, "A Constant value is required");
  out.resize(r->elements.size(), r->elements.size());
  for (int i = 1; i <= r->elements.size(); ++i) {
    double v = 0;
    if (r->elements[i] == nullptr || !data->if_constant(r->elements[i], v))
      data->raise_at(where, "A Constant value is required");
    out[i] = v;
  }
}

}  // namespace

// Turns a finished coordinate range into the next axis of the open table. The checks come before
// dimension is raised, so a refused range leaves the table unchanged.
void PDEParser::start_tabulate_vs(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::start_tabulate_vs", data->thread);
  PDEParserValue& range = args[2];
  Table* t = data->cur_table;
  if (t == nullptr) UNCLE("PDEParserActions::start_tabulate_vs: no TABULATE table is open");
  if (t->dimension >= 3) data->raise_at(range.where, "Too Many Table Coordinates: a table has at most 3");
  const DVector& values = range.numbers;
  // Written as a negated "less than", so equal neighbours and NaN are refused as well: 0, 1, 1
  // fails at i = 2. With fewer than two values the loop does nothing, and the size test after it
  // reports the error.
  for (int i = 1; i < values.size(); ++i)
    if (!(values[i] < values[i + 1])) data->raise_at(range.where, "Table Coordinates must be ascending");
  if (values.size() < 2) data->raise_at(range.where, "A table coordinate needs at least two values");
  // Raised before use because the axes count from 1: the first clause fills axes[1].
  ++t->dimension;
  t->axes[t->dimension].assign(values);
  // values refers to this same vector, so it may be released only after the axis has been filled.
  range.numbers.release();
}

void PDEParser::coordrange_list(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::coordrange_list", data->thread);
  PDEParserValue& coordinate = args[0];
  PDEParserValue& list = args[2];
  check_coordinate_room(data, coordinate);
  data->tabulation_arg(coordinate);
  TreeVector& items = list.trees;
  DVector& values = coordinate.numbers;
  values.resize(items.size(), items.size());
  for (int i = 1; i <= items.size(); ++i) {
    Tree* e = items[i];
    // The slot is cleared before constize gets the tree, so the list no longer points to it, even
    // if constize raises an error.
    items[i] = nullptr;
    values[i] = data->constize(e, list.where, false);
  }
  items.release(false);
}

// The coordinate and the array have separate names here, so errors about the values point at the
// array in args[2]. In coordrange_array one name serves as both.
void PDEParser::coordrange_array_map(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::coordrange_array_map", data->thread);
  PDEParserValue& coordinate = args[0];
  check_coordinate_room(data, coordinate);
  data->tabulation_arg(coordinate);
  array_values(data, args[2].id, coordinate.numbers, args[2].where);
}

void PDEParser::coordrange_array(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::coordrange_array", data->thread);
  PDEParserValue& coordinate = args[0];
  check_coordinate_room(data, coordinate);
  // The array is the outer name; the local coordinate hides it from here on.
  const IDRecord* array = coordinate.id;
  data->tabulation_arg(coordinate);
  array_values(data, array, coordinate.numbers, coordinate.where);
}

// args[2] holds the table's value and args[4] the expression to tabulate; args[3] is reused as a
// plain modifier. The table is filled first, and then its leaf becomes the definition of args[0].
void PDEParser::assign_tabulate(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::assign_tabulate", data->thread);
  no_modifier(args[3]);
  data->process_tabulate(args[3], args[2], args[4]);
  define_numeric(args[0], PDEParserData::take_tree(args[2]));
}

// The modifier in args[2] pushes the rest up by one place: the table's value is in args[3] and the
// expression in args[5]. The list and grid forms shift in the same way, from args[6] to args[7].
void PDEParser::assign_modtabulate(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::assign_modtabulate", data->thread);
  data->process_tabulate(args[2], args[3], args[5]);
  define_numeric(args[0], PDEParserData::take_tree(args[3]));
}

void PDEParser::assign_tabulatelist(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::assign_tabulatelist", data->thread);
  no_modifier(args[3]);
  data->process_tabulatelist(args[3], args[2], args[6]);
  define_numeric(args[0], PDEParserData::take_tree(args[2]));
}

void PDEParser::assign_modtabulatelist(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::assign_modtabulatelist", data->thread);
  data->process_tabulatelist(args[2], args[3], args[7]);
  define_numeric(args[0], PDEParserData::take_tree(args[3]));
}

void PDEParser::assign_tabulategrid(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::assign_tabulategrid", data->thread);
  no_modifier(args[3]);
  data->process_tabulategrid(args[3], args[2], args[6]);
  define_numeric(args[0], PDEParserData::take_tree(args[2]));
}

void PDEParser::assign_modtabulategrid(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::assign_modtabulategrid", data->thread);
  data->process_tabulategrid(args[2], args[3], args[7]);
  define_numeric(args[0], PDEParserData::take_tree(args[3]));
}

// The highest index is 134, so r needs at least 135 entries. The indices must match the numbers
// the parser dispatches on, since a routine in the wrong slot would read args laid out for another
// statement.
void add_table_actions(PDEParser::ActionRoutine* r) {
  r[68] = &PDEParser::process_tabledef;
  r[69] = &PDEParser::modtabledefx;
  r[83] = &PDEParser::assign_tabulate;
  r[84] = &PDEParser::assign_modtabulate;
  r[85] = &PDEParser::assign_tabulatelist;
  r[86] = &PDEParser::assign_modtabulatelist;
  r[87] = &PDEParser::assign_tabulategrid;
  r[88] = &PDEParser::assign_modtabulategrid;
  r[89] = &PDEParser::tableq;
  r[90] = &PDEParser::table_with_modifier;
  r[120] = &PDEParser::start_table;
  r[121] = &PDEParser::table_override;
  r[122] = &PDEParser::file_name_expected;
  r[123] = &PDEParser::start_tabulate;
  r[124] = &PDEParser::start_tabulate_vs;
  r[125] = &PDEParser::coordrange_list;
  r[126] = &PDEParser::coordrange_array_map;
  r[127] = &PDEParser::coordrange_array;
  r[128] = &PDEParser::smoothmod;
  r[129] = &PDEParser::smoothmod2;
  r[130] = &PDEParser::blockmod;
  r[131] = &PDEParser::blockmod_width;
  r[132] = &PDEParser::splinemod;
  r[133] = &PDEParser::tabledef1;
  r[134] = &PDEParser::tabledef_names;
}
