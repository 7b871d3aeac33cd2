// ARRAY and MATRIX actions: declarations, sizes, element lists and grids,
// range definitions, element definitions, element references and SIZEOF.
#include <cmath>
#include <cstdio>

#include "base/rt_exception.h"
#include "base/sym_table.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "equations/formulas.h"
#include "expr/modifier.h"
#include "expr/parameter.h"
#include "expr/tree.h"
#include "datafiles/table.h"
#include "script/pde_actions.h"
#include "script/pde_parser_data.h"
#include "script/pde_parser_value.h"

namespace {

// Largest element count a declared size may ask for.
constexpr int kMaxElements = 65535;

// array_declare leaves the record's index in ival, so later actions of the same declaration reach
// the record without a symbol lookup.
ParameterRecord* record_of(PDEParserData* data, const PDEParserValue& v) {
  return data->parameters()->record(v.ival);
}

// An element's RHS class raises the symbol's.
void raise_rhs(PDEParserData* data, IDRecord* s, Tree* element) {
  if (!element || !s || !s->data) return;
  // Without an analyzer the class already stored on the tree's top node is used. The symbol's
  // class is raised here but not lowered, so a loop over the elements leaves it at the highest
  // class met.
  int rhs = data->analyzer ? data->analyzer->classify_rhs(element) : element->rhsclass;
  if (rhs > s->data->rhsclass) s->data->rhsclass = static_cast<uint8_t>(rhs);
}

// A constant element replaced by the number it folds to.
Tree* folded(PDEParserData* data, Tree* element) {
  TextLoc where = element->where;
  double v = data->constize(element, where, false);
  return new Tree(where, v);
}

// The element in slot folded in place. The fold takes the tree, and frees
// it when it refuses it: the slot is cleared first so that the record does
// not free it again.
void fold_in_place(PDEParserData* data, Tree*& slot) {
  Tree* element = slot;
  slot = nullptr;
  slot = folded(data, element);
}

// Written as !(n >= 0) so that NaN is refused along with negatives. Zero and kMaxElements itself
// pass, and a fraction is cut off: 3.7 gives 3. The upper bound also lets callers store the count
// in uint16_t fields without loss.
int checked_count(PDEParserData* data, double n, const TextLoc& where) {
  if (!(n >= 0) || n > kMaxElements) data->raise_at(where, "Index out of range");
  return static_cast<int>(n);
}

// Replaces the range arguments (position 1 and 2 of pseudo-function 2047)
// by their values.
constexpr int kRangeFunction = 2047;

// Changes the tree in place, so callers pass a copy of the body, and they must store the result:
// when the root itself is a range argument, it is freed and a new node returned.
Tree* substitute_range(Tree* t, const double* values, int count) {
  if (!t) return t;
  if (t->op == TreeOp::fargop) {
    // The index packs the function number above four bits of argument position: position 2 of
    // function 2047 is 2047 * 16 + 2 = 32754, which splits back into 2047 and 2. Arguments of
    // other functions are left as they are.
    int function = t->index >> 4, k = t->index & 15;
    if (function == kRangeFunction && k >= 1 && k <= count) {
      // Copied before Free_Tree because the replacement node needs it. Positions count from 1
      // while values is a plain C array, hence k - 1.
      TextLoc where = t->where;
      Free_Tree(t);
      return new Tree(where, values[k - 1]);
    }
    return t;
  }
  if (t->group == TreeGroup::leafops) return t;
  for (int k = 1; k <= t->nleaf && k <= 3; ++k) t->set_leaf(k, substitute_range(t->leaf(k), values, count));
  return t;
}

// "Incompatible ... (%d : %d)".
[[noreturn]] void incompatible(PDEParserData* data, const char* what, int a, int b,
                               const TextLoc& where) {
  char message[128];
  std::snprintf(message, sizeof message, "Incompatible %s (%d : %d)", what, a, b);
  data->raise_at(where, message);
}

}  // namespace

// ---- declarations ----

