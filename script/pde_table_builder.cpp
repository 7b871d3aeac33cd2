// The builder's table methods: the file of a TABLE or TABLEDEF definition
// read into its tables, the local coordinates of a TABULATE (and of ARRAY
// and MATRIX ranges), and the three ways a tabulated table is filled.
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "base/rt_exception.h"
#include "base/sym_table.h"
#include "base/text_file.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "datafiles/table.h"
#include "equations/formulas.h"
#include "expr/expr_evaluator.h"
#include "expr/metric.h"
#include "expr/modifier.h"
#include "expr/parameter.h"
#include "expr/tree.h"
#include "script/pde_parser_data.h"
#include "script/pde_table_hooks.h"

namespace {

// Turns the parsed parts of a table definition into filled Table objects, then applies the
// definition's modifier to them. Tables read from a file go through a reader reached by the
// registered hooks. Tabulated tables get their values from an expression evaluated over the axis
// grid, or from a written list or grid of entries. tabulation_arg declares the local coordinates
// in the innermost scope and records them in table_refs and table_locals; close_tabulate_scope
// ends them once the values are stored. The read and fill paths take the modifier first and reach
// finish_table only after the data is in place.
std::atomic<const TableFileHooks*> registered_hooks{nullptr};

// Most values one tabulated table may hold (all axes together), as for
// table files.
constexpr int64_t kMaxTabulatedValues = int64_t{1} << 24;

// Function number of the table-coordinate argument frame.
constexpr int kTableArgFunction = 0x7FF;

// Searches depth first and stops at the first stage value or stage parameter. Leaf operators and
// subref end the descent, and at most three children are visited, numbered from 1.
bool has_stage_node(const Tree* t) {
  if (t == nullptr) return false;
  if (t->op == TreeOp::stageval || t->op == TreeOp::stageparam) return true;
  if (t->group == TreeGroup::leafops || t->op == TreeOp::subref) return false;
  for (int k = 1; k <= t->nleaf && k <= 3; ++k)
    if (has_stage_node(t->leaf(k))) return true;
  return false;
}

// A modifier value's kind and argument trees, taken out of the value.
// BLOCK without a width gets its default as a tree.
struct ModifierArgs {
  uint32_t kind = table_plain;
  Tree* first = nullptr;
  Tree* second = nullptr;
  // The originals are freed here, also when an error unwinds the caller. finish_table hands out
  // copies for this reason; pass this struct by reference, since a copied one would free the same
  // trees again.
  ~ModifierArgs() {
    Free_Tree(first);
    Free_Tree(second);
  }
};

void take_modifier(PDEParserValue& mod, ModifierArgs& out) {
  out.kind = static_cast<uint32_t>(mod.ival);
  out.first = PDEParserData::take_tree(mod);
  // Both trees leave the parser value, so from here on only out owns them.
  out.second = mod.tree2;
  mod.tree2 = nullptr;
  if (out.kind == table_block && out.first == nullptr) out.first = new Tree(mod.where, mod.rval);
}

// Finishes table t with copies of the modifier's trees.
void finish_table(PDEData* problem, Table* t, const ModifierArgs& m) {
  if (has_stage_node(m.first) || has_stage_node(m.second)) t->staged = 1;
  Tree* a = copy_tree(m.first);
  Tree* b = copy_tree(m.second);
  table_file_hooks().apply_modifier(t, m.kind, a, b, problem);
}

// Counts the whole symbol tree, both branches; pop_local_scope compares the result with
// local_count.
int count_nodes(const SymNode* n) {
  return n == nullptr ? 0 : 1 + count_nodes(n->smaller) + count_nodes(n->greater);
}

[[noreturn]] void raise_message(const TextLoc& where, const char* message) {
  Parse_Error(where, message, nullptr, nullptr);
}

// The open TABULATE table that a list or grid of the given dimension fills,
// the modifier taken into m first.
Table* listed_table(Table* open, PDEParserValue& modifier, ModifierArgs& m, int dimension,
                    const TextLoc& where, const char* unopened) {
  // The trees go into the caller's m before the checks, so its destructor frees them if a check
  // raises.
  take_modifier(modifier, m);
  if (open == nullptr) UNCLE(unopened);
  if (open->dimension != dimension)
    raise_message(where, "Data dimensionality does not match declaration.");
  return open;
}

}  // namespace

