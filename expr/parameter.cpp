/*
 * Keeps a 1-based table of records, each holding the expression trees of one named parameter, and
 * works out which parameters refer to which. add_param hands out the indices, set_definition and
 * set_locked attach trees under them, and the lookups choose the most specific tree available.
 * param_dependencies walks the definition trees, fills the dependency set in each record and
 * derives an evaluation order that later passes can follow. collect_params and the listings read
 * those stored sets, so what they report depends on that call having run since the last change.
 * The small helpers at the top do the slot checks, replacement and sorted insertion that the rest
 * relies on.
 */
#include "expr/parameter.h"

#include <cstring>
#include <string>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "containers/pvector.h"
#include "expr/modifier.h"
#include "expr/tree.h"
#include "script/pde_sym_table.h"

namespace {

constexpr int kGrowth = 32;

// Slot k of a tree list, or null beyond its length.
Tree* slot(const TreeVector& list, int32_t k) {
  // Lists count from 1, so 0 or a negative k means "not given" and yields null instead of an
  // access outside the list.
  return (k >= 1 && k <= list.size()) ? list[k] : nullptr;
}

// Stores tree in slot k (the list grows, new slots empty); the previous
// tree there is freed. Whether one was there.
bool store(TreeVector& list, int32_t k, Tree* tree) {
  if (k > list.size()) list.resize(k, k);
  // Read before the replace, since afterwards the slot holds the new tree and the old one is gone.
  bool had = list[k] != nullptr;
  list.replace(k, tree);
  return had;
}

void spaces(FILE* f, int n) {
  for (int i = 0; i < n; ++i) std::fputc(' ', f);
}

FILE* thread_debug() {
  ThreadContext* context = current_thread_context(-1);
  return context != nullptr ? context->debug_file : nullptr;
}

}  // namespace

// Scans linearly for the place and leaves a value already present alone, before any resize.
// Inserting 7 into {2, 5, 9} stops at slot 3, grows the set to four, moves 9 to slot 4 and writes
// 7 in slot 3. The value has to fit in 16 bits.
void insert_ascending(NVector& set, int32_t value) {
  int n = set.size();
  int pos = n + 1;
  for (int i = 1; i <= n; ++i) {
    if (set[i] == value) return;
    if (set[i] > value) {
      pos = i;
      break;
    }
  }
  set.resize(n + 1, 0);
  // Runs from the top down so that each element is copied before its slot is overwritten.
  for (int i = n + 1; i > pos; --i) set[i] = set[i - 1];
  set[pos] = static_cast<uint16_t>(value);
}

// ---- records ----

ParameterRecord::ParameterRecord() = default;

ParameterRecord::~ParameterRecord() {
  Free_Tree(definition);
  Free_Tree(locked);
  region_trees.release(true);
  layer_trees.release(true);
  layer_region_trees.release(true);
  locked_trees.release(true);
  elements.release(true);
  locked_elements.release(true);
  matrix.release(true);
  locked_matrix.release(true);
  dependencies.release();
}

// Once k lies within the length of locked_trees, region_trees is not consulted: an empty locked
// slot goes straight to the fallback. With three locked slots and slot 2 empty, k = 2 gives the
// fallback even if region 2 has its own definition.
Tree* ParameterRecord::get_tree(int32_t k) const {
  Tree* fallback = locked != nullptr ? locked : definition;
  if (k <= 0) return fallback;
  if (k <= locked_trees.size()) return locked_trees[k] != nullptr ? locked_trees[k] : fallback;
  if (k <= region_trees.size()) return region_trees[k] != nullptr ? region_trees[k] : fallback;
  return fallback;
}

// Tries the places from least to most specific and lets each hit overwrite the one before, so the
// last non-null tree wins. Locked trees play no part here, unlike in get_tree.
Tree* ParameterRecord::get_item(int32_t region, int32_t layer) const {
  Tree* t = definition;
  // The flag can also be set by param_dependencies on a record with no regional trees of its own;
  // the lookups below then find nothing and the default still comes back.
  if (!regional) return t;
  if (Tree* r = slot(region_trees, region)) t = r;
  if (layer > 0)
    if (Tree* l = slot(layer_trees, layer)) t = l;
  // The layer is checked here because it indexes the outer list directly; slot only guards the
  // region inside it.
  if (region > 0 && layer >= 1 && layer <= layer_region_trees.size())
    if (Tree* lr = slot(layer_region_trees[layer], region)) t = lr;
  return t;
}