void PDEParser::array_declare(PDEParserValue* args, int kind, bool constant) {
  KX_TRACE_THREAD("PDEParserActions::array_declare", data->thread);
  PDEParserValue& name = args[0];
  if (!name.id || name.id->kind != SymKind::Nullid)
    data->raise_at(name.where, "Name has already been defined");
  IDRecord* s = data->enter_symbol(name, false);
  Parameter* params = data->parameters();
  int index = params->add_param(s, SymKind::Parameter);
  // A placeholder definition until elements arrive. Its class is Constex, the one array_range_def
  // tests for when it decides whether the array as a whole is constant.
  Tree* undef = new Tree(TreeOp::undef, name.where);
  undef->rhsclass = RHSClass::Constex;
  params->set_definition(index, 0, 0, undef);
  ParameterRecord* r = params->record(index);
  r->value_class = kind == SymKind::ArrayName ? ValClass::Array : ValClass::Matrix;
  // Makes array_list, matrix_grid and matrix_range_def fold each element to a number as they store
  // it.
  if (constant) r->constant = 1;
  s->kind = kind;
  // Two links to the record: value serves later references through the symbol, ival serves the
  // size, list and range actions of this declaration.
  s->value = static_cast<uint16_t>(index);
  name.ival = index;
  // Zero means no declared size, which lets array_list and matrix_grid accept any length. Without
  // the reset, the previous declaration's size would be checked against this one.
  data->array_rows = 0;
  data->array_cols = 0;
  data->surrogate_table = 0;
}

void PDEParser::array_decl(PDEParserValue* args) { array_declare(args, SymKind::ArrayName, false); }
void PDEParser::const_array_decl(PDEParserValue* args) {
  array_declare(args, SymKind::ArrayName, true);
}
void PDEParser::func_array_decl(PDEParserValue* args) { array_declare(args, SymKind::ArrayName, false); }
void PDEParser::matrix_decl(PDEParserValue* args) { array_declare(args, SymKind::MatrixName, false); }
void PDEParser::const_matrix_decl(PDEParserValue* args) {
  array_declare(args, SymKind::MatrixName, true);
}

void PDEParser::array_size(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::array_size", data->thread);
  TextLoc where = args[2].where;
  int n = checked_count(data, data->constize(args[2], false), where);
  ParameterRecord* r = record_of(data, args[0]);
  r->elements.release(true);
  // Makes n slots, so that define_array_element accepts indices 1 to n even when no element list
  // follows.
  r->elements.resize(n, n);
  r->elementwise = 1;
  // Kept for array_list: a size of 3 followed by four elements is reported as "Incompatible ARRAY
  // Length (3 : 4)".
  data->array_rows = n;
  if (args[0].id) args[0].id->size = static_cast<uint16_t>(n);
}

void PDEParser::matrix_size(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::matrix_size", data->thread);
  TextLoc rw = args[2].where, cw = args[3].where;
  int rows = checked_count(data, data->constize(args[2], false), rw);
  int cols = checked_count(data, data->constize(args[3], false), cw);
  IDRecord* s = args[0].id;
  s->rows = static_cast<uint16_t>(rows);
  s->cols = static_cast<uint16_t>(cols);
  ParameterRecord* r = record_of(data, args[0]);
  r->matrix.release(true);
  // Rows form the outer vector and each is sized on its own, so an element is matrix[row][column],
  // both counted from 1.
  r->matrix.resize(rows, rows);
  for (int i = 1; i <= rows; ++i) r->matrix[i].resize(cols, cols);
  r->elementwise = 1;
  data->array_rows = rows;
  data->array_cols = cols;
}

// ---- element lists and grids ----

void PDEParser::list_first(PDEParserValue* args) {
  Tree* t = PDEParserData::take_tree(args[0]);
  args[0].trees.release(true);
  args[0].trees.push(t);
}

void PDEParser::list_next(PDEParserValue* args) {
  args[0].trees.push(PDEParserData::take_tree(args[2]));
}