// Only the pointer is stored, so the registered struct must outlive every use of the hooks.
void set_table_file_hooks(const TableFileHooks* hooks) { registered_hooks.store(hooks); }

const TableFileHooks& table_file_hooks() {
  // Loaded once into a local, so the pointer tested is the one returned.
  const TableFileHooks* hooks = registered_hooks.load();
  if (hooks == nullptr) UNCLE("Table files are not available: the table reader is not registered");
  return *hooks;
}

// Maps a symbol to the number a table axis uses as its key, or -1 if it cannot be one;
// tabulation_arg turns a negative code into a script error. Coordinates 1 to 3 keep their value,
// so the second coordinate gives 2.
int PDEParserData::dependency_code(const IDRecord* s) {
  if (s == nullptr) return -1;
  switch (s->kind) {
    case SymKind::Coordinate:
      // The time coordinate (name slot 6) is key 4, as table files key it.
      if (s->value >= 1 && s->value <= 3) return s->value;
      if (s->value == 6) return table_key_time;
      return -1;
    case SymKind::Variable:
      // Variable keys must stay below the first parameter key, or a variable and a parameter would
      // share a code.
      if (s->value >= 1 && s->value + table_key_variable0 < table_key_parameter0)
        return s->value + table_key_variable0;
      return -1;
    case SymKind::Parameter:
    case SymKind::StagedParameter:
      // Keys are stored as int16_t, so a larger sum is refused rather than cut off.
      if (s->value >= 1 && s->value + table_key_parameter0 <= INT16_MAX)
        return s->value + table_key_parameter0;
      return -1;
    default:
      return -1;
  }
}

// Returns false and enters nothing unless name equals the time coordinate's name. On a match the
// time names go into scope 1, where the caller must look the record up again, and the problem
// becomes time dependent.
bool PDEParserData::enter_time_name(const BString& name) {
  // The time coordinate's name is known before its first use enters it.
  build_coords();
  PDEData* pd = problem();
  const BString* tname = pd->coordinate_name(6);
  if (tname == nullptr || tname->empty() || name.compare(*tname) != 0) return false;
  pd->metric->install_time_names(*scopes->scope(1), pd->coordinate_names);
  pd->time_dependent = 1;
  return true;
}

void PDEParserData::close_table_reader() {
  if (table_reader == nullptr) return;
  TableReader* reader = table_reader;
  // Cleared before the hook runs, so a second call finds nothing to close.
  table_reader = nullptr;
  delete table_file_hooks().close(reader);
}

void PDEParserData::read_tables(PDEParserValue& modifier, PDEParserValue& table) {
  KX_TRACE_THREAD("PDEParserData::read_tables", thread);
  const TableFileHooks& hooks = table_file_hooks();
  ModifierArgs m;
  take_modifier(modifier, m);
  if (table_reader == nullptr) UNCLE("PDEParserData::read_tables: no table file is open");
  TableReader* reader = table_reader;
  try {
    hooks.read(reader);
  } catch (...) {
    // The error's location points into the file's text: it stays.
    table_reader = nullptr;
    if (TextFile* text = hooks.close(reader)) failed_table_texts.emplace_back(text);
    throw;
  }
  // The table numbers are copied out because closing the reader deletes it, along with its queue.
  LVector numbers;
  const int n = hooks.queued(reader);
  for (int k = 1; k <= n; ++k) numbers.push(hooks.queued_table(reader, k));
  close_table_reader();
  TableList& list = parameters()->tables;
  // All queued tables are checked before the first one is finished, so a table without data raises
  // while none has had the modifier applied.
  for (int k = 1; k <= n; ++k) {
    Table* t = list.table(numbers[k]);
    if (t == nullptr) UNCLE("PDEParserData::read_tables: a queued table is not in the list");
    if (t->dimension < 1) {
      // More names than the file has DATA blocks.
      char text[1200];
      std::snprintf(text, sizeof text, "Table <%s> Has NO DATA\nPlease EXIT Kestrix and repair it.",
                    t->name.c_str());
      raise_message(table.where, text);
    }
  }
  for (int k = 1; k <= n; ++k) finish_table(problem(), list.table(numbers[k]), m);
}