void ParameterRecord::print(FILE* f, int width, bool details) const {
  const char* name = symbol != nullptr ? symbol->name.c_str() : "";
  int kind = symbol != nullptr ? symbol->kind : 0;
  std::fprintf(f, " %4d ", index);
  std::fprintf(f, " %*s ", width, name);
  if (kind == SymKind::ArrayName) {
    std::fprintf(f, "    Array[%d]\n", elements.size());
    if (details) {
      for (int i = 1; i <= elements.size(); ++i) {
        // Blanks plus digits fill four places, so the brackets line up: 7 gets three blanks, 42
        // gets two, 1234 none.
        int pad = i < 10 ? 3 : i < 100 ? 2 : i < 1000 ? 1 : 0;
        std::fprintf(f, "                           %*s[%d] :", pad, "", i);
        Tree::pretty_print(elements[i], f, nullptr, "\n");
      }
    }
    return;
  }
  if (kind == SymKind::MatrixName) {
    // The column count is taken from the first row, which is read only if there is one.
    std::fprintf(f, "    Matrix[%d][%d]\n", matrix.size(),
                 matrix.size() > 0 ? matrix[1].size() : 0);
    if (details) {
      for (int i = 1; i <= matrix.size(); ++i)
        for (int j = 1; j <= matrix[i].size(); ++j) {
          std::fprintf(f, "                           [%d][%d] :", i, j);
          Tree::pretty_print(matrix[i][j], f, nullptr, "\n");
        }
    }
    return;
  }
  std::fprintf(
      f, "%12.12s ",
      kind == SymKind::FunctionParameter ? "User Function" : Tree::valclass_name(value_class));
  std::fputs(" (GLOBAL)               : ", f);
  Tree::pretty_print(definition, f, nullptr, "\n");
  if (locked != nullptr) {
    // The common-subexpression steps run on a copy, so printing leaves the locked tree that
    // evaluation uses as it was. The copy belongs to this block and is freed at its end.
    Tree* copy = copy_tree(locked);
    PVector table;
    Tree::find_common(copy, copy);
    Tree::link_common(copy, table);
    spaces(f, width + 44);
    std::fputs(" => ", f);
    Tree::pretty_print(copy, f, nullptr, "\n");
    Free_Tree(copy);
  }
  for (int r = 1; r <= region_trees.size(); ++r)
    if (region_trees[r] != nullptr) {
      spaces(f, width + 20);
      std::fprintf(f, "(REGION %3d)           : ", r);
      Tree::pretty_print(region_trees[r], f, nullptr, "\n");
    }
  for (int l = 1; l <= layer_trees.size(); ++l)
    if (layer_trees[l] != nullptr) {
      spaces(f, width + 20);
      std::fprintf(f, "(LAYER %3d)            : ", l);
      Tree::pretty_print(layer_trees[l], f, nullptr, "\n");
    }
  for (int l = 1; l <= layer_region_trees.size(); ++l)
    for (int r = 1; r <= layer_region_trees[l].size(); ++r)
      if (layer_region_trees[l][r] != nullptr) {
        spaces(f, width + 20);
        std::fprintf(f, "(LAYER %3d REGION %3d) : ", l, r);
        Tree::pretty_print(layer_region_trees[l][r], f, nullptr, "\n");
      }
}

// ---- table ----

Parameter::~Parameter() {
  release();
}

// The array read relies on Exec_Error not coming back for a bad index.
ParameterRecord* Parameter::checked(int32_t index) const {
  if (index < 1 || index > count) Exec_Error("UNDEFINED PARAM");
  return records[index];
}

// Gives an empty string instead of null for a bad index or a record without a symbol, so callers
// can pass the result straight to a %s format. The pointer is into the symbol's own name and lasts
// only as long as that name is unchanged.
const char* Parameter::name_of(int32_t index) const {
  ParameterRecord* r = record(index);
  return (r != nullptr && r->symbol != nullptr) ? r->symbol->name.c_str() : "";
}

