/*
 * Keeps the records of non-local operators so that equal uses share one record. Each find_or_add
 * call searches the list for its own key; a hit frees the trees handed in and returns the existing
 * index, a miss appends through new_record and stores them. Either way the caller gives up its
 * trees and keeps only the index.
 */
#include "equations/fit_records.h"

#include <cstring>

#include "base/trace.h"
#include "control/owned_part.h"
#include "expr/tree.h"

namespace {

constexpr int32_t kGrowth = 16;

FitList* make_fit_list(ProblemHandle) { return new FitList(); }
void free_fit_list(FitList* list) { delete list; }

}  // namespace

FitRecord::~FitRecord() {
  Free_Tree(tree);
  Free_Tree(second);
  regional.release(true);
  derivatives.release(true);
  global_derivatives.release(true);
}

// Falls back in steps. With regional trees for regions 1 to 3, region 5 gives the main tree, while
// a column past the end of the derivative list gives the region's own tree.
Tree* FitRecord::regional_tree(int region, int column) const {
  if (region >= 1 && region <= regional.size() && regional[region] != nullptr) {
    if (column != 0 && region <= derivatives.size() && column <= derivatives[region].size())
      return derivatives[region][column];
    return regional[region];
  }
  return tree;
}

// Without regional trees, whatever region is asked for counts as covered, 0 included; once the
// list has entries, region 0 and null entries do not.
bool FitRecord::covers(int region) const {
  if (regional.size() == 0) return true;
  return region >= 1 && region <= regional.size() && regional[region] != nullptr;
}

int32_t FitList::new_record() {
  KX_TRACE("FitList::new_record");
  if (count >= capacity) {
    int32_t grown = capacity + kGrowth;
    // The extra slot leaves index 0 unused: the first growth allocates 17 pointers for records 1
    // to 16, and record 17 raises the capacity to 32. Only pointers move, so FitRecord pointers
    // stay valid.
    FitRecord** slots = new FitRecord*[grown + 1]();
    for (int32_t i = 1; i <= count; ++i) slots[i] = records[i];
    delete[] records;
    records = slots;
    capacity = grown;
  }
  FitRecord* r = new FitRecord();
  r->index = ++count;
  records[count] = r;
  return count;
}

int32_t FitList::find_or_add_valued(Tree* t, int32_t integer, int32_t op, double numeric) {
  KX_TRACE("FitList::find_or_add_valued");
  for (int32_t i = 1; i <= count; ++i) {
    FitRecord* r = records[i];
    if (r->op == op && r->integer == integer && r->numeric == numeric && r->second == nullptr &&
        equal_trees(r->tree, t)) {
      // t must not be the tree this record already holds, or the record would be left with a freed
      // tree.
      Free_Tree(t);
      return i;
    }
  }
  int32_t i = new_record();
  FitRecord* r = records[i];
  r->tree = t;
  r->integer = integer;
  r->op = op;
  r->numeric = numeric;
  if (t != nullptr) r->where = t->where;
  return i;
}

int32_t FitList::find_or_add_selected(Tree* t, int32_t selector, const char* name, int32_t op) {
  KX_TRACE("FitList::find_or_add_selected");
  // strcmp needs a non-null pointer. A new record stores the same replacement, so a later null
  // name finds it.
  const char* wanted = name != nullptr ? name : "";
  for (int32_t i = 1; i <= count; ++i) {
    FitRecord* r = records[i];
    if (r->op == op && r->selector == selector && r->selector_count == 1 &&
        std::strcmp(r->selector_names[1].c_str(), wanted) == 0 && r->second == nullptr &&
        equal_trees(r->tree, t)) {
      Free_Tree(t);
      return i;
    }
  }
  int32_t i = new_record();
  FitRecord* r = records[i];
  r->tree = t;
  r->selector = selector;
  r->op = op;
  r->selector_names.create(1, 1);
  r->selector_names[1].assign_cstr(wanted);
  r->selector_count = 1;
  r->used.create(1, 1);
  r->used[1] = 0;
  if (t != nullptr) r->where = t->where;
  return i;
}

// Order counts: names A, B and B, A make two records. A one-name list can match a record made by
// find_or_add_selected, which also stores a count of 1.
int32_t FitList::find_or_add_multi_selected(Tree* t, int32_t selector, const BStringVector& names,
                                            int32_t op) {
  KX_TRACE("FitList::find_or_add_multi_selected");
  for (int32_t i = 1; i <= count; ++i) {
    FitRecord* r = records[i];
    if (r->op != op || r->selector != selector || r->selector_count != names.length() ||
        r->second != nullptr || !equal_trees(r->tree, t))
      continue;
    bool same = true;
    for (int k = 1; k <= names.length() && same; ++k)
      same = std::strcmp(r->selector_names[k].c_str(), names[k].c_str()) == 0;
    if (same) {
      Free_Tree(t);
      return i;
    }
  }
  int32_t i = new_record();
  FitRecord* r = records[i];
  r->tree = t;
  r->selector = selector;
  r->op = op;
  r->selector_names.assign(names);
  r->selector_count = names.length();
  r->used.create(names.length(), names.length());
  for (int k = 1; k <= names.length(); ++k) r->used[k] = 0;
  if (t != nullptr) r->where = t->where;
  return i;
}

int32_t FitList::find_or_add_pair(Tree* t, Tree* s, int32_t op) {
  KX_TRACE("FitList::find_or_add_pair");
  for (int32_t i = 1; i <= count; ++i) {
    FitRecord* r = records[i];
    if (r->op == op && equal_trees(r->tree, t) && equal_trees(r->second, s)) {
      Free_Tree(t);
      Free_Tree(s);
      return i;
    }
  }
  int32_t i = new_record();
  FitRecord* r = records[i];
  r->tree = t;
  r->second = s;
  r->op = op;
  if (t != nullptr) r->where = t->where;
  return i;
}

void FitList::release() {
  for (int32_t i = 1; i <= count; ++i) delete records[i];
  delete[] records;
  records = nullptr;
  // Zeroed so that a second call, such as the destructor's, finds nothing to delete.
  count = capacity = 0;
}

void register_fit_records() {
  register_owned_part<FitList>("FitList", make_fit_list, free_fit_list);
}