void PDEParserData::tabulation_arg(PDEParserValue& v) {
  KX_TRACE_THREAD("PDEParserData::tabulation_arg", thread);
  IDRecord* outer = v.id;
  // A recorded name comes from its symbol, an unrecorded one from the token text.
  const BString name(outer ? outer->name : v.text);
  SymTable* inner = scopes->scope(scopes->depth());
  // A name met again within the same table names the local coordinate
  // already declared, so this comes first.
  if (inner->find(name, name.hash()) != nullptr)
    raise_message(v.where, "Duplicate Table Coordinate Name");
  if (surrogate_table) {
    int code = -1;
    // A Nullid record is a name with no meaning yet; the time name is the one such name accepted
    // here.
    if (outer != nullptr && outer->kind == SymKind::Nullid) {
      if (!enter_time_name(name))
        raise_message(v.where,
                      "Surrogate TABLE coordinates must be known names\n"
                      "(In order that value may later be computed.)");
      code = table_key_time;
      // Replaces the meaningless record with the time record just installed, so table_refs points
      // at the real coordinate.
      outer = static_cast<IDRecord*>(scopes->scope(1)->find(name, name.hash()));
    } else if (outer == nullptr) {
      raise_message(v.where,
                    "Surrogate TABLE coordinates must be known names\n"
                    "(In order that value may later be computed.)");
    } else {
      code = dependency_code(outer);
    }
    if (code < 0) raise_message(v.where, "Bad dependency selector");
    if (cur_table) {
      for (int16_t& key : cur_table->keys) {
        // Zero marks a free key, so codes fill the slots in the order the coordinates are written:
        // codes 1 and then 2 land in the first two free slots.
        if (key == 0) {
          key = static_cast<int16_t>(code);
          break;
        }
      }
    }
  }
  if (local_count >= 10) raise_message(v.where, "Too Many Table Coordinates: a table has at most 3");
  auto* local = new IDRecord(name, name.hash());
  inner->insert(local);
  int n = ++local_count;
  // Slot n pairs the outer symbol, which may be null, with the local one that hides it; slots
  // count from 1.
  table_refs[n] = outer;
  table_locals[n] = local;
  local->kind = SymKind::FunctionArgument;
  // The low four bits hold the argument number and the bits above hold the function number:
  // coordinate 2 gives 0x7FF * 16 + 2 = 0x7FF2, which fits 16 bits.
  local->value = static_cast<uint16_t>(kTableArgFunction * 16 + n % 16);
  local->data = nullptr;
}

void PDEParserData::pop_local_scope() {
  SymTable* inner = scopes->scope(scopes->depth());
  // Equal counts mean the scope holds just the table's local coordinates. They move to
  // kept_symbols and the root is detached, so the records outlive the scope; otherwise the scope
  // is popped with its contents.
  if (inner != nullptr && count_nodes(inner->root) == local_count) {
    for (int k = 1; k <= local_count; ++k) kept_symbols.emplace_back(table_locals[k]);
    inner->root = nullptr;
  }
  scopes->pop();
}

// Call this only when table_refs and local_count are no longer needed, since it resets both for
// the next table.
void PDEParserData::close_tabulate_scope() {
  pop_local_scope();
  for (int k = 1; k <= 10; ++k) table_locals[k] = table_refs[k] = nullptr;
  local_count = 0;
  surrogate_table = 0;
}