int32_t Parameter::add_param(IDRecord* symbol, int /*kind*/) {
  if (count >= capacity) {
    // By half the size once past the first step, so that a script of many
    // definitions does not copy the whole list at every step.
    int32_t step = capacity / 2 > kGrowth ? capacity / 2 : kGrowth;
    // From empty the capacity runs 32, 64, 96, 144: half of 64 is not above the minimum step, half
    // of 96 is.
    int32_t grown = capacity + step;
    // One slot more than the capacity, because slot 0 stays unused; the parentheses set every slot
    // to null.
    ParameterRecord** bigger = new ParameterRecord*[grown + 1]();
    for (int32_t i = 1; i <= count; ++i) bigger[i] = records[i];
    delete[] records;
    records = bigger;
    capacity = grown;
  }
  ParameterRecord* r = new ParameterRecord();
  ++count;
  r->index = count;
  r->symbol = symbol;
  records[count] = r;
  if (symbol != nullptr && symbol->name.length() > longest_name)
    longest_name = symbol->name.length();
  return count;
}

// Resets the pointers and counts as well as freeing, so the destructor can run after an explicit
// release, and a later add_param starts a fresh list at index 1.
void Parameter::release() {
  for (int32_t i = 1; i <= count; ++i) delete records[i];
  delete[] records;
  records = nullptr;
  count = capacity = 0;
  order.release();
  used.release();
  tables.destruct();
  delete modifier;
  modifier = nullptr;
}

// A region or layer of 0 or less counts as absent. For example, region 2 with layer 4 goes to
// layer_region_trees[4][2], while layer 4 alone goes to layer_trees[4]. The old tree is freed
// before the new one is stored, so the tree passed in must not be the one already held there.
bool Parameter::set_definition(int32_t index, int32_t region, int32_t layer, Tree* tree) {
  if (index > count || index < 1) Exec_Error("UNDEFINED PARAM");
  ParameterRecord* r = records[index];
  if (region <= 0 && layer <= 0) {
    Free_Tree(r->definition);
    r->definition = tree;
    // The symbol's data is a view of the default definition: keep it from
    // pointing at the freed tree.
    if (r->symbol != nullptr) r->symbol->data = tree;
    return false;
  }
  if (layer > 0) {
    r->regional = 1;
    r->layered = 1;
    if (region > 0) {
      // The outer list must reach this layer first, since store grows only the inner list it is
      // given.
      if (layer > r->layer_region_trees.size()) r->layer_region_trees.resize(layer, layer);
      return store(r->layer_region_trees[layer], region, tree);
    }
    return store(r->layer_trees, layer, tree);
  }
  r->regional = 1;
  return store(r->region_trees, region, tree);
}

// Leaves the definitions, the symbol's data and the regional flag untouched; only what get_tree
// returns changes.
void Parameter::set_locked(int32_t index, int32_t compartment, Tree* tree) {
  if (index > count || index < 1) Exec_Error("UNDEFINED PARAM");
  ParameterRecord* r = records[index];
  if (compartment <= 0) {
    Free_Tree(r->locked);
    r->locked = tree;
    return;
  }
  store(r->locked_trees, compartment, tree);
}

Tree* Parameter::get_definition(int32_t index, int32_t region, int32_t layer) const {
  if (index > count || index < 1) Exec_Error("UNDEFINED PARAM");
  return records[index]->get_item(region, layer);
}

Tree* Parameter::get_param(int32_t index, int32_t k) const {
  return checked(index)->get_tree(k);
}

// An index outside the table gives 0 rather than an error. The answer can turn from 1 to 0 after
// param_dependencies, which marks a parameter regional when something it depends on is.
int Parameter::is_uniform(int32_t index) const {
  return (index >= 1 && index <= count && !records[index]->regional) ? 1 : 0;
}

Modifier* Parameter::get_modifier() {
  // The problem pointer is handed over at this first call, so it has to be set before then.
  if (modifier == nullptr) modifier = new Modifier(problem, 0, 0);
  return modifier;
}

// ---- dependencies ----

void Parameter::self_reference(int32_t region, int32_t param) {
  // Only one self-reference is remembered: a later one overwrites an earlier one.
  selfref_region = region;
  selfref_param = param;
}

void Parameter::insert_dependency(NVector& set, int32_t value) const {
  if (value >= 1) insert_ascending(set, value);
}