void PDEParser::list_by_to(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::list_by_to", data->thread);
  TreeVector& list = args[0].trees;
  // The item before the step is already on the list and is the start value. A copy is folded,
  // because constize consumes its tree while the list keeps the original as an element.
  Tree* last = list[list.size()];
  double a = data->constize(copy_tree(last), last ? last->where : args[0].where, false);
  double b = data->constize(args[2], false);
  TextLoc limit_where = args[4].where;
  double c = data->constize(args[4], false);
  // Number of items to add, rounded up so that an uneven last step still ends on the limit;
  // 0.99999 instead of 1 keeps rounding noise from adding one. Start 1, step 2, limit 6 gives 2.5
  // + 0.99999, so d is 3 and the items are 3, 5 and 6. A zero step, a step away from the limit, or
  // a limit equal to the start leaves span below 1 and is refused.
  double span = b != 0 ? (c - a) / b + 0.99999 : 0;
  if (!(span >= 1) || span > kMaxElements) data->raise_at(limit_where, "Empty List");
  int d = static_cast<int>(span);
  for (int k = 1; k < d; ++k) list.push(new Tree(limit_where, a + k * b));
  list.push(new Tree(limit_where, c));
}

void PDEParser::array_list(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::array_list", data->thread);
  PDEParserValue& decl = args[0];
  TreeVector& list = args[2].trees;
  if (data->array_rows != 0 && data->array_rows != list.size())
    incompatible(data, "ARRAY Length", data->array_rows, list.size(), args[2].where);
  ParameterRecord* r = record_of(data, decl);
  r->elements.release(true);
  r->elements.take(list);
  r->elementwise = 1;
  IDRecord* s = decl.id;
  s->size = static_cast<uint16_t>(r->elements.size());
  for (int i = 1; i <= r->elements.size(); ++i) {
    // Folding comes before raise_rhs, so a constant array is classified by the numbers it stores.
    // The record already owns the element, as fold_in_place expects.
    if (r->constant) fold_in_place(data, r->elements[i]);
    raise_rhs(data, s, r->elements[i]);
  }
}

void PDEParser::grid_first_row(PDEParserValue* args) {
  TreeVector& row = args[1].trees;
  // With no declared column count the first row may have any width and becomes the measure for the
  // rows after it.
  if (data->array_cols != 0 && data->array_cols != row.size())
    incompatible(data, "Row Length", data->array_cols, row.size(), args[1].where);
  TreeVector2& grid = args[0].treelists;
  grid.release(true);
  int i = grid.push();
  grid[i].take(row);
}

void PDEParser::grid_next_row(PDEParserValue* args) {
  TreeVector2& grid = args[0].treelists;
  TreeVector& row = args[3].trees;
  // Comparing with the last stored row is enough: it passed the same test, so the rows of a grid
  // end up equally wide.
  int expected = data->array_cols != 0 ? data->array_cols : grid[grid.size()].size();
  if (row.size() != expected) incompatible(data, "Row Length", expected, row.size(), args[3].where);
  int i = grid.push();
  grid[i].take(row);
}

void PDEParser::matrix_grid(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::matrix_grid", data->thread);
  PDEParserValue& decl = args[0];
  TreeVector2& grid = args[2].treelists;
  if (data->array_rows != 0 && data->array_rows != grid.size())
    incompatible(data, "Column Length", data->array_rows, grid.size(), args[2].where);
  IDRecord* s = decl.id;
  ParameterRecord* r = record_of(data, decl);
  r->matrix.release(true);
  r->matrix.take(grid);
  r->elementwise = 1;
  s->rows = static_cast<uint16_t>(r->matrix.size());
  // The first row speaks for the others, since the grid actions keep the widths equal. An empty
  // matrix gets 0 columns.
  s->cols = static_cast<uint16_t>(r->matrix.size() > 0 ? r->matrix[1].size() : 0);
  for (int i = 1; i <= r->matrix.size(); ++i)
    for (int j = 1; j <= r->matrix[i].size(); ++j) {
      if (r->constant) fold_in_place(data, r->matrix[i][j]);
      raise_rhs(data, s, r->matrix[i][j]);
    }
}

// ---- range definitions ----

void PDEParser::range_versus(PDEParserValue*) {
  // Prepares for a definition body: a nested scope is opened, and the local count and table
  // references start empty. array_range_def and matrix_range_def finish with close_tabulate_scope.
  data->scopes->nest();
  data->local_count = 0;
  for (int k = 1; k <= 3; ++k) data->table_refs[k] = nullptr;
  data->surrogate_table = 0;
}