namespace {

// The grid of the table's coordinates, checked against the size limit.
int64_t grid_size(const Table* t, const TextLoc& where) {
  int64_t total = 1;
  // The product is formed in 64 bits. Axes of 256, 256 and 256 values give 16777216, exactly the
  // limit, and pass; 300, 300 and 300 give 27000000 and raise.
  for (int a = 1; a <= t->dimension; ++a) total *= t->axes[a].size();
  if (total > kMaxTabulatedValues) {
    char text[200];
    std::snprintf(text, sizeof text, "Table Has Too Many Data Points (%lld, at most %lld)",
                  static_cast<long long>(total), static_cast<long long>(kMaxTabulatedValues));
    raise_message(where, text);
  }
  return total;
}

// Rows start with length 0 because the callers push the values. The first axis runs inside a row:
// value i of data2[j] belongs to axes[1][i] and axes[2][j], and data3 adds the third axis as its
// outer index.
void size_data(Table* t) {
  const int n1 = t->axes[1].size();
  const int n2 = t->dimension >= 2 ? t->axes[2].size() : 0;
  const int n3 = t->dimension >= 3 ? t->axes[3].size() : 0;
  switch (t->dimension) {
    case 1:
      t->data1.resize(0, n1);
      break;
    case 2:
      t->data2.Resize(n2, n2);
      for (int j = 1; j <= n2; ++j) t->data2[j].resize(0, n1);
      break;
    default:
      t->data3.Resize(n3, n3);
      for (int k = 1; k <= n3; ++k) {
        t->data3[k].Resize(n2, n2);
        for (int j = 1; j <= n2; ++j) t->data3[k][j].resize(0, n1);
      }
      break;
  }
}

// The expression at the frame's current coordinates; a failure of the
// evaluation is a script error at the expression.
double tabulated_value(ExprEvaluator& ev, const Tree* f, const TextLoc& where) {
  try {
    return ev.eval(f);
  } catch (const RTException& e) {
    // A stop request passes through unchanged; turning it into a parse error would hide that the
    // parse was told to stop.
    if (e.category() == RTException::stop_parse) throw;
    Parse_Error(where, e.message() ? e.message() : "Evaluation failed", nullptr, nullptr);
  }
}

}  // namespace

void PDEParserData::process_tabulate(PDEParserValue& modifier, PDEParserValue& table,
                                     PDEParserValue& expression) {
  KX_TRACE_THREAD("PDEParserData::process_tabulate", thread);
  ModifierArgs m;
  take_modifier(modifier, m);
  // Copied because the location is still needed for evaluation errors after the expression value
  // has been discarded.
  TextLoc where = expression.where;
  Tree* f = take_tree(expression);
  // The value may name a coordinate, whose scope goes below, or be the
  // scanner's record of a built-in name the body began with (TIME, R ...):
  // that one is freed, the others are left to their scope.
  discard_unknown(expression);
  Table* t = cur_table;
  if (t == nullptr) {
    // f is a plain pointer, so each exit before the try block frees it by hand.
    Free_Tree(f);
    UNCLE("PDEParserData::process_tabulate: no TABULATE table is open");
  }
  if (t->dimension < 1) {
    Free_Tree(f);
    raise_message(table.where, "TABULATE needs a coordinate (VERSUS name(values))");
  }
  PDEData* pd = problem();
  ExprEvaluator& ev = ExprEvaluator::for_problem(pd);
  try {
    // Checked before size_data, so a grid over the limit raises before any room is made for it.
    grid_size(t, table.where);
    if (analyzer) {
      // Entry 0 is unused to match the numbering from 1. The references are still set here because
      // the scope closes only after the fill.
      const SymNode* names[4] = {nullptr, table_refs[1], table_refs[2], table_refs[3]};
      f = analyzer->intercept_params(f, names, t->dimension);
    }
    size_data(t);
    ev.set_region(0);
    // The frame must exist before table_argument is written, with one argument for each axis.
    ev.set_table_frame(t->dimension);
    const DVector& x = t->axes[1];
    switch (t->dimension) {
      case 1:
        for (int i = 1; i <= x.size(); ++i) {
          ev.table_argument(1) = x[i];
          t->data1.push(tabulated_value(ev, f, where));
        }
        break;
      case 2:
        for (int j = 1; j <= t->axes[2].size(); ++j)
          for (int i = 1; i <= x.size(); ++i) {
            ev.table_argument(1) = x[i];
            ev.table_argument(2) = t->axes[2][j];
            t->data2[j].push(tabulated_value(ev, f, where));
          }
        break;
      default:
        // The first axis varies fastest. The pushes rely on this order: with the loops exchanged,
        // values would land at the wrong coordinates.
        for (int k = 1; k <= t->axes[3].size(); ++k)
          for (int j = 1; j <= t->axes[2].size(); ++j)
            for (int i = 1; i <= x.size(); ++i) {
              ev.table_argument(1) = x[i];
              ev.table_argument(2) = t->axes[2][j];
              ev.table_argument(3) = t->axes[3][k];
              t->data3[k][j].push(tabulated_value(ev, f, where));
            }
        break;
    }
  } catch (...) {
    // The evaluator is held by reference and outlives this call, so the table frame is removed on
    // failure as well as on success.
    ev.clear_frames();
    Free_Tree(f);
    throw;
  }
  ev.clear_frames();
  Free_Tree(f);
  close_tabulate_scope();
  finish_table(pd, t, m);
}