// Visits the tree depth first and adds direct references only; indirect ones come from the closure
// in param_dependencies. A reference to param itself is noted through self_reference and kept out
// of the set, because a parameter found in its own set is treated there as a recursion error.
void Parameter::scan_dependencies(const Tree* t, NVector& set, int32_t region, int32_t param,
                                  int32_t row, int32_t column) {
  if (t == nullptr) return;
  switch (t->op) {
    case TreeOp::param:
    case TreeOp::stageparam:
    case TreeOp::arrayref:
    case TreeOp::matrixref:
    case TreeOp::function: {
      // A function node carries its parameter index in the low 16 bits: 0x20005 refers to
      // parameter 5.
      int32_t idx = t->op == TreeOp::function ? (t->index & 0xffff) : t->index;
      if (idx == param) {
        self_reference(region, param);
        // Ends the walk of this subtree only; the caller goes on with the sibling leaves.
        return;
      }
      insert_dependency(set, idx);
      break;
    }
    case TreeOp::tableval: {
      // Keys above 100 name a parameter offset by 100, so key 103 adds parameter 3. There is no
      // comparison with param here: a table keyed on the parameter being scanned puts it in its
      // own set, which the recursion check then reports.
      if (Table* table = tables.table(t->index))
        for (int16_t key : table->keys)
          if (key > 100) insert_dependency(set, key - 100);
      break;
    }
    case TreeOp::arrayix:
    case TreeOp::matrixix: {
      if (t->index != param) {
        insert_dependency(set, t->index);
        break;
      }
      Modifier* m = get_modifier();
      // Answers whether an index expression might select element want, and says yes unless it is a
      // plain number that differs. While scanning element 3, an index of 2 is ruled out, but a
      // missing or non-constant index counts as a hit. A fractional constant is truncated, so 2.9
      // is compared as 2.
      auto refers = [&](Tree* ix, int32_t want) {
        if (ix == nullptr) return true;
        if (m->classify_rhs(ix) != RHSClass::Constex) return true;
        double v = ix->op == TreeOp::realzero ? 0 : ix->op == TreeOp::realval ? ix->val : -1;
        if (ix->op != TreeOp::realzero && ix->op != TreeOp::realval) return true;
        return static_cast<int32_t>(v) == want;
      };
      bool self = refers(t->left, row);
      // A matrix reference is a self-reference only if row and column might both match, so a
      // differing constant row settles it without looking at the column.
      if (self && t->op == TreeOp::matrixix) self = refers(t->right, column);
      if (self) {
        self_reference(region, param);
        return;
      }
      // Another element of the same array: neither a dependency nor a
      // self-reference; its index expressions are still scanned.
      break;
    }
    default:
      break;
  }
  if (t->op == TreeOp::subref) return;
  for (int k = 1; k <= t->nleaf; ++k)
    scan_dependencies(t->leaf(k), set, region, param, row, column);
}

// Takes each parameter's stored set instead of walking its definition, so indirect references show
// up only after param_dependencies has built the closure. The set is added to, not cleared, which
// lets a caller gather several trees into one.
void Parameter::collect_params(const Tree* t, NVector& set) const {
  if (t == nullptr) return;
  auto add = [&](int32_t p) {
    if (p < 1 || p > count) return;
    insert_ascending(set, p);
    const NVector& deps = records[p]->dependencies;
    for (int i = 1; i <= deps.size(); ++i) insert_ascending(set, deps[i]);
  };
  if (t->op == TreeOp::param || t->op == TreeOp::stageparam) add(t->index);
  if (t->op == TreeOp::tableval)
    if (Table* table = tables.table(t->index))
      for (int16_t key : table->keys)
        if (key > 100) add(key - 100);
  if (t->op == TreeOp::subref) return;
  for (int k = 1; k <= t->nleaf; ++k) collect_params(t->leaf(k), set);
}