// The range values wait in the declaration's value until array_range_def combines them with the
// body.
void PDEParser::array_range(PDEParserValue* args) { args[0].numbers.assign(args[1].numbers); }

void PDEParser::matrix_range(PDEParserValue* args) {
  args[0].numbers.assign(args[1].numbers);
  args[0].numbers2.assign(args[3].numbers);
}

// Builds one element per range value by putting the value into a copy of the body. With values 0,
// 0.5 and 1 and a body of twice the argument, the elements become 0, 1 and 2. The body itself is
// taken from args[2], so it is freed here on both the normal and the failing path.
void PDEParser::array_range_def(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::array_range_def", data->thread);
  PDEParserValue& decl = args[0];
  Tree* body = PDEParserData::take_tree(args[2]);
  IDRecord* s = decl.id;
  ParameterRecord* r = record_of(data, decl);
  const DVector& values = decl.numbers;
  int n = values.size();
  r->elements.release(true);
  r->elements.resize(n, n);
  // Each element is held by the record before it is classified or folded,
  // so a refused one is freed with the record and the body here.
  try {
    for (int i = 1; i <= n; ++i) {
      double v[1] = {values[i]};
      r->elements[i] = substitute_range(copy_tree(body), v, 1);
      Tree* e = r->elements[i];
      // Unlike in array_list, folding follows from the element's own class and not from the
      // declaration, so an ARRAY not declared constant can also end up holding numbers.
      int rhs = data->analyzer ? data->analyzer->classify_rhs(e) : e->rhsclass;
      if (rhs == RHSClass::Constex) fold_in_place(data, r->elements[i]);
      raise_rhs(data, s, r->elements[i]);
    }
  } catch (...) {
    Free_Tree(body);
    throw;
  }
  Free_Tree(body);
  s->size = static_cast<uint16_t>(n);
  // One element of a higher class lifts the symbol above Constex and so keeps the record from
  // being marked constant here.
  if (s->data && s->data->rhsclass == RHSClass::Constex) r->constant = 1;
  r->elementwise = 1;
  decl.numbers.release();
  data->discard_unknown(args[2]);  // a range variable is left to its scope
  data->close_tabulate_scope();
}

void PDEParser::matrix_range_def(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::matrix_range_def", data->thread);
  PDEParserValue& decl = args[0];
  Tree* body = PDEParserData::take_tree(args[2]);
  IDRecord* s = decl.id;
  ParameterRecord* r = record_of(data, decl);
  int rows = decl.numbers.size(), cols = decl.numbers2.size();
  r->matrix.release(true);
  r->matrix.resize(rows, rows);
  // As for an ARRAY: the record holds each element before it is folded.
  try {
    for (int i = 1; i <= rows; ++i) {
      r->matrix[i].resize(cols, cols);
      for (int j = 1; j <= cols; ++j) {
        // Argument 1 is the row value and argument 2 the column value: rows 1, 2 and columns 10,
        // 20 give element [2][1] the values 2 and 10.
        double v[2] = {decl.numbers[i], decl.numbers2[j]};
        r->matrix[i][j] = substitute_range(copy_tree(body), v, 2);
        // Folding depends on the declaration here; elements of other matrices stay expressions
        // with the range values put in.
        if (r->constant) fold_in_place(data, r->matrix[i][j]);
        raise_rhs(data, s, r->matrix[i][j]);
      }
    }
  } catch (...) {
    Free_Tree(body);
    throw;
  }
  Free_Tree(body);
  s->rows = static_cast<uint16_t>(rows);
  s->cols = static_cast<uint16_t>(cols);
  r->elementwise = 1;
  decl.numbers.release();
  decl.numbers2.release();
  data->discard_unknown(args[2]);
  data->close_tabulate_scope();
}

// ---- element definitions ----