void PDEParserData::process_tabulatelist(PDEParserValue& modifier, PDEParserValue& /*table*/,
                                         PDEParserValue& list) {
  KX_TRACE_THREAD("PDEParserData::process_tabulatelist", thread);
  ModifierArgs m;
  Table* t = listed_table(cur_table, modifier, m, 1, list.where,
                          "PDEParserData::process_tabulatelist: no TABULATE table is open");
  TreeVector& entries = list.trees;
  // A list needs one entry for each value of the only axis; five axis values with four entries
  // raise, and the table's data is not yet touched.
  if (entries.size() != t->axes[1].size()) raise_message(list.where, "Wrong number of entries.");
  size_data(t);
  for (int i = 1; i <= entries.size(); ++i) {
    Tree* e = entries[i];
    // The slot is emptied before constize gets the tree, so the list no longer refers to it
    // whatever happens there.
    entries[i] = nullptr;
    t->data1.push(constize(e, list.where, false));
  }
  entries.release(false);
  close_tabulate_scope();
  finish_table(problem(), t, m);
}

void PDEParserData::process_tabulategrid(PDEParserValue& modifier, PDEParserValue& /*table*/,
                                         PDEParserValue& grid) {
  KX_TRACE_THREAD("PDEParserData::process_tabulategrid", thread);
  ModifierArgs m;
  Table* t = listed_table(cur_table, modifier, m, 2, grid.where,
                          "PDEParserData::process_tabulategrid: no TABULATE table is open");
  TreeVector2& rows = grid.treelists;
  // Rows follow the second axis and entries within a row the first: axes of 3 and 2 values need 2
  // rows of 3 entries. Every row is checked before the data is sized, so a short row leaves no
  // partly filled table.
  if (rows.size() != t->axes[2].size()) raise_message(grid.where, "Wrong number of entries.");
  for (int j = 1; j <= rows.size(); ++j)
    if (rows[j].size() != t->axes[1].size()) raise_message(grid.where, "Wrong number of entries.");
  size_data(t);
  for (int j = 1; j <= rows.size(); ++j)
    for (int i = 1; i <= rows[j].size(); ++i) {
      Tree* e = rows[j][i];
      rows[j][i] = nullptr;
      t->data2[j].push(constize(e, grid.where, false));
    }
  close_tabulate_scope();
  // Runs after the scope is closed; t was fetched earlier and the modifier trees belong to m, so
  // neither depends on the local coordinates.
  finish_table(problem(), t, m);
}