int32_t Parameter::param_dependencies() {
  KX_TRACE("Parameter::param_dependencies");
  selfref_region = 0;
  selfref_param = 0;
  // 1. Dependency sets.
  for (int32_t p = 1; p <= count; ++p) {
    ParameterRecord* r = records[p];
    // Emptied first, so that a repeated call does not keep references from definitions since
    // replaced.
    r->dependencies.resize(0, 0);
    NVector& set = r->dependencies;
    int kind = r->symbol != nullptr ? r->symbol->kind : 0;
    if (kind == SymKind::ArrayName) {
      scan_dependencies(r->definition, set, 0, p, 0, 0);
      // Each element is scanned with its own position, which is how a reference to another fixed
      // element of the same array is told apart from one to itself.
      for (int i = 1; i <= r->elements.size(); ++i)
        scan_dependencies(r->elements[i], set, 0, p, i, 0);
    } else if (kind == SymKind::MatrixName) {
      scan_dependencies(r->definition, set, 0, p, 0, 0);
      for (int i = 1; i <= r->matrix.size(); ++i)
        for (int j = 1; j <= r->matrix[i].size(); ++j)
          scan_dependencies(r->matrix[i][j], set, 0, p, i, j);
    } else if (r->definition != nullptr) {
      scan_dependencies(r->definition, set, 0, p, 0, 0);
      if (r->regional) {
        for (int g = 1; g <= r->region_trees.size(); ++g)
          scan_dependencies(r->region_trees[g], set, g, p, 0, 0);
        for (int l = 1; l <= r->layer_trees.size(); ++l)
          scan_dependencies(r->layer_trees[l], set, l, p, 0, 0);
        for (int l = 1; l <= r->layer_region_trees.size(); ++l)
          for (int g = 1; g <= r->layer_region_trees[l].size(); ++g)
            scan_dependencies(r->layer_region_trees[l][g], set, l, p, 0, 0);
      }
    }
  }
  // 2. Transitive closure.
  for (bool grew = true; grew;) {
    grew = false;
    for (int32_t p = 1; p <= count; ++p) {
      NVector& set = records[p]->dependencies;
      int start = set.size();
      for (int i = 1; i <= set.size(); ++i) {
        int m = set[i];
        // Skipping p itself also keeps the loop below from reading the same set it is inserting
        // into.
        if (m < 1 || m > count || m == p) continue;
        const NVector& inner = records[m]->dependencies;
        for (int j = 1; j <= inner.size(); ++j) insert_ascending(set, inner[j]);
      }
      if (set.size() > start) grew = true;
    }
  }
  // 3. Regional flags and recursion through other parameters.
  for (int32_t p = 1; p <= count; ++p) {
    NVector& set = records[p]->dependencies;
    for (int i = 1; i <= set.size(); ++i) {
      int m = set[i];
      if (m < 1 || m > count) continue;
      // One pass is enough because the sets are already closed: a regional parameter several
      // references away is itself a member.
      if (records[m]->regional) records[p]->regional = 1;
      if (m == p) {
        std::string text = "Recursive definition of ";
        text += name_of(p);
        text += "\n";
        // Names appear in index order, not along the chain of references, and the list stops once
        // it reaches the parameter itself.
        for (int j = 1; j <= set.size(); ++j) {
          text += "->";
          text += name_of(set[j]);
          text += "\n";
          if (set[j] == p) break;
        }
        if (FILE* debug = thread_debug()) std::fprintf(debug, "%s\n", text.c_str());
        Parse_Error_at_tree(records[p]->definition, text.c_str(), nullptr, nullptr);
      }
    }
  }
  // 4. Evaluation order.
  if (order.size() != count) order.resize(count, count);
  // pos is the inverse of order: pos[order[i]] == i holds throughout and lets a dependency's
  // current place be found without a search.
  NVector pos;
  pos.resize(count, count);
  for (int32_t i = 1; i <= count; ++i) order[i] = pos[i] = static_cast<uint16_t>(i);
  NVector visited;
  // Fills places from the front. While the parameter at place i depends on one standing later, the
  // two swap and the newcomer is examined in turn. With three parameters where 1 depends on 3, the
  // order 1, 2, 3 becomes 3, 2, 1. The last place needs no turn, as nothing stands after it.
  for (int32_t i = 1; i < count; ++i) {
    visited.resize(0, 0);
    for (;;) {
      int p = order[i];
      visited.push(static_cast<uint16_t>(p));
      const NVector& set = records[p]->dependencies;
      int d = 0;
      for (int j = 1; j <= set.size(); ++j)
        if (set[j] >= 1 && set[j] <= count && pos[set[j]] > i) {
          d = set[j];
          break;
        }
      if (d == 0) break;
      // Meeting the same parameter twice for one place means the swaps are going round in a
      // circle, and without this test the inner loop would not end.
      if (visited.find(static_cast<uint16_t>(d)) != 0) {
        pos.release();
        visited.release();
        Parse_Error_at_tree(records[p]->definition, "Unable to order parameters.", nullptr,
                            nullptr);
      }
      // The old place of d is saved first, because both lists are overwritten by the swap.
      int pd = pos[d];
      order[i] = static_cast<uint16_t>(d);
      order[pd] = static_cast<uint16_t>(p);
      pos[d] = static_cast<uint16_t>(i);
      pos[p] = static_cast<uint16_t>(pd);
    }
  }
  pos.release();
  visited.release();
  // A self-reference of parameter 5 in region 2 gives 2 * 65536 + 5 = 131077; in the default
  // definition it gives just 5.
  return selfref_region * 65536 + selfref_param;
}