void PDEParser::define_array_element(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::define_array_element", data->thread);
  IDRecord* s = args[0].id;
  TextLoc kw = args[2].where;
  double k = data->constize(args[2], false);
  if (!s || s->kind != SymKind::ArrayName || s->value == 0)
    data->raise_at(args[0].where, "Invalid ARRAY Identifier");
  ParameterRecord* r = data->parameters()->record(s->value);
  // The positive form of the test also refuses NaN. An array without elements refuses every index,
  // so a size, list or range has to come first. A fraction is cut off below: 2.7 in an array of
  // three addresses element 2.
  if (!(k >= 1 && k <= r->elements.size())) data->raise_at(kw, "Invalid ARRAY Index");
  int i = static_cast<int>(k);
  r->elements.replace(i, PDEParserData::take_tree(args[5]));
  r->elementwise = 1;
  raise_rhs(data, s, r->elements[i]);
}

void PDEParser::define_matrix_element(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::define_matrix_element", data->thread);
  IDRecord* s = args[0].id;
  double i = data->constize(args[2], false);
  double j = data->constize(args[3], false);
  if (!s || s->kind != SymKind::MatrixName || s->value == 0)
    data->raise_at(args[0].where, "Invalid MATRIX Identifier");
  ParameterRecord* r = data->parameters()->record(s->value);
  // The row is tested first, because the column test reads that row's size and must not index past
  // the matrix.
  if (!(i >= 1 && i <= r->matrix.size()) || !(j >= 1 && j <= r->matrix[static_cast<int>(i)].size()))
    data->raise_at(args[0].where, "Invalid MATRIX Index");
  r->matrix[static_cast<int>(i)].replace(static_cast<int>(j), PDEParserData::take_tree(args[6]));
  r->elementwise = 1;
  raise_rhs(data, s, r->matrix[static_cast<int>(i)][static_cast<int>(j)]);
}

// ---- references ----

namespace {

// A constant index of a known array is checked at once. An index over a
// SUM's running variable has no value until the sum runs.
void check_constant_index(PDEParserData* data, const Tree* index, int count, const TextLoc& where) {
  double k = 0;
  if (!index || count <= 0) return;
  if (data->analyzer && data->analyzer->find_op(const_cast<Tree*>(index), TreeOp::sumvar)) return;
  if (!data->if_constant(index, k)) return;
  // An index that does not fold to a constant has already returned unchecked. Fractions below
  // count + 1 pass: with count 3, 3.5 is accepted and 4 is refused.
  if (!(k >= 1 && k < count + 1)) data->raise_at(where, "Index out of range");
}

// The table a parameter's tableval definition names, checked for n indices:
// its number.
int indexed_table(PDEParserData* data, const IDRecord* s, int n, const PDEParserValue* args,
                  int close) {
  // Callers must have passed is_table_parameter first, since s->data is read here unchecked. close
  // is the args position after the last index, where a wrong number of indices is reported.
  Table* table = data->parameters()->tables.table(s->data->index);
  if (!table) TRAP("A table value names no table");
  if (table->dimension != n) data->raise_at(args[close].where, "Wrong number of indices");
  if (table->modifier != table_plain) data->raise_at(args[1].where, "Modified TABLES cannot be indexed.");
  return table->number;
}

bool is_table_parameter(const IDRecord* s) {
  return s && s->kind == SymKind::Parameter && s->data && s->data->op == TreeOp::tableval;
}

}  // namespace

void PDEParser::array_element(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::array_element", data->thread);
  IDRecord* s = args[0].id;
  // No symbol gives -1, which matches no array kind and falls through to the error at the end.
  int kind = s ? s->kind : -1;
  Tree* index = args[2].tree;
  if (kind == SymKind::ArrayName || kind == SymKind::VariableArray || kind == SymKind::GlobalArray) {
    // An ARRAY's length comes from its parameter record; variable and global arrays carry theirs
    // in the symbol.
    int count = kind == SymKind::ArrayName ? data->parameters()->record(s->value)->elements.size()
                                           : s->size;
    check_constant_index(data, index, count, args[2].where);
    int op = kind == SymKind::ArrayName       ? TreeOp::arrayix
             : kind == SymKind::VariableArray ? TreeOp::varrayix
                                              : TreeOp::garrayix;
    Tree* t = new Tree(op, s->value, s);
    t->where = args[0].where;
    t->set_leaf(1, PDEParserData::take_tree(args[2]));
    args[0].tree = t;
    return;
  }
  // A parameter defined as a table value can be indexed like an array. The node then holds the
  // table's number instead of the symbol's value.
  if (is_table_parameter(s)) {
    int number = indexed_table(data, s, 1, args, 3);
    Tree* t = new Tree(TreeOp::tablentry, number, s);
    t->where = args[0].where;
    t->nleaf = 1;  // the index rides on the table leaf
    t->set_leaf(1, PDEParserData::take_tree(args[2]));
    args[0].tree = t;
    return;
  }
  data->raise_at(args[1].where, "Name is not an ARRAY");
}