// ---- listings ----

void Parameter::print_dependencies(FILE* f, int32_t index, bool details) const {
  ParameterRecord* r = record(index);
  if (r == nullptr) return;
  r->print(f, longest_name, details);
  // The line is left out when the set is empty, which is also the case before param_dependencies
  // has run.
  if (details && r->dependencies.size() > 0) {
    spaces(f, longest_name + 44);
    std::fputs(" DEPENDS ON:   ", f);
    for (int i = 1; i <= r->dependencies.size(); ++i) {
      if (i > 1) std::fputs(", ", f);
      std::fputs(name_of(r->dependencies[i]), f);
    }
    std::fputc('\n', f);
  }
}

void Parameter::summarize(FILE* f, bool details) const {
  std::fputs("\n==========================\n SUMMARIZE PARAMETERS\n==========================\n",
             f);
  std::fputs(" Param ", f);
  // Widens the heading to the name column: with a longest name of 10, six blanks and the four
  // letters of "name" fill it.
  spaces(f, longest_name > 4 ? longest_name - 4 : 0);
  std::fputs(" name     Type       Domain               Definition\n", f);
  for (int i = 0; i < 79; ++i) std::fputc('-', f);
  std::fputc('\n', f);
  for (int32_t i = 1; i <= count; ++i) print_dependencies(f, i, details);
  std::fputs("\n\n", f);
  std::fflush(f);
}

// The caller owns column and passes it from call to call. The eleventh name starts a new line
// indented by width and sets the counter back to 1; names are cut to 12 characters.
void Parameter::print_name(FILE* f, int32_t index, int width, int& column) const {
  ++column;
  if (column > 10) {
    std::fprintf(f, "\n%*s", width, "");
    column = 1;
  }
  std::fprintf(f, " %12.12s", name_of(index));
}

void Parameter::dump_trees(FILE* f) const {
  for (int32_t i = 1; i <= count; ++i) {
    ParameterRecord* r = records[i];
    char title[256];
    if (!r->regional) {
      std::snprintf(title, sizeof title, "(GLOBAL) %s", name_of(i));
      print_tree(r->get_tree(0), f, title);
      continue;
    }
    // A regional parameter is listed only through its locked trees, so it prints nothing until
    // set_locked has stored some.
    for (int k = 1; k <= r->locked_trees.size(); ++k)
      if (r->locked_trees[k] != nullptr) {
        std::snprintf(title, sizeof title, "(COMPARTMENT %d) %s", k, name_of(i));
        print_tree(r->locked_trees[k], f, title);
      }
  }
}

void Parameter::summarize_sizes(FILE* f) const {
  std::fprintf(f, "\nSUMMARIZE %d PARAMETERS (NO COMMON SUBEXPRESSION ELIMINATION)\n", count);
  std::fputs("       Param         Type    Compartment  Complexity     Memory\n", f);
  for (int i = 0; i < 62; ++i) std::fputc('-', f);
  std::fputc('\n', f);
  // The memory column is an estimate of 64 for each unit of tree_size, so a size of 10 shows as
  // 640. A null tree is listed with the Unknown class.
  auto row = [&](int32_t i, int k, const Tree* t) {
    int n = tree_size(t);
    std::fprintf(f, "%15s %10s %6d %15d %10d\n", name_of(i),
                 Tree::valclass_name(t != nullptr ? int(t->valclass) : int(ValClass::Unknown)), k,
                 n, 64 * n);
  };
  for (int32_t i = 1; i <= count; ++i) {
    ParameterRecord* r = records[i];
    if (!r->regional) {
      row(i, 0, r->get_tree(0));
      continue;
    }
    for (int k = 1; k <= r->locked_trees.size(); ++k)
      if (r->locked_trees[k] != nullptr) row(i, k, r->locked_trees[k]);
  }
}