void PDEParser::matrix_element(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::matrix_element", data->thread);
  IDRecord* s = args[0].id;
  if (s && s->kind == SymKind::MatrixName) {
    // The bounds come from the symbol, which matrix_size, matrix_grid and matrix_range_def set to
    // match the record.
    check_constant_index(data, args[2].tree, s->rows, args[2].where);
    check_constant_index(data, args[3].tree, s->cols, args[3].where);
    Tree* t = new Tree(TreeOp::matrixix, s->value, s);
    t->where = args[0].where;
    t->set_leaf(1, PDEParserData::take_tree(args[2]));
    t->set_leaf(2, PDEParserData::take_tree(args[3]));
    args[0].tree = t;
    return;
  }
  if (is_table_parameter(s)) {
    int number = indexed_table(data, s, 2, args, 4);
    Tree* t = new Tree(TreeOp::tablentry, number, s);
    t->where = args[0].where;
    t->nleaf = 2;
    t->set_leaf(1, PDEParserData::take_tree(args[2]));
    t->set_leaf(2, PDEParserData::take_tree(args[3]));
    args[0].tree = t;
    return;
  }
  data->raise_at(args[1].where, "Name is not a MATRIX");
}

void PDEParser::matrix_column(PDEParserValue* args) {
  // name[*, j]: a whole column is no value an expression can hold.
  data->raise_at(args[2].where, "A column of a MATRIX cannot be selected here");
}

void PDEParser::matrix_row(PDEParserValue* args) {
  data->raise_at(args[4].where, "A row of a MATRIX cannot be selected here");
}

void PDEParser::sizeof_value(PDEParserValue* args) {
  IDRecord* s = args[2].id;
  double n;
  // A MATRIX yields its row count, so a 3 by 5 matrix gives 3. raise_at does not return, so n is
  // set whenever the tree is built.
  if (s && s->kind == SymKind::ArrayName)
    n = data->parameters()->record(s->value)->elements.size();
  else if (s && s->kind == SymKind::MatrixName)
    n = s->rows;
  else
    data->raise_at(args[2].where, "Illegal Argument");
  args[0].tree = new Tree(args[3].where, n);
}

// The table needs room up to index 433. Each routine reads fixed args positions, so a code must
// stay paired with the routine that knows its layout.
void add_array_actions(PDEParser::ActionRoutine* r) {
  r[73] = &PDEParser::define_array_element;
  r[75] = &PDEParser::define_matrix_element;
  r[100] = &PDEParser::array_decl;
  r[101] = &PDEParser::const_array_decl;
  r[102] = &PDEParser::func_array_decl;
  r[103] = &PDEParser::array_size;
  r[104] = &PDEParser::array_list;
  r[105] = &PDEParser::array_range_def;
  r[106] = r[113] = &PDEParser::range_versus;
  r[107] = &PDEParser::array_range;
  r[108] = &PDEParser::matrix_decl;
  r[109] = &PDEParser::const_matrix_decl;
  r[110] = &PDEParser::matrix_size;
  r[111] = &PDEParser::matrix_grid;
  r[112] = &PDEParser::matrix_range_def;
  r[114] = &PDEParser::matrix_range;
  r[115] = &PDEParser::list_first;
  r[116] = &PDEParser::list_next;
  r[117] = &PDEParser::list_by_to;
  r[118] = &PDEParser::grid_first_row;
  r[119] = &PDEParser::grid_next_row;
  r[425] = &PDEParser::array_element;
  r[426] = &PDEParser::matrix_element;
  r[427] = &PDEParser::matrix_column;
  r[428] = &PDEParser::matrix_row;
  r[433] = &PDEParser::sizeof_value;
}
